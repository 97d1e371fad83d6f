// The mapping's figures: the system context's input area on the tablet,
// its output area on the screen, the distortion between them, and the
// output area against the desktop's monitors.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "AnalyzerParts.h"

namespace analysis::detail {

// The mapping's fields of the default system context from its items, where
// every one of them answered.
bool TAnalyzer::SystemContextFields(LOGCONTEXTA& Out) const {
  // Pairs each context index with the field it fills, so the loop below needs no branch per field.
  const struct {
    std::uint32_t Index;
    std::int32_t* Field;
  } Fields[] = {
      {CTX_INORGX, &Out.lcInOrgX},   {CTX_INORGY, &Out.lcInOrgY},   {CTX_INEXTX, &Out.lcInExtX},
      {CTX_INEXTY, &Out.lcInExtY},   {CTX_SYSORGX, &Out.lcSysOrgX}, {CTX_SYSORGY, &Out.lcSysOrgY},
      {CTX_SYSEXTX, &Out.lcSysExtX}, {CTX_SYSEXTY, &Out.lcSysExtY},
  };
  for (const auto& F : Fields) {
    const recording::TItem* I = Rec.FindItem(WTI_DEFSYSCTX, F.Index);
    // A missing or short item ends the search at once. Out may then be half filled, so the caller
    // may use it only after a true return.
    if (!I || I->Bytes.size() < 4) return false;
    std::memcpy(F.Field, I->Bytes.data(), 4);
  }
  return true;
}

void TAnalyzer::Mapping() {
  // The three references stay in use while further figures are added, so Add must not move the
  // figures it has already handed out.
  TFigure& Input = Add("mapping_input", "mapping", "system context's input area on the tablet",
                       "mm", "inside the tablet", "the device's DVC_X and DVC_Y axes");
  TFigure& Output = Add("mapping_output", "mapping", "system context's output area on the screen",
                        "px", "a stated, non-empty area", "the system context's lcSys fields");
  TFigure& Dist =
      Add("mapping_distortion", "mapping", "distortion between tablet and screen", "%",
          "at most 2 %", "circles drawn on the tablet stay circles within what the eye notices");
  // The system cursor follows the default system context: its whole
  // record, else its fields one by one. The context the recording program
  // opened for itself maps as that program asked, which says nothing of the
  // cursor.
  LOGCONTEXTA Sys{};
  const recording::TItem* Item = Rec.FindItem(WTI_DEFSYSCTX, 0);
  TMapping& M = A.Mapping;
  // A record shorter than this build's LOGCONTEXTA is not copied in part; it falls through to the
  // single fields.
  if (Item && Item->Bytes.size() >= sizeof(LOGCONTEXTA)) {
    std::memcpy(&Sys, Item->Bytes.data(), sizeof(Sys));
    M.From = "the default system context's whole record (WTI_DEFSYSCTX, 0)";
  } else if (SystemContextFields(Sys)) {
    M.From = "the default system context's fields (WTI_DEFSYSCTX, CTX_INORGX and the rest)";
  } else {
    // Each of the three figures still gets its reason. M.Known is not set on this path, and
    // Monitors tests it before using the output area.
    for (TFigure* F : {&Input, &Output, &Dist})
      NotMeasured(*F, "the recording holds no default system context (WTI_DEFSYSCTX)");
    return;
  }
  M.Known = true;
  // Both ends of an axis count, hence the plus 1: 0 to 43999 is 44000 units. Widening to double
  // before subtracting keeps extreme axis ends from overflowing 32 bits.
  M.TabletW = HaveX ? static_cast<double>(AxisX.axMax) - AxisX.axMin + 1 : 0;
  M.TabletH = HaveY ? static_cast<double>(AxisY.axMax) - AxisY.axMin + 1 : 0;
  M.InX = Sys.lcInOrgX;
  M.InY = Sys.lcInOrgY;
  // Wintab lets an extent be negative to flip an axis. Only the size matters here, and the sign is
  // dropped after widening, so even the lowest 32-bit value has a magnitude.
  M.InW = std::fabs(static_cast<double>(Sys.lcInExtX));
  M.InH = std::fabs(static_cast<double>(Sys.lcInExtY));
  M.MmPerUnitX = MmX;
  M.MmPerUnitY = MmY;
  M.OutX = Sys.lcSysOrgX;
  M.OutY = Sys.lcSysOrgY;
  M.OutW = std::fabs(static_cast<double>(Sys.lcSysExtX));
  M.OutH = std::fabs(static_cast<double>(Sys.lcSysExtY));
  // Millimetres are used only when both axes have a scale. One scale alone would skew the aspect,
  // so otherwise both factors are 1 and the sizes stay in device units.
  const bool Physical = MmX > 0 && MmY > 0;
  const double Wmm = M.InW * (Physical ? MmX : 1), Hmm = M.InH * (Physical ? MmY : 1);
  const std::string From = std::string("read from ") + M.From;
  if (M.InW <= 0 || M.InH <= 0) {
    Set(Input, 0, "empty", false, From);
  } else {
    // Without both axes there is nothing to compare with, and the area passes. The 1.0 turns the
    // inclusive axis end into an exclusive one: origin 0 and extent 44000 just fit an axis that
    // ends at 43999.
    const bool Inside = !HaveX || !HaveY ||
                        (M.InX >= AxisX.axMin && M.InY >= AxisY.axMin &&
                         M.InX + M.InW <= AxisX.axMax + 1.0 && M.InY + M.InH <= AxisY.axMax + 1.0);
    Set(Input, Wmm,
        Physical ? Format("%.1f x %.1f mm (aspect %.3f) at %.0f", Wmm, Hmm, Wmm / Hmm, M.InX) +
                       Format(", %.0f device units", M.InY)
                 : Format("%.0f x %.0f device units (aspect %.3f)", M.InW, M.InH, M.InW / M.InH),
        Inside, From);
  }
  // An empty output is still reported with its size and place, but the aspect is left out because
  // it would divide by zero.
  const bool OutOk = M.OutW > 0 && M.OutH > 0;
  Set(Output, M.OutW,
      Format("%.0f x %.0f px at %.0f, %.0f", M.OutW, M.OutH, M.OutX, M.OutY) +
          (OutOk ? Format(" (aspect %.3f)", M.OutW / M.OutH) : std::string()),
      OutOk, From);
  if (M.InW <= 0 || M.InH <= 0 || !OutOk) {
    NotMeasured(Dist, "an empty input or output area");
    return;
  }
  // Screen pixels are square: Windows gives each monitor one density.
  M.Distortion = (M.OutW / M.OutH) / (Wmm / Hmm) - 1;
  // An input of 220 x 137.5 mm has aspect 1.6. Mapped to 1920 x 1200 it gives 0 %; mapped to 1920
  // x 1080, aspect 1.778, it gives +11.1 % and fails. A positive figure means circles come out too
  // wide.
  Set(Dist, M.Distortion * 100, Format("%+.2f %%", M.Distortion * 100),
      std::fabs(M.Distortion) <= 0.02,
      "the output area's aspect over the input area's" +
          std::string(Physical ? " physical aspect"
                               : " aspect in device units (no physical size)") +
          ", square screen pixels assumed, minus 1");
}

// Compares the output area with each monitor and with the rectangle around them all. Mapping must
// have run before, since the area and its Known flag are read from A.Mapping.
void TAnalyzer::Monitors() {
  TFigure& F = Add("mapping_monitors", "mapping", "monitors covered by the output area", "monitors",
                   "one monitor whole, or all of them whole by choice",
                   "the system's monitor list; a part of a monitor the pen cannot reach, or a "
                   "screen shared unevenly, is the usual cause of a cursor off on one monitor");
  TMapping& M = A.Mapping;
  if (Rec.Monitors.empty()) {
    NotMeasured(F, "this recording holds no monitor list (recordings before format version 2)");
    return;
  }
  std::string List;
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  for (const recording::TMonitor& R : Rec.Monitors) {
    TMapping::TScreen Screen{static_cast<double>(R.Left),
                             static_cast<double>(R.Top),
                             static_cast<double>(R.Right) - R.Left,
                             static_cast<double>(R.Bottom) - R.Top,
                             R.Dpi,
                             R.Primary};
    // An empty M.Monitors marks the first monitor, whose edges are taken as they are; starting
    // from 0 would wrongly pull the origin into a desktop that lies elsewhere. The push below must
    // therefore stay after these four tests.
    if (M.Monitors.empty() || R.Left < Left) Left = R.Left;
    if (M.Monitors.empty() || R.Top < Top) Top = R.Top;
    if (M.Monitors.empty() || R.Right > Right) Right = R.Right;
    if (M.Monitors.empty() || R.Bottom > Bottom) Bottom = R.Bottom;
    M.Monitors.push_back(Screen);
    List += (List.empty() ? "" : "; ") +
            Format("%.0f x %.0f at %.0f", Screen.W, Screen.H, Screen.X) +
            Format(", %.0f", Screen.Y) + (R.Dpi ? Format(", %.0f dpi", R.Dpi) : std::string()) +
            (R.Primary ? " (primary)" : "");
  }
  // The monitors are already stored and listed by now, so the reason can still name them.
  if (!M.Known || M.OutW <= 0 || M.OutH <= 0) {
    NotMeasured(F, "no output area to place on the monitors: " + List);
    return;
  }
  // Within a pixel: drivers round the desktop's size their own way.
  auto Same = [](double X, double Y, double W, double H, double X2, double Y2, double W2,
                 double H2) {
    return std::fabs(X - X2) <= 1 && std::fabs(Y - Y2) <= 1 && std::fabs(W - W2) <= 1 &&
           std::fabs(H - H2) <= 1;
  };
  int Covered = 0;
  bool Whole = false;
  for (const TMapping::TScreen& S : M.Monitors) {
    // The overlap is the nearer right edge less the farther left edge, and is negative where the
    // two lie apart. It must exceed one pixel: an output ending at 1921 does not count as covering
    // a monitor that starts at 1920.
    const double W = std::min(M.OutX + M.OutW, S.X + S.W) - std::max(M.OutX, S.X);
    const double H = std::min(M.OutY + M.OutH, S.Y + S.H) - std::max(M.OutY, S.Y);
    if (W > 1 && H > 1) ++Covered;
    Whole = Whole || Same(M.OutX, M.OutY, M.OutW, M.OutH, S.X, S.Y, S.W, S.H);
  }
  // Compares with the bounding rectangle, so monitors of 1920 x 1080 and 1920 x 1200 side by side
  // from 0, 0 ask for 3840 x 1200.
  const bool All = Same(M.OutX, M.OutY, M.OutW, M.OutH, Left, Top, Right - Left, Bottom - Top);
  const std::string Monitors =
      std::to_string(M.Monitors.size()) + (M.Monitors.size() == 1 ? " monitor" : " monitors");
  const bool Beyond = M.OutX < Left - 1 || M.OutY < Top - 1 || M.OutX + M.OutW > Right + 1 ||
                      M.OutY + M.OutH > Bottom + 1;
  std::string Verdict;
  // The order decides the wording. On a single monitor Whole and All both hold and the first wins;
  // Beyond comes before the count because an area that reaches outside may still cover monitors.
  if (Whole)
    Verdict = "one monitor, whole";
  else if (All)
    Verdict = "all " + Monitors + ", whole";
  else if (Beyond)
    Verdict = "reaches beyond the desktop: part of the tablet leads nowhere";
  else if (Covered == 0)
    Verdict = "none of the monitors";
  else
    Verdict = std::string(Covered == 1 ? "a part of one monitor" : "parts of ") +
              (Covered == 1 ? "" : std::to_string(Covered) + " monitors");
  Set(F, Covered, Verdict + " (" + Monitors + ": " + List + ")", Whole || All,
      "the output area against each monitor's rectangle, in physical pixels");
}

}  // namespace analysis::detail
