// The guided tablet health check: leads the user through short steps while
// the session is recorded, then writes the recording and its report.
#pragma once

#include <windows.h>

#include <string>

namespace infotool {

struct TCheckOptions {
  std::string Dir = ".";  // where tablet.rec and report.html go (UTF-8)
  std::string ProgramVersion;
};

// The process exit code: as --record's, then as --report's.
int RunCheck(const TCheckOptions& Options, HMODULE Library);

// Waits until Enter is pressed in the console (or its input ends). The
// check's own reader of the console is the one that listens.
void WaitForEnter();

}  // namespace infotool
