/*
 * Turns a recording of tablet packets and messages into judged figures, plot data and console
 * text. Events pass one at a time, in order, through TCollector::Event, which keeps a small sample
 * of a found packet; Finish then decides touching and must run before the samples are analysed.
 * TAnalyzer::Run reads those samples together with the recording's device items and fills one
 * TAnalysis, its early steps setting the units and the frame that the later ones rely on. Analyze
 * walks a recording already in memory, while the file and text entry points attach the collector
 * to the reader and then take the same path. VerdictText turns the result into lines for a
 * console.
 */
#include "Analysis.h"

#include "AnalyzerParts.h"
#include "ShownText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>

namespace analysis {
namespace detail {

// A pen away longer than this is out of range even when the driver sent no
// proximity message; the gap is no dropout.
constexpr std::uint64_t kAwayUs = 2000000;
constexpr double kWindowS = 0.25;      // length of a stillness window
constexpr double kStillDriftMm = 0.5;  // travel over a window that still counts as held still
constexpr double kMaxScatterMm = 1.0;  // more scatter than this is motion, not noise
constexpr int kMinStillWindows = 4;    // a second of holding still
// With only a few distinct pressures, the common divisor of their differences can exceed the pen's
// real step by chance, so Pressure gives no level count below this.
constexpr std::size_t kMinLevelsSeen = 32;
// Bounds the list of times at which the pen left. Later departures still change the range state
// and break the run; only their times are not kept.
constexpr std::size_t kMaxAways = 4096;

// The four values go to snprintf as doubles, so a pattern may use only floating conversions: whole
// numbers are written with %.0f. Values the pattern does not use are ignored, and text beyond 159
// characters is cut.
std::string Format(const char* Pattern, double A, double B, double C, double D) {
  char Text[160];
  std::snprintf(Text, sizeof(Text), Pattern, A, B, C, D);
  return Text;
}

// The text ends at the first zero byte or at 256 characters, and a byte outside printable ASCII
// becomes a question mark, so control characters of a driver's string do not reach the output. A
// missing item gives an empty text.
std::string ItemText(const TRecording& Rec, std::uint32_t Category, std::uint32_t Index) {
  const recording::TItem* I = Rec.FindItem(Category, Index);
  if (!I || I->Bytes.empty()) return {};
  std::string Out;
  for (const std::uint8_t B : I->Bytes) {
    if (!B || Out.size() >= 256) break;
    Out += static_cast<char>(B >= 0x20 && B < 0x7F ? B : '?');
  }
  return Out;
}

// Reads a number stored in two bytes or in four, low byte first on a little-endian machine: the
// bytes 04 01 give 0x0104. Out keeps its old value when the item is missing or shorter than two
// bytes, so the result must be tested before Out is used.
bool ItemU32(const TRecording& Rec, std::uint32_t Category, std::uint32_t Index,
             std::uint32_t& Out) {
  const recording::TItem* I = Rec.FindItem(Category, Index);
  if (!I || I->Bytes.size() < 2) return false;
  Out = 0;
  std::memcpy(&Out, I->Bytes.data(), std::min<std::size_t>(4, I->Bytes.size()));
  // An item of three bytes has all three copied; the mask drops the third and leaves the 16-bit
  // value.
  if (I->Bytes.size() < 4) Out &= 0xFFFF;
  return true;
}

// Up to Count axes from one item.
int ItemAxes(const TRecording& Rec, std::uint32_t Category, std::uint32_t Index, AXIS* Out,
             int Count) {
  // Returns how many whole axes were copied. A trailing part of an axis is ignored, and entries of
  // Out past the returned count keep what they held, so callers compare the count before they use
  // an axis.
  const recording::TItem* I = Rec.FindItem(Category, Index);
  if (!I) return 0;
  const int Have = std::min<int>(Count, static_cast<int>(I->Bytes.size() / sizeof(AXIS)));
  std::memcpy(Out, I->Bytes.data(), Have * sizeof(AXIS));
  return Have;
}

// The resolution is a 16.16 fixed-point count of units per inch or centimetre. A stored 2540 *
// 65536 with inches is 2540 units per inch, hence 25.4 / 2540 = 0.01 mm per unit. Zero stands for
// no known physical size, and callers test for it before they report millimetres.
double MmPerUnit(const AXIS& A) {
  const double Resolution = A.axResolution / 65536.0;
  if (Resolution <= 0) return 0;
  if (A.axUnits == TU_INCHES) return 25.4 / Resolution;
  if (A.axUnits == TU_CENTIMETERS) return 10.0 / Resolution;
  return 0;
}

// For an axis in circle units the resolution is the 16.16 count of steps in a full turn: 3600
// steps give 360 / 3600 = 0.1 degrees per count.
double TiltDegreesPerCount(const AXIS& A) {
  if (A.axUnits == TU_CIRCLE && A.axResolution > 0) return 360.0 * 65536.0 / A.axResolution;
  return 0.1;  // the usual tenths of a degree
}

// The major number sits in the high byte and the minor in the low byte of the word: 0x0104 becomes
// 1.4.
std::string Version(std::uint32_t Word) {
  return std::to_string((Word >> 8) & 0xFF) + "." + std::to_string(Word & 0xFF);
}

// The value below which Fraction of the sorted values lie.
double Percentile(const std::vector<double>& Sorted, double Fraction) {
  // The vector must be in ascending order. A position between two values is interpolated: for 1,
  // 2, 3, 4 and a fraction of 0.5 the position is 1.5 and the result 2.5. The upper index is held
  // at the last element so that a fraction of 1 stays inside.
  if (Sorted.empty()) return 0;
  const double At = Fraction * (Sorted.size() - 1);
  const std::size_t Low = static_cast<std::size_t>(At);
  const std::size_t High = std::min(Low + 1, Sorted.size() - 1);
  return Sorted[Low] + (Sorted[High] - Sorted[Low]) * (At - Low);
}

// Works on its own copy, so the caller's vector keeps its order. An empty vector gives 0, which
// callers rule out beforehand where 0 would read as a perfect result.
double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return Percentile(V, 0.5);
}

void TCollector::Event(const TRecording& Head, const TEvent& E) {
  if (E.Pause) {
    // Past a pause nothing spans it: no gap in serials, no interval, no
    // overflow the watch made itself.
    Paused = E.Pause == 1;
    HaveSerial = false;
    Break = true;
    QueueErr = false;
    return;
  }
  // Packets inside a pause are dropped before they touch the serial, overflow or sample state.
  // Messages are still handled, so the range state is right when the packets resume.
  if (Paused && E.IsPacket) return;
  if (!E.IsPacket) TallyMessage(Head, E);
  if (!E.IsPacket) {
    if (E.Message == kProximityOffset) {
      // The low word of a proximity message is nonzero when the pen enters the context and zero
      // when it leaves.
      InRange = (E.LParam & 0xFFFF) != 0;
      if (!InRange && AwayUs.size() < kMaxAways) AwayUs.push_back(E.TimeUs);
      Pen.Proximity(InRange);
      // Set on arrival as well as on departure: either way, the next sample must not form an
      // interval with the one before the message.
      Break = true;
    }
    return;
  }
  if (HaveSerial) {
    LostSerials += recording::SerialGap(LastSerial, E.Serial);
    // A repeat or a step back: the gap rule counts none, the interface allows none.
    if (E.Serial == LastSerial || E.Serial - LastSerial >= (1u << 31)) ++Tally.SerialBack;
  }
  // The serial is taken before the test for a found packet, so a packet whose data could not be
  // fetched still holds its place in the sequence and is not counted as a lost serial too.
  HaveSerial = true;
  LastSerial = E.Serial;
  if (!E.Found) {
    ++NotFound;
    // A packet without data leaves no sample, so the next one must not be measured against the
    // last sample as if the two were neighbours.
    Break = true;
    return;
  }
  const bool Err = (E.Status & TPS_QUEUE_ERR) != 0;
  // Counts the rise of the flag, not the packets that carry it: three flagged packets in a row are
  // one overflow.
  if (Err && !QueueErr) ++Overflows;
  QueueErr = Err;
  // The context precedes every packet in a file: its granted layout is
  // known here, the cursors' button maps only once the file is read.
  if (!HaveLayout) {
    HaveLayout = true;
    Layout = recording::RulesOf(Head);
  }
  const recording::TPacketFields F = recording::FieldsOf(Layout, E);
  TallyPacket(E, F);
  TSample P{};
  P.TimeUs = E.TimeUs;
  P.X = F.X;
  P.Y = F.Y;
  P.Pressure = F.Pressure;
  P.Cursor = F.Cursor;
  P.Azimuth = F.Orientation[0];
  P.Altitude = F.Orientation[1];
  // Down comes from Pen, which is told of proximity changes above and given the found packets in
  // order. Skipping or reordering these calls could change the button state it returns.
  P.Down = Pen.Packet(Layout, F).Down;
  P.Inverted = (F.Status & TPS_INVERT) != 0;
  if (Layout.Has(PK_TIME) && E.RawSize) {
    P.HasClock = true;
    P.Clock = F.Time;
  }
  P.InRange = recording::InRange(InRange, F.Status);
  // A pen away: by the tablet's clock where both packets carry it, so that
  // a stall of the machine does not cut a run of the tablet's reports.
  const std::uint64_t Apart = P.HasClock && !S.empty() && S.back().HasClock
                                  ? std::uint64_t{P.Clock - S.back().Clock} * 1000
                                  : E.TimeUs - LastTime;
  // Both times are in microseconds by now, the tablet's clock having been scaled from
  // milliseconds: 2500 ms becomes 2500000, beyond the limit, and starts a new run. The clock
  // difference is unsigned, so a clock that wraps past its maximum still gives a short distance.
  P.NewRun = Break || S.empty() || Apart > kAwayUs;
  Break = false;
  LastTime = E.TimeUs;
  S.push_back(P);
}

// Runs once, after the last event. Until then Tip and Touching are false in the samples, so any
// step that separates hovering from touching would see only hovering.
void TCollector::Finish(const TRecording& Rec) {
  // Touching by the one rule, with every cursor's button map now known.
  Rules = recording::RulesOf(Rec);
  ButtonsReported = Rules.TouchByButtons();
  for (TSample& P : S) {
    // Down is a mask of pressed buttons; the bit that means the tip depends on the cursor. Where
    // the device does not report touch by buttons, any pressure above zero counts as contact
    // instead.
    P.Tip = (P.Down >> Rules.Tip(P.Cursor)) & 1;
    P.Touching = ButtonsReported ? P.Tip : P.Pressure > 0;
  }
}

// Residual scatter of one still window, after its linear drift is removed.
struct TWindow {
  bool Still = false;
  // Mean squares rather than roots, so that Noise can take the median over windows first and the
  // root last. The two position figures join both axes, while the peak-to-peak value is the larger
  // of the two axes.
  double MsMm = 0, P2pMm = 0, MsUnits = 0, PressureMs = 0;
};

// UnitsX, UnitsY: device units per packet unit.
TWindow Fit(const TSamples& S, std::size_t From, std::size_t Count, double UnitsX, double UnitsY,
            double MmX, double MmY) {
  // Fits a least-squares line over time to x, y and pressure, then measures what is left around
  // it. A slow slide of the hand therefore does not count as noise. Count must be above 2 because
  // the scatter is divided by N - 2; Noise passes at least 8.
  const auto X = [&](std::size_t I) { return S[I].X * UnitsX; };
  const auto Y = [&](std::size_t I) { return S[I].Y * UnitsY; };
  TWindow W;
  // Times are taken from the window's first packet so that the sums stay small and keep their
  // precision however late in the recording the window lies.
  const double T0 = S[From].TimeUs * 1e-6;
  double St = 0, Sx = 0, Sy = 0, Sp = 0;
  for (std::size_t I = From; I < From + Count; ++I) {
    St += S[I].TimeUs * 1e-6 - T0;
    Sx += X(I);
    Sy += Y(I);
    Sp += S[I].Pressure;
  }
  const double N = static_cast<double>(Count);
  const double Mt = St / N, Mx = Sx / N, My = Sy / N, Mp = Sp / N;
  double Stt = 0, Stx = 0, Sty = 0, Stp = 0;
  for (std::size_t I = From; I < From + Count; ++I) {
    // With time centred on its mean, the slope is simply the sum of products over the sum of
    // squares, and the mean position is the line's value at the centre.
    const double T = S[I].TimeUs * 1e-6 - T0 - Mt;
    Stt += T * T;
    Stx += T * (X(I) - Mx);
    Sty += T * (Y(I) - My);
    Stp += T * (S[I].Pressure - Mp);
  }
  // Packets read in one burst may all carry the same time. No slope can be fitted then, so it is
  // taken as 0 and the scatter is measured around the plain mean.
  const double Bx = Stt > 0 ? Stx / Stt : 0, By = Stt > 0 ? Sty / Stt : 0;
  const double Bp = Stt > 0 ? Stp / Stt : 0;
  const double Span = (S[From + Count - 1].TimeUs - S[From].TimeUs) * 1e-6;
  // The fitted speed times the window's duration: 2 mm/s over 0.25 s is 0.5 mm and still counts as
  // held still.
  const double Drift = std::hypot(Bx * MmX, By * MmY) * Span;
  double Rxx = 0, Ryy = 0, Rpp = 0, MinX = 1e300, MaxX = -1e300, MinY = 1e300, MaxY = -1e300;
  double Rmm = 0;
  for (std::size_t I = From; I < From + Count; ++I) {
    const double T = S[I].TimeUs * 1e-6 - T0 - Mt;
    const double Rx = X(I) - Mx - Bx * T, Ry = Y(I) - My - By * T;
    const double Rp = S[I].Pressure - Mp - Bp * T;
    Rxx += Rx * Rx;
    Ryy += Ry * Ry;
    Rpp += Rp * Rp;
    // Each axis is scaled by its own millimetres per unit before the squares are added, since the
    // two resolutions may differ.
    Rmm += Rx * Rx * MmX * MmX + Ry * Ry * MmY * MmY;
    MinX = std::min(MinX, Rx * MmX);
    MaxX = std::max(MaxX, Rx * MmX);
    MinY = std::min(MinY, Ry * MmY);
    MaxY = std::max(MaxY, Ry * MmY);
  }
  // Two numbers fitted per axis: the scatter's estimate divides by N - 2.
  W.MsMm = Rmm / (N - 2);
  W.MsUnits = (Rxx + Ryy) / (N - 2);
  W.PressureMs = Rpp / (N - 2);
  W.P2pMm = std::max(MaxX - MinX, MaxY - MinY);
  // Both tests are needed: a small circle or a quick back and forth ends with little net drift,
  // and only its scatter shows that the pen moved. The limit is squared because MsMm is a mean
  // square.
  W.Still = Drift <= kStillDriftMm && W.MsMm <= kMaxScatterMm * kMaxScatterMm;
  return W;
}

void TAnalyzer::Identity() {
  TIdentity& I = A.Identity;
  const recording::THeader& H = Rec.Header;
  // The file's texts as shown: whoever wrote it chose them.
  using recording::ShownText;
  I.Os = ShownText(H.Os);
  I.Wine = ShownText(H.Wine);
  I.Program = ShownText(H.Program + (H.ProgramVersion.empty() ? "" : " " + H.ProgramVersion));
  I.Date = ShownText(H.Date);
  I.Bits = H.Bits;
  I.Hung = ShownText(Rec.End.Hung);
  I.Driver = ShownText(Rec.Driver.Path);
  I.DriverVersion = ShownText(Rec.Driver.FileVersion);
  I.WineBuiltin = Rec.Driver.WineBuiltin;
  if (Rec.Driver.WineBuiltin) I.DriverVersion += " (Wine's built-in)";
  for (const recording::TRule& R : Rec.Rules)
    A.DriverRules.push_back({ShownText(R.Key), ShownText(R.Rule), R.Verdict, ShownText(R.Seen),
                             ShownText(R.Interface), ShownText(R.Hurts)});
  I.WintabId = ItemText(Rec, WTI_INTERFACE, IFC_WINTABID);
  std::uint32_t Word = 0;
  // When the item is missing the version stays empty; Word may then hold an older value, which is
  // why it is used only on success.
  if (ItemU32(Rec, WTI_INTERFACE, IFC_SPECVERSION, Word)) I.SpecVersion = Version(Word);
  if (ItemU32(Rec, WTI_INTERFACE, IFC_IMPLVERSION, Word)) I.ImplVersion = Version(Word);
}

void TAnalyzer::Device() {
  if (Rec.Context) {
    Log = Rec.Context->Log;
    HasContext = true;
    // An index of 16 or more falls back to device 0, so the category computed from it stays within
    // the first sixteen devices.
    DeviceIndex = Log.lcDevice < 16 ? Log.lcDevice : 0;
  }
  const std::uint32_t Category = WTI_DEVICES + DeviceIndex;
  A.Identity.Device = ItemText(Rec, Category, 1 /* DVC_NAME */);
  HaveX = ItemAxes(Rec, Category, DVC_X, &AxisX, 1) == 1;
  HaveY = ItemAxes(Rec, Category, DVC_Y, &AxisY, 1) == 1;
  // An axis without extent counts as no pressure at all, which keeps the later divisions by its
  // range from dividing by zero.
  HaveP = ItemAxes(Rec, Category, DVC_NPRESSURE, &AxisP, 1) == 1 && AxisP.axMax > AxisP.axMin;
  // Azimuth and altitude must both be present; the third axis is optional. A device may fill the
  // item yet leave both maxima at zero, and that is taken as no tilt.
  HaveTilt = ItemAxes(Rec, Category, DVC_ORIENTATION, AxisTilt, 3) >= 2 &&
             (AxisTilt[0].axMax != 0 || AxisTilt[1].axMax != 0);
  MmX = HaveX ? MmPerUnit(AxisX) : 0;
  MmY = HaveY ? MmPerUnit(AxisY) : 0;
  // Packets come in the context's output units; its input area is in device units.
  if (HasContext) {
    // Gives device units per packet unit: an input width of 20000 mapped to an output width of
    // 10000 makes one packet unit 2 device units. The sign only tells direction and is dropped,
    // since this is used as a scale.
    if (Log.lcOutExtX) UnitsX = std::fabs(static_cast<double>(Log.lcInExtX) / Log.lcOutExtX);
    if (Log.lcOutExtY) UnitsY = std::fabs(static_cast<double>(Log.lcInExtY) / Log.lcOutExtY);
    // An input extent of zero would scale all positions to one point and make any pen look
    // perfectly still, so the scale falls back to 1.
    if (UnitsX == 0) UnitsX = 1;
    if (UnitsY == 0) UnitsY = 1;
  }
}

void TAnalyzer::Samples() {
  OrgX = HasContext ? Log.lcOutOrgX : 0;
  OrgY = HasContext ? Log.lcOutOrgY : 0;
  ExtX = HasContext ? std::fabs(static_cast<double>(Log.lcOutExtX)) : 0;
  ExtY = HasContext ? std::fabs(static_cast<double>(Log.lcOutExtY)) : 0;
  // Without a usable output extent the frame is the device's whole axis. Both ends belong to it,
  // hence the 1: an axis from 0 to 9999 is 10000 wide.
  if (ExtX <= 0 && HaveX) ExtX = static_cast<double>(AxisX.axMax) - AxisX.axMin + 1;
  if (ExtY <= 0 && HaveY) ExtY = static_cast<double>(AxisY.axMax) - AxisY.axMin + 1;
  // A device whose axis runs backwards or is empty: fractions of one unit.
  if (ExtX <= 0) ExtX = 1;
  if (ExtY <= 0) ExtY = 1;
  // A negative output height means that y grows downwards; without a context y is taken to grow
  // upwards.
  YUp = !HasContext || Log.lcOutExtY >= 0;
  // The frame the fractions Fx and Fy are of, in device units and then mm.
  TPlots& P = A.Plots;
  P.AreaOfContext = HasContext && Log.lcOutExtX != 0 && Log.lcOutExtY != 0;
  P.AreaMm = MmX > 0 && MmY > 0;
  // Scaling the output extent back to device units and then to millimetres gives the real width:
  // 10000 packet units * 2 * 0.01 mm = 200 mm.
  P.AreaW = ExtX * UnitsX * (P.AreaMm ? MmX : 1);
  P.AreaH = ExtY * UnitsY * (P.AreaMm ? MmY : 1);
  A.Packets = S.size();
}

void TAnalyzer::Noise() {
  TFigure& Hover = Add("noise_hover_mm", "noise", "noise of a still pen, hovering", "mm RMS",
                       "at most 0.2 mm RMS",
                       "twice the touching figure: a pen above the surface reads a weaker "
                       "signal");
  TFigure& Touch = Add("noise_touch_mm", "noise", "noise of a still pen, touching", "mm RMS",
                       "at most 0.1 mm RMS", "still pens on common tablets measure 0.03-0.07 mm");
  TFigure& Region = Add("noise_regions_mm", "noise", "noise of a still pen, worst region", "mm RMS",
                        "at most 0.1 mm RMS in every region",
                        "still pens on common tablets measure 0.03-0.07 mm");
  TFigure& PNoise = Add("pressure_noise", "pressure", "pressure noise, held steady", "% of range",
                        "at most 1 % of the range",
                        "our choice: a steady hand varies pressure slowly; fast wobble is "
                        "the sensor");
  // The inverted mask is nonzero as soon as either position bit is missing, so a context that
  // grants only one of the two is turned away as well.
  if (HasContext && (~Log.lcPktData & (PK_X | PK_Y))) {
    const char* Why = "the recorded context's packets carry no position (PK_X, PK_Y not granted)";
    for (TFigure* F : {&Hover, &Touch, &Region, &PNoise}) NotMeasured(*F, Why);
    return;
  }
  if (MmX <= 0 || MmY <= 0) {
    const char* Why = "the device states no physical size of its axes (DVC_X, DVC_Y)";
    for (TFigure* F : {&Hover, &Touch, &Region, &PNoise}) NotMeasured(*F, Why);
    return;
  }
  // The window's length in packets from the mean rate in range: packets read
  // in bursts make the median interval too short.
  double InRangeS = 0;
  std::size_t Intervals = 0;
  for (std::size_t I = 1; I < S.size(); ++I)
    if (!S[I].NewRun) {
      InRangeS += (S[I].TimeUs - S[I - 1].TimeUs) * 1e-6;
      ++Intervals;
    }
  // Falls back to 5 ms when no two packets share a run. At that interval a quarter of a second is
  // 50 packets; the clamp below keeps a window between 8 and 256 packets at very slow or very fast
  // rates.
  const double Interval = Intervals && InRangeS > 0 ? InRangeS / Intervals : 0.005;
  const std::size_t N =
      std::clamp<std::size_t>(static_cast<std::size_t>(std::lround(kWindowS / Interval)), 8, 256);
  struct TAcc {
    int Windows = 0;
    std::vector<double> Ms, MsUnits;
    std::vector<double> P2p, PressureMs;
  } Acc[2];  // hovering, touching
  std::vector<double> RegionMs[3][3];
  // Runs of packets in one state with no gap inside, cut into windows.
  std::size_t Start = 0;
  // Goes one step past the last sample so that the final run is closed like the others. The end
  // test comes first in the condition and keeps S[I] from being read there.
  for (std::size_t I = 1; I <= S.size(); ++I) {
    // Gaps in time do not cut a run: packets read in bursts still hold the
    // pen's positions, and the drift is fitted against their times.
    const bool Ends = I == S.size() || S[I].NewRun || S[I].Touching != S[Start].Touching ||
                      S[I].InRange != S[Start].InRange || S[I].Cursor != S[Start].Cursor;
    if (!Ends) continue;
    // Windows do not overlap and a rest shorter than N is dropped: a run of 130 packets with N =
    // 50 gives two windows and leaves 30 packets out. A run out of range gives none.
    if (S[Start].InRange)
      for (std::size_t From = Start; From + N <= I; From += N) {
        const TWindow W = Fit(S, From, N, UnitsX, UnitsY, MmX, MmY);
        if (!W.Still) continue;
        TAcc& C = Acc[S[Start].Touching ? 1 : 0];
        ++C.Windows;
        C.Ms.push_back(W.MsMm);
        C.MsUnits.push_back(W.MsUnits);
        C.PressureMs.push_back(W.PressureMs);
        C.P2p.push_back(W.P2pMm);
        if (S[Start].Touching) {
          // The middle packet decides the cell. A still window moves so little that one packet can
          // stand for its position.
          const TSample& Mid = S[From + N / 2];
          // Clamped as numbers first: a packet far outside the area is no integer.
          const int Cx = static_cast<int>(std::clamp(Fx(Mid) * 3, 0.0, 2.0));
          const int Cy = static_cast<int>(std::clamp(Fy(Mid) * 3, 0.0, 2.0));
          ++A.Plots.Regions[Cy][Cx].Windows;
          RegionMs[Cy][Cx].push_back(W.MsMm);
        }
      }
    Start = I;
  }
  const std::string How =
      "RMS distance from the mean position in windows of " + std::to_string(N) + " packets (" +
      Format("%.2f", kWindowS) +
      " s) where the pen travelled under 0.5 mm, its slow drift removed; the median window";
  auto Report = [&](TFigure& F, const TAcc& C, double Limit, const char* State) {
    if (C.Windows < kMinStillWindows) {
      NotMeasured(F, std::string("the pen was not held still ") + State + " for a second");
      return;
    }
    // The median window: one that caught the start of a movement is no noise.
    const double Rms = std::sqrt(Median(C.Ms));
    const double Units = std::sqrt(Median(C.MsUnits));
    Set(F, Rms,
        Format("%.3f mm RMS (%.1f device units), peak-to-peak %.3f mm", Rms, Units, Median(C.P2p)),
        Rms <= Limit, How + "; " + std::to_string(C.Windows) + " windows " + State);
  };
  Report(Hover, Acc[0], 0.2, "hovering");
  Report(Touch, Acc[1], 0.1, "touching");

  int Cells = 0;
  double Worst = 0, Best = 1e300;
  for (int Y = 0; Y < 3; ++Y)
    for (int X = 0; X < 3; ++X) {
      TRegionNoise& R = A.Plots.Regions[Y][X];
      if (!R.Windows) continue;
      // The root of the median mean square of the cell's windows. A cell with one to three windows
      // gets its figure for the plot, but the next test keeps it out of the worst and best.
      R.RmsMm = std::sqrt(Median(RegionMs[Y][X]));
      if (R.Windows < kMinStillWindows) continue;
      ++Cells;
      Worst = std::max(Worst, R.RmsMm);
      Best = std::min(Best, R.RmsMm);
    }
  // A single cell would only repeat the touching figure; a worst region needs at least a second
  // one to compare with.
  if (Cells < 2)
    NotMeasured(Region,
                "the pen was held still, touching, in fewer than two regions of a "
                "3 x 3 grid over the input area");
  else
    Set(Region, Worst,
        Format("%.3f mm RMS worst, %.3f mm best, over %.0f regions", Worst, Best, Cells),
        Worst <= 0.1, "noise of a still touching pen per cell of a 3 x 3 grid");

  if (!HaveP || !(Log.lcPktData & PK_NORMAL_PRESSURE) || Acc[1].Windows < kMinStillWindows) {
    NotMeasured(PNoise, HaveP ? "the pen was not held still, touching, for a second"
                              : "the device reports no pressure");
  } else {
    const double Range = static_cast<double>(AxisP.axMax) - AxisP.axMin;
    // The median window: the knee of a press held after it rises is no noise.
    const double Rms = std::sqrt(Median(Acc[1].PressureMs));
    Set(PNoise, Rms / Range * 100, Format("%.2f %% (%.1f levels RMS)", Rms / Range * 100, Rms),
        Rms / Range <= 0.01,
        "RMS of the pressure around its trend in the still touching windows, their median");
  }
}

void TAnalyzer::Pressure() {
  TFigure& Range = Add("pressure_range", "pressure", "advertised pressure range", "levels",
                       "a range is stated", "the device's DVC_NPRESSURE axis");
  TFigure& Max = Add("pressure_max", "pressure", "highest pressure reached", "% of range",
                     "at least 90 % of the range after pressing firmly",
                     "a firm press reaches the top of the scale on a healthy pen");
  TFigure& Hover = Add("pressure_hover", "pressure", "pressure while hovering", "levels", "0",
                       "Wintab: pressure is the force on the tip; without contact, none");
  TFigure& First = Add("pressure_first", "pressure", "pressure at first contact", "% of range",
                       "median at most 10 % of the range",
                       "our choice: a nib meeting the surface starts light; a higher start "
                       "draws a blob");
  TFigure& Levels = Add("pressure_levels", "pressure", "pressure levels that arrive", "levels",
                        "steps of 1: every level of the advertised scale can arrive",
                        "the device's DVC_NPRESSURE axis");
  const bool Reported = HasContext && (Log.lcPktData & PK_NORMAL_PRESSURE);
  if (!HaveP) {
    const char* Why = "the device states no pressure axis (DVC_NPRESSURE)";
    for (TFigure* F : {&Max, &Hover, &First, &Levels}) NotMeasured(*F, Why);
    Set(Range, 0, "none", false, "the DVC_NPRESSURE item");
    // These two lines must follow Set: the text may say that there is no range, but a missing axis
    // is not to be judged as a failed one.
    Range.Verdict = TVerdict::NotMeasured;
    Range.Measured = false;
    return;
  }
  const double Span = static_cast<double>(AxisP.axMax) - AxisP.axMin;
  Set(Range, Span + 1, Format("%.0f to %.0f", AxisP.axMin, AxisP.axMax), true,
      "the DVC_NPRESSURE item");
  if (!Reported) {
    for (TFigure* F : {&Max, &Hover, &First, &Levels})
      NotMeasured(*F,
                  "the recorded context's packets carry no pressure (PK_NORMAL_PRESSURE not "
                  "granted)");
    return;
  }
  std::uint32_t Highest = 0, HoverMax = 0;
  std::size_t Touching = 0, Hovering = 0;
  std::vector<double> Firsts;
  std::vector<std::uint32_t> Values;
  bool Was = false;
  for (const TSample& P : S) {
    if (P.Touching) {
      ++Touching;
      Highest = std::max(Highest, P.Pressure);
      // Only the step from not touching to touching adds a value, so each contact counts once,
      // however long it lasts.
      if (!Was) Firsts.push_back(P.Pressure);
      Values.push_back(P.Pressure);
    } else if (P.InRange) {
      ++Hovering;
      HoverMax = std::max(HoverMax, P.Pressure);
    }
    Was = P.Touching;
  }
  if (!Touching) {
    for (TFigure* F : {&Max, &First, &Levels}) NotMeasured(*F, "the pen never touched");
  } else {
    const double Frac = (static_cast<double>(Highest) - AxisP.axMin) / Span * 100;
    Set(Max, Frac, Format("%.0f of %.0f (%.1f %%)", Highest, AxisP.axMax, Frac), Frac >= 90,
        "the highest pressure of any touching packet");
    const double M = (Median(Firsts) - AxisP.axMin) / Span * 100;
    std::sort(Firsts.begin(), Firsts.end());
    Set(First, M,
        Format("median %.1f %%, highest %.1f %% over %.0f contacts", M,
               (Firsts.back() - AxisP.axMin) / Span * 100, static_cast<double>(Firsts.size())),
        M <= 10, "the pressure of each contact's first packet");
    std::sort(Values.begin(), Values.end());
    Values.erase(std::unique(Values.begin(), Values.end()), Values.end());
    if (Values.size() < kMinLevelsSeen) {
      NotMeasured(Levels, "fewer than " + std::to_string(kMinLevelsSeen) +
                              " distinct pressures seen: press lightly and firmly");
    } else {
      // The common step of every value seen: a pen quantised to fewer levels
      // than the scale arrives in multiples of it, however it was sampled.
      std::uint32_t Step = 0, Smallest = UINT32_MAX;
      for (std::size_t I = 1; I < Values.size(); ++I) {
        // The divisor starts at 0, and gcd(0, x) is x, so the first difference seeds it.
        // Differences from the lowest value are used so that an offset of the scale does not
        // matter. The smallest gap can be larger than the step: 0, 6, 10 has gaps of 6 and 4 but a
        // common step of 2.
        Step = std::gcd(Step, Values[I] - Values[0]);
        Smallest = std::min(Smallest, Values[I] - Values[I - 1]);
      }
      // A scale from 0 to 8191 in steps of 4 gives floor(8191 / 4) + 1 = 2048 levels. Step cannot
      // be 0 here, as at least 32 distinct values were seen.
      const double Effective = std::floor(Span / Step) + 1;
      Set(Levels, Effective,
          Format("%.0f levels: steps of %.0f on a scale of %.0f; %.0f distinct values used",
                 Effective, Step, Span + 1, static_cast<double>(Values.size())) +
              (Smallest != Step ? Format(", smallest gap seen %.0f", Smallest) : ""),
          Step == 1,
          "the common divisor of the differences between the distinct touching "
          "pressures, and the scale over it");
    }
  }
  // Without buttons, touching is itself defined as pressure above zero. Hovering pressure would
  // then come out as 0 whatever the pen did, so no verdict is given.
  if (!ButtonsReported)
    NotMeasured(Hover,
                HasContext && !(Log.lcPktData & PK_BUTTONS)
                    ? "the recorded context's packets carry no buttons (PK_BUTTONS not granted), "
                      "so hovering and touching cannot be told apart by anything but pressure"
                    : "the device reports no buttons (DVC_PKTDATA), so hovering and touching "
                      "cannot be told apart by anything but pressure");
  else if (!Hovering)
    NotMeasured(Hover, "the pen never hovered");
  else
    Set(Hover, HoverMax, Format("%.0f at most", HoverMax), HoverMax == 0,
        "the highest pressure of any packet in range with the tip up, over " +
            std::to_string(Hovering) + " packets");
}

void TAnalyzer::Tilt() {
  TFigure& Reported = Add("tilt_reported", "tilt", "tilt reported", "", "changes as the pen tilts",
                          "the device's DVC_ORIENTATION axes");
  TFigure& Az = Add("tilt_azimuth", "tilt", "azimuth seen", "degrees", "within the advertised axis",
                    "the device's DVC_ORIENTATION axes");
  TFigure& Alt = Add("tilt_altitude", "tilt", "altitude seen", "degrees",
                     "within the advertised axis", "the device's DVC_ORIENTATION axes");
  if (!HaveTilt || !HasContext || !(Log.lcPktData & PK_ORIENTATION)) {
    const char* Why = HaveTilt ? "the recorded context's packets carry no orientation "
                                 "(PK_ORIENTATION not granted)"
                               : "the device reports no tilt (DVC_ORIENTATION)";
    for (TFigure* F : {&Reported, &Az, &Alt}) NotMeasured(*F, Why);
    return;
  }
  std::int32_t MinAz = INT32_MAX, MaxAz = INT32_MIN, MinAlt = INT32_MAX, MaxAlt = INT32_MIN;
  std::size_t In = 0;
  for (const TSample& P : S) {
    if (!P.InRange) continue;
    ++In;
    MinAz = std::min(MinAz, P.Azimuth);
    MaxAz = std::max(MaxAz, P.Azimuth);
    // A negative altitude is the eraser end; its angle is the same.
    const std::int32_t Alti = P.Altitude == INT32_MIN ? INT32_MAX : std::abs(P.Altitude);
    // Alti is the absolute altitude. INT32_MIN has no positive counterpart in 32 bits, so it was
    // replaced by INT32_MAX instead of being passed to abs.
    MinAlt = std::min(MinAlt, Alti);
    MaxAlt = std::max(MaxAlt, Alti);
  }
  if (!In) {
    for (TFigure* F : {&Reported, &Az, &Alt}) NotMeasured(*F, "no packet in range");
    return;
  }
  const bool Changes = MinAz != MaxAz || MinAlt != MaxAlt;
  Set(Reported, Changes ? 1 : 0, Changes ? "yes" : "advertised, but never changed", Changes,
      "whether azimuth or altitude changed over " + std::to_string(In) + " packets in range");
  const double DAz = TiltDegreesPerCount(AxisTilt[0]), DAlt = TiltDegreesPerCount(AxisTilt[1]);
  // The value is the spread in degrees, but the verdict compares raw counts with the raw axis
  // limits, so it does not depend on the conversion.
  Set(Az, (static_cast<double>(MaxAz) - MinAz) * DAz,
      Format("%.1f to %.1f degrees", MinAz * DAz, MaxAz * DAz),
      MinAz >= AxisTilt[0].axMin && MaxAz <= AxisTilt[0].axMax,
      Format("against the axis %.0f to %.0f", AxisTilt[0].axMin, AxisTilt[0].axMax));
  // The altitudes were made positive, so they are held against the larger of the axis limits
  // without sign: on an axis from -900 to 900, a reading of -900 counts as 900 and fits.
  Set(Alt, (static_cast<double>(MaxAlt) - MinAlt) * DAlt,
      Format("%.1f to %.1f degrees", MinAlt * DAlt, MaxAlt * DAlt),
      MaxAlt <= std::max(std::fabs(static_cast<double>(AxisTilt[1].axMin)),
                         std::fabs(static_cast<double>(AxisTilt[1].axMax))),
      Format("against the axis %.0f to %.0f", AxisTilt[1].axMin, AxisTilt[1].axMax));
}

void TAnalyzer::Plots() {
  TPlots& P = A.Plots;
  if (S.empty()) return;
  const double T0 = S.front().TimeUs * 1e-6;
  P.DurationS = S.back().TimeUs * 1e-6 - T0;
  const double PMin = HaveP ? AxisP.axMin : 0;
  const double PSpan = HaveP ? static_cast<double>(AxisP.axMax) - AxisP.axMin : 1;
  std::size_t Touching = 0, InRange = 0;
  for (const TSample& Q : S) {
    Touching += Q.Touching;
    InRange += Q.InRange;
  }
  // With 12000 touching packets the stride is 12000 / 6000 + 1 = 3, so every third is drawn; below
  // 6000 the stride is 1. The added 1 also keeps the later remainder from dividing by zero.
  const std::size_t Stride = Touching / kMaxTracePoints + 1;
  const std::size_t TiltStride = InRange / kMaxTiltPoints + 1;
  P.PressureMax.assign(kPressureBins, 0.f);
  P.Touching.assign(kPressureBins, false);
  bool Was = false;
  std::size_t Seen = 0, TiltSeen = 0;
  const double DAz = HaveTilt ? TiltDegreesPerCount(AxisTilt[0]) : 0.1;
  const double DAlt = HaveTilt ? TiltDegreesPerCount(AxisTilt[1]) : 0.1;
  const bool Tilted = HaveTilt && HasContext && (Log.lcPktData & PK_ORIENTATION);
  for (const TSample& Q : S) {
    const double T = Q.TimeUs * 1e-6 - T0;
    // The last sample lies exactly at the full duration and would compute to bin 600, one past the
    // end; the minimum puts it in bin 599. A recording without duration uses bin 0.
    const std::size_t Bin =
        P.DurationS > 0
            ? std::min(kPressureBins - 1, static_cast<std::size_t>(T / P.DurationS * kPressureBins))
            : 0;
    const float Pressure =
        static_cast<float>(std::clamp((Q.Pressure - PMin) / (PSpan > 0 ? PSpan : 1), 0.0, 1.0));
    if (Q.Touching) {
      P.PressureMax[Bin] = std::max(P.PressureMax[Bin], Pressure);
      P.Touching[Bin] = true;
      const bool Start = !Was;
      if (Start && P.ContactStartsS.size() < kMaxContacts) P.ContactStartsS.push_back(T);
      // A contact's first packet is kept whatever the stride. If it were thinned out, its start
      // mark would be lost and two strokes would be drawn as one.
      if (Start || Seen % Stride == 0) {
        const float X = static_cast<float>(Fx(Q)), Y = static_cast<float>(Fy(Q));
        P.Trace.push_back(
            {std::clamp(X, -0.05f, 1.05f), std::clamp(Y, -0.05f, 1.05f), Pressure, Start});
      }
      ++Seen;
    }
    Was = Q.Touching;
    if (Tilted && Q.InRange && TiltSeen++ % TiltStride == 0)
      P.Tilt.push_back({static_cast<float>(Q.Azimuth * DAz),
                        static_cast<float>(std::fabs(static_cast<double>(Q.Altitude)) * DAlt)});
  }
  // The tablet's intervals: 32 bins up to 4 times the median, the rest in one.
  std::vector<double> All;
  for (const double D : TabletIntervalsUs) All.push_back(D / 1000);
  if (All.empty()) return;
  // The median is in microseconds and the bins are in milliseconds: a median of 5000 gives a top
  // of 20 ms and bins of 0.625 ms. One long gap therefore cannot squeeze the usual intervals into
  // a single bin.
  const double Top = MedianIntervalUs > 0 ? 4 * MedianIntervalUs / 1000
                                          : *std::max_element(All.begin(), All.end()) + 1;
  constexpr int kBins = 32;
  for (int I = 0; I <= kBins; ++I) P.IntervalEdgesMs.push_back(Top * I / kBins);
  // The closing edge of the bin for the rest. It is not below Top even when no interval reaches
  // that far, so the edges never step backwards.
  P.IntervalEdgesMs.push_back(std::max(Top, *std::max_element(All.begin(), All.end())));
  P.IntervalCounts.assign(kBins + 1, 0);
  for (const double D : All) {
    const int Bin = D >= Top ? kBins : std::min(kBins - 1, static_cast<int>(D / Top * kBins));
    ++P.IntervalCounts[Bin];
  }
}

void TAnalyzer::Run() {
  // Add hands out references into the list: it must not move while they are held.
  A.Figures.reserve(64);
  Identity();
  // Device comes before Samples, which builds the frame from the context, axes and scales found
  // here; Noise, Pressure and Tilt read them too.
  Device();
  Samples();
  Timing();
  Noise();
  Pressure();
  Tilt();
  Mapping();
  Monitors();
  Plots();
  // These four judge the steps of a guided check, so they run only where the recording lists
  // steps.
  if (!Rec.Steps.empty()) {
    Buttons();
    Eraser();
    Away();
    Steps();
  }
  PenRules();
}

}  // namespace detail

using detail::TAnalyzer;
using detail::TCollector;
using recording::TEvent;
using recording::TRecording;

const char* VerdictName(TVerdict V) {
  switch (V) {
    case TVerdict::Ok:
      return "ok";
    case TVerdict::Look:
      return "look";
    default:
      return "not measured";
  }
}

// Returns the first figure with this key, or null if there is none. The pointer leads into Figures
// and holds only as long as that list is neither changed nor destroyed.
const TFigure* TAnalysis::Find(std::string_view Key) const {
  for (const TFigure& F : Figures)
    if (F.Key == Key) return &F;
  return nullptr;
}

TAnalysis Analyze(const TRecording& Rec) {
  TCollector Packets;
  for (const TEvent& E : Rec.Events) Packets.Event(Rec, E);
  Packets.Finish(Rec);
  TAnalysis A;
  TAnalyzer(Rec, Packets, A).Run();
  return A;
}

namespace {

// Shared by the file and text readers: Read fills Rec and passes events to the collector as it
// goes. The collector must be finished only after Read returns, when Rec holds what it needs.
template <class TRead>
bool AnalyzeAsRead(TRead Read, TAnalysis& Out) {
  TCollector Packets;
  TRecording Rec;
  // A failed read leaves Out as the caller had it, so an earlier result is not replaced by half an
  // analysis.
  if (!Read(Rec, &Packets)) return false;
  Packets.Finish(Rec);
  // The analyser appends to the lists in Out, so a reused result must be emptied first or old
  // figures would stay beside the new ones.
  Out = TAnalysis{};
  TAnalyzer(Rec, Packets, Out).Run();
  return true;
}

}  // namespace

bool AnalyzeRecordingFile(const std::string& Path, TAnalysis& Out, recording::TParseError& Error) {
  return AnalyzeAsRead(
      [&](TRecording& Rec, TCollector* Sink) {
        return recording::ReadRecordingFile(Path, Rec, Error, Sink);
      },
      Out);
}

bool AnalyzeRecordingText(std::string_view Text, TAnalysis& Out, recording::TParseError& Error) {
  return AnalyzeAsRead(
      [&](TRecording& Rec, TCollector* Sink) {
        return recording::ParseText(Text, Rec, Error, Sink);
      },
      Out);
}

std::string HungText(const TIdentity& I) {
  if (I.Hung.empty()) return {};
  return "the session ended on a hung driver: " + I.Hung +
         " did not return, and the recording was completed without it";
}

std::string NoPacketText() {
  return "no pen data: the recording holds not a single packet from the tablet. Likely causes: "
         "the pen was not near the tablet or not over the recording window; the tablet "
         "driver's service was stopped; another program held the tablet";
}

std::string VerdictText(const TAnalysis& A) {
  std::string Out;
  if (A.Packets == 0) Out += NoPacketText() + "\n";
  if (!A.Identity.Hung.empty()) Out += HungText(A.Identity) + "\n";
  // Indexed by the value of the verdict: 0 is ok, 1 is look, 2 is not measured. The last line of
  // the text reads the counts in that order, so a change to the enum must be carried through here.
  int Counts[3] = {};
  for (const TFigure& F : A.Figures) {
    ++Counts[static_cast<int>(F.Verdict)];
    char Head[128];
    std::snprintf(Head, sizeof(Head), "%-12s %-8s ", VerdictName(F.Verdict), F.Group.c_str());
    // A measured figure shows its value and the reference it was judged by. For one without a
    // measurement, How takes the place of the value and the reference is left out.
    Out += Head + F.Name + ": " + (F.Measured ? F.Text : F.How);
    if (F.Measured) Out += "  [" + F.Reference + "; " + F.Source + "]";
    Out += "\n";
  }
  for (const TStepSeen& S : A.Steps)
    Out += "step " + std::to_string(S.Number) + " " + S.Outcome + ": " + S.Instruction + ": " +
           S.Seen + "\n";
  for (const recording::TRule& R : A.DriverRules) {
    // Only what deviates: every rule is in the report.
    if (R.Verdict != "deviates") continue;
    char Head[64];
    std::snprintf(Head, sizeof(Head), "%-12s %-8s ", R.Verdict.c_str(), "driver");
    Out += Head + R.Rule + ": " + R.Seen + "\n";
  }
  // Written whenever the recording holds driver rules, even if none deviates, so that a list
  // without deviations can be told from a driver that was not checked.
  if (!A.DriverRules.empty())
    Out += "the driver: " + recording::RuleCountsText(A.DriverRules) + "\n";
  Out += std::to_string(Counts[0]) + " ok, " + std::to_string(Counts[1]) + " look, " +
         std::to_string(Counts[2]) + " not measured\n";
  return Out;
}

}  // namespace analysis
