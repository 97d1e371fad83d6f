/*
 * Turns a finished analysis into something to read: one self-contained HTML page, or plain text
 * that names the figures to look at. AnalyzeFile and ReportFile fill a TAnalysis through Load and
 * stop there if the recording cannot be read. ReportHtml gives the analysis to a TPage, whose
 * Build runs the section methods in page order, each appending to the same string, so the order of
 * calls is the order on the page. Each plot is an SVG written between a call of Open and one of
 * Close. WordsFor gives the page and the text output the same wording and advice for a figure.
 */
#include "Report.h"

// GCC 12 warns of overlapping copies inside std::string's own concatenation
// and assignment from a literal, where none can happen (its bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "FileNames.h"
#include "InfoText.h"
#include "ShownText.h"

namespace analysis {
namespace {

// Replaces the characters HTML gives a meaning, in one pass over the input, so an ampersand it has
// just written is never escaped again. The single quote is left as it is: an attribute that holds
// escaped text must use double quotes. Call it once per text; a second call would show the
// entities themselves on the page.
std::string Escape(const std::string& Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (const char C : Text) {
    switch (C) {
      case '<':
        Out += "&lt;";
        break;
      case '>':
        Out += "&gt;";
        break;
      case '&':
        Out += "&amp;";
        break;
      case '"':
        Out += "&quot;";
        break;
      default:
        Out += C;
    }
  }
  return Out;
}

// Numbers for SVG coordinates: short, one decimal.
std::string N(double V) {
  // Rounds first and shortens after: 12.04 becomes "12.0" and then "12", while 12.06 becomes
  // "12.1". A small negative such as -0.04 prints as "-0.0", is cut to "-0" and ends as "0". The
  // paths hold many numbers, so the saved characters keep the page small.
  char Text[32];
  std::snprintf(Text, sizeof(Text), "%.1f", V);
  std::string S = Text;
  if (S.size() > 2 && S.compare(S.size() - 2, 2, ".0") == 0) S.resize(S.size() - 2);
  if (S == "-0") S = "0";
  return S;
}

// Pattern must take doubles only, at most two; a second value the pattern does not use is ignored.
// Text beyond 95 characters is cut off, so this is for short labels, not for sentences.
std::string Fmt(const char* Pattern, double A, double B = 0) {
  char Text[96];
  std::snprintf(Text, sizeof(Text), Pattern, A, B);
  return Text;
}

// Light blue for a light touch to dark red for the top of the scale.
const char* const kPressureColours[] = {"#9ecae1", "#6baed6", "#4292c6", "#807dba",
                                        "#9e4f9e", "#c2366b", "#d7301f", "#7f0000"};
// Must equal the number of entries in kPressureColours: Trace uses a band number below kBands as
// the index into that array.
constexpr int kBands = 8;

// The verdict classes ok, look and nm are chosen in Verdicts and DriverSection, so a renamed class
// has to change there too. The class "mark" has no style here: it only tells the script which
// shapes are data.
const char kStyle[] = R"(
body{font:14px/1.4 system-ui,-apple-system,"Segoe UI",sans-serif;margin:24px;color:#222;max-width:1100px}
h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:24px 0 8px}
table{border-collapse:collapse;width:100%}td,th{border-bottom:1px solid #ddd;padding:4px 6px;text-align:left;vertical-align:top}
th{background:#f4f4f4}td.v{font-weight:600;white-space:nowrap}
td.ok{color:#1a7f37}td.look{color:#b35900;background:#fff4e5}td.nm{color:#777}
.small{color:#666;font-size:12px}#summary{border:1px solid #ddd;padding:4px 16px 8px;margin:16px 0}
#summary h2{margin:8px 0}ol.todo li{margin:6px 0}p.wine{background:#fff4e5;padding:6px 8px}.do{margin-top:2px}.id td:first-child{width:180px;color:#555}
.plots{display:flex;flex-wrap:wrap;gap:16px}figure{margin:0;border:1px solid #ddd;padding:8px;width:470px}
table.rules td{overflow-wrap:anywhere}table.rules td:nth-child(3){width:40%}
figcaption{font-size:12px;color:#555;margin-top:4px}svg{width:100%;height:auto;display:block}
svg text{font:11px sans-serif;fill:#444}.frame{fill:#fafafa;stroke:#999}.grid{stroke:#ddd;fill:none}
)";

// Counts every plot's marks after loading, and says how far down the page the
// first thing to do ends; a page checker reads the results from the body.
const char kScript[] = R"(
addEventListener('load',function(){var e=[],s=document.querySelectorAll('svg.plot');
for(var i=0;i<s.length;i++){var m=s[i].querySelectorAll('.mark'),n=0;
for(var j=0;j<m.length;j++){var b=m[j].getBBox();if(b.width>0||b.height>0)n++;}
if(!n)e.push(s[i].id);}
document.body.setAttribute('data-plots',s.length);document.body.setAttribute('data-empty',e.join(' ')||'none');
var t=document.querySelector('#summary li')||document.querySelector('#summary p');
document.body.setAttribute('data-todo-bottom',t?Math.round(t.getBoundingClientRect().bottom+scrollY):-1);});
)";

// Each figure in plain words, the names Wintab and the figure's own have for
// it, and the row of docs/verdicts.md that says what its "look" means.
struct TWords {
  // Compared with the figure's own key in WordsFor. A figure whose key has no entry keeps its own
  // name and gets no advice.
  const char* Key;
  const char* Plain;
  const char* Wintab;  // the driver's names involved, or ""
  const char* Row;     // the figure as docs/verdicts.md names it
};
// Several keys may share one Row, as the touching and hovering rates do, and then get the same
// advice. A Row has to match its advice entry letter for letter; a mismatch raises no error, the
// advice just stays empty.
const TWords kWords[] = {
    {"rate_hz", "how often the pen reports", "", "report rate"},
    {"rate_advertised", "report rate against what the tablet claims", "DVC_PKTRATE",
     "rate against the advertised"},
    {"intervals", "how evenly the pen reports", "p1, p50, p99: 1 %, half, 99 % of gaps shorter",
     "report intervals p1/p50/p99/max"},
    {"rate_touch_hz", "how often the pen reports while touching", "", "rate touching / hovering"},
    {"rate_hover_hz", "how often the pen reports while hovering", "", "rate touching / hovering"},
    {"dropouts", "the pen going quiet while in range", "", "dropouts"},
    {"lost_packets", "reports of the pen lost on the way", "pkSerialNumber", "lost packets"},
    {"queue_overflows", "the driver's queue overflowing", "TPS_QUEUE_ERR", "queue overflows"},
    {"delivery_bursts", "reports handed on in bunches", "pkTime", "packets arriving in bursts"},
    {"delivery_delay_ms", "lag from the tablet to the program", "pkTime",
     "delay from the tablet to the program"},
    {"delivery_wait_ms", "longest hold-up of the pen's reports", "pkTime",
     "longest wait beyond the tablet's own gap"},
    {"noise_hover_mm", "jitter of a still pen, hovering", "", "noise, hovering"},
    {"noise_touch_mm", "jitter of a still pen, touching", "",
     "noise of a still pen, touching / every region"},
    {"noise_regions_mm", "jitter of a still pen, worst part of the tablet", "",
     "noise of a still pen, touching / every region"},
    {"pressure_noise", "pressure wobble while held steady", "", "pressure noise held steady"},
    {"pressure_range", "the pressure scale the driver states", "DVC_NPRESSURE",
     "advertised pressure range"},
    {"pressure_max", "highest pressure reached", "", "highest pressure reached"},
    {"pressure_hover", "pressure while hovering", "", "pressure while hovering"},
    {"pressure_first", "pressure at first contact", "", "pressure at first contact"},
    {"pressure_levels", "pressure levels that arrive", "DVC_NPRESSURE",
     "pressure levels that arrive"},
    {"tilt_reported", "tilt reported", "DVC_ORIENTATION", "tilt reported, azimuth, altitude"},
    {"tilt_azimuth", "the direction the pen leans", "DVC_ORIENTATION: orAzimuth",
     "tilt reported, azimuth, altitude"},
    {"tilt_altitude", "how far the pen leans", "DVC_ORIENTATION: orAltitude",
     "tilt reported, azimuth, altitude"},
    {"mapping_input", "the part of the tablet the cursor follows",
     "WTI_DEFSYSCTX: lcInOrg, lcInExt", "system context's input / output area"},
    {"mapping_output", "the part of the screen the tablet covers", "WTI_DEFSYSCTX: lcSys",
     "system context's input / output area"},
    {"mapping_distortion", "shapes stretched between tablet and screen", "", "distortion"},
    {"mapping_monitors", "the monitors the tablet covers", "", "monitors covered"},
};

// Builds one page and is then done with: Out only grows, so a second Build on the same object
// would append a second page. It keeps a reference to the analysis, which has to outlive it.
class TPage {
 public:
  explicit TPage(const TAnalysis& A) : A(A) {}
  std::string Build();

 private:
  void Identity();
  void Summary();
  void Verdicts();
  void Open(const char* Id, double W, double H, const std::string& Caption);
  void Close();
  void AreaBox(double Box, double& Pw, double& Ph) const;
  std::string AreaName() const;
  void Trace();
  void PressureTime();
  void Intervals();
  void Regions();
  void Mapping();
  void Tilt();
  void Empty(double W, double H, const std::string& Why);

  const TAnalysis& A;
  // Caption waits here between Open and Close, because the caption stands after the drawing in the
  // page but is given when the plot is begun.
  std::string Out, Caption;
};

void TPage::Identity() {
  const TIdentity& I = A.Identity;
  // The values are put together as plain text and escaped in the loop below, so nothing here may
  // contain markup. Parts that are empty, or a bit count of zero, drop out together with their
  // separators, so no stray comma or semicolon remains.
  const std::pair<const char*, std::string> Rows[] = {
      {"Device", I.Device.empty() ? "(no name)" : I.Device},
      {"Driver file", I.Driver + (I.DriverVersion.empty() ? "" : ", version " + I.DriverVersion)},
      {"Wintab", (I.WintabId.empty() ? std::string("(no identification)") : I.WintabId) +
                     (I.SpecVersion.empty() ? "" : "; specification version " + I.SpecVersion) +
                     (I.ImplVersion.empty() ? "" : ", implementation " + I.ImplVersion)},
      {"Operating system", I.Os + (I.Wine.empty() ? "" : " under Wine " + I.Wine)},
      {"Recorded by", I.Program + (I.Bits ? ", " + std::to_string(I.Bits) + "-bit" : "") +
                          (I.Date.empty() ? "" : ", " + I.Date)},
      {"Packets", std::to_string(A.Packets) + " over " + Fmt("%.1f s", A.Plots.DurationS)},
  };
  Out += "<h2>Identity</h2><table class=\"id\">";
  for (const auto& R : Rows)
    Out += "<tr><td>" + std::string(R.first) + "</td><td>" + Escape(R.second) + "</td></tr>";
  // Present only where the session ended with a hang; otherwise the table has no such row.
  if (!I.Hung.empty()) Out += "<tr><td>Session end</td><td>" + Escape(HungText(I)) + "</td></tr>";
  Out += "</table>";
}

// The summary first: what to look at and what to do, in the order of the table.
void TPage::Summary() {
  // Indexed by the verdict's numeric value. The closing line prints Counts[0] as ok and Counts[2]
  // as not measured, so reordering TVerdict would swap the numbers without a compile error.
  int Counts[3] = {};
  for (const TFigure& F : A.Figures) ++Counts[static_cast<int>(F.Verdict)];
  const int Looks = Counts[static_cast<int>(TVerdict::Look)];
  Out += "<section id=\"summary\">";
  // Ahead of any figure: with Wine's own driver, the figures are not of the vendor's.
  if (A.Identity.WineBuiltin)
    Out += "<p class=\"wine\"><b>Wine's own driver answered.</b> " +
           Escape(infotext::kWineBuiltinNote) + "</p>";
  if (!A.Identity.Hung.empty())
    Out += "<p class=\"wine\"><b>The driver hung.</b> " + Escape(HungText(A.Identity)) + ".</p>";
  // Without a packet every pen figure is "not measured": say why before the counts.
  if (A.Packets == 0)
    Out += "<p class=\"wine\"><b>No pen data.</b> " + Escape(NoPacketText()) + ".</p>";
  // The wording is limited to what was measured, since this branch is also reached when figures
  // were not measured at all.
  if (!Looks) {
    Out +=
        "<h2>Nothing to look at</h2><p>Every figure this session measured is within its "
        "reference.</p>";
  } else {
    Out += "<h2>" + std::to_string(Looks) + (Looks == 1 ? " thing" : " things") +
           " to look at</h2><ol class=\"todo\">";
    // Keeps the order of A.Figures, which Verdicts keeps too within its group of looks, so the
    // list and the top of the table run in parallel.
    for (const TFigure& F : A.Figures) {
      if (F.Verdict != TVerdict::Look) continue;
      const TFigureWords W = WordsFor(F);
      Out += "<li><b>" + Escape(W.Plain) + "</b>: " + Escape(F.Text) +
             "<div class=\"do\">What it means, what to do: " + Escape(W.Advice) + "</div></li>";
    }
    Out += "</ol>";
  }
  // The driver's deviations belong to the driver, not the pen: named, and left to their section.
  std::vector<std::string> Deviating;
  // Other verdicts are passed over, so the count in the sentence below is of deviations alone.
  for (const recording::TRule& R : A.DriverRules)
    if (R.Verdict == "deviates") Deviating.push_back(R.Rule);
  if (!Deviating.empty()) {
    std::string Names;
    for (const std::string& N : Deviating) Names += (Names.empty() ? "" : "; ") + N;
    // The link needs the heading that DriverSection writes. It is there whenever this paragraph
    // is, because a deviation means that DriverRules is not empty.
    Out += "<p><b>The driver deviates from the interface in " + std::to_string(Deviating.size()) +
           (Deviating.size() == 1 ? " rule" : " rules") + "</b>: " + Escape(Names) +
           ". See <a href=\"#driver\">The driver</a>: programs that rely on those rules misbehave "
           "with this driver, whatever the pen does.</p>";
  }
  Out += "<p class=\"small\">" + std::to_string(Counts[0]) + " ok, " + std::to_string(Looks) +
         " to look at, " + std::to_string(Counts[2]) +
         " not measured. \"Look\" means a figure is out of line with its reference; \"not "
         "measured\" means the session gave no data for it, never a failure.</p></section>";
}

void TPage::Verdicts() {
  // Pointers, so that the rows can be reordered without copying the figures or touching the
  // analysis, which is const.
  std::vector<const TFigure*> Rows;
  for (const TFigure& F : A.Figures) Rows.push_back(&F);
  // Moves the looks to the top. The partition has to be the stable one: within the looks and
  // within the rest the figures keep their order.
  std::stable_partition(Rows.begin(), Rows.end(),
                        [](const TFigure* F) { return F->Verdict == TVerdict::Look; });
  // Advice only where a row asks for it: without a look, no empty column.
  const bool Advice = !Rows.empty() && Rows.front()->Verdict == TVerdict::Look;
  // The heading and the rows below test the same Advice flag, giving five columns with it and four
  // without. A column added to one must be added to the other, before or after the advice alike.
  Out += std::string(
             "<h2>Every figure</h2><table class=\"verdicts\"><tr><th>Verdict</th><th>Figure</th>"
             "<th>Measured</th>") +
         (Advice ? "<th>What it means, what to do</th>" : "") + "<th>Reference</th></tr>";
  for (const TFigure* F : Rows) {
    // Whatever is neither ok nor a look falls to "nm", the grey style.
    const char* Class = F->Verdict == TVerdict::Ok     ? "ok"
                        : F->Verdict == TVerdict::Look ? "look"
                                                       : "nm";
    const TFigureWords W = WordsFor(*F);
    // For a measured figure How explains the value and stands small beneath it. For one not
    // measured it holds the reason, so it is shown alone and Text is not used.
    Out += std::string("<tr class=\"") + Class + "\"><td class=\"v " + Class + "\">" +
           VerdictName(F->Verdict) + "</td><td>" + Escape(W.Plain) + "<div class=\"small\">" +
           Escape(W.Wintab) + "</div></td><td>" +
           (F->Measured ? Escape(F->Text) + "<div class=\"small\">" + Escape(F->How) + "</div>"
                        : "<span class=\"small\">" + Escape(F->How) + "</span>") +
           "</td>" +
           (Advice ? "<td>" + (F->Verdict == TVerdict::Look ? Escape(W.Advice) : std::string()) +
                         "</td>"
                   : std::string()) +
           "<td class=\"small\">" + Escape(F->Reference) + "; " + Escape(F->Source) + "</td></tr>";
  }
  Out += "</table>";
}

// Has to be followed by exactly one Close on every path, or the figure and its svg stay open and
// swallow the rest of the page. W and H set only the coordinate system: the style stretches the
// drawing to the width of its figure. Id goes in unescaped, so it must be a plain literal, and a
// unique one, as the script reports empty plots by it.
void TPage::Open(const char* Id, double W, double H, const std::string& Text) {
  Out += std::string("<figure><svg id=\"") + Id + "\" class=\"plot\" viewBox=\"0 0 " + N(W) + " " +
         N(H) + "\" role=\"img\">";
  Caption = Text;
}

// The caption is escaped here, so Open takes it as plain text.
void TPage::Close() { Out += "</svg><figcaption>" + Escape(Caption) + "</figcaption></figure>"; }

// Writes the reason into the middle of the plot in place of data. The text does not carry the
// class "mark", so the script still lists such a plot as empty.
void TPage::Empty(double W, double H, const std::string& Why) {
  Out += "<text x=\"" + N(W / 2) + "\" y=\"" + N(H / 2) + "\" text-anchor=\"middle\">" +
         Escape(Why) + "</text>";
}

// The trace and the regions in the frame their fractions are of, at its
// proportions within Box x Box; beyond 4:1 a frame is drawn at 4:1.
void TPage::AreaBox(double Box, double& Pw, double& Ph) const {
  // The longer side fills the box and the other follows. With a box of 460, an area of 200 x 100
  // gives 460 x 230, and 100 x 200 gives 230 x 460. An area of 500 x 100 is held at 4:1 and gives
  // 460 x 115. If either side is zero or negative the frame is a square, which also avoids the
  // division by zero.
  const TPlots& P = A.Plots;
  const double Aspect = P.AreaW > 0 && P.AreaH > 0 ? std::clamp(P.AreaW / P.AreaH, 0.25, 4.0) : 1;
  Pw = Aspect >= 1 ? Box : Box * Aspect;
  Ph = Aspect >= 1 ? Box / Aspect : Box;
}

// Returns plain text; the caller escapes it. Millimetres get one decimal, device units none.
std::string TPage::AreaName() const {
  const TPlots& P = A.Plots;
  const std::string Size =
      Fmt(P.AreaMm ? "%.1f x %.1f mm" : "%.0f x %.0f device units", P.AreaW, P.AreaH);
  return (P.AreaOfContext ? "input area of the recorded context, " : "the device's axes, ") + Size;
}

void TPage::Trace() {
  double Pw = 0, Ph = 0;
  AreaBox(460, Pw, Ph);
  // The frame is centred across the width, with 10 units above and below it. The 16 units added to
  // the height in Open make room for the area's name under the frame.
  const double W = 480, H = Ph + 20, X0 = (W - Pw) / 2, Y0 = 10;
  Open("plot-trace", W, H + 16,
       "The pen's trace while touching, in the input area of the context the recording "
       "program opened, coloured by pressure (light blue: light, dark red: the top of the "
       "scale).");
  Out += "<rect class=\"frame\" x=\"" + N(X0) + "\" y=\"" + N(Y0) + "\" width=\"" + N(Pw) +
         "\" height=\"" + N(Ph) + "\"/>";
  const auto& T = A.Plots.Trace;
  // One path for each pressure band rather than one element for each segment: a long trace then
  // needs at most kBands elements.
  std::string Paths[kBands];
  for (std::size_t I = 0; I < T.size(); ++I) {
    // A contact of a single point has no segment to draw. It becomes a line from the point to
    // itself, which the round line cap shows as a dot.
    const bool Dot = T[I].Start && (I + 1 == T.size() || T[I + 1].Start);
    // The last point of a contact must not be joined to the first of the next, or the pen's way
    // through the air would be drawn as a stroke. With starts at points 0 and 3, the segments 0-1
    // and 1-2 are drawn and 2-3 is not.
    if (!Dot && (I + 1 == T.size() || T[I + 1].Start)) continue;
    const auto& P = T[I];
    const auto& Q = Dot ? T[I] : T[I + 1];
    // The segment takes the pressure at its end. A pressure of 0.5 gives band 4; full pressure
    // gives 8 and is held at 7, the last colour.
    const int Band = std::clamp(static_cast<int>(Q.Pressure * kBands), 0, kBands - 1);
    // Each segment begins with its own move, since neighbouring segments may belong to different
    // bands. X and Y are fractions of the area with y down, as in SVG, so they only need scaling.
    Paths[Band] += "M" + N(X0 + P.X * Pw) + " " + N(Y0 + P.Y * Ph) + "L" + N(X0 + Q.X * Pw) + " " +
                   N(Y0 + Q.Y * Ph);
  }
  bool Any = false;
  // From light to heavy, so that hard strokes lie on top of light ones where they cross. The line
  // also widens with the band, from 1.2 units by 0.35 a step.
  for (int B = 0; B < kBands; ++B) {
    if (Paths[B].empty()) continue;
    Any = true;
    Out +=
        std::string("<path class=\"mark\" fill=\"none\" stroke-linecap=\"round\" stroke-width=\"") +
        N(1.2 + B * 0.35) + "\" stroke=\"" + kPressureColours[B] + "\" d=\"" + Paths[B] + "\"/>";
  }
  if (!Any) Empty(W, H, "the pen never touched");
  Out += "<text x=\"" + N(X0) + "\" y=\"" + N(H + 12) + "\">" + Escape(AreaName()) + "</text>";
  Close();
}

// Draws in layers: frame, shading, pressure line, ticks. A later layer covers an earlier one, so
// the shading has to come before the line.
void TPage::PressureTime() {
  const double W = 480, H = 220, X0 = 40, Y0 = 10, Pw = 430, Ph = 180;
  const auto& P = A.Plots;
  Open("plot-pressure", W, H,
       "Pressure over time: the highest pressure in each moment, shaded "
       "where the pen touched, a tick at the start of each contact.");
  Out += "<rect class=\"frame\" x=\"" + N(X0) + "\" y=\"" + N(Y0) + "\" width=\"" + N(Pw) +
         "\" height=\"" + N(Ph) + "\"/>";
  // Touching is read with the same index, so it must hold at least as many entries as PressureMax.
  const std::size_t Bins = P.PressureMax.size();
  std::string Shade, Line;
  for (std::size_t I = 0; I < Bins;) {
    if (!P.Touching[I]) {
      ++I;
      continue;
    }
    std::size_t J = I;
    while (J < Bins && P.Touching[J]) ++J;
    Shade += "M" + N(X0 + Pw * I / Bins) + " " + N(Y0) + "h" + N(Pw * (J - I) / Bins) + "v" +
             N(Ph) + "h-" + N(Pw * (J - I) / Bins) + "z";
    I = J;
  }
  // The point sits in the middle of its bin, and y is turned over because SVG counts downwards:
  // full pressure lies at y 10, none at y 190. The first point moves, the others draw.
  for (std::size_t I = 0; I < Bins; ++I)
    Line +=
        (I ? "L" : "M") + N(X0 + Pw * (I + 0.5) / Bins) + " " + N(Y0 + Ph * (1 - P.PressureMax[I]));
  if (!Shade.empty()) Out += "<path fill=\"#e8f1fa\" d=\"" + Shade + "\"/>";
  // The line depends on the shading, not just on having bins: a recording where the pen only
  // hovered gets the message, even if the driver reported some pressure.
  if (Bins && !Shade.empty())
    Out += "<path class=\"mark\" fill=\"none\" stroke=\"#c2366b\" stroke-width=\"1.2\" d=\"" +
           Line + "\"/>";
  else
    Empty(W, H, "the pen never touched");
  std::string Ticks;
  // A recording without any length would divide by zero here, so it gets no ticks. The ticks hang
  // 6 units below the frame, clear of the pressure line.
  for (const double T : P.ContactStartsS)
    if (P.DurationS > 0) Ticks += "M" + N(X0 + Pw * T / P.DurationS) + " " + N(Y0 + Ph) + "v6";
  if (!Ticks.empty()) Out += "<path stroke=\"#333\" d=\"" + Ticks + "\"/>";
  Out += "<text x=\"" + N(X0 - 4) + "\" y=\"" + N(Y0 + 8) + "\" text-anchor=\"end\">100%</text>";
  Out += "<text x=\"" + N(X0 - 4) + "\" y=\"" + N(Y0 + Ph) + "\" text-anchor=\"end\">0</text>";
  Out += "<text x=\"" + N(X0) + "\" y=\"" + N(H - 4) + "\">0 s</text>";
  Out += "<text x=\"" + N(X0 + Pw) + "\" y=\"" + N(H - 4) + "\" text-anchor=\"end\">" +
         Fmt("%.1f s", P.DurationS) + "</text>";
  Close();
}

void TPage::Intervals() {
  const double W = 480, H = 220, X0 = 40, Y0 = 10, Pw = 430, Ph = 180;
  const auto& P = A.Plots;
  Open("plot-intervals", W, H,
       "Report intervals: how many packets came after each gap, up to "
       "four times the median; the last bar holds every longer gap "
       "(log scale).");
  Out += "<rect class=\"frame\" x=\"" + N(X0) + "\" y=\"" + N(Y0) + "\" width=\"" + N(Pw) +
         "\" height=\"" + N(Ph) + "\"/>";
  std::uint64_t Most = 0;
  for (const std::uint64_t C : P.IntervalCounts) Most = std::max(Most, C);
  // With every bin empty there is nothing to scale by: the logarithm below would be zero and the
  // bars would divide by it.
  if (!Most) {
    Empty(W, H, "fewer than two packets in range");
  } else {
    const std::size_t Bins = P.IntervalCounts.size();
    const double Bw = Pw / Bins;
    std::string Bars, Last;
    for (std::size_t I = 0; I < Bins; ++I) {
      if (!P.IntervalCounts[I]) continue;
      // One is added to both counts so that a single packet still has a height and the divisor is
      // above zero. With 999 as the highest count, a bin of 9 is drawn at log 10 over log 1000, a
      // third of 180, which is 60. Bars are at least 1 unit high, so a rare long gap does not
      // vanish beside thousands of ordinary ones.
      const double Hgt = Ph * std::log10(1.0 + P.IntervalCounts[I]) / std::log10(1.0 + Most);
      (I + 1 == Bins ? Last : Bars) += "M" + N(X0 + I * Bw + 1) + " " + N(Y0 + Ph) + "v-" +
                                       N(std::max(Hgt, 1.0)) + "h" + N(Bw - 2) + "v" +
                                       N(std::max(Hgt, 1.0)) + "z";
    }
    if (!Bars.empty()) Out += "<path class=\"mark\" fill=\"#4292c6\" d=\"" + Bars + "\"/>";
    // The last bin is drawn apart, in red, because it gathers gaps of any greater length and its
    // width says nothing about their size.
    if (!Last.empty()) Out += "<path class=\"mark\" fill=\"#d7301f\" d=\"" + Last + "\"/>";
    // The lower edge of the last bin: it is the figure after the "greater than" sign at the right
    // end of the axis.
    const double Top = P.IntervalEdgesMs[Bins - 1];
    Out += "<text x=\"" + N(X0) + "\" y=\"" + N(H - 4) + "\">0 ms</text>";
    Out += "<text x=\"" + N(X0 + Pw / 2) + "\" y=\"" + N(H - 4) + "\" text-anchor=\"middle\">" +
           Fmt("%.2f ms", Top / 2) + "</text>";
    // The sign is already written as an entity in the pattern, since this text does not pass
    // through Escape. The upper label, below, is a count, not a percentage.
    Out += "<text x=\"" + N(X0 + Pw) + "\" y=\"" + N(H - 4) + "\" text-anchor=\"end\">" +
           Fmt("&gt;%.1f ms", Top) + "</text>";
    Out += "<text x=\"" + N(X0 - 4) + "\" y=\"" + N(Y0 + 8) + "\" text-anchor=\"end\">" +
           std::to_string(Most) + "</text>";
  }
  Close();
}

// A grid of three by three over the same frame as the trace, in a slightly smaller box. The two
// plots can be laid side by side and compared place by place.
void TPage::Regions() {
  double Pw = 0, Ph = 0;
  AreaBox(420, Pw, Ph);
  const double W = 480, H = Ph + 40, X0 = (W - Pw) / 2, Y0 = 10;
  Open("plot-regions", W, H,
       "Noise of the still, touching pen per region of the trace's area "
       "(RMS, mm): green up to 0.1 mm, amber up to 0.2 mm, red above; "
       "grey where the pen was not held still.");
  Out += "<rect class=\"frame\" x=\"" + N(X0) + "\" y=\"" + N(Y0) + "\" width=\"" + N(Pw) +
         "\" height=\"" + N(Ph) + "\"/>";
  bool Any = false;
  for (int Y = 0; Y < 3; ++Y)
    for (int X = 0; X < 3; ++X) {
      // Row first, then column, with row 0 at the top of the area.
      const TRegionNoise& R = A.Plots.Regions[Y][X];
      const double Cx = X0 + X * Pw / 3, Cy = Y0 + Y * Ph / 3;
      // The test for no windows comes first, because the noise value means nothing without one.
      // The limits belong to the better colour: exactly 0.1 mm is still green, exactly 0.2 mm
      // still amber.
      const char* Fill = !R.Windows       ? "#eee"
                         : R.RmsMm <= 0.1 ? "#b7e4c7"
                         : R.RmsMm <= 0.2 ? "#ffd8a8"
                                          : "#ffb3b3";
      // Only a region with data counts as a mark, so nine grey regions are reported as an empty
      // plot. The rectangle is inset by 2 units on each side to leave the frame visible between
      // regions.
      Out += std::string("<rect") + (R.Windows ? " class=\"mark\"" : "") + " x=\"" + N(Cx + 2) +
             "\" y=\"" + N(Cy + 2) + "\" width=\"" + N(Pw / 3 - 4) + "\" height=\"" +
             N(Ph / 3 - 4) + "\" fill=\"" + Fill + "\"/>";
      // The number in brackets is how many still windows the noise value rests on; a dash stands
      // where there were none.
      Out += "<text x=\"" + N(Cx + Pw / 6) + "\" y=\"" + N(Cy + Ph / 6 + 4) +
             "\" text-anchor=\"middle\">" +
             (R.Windows ? Fmt("%.3f mm", R.RmsMm) + " (" + std::to_string(R.Windows) + ")"
                        : std::string("-")) +
             "</text>";
      Any = Any || R.Windows;
    }
  if (!Any) Empty(W, H - 10, "the pen was never held still while touching");
  Close();
}

void TPage::Mapping() {
  const TMapping& M = A.Mapping;
  const double W = 480, H = 240;
  Open("plot-mapping", W, H,
       "Mapping: left, the tablet and the system context's input area; "
       "right, its output area on the monitors, with a circle drawn on the "
       "tablet as it lands on the screen.");
  // The scales and the circles below divide by these four sizes, so zero or negative ones stop
  // here. This path returns early and therefore has to call Close itself.
  if (!M.Known || M.InW <= 0 || M.InH <= 0 || M.OutW <= 0 || M.OutH <= 0) {
    Empty(W, H, "the recording holds no system context");
    Close();
    return;
  }
  // Without a known size per unit the factor is 1, and the tablet is drawn in the proportions of
  // its units instead of its millimetres.
  const double Mx = M.MmPerUnitX > 0 ? M.MmPerUnitX : 1, My = M.MmPerUnitY > 0 ? M.MmPerUnitY : 1;
  // Left: the whole tablet in physical proportions.
  const double Tw = std::max({M.TabletW, M.InX + M.InW, M.InW}) * Mx;
  // The larger of the tablet and the far edge of the input area, so an input area reaching past
  // the tablet's stated size still fits in the drawing. The same holds for the width above.
  const double Th = std::max({M.TabletH, M.InY + M.InH, M.InH}) * My;
  // One scale for both directions, the smaller of the two that fit, so that the tablet keeps its
  // shape within 210 x 180.
  const double S1 = std::min(210 / Tw, 180 / Th);
  const double Lx = 10, Ly = 30;
  Out += "<text x=\"" + N(Lx) + "\" y=\"20\">tablet</text>";
  Out += "<rect class=\"frame\" x=\"" + N(Lx) + "\" y=\"" + N(Ly) + "\" width=\"" + N(Tw * S1) +
         "\" height=\"" + N(Th * S1) + "\"/>";
  const double Ix = Lx + M.InX * Mx * S1, Iy = Ly + M.InY * My * S1;
  const double Iw = M.InW * Mx * S1, Ih = M.InH * My * S1;
  Out += "<rect class=\"mark\" x=\"" + N(Ix) + "\" y=\"" + N(Iy) + "\" width=\"" + N(Iw) +
         "\" height=\"" + N(Ih) + "\" fill=\"#deebf7\" stroke=\"#4292c6\"/>";
  // A quarter of the shorter side, so the circle fits in the input area. On the right its radius
  // becomes the same share of the output area in each direction: with an input drawn 200 x 100, R
  // is 25, an eighth of the output's width and a quarter of its height. It stays round only if
  // both areas have the same proportions.
  const double R = std::min(Iw, Ih) / 4;
  Out += "<circle class=\"mark\" cx=\"" + N(Ix + Iw / 2) + "\" cy=\"" + N(Iy + Ih / 2) + "\" r=\"" +
         N(R) + "\" fill=\"none\" stroke=\"#c2366b\"/>";
  // Right: the monitors and the output area on them, square pixels.
  double Bx = M.OutX, By = M.OutY, Bx2 = M.OutX + M.OutW, By2 = M.OutY + M.OutH;
  // Widens the box, which starts as the output area, to take in each monitor. Starting from the
  // output area keeps the box larger than zero without any monitor, and keeps an output lying
  // outside the monitors in view.
  for (const TMapping::TScreen& S : M.Monitors) {
    Bx = std::min(Bx, S.X);
    By = std::min(By, S.Y);
    Bx2 = std::max(Bx2, S.X + S.W);
    By2 = std::max(By2, S.Y + S.H);
  }
  // Two monitors of 1920 x 1080 side by side make a box of 3840 x 1080. The width decides, at
  // about 0.055, and they are drawn about 210 x 59.
  const double S2 = std::min(210 / (Bx2 - Bx), 180 / (By2 - By));
  const double Rx = 250, Ry = 30;
  Out += "<text x=\"" + N(Rx) + "\" y=\"20\">" +
         (M.Monitors.empty() ? std::string("screen")
                             : std::to_string(M.Monitors.size()) +
                                   (M.Monitors.size() == 1 ? " monitor" : " monitors")) +
         ", output " + N(M.OutW) + " x " + N(M.OutH) + " px</text>";
  for (const TMapping::TScreen& S : M.Monitors) {
    // Taking away the box's corner matters because desktop coordinates may be negative, as for a
    // monitor to the left of the main one.
    const double X = Rx + (S.X - Bx) * S2, Y = Ry + (S.Y - By) * S2;
    Out += "<rect class=\"frame\" x=\"" + N(X) + "\" y=\"" + N(Y) + "\" width=\"" + N(S.W * S2) +
           "\" height=\"" + N(S.H * S2) + "\"/>";
    Out += "<text x=\"" + N(X + 3) + "\" y=\"" + N(Y + S.H * S2 - 4) + "\">" + N(S.W) + " x " +
           N(S.H) + (S.Dpi ? ", " + N(S.Dpi) + " dpi" : std::string()) + "</text>";
  }
  const double Ox = Rx + (M.OutX - Bx) * S2, Oy = Ry + (M.OutY - By) * S2;
  const double Ow = M.OutW * S2, Oh = M.OutH * S2;
  // Partly transparent, since it is drawn over the monitors and would otherwise hide their frames
  // and sizes.
  Out += "<rect class=\"mark\" x=\"" + N(Ox) + "\" y=\"" + N(Oy) + "\" width=\"" + N(Ow) +
         "\" height=\"" + N(Oh) + "\" fill=\"#deebf7\" fill-opacity=\"0.7\" stroke=\"#4292c6\"/>";
  // The circle's radius as a share of the input area, stretched as the mapping stretches it.
  Out += "<ellipse class=\"mark\" cx=\"" + N(Ox + Ow / 2) + "\" cy=\"" + N(Oy + Oh / 2) +
         "\" rx=\"" + N(R / Iw * Ow) + "\" ry=\"" + N(R / Ih * Oh) +
         "\" fill=\"none\" stroke=\"#c2366b\"/>";
  // The sign is always printed, so the direction of the stretch can be read: a distortion of 0.05
  // shows as +5.0 %.
  Out += "<text x=\"" + N(Rx) + "\" y=\"" + N(H - 8) + "\">distortion " +
         Fmt("%+.1f %%", M.Distortion * 100) + "</text>";
  Close();
}

void TPage::Tilt() {
  const double W = 480, H = 300, Cx = 240, Cy = 150, R = 130;
  Open("plot-tilt", W, H,
       "Tilt: each dot a moment in range; the angle is the azimuth (0 at "
       "the top, clockwise), the distance from the centre how far the pen "
       "leans (centre: upright, edge: flat).");
  Out += "<circle class=\"grid\" cx=\"" + N(Cx) + "\" cy=\"" + N(Cy) + "\" r=\"" + N(R) + "\"/>";
  // This ring and the next lie at two thirds and one third of the radius, which are altitudes of
  // 30 and 60 degrees. The labels at the end have to move with them.
  Out += "<circle class=\"grid\" cx=\"" + N(Cx) + "\" cy=\"" + N(Cy) + "\" r=\"" + N(R * 2 / 3) +
         "\"/>";
  Out +=
      "<circle class=\"grid\" cx=\"" + N(Cx) + "\" cy=\"" + N(Cy) + "\" r=\"" + N(R / 3) + "\"/>";
  std::string Dots;
  for (const auto& [Az, Alt] : A.Plots.Tilt) {
    // An altitude of 90 degrees is upright and lands in the centre, 0 lies on the edge, and values
    // outside that range are held there. Altitude 60 with azimuth 90 gives a lean of 43.3 units
    // straight to the right.
    const double Lean = std::clamp((90 - Alt) / 90.0, 0.0, 1.0) * R;
    const double Rad = Az * 3.14159265358979 / 180;
    // Sine for x and minus cosine for y put azimuth 0 at the top and let it grow clockwise. The
    // tiny horizontal stroke gives the round cap something to draw and the script a width above
    // zero, even if all dots fall on one spot.
    Dots += "M" + N(Cx + Lean * std::sin(Rad)) + " " + N(Cy - Lean * std::cos(Rad)) + "h0.01";
  }
  if (!Dots.empty())
    Out +=
        "<path class=\"mark\" stroke=\"#807dba\" stroke-width=\"3\" stroke-linecap=\"round\" d=\"" +
        Dots + "\"/>";
  else
    Empty(W, H, "the pen reports no tilt");
  Out += "<text x=\"" + N(Cx + R + 4) + "\" y=\"" + N(Cy + 4) + "\">0&#176;</text>";
  Out += "<text x=\"" + N(Cx + R / 3 + 4) + "\" y=\"" + N(Cy + 4) + "\">60&#176;</text>";
  Out += "<text x=\"" + N(Cx + R * 2 / 3 + 4) + "\" y=\"" + N(Cy + 4) + "\">30&#176;</text>";
  Close();
}

// The driver against the interface, deviations first; nothing outside a check.
std::string DriverSection(const TAnalysis& A) {
  // Returning nothing leaves out the heading as well, so the page has no empty section.
  if (A.DriverRules.empty()) return {};
  std::vector<const recording::TRule*> Rows;
  for (const recording::TRule& R : A.DriverRules) Rows.push_back(&R);
  // Deviations move to the top; otherwise the rules keep their order.
  std::stable_partition(Rows.begin(), Rows.end(),
                        [](const recording::TRule* R) { return R->Verdict == "deviates"; });
  std::string Out =
      "<h2 id=\"driver\">The driver</h2><p class=\"small\">The driver measured against the "
      "interface tablet programs rely on: " +
      recording::RuleCountsText(A.DriverRules) +
      ".</p><table class=\"verdicts rules\"><tr><th>Verdict</th><th>Rule</th>"
      "<th>What the driver did</th><th>What the interface says; whom a deviation hurts</th></tr>";
  for (const recording::TRule* R : Rows) {
    // Rule verdicts are compared as text. Anything but "ok" and "deviates" is shown in grey, like
    // a figure that was not measured.
    const char* Class = R->Verdict == "ok" ? "ok" : R->Verdict == "deviates" ? "look" : "nm";
    // Whom a deviation hurts is added only to rules that deviate; for the others it would read
    // like an accusation.
    Out += std::string("<tr class=\"") + Class + "\"><td class=\"v " + Class + "\">" +
           Escape(R->Verdict) + "</td><td>" + Escape(R->Rule) + "<div class=\"small\">" +
           Escape(R->Key) + "</div></td><td>" + Escape(R->Seen) + "</td><td class=\"small\">" +
           Escape(R->Interface) + (R->Verdict == "deviates" ? "; hurts: " + Escape(R->Hurts) : "") +
           "</td></tr>";
  }
  return Out + "</table>";
}

// The check's steps and what each one's packets showed; nothing outside a check.
std::string StepsSection(const TAnalysis& A) {
  // As with the driver's rules, no steps means no section at all.
  if (A.Steps.empty()) return {};
  std::string Out =
      "<h2>Steps</h2><table class=\"steps\"><tr><th>Step</th><th>Asked</th><th>Outcome</th>"
      "<th>Seen in it</th></tr>";
  for (const TStepSeen& S : A.Steps)
    Out += "<tr><td>" + std::to_string(S.Number) + "</td><td>" + Escape(S.Instruction) +
           "</td><td>" + Escape(S.Outcome) + "</td><td>" + Escape(S.Seen) + "</td></tr>";
  return Out + "</table>";
}

// The summary and the table come before the long plots, so the reader meets the advice first. The
// device's name falls back to "tablet" in the title and the heading.
std::string TPage::Build() {
  const std::string Device = A.Identity.Device.empty() ? "tablet" : A.Identity.Device;
  // Room for 256 KiB up front, to spare repeated growing while the plots append many short pieces.
  // It is no limit: a longer page simply grows.
  Out.reserve(256 << 10);
  Out +=
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Tablet health "
      "check: " +
      Escape(Device) + "</title><style>" + kStyle + "</style></head><body>";
  Out += "<h1>Tablet health check: " + Escape(Device) + "</h1>";
  Out +=
      "<p class=\"small\">Made by PelkWinTabInfo from a recording of the pen. Every figure "
      "names the reference it is judged against and where that comes from.</p>";
  Summary();
  Verdicts();
  Out += StepsSection(A);
  Out += DriverSection(A);
  Identity();
  Out += "<h2>Plots</h2><div class=\"plots\">";
  Trace();
  PressureTime();
  Intervals();
  Regions();
  Mapping();
  Tilt();
  // Style and script are written into the page itself, so the report is one file that can be moved
  // or sent alone.
  Out += "</div><script>" + std::string(kScript) + "</script></body></html>\n";
  return Out;
}

}  // namespace

// A fresh TPage for every call, since a page can be built only once. The analysis is needed only
// until the call returns.
std::string ReportHtml(const TAnalysis& A) { return TPage(A).Build(); }

// Never fails: a key without an entry gives the figure's own name for both wordings and an empty
// advice.
TFigureWords WordsFor(const TFigure& F) {
  // Pairs of a row's name and its advice, taken in at compile time, so the program does not need
  // the document at run time.
  static const std::pair<const char*, const char*> kAdvice[] = {
#include "VerdictAdvice.inc"
  };
  TFigureWords W{F.Name, F.Name, {}};
  for (const TWords& K : kWords) {
    if (F.Key != K.Key) continue;
    W.Plain = K.Plain;
    // The driver's names follow the figure's own in brackets, as in " (DVC_PKTRATE)". An empty
    // string adds nothing, not even the brackets.
    if (*K.Wintab) W.Wintab += std::string(" (") + K.Wintab + ")";
    for (const auto& [Row, Advice] : kAdvice)
      if (std::string_view(Row) == K.Row) W.Advice = Advice;
  }
  return W;
}

// Plain text for a console, so nothing is escaped. Empty when no figure needs a look and Wine's
// own driver did not answer; otherwise every entry ends its own line.
std::string LookText(const TAnalysis& A) {
  std::string Out;
  if (A.Identity.WineBuiltin) Out += std::string("driver: ") + infotext::kWineBuiltinNote + "\n";
  for (const TFigure& F : A.Figures)
    if (F.Verdict == TVerdict::Look) {
      const TFigureWords W = WordsFor(F);
      Out += "look at: " + W.Plain + " (" + F.Text + "): " + W.Advice + "\n";
    }
  return Out;
}

}  // namespace analysis

namespace analysis {
namespace {

// On failure it has already filled in the exit code and the message, so the caller only returns
// the result. The analysis must not be used then.
bool Load(const std::string& Path, TAnalysis& Out, TFileResult& Result) {
  recording::TParseError Error;
  if (!AnalyzeRecordingFile(Path, Out, Error)) {
    Result.Exit = 6;
    Result.Error = recording::ShownText(Path + ": " + Error.Text());
    return false;
  }
  return true;
}

}  // namespace

// On failure Out is left untouched and the result carries the error alone.
TFileResult AnalyzeFile(const std::string& Path) {
  TFileResult R;
  TAnalysis A;
  if (Load(Path, A, R)) R.Out = VerdictText(A) + LookText(A);
  return R;
}

TFileResult ReportFile(const std::string& Path, const std::string& OutPath) {
  TFileResult R;
  TAnalysis A;
  // Returns before the output is opened, so an unreadable recording does not cost the user an
  // earlier report at the same path.
  if (!Load(Path, A, R)) return R;
  const std::string Html = ReportHtml(A);
  // Binary mode keeps the C library from turning line ends into two characters on Windows, which
  // would make the file longer than the size reported below.
  std::FILE* File = filenames::OpenFile(OutPath, "wb");
  // Kept at once, because later library calls may overwrite errno before the message is put
  // together.
  const int Why = errno;
  const bool Written = File && std::fwrite(Html.data(), 1, Html.size(), File) == Html.size();
  // Closing writes out what is still buffered, so a full disk may show only here. A failed close
  // clears File, which the next test takes as a failed write. The file is closed after a short
  // write too.
  if (File && std::fclose(File) != 0) File = nullptr;
  if (!Written || !File) {
    R.Exit = 1;
    R.Error =
        "cannot write " + OutPath + ": " + filenames::OpenFailure(OutPath, File ? errno : Why);
    return R;
  }
  // Accepts both kinds of separator and keeps the last one: "out\pen.html" gives "out\". A bare
  // file name has no folder of its own to name.
  const std::size_t Slash = OutPath.find_last_of("\\/");
  const std::string Folder =
      Slash == std::string::npos ? "the current folder" : OutPath.substr(0, Slash + 1);
  R.Out = VerdictText(A) + LookText(A) + "report: " + OutPath + " (" + std::to_string(Html.size()) +
          " bytes)\nthe report's folder: " + Folder + "\n";
  return R;
}

}  // namespace analysis
