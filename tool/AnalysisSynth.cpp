/*
 * Builds the text of a complete made-up tablet recording from a profile: header, driver line,
 * information items, context, then events and an end line. SynthRecording samples Pose, a fixed
 * script of pen movement, at the profile's rate and lays noise, pressure steps, dropouts and
 * serial gaps over it. The random draws come from one generator seeded by the profile, so one
 * build repeats its text. Serial number, time offset and dropout schedule run on across sessions.
 */
#include "AnalysisSynth.h"

// GCC 12 warns of overlapping copies inside std::string's own concatenation
// and assignment from a literal, where none can happen (its bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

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

TItem TextItem(std::uint32_t Category, std::uint32_t Index, const char* Text) {
  return Item(Category, Index, Text, std::strlen(Text) + 1);
}

// Stores the value's bytes as they lie in memory, so the argument's type sets the item's size: a
// std::uint16_t gives 2 bytes, and Tilt, an array taken by reference, gives all three axes.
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
};

// Sessions start one second further apart than this, at 0, 17, 34 s. Pose takes the pen out of
// range at 15 s, so the last second of each yields no packets.
constexpr double kSessionS = 16.0;

// T counts seconds from the session's start. The ranges are tested in rising order and each
// returns, so a new phase has to go in at its place in time.
TPose Pose(double T) {
  TPose P{40, 40, 0, false, true, 45, 60};
  // Hover still, then touch still, at the first place.
  if (T < 2) return P;
  if (T < 4) {
    P.Touching = true;
    P.Pressure = 0.30;
    return P;
  }
  // Hover across to the second place.
  if (T < 4.5) {
    const double F = (T - 4) / 0.5;
    P.Xmm = 40 + F * 130;
    P.Ymm = 40 + F * 60;
    return P;
  }
  P.Xmm = 170;
  P.Ymm = 100;
  if (T < 6.5) {
    P.Touching = true;
    P.Pressure = 0.35;
    return P;
  }
  // Press firmly while drawing a short line, and hold at the top.
  if (T < 8) {
    P.Touching = true;
    const double F = (T - 6.5) / 1.5;
    P.Xmm = 170 - F * 30;
    // Reaches full scale at F = 0.65 / 0.9, about 7.58 s, and the min holds it there until 8 s.
    P.Pressure = std::min(1.0, 0.35 + F * 0.9);
    return P;
  }
  // Circles, light to hard, with a wobble that visits every level.
  if (T < 12) {
    const double F = (T - 8) / 4;
    const double A = 2 * kPi * 0.5 * (T - 8);
    P.Touching = true;
    P.Xmm = 110 + 30 * std::cos(A);
    P.Ymm = 70 + 30 * std::sin(A);
    P.Pressure = std::min(1.0, 0.03 + 0.97 * F + 0.01 * std::sin(37 * A));
    return P;
  }
  // Tilt the pen while it hovers and drifts.
  if (T < 15) {
    const double F = (T - 12) / 3;
    P.Xmm = 110 + 20 * F;
    P.Ymm = 70;
    // F stays below 1, so in tenths of a degree the azimuth ends at 3599 at most, the top of the
    // axis that SynthRecording declares.
    P.AzimuthDeg = 359.9 * F;
    P.AltitudeDeg = 30 + 60 * std::fabs(std::sin(kPi * F));
    return P;
  }
  P.InRange = false;
  return P;
}

}  // namespace

std::string SynthRecording(const TSynthProfile& Profile) {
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

  AXIS X{0, kTabletX - 1, TU_CENTIMETERS, 2000u << 16};
  AXIS Y{0, kTabletY - 1, TU_CENTIMETERS, 2000u << 16};
  AXIS Pressure{0, static_cast<std::int32_t>(kSynthPressureMax), TU_NONE, 0};
  AXIS Tilt[3] = {
      {0, 3599, TU_CIRCLE, 3600u << 16}, {0, 900, TU_CIRCLE, 3600u << 16}, {0, 0, TU_NONE, 0}};
  LOGCONTEXTA Log{};
  std::strcpy(Log.lcName, "synthetic");
  Log.lcOptions = CXO_SYSTEM | CXO_MESSAGES | CXO_CSRMESSAGES;
  Log.lcPktData = kPacketDataMask;
  Log.lcMoveMask = kPacketDataMask;
  // Only what the driver claims; the packets are spaced by RateHz, so the two can differ.
  Log.lcPktRate = Profile.AdvertisedHz;
  Log.lcInExtX = Log.lcOutExtX = kTabletX;
  Log.lcInExtY = Log.lcOutExtY = kTabletY;
  Log.lcSysExtX = Profile.ScreenW;
  Log.lcSysExtY = Profile.ScreenH;
  LOGCONTEXTA Digitizing = Log;
  Digitizing.lcOptions &= ~CXO_SYSTEM;
  const std::uint16_t Version = 0x0104, Impl = 0x0100;
  const std::uint32_t One = 1, PacketData = kPacketDataMask;
  const TItem Items[] = {
      TextItem(WTI_INTERFACE, IFC_WINTABID, "Synthetic tablet driver"),
      ValueItem(WTI_INTERFACE, IFC_SPECVERSION, Version),
      ValueItem(WTI_INTERFACE, IFC_IMPLVERSION, Impl),
      ValueItem(WTI_INTERFACE, IFC_NDEVICES, One),
      ValueItem(WTI_INTERFACE, IFC_NCURSORS, One),
      ValueItem(WTI_INTERFACE, IFC_NCONTEXTS, One),
      TextItem(WTI_CURSORS, CSR_NAME, "Pen"),
      ValueItem(WTI_DEFCONTEXT, 0, Digitizing),
      ValueItem(WTI_DEFSYSCTX, 0, Log),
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

  std::mt19937_64 Random(Profile.Seed);
  std::normal_distribution<double> Gauss(0.0, 1.0);
  std::uniform_int_distribution<int> Jitter(-3, 3);
  // The noise is split over two independent axes, whose squares add up: 0.1 mm RMS in all becomes
  // about 0.071 mm on each, then device units.
  const double Sigma = Profile.NoiseRmsMm / std::sqrt(2.0) / kSynthMmPerUnit;
  const double Step =
      Profile.PressureLevels ? (kSynthPressureMax + 1.0) / Profile.PressureLevels : 1;
  std::uint64_t Packets = 0, Messages = 0;
  std::uint32_t Serial = 0;
  double OffsetUs = 0, NextDropS = Profile.DropoutEveryS;
  auto Proximity = [&](std::uint64_t TimeUs, bool In) {
    TEvent E;
    E.IsPacket = false;
    E.TimeUs = TimeUs;
    E.Message = 5;
    E.WParam = 1;
    E.LParam = In ? 0x00010001 : 0;
    Line(recording::EventLine(E));
    ++Messages;
  };
  std::uint64_t TimeUs = 0;
  double TouchedS = -1;  // when the present contact began
  for (std::uint32_t Session = 0; Session < Profile.Repeat; ++Session) {
    const double Start = Session * (kSessionS + 1);
    Proximity(static_cast<std::uint64_t>((Start * 1e6) + OffsetUs), true);
    // T is worked out from K instead of summed, so rounding does not build up. At 200 Hz, K = 400
    // gives T = 2, the first touching packet.
    for (std::uint64_t K = 1;; ++K) {
      const double T = K / Profile.RateHz;
      if (T >= kSessionS) break;
      const TPose P = Pose(T);
      if (!P.InRange) continue;
      // The schedule runs on time without the offset. No sample is skipped; the offset pushes this
      // packet and all later events back. With 200 ms every 5 s, the sample for 5 s is stamped 5.2
      // s and the one for 10 s 10.4 s.
      if (Profile.DropoutEveryS > 0 && Start + T >= NextDropS) {
        // The device goes quiet: the packets of the gap never come.
        OffsetUs += Profile.DropoutMs * 1000;
        NextDropS += Profile.DropoutEveryS;
      }
      TEvent E;
      TimeUs = static_cast<std::uint64_t>(std::llround((Start + T) * 1e6 + OffsetUs));
      E.TimeUs = TimeUs;
      ++Serial;
      // Passes over a number without dropping a sample: with LoseEvery 100, serial 99 is followed
      // by 101. Packets counts what is written, so it falls behind Serial.
      if (Profile.LoseEvery && Serial % Profile.LoseEvery == 0) ++Serial;
      E.Serial = Serial;
      E.Cursor = 1;
      E.Buttons = P.Touching ? 1 : 0;
      // X, Y and then, while touching, the jitter draw from the same generator; another order
      // changes the output for a given seed.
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
        // The first packet of a contact has Build 0, so jitter alone could make the level
        // negative, which the cast to unsigned below cannot take. Then it is rounded down to a
        // step, but to one step at least (with Step 4, 11 becomes 8 and 2 becomes 4), and the cap
        // comes last.
        Level = std::clamp(Level, 1.0, static_cast<double>(kSynthPressureMax));
        if (Profile.PressureLevels) Level = std::max(Step, std::floor(Level / Step) * Step);
        if (Profile.PressureCap) Level = std::min<double>(Level, Profile.PressureCap);
      }
      E.Pressure = static_cast<std::uint32_t>(Level);
      E.Orientation[0] = static_cast<std::int32_t>(std::lround(P.AzimuthDeg * 10));
      E.Orientation[1] = static_cast<std::int32_t>(std::lround(P.AltitudeDeg * 10));
      Line(recording::EventLine(E));
      ++Packets;
    }
    // The pen leaves 1 ms after its last packet, and TimeUs follows so that the end line carries
    // the time of the last event.
    Proximity(TimeUs + 1000, false);
    TimeUs += 1000;
  }
  recording::TEnd End;
  End.TimeUs = TimeUs;
  End.Packets = Packets;
  End.Messages = Messages;
  Line(recording::EndLine(End));
  return Out;
}

}  // namespace analysis
