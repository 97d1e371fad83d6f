// Recording a tablet session into one file: the system, the driver that
// answered, every item read and the watch's packets and messages.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "RecordingFile.h"
#include "Watch.h"

namespace infotool {

// The check's own lines in the recording, on the recording's clock; used
// on the watch's thread, as the packets are.
class TStepLog {
 public:
  virtual std::uint64_t Now() const = 0;  // microseconds, the recording's t
  virtual void Step(const recording::TStep& S) = 0;

 protected:
  ~TStepLog() = default;
};

// The exit code of a session that brought no packet at all.
inline constexpr int kExitNoPenData = 8;

struct TRecordOptions {
  std::string Path;
  unsigned Seconds = 60;
  bool Json = false;
  std::string ProgramVersion;
  TWatchGuide* Guide = nullptr;  // steps shown in the watch window while it records
  // Given the recording's step log before the watch, and null once it ended.
  std::function<void(TStepLog*)> Steps;
  // The driver check's rules without the pen, run before the watch and
  // written into the recording; the watch tries the driver too (its pause).
  bool DriverCheck = false;
};

// The process exit code: as the watch's, 1 when the file cannot be written,
// kExitNoPenData when no packet came.
int RunRecord(const TRecordOptions& Options, HMODULE Library);

}  // namespace infotool
