// Watching the pen: a context on a window of its own, one line a second of
// what the driver delivers, and a summary at the end.
#pragma once

#include <cstdio>

namespace infotool {

struct TWatchOptions {
  unsigned Seconds = 0;
  bool Json = false;
};

// The process exit code: 0 done, 2 no usable driver, 3 no device or no context.
int RunWatch(const TWatchOptions& Options);

}  // namespace infotool
