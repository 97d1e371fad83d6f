// Starts the real program again and again, as a user would, and closes it
// as the system does: each start must show its main window, each WM_CLOSE
// must end the process with exit code 0.
//   startup_check PROGRAM [COUNT]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each round launches the program, polls the top-level windows until one matches by process,
// visibility and caption, posts the close and waits for the process to end. StartAndClose returns
// the outcome as text, empty for success, and main counts the failures and takes median and
// slowest over the good starts alone. Rounds run strictly one after another.
constexpr DWORD kShowTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 30000;
constexpr char kCaption[] = "Pelk WinTab demo";

struct TFind {
  DWORD ProcessId;
  HWND Window;
};

// Returning TRUE moves EnumWindows on to the next window, FALSE stops it at the match.
// Find->Window stays null until then, so the caller can poll with the same TFind.
BOOL CALLBACK FindShownWindow(HWND Window, LPARAM Param) {
  auto* Find = reinterpret_cast<TFind*>(Param);
  DWORD Owner = 0;
  GetWindowThreadProcessId(Window, &Owner);
  if (Owner != Find->ProcessId || !IsWindowVisible(Window)) return TRUE;
  char Text[64] = {};
  GetWindowTextA(Window, Text, sizeof(Text));
  if (std::string(Text) != kCaption) return TRUE;
  Find->Window = Window;
  return FALSE;
}

// The counter frequency is fixed while the system runs, so it is read once. At 10,000,000 ticks a
// second, 50,000 ticks give 5 ms.
double Ms(const LARGE_INTEGER& From, const LARGE_INTEGER& To) {
  static const double Frequency = [] {
    LARGE_INTEGER F;
    QueryPerformanceFrequency(&F);
    return static_cast<double>(F.QuadPart);
  }();
  return static_cast<double>(To.QuadPart - From.QuadPart) * 1000.0 / Frequency;
}

// One start and close; an empty result means it went as it should.
std::string StartAndClose(const std::string& Program, double& ShowMs) {
  STARTUPINFOA Startup{};
  Startup.cb = sizeof(Startup);
  PROCESS_INFORMATION Process{};
  // The quotes keep a path with spaces together as the program's first argument.
  std::string CommandLine = "\"" + Program + "\"";
  LARGE_INTEGER Start, Now;
  QueryPerformanceCounter(&Start);
  if (!CreateProcessA(Program.c_str(), CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &Startup, &Process))
    return "CreateProcess failed, error " + std::to_string(GetLastError());
  CloseHandle(Process.hThread);
  std::string Fault;
  TFind Find{Process.dwProcessId, nullptr};
  for (;;) {
    EnumWindows(FindShownWindow, reinterpret_cast<LPARAM>(&Find));
    QueryPerformanceCounter(&Now);
    if (Find.Window) break;
    DWORD Code = STILL_ACTIVE;
    // A process that dies early is reported at once instead of using up the show timeout.
    if (GetExitCodeProcess(Process.hProcess, &Code) && Code != STILL_ACTIVE) {
      Fault = "ended before showing its window, exit code " + std::to_string(Code);
      break;
    }
    if (Ms(Start, Now) > kShowTimeoutMs) {
      Fault = "showed no window within " + std::to_string(kShowTimeoutMs) + " ms";
      break;
    }
    Sleep(5);
  }
  ShowMs = Ms(Start, Now);
  if (Find.Window) PostMessageA(Find.Window, WM_CLOSE, 0, 0);
  // Without a window no WM_CLOSE was posted, yet the process still gets this time to end by itself
  // before it is terminated.
  if (WaitForSingleObject(Process.hProcess, kExitTimeoutMs) != WAIT_OBJECT_0) {
    // An earlier fault is kept, as it came first.
    if (Fault.empty()) Fault = "did not end within " + std::to_string(kExitTimeoutMs) + " ms";
    TerminateProcess(Process.hProcess, 1);
    // TerminateProcess only starts the ending; this wait keeps the old process from overlapping
    // the next start.
    WaitForSingleObject(Process.hProcess, kExitTimeoutMs);
  } else if (Fault.empty()) {
    DWORD Code = 0;
    GetExitCodeProcess(Process.hProcess, &Code);
    if (Code != 0) Fault = "ended with exit code " + std::to_string(Code);
  }
  CloseHandle(Process.hProcess);
  return Fault;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: startup_check PROGRAM [COUNT]\n");
    return 2;
  }
  const std::string Program = argv[1];
  // atoi gives 0 for text that is no number, which max raises to one start.
  const int Count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  int Failed = 0;
  std::vector<double> Shown;
  for (int I = 1; I <= Count; ++I) {
    double ShowMs = 0;
    const std::string Fault = StartAndClose(Program, ShowMs);
    if (!Fault.empty()) {
      ++Failed;
      std::printf("start %d: %s\n", I, Fault.c_str());
    } else {
      Shown.push_back(ShowMs);
      if (I == 1) std::printf("start 1: window shown after %.0f ms\n", ShowMs);
    }
  }
  std::sort(Shown.begin(), Shown.end());
  // With an even number of times this takes the upper middle one: index 25 of 50.
  const double Median = Shown.empty() ? 0 : Shown[Shown.size() / 2];
  const double Slowest = Shown.empty() ? 0 : Shown.back();
  std::printf("startup: %d starts, %d failed; window shown after %.0f ms (median), %.0f ms (slowest)\n",
              Count, Failed, Median, Slowest);
  std::fflush(stdout);
  return Failed ? 1 : 0;
}
