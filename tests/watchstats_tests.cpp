// The watch's figures from packets fed by hand: no window, no driver. Every
// expectation is worked out from the packets' times and serials.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WatchStats.h"

namespace {

using infotool::TPacketFacts;
using infotool::TTiltScale;
using infotool::TValue;
using infotool::TWatchStats;

constexpr FIX32 Fix(std::uint32_t Whole) { return Whole << 16; }

// One fed event: a packet, or a proximity change when Proximity is set.
struct Feed {
  std::uint32_t Serial, TimeMs;
  bool Found = true;
  std::uint32_t Pressure = 0, Status = 0;
  int Proximity = 0;  // +1 enters, -1 leaves: no packet
};

void Give(TWatchStats& S, const std::vector<Feed>& Events) {
  for (const Feed& E : Events) {
    if (E.Proximity) {
      S.Proximity(E.Proximity > 0);
      continue;
    }
    // Touching as the watch judges it for a device that reports no buttons.
    S.Packet({E.Serial, E.TimeMs, E.Found, E.Status, 0, 0, E.Pressure, 0, 0, E.Pressure > 0});
  }
}

std::string At(const TValue& V, std::initializer_list<const char*> Path) {
  const TValue* N = &V;
  for (const char* Key : Path) {
    N = N->Find(Key);
    if (!N) return "<missing>";
  }
  return N->Scalar();
}

// Packets the driver announced but no longer had, and jumps in the serials.
TEST(WatchStats, LostPackets) {
  const struct {
    const char* Name;
    std::vector<Feed> Events;
    const char* Lost;
    const char* Packets;
  } Cases[] = {
      {"consecutive", {{1, 0}, {2, 5}, {3, 10}}, "0", "3"},
      {"a jump of three", {{1, 0}, {2, 5}, {5, 10}}, "2", "3"},
      {"the first serial is no jump", {{100, 0}, {101, 5}}, "0", "2"},
      {"gone from the queue", {{1, 0}, {2, 5, false}, {3, 10}}, "1", "2"},
      {"both", {{10, 0}, {12, 5, false}, {13, 10}}, "2", "2"},
      {"an overflow mark loses nothing by itself", {{1, 0}, {2, 5, true, 0, 0x0002}}, "0", "2"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TWatchStats S({});
    Give(S, C.Events);
    const TValue Second = S.TakeInterval(1.0, 1);
    EXPECT_EQ(At(Second, {"lost"}), C.Lost);
    EXPECT_EQ(At(Second, {"packets"}), C.Packets);
    EXPECT_EQ(At(S.Summary(1.0), {"lost"}), C.Lost);
  }
}

// Packets more than 500 ms apart, or either side of a pause out of range,
// are not one run: the time between them is not a report interval.
TEST(WatchStats, EndOfStroke) {
  const struct {
    const char* Name;
    std::vector<Feed> Events;
    const char* Rate;
  } Cases[] = {
      // Two intervals of 10 and 490 ms: 2 in 500 ms.
      {"490 ms apart", {{1, 0}, {2, 10}, {3, 500}}, "4.0"},
      // 10 and 500 ms: 2 in 510 ms.
      {"500 ms apart", {{1, 0}, {2, 10}, {3, 510}}, "3.9"},
      // Only the 10 ms interval counts.
      {"501 ms apart", {{1, 0}, {2, 10}, {3, 511}}, "100.0"},
      {"out of range between",
       {{1, 0}, {2, 10}, {0, 0, true, 0, 0, -1}, {0, 0, true, 0, 0, 1}, {3, 15}},
       "100.0"},
      {"a single packet", {{1, 0}}, "null"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TWatchStats S({});
    Give(S, C.Events);
    EXPECT_EQ(At(S.TakeInterval(1.0, 1), {"reportRate"}), C.Rate);
  }
}

// A run of Count packets Step ms apart, from serial and time From.
std::vector<Feed> Stroke(std::uint32_t From, std::uint32_t Count, std::uint32_t Step) {
  std::vector<Feed> Out;
  for (std::uint32_t I = 0; I < Count; ++I) Out.push_back({From + I, From * 10 + I * Step});
  return Out;
}

// The summary's rate is the median of the seconds' rates; a second with
// fewer than ten intervals says too little to count.
TEST(WatchStats, MedianOfTheSeconds) {
  const struct {
    const char* Name;
    std::vector<std::vector<Feed>> Seconds;
    const char* Median;
  } Cases[] = {
      // 100 and 200 Hz: between the two.
      {"even count", {Stroke(1, 11, 10), Stroke(1000, 11, 5)}, "150.0"},
      {"odd count", {Stroke(1, 11, 10), Stroke(1000, 11, 5), Stroke(2000, 11, 4)}, "200.0"},
      // 125 Hz over 4 intervals only: left out.
      {"a thin second left out",
       {Stroke(1, 11, 10), Stroke(1000, 11, 5), Stroke(2000, 5, 8)},
       "150.0"},
      {"one second", {Stroke(1, 21, 4)}, "250.0"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TWatchStats S({});
    unsigned Index = 0;
    for (const auto& Second : C.Seconds) {
      Give(S, Second);
      S.TakeInterval(1.0, ++Index);
    }
    EXPECT_EQ(At(S.Summary(Index), {"reportRate"}), C.Median);
  }
}

// An interval counts as touching when the packet that ends it is touching.
TEST(WatchStats, TouchingAndHovering) {
  const struct {
    const char* Name;
    std::vector<Feed> Events;
    const char* Touching;
    const char* Hovering;
  } Cases[] = {
      // Hovering 10 ms (one interval); touching 10 + 5 + 5 ms (three).
      {"hover then touch",
       {{1, 0, true, 0}, {2, 10, true, 0}, {3, 20, true, 5}, {4, 25, true, 5}, {5, 30, true, 5}},
       "150.0",
       "100.0"},
      // Lifting: the interval ending at the first packet without pressure is hovering.
      {"touch then lift",
       {{1, 0, true, 9}, {2, 4, true, 9}, {3, 8, true, 0}, {4, 10, true, 0}},
       "250.0",
       "333.3"},
      {"hovering only", {{1, 0}, {2, 5}}, "null", "200.0"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TWatchStats S({});
    Give(S, C.Events);
    const TValue Summary = S.Summary(1.0);
    EXPECT_EQ(At(Summary, {"reportRateTouching"}), C.Touching);
    EXPECT_EQ(At(Summary, {"reportRateHovering"}), C.Hovering);
  }
}

// Degrees per count from the device's orientation axes, and the packet's
// tilt in degrees.
TEST(WatchStats, TiltScale) {
  const struct {
    const char* Name;
    AXIS Azimuth, Altitude;
    bool Reported;
    const char* AzimuthDegrees;   // of a packet's azimuth 900
    const char* AltitudeDegrees;  // of a packet's altitude 450
  } Cases[] = {
      {"circle, 3600 a turn",
       {0, 3600, TU_CIRCLE, Fix(3600)},
       {-900, 900, TU_CIRCLE, Fix(3600)},
       true,
       "90.0",
       "45.0"},
      {"circle, 360 a turn",
       {0, 360, TU_CIRCLE, Fix(360)},
       {-90, 90, TU_CIRCLE, Fix(360)},
       true,
       "900.0",
       "450.0"},
      {"circle, 7200 a turn",
       {0, 7200, TU_CIRCLE, Fix(7200)},
       {0, 1800, TU_CIRCLE, Fix(7200)},
       true,
       "45.0",
       "22.5"},
      // Other units, or a circle without a resolution: tenths of a degree.
      {"no units",
       {0, 3600, TU_NONE, Fix(1000)},
       {0, 900, TU_NONE, Fix(1000)},
       true,
       "90.0",
       "45.0"},
      {"inches", {0, 3600, TU_INCHES, Fix(1)}, {0, 900, TU_INCHES, Fix(1)}, true, "90.0", "45.0"},
      {"centimeters",
       {0, 3600, TU_CENTIMETERS, Fix(360)},
       {0, 900, TU_CENTIMETERS, Fix(360)},
       true,
       "90.0",
       "45.0"},
      {"circle without resolution",
       {0, 3600, TU_CIRCLE, 0},
       {0, 900, TU_CIRCLE, 0},
       true,
       "90.0",
       "45.0"},
      {"each axis its own units",
       {0, 360, TU_CIRCLE, Fix(360)},
       {0, 900, TU_NONE, 0},
       true,
       "900.0",
       "45.0"},
      {"altitude only", {0, 0, 0, 0}, {0, 900, TU_CIRCLE, Fix(3600)}, true, "90.0", "45.0"},
      {"no tilt",
       {0, 0, TU_CIRCLE, Fix(3600)},
       {0, 0, TU_CIRCLE, Fix(3600)},
       false,
       nullptr,
       nullptr},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TTiltScale Tilt = infotool::TiltScale(C.Azimuth, C.Altitude);
    EXPECT_EQ(Tilt.Reported, C.Reported);
    TWatchStats S(Tilt);
    S.Packet({1, 0, true, 0, 0, 0, 0, 900, 450, false});
    const TValue Summary = S.Summary(1.0);
    if (!C.Reported) {
      EXPECT_EQ(Summary.Find("tilt")->Text(), "not reported");
      continue;
    }
    EXPECT_EQ(At(Summary, {"tilt", "azimuth"}), C.AzimuthDegrees);
    EXPECT_EQ(At(Summary, {"tilt", "altitude"}), C.AltitudeDegrees);
  }
}

// The line a second prints: one row of an 80-column console even for a busy
// second late in the longest watch; lost packets and overflows only when
// there are any.
TEST(WatchStats, SecondLineFitsOneRow) {
  const TTiltScale Tilt =
      infotool::TiltScale({0, 3600, TU_CIRCLE, Fix(3600)}, {0, 900, TU_CIRCLE, Fix(3600)});
  const struct {
    const char* Name;
    TTiltScale Tilt;
    std::uint32_t Packets, Gone;  // packets sent; how many the driver no longer had
    std::uint32_t Overflows;      // packets with the overflow mark
    const char* Line;
  } Cases[] = {
      {"busy", Tilt, 1000, 0, 0,
       "3600s  1000 pk  1000.0 Hz  +1 -1  p 0..65535  btn 0,1,2  cur 1  tilt 360/90"},
      {"with losses", Tilt, 1000, 2, 1,
       "3600s  998 pk  998.0 Hz  +1 -1  p 0..65535  btn 0,1,2  cur 1  tilt 360/90  lost 2  "
       "ovf 1"},
      {"no tilt", TTiltScale{}, 1000, 0, 0,
       "3600s  1000 pk  1000.0 Hz  +1 -1  p 0..65535  btn 0,1,2  cur 1  tilt n/a"},
      {"no pen", Tilt, 0, 0, 0, "3600s  0 pk  -  +0 -0  p -  btn -  cur -  tilt -"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TWatchStats S(C.Tilt);
    if (C.Packets) S.Proximity(true);
    for (std::uint32_t I = 0; I < C.Packets; ++I) {
      const bool Found = I < 10 || I >= 10 + C.Gone;
      const std::uint32_t Status = I >= 20 && I < 20 + C.Overflows ? 0x0002u : 0u;
      const std::uint32_t Pressure = I * 65535 / (C.Packets - 1);
      S.Packet({I + 1, I, Found, Status, 1, I < 500 ? 3u : 4u, Pressure, 3599, 900, Pressure > 0});
    }
    if (C.Packets) S.Proximity(false);
    const std::string Line = TWatchStats::TextLine(S.TakeInterval(1.0, 3600));
    EXPECT_EQ(Line, C.Line);
    if (!C.Gone) {
      EXPECT_LE(Line.size(), 79u);
    }
  }
}

}  // namespace
