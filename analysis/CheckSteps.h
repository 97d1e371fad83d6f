// The health check's steps, shared by the guide that shows them and the
// simulated driver's scripted pen that performs them. Plain C++.
#pragma once

#include <cstddef>

namespace analysis {

// What a step's own packets must show for a "look" of its figures to stand.
enum class TStepShows { Hover, Touch, InRange };

struct TCheckStep {
  const char* Instruction;
  unsigned Seconds;
  TStepShows Shows;
  // The figures this step is for, by key, separated by spaces: judged only
  // where the step was done, and "look" only where its packets show Shows.
  const char* Figures;
};

// About 30 seconds in all. The analysis finds stillness, presses and tilt in
// the data itself, so a step done out of order costs nothing; a step skipped
// leaves its figures not measured, whatever other steps' data show.
inline constexpr TCheckStep kCheckSteps[] = {
    {"Hold the pen still, about 1 cm above the tablet", 4, TStepShows::Hover,
     "noise_hover_mm pressure_hover"},
    {"Touch the tablet and hold the pen still", 4, TStepShows::Touch,
     "noise_touch_mm pressure_noise"},
    {"Touch and hold still again, in another corner", 4, TStepShows::Touch, "noise_regions_mm"},
    {"Press firmly, as hard as you ever draw", 3, TStepShows::Touch, "pressure_max"},
    {"Draw circles, lightly and then hard", 5, TStepShows::Touch, "pressure_first pressure_levels"},
    {"Hover and tilt the pen every way", 4, TStepShows::InRange,
     "tilt_reported tilt_azimuth tilt_altitude"},
    {"Press each side button", 3, TStepShows::InRange, "buttons_side"},
    // Turning the pen takes it out of range: the step shows the pen taken away too.
    {"Turn the pen to its eraser and touch", 3, TStepShows::InRange,
     "eraser_seen eraser_cursor eraser_pressure proximity_away"},
};
inline constexpr std::size_t kCheckStepCount = sizeof(kCheckSteps) / sizeof(kCheckSteps[0]);

constexpr unsigned CheckSeconds() {
  unsigned Total = 0;
  for (const TCheckStep& S : kCheckSteps) Total += S.Seconds;
  return Total;
}

}  // namespace analysis
