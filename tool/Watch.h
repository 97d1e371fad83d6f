// Watching the pen: a context on a window of its own, one line a second of
// what the driver delivers, and a summary at the end.
#pragma once

#include <cstdio>
#include <functional>

namespace infotool {

struct TWatchOptions {
  unsigned Seconds = 0;
  bool Json = false;
  // Runs once the watch has ended and its summary is written, whatever
  // ended it: the time, the window closed, Ctrl+C, or the console closed,
  // log-off or shut-down (where the system ends the process a few seconds
  // later). What must be finished before the process ends goes here.
  std::function<void()> OnEnd;
};

// The process exit code: 0 done, 2 no usable driver, 3 no device or no
// context (nor a window to open one on); a driver call that does not return
// ends the process with 4.
int RunWatch(const TWatchOptions& Options);

}  // namespace infotool
