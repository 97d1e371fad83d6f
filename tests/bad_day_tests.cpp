// The recorder on the days it exists for: a driver call that never returns,
// a log-off, a console that takes no text, a driver out of memory. Each time
// the recording must come out whole under its own name and read back.
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "RecordingFile.h"
#include "ToolRunner.h"

namespace {

std::string TempDir() {
  const std::string Dir = ExeDir() + "bad-day-tmp\\";
  CreateDirectoryA(Dir.c_str(), nullptr);
  return Dir;
}

bool Exists(const std::string& Path) {
  return GetFileAttributesA(Path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Fresh(const std::string& Name) {
  const std::string File = TempDir() + Name;
  DeleteFileA(File.c_str());
  DeleteFileA((File + ".partial").c_str());
  return File;
}

// The simulated pen at 200 packets a second, with room in the queue.
std::vector<EnvSetting> Playback(const std::string& Setup = "") {
  return Simulated("queue=1024,1024" + (Setup.empty() ? "" : ";" + Setup), true);
}

// FILE is there, whole, with no FILE.partial beside it, and --analyze reads it.
recording::TRecording WholeRecording(const std::string& File) {
  recording::TRecording R;
  EXPECT_TRUE(Exists(File)) << File;
  EXPECT_FALSE(Exists(File + ".partial")) << File;
  recording::TParseError Error;
  EXPECT_TRUE(recording::ReadRecordingFile(File, R, Error)) << File << ": " << Error.Text();
  return R;
}

// A driver call that does not return: the tool still ends with 4, and the
// recording holds what came before, its end naming the call. WTClose comes
// after the recording is complete (so that a close that blocks at log-off
// cannot cost it): the file is whole and names no call, the console does.
TEST(BadDay, HungDriverCallKeepsTheRecording) {
  const struct {
    const char* Setup;
    bool Playback;
    const char* Call;   // how the end line and the message begin to name it
    bool Packets;       // packets were recorded before the hang
    bool Named = true;  // the recording's end names the call
  } Cases[] = {
      {"block=WTClose,1", true, "WTClose", true, false},
      {"block=WTPacket,60", true, "WTPacket", true},
      // The watch's read of the opened context.
      {"block=WTGetA,1", true, "WTGetA", false},
      // Among the items, before any context.
      {"block=WTInfoA,40", false, "WTInfoA(", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Setup);
    const std::string File = Fresh("hung.rec");
    std::vector<EnvSetting> Env = C.Playback ? Playback(C.Setup) : Simulated(C.Setup);
    Env.push_back({"PELKWINTABINFO_TIMEOUT", "2"});
    const ToolRun Run = RunTool("--record \"" + File + "\" --seconds 2", Env);
    EXPECT_EQ(Run.Exit, 4u) << Run.Err;
    EXPECT_NE(Run.Err.find(std::string("the driver did not return from ") + C.Call),
              std::string::npos)
        << Run.Err;
    EXPECT_NE(Run.Err.find("messages to " + File), std::string::npos) << Run.Err;
    const recording::TRecording R = WholeRecording(File);
    if (C.Named) {
      EXPECT_EQ(R.End.Hung.rfind(C.Call, 0), 0u) << R.End.Hung;
    } else {
      EXPECT_EQ(R.End.Hung, "");
    }
    EXPECT_FALSE(R.Items.empty());
    if (C.Packets) {
      EXPECT_GT(R.End.Packets, 0u);
    }
    const ToolRun Analyzed = RunTool("--analyze \"" + File + "\"", Simulated());
    EXPECT_EQ(Analyzed.Exit, 0u) << Analyzed.Err;
    EXPECT_EQ(Analyzed.Out.find("the session ended on a hung driver: " + R.End.Hung +
                                " did not return") != std::string::npos,
              C.Named)
        << Analyzed.Out;
  }
}

// The same in the guided check: the report is still made from what was
// recorded, its session-end row naming the call, before the tool ends with 4.
TEST(BadDay, HungDriverInTheCheckStillWritesTheReport) {
  const struct {
    const char* Setup;
    const char* Call;
  } Cases[] = {
      {"block=WTPacket,60", "WTPacket"},
      {"block=WTInfoA,40", "WTInfoA("},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Setup);
    const std::string Dir = TempDir() + "hung-check";
    const std::string Html = Fresh("hung-check\\report.html");
    Fresh("hung-check\\tablet.rec");
    std::vector<EnvSetting> Env = Simulated(C.Setup);
    Env.push_back({"SIMTAB_CHECK", "seed=3"});
    Env.push_back({"PELKWINTABINFO_TIMEOUT", "2"});
    const ToolRun Run = RunTool("--check --out \"" + Dir + "\"", Env);
    EXPECT_EQ(Run.Exit, 4u) << Run.Err;
    const recording::TRecording R = WholeRecording(Dir + "\\tablet.rec");
    EXPECT_EQ(R.End.Hung.rfind(C.Call, 0), 0u) << R.End.Hung;
    EXPECT_NE(Run.Out.find("the session ended on a hung driver: " + R.End.Hung), std::string::npos)
        << Run.Out;
    EXPECT_NE(Run.Out.find("report: " + Html), std::string::npos) << Run.Out;
    std::ifstream File(Html, std::ios::binary);
    const std::string Report((std::istreambuf_iterator<char>(File)),
                             std::istreambuf_iterator<char>());
    EXPECT_NE(
        Report.find("<td>Session end</td><td>the session ended on a hung driver: " + R.End.Hung),
        std::string::npos)
        << Report.substr(0, 2000);
  }
}

// A program with windows learns of a log-off or shut-down only through
// WM_QUERYENDSESSION and WM_ENDSESSION, and the system may end it as soon as
// the second returns, or about five seconds after it was sent: sent here as
// the system sends them, then the process is ended as the system ends it. A
// driver whose WTClose blocks (its service stopping too) cannot cost the
// recording or the console's last lines, under the default timeout.
TEST(BadDay, LogOffFinishesTheRecording) {
  const struct {
    const char* Setup;
    bool Blocks;
  } Cases[] = {{"", false}, {"block=WTClose,1", true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Setup);
    const std::string File = Fresh("logoff.rec");
    LRESULT Query = 0;
    bool Sent = false;
    DWORD EndMs = 0;
    const ToolRun Run = RunTool(
        "--record \"" + File + "\" --seconds 60", Playback(C.Setup),
        ExeDir() + "PelkWinTabInfo.exe", "", [&](const ToolProcess& P) {
          ASSERT_TRUE(P.WaitForOut("Watching", 30000));
          Sleep(1500);  // packets to record
          HWND Window = FindWindowA("PelkWinTabInfoWatch", nullptr);
          ASSERT_NE(Window, nullptr);
          DWORD_PTR Answer = 0;
          Sent = SendMessageTimeoutA(Window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK,
                                     5000, &Answer) != 0;
          Query = static_cast<LRESULT>(Answer);
          const DWORD Start = GetTickCount();
          const bool Ended = SendMessageTimeoutA(Window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF,
                                                 SMTO_BLOCK, 5000, &Answer) != 0;
          EndMs = GetTickCount() - Start;
          Sent = Sent && (Ended || C.Blocks);
          TerminateProcess(P.hProcess, 0x77);
        });
    EXPECT_TRUE(Sent);
    EXPECT_EQ(Query, TRUE) << "the watch must not refuse the end of the session";
    EXPECT_EQ(Run.Exit, 0x77u);
    if (!C.Blocks) {
      EXPECT_LT(EndMs, 4000u) << "the end is written within the system's time";
    }
    std::printf("log-off%s: WM_ENDSESSION took %lu ms\n", C.Blocks ? " (WTClose blocking)" : "",
                static_cast<unsigned long>(EndMs));
    EXPECT_FALSE(Exists(File + ".partial"));
    const recording::TRecording R = WholeRecording(File);
    EXPECT_GT(R.End.Packets, 0u);
    EXPECT_TRUE(R.End.Hung.empty());
    // The console's last lines were out before the process was ended.
    EXPECT_NE(Run.Out.find("summary:"), std::string::npos) << Run.Out;
    EXPECT_NE(Run.Err.find("messages to " + File), std::string::npos) << Run.Err;
    const ToolRun Analyzed = RunTool("--analyze \"" + File + "\"", Simulated());
    EXPECT_EQ(Analyzed.Exit, 0u) << Analyzed.Err;
  }
}

// A driver whose WTGetA fails does not say what it granted: the packets are
// read as asked, the tool says so, and the recording marks its context so.
TEST(BadDay, NoWordOnTheGrantReadsAsAsked) {
  const std::string File = Fresh("nogrant.rec");
  const ToolRun Run = RunTool("--record \"" + File + "\" --seconds 2", Playback("fail=WTGetA"));
  EXPECT_EQ(Run.Exit, 0u) << Run.Err;
  EXPECT_NE(Run.Err.find("the driver did not say which packet fields it granted (WTGetA failed); "
                         "packets are read as asked"),
            std::string::npos)
      << Run.Err;
  const recording::TRecording R = WholeRecording(File);
  ASSERT_TRUE(R.Context);
  EXPECT_FALSE(R.Context->Granted);
  ASSERT_TRUE(R.Context->Asked);
  EXPECT_EQ(*R.Context->Asked, R.Context->Log.lcPktData);
  EXPECT_GT(R.End.Packets, 0u);
}

// A pipe whose buffer is full and which nobody reads, as a console held by a
// selection or a stalled consumer is: every write to it blocks until the
// test reads.
struct FullPipe {
  HANDLE Read = nullptr, Write = nullptr;
  std::thread Filler;
  std::atomic<unsigned> Chunks{0};
  std::atomic<bool> Stop{false};  // set before the test reads: the filler's last write ends
  static constexpr DWORD kChunk = 1024;

  bool Make() {
    SECURITY_ATTRIBUTES Inherit{sizeof(Inherit), nullptr, TRUE};
    if (!CreatePipe(&Read, &Write, &Inherit, kChunk)) return false;
    SetHandleInformation(Read, HANDLE_FLAG_INHERIT, 0);
    HANDLE Own = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), Write, GetCurrentProcess(), &Own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
      return false;
    Filler = std::thread([this, Own] {
      const std::string Fill(kChunk, '#');
      DWORD Written = 0;
      while (!Stop.load() && WriteFile(Own, Fill.data(), kChunk, &Written, nullptr)) ++Chunks;
      CloseHandle(Own);
    });
    // Full once the filler has stopped getting anywhere.
    unsigned Last = ~0u;
    for (int I = 0; I < 100 && Chunks.load() != Last; ++I) {
      Last = Chunks.load();
      Sleep(200);
    }
    return Chunks.load() == Last;
  }
};

TEST(BadDay, StalledOutputDoesNotStallTheWatch) {
  const std::string File = Fresh("stalled.rec");
  FullPipe Out;
  ASSERT_TRUE(Out.Make());
  SECURITY_ATTRIBUTES Inherit{sizeof(Inherit), nullptr, TRUE};
  HANDLE Nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &Inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA Start{};
  Start.cb = sizeof(Start);
  Start.dwFlags = STARTF_USESTDHANDLES;
  Start.hStdInput = Nul;
  Start.hStdOutput = Out.Write;
  Start.hStdError = Out.Write;
  const std::string Exe = ExeDir() + "PelkWinTabInfo.exe";
  std::string Command = "\"" + Exe + "\" --record \"" + File + "\" --seconds 3";
  std::vector<char> Env = Environment(Playback());
  PROCESS_INFORMATION P{};
  BOOL Started = FALSE;
  for (int Attempt = 0; Attempt < 3 && !Started; ++Attempt)
    Started = CreateProcessA(Exe.c_str(), Command.data(), nullptr, nullptr, TRUE, 0, Env.data(),
                             nullptr, &Start, &P);
  CloseHandle(Out.Write);
  CloseHandle(Nul);
  ASSERT_TRUE(Started) << SystemError(GetLastError());

  // The watch runs its three seconds and completes the file while not one
  // line of its output has been taken.
  bool Recorded = false;
  for (int I = 0; I < 300 && !(Recorded = Exists(File)); ++I) Sleep(100);
  EXPECT_TRUE(Recorded) << "the recording waited for the console";
  EXPECT_EQ(WaitForSingleObject(P.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the process ended with lines still unwritten";

  // Once read, every line comes out, and the process ends.
  Out.Stop = true;
  std::string Text;
  char Buffer[4096];
  DWORD Read = 0;
  while (ReadFile(Out.Read, Buffer, sizeof(Buffer), &Read, nullptr) && Read > 0)
    Text.append(Buffer, Read);
  Out.Filler.join();
  EXPECT_EQ(WaitForSingleObject(P.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD Exit = 0;
  GetExitCodeProcess(P.hProcess, &Exit);
  CloseHandle(P.hProcess);
  CloseHandle(P.hThread);
  CloseHandle(Out.Read);
  EXPECT_EQ(Exit, 0u) << Text;
  EXPECT_NE(Text.find("Watching"), std::string::npos) << Text;
  EXPECT_NE(Text.find("messages to " + File), std::string::npos) << Text;

  // Packets came all through the session, not only before the first line.
  if (Recorded) {
    const recording::TRecording R = WholeRecording(File);
    std::uint64_t Last = 0;
    for (const auto& E : R.Events)
      if (E.IsPacket) Last = E.TimeUs;
    ASSERT_TRUE(R.Context);
    EXPECT_GT(Last, R.Context->TimeUs + 2000000u) << "no packets after the first seconds";
  }
}

// A driver that runs out of memory inside a call fails that call; the
// exception never reaches the program that called it.
TEST(BadDay, DriverOutOfMemoryFailsOnlyTheCall) {
  const struct {
    const char* Args;
    const char* Setup;
    unsigned Exit;
    const char* Says;  // on standard output or error
  } Cases[] = {
      // The first size query: the dump goes on without that item.
      {"", "oom=WTInfoA,1", 0, "Program: PelkWinTabInfo"},
      {"--watch 1", "oom=WTOpenA,1", 3, "the driver opened no context on the watch window"},
      {"--watch 2", "oom=WTPacket,20", 0, "Watching"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Args) + " " + C.Setup);
    const ToolRun Run = RunTool(C.Args, Playback(C.Setup));
    EXPECT_EQ(Run.Exit, C.Exit) << Run.Err;
    EXPECT_NE((Run.Out + Run.Err).find(C.Says), std::string::npos) << Run.Out << Run.Err;
    EXPECT_EQ(Run.Err.find("terminate"), std::string::npos) << Run.Err;
  }
}

}  // namespace

namespace {

// Queue calls that are stubs (every size refused, 0 answered) on a driver
// that delivers all the same: the watch says what the driver answered and
// measures the packets that come.
TEST(BadDay, StubQueueCallsStillWatch) {
  const ToolRun Run = RunTool("--watch 2", Playback("queuestubs=1"));
  EXPECT_EQ(Run.Exit, 0u) << Run.Err;
  EXPECT_TRUE(HasLine(Run.Out,
                      "Driver queue: the driver answers 0 (WTQueueSizeGet); watching whether "
                      "packets arrive; context on top; tilt reported."))
      << Run.Out;
  std::string Summary;
  for (const std::string& L : Lines(Run.Out))
    if (L.rfind("summary:", 0) == 0) Summary = L;
  EXPECT_NE(Summary.find(" packets "), std::string::npos) << Run.Out;
  EXPECT_EQ(Summary.find(" packets 0 "), std::string::npos) << Summary;
}

}  // namespace
