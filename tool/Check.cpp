#include "Check.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <thread>

#include "CheckSteps.h"
#include "DriverCalls.h"
#include "Folders.h"
#include "Output.h"
#include "Record.h"
#include "Report.h"

namespace infotool {
namespace {

using analysis::kCheckStepCount;
using analysis::kCheckSteps;

// Set by the console reader, which may outlive the guide (it waits on a
// read that only the process's end breaks).
std::atomic<bool> g_ConsoleSkip{false};
// Enter presses so far, for a wait after the check: the reader still holds
// the console's input then, so that wait listens to it.
std::mutex g_EnterLock;
std::condition_variable g_EnterPressed;
unsigned g_Enters = 0;
bool g_ReaderEnded = false;

void Entered() {
  g_ConsoleSkip = true;
  const std::lock_guard<std::mutex> Held(g_EnterLock);
  ++g_Enters;
  g_EnterPressed.notify_all();
}

// A console is read key by key, not line by line: Ctrl+C ends a line read
// at once with nothing read (ERROR_OPERATION_ABORTED on Windows), which is
// no end of input; a key read goes on waiting. Only a console that is gone
// ends it.
void ReadConsoleKeys(HANDLE Input) {
  INPUT_RECORD Events[16];
  for (;;) {
    DWORD Read = 0;
    if (!ReadConsoleInputW(Input, Events, 16, &Read)) {
      if (GetLastError() != ERROR_OPERATION_ABORTED) return;
      Read = 0;
    }
    if (Read == 0) Sleep(10);  // never a spin, whatever the console answers
    for (DWORD I = 0; I < Read; ++I) {
      const KEY_EVENT_RECORD& Key = Events[I].Event.KeyEvent;
      if (Events[I].EventType == KEY_EVENT && Key.bKeyDown && Key.wVirtualKeyCode == VK_RETURN)
        Entered();
    }
  }
}

// A pipe or a file: its lines.
void ReadLines(HANDLE Input) {
  char Buffer[64];
  DWORD Read = 0;
  while (Input && ReadFile(Input, Buffer, sizeof(Buffer), &Read, nullptr) && Read)
    for (DWORD I = 0; I < Read; ++I)
      if (Buffer[I] == '\n') Entered();
}

}  // namespace

void ListenToConsole() {
  static std::once_flag Started;
  // Enter in the console skips a step; without a console to read, nothing does.
  std::call_once(Started, [] {
    std::thread([] {
      HANDLE Input = GetStdHandle(STD_INPUT_HANDLE);
      DWORD Mode = 0;
      if (Input && GetConsoleMode(Input, &Mode))
        ReadConsoleKeys(Input);
      else
        ReadLines(Input);
      const std::lock_guard<std::mutex> Held(g_EnterLock);
      g_ReaderEnded = true;
      g_EnterPressed.notify_all();
    }).detach();
  });
}

namespace {

// The steps in time, and what the pen has shown so far. Runs on the watch's
// thread: packets and ticks come from its message loop.
class TCheckGuide : public TWatchGuide {
 public:
  void Packet(bool Found, const recording::TPacketFields& P,
              const recording::TPenState::TFacts& Pen) override {
    if (!Found) return;
    ++StepPackets;
    PenSeen = InRange = true;
    Touching = Pen.Touching;
    TouchSeen = TouchSeen || Touching;
    Pressure = P.Pressure;
    // The buttons other than the cursor's tip.
    SideButtons |= Pen.Down & ~Pen.TipBit;
    // Wintab marks the eraser end as an inverted cursor.
    Eraser = (P.Status & TPS_INVERT) != 0;
    EraserSeen = EraserSeen || Eraser;
    if (!HaveTilt) {
      HaveTilt = true;
      FirstTilt[0] = P.Orientation[0];
      FirstTilt[1] = P.Orientation[1];
    } else if (P.Orientation[0] != FirstTilt[0] || P.Orientation[1] != FirstTilt[1]) {
      TiltSeen = true;
    }
  }
  void Proximity(bool In) override {
    InRange = In;
    if (!In) Touching = false;
  }
  void Skip() override { WindowSkip = true; }
  // The step the check stopped at, or kCheckStepCount when every step was done.
  std::size_t StepReached() const { return Step; }

  bool Tick(TView& View) override {
    const DWORD Now = GetTickCount();
    if (!Started) {
      Started = true;
      BeginStep(Now);
    }
    bool Skipped = WindowSkip || g_ConsoleSkip.exchange(false);
    WindowSkip = false;
    // A stalled tick may find more than one step over.
    while (Skipped || Now - StepBegin >= kCheckSteps[Step].Seconds * 1000) {
      EndStep(Skipped);
      if (Skipped) DataLine("  skipped: its figures will say \"not measured (step skipped)\"");
      DataLine("  seen so far: " + (Seen().empty() ? std::string("nothing") : Seen()));
      const DWORD Due = StepBegin + kCheckSteps[Step].Seconds * 1000;
      if (++Step == kCheckStepCount) {
        DataLine("All steps done.");
        return false;
      }
      // On the clock: a late tick does not make every later step late.
      BeginStep(Skipped ? Now : Due);
      Skipped = false;
    }
    const DWORD Length = kCheckSteps[Step].Seconds * 1000, Gone = Now - StepBegin;
    View.Step = "Step " + std::to_string(Step + 1) + " of " + std::to_string(kCheckStepCount);
    View.Instruction = kCheckSteps[Step].Instruction;
    // In hundredths, so the view changes no more often than it can be seen to.
    View.Progress = static_cast<double>(Gone * 100 / Length) / 100;
    View.SecondsLeft = (Length - Gone + 999) / 1000;
    if (!PenSeen)
      View.Now = "no pen yet";
    else if (!InRange)
      View.Now = "out of range";
    else if (Touching)
      View.Now =
          std::string(Eraser ? "erasing" : "touching") + ", pressure " + std::to_string(Pressure);
    else
      View.Now = Eraser ? "eraser hovering" : "hovering";
    View.Seen = Seen();
    return true;
  }

  void SetLog(TStepLog* To) { Log = To; }

 private:
  // Each step's outcome goes into the recording, which judges its figures by it.
  void EndStep(bool Skipped) {
    if (!Log) return;
    recording::TStep S;
    S.Number = static_cast<std::uint32_t>(Step + 1);
    S.BeginUs = StepBeginUs;
    S.EndUs = StepBeginUs = std::max(StepBeginUs, Log->Now());
    S.Outcome = Skipped           ? recording::TStep::Skipped
                : StepPackets > 0 ? recording::TStep::Done
                                  : recording::TStep::Nothing;
    Log->Step(S);
  }

  void BeginStep(DWORD Now) {
    StepBegin = Now;
    StepPackets = 0;
    if (Log && Step == 0) StepBeginUs = Log->Now();
    DataLine("step " + std::to_string(Step + 1) + "/" + std::to_string(kCheckStepCount) + ": " +
             kCheckSteps[Step].Instruction + " (" + std::to_string(kCheckSteps[Step].Seconds) +
             " s; Enter skips)");
  }

  std::string Seen() const {
    std::string Out;
    auto Add = [&Out](const std::string& S) {
      if (!Out.empty()) Out.append(", ");
      Out.append(S);
    };
    if (PenSeen) Add("pen seen");
    if (TouchSeen) Add("touching");
    if (TiltSeen) Add("tilt seen");
    if (SideButtons) {
      std::string Numbers;
      for (unsigned B = 0; B < 32; ++B)
        if (SideButtons & (1u << B)) {
          if (!Numbers.empty()) Numbers.append(" ");
          Numbers.append(std::to_string(B));
        }
      Add("side buttons " + Numbers);
    }
    if (EraserSeen) Add("eraser seen");
    return Out;
  }

  bool Started = false, WindowSkip = false;
  std::size_t Step = 0;
  DWORD StepBegin = 0;
  bool PenSeen = false, InRange = false, Touching = false, TouchSeen = false;
  bool Eraser = false, EraserSeen = false, HaveTilt = false, TiltSeen = false;
  std::uint32_t SideButtons = 0, Pressure = 0;
  std::int32_t FirstTilt[2] = {};
  TStepLog* Log = nullptr;
  std::uint64_t StepBeginUs = 0, StepPackets = 0;
};

// The report made from the recording, its verdicts printed; the exit code
// as --report's.
int Report(const std::string& Rec, const std::string& Html) {
  const analysis::TFileResult R = analysis::ReportFile(Rec, Html);
  if (!R.Error.empty()) ErrorLine(R.Error);
  DataText(R.Out);
  if (R.Exit == 0) DataLine("recording: " + Rec);
  return R.Exit;
}

}  // namespace

int RunCheck(const TCheckOptions& Options, HMODULE Library) {
  std::string Error;
  if (!MakeFolders(Options.Dir, Error)) {
    ErrorLine(Error);
    return 1;
  }
  const std::string Rec = JoinPath(Options.Dir, "tablet.rec");
  const std::string Html = JoinPath(Options.Dir, "report.html");
  DataLine("Tablet health check: " + std::to_string(kCheckStepCount) + " steps, about " +
           std::to_string(analysis::CheckSeconds()) +
           " s. Keep the pen over the window \"PelkWinTabInfo watch\".");
  ListenToConsole();
  // An Enter pressed before the check skips none of it.
  g_ConsoleSkip = false;
  TCheckGuide Guide;
  TRecordOptions Record{Rec, analysis::CheckSeconds() + 1, false, Options.ProgramVersion};
  Record.Guide = &Guide;
  Record.Steps = [&Guide](TStepLog* Log) { Guide.SetLog(Log); };
  Record.DriverCheck = true;
  int Recorded = 0;
  {
    // A driver that stops answering still leaves the report of what was
    // recorded: by now the recording is completed, its end naming the call.
    const TTimeoutClose Hung([&](const std::string& Call) {
      const bool Reported = Report(Rec, Html) == 0;
      if (Options.Hung) Options.Hung(Call, Reported);
    });
    Recorded = RunRecord(Record, Library);
  }
  // Without pen data (the recorder said so) the verdicts still follow.
  if (Recorded != 0 && Recorded != kExitNoPenData) return Recorded;
  // Ctrl+C, or the watch window closed: the rest is not measured.
  if (Guide.StepReached() < kCheckStepCount)
    DataLine("The check was stopped at step " + std::to_string(Guide.StepReached() + 1) + " of " +
             std::to_string(kCheckStepCount) + "; the report holds what was measured until then.");
  const int Reported = Report(Rec, Html);
  return Reported == 0 ? Recorded : Reported;
}

void WaitForEnter() {
  ListenToConsole();
  std::unique_lock<std::mutex> Held(g_EnterLock);
  const unsigned Before = g_Enters;
  g_EnterPressed.wait(Held, [Before] { return g_Enters != Before || g_ReaderEnded; });
}

}  // namespace infotool
