// The guided tablet health check: leads the user through short steps while
// the session is recorded, then writes the recording and its report.
#pragma once

#include <windows.h>

#include <string>

namespace infotool {

struct TCheckOptions {
  std::string Dir = ".";  // where tablet.rec and report.html go
  std::string ProgramVersion;
};

// The process exit code: as --record's, then as --report's.
int RunCheck(const TCheckOptions& Options, HMODULE Library);

}  // namespace infotool
