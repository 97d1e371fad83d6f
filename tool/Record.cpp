#include "Record.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "DriverCalls.h"
#include "DriverCheck.h"
#include "DriverReport.h"
#include "FileNames.h"
#include "Folders.h"
#include "Machine.h"
#include "Output.h"
#include "PacketFacts.h"
#include "RecordingFile.h"
#include "Watch.h"
#include "WintabDriver.h"

namespace infotool {
namespace {

using recording::TEvent;
using recording::TItem;

using filenames::Utf8ToWide;
using filenames::WideToUtf8;

std::string OsVersion() {
  struct TVersion {
    ULONG Size, Major, Minor, Build, Platform;
    WCHAR Service[128];
  } V{};
  V.Size = sizeof(V);
  // GetVersionEx answers what the manifest claims; the kernel's own call does not.
  using TGet = LONG(WINAPI*)(TVersion*);
  HMODULE Ntdll = GetModuleHandleA("ntdll.dll");
  auto Get = Ntdll ? reinterpret_cast<TGet>(
                         reinterpret_cast<void (*)()>(GetProcAddress(Ntdll, "RtlGetVersion")))
                   : nullptr;
  if (!Get || Get(&V) != 0) return "Windows (version unknown)";
  return "Windows " + std::to_string(V.Major) + "." + std::to_string(V.Minor) + "." +
         std::to_string(V.Build);
}

std::string WineVersion() {
  HMODULE Ntdll = GetModuleHandleA("ntdll.dll");
  using TGet = const char*(__cdecl*)();
  auto Get = Ntdll ? reinterpret_cast<TGet>(
                         reinterpret_cast<void (*)()>(GetProcAddress(Ntdll, "wine_get_version")))
                   : nullptr;
  const char* Text = Get ? Get() : nullptr;
  return Text ? std::string(Text) : std::string();
}

std::string DateNow() {
  SYSTEMTIME T;
  GetSystemTime(&T);
  char Text[32];
  std::snprintf(Text, sizeof(Text), "%04u-%02u-%02uT%02u:%02u:%02uZ", T.wYear, T.wMonth, T.wDay,
                T.wHour, T.wMinute, T.wSecond);
  return Text;
}

// Said where a session brought not a single packet.
std::string NoPenDataText() {
  return "no pen data: the tablet sent not a single packet. Likely causes: the pen was not near "
         "the tablet, or not over the window \"PelkWinTabInfo watch\"; the tablet driver's "
         "service is stopped (restart it, or the computer); another program holds the tablet "
         "(close drawing programs and tablet tools, then try again)";
}

class TRecorder : public TWatchObserver, public TStepLog {
 public:
  TRecorder() {
    LARGE_INTEGER F, Now;
    QueryPerformanceFrequency(&F);
    QueryPerformanceCounter(&Now);
    Frequency = F.QuadPart;
    Start = Now.QuadPart;
  }

  bool Open(const std::string& Temporary) {
    File = filenames::OpenFile(Temporary, "wb");
    if (!File) return false;
    // Lines go out in large writes, never one per packet.
    std::setvbuf(File, nullptr, _IOFBF, 1u << 20);
    return true;
  }

  void Write(const std::string& Line) {
    if (!File) return;
    std::fwrite(Line.data(), 1, Line.size(), File);
    std::fputc('\n', File);
  }

  // Items as they are read, each once: a replay answers what was answered first.
  static void OnItem(void* Self, const wintabdriver::TItemRead& Read) {
    auto* R = static_cast<TRecorder*>(Self);
    try {
      if (!R->SeenItems.insert((static_cast<std::uint64_t>(Read.Category) << 32) | Read.Index)
               .second)
        return;
      if (R->SeenItems.size() > recording::kMaxItems) return;
      TItem I;
      I.Category = Read.Category;
      I.Index = Read.Index;
      I.SizeKnown = Read.SizeKnown;
      I.Reported = Read.Reported;
      I.Faulted = Read.Faulted;
      I.TooLarge = Read.TooLarge || (!Read.Faulted && Read.Reported > recording::kMaxItemBytes);
      if (!I.Faulted && !I.TooLarge) {
        I.ShortFetch = Read.Reported > 0 && Read.Fetched < Read.Reported;
        I.Fetched = I.ShortFetch ? Read.Fetched : 0;
        const std::size_t Kept =
            I.ShortFetch ? std::min<std::size_t>(Read.Size, Read.Fetched) : Read.Size;
        I.Bytes.assign(Read.Bytes, Read.Bytes + Kept);
      }
      R->Write(recording::ItemLine(I));
    } catch (...) {
      // out of memory: the item stays unrecorded rather than end the session
    }
  }

  std::uint64_t Now() const override { return Micros(); }
  void Step(const recording::TStep& S) override { Write(recording::StepLine(S)); }

  std::uint64_t Micros() const {
    LARGE_INTEGER Now;
    QueryPerformanceCounter(&Now);
    const auto Delta = static_cast<std::uint64_t>(Now.QuadPart - Start);
    const auto F = static_cast<std::uint64_t>(Frequency);
    return Delta / F * 1000000ull + Delta % F * 1000000ull / F;
  }

  void Opened(HCTX Context, const LOGCONTEXTA& Asked, const LOGCONTEXTA& Granted, bool GrantRead,
              int QueueSize) override {
    recording::TContext C;
    C.TimeUs = Micros();
    C.Handle = reinterpret_cast<std::uintptr_t>(Context);
    C.QueueSize = QueueSize > 0 ? static_cast<std::uint32_t>(QueueSize) : 0;
    // The packets follow what the driver granted; the file says what was asked too.
    C.Log = Granted;
    C.Granted = GrantRead;
    C.Asked = Asked.lcPktData;
    PacketMask = C.Log.lcPktData;
    Write(recording::ContextLine(C));
  }

  void Packet(std::uint32_t Serial, bool Found, const recording::TPacketFields& F,
              const std::uint8_t* Raw, std::size_t RawSize) override {
    const std::uint64_t Time = Micros();
    if (Packets >= recording::kMaxPackets) {
      if (!Limited) {
        Limited = true;
        Write(recording::LimitLine(Time, Packets));
        ErrorLine("the recording holds its limit of " + std::to_string(recording::kMaxPackets) +
                  " packets; later packets are counted, not recorded");
      }
      ++NotRecorded;
      return;
    }
    TEvent E;
    E.TimeUs = Time;
    E.Serial = Serial;
    E.Found = Found;
    if (Found) {
      recording::NameFields(F, E);
      // The bytes the driver wrote for the granted layout, as many as the watch took.
      const std::size_t Size = std::min(recording::PacketBytes(PacketMask, sizeof(HCTX)),
                                        std::min(RawSize, recording::kMaxPacketBytes));
      E.RawSize = static_cast<std::uint8_t>(Size);
      std::memcpy(E.Raw.data(), Raw, Size);
    }
    ++Packets;
    Write(recording::EventLine(E));
  }

  void Rules(const std::vector<recording::TRule>& Rows) override {
    for (const recording::TRule& R : Rows) Write(recording::RuleLine(R));
  }

  void Message(std::uint32_t Offset, std::uint64_t WParam, std::int64_t LParam) override {
    if (Messages + (PauseOpen ? 1 : 0) >= recording::kMaxMessages) {
      ++NotRecorded;
      return;
    }
    TEvent E;
    E.IsPacket = false;
    E.TimeUs = Micros();
    E.Message = Offset;
    E.WParam = WParam;
    E.LParam = LParam;
    ++Messages;
    Write(recording::EventLine(E));
  }

  void Pause(bool Begin) override {
    // A begun pause has its end's room kept, so the file always ends it.
    if (Begin ? PauseOpen || Messages + 2 > recording::kMaxMessages : !PauseOpen) return;
    PauseOpen = Begin;
    TEvent E;
    E.IsPacket = false;
    E.TimeUs = Micros();
    E.Pause = Begin ? 1 : 2;
    ++Messages;
    Write(recording::EventLine(E));
  }

  // Ends the file; false when anything could not be written. Hung names the
  // driver call the session ended on, if it did.
  bool Close(const std::string& Hung) {
    if (!File) return false;
    recording::TEnd End{Micros(), Packets, Messages, NotRecorded, Hung};
    Write(recording::EndLine(End));
    const bool Ok = std::fflush(File) == 0 && !std::ferror(File);
    // Cleared first: nothing written later reaches a closed file.
    std::FILE* Closing = std::exchange(File, nullptr);
    return std::fclose(Closing) == 0 && Ok;
  }

  std::uint64_t Packets = 0, Messages = 0, NotRecorded = 0;
  bool PauseOpen = false;

 private:
  std::FILE* File = nullptr;
  LONGLONG Frequency = 1, Start = 0;
  WTPKT PacketMask = kPacketDataMask;
  bool Limited = false;
  std::set<std::uint64_t> SeenItems;
};

}  // namespace

int RunRecord(const TRecordOptions& Options, HMODULE Library) {
  // A crash or a kill leaves at most this file, never a half FILE.
  const std::string Temporary = Options.Path + ".partial";
  // Said before the session, not after it: the rename at the end would fail.
  const DWORD Existing = GetFileAttributesW(filenames::Utf8ToWide(Options.Path).c_str());
  if (Existing != INVALID_FILE_ATTRIBUTES && (Existing & FILE_ATTRIBUTE_DIRECTORY)) {
    ErrorLine("cannot write " + Options.Path + ": it is a folder, not a file");
    return 1;
  }
  TRecorder Recorder;
  if (!Recorder.Open(Temporary)) {
    // The user's name for the file: the .partial is ours.
    ErrorLine("cannot write " + Options.Path + ": " + filenames::OpenFailure(Temporary, errno));
    return 1;
  }
  recording::THeader Header;
  Header.Program = "PelkWinTabInfo";
  Header.ProgramVersion = Options.ProgramVersion;
  Header.Os = OsVersion();
  Header.Wine = WineVersion();
  Header.Bits = sizeof(void*) * 8;
  Header.Date = DateNow();
  Recorder.Write(recording::HeaderLine(Header));

  const std::string Loaded = ModulePath(Library);
  recording::TLibraryFile Driver;
  if (!Describe(Loaded, Driver)) Driver.Path = Loaded.empty() ? "(unknown)" : Loaded;
  Driver.WineBuiltin = wintabdriver::WineBuiltin(Library);
  Recorder.Write(recording::LibraryLine("driver", Driver));
  for (const recording::TLibraryFile& Copy : StrayCopies())
    Recorder.Write(recording::LibraryLine("copy", Copy));

  for (const recording::TMonitor& Monitor : DesktopMonitors())
    Recorder.Write(recording::MonitorLine(Monitor));

  // The file is completed on the watch's own end path: when the console is
  // closed the system ends the process as soon as that path has run. When a
  // driver call does not return, the watchdog completes it, naming the call.
  int FinishExit = -1;
  const auto Finish = [&](const std::string& Hung) {
    if (FinishExit >= 0) return;
    FinishExit = 0;
    wintabdriver::SetItemObserver(nullptr, nullptr);
    if (!Recorder.Close(Hung)) {
      DeleteFileW(filenames::Utf8ToWide(Temporary).c_str());
      ErrorLine("cannot write " + Options.Path + " (disk full?); no recording made");
      FinishExit = 1;
      return;
    }
    if (!MoveFileExW(filenames::Utf8ToWide(Temporary).c_str(),
                     filenames::Utf8ToWide(Options.Path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
      ErrorLine("cannot write " + Options.Path + ": " + SystemMessage(GetLastError()) +
                "; no recording made");
      DeleteFileW(filenames::Utf8ToWide(Temporary).c_str());
      FinishExit = 1;
      return;
    }
    ErrorLine("recorded " + std::to_string(Recorder.Packets) + " packets and " +
              std::to_string(Recorder.Messages) + " messages to " + Options.Path +
              (Recorder.NotRecorded
                   ? " (" + std::to_string(Recorder.NotRecorded) + " past the limit, not recorded)"
                   : std::string()));
  };
  SetTimeoutFinish(Finish);
  wintabdriver::SetItemObserver(&TRecorder::OnItem, &Recorder);
  // Every item the dump reads, so a replay answers --json as this driver did.
  TDriverReport Report;
  ReadDriverReport(Report, Options.ProgramVersion, Loaded);
  // The default contexts whole, as the system cursor's mapping is judged on
  // them: the dump reads them field by field.
  ReadInfo(WTI_DEFSYSCTX, 0, "WTI_DEFSYSCTX, 0");
  ReadInfo(WTI_DEFCONTEXT, 0, "WTI_DEFCONTEXT, 0");
  if (Options.DriverCheck && Report.Devices != 0) {
    // Its reads are its own: the file holds each item once, as the dump read it.
    wintabdriver::SetItemObserver(nullptr, nullptr);
    TDriverCheck Check;
    CheckDriverWithoutPen(Check, Library);
    for (const TRuleRow& R : Check.Rows)
      Recorder.Write(recording::RuleLine(
          {R.Key, R.Rule, RuleVerdictName(R.Verdict), R.Seen, R.Interface, R.Hurts}));
    wintabdriver::SetItemObserver(&TRecorder::OnItem, &Recorder);
  }

  int Exit = 0;
  if (Report.Devices == 0) {
    ErrorLine("the Wintab driver reports no tablet device; recorded its answers only");
    Exit = 3;
  } else {
    TWatchOptions Watch;
    Watch.Seconds = Options.Seconds;
    Watch.Json = Options.Json;
    Watch.Observer = &Recorder;
    Watch.Guide = Options.Guide;
    Watch.TryDriver = Options.DriverCheck;
    Watch.OnEnd = [&] { Finish({}); };
    if (Options.Steps) Options.Steps(&Recorder);
    Exit = RunWatch(Watch);
    if (Options.Steps) Options.Steps(nullptr);
  }
  Finish({});
  SetTimeoutFinish(nullptr);
  if (FinishExit != 0) return FinishExit;
  // The recording is still kept: it holds the driver's answers.
  if (Exit == 0 && Recorder.Packets == 0) {
    ErrorLine(NoPenDataText());
    return kExitNoPenData;
  }
  return Exit;
}

}  // namespace infotool
