// The analysis's table of profiles with known faults: each puts faults into
// the scripted pen's session, and the figures must find the injected values
// and give "look" to exactly the figures those faults touch. Shared by the
// tests over the generated text and those over what the recorder writes.
#pragma once

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "AnalysisSynth.h"

namespace {

// A measured figure and how far it may be from the injected truth.
struct TTruth {
  const char* Key;
  double Value;
  double Tolerance;  // relative when Relative, else in the figure's unit
  bool Relative;
  // Counts the generator made as it put the fault in, in place of Value.
  enum TFrom { Given, Dropouts, LostSerials } From = Given;
};

// Each case is a profile as the simulated driver takes it (SIMTAB_CHECK).
struct TCase {
  const char* Profile;
  std::set<std::string> Looks;  // exactly these figures get "look"
  std::vector<TTruth> Truths;
  // Played by the simulated driver and recorded by the tool, the case's
  // monitors are the machine's own (the recorder lists the desktop's), and
  // a stated screen of another size is no monitor of it.
  enum TEndToEnd { Same, OwnMonitors, SyntheticOnly } EndToEnd = Same;
};

// Truths common to every case whose fault does not change them.
const TTruth kRate200{"rate_hz", 200, 0.01, true};
const TTruth kAllLevels{"pressure_levels", 8192, 0, false};
const TTruth kNoise003{"noise_touch_mm", 0.03, 0.15, true};
const TTruth kNoiseHover003{"noise_hover_mm", 0.03, 0.15, true};
const TTruth kSquare{"mapping_distortion", 0, 0.5, false};

inline const std::vector<TCase> kCases = {
    {"",
     {},
     {kRate200,
      kAllLevels,
      kNoise003,
      kNoiseHover003,
      kSquare,
      {"pressure_max", 100, 0.01, false},
      {"pressure_hover", 0, 0, false},
      {"lost_packets", 0, 0, false},
      {"dropouts", 0, 0, false}}},
    {"noise=0.3",
     {"noise_hover_mm", "noise_touch_mm", "noise_regions_mm"},
     {{"noise_touch_mm", 0.3, 0.15, true},
      {"noise_hover_mm", 0.3, 0.15, true},
      {"noise_regions_mm", 0.3, 0.15, true},
      kRate200,
      kAllLevels}},
    {"noise=0.15,seed=7",
     {"noise_touch_mm", "noise_regions_mm"},
     {{"noise_touch_mm", 0.15, 0.15, true}, {"noise_hover_mm", 0.15, 0.15, true}}},
    {"levels=1024",
     {"pressure_levels"},
     {{"pressure_levels", 1024, 0, false}, kRate200, kNoise003}},
    {"levels=256", {"pressure_levels"}, {{"pressure_levels", 256, 0, false}}},
    {"hover=150", {"pressure_hover"}, {{"pressure_hover", 150, 0, false}, kAllLevels}},
    {"cap=5800", {"pressure_max"}, {{"pressure_max", 5800.0 / 8191 * 100, 0.01, false}}},
    // 150 Hz of an advertised 200, and a 40 ms gap each second.
    {"rate=150,dropout=1/40",
     {"rate_advertised", "dropouts"},
     {{"rate_hz", 150, 0.01, true},
      {"dropouts", 0, 0, false, TTruth::Dropouts},
      {"rate_touch_hz", 150, 0.01, true}}},
    {"rate=80",
     {"rate_hz", "rate_advertised", "rate_touch_hz", "rate_hover_hz"},
     {{"rate_hz", 80, 0.01, true}}},
    {"lose=100", {"lost_packets"}, {{"lost_packets", 0, 0, false, TTruth::LostSerials}, kRate200}},
    // The 16:10 tablet onto screens of other shapes.
    {"screen=2560x1080",
     {"mapping_distortion"},
     {{"mapping_distortion", (2560.0 / 1080) / 1.6 * 100 - 100, 0.5, false}},
     TCase::OwnMonitors},
    {"screen=1920x1080",
     {"mapping_distortion"},
     {{"mapping_distortion", (1920.0 / 1080) / 1.6 * 100 - 100, 0.5, false}},
     TCase::OwnMonitors},
    {"screen=1939x1200",
     {},
     {{"mapping_distortion", (1939.0 / 1200) / 1.6 * 100 - 100, 0.5, false}},
     TCase::OwnMonitors},
    // The output area against the monitors: a part of one, one whole, all whole.
    {"monitors=2560x1440",
     {"mapping_monitors"},
     {{"mapping_monitors", 1, 0, false}, kSquare},
     TCase::SyntheticOnly},
    {"monitors=1920x1200+2560x1440", {}, {{"mapping_monitors", 1, 0, false}}, TCase::SyntheticOnly},
    {"screen=3840x2400,monitors=1920x1200",
     {"mapping_monitors"},
     {{"mapping_monitors", 1, 0, false}, kSquare},
     TCase::SyntheticOnly},
    {"screen=4480x1440,monitors=1920x1440+2560x1440",
     {"mapping_distortion"},
     {{"mapping_monitors", 2, 0, false},
      {"mapping_distortion", (4480.0 / 1440) / 1.6 * 100 - 100, 0.5, false}},
     TCase::SyntheticOnly},
    {"screen=3000x1200,monitors=1920x1200+1920x1200",
     {"mapping_distortion", "mapping_monitors"},
     {{"mapping_monitors", 2, 0, false}},
     TCase::SyntheticOnly},
    // The driver hands packets on eight at a time every 40 ms: the tablet's
    // own clock stays steady, and only the delivery is judged.
    {"bursts=8/40",
     {"delivery_bursts", "delivery_delay_ms"},
     {kRate200,
      {"dropouts", 0, 0, false},
      {"delivery_bursts", 87.5, 1, false},
      {"delivery_wait_ms", 37.5, 3, false},
      {"rate_touch_hz", 200, 0.01, true}}},
    // Four at a time, the first held 16 ms: arriving together, soon enough.
    {"bursts=4/16", {"delivery_bursts"}, {kRate200, {"delivery_bursts", 75, 1, false}}},
    // The system context maps onto part of the screen: the cursor's mapping
    // is judged, not the whole screen of the recording program's context.
    {"sysctx=1024x768",
     {"mapping_distortion", "mapping_monitors"},
     {{"mapping_distortion", (1024.0 / 768) / 1.6 * 100 - 100, 0.5, false}, kRate200}},
    // Cursors numbered from 1, as Wine's driver numbers them: nothing changes.
    {"cursors=1", {}, {kRate200, kAllLevels, kNoise003, kSquare, {"pressure_hover", 0, 0, false}}},
    // Each limit, just inside and just outside.
    {"rate=100,advertised=100", {}, {{"rate_hz", 100, 0.01, true}}},
    {"rate=99,advertised=100",
     {"rate_hz", "rate_touch_hz", "rate_hover_hz"},
     {{"rate_hz", 99, 0.01, true}}},
    {"advertised=220", {}, {{"rate_advertised", 200.0 / 220 * 100 - 100, 0.5, false}}},
    {"advertised=223",
     {"rate_advertised"},
     {{"rate_advertised", 200.0 / 223 * 100 - 100, 0.5, false}}},
    // Gaps of 15 and 17 ms against a limit of 3 times 5 ms and one clock step.
    {"dropout=1/10", {}, {{"dropouts", 0, 0, false}}},
    {"dropout=1/12", {"dropouts"}, {{"dropouts", 0, 0, false, TTruth::Dropouts}}},
    {"noise=0.08", {}, {{"noise_touch_mm", 0.08, 0.15, true}}},
    {"noise=0.12", {"noise_touch_mm", "noise_regions_mm"}, {{"noise_touch_mm", 0.12, 0.15, true}}},
    {"noise=0.17,seed=3",
     {"noise_touch_mm", "noise_regions_mm"},
     {{"noise_hover_mm", 0.17, 0.15, true}}},
    {"noise=0.24,seed=3",
     {"noise_hover_mm", "noise_touch_mm", "noise_regions_mm"},
     {{"noise_hover_mm", 0.24, 0.15, true}}},
    {"levels=4096", {"pressure_levels"}, {{"pressure_levels", 4096, 0, false}}},
    {"hover=1", {"pressure_hover"}, {{"pressure_hover", 1, 0, false}}},
    {"cap=7400", {}, {{"pressure_max", 7400.0 / 8191 * 100, 0.01, false}}},
    {"cap=7300", {"pressure_max"}, {{"pressure_max", 7300.0 / 8191 * 100, 0.01, false}}},
    {"screen=1965x1200",
     {"mapping_distortion"},
     {{"mapping_distortion", (1965.0 / 1200) / 1.6 * 100 - 100, 0.5, false}},
     TCase::OwnMonitors},
    {"levels=512,hover=40,lose=250,seed=9",
     {"pressure_levels", "pressure_hover", "lost_packets"},
     {{"pressure_levels", 512, 0, false},
      {"pressure_hover", 40, 0, false},
      {"lost_packets", 0, 0, false, TTruth::LostSerials}}},
};

inline void PrintTo(const TCase& C, std::ostream* Out) { *Out << '"' << C.Profile << '"'; }

inline double Expected(const TTruth& T, const analysis::TSynthTruth& Made) {
  switch (T.From) {
    case TTruth::Dropouts:
      return static_cast<double>(Made.Dropouts);
    case TTruth::LostSerials:
      return static_cast<double>(Made.LostSerials);
    default:
      return T.Value;
  }
}

}  // namespace
