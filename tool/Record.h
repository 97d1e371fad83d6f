// Recording a tablet session into one file: the system, the driver that
// answered, every item read and the watch's packets and messages.
#pragma once

#include <windows.h>

#include <string>

#include "Watch.h"

namespace infotool {

struct TRecordOptions {
  std::string Path;
  unsigned Seconds = 60;
  bool Json = false;
  std::string ProgramVersion;
  TWatchGuide* Guide = nullptr;  // steps shown in the watch window while it records
};

// The process exit code: as the watch's, and 1 when the file cannot be written.
int RunRecord(const TRecordOptions& Options, HMODULE Library);

}  // namespace infotool
