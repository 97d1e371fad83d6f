#include "Check.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "Output.h"
#include "Record.h"
#include "Report.h"

namespace infotool {
namespace {

struct TStep {
  const char* Instruction;
  unsigned Seconds;
};

// About 30 seconds in all. The analysis finds stillness, presses and tilt in
// the data itself, so a step skipped or done out of order costs only its figures.
constexpr TStep kSteps[] = {
    {"Hold the pen still, about 1 cm above the tablet", 4},
    {"Touch the tablet and hold the pen still", 4},
    {"Touch and hold still again, in another corner", 4},
    {"Press firmly, as hard as you ever draw", 3},
    {"Draw circles, lightly and then hard", 5},
    {"Hover and tilt the pen every way", 4},
    {"Press each side button", 3},
    {"Turn the pen to its eraser and touch", 3},
};
constexpr unsigned kStepCount = sizeof(kSteps) / sizeof(kSteps[0]);

unsigned TotalSeconds() {
  unsigned Total = 0;
  for (const TStep& S : kSteps) Total += S.Seconds;
  return Total;
}

// The watch window of this process, once it is there.
HWND WatchWindow() {
  HWND Window = nullptr;
  while ((Window = FindWindowExA(nullptr, Window, "PelkWinTabInfoWatch", nullptr))) {
    DWORD Process = 0;
    GetWindowThreadProcessId(Window, &Process);
    if (Process == GetCurrentProcessId()) return Window;
  }
  return nullptr;
}

// The console reader may outlive the guide (it waits on a read), so what it
// touches lives as long as the process.
std::atomic<bool> g_Done{false}, g_Skip{false};

class TGuide {
 public:
  void Start() {
    Thread = std::thread([this] { Run(); });
    // Enter skips a step; without a console to read, nothing is skipped.
    Reader = std::thread([this] {
      HANDLE Input = GetStdHandle(STD_INPUT_HANDLE);
      char Buffer[64];
      DWORD Read = 0;
      while (!g_Done && Input && ReadFile(Input, Buffer, sizeof(Buffer), &Read, nullptr) && Read)
        for (DWORD I = 0; I < Read; ++I)
          if (Buffer[I] == '\n') g_Skip = true;
    });
  }
  void Stop() {
    g_Done = true;
    if (Thread.joinable()) Thread.join();
    // The reader may wait on a console read: it ends with the process.
    if (Reader.joinable()) Reader.detach();
  }

 private:
  void Run() {
    std::string Window;
    for (unsigned I = 0; I < kStepCount && !g_Done; ++I) {
      const TStep& S = kSteps[I];
      DataLine("step " + std::to_string(I + 1) + "/" + std::to_string(kStepCount) + ": " +
               S.Instruction + " (" + std::to_string(S.Seconds) + " s; Enter skips)");
      g_Skip = false;
      const DWORD Begin = GetTickCount();
      for (;;) {
        const DWORD Elapsed = GetTickCount() - Begin;
        if (g_Done || g_Skip || Elapsed >= S.Seconds * 1000) break;
        const unsigned Left = (S.Seconds * 1000 - Elapsed + 999) / 1000;
        const unsigned Filled = Elapsed * 20 / (S.Seconds * 1000);
        Window = "Step " + std::to_string(I + 1) + "/" + std::to_string(kStepCount) + ": " +
                 S.Instruction + "  " + std::string(Filled, '#') + std::string(20 - Filled, '.') +
                 " " + std::to_string(Left) + " s";
        // Bounded: the window's thread may be busy closing it.
        if (HWND W = WatchWindow())
          SendMessageTimeoutA(W, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Window.c_str()),
                              SMTO_ABORTIFHUNG, 500, nullptr);
        Sleep(200);
      }
      if (g_Skip) DataLine("  skipped: its figures will say \"not measured\"");
    }
    // Steps done early: end the recording as closing its window does.
    if (!g_Done)
      if (HWND W = WatchWindow()) PostMessageA(W, WM_CLOSE, 0, 0);
  }

  std::thread Thread, Reader;
};

}  // namespace

int RunCheck(const TCheckOptions& Options, HMODULE Library) {
  if (!CreateDirectoryA(Options.Dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    ErrorLine("cannot make the folder " + Options.Dir);
    return 1;
  }
  const std::string Rec = Options.Dir + "\\tablet.rec", Html = Options.Dir + "\\report.html";
  DataLine("Tablet health check: " + std::to_string(kStepCount) + " steps, about " +
           std::to_string(TotalSeconds()) +
           " s. Keep the pen over the window \"PelkWinTabInfo watch\".");
  TGuide Guide;
  Guide.Start();
  const int Recorded = RunRecord({Rec, TotalSeconds() + 1, false, Options.ProgramVersion}, Library);
  Guide.Stop();
  if (Recorded != 0) return Recorded;
  const analysis::TFileResult R = analysis::ReportFile(Rec, Html);
  if (!R.Error.empty()) ErrorLine(R.Error);
  DataText(R.Out);
  if (R.Exit == 0) DataLine("recording: " + Rec);
  return R.Exit;
}

}  // namespace infotool
