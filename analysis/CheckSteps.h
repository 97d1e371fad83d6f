// The health check's steps, shared by the guide that shows them and the
// simulated driver's scripted pen that performs them. Plain C++.
#pragma once

#include <cstddef>

namespace analysis {

struct TCheckStep {
  const char* Instruction;
  unsigned Seconds;
};

// About 30 seconds in all. The analysis finds stillness, presses and tilt in
// the data itself, so a step skipped or done out of order costs only its figures.
inline constexpr TCheckStep kCheckSteps[] = {
    {"Hold the pen still, about 1 cm above the tablet", 4},
    {"Touch the tablet and hold the pen still", 4},
    {"Touch and hold still again, in another corner", 4},
    {"Press firmly, as hard as you ever draw", 3},
    {"Draw circles, lightly and then hard", 5},
    {"Hover and tilt the pen every way", 4},
    {"Press each side button", 3},
    {"Turn the pen to its eraser and touch", 3},
};
inline constexpr std::size_t kCheckStepCount = sizeof(kCheckSteps) / sizeof(kCheckSteps[0]);

constexpr unsigned CheckSeconds() {
  unsigned Total = 0;
  for (const TCheckStep& S : kCheckSteps) Total += S.Seconds;
  return Total;
}

}  // namespace analysis
