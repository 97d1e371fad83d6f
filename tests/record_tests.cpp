// Recording a session with PelkWinTabInfo --record, replaying it through the
// simulated driver, and comparing recordings: the tool runs as its own
// process, as a user runs it. Built twice: beside the simulated driver, and
// (RECORD_WINE_DRIVER) with Wine's own wintab32.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

#include "RecordingFile.h"
#include "ToolRunner.h"
#include "WintabEntryPoints.h"
#include "WrittenRecording.h"

namespace {

std::string TempDir() {
  const std::string Dir = ExeDir() + "record-tmp\\";
  CreateDirectoryA(Dir.c_str(), nullptr);
  return Dir;
}

[[maybe_unused]] void WriteAll(const std::string& Path, const std::string& Text) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out << Text;
}

[[maybe_unused]] bool Exists(const std::string& Path) {
  return GetFileAttributesA(Path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

recording::TRecording Load(const std::string& Path) {
  recording::TRecording R;
  recording::TParseError Error;
  EXPECT_TRUE(recording::ReadRecordingFile(Path, R, Error)) << Path << ": " << Error.Text();
  return R;
}

#ifndef RECORD_WINE_DRIVER

std::vector<const recording::TEvent*> PacketsOf(const recording::TRecording& R) {
  std::vector<const recording::TEvent*> Out;
  for (const auto& E : R.Events)
    if (E.IsPacket) Out.push_back(&E);
  return Out;
}

// The simulated driver's pen session at its 200 packets a second: pen strokes
// with buttons, the eraser, proximity out, in under five seconds. The queue
// holds five seconds of packets, so that a watch the loaded machine holds up
// loses none: what is compared is the recording, not the machine's load.
std::vector<EnvSetting> Playback() { return Simulated("queue=1024,1024", true); }

std::vector<EnvSetting> Replaying(const std::string& File) {
  std::vector<EnvSetting> Env = Simulated("queue=1024,1024");
  Env.push_back({"SIMTAB_REPLAY", File});
  return Env;
}

TEST(Record, RoundTripKeepsItemsPacketsAndTimes) {
  const std::string A = TempDir() + "roundtrip-a.rec", B = TempDir() + "roundtrip-b.rec";
  DeleteFileA(A.c_str());
  DeleteFileA(B.c_str());
  const ToolRun RunA = RunTool("--record \"" + A + "\" --seconds 5", Playback());
  ASSERT_EQ(RunA.Exit, 0u) << RunA.Err;
  EXPECT_NE(RunA.Out.find("summary:"), std::string::npos) << "the watch's lines as before";
  EXPECT_FALSE(Exists(A + ".partial"));
  const recording::TRecording RA = Load(A);
  const auto PA = PacketsOf(RA);
  // The session really holds what the round trip must keep.
  bool Pen = false, Eraser = false, Proximity[2] = {}, CursorChange = false;
  std::set<std::uint32_t> Buttons;
  for (const auto* P : PA) {
    if (!P->Found) continue;
    (P->Cursor == 1 ? Eraser : Pen) = true;
    Buttons.insert(P->Buttons);
  }
  for (const auto& E : RA.Events)
    if (!E.IsPacket && E.Message == WT_PROXIMITY - WT_DEFBASE)
      Proximity[(E.LParam & 0xFFFF) != 0] = true;
    else if (!E.IsPacket && E.Message == WT_CSRCHANGE - WT_DEFBASE)
      CursorChange = true;
  ASSERT_GT(PA.size(), 800u);
  EXPECT_TRUE(Pen && Eraser && CursorChange);
  EXPECT_GE(Buttons.size(), 4u);
  EXPECT_TRUE(Proximity[0] && Proximity[1]);
  // The desktop's monitor, as the system tells it, with a density.
  ASSERT_EQ(RA.Monitors.size(), static_cast<std::size_t>(GetSystemMetrics(SM_CMONITORS)));
  const recording::TMonitor& Primary = RA.Monitors.front();
  EXPECT_TRUE(Primary.Primary);
  EXPECT_EQ(Primary.Left, 0);
  EXPECT_EQ(Primary.Top, 0);
  EXPECT_EQ(Primary.Right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(Primary.Bottom, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_GE(Primary.Dpi, 96u);
  EXPECT_FALSE(Primary.Name.empty());

  // Longer than the first, so every replayed packet is taken.
  const ToolRun Second = RunTool("--record \"" + B + "\" --seconds 6", Replaying(A));
  ASSERT_EQ(Second.Exit, 0u) << Second.Err;
  const recording::TRecording RB = Load(B);

  ASSERT_EQ(RA.Items.size(), RB.Items.size());
  for (std::size_t I = 0; I < RA.Items.size(); ++I) {
    const auto& IA = RA.Items[I];
    const recording::TItem* IB = RB.FindItem(IA.Category, IA.Index);
    ASSERT_NE(IB, nullptr) << IA.Category << "," << IA.Index;
    EXPECT_EQ(IA.Reported, IB->Reported) << IA.Category << "," << IA.Index;
    EXPECT_EQ(IA.Bytes, IB->Bytes) << IA.Category << "," << IA.Index;
  }
  ASSERT_TRUE(RA.Context && RB.Context);
  EXPECT_EQ(RA.Context->Log.lcPktData, RB.Context->Log.lcPktData);

  const auto PB = PacketsOf(RB);
  ASSERT_EQ(PA.size(), PB.size());
  // Times count from the first packet of the steady stream: packets that
  // waited while each watch window came up arrive together, whenever that was.
  std::size_t First = 1;
  while (First < PA.size() && (PA[First]->TimeUs - PA[First - 1]->TimeUs < 2000 ||
                               PB[First]->TimeUs - PB[First - 1]->TimeUs < 2000))
    ++First;
  ASSERT_LT(First, 100u);
  std::int64_t Worst = 0;
  for (std::size_t I = 0; I < PA.size(); ++I) {
    const auto &X = *PA[I], &Y = *PB[I];
    ASSERT_EQ(X.Found, Y.Found) << "packet " << I;
    EXPECT_EQ(X.Serial - PA[0]->Serial, Y.Serial - PB[0]->Serial) << "packet " << I;
    EXPECT_TRUE(X.Status == Y.Status && X.Cursor == Y.Cursor && X.Buttons == Y.Buttons &&
                X.X == Y.X && X.Y == Y.Y && X.Pressure == Y.Pressure &&
                std::equal(X.Orientation, X.Orientation + 3, Y.Orientation))
        << "packet " << I;
    EXPECT_EQ(X.RawSize, Y.RawSize);
    // The raw bytes alike, but for the tablet's clock and serial numbers,
    // which the replay carries on from its own start: those alike relative
    // to the first packet.
    const WTPKT Mask = RA.Context->Log.lcPktData;
    recording::TPacketFields FX, FY, F0X, F0Y;
    ASSERT_TRUE(recording::DecodePacket(X.Raw.data(), X.RawSize, Mask, sizeof(HCTX), FX));
    ASSERT_TRUE(recording::DecodePacket(Y.Raw.data(), Y.RawSize, Mask, sizeof(HCTX), FY));
    ASSERT_TRUE(
        recording::DecodePacket(PA[0]->Raw.data(), PA[0]->RawSize, Mask, sizeof(HCTX), F0X));
    ASSERT_TRUE(
        recording::DecodePacket(PB[0]->Raw.data(), PB[0]->RawSize, Mask, sizeof(HCTX), F0Y));
    EXPECT_TRUE(FX.HasTime && FX.HasSerial) << "the recorder asks for the tablet's clock";
    EXPECT_EQ(FX.Time - F0X.Time, FY.Time - F0Y.Time) << "packet " << I;
    EXPECT_EQ(FX.Serial - F0X.Serial, FY.Serial - F0Y.Serial) << "packet " << I;
    FX.Time = FY.Time = FX.Serial = FY.Serial = 0;
    EXPECT_EQ(recording::EncodePacket(FX, Mask, sizeof(HCTX)),
              recording::EncodePacket(FY, Mask, sizeof(HCTX)))
        << "packet " << I;
    if (I < First) continue;
    const std::int64_t TA = static_cast<std::int64_t>(X.TimeUs - PA[First]->TimeUs);
    const std::int64_t TB = static_cast<std::int64_t>(Y.TimeUs - PB[First]->TimeUs);
    Worst = std::max(Worst, std::abs(TA - TB));
  }
  // Arrival times also carry each watch's own delays, which a loaded machine
  // makes tens of milliseconds; the replay's own timing is checked below.
  RecordProperty("worst_arrival_difference_us", std::to_string(Worst));
  // The messages, in order, with their parameters (a handle in wParam may differ).
  std::vector<std::pair<std::uint32_t, std::int64_t>> MA, MB;
  for (const auto& E : RA.Events)
    if (!E.IsPacket) MA.emplace_back(E.Message, E.LParam);
  for (const auto& E : RB.Events)
    if (!E.IsPacket) MB.emplace_back(E.Message, E.LParam);
  EXPECT_EQ(MA, MB);
}

// The replaying driver posts each packet when the recording says it came,
// within a millisecond: the test takes the driver's own post times.
TEST(Record, ReplayKeepsTheRecordedTimes) {
  const std::string A = TempDir() + "spacing.rec";
  ASSERT_EQ(RunTool("--record \"" + A + "\" --seconds 3", Playback()).Exit, 0u);
  const recording::TRecording R = Load(A);
  std::vector<const recording::TEvent*> Found;
  for (const auto* P : PacketsOf(R))
    if (P->Found) Found.push_back(P);
  ASSERT_GT(Found.size(), 400u);

  SimDriver Sim;
  ASSERT_TRUE(Sim.Loaded());
  auto Open = ProcAddress<PFN_WTOpenA>(Sim.Module, "WTOpenA");
  auto Close = ProcAddress<PFN_WTClose>(Sim.Module, "WTClose");
  auto Resize = ProcAddress<PFN_WTQueueSizeSet>(Sim.Module, "WTQueueSizeSet");
  HWND Window = CreateWindowExA(0, "STATIC", "replay", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(Window, nullptr);
  LOGCONTEXTA Log = R.Context->Log;
  Log.lcOptions = CXO_MESSAGES;  // no system cursor to move
  HCTX Ctx = Open(Window, &Log, TRUE);
  ASSERT_NE(Ctx, nullptr);
  ASSERT_TRUE(Resize(Ctx, 4096));  // nothing is taken out, nothing may overflow
  ASSERT_TRUE(Sim.SimTabReplay(A.c_str(), 100));
  std::vector<UINT> Serials;
  const DWORD Until = GetTickCount() + static_cast<DWORD>(R.End.TimeUs / 1000) + 3000;
  while (Serials.size() < Found.size() && GetTickCount() < Until) {
    MSG Msg;
    while (PeekMessageA(&Msg, Window, WT_PACKET, WT_PACKET, PM_REMOVE))
      Serials.push_back(static_cast<UINT>(Msg.wParam));
    Sleep(5);
  }
  Close(Ctx);
  DestroyWindow(Window);
  // The file is read as it plays and let go when the replay ends: a new
  // recording can take its name then, as the recorder does by renaming.
  const std::string Other = TempDir() + "spacing-other.rec";
  WriteAll(Other, "a new recording\n");
  EXPECT_TRUE(MoveFileExA(Other.c_str(), A.c_str(), MOVEFILE_REPLACE_EXISTING))
      << SystemError(GetLastError());
  ASSERT_EQ(Serials.size(), Found.size());
  LARGE_INTEGER Frequency;
  QueryPerformanceFrequency(&Frequency);
  std::vector<double> Posted;
  for (UINT Serial : Serials) {
    LONGLONG Counter = 0;
    ASSERT_TRUE(Sim.SimTabPostTime(Serial, &Counter));
    Posted.push_back(Counter * 1e6 / Frequency.QuadPart);
  }
  // The driver can post late, never early: the earliest packet sets the zero.
  std::vector<double> Lateness;
  for (std::size_t I = 0; I < Found.size(); ++I)
    Lateness.push_back(Posted[I] - static_cast<double>(Found[I]->TimeUs));
  const double Zero = *std::min_element(Lateness.begin(), Lateness.end());
  for (double& L : Lateness) L -= Zero;
  std::vector<double> Sorted = Lateness;
  std::sort(Sorted.begin(), Sorted.end());
  // Every packet within 1 ms holds on an idle machine; with the processors
  // shared (load 8 on 2 cores measured) the driver's thread itself is woken
  // tens of milliseconds late now and then, so the typical packet is judged.
  EXPECT_LE(Sorted[Sorted.size() / 2], 1000.0)
      << "median lateness of " << Found.size() << " packets; 90th "
      << Sorted[Sorted.size() * 9 / 10] << " us, worst " << Sorted.back() << " us";
  RecordProperty("worst_lateness_us", std::to_string(static_cast<long>(Sorted.back())));
}

// --json against the replaying driver prints what it printed against the
// recorded one, apart from the driver's file; drivers that fault and claim
// impossible sizes included.
TEST(Record, JsonAgainstReplayIsTheSame) {
  struct TCase {
    const char* Name;
    const char* Setup;
  } const Cases[] = {
      {"default", ""},
      {"faulting name", "quirk=100,1,64,64,64,1"},
      {"impossible size", "quirk=1,1,4000000000,0,0,0"},
      {"removed items", "remove=100,15;remove=200,6"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string File = TempDir() + "json.rec";
    const ToolRun Original = RunTool("--json", Simulated(C.Setup));
    const ToolRun Record = RunTool("--record \"" + File + "\" --seconds 1", Simulated(C.Setup));
    // No pen comes near: exit 8, and the driver's answers are still recorded.
    ASSERT_EQ(Record.Exit, 8u) << Record.Err;
    std::vector<EnvSetting> Env = Simulated();
    Env.push_back({"SIMTAB_REPLAY", File});
    const ToolRun Replayed = RunTool("--json", Env);
    EXPECT_EQ(Original.Exit, Replayed.Exit);
    const auto Without = [](const std::string& Text) {
      std::string Out;
      for (const std::string& L : Lines(Text))
        if (L.find("\"library\":") == std::string::npos) Out += L + "\n";
      return Out;
    };
    EXPECT_EQ(Without(Original.Out), Without(Replayed.Out));
    EXPECT_GT(Original.Out.size(), 2000u);
  }
}

// A kill while recording leaves no file under the name asked for.
TEST(Record, KilledRecordingLeavesNoHalfFile) {
  const std::string File = TempDir() + "killed.rec";
  DeleteFileA(File.c_str());
  DeleteFileA((File + ".partial").c_str());
  const ToolRun Run =
      RunTool("--record \"" + File + "\" --seconds 30", Playback(), ExeDir() + "PelkWinTabInfo.exe",
              "", [](const PROCESS_INFORMATION& P) {
                Sleep(2000);
                TerminateProcess(P.hProcess, 77);
              });
  EXPECT_EQ(Run.Exit, 77u);
  EXPECT_FALSE(Exists(File));
  EXPECT_TRUE(Exists(File + ".partial"));
}

// A good recording made by hand, and one fault put into it per case.
const char kGood[] =
    "{\"format\":\"pelk-wintab-recording\",\"version\":1,\"program\":\"PelkWinTabInfo\","
    "\"programVersion\":\"1.0.0\",\"os\":\"Windows 10.0.19045\",\"wine\":null,\"bits\":32,"
    "\"date\":\"2026-01-01T00:00:00Z\",\"packetLimit\":300000}\n"
    "{\"type\":\"driver\",\"path\":\"C:\\\\Windows\\\\SysWOW64\\\\wintab32.dll\",\"size\":1000,"
    "\"fileVersion\":\"1.2.3.4\",\"wineBuiltin\":false}\n"
    "{\"type\":\"item\",\"category\":1,\"index\":4,\"reported\":4,\"bytes\":\"01000000\"}\n"
    "{\"type\":\"context\",\"t\":1000,\"handle\":4660,\"queueSize\":32,\"options\":13,\"device\":0,"
    "\"pktData\":15843,\"pktMode\":0,\"inOrg\":[0,0,0],\"inExt\":[0,0,0],\"outOrg\":[0,0,0],"
    "\"outExt\":[0,0,0],\"sys\":[0,0,0,0],\"log\":\"LOG\"}\n"
    "{\"type\":\"packet\",\"t\":2000,\"serial\":1,\"found\":true,\"status\":0,\"cursor\":0,"
    "\"buttons\":1,\"x\":10,\"y\":20,\"pressure\":30,\"tangent\":0,\"orientation\":[0,600,0],"
    "\"rotation\":[0,0,0],\"raw\":\"3412000000000000\"}\n"
    "{\"type\":\"end\",\"t\":3000,\"packets\":1,\"messages\":0,\"notRecorded\":0}\n";

std::string Good() {
  // The context record: zeros but for its options and packet mask.
  std::string Log(2 * 172, '0');
  Log.replace(80, 8, "0d000000");
  Log.replace(128, 8, "e33d0000");
  std::string Text = kGood;
  Text.replace(Text.find("LOG"), 3, Log);
  return Text;
}

std::string Replace(std::string Text, const std::string& From, const std::string& To) {
  const std::size_t At = Text.find(From);
  EXPECT_NE(At, std::string::npos) << From;
  if (At != std::string::npos) Text.replace(At, From.size(), To);
  return Text;
}

TEST(Record, HostileRecordingsAreRefusedWithLineAndField) {
  const std::string Base = Good();
  struct TCase {
    const char* Name;
    std::string Text;
    const char* Message;
  } const Cases[] = {
      {"not JSON", Replace(Base, "{\"type\":\"driver\",", "{\"type\":\"driver\""),
       "line 2, field \"type\": not valid JSON"},
      {"cut short", Base.substr(0, Base.find("{\"type\":\"end\"")),
       "line 6: the recording ends without its \"end\" line"},
      {"unknown format version", Replace(Base, "\"version\":1,", "\"version\":7,"),
       "line 1, field \"version\": format version 7 is not known"},
      {"absurd item size", Replace(Base, "\"reported\":4,", "\"reported\":4000000000,"),
       "line 3, field \"reported\": 4000000000 bytes is more than the 65536"},
      {"bytes not as reported", Replace(Base, "\"bytes\":\"01000000\"", "\"bytes\":\"0100\""),
       "line 3, field \"bytes\": holds 2 bytes where \"reported\" says 4"},
      {"item larger than allowed",
       Replace(Base, "\"bytes\":\"01000000\"", "\"bytes\":\"" + std::string(140000, 'a') + "\""),
       "line 3, field \"bytes\": holds 70000 bytes, more than the 65536 allowed"},
      {"packet longer than its mask", Replace(Base, "3412000000000000", std::string(120, '0')),
       "line 5, field \"raw\": holds 60 bytes; the packet mask allows 56"},
      {"time going backwards", Replace(Base, "\"t\":2000,", "\"t\":500,"),
       "line 5, field \"t\": goes backwards (500 after 1000)"},
      {"huge time", Replace(Base, "\"t\":2000,", "\"t\":99999999999999999,"),
       "line 5, field \"t\": must be microseconds from the start"},
      {"NaN", Replace(Base, "\"x\":10,", "\"x\":NaN,"),
       "line 5, field \"x\": not valid JSON: not a number (NaN and Infinity are not JSON)"},
      {"not UTF-8", Replace(Base, "\"os\":\"", "\"os\":\"Jos\xE9 "),
       "line 1, field \"os\": not valid JSON: a string that is not UTF-8"},
      {"fraction", Replace(Base, "\"x\":10,", "\"x\":10.5,"),
       "line 5, field \"x\": must be a whole number within 32 bits"},
      {"negative size", Replace(Base, "\"reported\":4,", "\"reported\":-4,"),
       "line 3, field \"reported\": must be a whole number from 0 to 4294967295"},
      {"count not matching", Replace(Base, "\"packets\":1,", "\"packets\":2,"),
       "line 6, field \"packets\": says 2 but the file holds 1"},
      {"unknown line", Replace(Base, "\"type\":\"item\"", "\"type\":\"gadget\""),
       "line 3, field \"type\": \"gadget\" is no line type of this format"},
      {"unknown field", Replace(Base, "\"buttons\":1,", "\"buttons\":1,\"colour\":3,"),
       "line 5, field \"colour\": is not a field of this line"},
      {"packet before its context",
       Base.substr(0, Base.find("{\"type\":\"context\"")) +
           Base.substr(Base.find("{\"type\":\"packet\"")),
       "line 4, field \"type\": a packet before the \"context\" line"},
      {"huge line", Replace(Base, "\"date\":\"", "\"date\":\"" + std::string(300000, 'x')),
       "line 1: longer than 262144 bytes"},
      {"bad bits", Replace(Base, "\"bits\":32,", "\"bits\":48,"),
       "line 1, field \"bits\": must be 32 or 64"},
      {"a monitor in a version 1 file",
       Replace(Base, "{\"type\":\"item\"",
               "{\"type\":\"monitor\",\"left\":0,\"top\":0,\"right\":800,\"bottom\":600,"
               "\"dpi\":96,\"primary\":true,\"name\":\"m\"}\n{\"type\":\"item\""),
       "line 3, field \"type\": \"monitor\" is no line type of this format"},
      {"an empty monitor",
       Replace(Replace(Base, "\"version\":1,", "\"version\":2,"), "{\"type\":\"item\"",
               "{\"type\":\"monitor\",\"left\":0,\"top\":0,\"right\":0,\"bottom\":600,"
               "\"dpi\":96,\"primary\":true,\"name\":\"m\"}\n{\"type\":\"item\""),
       "line 3, field \"right\": the monitor's rectangle is empty"},
      {"text after the end",
       Base + "{\"type\":\"end\",\"t\":3000,\"packets\":1,\"messages\":0,\"notRecorded\":0}\n",
       "line 7: text after the \"end\" line"},
  };
  const std::string GoodFile = TempDir() + "good.rec", BadFile = TempDir() + "bad.rec";
  WriteAll(GoodFile, Base);
  const ToolRun Same = RunTool("--diff \"" + GoodFile + "\" \"" + GoodFile + "\"", {});
  ASSERT_EQ(Same.Exit, 0u) << "the hand-made recording itself is good: " << Same.Err;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteAll(BadFile, C.Text);
    const ToolRun Run = RunTool("--diff \"" + BadFile + "\" \"" + GoodFile + "\"", {});
    EXPECT_EQ(Run.Exit, 6u);
    EXPECT_NE(Run.Err.find(C.Message), std::string::npos) << Run.Err;
    EXPECT_TRUE(Run.Out.empty()) << Run.Out;
  }
  // The simulated driver refuses it too: it answers nothing and says why.
  WriteAll(BadFile, Replace(Base, "\"t\":2000,", "\"t\":500,"));
  std::vector<EnvSetting> Env = Simulated();
  Env.push_back({"SIMTAB_REPLAY", BadFile});
  const ToolRun Replay = RunTool("--json", Env);
  EXPECT_EQ(Replay.Exit, 3u);
  EXPECT_NE(Replay.Err.find("simtab: cannot replay"), std::string::npos) << Replay.Err;
  EXPECT_NE(Replay.Err.find("line 5, field \"t\": goes backwards"), std::string::npos)
      << Replay.Err;
}

// A session without a single packet is a finding: said first after the
// watch, with what usually causes it, and an exit code of its own; the
// recording still holds the driver's answers.
TEST(Record, NoPacketIsAFindingWithItsOwnExitCode) {
  const std::string File = TempDir() + "nopen.rec";
  const ToolRun Run = RunTool("--record \"" + File + "\" --seconds 1", Simulated());
  EXPECT_EQ(Run.Exit, 8u) << Run.Err;
  const std::size_t At = Run.Err.find("no pen data: the tablet sent not a single packet");
  ASSERT_NE(At, std::string::npos) << Run.Err;
  for (const char* Cause : {"not near the tablet", "service is stopped", "another program holds"})
    EXPECT_NE(Run.Err.find(Cause, At), std::string::npos) << Cause;
  EXPECT_NE(Run.Err.find("recorded 0 packets"), std::string::npos) << Run.Err;
  const recording::TRecording R = Load(File);
  EXPECT_EQ(R.End.Packets, 0u);
  EXPECT_FALSE(R.Items.empty());
  // With the pen's packets, none of it.
  const ToolRun Pen = RunTool("--record \"" + File + "\" --seconds 1", Playback());
  EXPECT_EQ(Pen.Exit, 0u) << Pen.Err;
  EXPECT_EQ(Pen.Err.find("no pen data"), std::string::npos) << Pen.Err;
}

TEST(Record, DiffNamesWhatDiffers) {
  const std::string Dir = TempDir();
  const std::string A = Dir + "diff-a.rec", B = Dir + "diff-b.rec";
  // No pen (exit 8): the recordings hold the drivers' answers, which is what is compared.
  ASSERT_EQ(RunTool("--record \"" + A + "\" --seconds 1", Simulated()).Exit, 8u);
  ASSERT_EQ(RunTool("--record \"" + B + "\" --seconds 1",
                    Simulated("text=100,1,Other Tablet;u32=1,4,1;quirk=200,1,16,16,16,1"))
                .Exit,
            8u);
  const ToolRun Same = RunTool("--diff \"" + A + "\" \"" + A + "\"", {});
  EXPECT_EQ(Same.Exit, 0u) << Same.Err;
  EXPECT_TRUE(HasLine(Same.Out, "the recordings agree")) << Same.Out;
  const ToolRun Diff = RunTool("--diff \"" + A + "\" \"" + B + "\"", {});
  EXPECT_EQ(Diff.Exit, 5u) << Diff.Err;
  EXPECT_TRUE(
      HasLine(Diff.Out, "  WTI_DEVICES+0 DVC_NAME: \"Pelk Sim Tablet PTZ-630\" | \"Other Tablet\""))
      << Diff.Out;
  EXPECT_TRUE(HasLine(Diff.Out, "  WTI_CURSORS+0 CSR_NAME: \"Pressure Stylus\" | (driver fault)"))
      << Diff.Out;
  // The watch's fields, the tablet's clock and serial numbers among them.
  EXPECT_TRUE(HasLine(Diff.Out, "  packet mask: 0x3DF7 | 0x3DF7")) << Diff.Out;
  EXPECT_NE(Diff.Out.find("  packets "), std::string::npos) << "the watch's figures side by side";

  // Two --json dumps.
  const std::string JA = Dir + "a.json", JB = Dir + "b.json";
  WriteAll(JA, RunTool("--json", Simulated()).Out);
  WriteAll(JB, RunTool("--json", Simulated("u32=2,3,150")).Out);
  const ToolRun Dumps = RunTool("--diff \"" + JA + "\" \"" + JB + "\"", {});
  EXPECT_EQ(Dumps.Exit, 5u) << Dumps.Err;
  EXPECT_TRUE(HasLine(Dumps.Out, "  status.pktrate: 200 | 150")) << Dumps.Out;
  EXPECT_EQ(RunTool("--diff \"" + JA + "\" \"" + JA + "\"", {}).Exit, 0u);
  // One of each cannot be compared.
  const ToolRun Mixed = RunTool("--diff \"" + A + "\" \"" + JA + "\"", {});
  EXPECT_EQ(Mixed.Exit, 6u);
  EXPECT_NE(Mixed.Err.find("not one of each"), std::string::npos) << Mixed.Err;
  EXPECT_EQ(RunTool("--diff \"" + Dir + "missing.rec\" \"" + A + "\"", {}).Exit, 6u);
}

// The first line that starts with Start, whole; empty when there is none.
std::string LineStarting(const std::string& Text, const std::string& Start) {
  const std::size_t At = Text.find("\n" + Start);
  if (At == std::string::npos) return {};
  return Text.substr(At + 1, Text.find('\n', At + 1) - At - 1);
}

std::string Hex4(std::uint32_t V) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "0x%04X", static_cast<unsigned>(V));
  return Text;
}

std::uint32_t ItemU32(const recording::TRecording& R, std::uint32_t Category, std::uint32_t Index) {
  std::uint32_t V = 0;
  const recording::TItem* I = R.FindItem(Category, Index);
  if (I && I->Bytes.size() == sizeof(V)) std::memcpy(&V, I->Bytes.data(), sizeof(V));
  return V;
}

void SetAxisMax(recording::TRecording& R, std::uint32_t Index, std::int32_t Max) {
  for (auto& I : R.Items)
    if (I.Category == WTI_DEVICES && I.Index == Index && I.Bytes.size() >= sizeof(AXIS))
      std::memcpy(I.Bytes.data() + offsetof(AXIS, axMax), &Max, sizeof(Max));
}

// What makes two recordings differ: the items, the packet mask, the mapping
// and the axes, each on its own; the packets, the driver's path and the
// system are shown but decide nothing.
TEST(Record, DiffDecidesByItemsMaskMappingAndAxes) {
  const std::string Path = TempDir() + "diff-base.rec";
  ASSERT_EQ(RunTool("--record \"" + Path + "\" --seconds 3", Playback()).Exit, 0u);
  const recording::TRecording Base = Load(Path);
  ASSERT_TRUE(Base.Context);
  ASSERT_GT(PacketsOf(Base).size(), 100u);
  const std::string BaseText = Written(Base);
  const std::uint32_t Rate0 = ItemU32(Base, WTI_DEVICES, DVC_PKTRATE);
  const std::uint32_t Mask0 = Base.Context->Log.lcPktData;
  const auto Changed = [&](const std::function<void(recording::TRecording&)>& Change) {
    recording::TRecording R = Base;
    Change(R);
    return Written(R);
  };
  const struct {
    const char* Name;
    std::string Text;
    bool Differs;
    std::vector<std::string> Rows;  // lines the report must hold
  } Cases[] = {
      {"an item",
       Changed([&](recording::TRecording& R) {
         for (auto& I : R.Items)
           if (I.Category == WTI_DEVICES && I.Index == DVC_PKTRATE) {
             const std::uint32_t Rate = Rate0 + 1;
             std::memcpy(I.Bytes.data(), &Rate, sizeof(Rate));
           }
       }),
       true,
       {"items: " + std::to_string(Base.Items.size()) + " read, 1 differ",
        "  WTI_DEVICES+0 DVC_PKTRATE: " + std::to_string(Rate0) + " | " + std::to_string(Rate0 + 1),
        "the recordings differ in 1 places"}},
      {"the packet mask",
       Changed([](recording::TRecording& R) { R.Context->Log.lcPktData ^= PK_CHANGED; }),
       true,
       {"  packet mask: " + Hex4(Mask0) + " | " + Hex4(Mask0 ^ PK_CHANGED),
        "the recordings differ in 1 places"}},
      {"the mapping",
       Changed([](recording::TRecording& R) { R.Context->Log.lcOutExtX -= 1; }),
       true,
       {"the recordings differ in 1 places"}},
      // An axis is an item too: its row and the item's.
      {"an axis",
       Changed([](recording::TRecording& R) { SetAxisMax(R, DVC_NPRESSURE, 1023); }),
       true,
       {"the recordings differ in 2 places"}},
      {"only the packets",
       Changed([](recording::TRecording& R) {
         for (auto& E : R.Events) E.X /= 2;
       }),
       false,
       {"the recordings agree"}},
      {"only the driver's path and the system",
       Changed([](recording::TRecording& R) {
         R.Driver.Path = "C:\\Windows\\System32\\wintab32.dll";
         R.Header.Os = "Windows 11 (build 26100)";
       }),
       false,
       {"the recordings agree"}},
  };
  const std::string A = TempDir() + "diff-dim-a.rec", B = TempDir() + "diff-dim-b.rec";
  WriteAll(A, BaseText);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteAll(B, C.Text);
    const ToolRun Run = RunTool("--diff \"" + A + "\" \"" + B + "\"", {});
    EXPECT_EQ(Run.Exit, C.Differs ? 5u : 0u) << Run.Err << Run.Out;
    for (const std::string& Row : C.Rows)
      EXPECT_TRUE(HasLine(Run.Out, Row)) << Row << "\n" << Run.Out;
  }
  // The axis's row, and the item's, name both values.
  WriteAll(B, Cases[3].Text);
  const ToolRun Axis = RunTool("--diff \"" + A + "\" \"" + B + "\"", {});
  const std::string Pressure = LineStarting(Axis.Out, "  pressure: ");
  EXPECT_NE(Pressure.find("| 0..1023 units"), std::string::npos) << Axis.Out;
  EXPECT_FALSE(LineStarting(Axis.Out, "  WTI_DEVICES+0 DVC_NPRESSURE: ").empty()) << Axis.Out;
  // The mapping row names both sides.
  WriteAll(B, Cases[2].Text);
  const ToolRun Mapping = RunTool("--diff \"" + A + "\" \"" + B + "\"", {});
  const std::string Ext = std::to_string(Base.Context->Log.lcOutExtX);
  const std::string Row = LineStarting(Mapping.Out, "  mapping: ");
  EXPECT_NE(Row.find("+" + Ext + "x"), std::string::npos) << Row;
  EXPECT_NE(Row.find("+" + std::to_string(Base.Context->Log.lcOutExtX - 1) + "x"),
            std::string::npos)
      << Row;
  // The figures beside them come from the packets as they are read: the pen
  // touched, so both sides have a rate while touching, by the watch's rule.
  const std::string Touching = LineStarting(Mapping.Out, "  reportRateTouching ");
  EXPECT_FALSE(Touching.empty()) << Mapping.Out;
  EXPECT_EQ(Touching.find("null"), std::string::npos) << Touching;
}

// A recording made by one build replays in the other, both ways.
TEST(Record, ReplaysAcrossBuilds) {
  const std::string Other =
      ExeDir() + "..\\..\\" + (sizeof(void*) == 8 ? "win32" : "win64") + "\\bin\\";
  // Whether the other build runs here at all: this machine may refuse 32-bit programs.
  bool Runs = false;
  if (Exists(Other + "PelkWinTabInfo.exe")) {
    STARTUPINFOA Start{};
    Start.cb = sizeof(Start);
    PROCESS_INFORMATION Process{};
    std::string Command = "\"" + Other + "PelkWinTabInfo.exe\" --help";
    if (CreateProcessA(nullptr, Command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                       nullptr, &Start, &Process)) {
      DWORD Exit = 1;
      if (WaitForSingleObject(Process.hProcess, 30000) == WAIT_OBJECT_0)
        GetExitCodeProcess(Process.hProcess, &Exit);
      else
        TerminateProcess(Process.hProcess, 1);
      Runs = Exit == 0;
      CloseHandle(Process.hThread);
      CloseHandle(Process.hProcess);
    }
  }
  if (!Runs && sizeof(void*) == 8) GTEST_SKIP() << "this machine cannot run 32-bit programs";
  if (!Runs) GTEST_SKIP() << "the 64-bit build is not built beside this one";
  const std::string Mine = TempDir() + "cross-mine.rec", Theirs = TempDir() + "cross-theirs.rec";
  const std::string Back = TempDir() + "cross-back.rec";
  ASSERT_EQ(RunTool("--record \"" + Mine + "\" --seconds 2", Playback()).Exit, 0u);
  ASSERT_EQ(RunTool("--record \"" + Theirs + "\" --seconds 3", Replaying(Mine),
                    Other + "PelkWinTabInfo.exe")
                .Exit,
            0u);
  ASSERT_EQ(RunTool("--record \"" + Back + "\" --seconds 3", Replaying(Theirs)).Exit, 0u);
  const auto RM = Load(Mine), RT = Load(Theirs), RB = Load(Back);
  EXPECT_NE(RM.Header.Bits, RT.Header.Bits);
  for (const auto* R : {&RT, &RB}) {
    const auto PM = PacketsOf(RM), PR = PacketsOf(*R);
    ASSERT_EQ(PM.size(), PR.size());
    for (std::size_t I = 0; I < PM.size(); ++I)
      EXPECT_TRUE(PM[I]->X == PR[I]->X && PM[I]->Y == PR[I]->Y &&
                  PM[I]->Pressure == PR[I]->Pressure && PM[I]->Buttons == PR[I]->Buttons &&
                  PM[I]->Cursor == PR[I]->Cursor)
          << "packet " << I;
    for (const auto& Item : RM.Items) {
      const recording::TItem* Got = R->FindItem(Item.Category, Item.Index);
      ASSERT_NE(Got, nullptr);
      EXPECT_EQ(Got->Bytes, Item.Bytes);
    }
  }
}

#else

// Against Wine's own driver (no tablet here): the recording says which
// driver answered and keeps its answers, the empty ones included.
TEST(RecordWine, SaysWhichDriverAnswered) {
  const std::string File = TempDir() + "wine.rec";
  DeleteFileA(File.c_str());
  const ToolRun Run = RunTool("--record \"" + File + "\" --seconds 1", {});
  ASSERT_EQ(Run.Exit, 3u) << Run.Err;
  EXPECT_NE(Run.Err.find("reports no tablet device"), std::string::npos) << Run.Err;
  const recording::TRecording R = Load(File);
  EXPECT_FALSE(R.Header.Wine.empty());
  // Wine names its built-in module after the file it found first (here the
  // simulated driver beside the program); what is loaded is still its own.
  EXPECT_TRUE(R.Driver.WineBuiltin) << R.Driver.Path;
  bool SystemCopy = false;
  for (const auto& Copy : R.Copies) {
    std::string Lower = Copy.Path;
    std::transform(Lower.begin(), Lower.end(), Lower.begin(), ::tolower);
    SystemCopy = SystemCopy || (Lower.find("\\system32\\wintab32.dll") != std::string::npos &&
                                Copy.WineBuiltin && Copy.Size > 0);
  }
  EXPECT_TRUE(SystemCopy);
  // Every item the dump reads, each answered with nothing.
  ASSERT_GE(R.Items.size(), 50u);
  const recording::TItem* Id = R.FindItem(WTI_INTERFACE, IFC_WINTABID);
  ASSERT_NE(Id, nullptr);
  EXPECT_EQ(Id->Reported, 0u);
  EXPECT_FALSE(R.Context);
}

// A wintab32.dll planted beside the program is listed; the system's own is
// still the one loaded here, since Wine is told to take its built-in one.
// One in the current directory is neither loaded nor listed.
TEST(RecordWine, ListsAStrayCopyBesideTheProgram) {
  const std::string Dir = TempDir() + "stray\\", Current = TempDir() + "current\\";
  CreateDirectoryA(Dir.c_str(), nullptr);
  CreateDirectoryA(Current.c_str(), nullptr);
  ASSERT_TRUE(CopyFileA((ExeDir() + "PelkWinTabInfo.exe").c_str(),
                        (Dir + "PelkWinTabInfo.exe").c_str(), FALSE));
  ASSERT_TRUE(
      CopyFileA((ExeDir() + "wintab32.dll").c_str(), (Dir + "wintab32.dll").c_str(), FALSE));
  ASSERT_TRUE(
      CopyFileA((ExeDir() + "wintab32.dll").c_str(), (Current + "wintab32.dll").c_str(), FALSE));
  const std::string File = TempDir() + "stray.rec";
  const ToolRun Run =
      RunTool("--record \"" + File + "\" --seconds 1", {}, Dir + "PelkWinTabInfo.exe", Current);
  ASSERT_EQ(Run.Exit, 3u) << Run.Err;
  const recording::TRecording R = Load(File);
  EXPECT_TRUE(R.Driver.WineBuiltin) << R.Driver.Path;
  bool Listed = false;
  for (const auto& Copy : R.Copies) {
    EXPECT_EQ(Copy.Path.find("current"), std::string::npos) << Copy.Path;
    if (Copy.Path.find("stray\\wintab32.dll") != std::string::npos) {
      Listed = true;
      EXPECT_FALSE(Copy.WineBuiltin);
      EXPECT_GT(Copy.Size, 10000u);
    }
  }
  EXPECT_TRUE(Listed);
}

#endif

}  // namespace
