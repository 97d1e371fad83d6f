// The figures of a watch, gathered from packets and proximity notices.
// Plain C++: no Windows header.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "Document.h"
#include "WintabTypes.h"

namespace infotool {

// Tilt as the device reports it: each axis's counts per degree.
struct TTiltScale {
  bool Reported = false;
  double AzimuthDegrees = 0.1;   // per count
  double AltitudeDegrees = 0.1;  // per count
};

// From the device's azimuth and altitude axes (DVC_ORIENTATION): not
// reported when both are empty.
TTiltScale TiltScale(const AXIS& Azimuth, const AXIS& Altitude);

struct TPacketFacts {
  std::uint32_t Serial;
  std::uint32_t TimeMs;  // when it was taken from the message queue, in milliseconds
  bool Found;            // false: the packet had left the queue
  std::uint32_t Status, Cursor;
  std::uint32_t Buttons;  // the logical buttons held (recording::TPenState)
  std::uint32_t Pressure;
  std::int32_t Azimuth, Altitude;
  bool Touching;  // by the rule the analysis uses (recording::TPenState)
};

class TWatchStats {
 public:
  explicit TWatchStats(TTiltScale Tilt) : Tilt(Tilt) {}

  // Packets further apart than this are not one run of reports: the pen
  // was still or out of range. Generous, because a packet's time is when
  // this program took it: after a stall, packets the driver sent evenly
  // arrive in a burst, and only a run that spans the stall counts them right.
  static constexpr std::uint32_t kGapMs = 500;

  void Packet(const TPacketFacts& P);
  void Proximity(bool Enter);
  // After a pause of the watch's own: nothing spans it, no gap in serials,
  // no interval.
  void Resume() {
    LastSerial.reset();
    LastTime.reset();
  }
  // The figures since the last call (or the start), then a fresh interval.
  TValue TakeInterval(double Seconds, unsigned Index);
  TValue Summary(double Seconds) const;
  // The line the text output shows for a figure set.
  static std::string TextLine(const TValue& Figures);

 private:
  struct TFigures {
    std::uint64_t Packets = 0, Lost = 0, Overflows = 0;
    std::uint64_t Enters = 0, Leaves = 0;
    std::uint64_t Intervals = 0, IntervalMs = 0;
    std::uint64_t TouchIntervals = 0, TouchMs = 0;
    std::optional<std::uint32_t> PressureMin, PressureMax;
    std::uint32_t Buttons = 0;
    std::set<std::uint32_t> Cursors;
    std::optional<double> Azimuth, Altitude;  // the last packet's
    std::optional<double> AltitudeMin, AltitudeMax;
  };
  static void Add(TFigures& F, const TPacketFacts& P, const TTiltScale& Tilt,
                  std::optional<std::uint32_t> Interval, bool Touching);
  TValue Figures(const TFigures& F, double Seconds, bool Summary) const;

  TTiltScale Tilt;
  TFigures Now, Total;
  // Each second's report rate, for the summary's median: the first second
  // of a run is off when packets wait while the window and context come up.
  std::vector<double> SecondRates;
  std::optional<std::uint32_t> LastSerial, LastTime;
};

}  // namespace infotool
