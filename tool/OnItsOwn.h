// PelkWinTabInfo double-clicked: alone in a console of its own, it runs the
// health check for someone who never uses a console, and keeps the console
// open until they have read it.
#pragma once

#include <string>

namespace infotool {

// Whether this process is alone on a console that shows its output, as when
// started from Explorer (or from the demo's window menu). From a console
// window, a script or with its output captured, it is not.
bool StartedOnItsOwn();

// The check into a new folder under Documents\Pelk WinTab checks, the report
// opened in the default browser, and a wait for Enter. Without a driver or
// a tablet it says what to install or check, and waits as well. The result
// is the process exit code, as --check's.
int RunCheckOnItsOwn(unsigned TimeoutSeconds, const std::string& ProgramVersion);

}  // namespace infotool
