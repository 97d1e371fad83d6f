/*
 * Builds the text of a pen recording from arithmetic and seeded random numbers, with no tablet
 * involved. ParseSynthProfile turns a list of settings into a TSynthProfile. SynthRecording writes
 * the header, the device description and the context, then samples Pose at the profile's rate and
 * alters the samples with noise, gaps, bursts, skipped serials and pressure limits before writing
 * them. Pose knows only the ideal pen and keeps no state; the running clock, the serial number and
 * the contact time live in SynthRecording's loop. The loop also counts what it put in and hands
 * that back as TSynthTruth.
 */
#include "AnalysisSynth.h"

// GCC 12 warns of overlapping copies inside std::string's own concatenation
// and assignment from a literal, where none can happen (its bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "CheckSteps.h"
#include "PacketFacts.h"
#include "RecordingFile.h"

namespace analysis {
namespace {

using recording::TEvent;
using recording::TItem;

constexpr double kPi = 3.14159265358979323846;
constexpr std::int32_t kTabletX = 44000, kTabletY = 27500;  // 220 x 137.5 mm

TItem Item(std::uint32_t Category, std::uint32_t Index, const void* Data, std::size_t Size) {
  TItem I;
  I.Category = Category;
  I.Index = Index;
  I.Reported = static_cast<std::uint32_t>(Size);
  I.Bytes.assign(static_cast<const std::uint8_t*>(Data),
                 static_cast<const std::uint8_t*>(Data) + Size);
  return I;
}

// The terminating zero is part of the value, so "Pen" is stored as 4 bytes. Text with zeros inside
// must go through Item, since strlen stops at the first.
TItem TextItem(std::uint32_t Category, std::uint32_t Index, const char* Text) {
  return Item(Category, Index, Text, std::strlen(Text) + 1);
}

// Stores the object's own bytes, so T must be plain data, and its type decides the stored size: 2
// bytes for Version, all 32 for the button map.
template <typename T>
TItem ValueItem(std::uint32_t Category, std::uint32_t Index, const T& Value) {
  return Item(Category, Index, &Value, sizeof(Value));
}

// Where the pen is meant to be at time T of one session.
struct TPose {
  double Xmm, Ymm;
  double Pressure;  // 0..1 of the scale while touching
  bool Touching, InRange;
  double AzimuthDeg, AltitudeDeg;
  std::uint32_t SideButtons;  // button bits above the tip
  bool Eraser;
};

constexpr double kSessionS = CheckSeconds();

// A person takes a moment to follow each new instruction; what each step
// asks for begins this long into it and ends this long before its end.
constexpr double kSettleS = 0.3;

// The pen doing the check's steps one after another, each for its time.
TPose Pose(double T) {
  // Each case starts from this pen hovering at 40, 40 mm and changes only what differs, so nothing
  // carries over from the step before. A case that is to begin where the last one ended has to
  // repeat the place, as case 3 does with 170, 100.
  TPose P{40, 40, 0, false, true, 45, 60, 0, false};
  double Begin = 0;
  std::size_t Step = 0;
  // A time on the border belongs to the later step. Past the last step, Step equals
  // kCheckStepCount, which must not index the table; Length then falls back to 1.
  while (Step < kCheckStepCount && T >= Begin + kCheckSteps[Step].Seconds)
    Begin += kCheckSteps[Step++].Seconds;
  const double In = T - Begin;  // seconds into the step
  const double Length = Step < kCheckStepCount ? kCheckSteps[Step].Seconds : 1;
  switch (Step) {
    case 0:  // hover still
      return P;
    case 1:  // touch and hold still
      P.Touching = In >= kSettleS;
      P.Pressure = 0.30;
      return P;
    case 2: {  // hover across to another place, then touch and hold still
      const double F = std::min(1.0, In / 0.5);
      P.Xmm = 40 + F * 130;
      P.Ymm = 40 + F * 60;
      if (In >= 0.6) {
        P.Touching = true;
        P.Pressure = 0.35;
      }
      return P;
    }
    case 3: {  // press firmly while drawing a short line, and hold at the top
      // The line is finished one second before the step ends, which leaves that second for
      // holding, so the step must last longer than 1 s. The pressure tops out sooner: 0.35 + 0.9 F
      // passes 1 at an F of about 0.72.
      const double F = std::min(1.0, In / (Length - 1));
      P.Touching = true;
      P.Xmm = 170 - F * 30;
      P.Ymm = 100;
      P.Pressure = std::min(1.0, 0.35 + F * 0.9);
      return P;
    }
    case 4: {  // circles, light to hard, with a wobble that visits every level
      const double F = In / Length;
      // Half a turn a second, so a circle takes 2 s. The wobble runs 37 times as fast and moves
      // the pressure by up to 0.01 of the scale either way around the slow climb.
      const double A = 2 * kPi * 0.5 * In;
      P.Touching = true;
      P.Xmm = 110 + 30 * std::cos(A);
      P.Ymm = 70 + 30 * std::sin(A);
      P.Pressure = std::min(1.0, 0.03 + 0.97 * F + 0.01 * std::sin(37 * A));
      return P;
    }
    case 5: {  // tilt every way while hovering and drifting
      // F runs from 0 to 1 between the two settling times, and the clamp holds the drift still
      // outside them. In between, the azimuth makes one turn while the altitude rises from 30
      // degrees to 90 at F = 0.5 and falls back to 30.
      const double F = std::clamp((In - kSettleS) / (Length - 2 * kSettleS), 0.0, 1.0);
      P.Xmm = 110 + 20 * F;
      P.Ymm = 70;
      if (In < kSettleS || In > Length - kSettleS) return P;
      P.AzimuthDeg = 359.9 * F;
      P.AltitudeDeg = 30 + 60 * std::fabs(std::sin(kPi * F));
      return P;
    }
    case 6:  // hover still and press the side buttons one after the other
      P.Xmm = 130;
      P.Ymm = 70;
      if (In >= 0.5 && In < 1.2) P.SideButtons = 2;
      if (In >= 1.8 && In < 2.5) P.SideButtons = 4;
      return P;
    case 7:  // out of range, back in as the eraser, and rub
      P.Xmm = 130 + 10 * std::sin(kPi * In);
      P.Ymm = 70;
      P.InRange = In >= 0.4;
      P.Eraser = true;
      if (In >= 1.0 && In < Length - 0.4) {
        P.Touching = true;
        P.Pressure = 0.4;
      }
      return P;
    default:
      P.InRange = false;
      return P;
  }
}

// A number of the profile text, whole and within [Min, Max].
bool Number(std::string_view Text, double Min, double Max, double& Out) {
  // strtod needs a terminated string, which a view does not promise. It also reads infinity, NaN
  // and hexadecimal; isfinite drops the first two and the search for x and p the last. Out is
  // written even when the answer is false.
  std::string Copy(Text);
  char* End = nullptr;
  Out = std::strtod(Copy.c_str(), &End);
  return !Copy.empty() && End == Copy.c_str() + Copy.size() && std::isfinite(Out) && Out >= Min &&
         Out <= Max && Copy.find_first_of("xXpP") == std::string::npos;
}

}  // namespace

// Reads name=value parts between commas into a local profile and copies it to Out only once all
// have passed, so a failure sets Error and leaves Out as it was. Empty text gives the defaults,
// and a name given twice keeps its last value.
bool ParseSynthProfile(std::string_view Text, TSynthProfile& Out, std::string& Error) {
  TSynthProfile P;
  while (!Text.empty()) {
    const std::size_t Comma = Text.find(',');
    const std::string_view Part = Text.substr(0, Comma);
    Text = Comma == std::string_view::npos ? std::string_view() : Text.substr(Comma + 1);
    const std::size_t Equals = Part.find('=');
    const std::string_view Name = Part.substr(0, Equals);
    const std::string_view Value =
        Equals == std::string_view::npos ? std::string_view() : Part.substr(Equals + 1);
    const std::string Quoted = "\"" + std::string(Part) + "\"";
    double A = 0, B = 0;
    bool Ok = Equals != std::string_view::npos;
    // Splits at the first separator and leaves the numbers in A and B. A second separator ends up
    // in the latter part, which Number refuses: 640x480x2 fails on 480x2.
    auto Pair = [&](char Separator, double MinA, double MaxA, double MinB, double MaxB) {
      const std::size_t At = Value.find(Separator);
      return At != std::string_view::npos && Number(Value.substr(0, At), MinA, MaxA, A) &&
             Number(Value.substr(At + 1), MinB, MaxB, B);
    };
    auto Whole = [](double V) { return static_cast<std::uint32_t>(V); };
    auto Integral = [&](double V) { return Ok && V == std::floor(V); };
    if (!Ok) {
    } else if (Name == "seed") {
      Ok = Number(Value, 0, 4294967295.0, A) && Integral(A);
      P.Seed = Whole(A);
    } else if (Name == "noise") {
      Ok = Number(Value, 0, 10, P.NoiseRmsMm);
    } else if (Name == "levels") {
      Ok = Number(Value, 0, kSynthPressureMax + 1.0, A) && Integral(A);
      P.PressureLevels = Whole(A);
    } else if (Name == "hover") {
      Ok = Number(Value, 0, kSynthPressureMax, A) && Integral(A);
      P.HoverPressure = Whole(A);
    } else if (Name == "cap") {
      Ok = Number(Value, 0, kSynthPressureMax, A) && Integral(A);
      P.PressureCap = Whole(A);
    } else if (Name == "rate") {
      Ok = Number(Value, 1, 2000, P.RateHz);
    } else if (Name == "advertised") {
      Ok = Number(Value, 0, 2000, A) && Integral(A);
      P.AdvertisedHz = Whole(A);
    } else if (Name == "dropout") {
      Ok = Pair('/', 0.01, 3600, 0, 10000);
      P.DropoutEveryS = A;
      P.DropoutMs = B;
    } else if (Name == "lose") {
      // Serial numbers that are multiples of this are skipped, though no packet is: 3 gives 1, 2,
      // 4, 5, 7. 0 turns it off, and 1 is refused because every number is a multiple of 1.
      Ok = Number(Value, 0, 1e6, A) && Integral(A) && A != 1;
      P.LoseEvery = Whole(A);
    } else if (Name == "screen") {
      Ok = Pair('x', 1, 65535, 1, 65535) && Integral(A) && Integral(B);
      P.ScreenW = static_cast<std::int32_t>(A);
      P.ScreenH = static_cast<std::int32_t>(B);
    } else if (Name == "monitors") {
      P.Monitors.clear();
      std::string_view Rest = Value;
      Ok = !Rest.empty();
      while (Ok && !Rest.empty()) {
        const std::size_t Plus = Rest.find('+');
        const std::string_view One = Rest.substr(0, Plus);
        Rest = Plus == std::string_view::npos ? std::string_view() : Rest.substr(Plus + 1);
        const std::size_t At = One.find('x');
        Ok = P.Monitors.size() < 16 && At != std::string_view::npos &&
             Number(One.substr(0, At), 1, 65535, A) && Number(One.substr(At + 1), 1, 65535, B) &&
             Integral(A) && Integral(B) && (Plus == std::string_view::npos || !Rest.empty());
        P.Monitors.emplace_back(static_cast<std::int32_t>(A), static_cast<std::int32_t>(B));
      }
    } else if (Name == "bursts") {
      Ok = Pair('/', 1, 1000, 0, 10000) && Integral(A);
      P.BurstCount = Whole(A);
      P.BurstMs = B;
    } else if (Name == "sysctx") {
      Ok = Pair('x', 1, 65535, 1, 65535) && Integral(A) && Integral(B);
      P.SysW = static_cast<std::int32_t>(A);
      P.SysH = static_cast<std::int32_t>(B);
    } else if (Name == "cursors") {
      Ok = Number(Value, 0, 8, A) && Integral(A);
      P.FirstCursor = Whole(A);
    } else if (Name == "repeat") {
      Ok = Number(Value, 1, 10000, A) && Integral(A);
      P.Repeat = Whole(A);
    } else {
      Error = "unknown setting " + Quoted;
      return false;
    }
    if (!Ok) {
      Error = "bad value in " + Quoted;
      return false;
    }
  }
  Out = P;
  return true;
}

std::string SynthRecording(const TSynthProfile& Given, TSynthTruth* TruthOut) {
  TSynthProfile Profile = Given;
  if (Profile.ScreenW <= 0 || Profile.ScreenH <= 0) {
    Profile.ScreenW = 1920;
    Profile.ScreenH = 1200;
  }
  std::string Out;
  auto Line = [&](const std::string& L) {
    Out += L;
    Out += '\n';
  };
  recording::THeader H;
  H.Program = "synthetic";
  H.ProgramVersion = "1";
  H.Os = "made up";
  H.Bits = 64;
  H.Date = "2026-01-01T00:00:00Z";
  Line(recording::HeaderLine(H));
  recording::TLibraryFile Driver;
  Driver.Path = "synthetic/wintab32.dll";
  Driver.Size = 1;
  Driver.FileVersion = "1.0.0.0";
  Line(recording::LibraryLine("driver", Driver));

  std::int32_t MonitorLeft = 0, Index = 0;
  auto Monitors = Profile.Monitors;
  if (Monitors.empty()) Monitors.emplace_back(Profile.ScreenW, Profile.ScreenH);
  for (const auto& [W, H] : Monitors) {
    recording::TMonitor M;
    M.Left = MonitorLeft;
    M.Right = MonitorLeft + W;
    M.Bottom = H;
    M.Dpi = 96;
    M.Primary = MonitorLeft == 0;
    M.Name = "\\\\.\\DISPLAY" + std::to_string(++Index);
    MonitorLeft += W;
    Line(recording::MonitorLine(M));
  }

  // The resolution is a 16.16 fixed-point count: 2000 per cm makes one step 0.005 mm, so 44000
  // steps span 220 mm. Both ends of a range are included, hence the - 1.
  AXIS X{0, kTabletX - 1, TU_CENTIMETERS, 2000u << 16};
  AXIS Y{0, kTabletY - 1, TU_CENTIMETERS, 2000u << 16};
  AXIS Pressure{0, static_cast<std::int32_t>(kSynthPressureMax), TU_NONE, 0};
  AXIS Tilt[3] = {
      {0, 3599, TU_CIRCLE, 3600u << 16}, {0, 900, TU_CIRCLE, 3600u << 16}, {0, 0, TU_NONE, 0}};
  LOGCONTEXTA Log{};
  std::strcpy(Log.lcName, "synthetic");
  Log.lcOptions = CXO_SYSTEM | CXO_MESSAGES | CXO_CSRMESSAGES;
  Log.lcPktData = kSynthPacketData;
  Log.lcMoveMask = kSynthPacketData;
  Log.lcPktRate = Profile.AdvertisedHz;
  Log.lcInExtX = Log.lcOutExtX = kTabletX;
  Log.lcInExtY = Log.lcOutExtY = kTabletY;
  Log.lcSysExtX = Profile.ScreenW;
  Log.lcSysExtY = Profile.ScreenH;
  LOGCONTEXTA Digitizing = Log;
  Digitizing.lcOptions &= ~CXO_SYSTEM;
  // The system context may map onto part of the screen; the context the
  // recording program opened keeps the whole.
  LOGCONTEXTA System = Log;
  if (Profile.SysW > 0 && Profile.SysH > 0) {
    System.lcSysExtX = Profile.SysW;
    System.lcSysExtY = Profile.SysH;
  }
  const std::uint16_t Version = 0x0104, Impl = 0x0100;
  // The pen's tip and two barrel buttons, the eraser its tip; each physical
  // button reports as the logical button of its number.
  const std::uint8_t PenButtons = 3, EraserButtons = 1;
  std::uint8_t Map[32];
  for (std::uint8_t B = 0; B < 32; ++B) Map[B] = B;
  // Three strings one after another; the literal's own zero follows the last written one and
  // closes the list with an empty string. sizeof counts both zeros.
  const char PenNames[] = "Tip\0Lower barrel\0Upper barrel\0";
  const std::uint32_t One = 1, Two = 2, PacketData = kSynthPacketData;
  const TItem Items[] = {
      TextItem(WTI_INTERFACE, IFC_WINTABID, "Synthetic tablet driver"),
      ValueItem(WTI_INTERFACE, IFC_SPECVERSION, Version),
      ValueItem(WTI_INTERFACE, IFC_IMPLVERSION, Impl),
      ValueItem(WTI_INTERFACE, IFC_NDEVICES, One),
      ValueItem(WTI_INTERFACE, IFC_NCURSORS, Two),
      ValueItem(WTI_INTERFACE, IFC_NCONTEXTS, One),
      TextItem(WTI_CURSORS + Profile.FirstCursor + kSynthPenCursor, CSR_NAME, "Pen"),
      TextItem(WTI_CURSORS + Profile.FirstCursor + kSynthEraserCursor, CSR_NAME, "Eraser"),
      ValueItem(WTI_CURSORS + Profile.FirstCursor + kSynthEraserCursor, CSR_CAPABILITIES,
                CRC_INVERT),
      ValueItem(WTI_CURSORS + Profile.FirstCursor + kSynthPenCursor, CSR_BUTTONS, PenButtons),
      Item(WTI_CURSORS + Profile.FirstCursor + kSynthPenCursor, CSR_BTNNAMES, PenNames,
           sizeof(PenNames)),
      ValueItem(WTI_CURSORS + Profile.FirstCursor + kSynthPenCursor, CSR_BUTTONMAP, Map),
      ValueItem(WTI_CURSORS + Profile.FirstCursor + kSynthEraserCursor, CSR_BUTTONS, EraserButtons),
      ValueItem(WTI_CURSORS + Profile.FirstCursor + kSynthEraserCursor, CSR_BUTTONMAP, Map),
      ValueItem(WTI_DEFCONTEXT, 0, Digitizing),
      ValueItem(WTI_DEFSYSCTX, 0, System),
      TextItem(WTI_DEVICES, DVC_NAME, "Synthetic pen tablet"),
      ValueItem(WTI_DEVICES, DVC_PKTRATE, Profile.AdvertisedHz),
      ValueItem(WTI_DEVICES, DVC_PKTDATA, PacketData),
      ValueItem(WTI_DEVICES, DVC_X, X),
      ValueItem(WTI_DEVICES, DVC_Y, Y),
      ValueItem(WTI_DEVICES, DVC_NPRESSURE, Pressure),
      ValueItem(WTI_DEVICES, DVC_ORIENTATION, Tilt),
  };
  for (const TItem& I : Items) Line(recording::ItemLine(I));
  recording::TContext Context;
  Context.Handle = 1;
  Context.QueueSize = 64;
  Context.Log = Log;
  Line(recording::ContextLine(Context));

  // A profile gives the same recording again only with the same standard library: the C++ standard
  // fixes the engine's numbers, but not how the distributions use them.
  std::mt19937_64 Random(Profile.Seed);
  std::normal_distribution<double> Gauss(0.0, 1.0);
  std::uniform_int_distribution<int> Jitter(-3, 3);
  // The noise is an RMS distance in the plane, so each axis gets it divided by the root of 2: 0.1
  // mm becomes about 0.071 mm in X and in Y, then tablet units.
  const double Sigma = Profile.NoiseRmsMm / std::sqrt(2.0) / kSynthMmPerUnit;
  const double Step =
      Profile.PressureLevels ? (kSynthPressureMax + 1.0) / Profile.PressureLevels : 1;
  std::uint64_t Packets = 0, Messages = 0;
  std::uint32_t Serial = 0;
  double OffsetUs = 0, NextDropS = Profile.DropoutEveryS, BurstUs = 0;
  std::uint64_t InRun = 0;  // packets since the pen came into range
  auto Message = [&](std::uint64_t TimeUs, std::uint32_t Offset, std::uint64_t WParam,
                     std::int64_t LParam) {
    TEvent E;
    E.IsPacket = false;
    E.TimeUs = TimeUs;
    E.Message = Offset;
    E.WParam = WParam;
    E.LParam = LParam;
    Line(recording::EventLine(E));
    ++Messages;
  };
  constexpr std::uint32_t kProximity = 5, kCursorChange = 7;
  TSynthTruth Truth;
  std::uint64_t TimeUs = 0;
  double TouchedS = -1;  // when the present contact began
  for (std::uint32_t Session = 0; Session < Profile.Repeat; ++Session) {
    const double Start = Session * (kSessionS + 1);
    bool InRange = false, Eraser = false;
    for (std::uint64_t K = 1;; ++K) {
      // Worked out from K instead of summed, so rounding errors do not pile up. K starts at 1,
      // which keeps T above 0 and leaves -1 free to mean no contact in TouchedS.
      const double T = K / Profile.RateHz;
      if (T >= kSessionS) break;
      const TPose P = Pose(T);
      const std::uint64_t Now =
          static_cast<std::uint64_t>(std::llround((Start + T) * 1e6 + OffsetUs));
      // Entering is stamped no earlier than TimeUs, which a burst may have pushed past Now, and
      // leaving moves TimeUs on, so event times never run backwards.
      if (P.InRange != InRange) {
        // Leaving: a millisecond after the last packet.
        Message(P.InRange ? std::max(Now, TimeUs) : TimeUs + 1000, kProximity, 1,
                P.InRange ? 0x00010001 : 0);
        if (!P.InRange) TimeUs += 1000;
      }
      const bool Continues = InRange;
      InRange = P.InRange;
      if (!P.InRange) continue;
      if (Profile.DropoutEveryS > 0 && Start + T >= NextDropS) {
        // The device goes quiet: the packets of the gap never come.
        OffsetUs += Profile.DropoutMs * 1000;
        NextDropS += Profile.DropoutEveryS;
        // A gap where the pen just came into range is no gap in a run.
        if (Continues && Profile.DropoutMs > 0) ++Truth.Dropouts;
      }
      TEvent E;
      // Made now by the tablet's clock; handed on now, or with its burst.
      const double MadeUs = (Start + T) * 1e6 + OffsetUs;
      // A driver's batch begins afresh when the pen comes into range.
      if (!Continues) InRun = 0;
      // The first packet of a batch sets BurstUs, and none of the batch is handed on sooner than
      // BurstMs after it. With 4 packets, 10 ms and a 200 Hz pen, those made at 0, 5, 10 and 15 ms
      // arrive at 10, 10, 10 and 15.
      if (Profile.BurstCount && InRun++ % Profile.BurstCount == 0) BurstUs = MadeUs;
      const double ArrivesUs =
          Profile.BurstCount ? std::max(MadeUs, BurstUs + Profile.BurstMs * 1000) : MadeUs;
      TimeUs = std::max(TimeUs, static_cast<std::uint64_t>(std::llround(ArrivesUs)));
      E.TimeUs = TimeUs;
      ++Serial;
      if (Profile.LoseEvery && Serial % Profile.LoseEvery == 0) {
        ++Serial;
        ++Truth.LostSerials;
      }
      E.Serial = Serial;
      // Written before the packet that first carries the new cursor and with that packet's serial
      // number, so Serial has to be final by here.
      if (P.Eraser != Eraser) {
        Message(TimeUs, kCursorChange, Serial, 1);
        Eraser = P.Eraser;
      }
      E.Cursor = Profile.FirstCursor + (P.Eraser ? kSynthEraserCursor : kSynthPenCursor);
      E.Status = P.Eraser ? TPS_INVERT : 0;
      E.Buttons = (P.Touching ? 1 : 0) | P.SideButtons;
      // X and Y draw in separate statements, which fixes their order. Both draw even when Sigma is
      // 0, so changing the noise leaves a seed's pressure jitter as it was.
      E.X = static_cast<std::int32_t>(std::lround(P.Xmm / kSynthMmPerUnit + Sigma * Gauss(Random)));
      const double Ydev = P.Ymm / kSynthMmPerUnit + Sigma * Gauss(Random);
      E.Y = static_cast<std::int32_t>(std::lround(Ydev));
      if (!P.Touching)
        TouchedS = -1;
      else if (TouchedS < 0)
        TouchedS = T;
      // A nib meeting the surface: the pressure builds up over 80 ms.
      const double Build = P.Touching ? std::min(1.0, (T - TouchedS) / 0.08) : 0;
      double Level = P.Touching ? Build * P.Pressure * kSynthPressureMax + Jitter(Random)
                                : Profile.HoverPressure;
      if (P.Touching) {
        // The first packet of a contact has a Build of 0 and may get a negative jitter; a touching
        // pen still reports at least 1 here.
        Level = std::clamp(Level, 1.0, static_cast<double>(kSynthPressureMax));
        // Rounds down to a multiple of Step, but not to 0: with a Step of 8, 29 becomes 24 and 5
        // becomes 8. The cap comes afterwards, so a capped value need not be a multiple of Step.
        if (Profile.PressureLevels) Level = std::max(Step, std::floor(Level / Step) * Step);
        if (Profile.PressureCap) Level = std::min<double>(Level, Profile.PressureCap);
      }
      E.Pressure = static_cast<std::uint32_t>(Level);
      E.Orientation[0] = static_cast<std::int32_t>(std::lround(P.AzimuthDeg * 10));
      E.Orientation[1] = static_cast<std::int32_t>(std::lround(P.AltitudeDeg * 10));
      recording::TPacketFields F = recording::NamedFields(E);
      // The packet carries the time it was made, in ms, while E.TimeUs holds its arrival; within a
      // burst the two differ.
      F.Time = static_cast<std::uint32_t>(std::llround(MadeUs / 1000));
      F.Serial = E.Serial;
      const std::vector<std::uint8_t> Raw = recording::EncodePacket(F, Log.lcPktData, H.Bits / 8);
      E.RawSize = static_cast<std::uint8_t>(Raw.size());
      std::copy(Raw.begin(), Raw.end(), E.Raw.begin());
      Line(recording::EventLine(E));
      ++Packets;
    }
    // Ends a session whose pen is still in range, since the next one starts with InRange false and
    // writes its own message for entering.
    if (InRange) {
      Message(TimeUs + 1000, kProximity, 1, 0);
      TimeUs += 1000;
    }
  }
  recording::TEnd End;
  End.TimeUs = TimeUs;
  End.Packets = Packets;
  End.Messages = Messages;
  Line(recording::EndLine(End));
  Truth.Packets = Packets;
  if (TruthOut) *TruthOut = Truth;
  return Out;
}

}  // namespace analysis
