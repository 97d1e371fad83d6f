// Keeps the Wine session's desktop alive while the tests run.
//
// Wine closes a desktop one second after its last user process ends, and
// the explorer.exe that serves it quits; the next program that uses the
// desktop starts a new explorer. A test suite starts hundreds of short
// programs, so without a standing user the desktop is torn down and built
// again over and over, each start pays for a new explorer, and a program
// that starts while one is on its way out meets a desktop half gone. A
// real Windows session always has its shell; this process stands in for it.
//
// It prints "ready" once the desktop window answers and a window can be
// created on it, then waits until the Wine server ends it.
#include <windows.h>

#include <cstdio>

int main() {
  const HWND Desktop = GetDesktopWindow();
  DWORD_PTR Answer = 0;
  if (!Desktop ||
      !SendMessageTimeoutA(Desktop, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 30000, &Answer)) {
    std::fprintf(stderr, "desktop_hold: the desktop window does not answer\n");
    return 1;
  }
  const HWND Probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
  if (!Probe) {
    std::fprintf(stderr, "desktop_hold: no window can be created, error %lu\n", GetLastError());
    return 1;
  }
  DestroyWindow(Probe);
  std::printf("ready\n");
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}
