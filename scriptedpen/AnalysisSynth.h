// Recordings with known faults, for the simulated driver's check profiles,
// the analysis's tests and the benchmark: a scripted pen doing the health
// check's steps (hover still, touch still in two places, press firmly,
// circles light to hard, tilt, side buttons, eraser) on a made-up tablet,
// with the faults below put in from a seed. Plain C++, no Windows header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "WintabTypes.h"

namespace analysis {

struct TSynthProfile {
  std::uint32_t Seed = 1;
  double NoiseRmsMm = 0.03;          // distance from the true position, RMS
  std::uint32_t PressureLevels = 0;  // the pen's own levels; 0: every level of the scale
  std::uint32_t HoverPressure = 0;   // pressure while hovering
  std::uint32_t PressureCap = 0;     // highest pressure the pen gives; 0: the scale's top
  double RateHz = 200;               // the rate packets come at
  std::uint32_t AdvertisedHz = 200;  // DVC_PKTRATE
  double DropoutEveryS = 0;          // a gap this often ...
  double DropoutMs = 0;              // ... this long
  std::uint32_t LoseEvery = 0;       // every Nth packet's serial number skipped
  // The system context's output; the tablet is 16:10. 0: the desktop's
  // size where the simulated driver plays it, else 1920 x 1200.
  std::int32_t ScreenW = 0, ScreenH = 0;
  // The desktop's monitors, left to right from 0, 0; none: one of the screen's size.
  std::vector<std::pair<std::int32_t, std::int32_t>> Monitors;
  std::uint32_t Repeat = 1;  // sessions one after another, for long recordings
  // The driver hands packets on in groups of BurstCount, each group BurstMs
  // after its first packet was made; the packets' own clock stays steady.
  std::uint32_t BurstCount = 0;
  double BurstMs = 0;
  // The default system context maps onto this part of the screen (from its
  // top left) instead of the whole of it; 0: the whole screen.
  std::int32_t SysW = 0, SysH = 0;
  // The cursors' numbers start here, as Wine's driver numbers them from 1.
  std::uint32_t FirstCursor = 0;
};

// What was put in, counted as it was generated.
struct TSynthTruth {
  std::uint64_t Packets = 0;
  std::uint64_t LostSerials = 0;  // serial numbers skipped
  std::uint64_t Dropouts = 0;     // gaps inside a run of packets
};

// A profile as text, for the simulated driver's environment and tests:
// comma-separated NAME=VALUE of seed, noise (mm RMS), levels, hover, cap,
// rate (Hz), advertised (Hz), dropout=EVERY_S/MS, lose (every Nth serial),
// screen=WIDTHxHEIGHT, monitors=WIDTHxHEIGHT+WIDTHxHEIGHT..., repeat,
// bursts=COUNT/MS, sysctx=WIDTHxHEIGHT, cursors=FIRST. False with the reason for
// anything else.
bool ParseSynthProfile(std::string_view Text, TSynthProfile& Out, std::string& Error);

// The packets' fields: every one the tool's context asks for, the tablet's
// own clock (pkTime, milliseconds) and serial numbers among them.
inline constexpr WTPKT kSynthPacketData = kPacketDataMask | PK_TIME | PK_SERIAL_NUMBER;

// The scale the made-up tablet advertises, and its two cursors.
inline constexpr std::uint32_t kSynthPressureMax = 8191;
inline constexpr double kSynthMmPerUnit = 0.005;
inline constexpr std::uint32_t kSynthPenCursor = 0, kSynthEraserCursor = 1;

// The recording as its file text.
std::string SynthRecording(const TSynthProfile& P, TSynthTruth* Truth = nullptr);

}  // namespace analysis
