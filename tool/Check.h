// The guided tablet health check: leads the user through short steps while
// the session is recorded, then writes the recording and its report.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace infotool {

struct TCheckOptions {
  std::string Dir = ".";  // where tablet.rec and report.html go (UTF-8)
  std::string ProgramVersion;
  // When a driver call does not return: after the report of what was
  // recorded (Reported: report.html is written), before the process ends.
  std::function<void(const std::string& Call, bool Reported)> Hung;
};

// The process exit code: as --record's, then as --report's.
int RunCheck(const TCheckOptions& Options, HMODULE Library);

// Starts the one reader of the console's input (once): Enter then skips a
// step. Before the driver loads, so that it can still start when the
// driver's start-up code hangs.
void ListenToConsole();

// Waits until Enter is pressed in the console (or its input ends). The
// check's own reader of the console is the one that listens.
void WaitForEnter();

}  // namespace infotool
