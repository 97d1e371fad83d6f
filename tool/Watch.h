// Watching the pen: a context on a window of its own, one line a second of
// what the driver delivers, and a summary at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "PacketFacts.h"
#include "WintabTypes.h"

namespace infotool {

// Told what the watch sees, for a recording; called on the watch's thread.
class TWatchObserver {
 public:
  // Asked: the record the context was opened with. Granted: what the
  // driver made of it (WTGetA), or Asked again where it did not say
  // (GrantRead false); packets follow Granted.lcPktData.
  virtual void Opened(HCTX Context, const LOGCONTEXTA& Asked, const LOGCONTEXTA& Granted,
                      bool GrantRead, int QueueSize) = 0;
  // Packet: the fields decoded from Raw, the bytes the driver wrote for the
  // granted layout (RawSize of them; none when not Found).
  virtual void Packet(std::uint32_t Serial, bool Found, const recording::TPacketFields& Packet,
                      const std::uint8_t* Raw, std::size_t RawSize) = 0;
  // Every Wintab message but WT_PACKET, by its offset from the message base.
  virtual void Message(std::uint32_t Offset, std::uint64_t WParam, std::int64_t LParam) = 0;
  // The watch pauses its usual reading to try the driver (packets stopped,
  // the queue left to fill); what comes between is its own doing.
  virtual void Pause(bool Begin) { static_cast<void>(Begin); }
  // At the end, before the caller finishes: the driver's rules the watch
  // judged from how it handed out the packets.
  virtual void Rules(const std::vector<recording::TRule>& Rows) { static_cast<void>(Rows); }

 protected:
  ~TWatchObserver() = default;
};

// Leads the user through steps in the watch window; driven from the
// watch's thread, so it needs no lock of its own.
class TWatchGuide {
 public:
  struct TView {
    std::string Step;         // "Step 2 of 8"
    std::string Instruction;  // what to do now
    double Progress = 0;      // of this step, 0..1
    unsigned SecondsLeft = 0;
    std::string Now;   // what the pen does now: "touching, pressure 41 %"
    std::string Seen;  // what was detected so far: "pen, touching, eraser"
  };
  // Pen: the buttons, tip and touching as the watch reads them, by the
  // rules the analysis uses.
  virtual void Packet(bool Found, const recording::TPacketFields& Packet,
                      const recording::TPenState::TFacts& Pen) = 0;
  virtual void Proximity(bool In) = 0;
  virtual void Skip() = 0;  // a key pressed in the window
  // A few times a second: the view to show; false once the guide is done,
  // which ends the watch as closing its window does.
  virtual bool Tick(TView& View) = 0;

 protected:
  ~TWatchGuide() = default;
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
  TWatchGuide* Guide = nullptr;
  // Pause once to try the driver (a disabled context, a full queue): the
  // check does; a plain watch or recording keeps every packet as it came.
  bool TryDriver = false;
};

// The process exit code: 0 done, 2 no usable driver, 3 no device or no
// context (nor a window to open one on), 7 when the watch failed inside
// (out of memory while handling a message: it ended there, its end written);
// a driver call that does not return ends the process with 4.
int RunWatch(const TWatchOptions& Options);

}  // namespace infotool
