// Watching the pen: a context on a window of its own, one line a second of
// what the driver delivers, and a summary at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "WintabTypes.h"

namespace infotool {

// Told what the watch sees, for a recording; called on the watch's thread.
class TWatchObserver {
 public:
  // Requested: the record the context was opened with.
  virtual void Opened(HCTX Context, const LOGCONTEXTA& Requested, int QueueSize) = 0;
  virtual void Packet(std::uint32_t Serial, bool Found, const TTabletPacket& Packet) = 0;
  // Every Wintab message but WT_PACKET, by its offset from the message base.
  virtual void Message(std::uint32_t Offset, std::uint64_t WParam, std::int64_t LParam) = 0;

 protected:
  ~TWatchObserver() = default;
};

struct TWatchOptions {
  unsigned Seconds = 0;
  bool Json = false;
  // Runs once the watch has ended and its summary is written, whatever
  // ended it: the time, the window closed, Ctrl+C, or the console closed,
  // log-off or shut-down (where the system ends the process a few seconds
  // later). What must be finished before the process ends goes here.
  std::function<void()> OnEnd;
  TWatchObserver* Observer = nullptr;
};

// The process exit code: 0 done, 2 no usable driver, 3 no device or no
// context (nor a window to open one on); a driver call that does not return
// ends the process with 4.
int RunWatch(const TWatchOptions& Options);

}  // namespace infotool
