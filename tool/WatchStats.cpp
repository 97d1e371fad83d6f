/*
 * Turns pen packets and proximity notices into running figures and renders them as documents and
 * text lines. A packet is first checked for lost serials and for its distance in time from the one
 * before. Its facts then go into two sets alike, one for the current interval and one for the
 * whole watch. Taking an interval stores its rate, renders the current set and empties it, while
 * the summary renders the whole-watch set and uses the stored rates for a median. Both documents
 * come from one builder, and the text output then lays them out differently.
 */
#include "WatchStats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "PacketFacts.h"
#include "WintabTypes.h"

namespace infotool {
namespace {

std::string OnePlace(double Value) {
  char Buffer[32];
  std::snprintf(Buffer, sizeof(Buffer), "%.1f", Value);
  return Buffer;
}

TValue Decimal(double Value) { return TValue::Decimal(OnePlace(Value), OnePlace(Value)); }

// Divides intervals, not packets, by the time they cover: 199 intervals in 995 ms give 200.0 Hz.
// With no interval or no elapsed time there is no rate, so the result is a null shown as "-"
// instead of a division by zero.
TValue Rate(std::uint64_t Intervals, std::uint64_t Ms) {
  if (Intervals == 0 || Ms == 0) return TValue::Null_("-");
  const double Hz = Intervals * 1000.0 / static_cast<double>(Ms);
  return TValue::Decimal(OnePlace(Hz), OnePlace(Hz) + " Hz");
}

}  // namespace

TTiltScale TiltScale(const AXIS& Azimuth, const AXIS& Altitude) {
  TTiltScale Tilt;
  if (Azimuth.axMax == 0 && Altitude.axMax == 0) return Tilt;
  Tilt.Reported = true;
  // Units of a circle: the resolution is counts per full turn. Otherwise
  // the usual tenths of a degree.
  const auto PerCount = [](const AXIS& A) {
    // axResolution is 16.16 fixed point, hence the 65536: 3600 counts a turn is stored as
    // 235929600, and 360 * 65536 / 235929600 gives 0.1 degree per count. The 360.0 keeps the
    // product in floating point, and the test for a positive resolution keeps zero out of the
    // divisor.
    if (A.axUnits == TU_CIRCLE && A.axResolution > 0) return 360.0 * 65536.0 / A.axResolution;
    return 0.1;
  };
  Tilt.AzimuthDegrees = PerCount(Azimuth);
  Tilt.AltitudeDegrees = PerCount(Altitude);
  return Tilt;
}

void TWatchStats::Packet(const TPacketFacts& P) {
  // Serials count up by one per packet: a jump is packets never seen, by
  // the rule every reader of packets counts them.
  if (LastSerial) {
    const std::uint32_t Gap = recording::SerialGap(*LastSerial, P.Serial);
    Now.Lost += Gap;
    Total.Lost += Gap;
  }
  // Kept for a packet that was not found as well: that one is counted as lost just below, and the
  // next gap has to be measured from its serial, not from an older one.
  LastSerial = P.Serial;
  if (!P.Found) {
    ++Now.Lost;
    ++Total.Lost;
    return;
  }
  std::optional<std::uint32_t> Interval;
  // The subtraction is unsigned, so it holds across the wrap of the 32-bit clock: from 0xFFFFFFFE
  // to 8 is 10 ms. A time that steps slightly backwards becomes a huge difference and gives no
  // interval. Exactly kGapMs still counts.
  if (LastTime && P.TimeMs - *LastTime <= kGapMs) Interval = P.TimeMs - *LastTime;
  LastTime = P.TimeMs;
  const bool Touching = P.Touching;
  Add(Now, P, Tilt, Interval, Touching);
  Add(Total, P, Tilt, Interval, Touching);
}

// LastSerial stays, so packets lost while the pen was away still show up as a gap at the next
// packet.
void TWatchStats::Proximity(bool Enter) {
  ++(Enter ? Now.Enters : Now.Leaves);
  ++(Enter ? Total.Enters : Total.Leaves);
  // Reports before and after a pause out of range are not one run.
  LastTime.reset();
}

void TWatchStats::Add(TFigures& F, const TPacketFacts& P, const TTiltScale& Tilt,
                      std::optional<std::uint32_t> Interval, bool Touching) {
  ++F.Packets;
  if (P.Status & TPS_QUEUE_ERR) ++F.Overflows;
  // Minimum and maximum start empty and are both set by the first packet, so whoever finds one may
  // read the other.
  if (!F.PressureMin || P.Pressure < *F.PressureMin) F.PressureMin = P.Pressure;
  if (!F.PressureMax || P.Pressure > *F.PressureMax) F.PressureMax = P.Pressure;
  F.Buttons |= P.Buttons;
  // The set stops growing at 64 different cursors, which bounds its memory whatever values arrive.
  if (F.Cursors.size() < 64) F.Cursors.insert(P.Cursor);
  if (Tilt.Reported) {
    F.Azimuth = P.Azimuth * Tilt.AzimuthDegrees;
    F.Altitude = P.Altitude * Tilt.AltitudeDegrees;
    if (!F.AltitudeMin || *F.Altitude < *F.AltitudeMin) F.AltitudeMin = F.Altitude;
    if (!F.AltitudeMax || *F.Altitude > *F.AltitudeMax) F.AltitudeMax = F.Altitude;
  }
  if (Interval) {
    ++F.Intervals;
    F.IntervalMs += *Interval;
    // An interval belongs to the state of the packet that ends it. Touching intervals are also
    // part of the overall counts, so the hovering share can be had by subtraction.
    if (Touching) ++F.TouchIntervals, F.TouchMs += *Interval;
  }
}

TValue TWatchStats::TakeInterval(double Seconds, unsigned Index) {
  TValue Line = TValue::MakeObject();
  Line.Add("type", "", TValue::Str("second")).SetText("");
  Line.Add("t", "t", TValue::Unsigned(Index)).SetText(std::to_string(Index) + "s");
  // A second with few reports says little about the rate.
  if (Now.Intervals >= 10 && Now.IntervalMs > 0)
    SecondRates.push_back(Now.Intervals * 1000.0 / static_cast<double>(Now.IntervalMs));
  const TValue Interval = Figures(Now, Seconds, false);
  for (const TValue::TEntry& E : Interval.Entries()) Line.Add(E.Key, E.Label, E.Value);
  // Only the figures start afresh. LastSerial and LastTime carry over, so a gap or interval that
  // crosses the boundary counts in the next set.
  Now = TFigures{};
  return Line;
}

TValue TWatchStats::Summary(double Seconds) const {
  TValue Line = TValue::MakeObject();
  Line.Add("type", "", TValue::Str("summary")).SetText("summary:");
  Line.Add("seconds", "over", Decimal(Seconds)).SetText(OnePlace(Seconds) + " s");
  const TValue All = Figures(Total, Seconds, true);
  for (const TValue::TEntry& E : All.Entries()) Line.Add(E.Key, E.Label, E.Value);
  return Line;
}

TValue TWatchStats::Figures(const TFigures& F, double Seconds, bool Summary) const {
  TValue V = TValue::MakeObject();
  V.Add("packets", "packets", TValue::Unsigned(F.Packets));
  V.Add("packetsPerSecond", "", Decimal(Seconds > 0 ? F.Packets / Seconds : 0.0))
      .SetText(
          std::string("(").append(OnePlace(Seconds > 0 ? F.Packets / Seconds : 0.0)).append("/s)"));
  // The median resists one odd second: rates of 120, 199, 200 and 201 give (199 + 200) / 2 =
  // 199.5, where the mean would be 180. Without stored rates the summary falls back to the overall
  // rate.
  if (Summary && !SecondRates.empty()) {
    std::vector<double> Sorted = SecondRates;
    std::sort(Sorted.begin(), Sorted.end());
    const std::size_t Mid = Sorted.size() / 2;
    const double Median = Sorted.size() % 2 ? Sorted[Mid] : (Sorted[Mid - 1] + Sorted[Mid]) / 2;
    V.Add("reportRate", "rate", TValue::Decimal(OnePlace(Median), OnePlace(Median) + " Hz"));
  } else {
    V.Add("reportRate", "rate", Rate(F.Intervals, F.IntervalMs));
  }
  if (Summary) {
    V.Add("reportRateTouching", "touching", Rate(F.TouchIntervals, F.TouchMs));
    V.Add("reportRateHovering", "hovering",
          Rate(F.Intervals - F.TouchIntervals, F.IntervalMs - F.TouchMs));
  }
  TValue& Proximity = V.Add("proximity", "proximity", TValue::MakeObject());
  Proximity.Add("enters", "enters", TValue::Unsigned(F.Enters));
  Proximity.Add("leaves", "leaves", TValue::Unsigned(F.Leaves));
  Proximity.SetText(std::string("+")
                        .append(std::to_string(F.Enters))
                        .append(" -")
                        .append(std::to_string(F.Leaves)));
  if (F.PressureMin) {
    TValue& Pressure = V.Add("pressure", "pressure", TValue::MakeObject());
    Pressure.Add("min", "min", TValue::Unsigned(*F.PressureMin));
    Pressure.Add("max", "max", TValue::Unsigned(*F.PressureMax));
    Pressure.SetText(std::to_string(*F.PressureMin) + ".." + std::to_string(*F.PressureMax));
  } else {
    V.Add("pressure", "pressure", TValue::Null_("-"));
  }
  TValue& Buttons = V.Add("buttons", "buttons", TValue::MakeArray());
  std::string ButtonText;
  // Bit numbers are listed from the lowest up: a mask of 5 gives "0,2".
  for (unsigned Bit = 0; Bit < 32; ++Bit)
    if (F.Buttons & (1u << Bit)) {
      Buttons.Push({}, TValue::Unsigned(Bit));
      ButtonText.append(ButtonText.empty() ? "" : ",").append(std::to_string(Bit));
    }
  Buttons.SetText(ButtonText.empty() ? "-" : ButtonText);
  TValue& Cursors = V.Add("cursors", "cursors", TValue::MakeArray());
  std::string CursorText;
  for (std::uint32_t C : F.Cursors) {
    Cursors.Push({}, TValue::Unsigned(C));
    CursorText.append(CursorText.empty() ? "" : ",").append(std::to_string(C));
  }
  Cursors.SetText(CursorText.empty() ? "-" : CursorText);
  if (!Tilt.Reported) {
    // SecondLine compares against this exact text to choose "n/a" over "-", so the two must change
    // together.
    V.Add("tilt", "tilt", TValue::Null_("not reported"));
  } else if (!F.Azimuth) {
    V.Add("tilt", "tilt", TValue::Null_("-"));
  } else {
    TValue& T = V.Add("tilt", "tilt", TValue::MakeObject());
    T.Add("azimuth", "azimuth", Decimal(*F.Azimuth));
    T.Add("altitude", "altitude", Decimal(*F.Altitude));
    T.Add("altitudeMin", "altitude min", Decimal(*F.AltitudeMin));
    T.Add("altitudeMax", "altitude max", Decimal(*F.AltitudeMax));
    T.SetText("azimuth " + OnePlace(*F.Azimuth) + " altitude " + OnePlace(*F.Altitude) + " (" +
              OnePlace(*F.AltitudeMin) + ".." + OnePlace(*F.AltitudeMax) + ") deg");
  }
  V.Add("lost", "lost", TValue::Unsigned(F.Lost));
  V.Add("overflows", "overflows", TValue::Unsigned(F.Overflows));
  return V;
}

namespace {

std::string EntryText(const TValue& Figures, const char* Key) {
  const TValue* V = Figures.Find(Key);
  return V ? V->Text() : std::string("-");
}

// Reads back the figure already rounded to one decimal and rounds it again: "58.7" becomes "59".
std::string WholeDegrees(const TValue* Degrees) {
  if (!Degrees) return "-";
  char Buffer[32];
  std::snprintf(Buffer, sizeof(Buffer), "%.0f", std::strtod(Degrees->Scalar().c_str(), nullptr));
  return Buffer;
}

// One second in one row of an 80-column console: short labels, tilt in whole
// degrees, and lost packets and overflows only when there are any (the
// summary always names them; --json keeps every figure).
std::string SecondLine(const TValue& Figures) {
  std::string Line = EntryText(Figures, "t") + "  " + EntryText(Figures, "packets") + " pk  " +
                     EntryText(Figures, "reportRate") + "  " + EntryText(Figures, "proximity") +
                     "  p " + EntryText(Figures, "pressure") + "  btn " +
                     EntryText(Figures, "buttons") + "  cur " + EntryText(Figures, "cursors");
  const TValue* Tilt = Figures.Find("tilt");
  if (Tilt && Tilt->Type() == TValue::Object)
    Line += "  tilt " + WholeDegrees(Tilt->Find("azimuth")) + "/" +
            WholeDegrees(Tilt->Find("altitude"));
  else
    Line += "  tilt " + std::string(Tilt && Tilt->Text() == "not reported" ? "n/a" : "-");
  for (const char* Key : {"lost", "overflows"}) {
    const std::string Count = EntryText(Figures, Key);
    // The comparison is on text, so an entry that is absent, which EntryText gives as "-", would
    // be shown too.
    if (Count != "0") Line += std::string("  ") + (Key[0] == 'l' ? "lost " : "ovf ") + Count;
  }
  return Line;
}

}  // namespace

std::string TWatchStats::TextLine(const TValue& Figures) {
  const TValue* Type = Figures.Find("type");
  if (Type && Type->Scalar() == "second") return SecondLine(Figures);
  std::string Line;
  for (const TValue::TEntry& E : Figures.Entries()) {
    // An entry without a label shows its text alone, and one with neither is skipped. A summary
    // thus begins like "summary:  over 30.0 s  packets 5970  (199.0/s)".
    const std::string Part = E.Label.empty() ? E.Value.Text() : E.Label + " " + E.Value.Text();
    if (Part.empty()) continue;
    Line += (Line.empty() ? "" : "  ") + Part;
  }
  return Line;
}

}  // namespace infotool
