#include "SimTabReplay.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "AnalysisSynth.h"
#include "FileNames.h"
#include "RecordingFile.h"
#include "SimTabState.h"

namespace simtab {
namespace {

constexpr DWORD kStopTimeoutMs = 5000;
// Serials skipped to reproduce a gap in the recording, at most.
constexpr std::uint32_t kMaxSerialGap = 1000;

struct TReplay {
  // What the items answer: the recording without its events, which are read
  // again from Path (or Text, a check profile's) as they are played, so that
  // a recording at the packet limit plays in little memory. The file is open
  // only while it is read, so a new recording may be made under its name
  // once the replay is over.
  std::shared_ptr<const recording::TRecording> Recording;
  std::string Path;
  std::shared_ptr<const std::string> Text;
  bool Broken = false;  // a file was asked for and could not be read
  UINT Speed = 100;
  HANDLE Thread = nullptr;
  HMODULE Module = nullptr;
  HCTX Context = nullptr;
  std::atomic<bool> Stop{false};
};

TReplay g_Replay;
std::atomic<bool> g_Unloading{false};

void WriteError(const std::string& Text) {
  const std::string Line = "simtab: " + Text + "\r\n";
  DWORD Written = 0;
  HANDLE Err = GetStdHandle(STD_ERROR_HANDLE);
  if (Err && Err != INVALID_HANDLE_VALUE)
    WriteFile(Err, Line.data(), static_cast<DWORD>(Line.size()), &Written, nullptr);
  OutputDebugStringA(Line.c_str());
}

std::int32_t Map(std::int32_t V, std::int32_t FromOrg, std::int32_t FromExt, std::int32_t ToOrg,
                 std::int32_t ToExt) {
  if ((FromOrg == ToOrg && FromExt == ToExt) || FromExt == 0) return V;
  const double F = (static_cast<double>(V) - FromOrg) / FromExt;
  const double Out = std::clamp(ToOrg + F * ToExt, -2147483648.0, 2147483647.0);
  return static_cast<std::int32_t>(std::lround(Out));
}

// Where a system context puts the pointer for a packet, y of the tablet upwards.
POINT ScreenPoint(const LOGCONTEXTA& Log, std::int32_t X, std::int32_t Y) {
  const double W = Log.lcOutExtX ? std::abs(Log.lcOutExtX) : 1.0;
  const double H = Log.lcOutExtY ? std::abs(Log.lcOutExtY) : 1.0;
  const double Fx = std::clamp((X - Log.lcOutOrgX) / W, 0.0, 1.0);
  double Fy = std::clamp((Y - Log.lcOutOrgY) / H, 0.0, 1.0);
  if (Log.lcOutExtY > 0) Fy = 1.0 - Fy;
  const double SysW = Log.lcSysExtX ? std::abs(Log.lcSysExtX) : GetSystemMetrics(SM_CXSCREEN);
  const double SysH = Log.lcSysExtY ? std::abs(Log.lcSysExtY) : GetSystemMetrics(SM_CYSCREEN);
  return {static_cast<LONG>(std::lround(Log.lcSysOrgX + Fx * SysW)),
          static_cast<LONG>(std::lround(Log.lcSysOrgY + Fy * SysH))};
}

bool ShouldStop() { return g_Replay.Stop.load() || g_Unloading.load(); }

// How long Sleep(1) really takes here, in counter ticks.
LONGLONG SleepTicks() {
  LONGLONG Longest = 0;
  for (int I = 0; I < 3; ++I) {
    LARGE_INTEGER Before, After;
    QueryPerformanceCounter(&Before);
    Sleep(1);
    QueryPerformanceCounter(&After);
    Longest = std::max(Longest, After.QuadPart - Before.QuadPart);
  }
  return Longest;
}

// Waits until Due (counter ticks); false when asked to stop. Sleeps while
// the time is far off and only yields when it is near, so that the waiting
// spins as little as it can: the program being fed needs the processor.
bool WaitUntil(LONGLONG Due, LONGLONG Granularity) {
  for (;;) {
    if (ShouldStop()) return false;
    LARGE_INTEGER Now;
    QueryPerformanceCounter(&Now);
    const LONGLONG Left = Due - Now.QuadPart;
    if (Left <= 0) return true;
    Sleep(Left > Granularity + Granularity / 2 ? 1 : 0);
  }
}

// Thrown from a player's Event to end the reading when the replay stops.
struct TStopped {};

// Plays each event as the reader hands it over, at its recorded time.
class TPlayer final : public recording::TEventSink {
 public:
  TPlayer(HCTX Handle, UINT Speed) : Handle(Handle), Speed(Speed) {
    QueryPerformanceFrequency(&Frequency);
    Granularity = std::max<LONGLONG>(SleepTicks(), Frequency.QuadPart / 10000);
    QueryPerformanceCounter(&Start);
    StartMs = static_cast<double>(Start.QuadPart) * 1000.0 / Frequency.QuadPart;
  }

  void Event(const recording::TRecording& R, const recording::TEvent& E) override {
    if (!Begun) {
      // The context comes before the first event.
      Begun = true;
      Base = R.Context ? R.Context->TimeUs : E.TimeUs;
      if (R.Context) Recorded = R.Context->Log;
      HandleBytes = R.Header.Bits / 8;
    }
    if (!Play(E)) throw TStopped{};
  }

 private:
  // False when the replay is to stop.
  bool Play(const recording::TEvent& E) {
    // A pause of the recording watch's own is not the tablet's: its packets
    // are left out and the time it took is taken out of the schedule and
    // out of the tablet's clock, so the replay runs on as if it never was.
    if (E.Pause == 1) {
      PausedAtUs = E.TimeUs;
      Paused = true;
      return true;
    }
    if (E.Pause == 2) {
      if (Paused && E.TimeUs > PausedAtUs) SkippedUs += E.TimeUs - PausedAtUs;
      Paused = false;
      LastSerial = 0;
      ClockAfterPause = true;
      return true;
    }
    if (Paused && E.IsPacket) return true;
    const std::uint64_t At = E.TimeUs - std::min(E.TimeUs, SkippedUs);
    const std::uint64_t Offset = At > Base ? At - Base : 0;
    const double Ticks = static_cast<double>(Offset) * Frequency.QuadPart / 1e6 * 100.0 / Speed;
    if (!WaitUntil(Start.QuadPart + static_cast<LONGLONG>(Ticks), Granularity)) return false;
    bool MoveCursor = false;
    POINT Cursor{};
    {
      Guard guard;
      Context* C = FindContextLocked(Handle);
      if (!C) return false;
      if (!E.IsPacket) {
        const UINT Message = E.Message;
        if (Message == WT_CSRCHANGE - WT_DEFBASE) {
          // Posted with its packet, so its handler finds the packet queued.
          CursorChange = true;
        } else if (Message == WT_PROXIMITY - WT_DEFBASE || Message == WT_CTXUPDATE - WT_DEFBASE ||
                   Message == WT_CTXOVERLAP - WT_DEFBASE) {
          PostToContext(*C, Message, reinterpret_cast<WPARAM>(Handle),
                        static_cast<LPARAM>(E.LParam));
        } else if (Message == WT_INFOCHANGE - WT_DEFBASE) {
          PostToContext(*C, Message, static_cast<WPARAM>(E.WParam), static_cast<LPARAM>(E.LParam));
        }
        // Open and close notices come from this driver's own open and close.
        return true;
      }
      // Gaps in the recorded serials stay gaps.
      if (LastSerial && E.Serial > LastSerial + 1 && E.Serial - LastSerial - 1 <= kMaxSerialGap)
        State().NextSerial += E.Serial - LastSerial - 1;
      LastSerial = E.Serial;
      if (!E.Found) {
        // Announced but already gone: a serial that no queue holds.
        const UINT Serial = State().NextSerial++;
        if (C->Enabled && (C->Log.lcOptions & CXO_MESSAGES))
          PostToContext(*C, 0, Serial, PacketLParamLocked(*C));
        return true;
      }
      TTabletPacket P{};
      P.pkStatus = E.Status;
      P.pkCursor = E.Cursor;
      P.pkButtons = static_cast<std::int32_t>(E.Buttons);
      P.pkX = Recorded ? Map(E.X, Recorded->lcOutOrgX, Recorded->lcOutExtX, C->Log.lcOutOrgX,
                             C->Log.lcOutExtX)
                       : E.X;
      P.pkY = Recorded ? Map(E.Y, Recorded->lcOutOrgY, Recorded->lcOutExtY, C->Log.lcOutOrgY,
                             C->Log.lcOutExtY)
                       : E.Y;
      P.pkNormalPressure = E.Pressure;
      P.pkTangentPressure = E.Tangent;
      P.pkOrientation = {E.Orientation[0], E.Orientation[1], E.Orientation[2]};
      P.pkRotation = {E.Rotation[0], E.Rotation[1], E.Rotation[2]};
      // The tablet's own clock as recorded (pkTime), where the recording has
      // it, runs on from now at the replay's speed; arrival stays as
      // recorded, so a driver that delivered in bursts replays as one.
      const WTPKT RecordedMask = Recorded ? Recorded->lcPktData : 0;
      recording::TPacketFields Fields;
      DWORD Clock = 0;
      const bool Stamped =
          (RecordedMask & PK_TIME) &&
          recording::DecodePacket(E.Raw.data(), E.RawSize, RecordedMask, HandleBytes, Fields);
      if (Stamped) {
        if (!HaveFirstClock) FirstClock = Fields.Time;
        HaveFirstClock = true;
        // Across a pause the clock jumped by the pause: one step is kept.
        if (ClockAfterPause && Fields.Time - LastClock > LastClockStep)
          FirstClock += Fields.Time - LastClock - LastClockStep;
        ClockAfterPause = false;
        LastClockStep = Fields.Time - LastClock;
        LastClock = Fields.Time;
        const double Since = static_cast<std::uint32_t>(Fields.Time - FirstClock) * 100.0 / Speed;
        Clock = static_cast<DWORD>(static_cast<std::uint64_t>(std::llround(StartMs + Since)));
      }
      QueuePacketLocked(*C, P, CursorChange, Stamped ? &Clock : nullptr);
      CursorChange = false;
      if (C->Log.lcOptions & CXO_SYSTEM) {
        MoveCursor = true;
        Cursor = ScreenPoint(C->Log, P.pkX, P.pkY);
      }
    }
    // As a system context moves the pointer; outside the lock.
    if (MoveCursor) SetCursorPos(Cursor.x, Cursor.y);
    return true;
  }

  const HCTX Handle;
  const UINT Speed;
  LARGE_INTEGER Frequency{}, Start{};
  LONGLONG Granularity = 0;
  double StartMs = 0;
  bool Begun = false;
  std::uint64_t Base = 0;
  std::optional<LOGCONTEXTA> Recorded;
  std::size_t HandleBytes = 0;
  bool HaveFirstClock = false;
  std::uint32_t FirstClock = 0;
  bool CursorChange = false;
  std::uint32_t LastSerial = 0;
  bool Paused = false, ClockAfterPause = false;
  std::uint64_t PausedAtUs = 0, SkippedUs = 0;
  std::uint32_t LastClock = 0, LastClockStep = 0;
};

// Takes the events of a recording being checked on load, and keeps none.
class TDiscard final : public recording::TEventSink {
 public:
  void Event(const recording::TRecording&, const recording::TEvent&) override {}
};

// A recording opened for reading, without holding it against renaming or
// deleting; null when it cannot be opened.
std::shared_ptr<std::FILE> OpenShared(const std::string& Path) {
  const HANDLE Handle = CreateFileW(filenames::Utf8ToWide(Path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (Handle == INVALID_HANDLE_VALUE) return nullptr;
  const int Descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(Handle), _O_RDONLY);
  if (Descriptor < 0) {
    CloseHandle(Handle);
    return nullptr;
  }
  std::FILE* File = _fdopen(Descriptor, "rb");
  if (!File) {
    _close(Descriptor);
    return nullptr;
  }
  // Reads go straight into the reader's own block.
  std::setvbuf(File, nullptr, _IONBF, 0);
  return std::shared_ptr<std::FILE>(File, [](std::FILE* F) { std::fclose(F); });
}

// Plays what is loaded to the context, reading the events as they play;
// returns when they are done or the replay stops.
void Play() {
  std::string Path;
  std::shared_ptr<const std::string> Text;
  HCTX Handle;
  UINT Speed;
  {
    Guard guard;
    Path = g_Replay.Path;
    Text = g_Replay.Text;
    Handle = g_Replay.Context;
    Speed = g_Replay.Speed;
  }
  try {
    TPlayer Player(Handle, Speed);
    recording::TRecording Head;
    recording::TParseError Error;
    // Read whole when it was loaded; should the file have changed since, the
    // replay stops where it no longer reads.
    bool Read = false;
    if (Text) {
      Read = recording::ParseText(*Text, Head, Error, &Player);
    } else if (const std::shared_ptr<std::FILE> File = OpenShared(Path)) {
      Read = recording::ReadRecordingStream(File.get(), Path, Head, Error, &Player);
    } else {
      Error = {0, {}, "cannot open " + Path};
    }
    if (!Read) WriteError("replay stopped: " + Path + ": " + Error.Text());
  } catch (const TStopped&) {
  } catch (const std::exception& Failure) {
    WriteError(std::string("replay stopped: ") + Failure.what());
  }
}

DWORD WINAPI ReplayMain(LPVOID) {
  HMODULE Module;
  {
    Guard guard;
    Module = g_Replay.Module;
  }
  // Everything Play holds is let go before the thread ends: it never returns here.
  Play();
  // The thread's own reference keeps the code mapped until here.
  FreeLibraryAndExitThread(Module, 0);
}

}  // namespace

bool LoadReplayLocked(const std::string& Path, UINT SpeedPercent, std::string& Error) {
  auto R = std::make_shared<recording::TRecording>();
  recording::TParseError Parse;
  g_Replay.Speed = SpeedPercent ? std::min<UINT>(SpeedPercent, 100000) : 100;
  g_Replay.Text.reset();
  bool Read = false;
  std::shared_ptr<std::FILE> File = OpenShared(Path);
  try {
    // The whole file is checked now; its events are read again as they play.
    TDiscard Events;
    if (File)
      Read = recording::ReadRecordingStream(File.get(), Path, *R, Parse, &Events);
    else
      Parse = {0, {}, "cannot open " + Path};
  } catch (const std::bad_alloc&) {
    Parse = {0, {}, "out of memory while reading it"};
  }
  if (!Read) {
    g_Replay.Recording.reset();
    g_Replay.Broken = true;
    Error = Path + ": " + Parse.Text();
    return false;
  }
  g_Replay.Recording = std::move(R);
  g_Replay.Path = Path;
  g_Replay.Broken = false;
  return true;
}

bool LoadCheckProfileLocked(const std::string& Profile, std::string& Error) {
  analysis::TSynthProfile P;
  auto R = std::make_shared<recording::TRecording>();
  recording::TParseError Parse;
  g_Replay.Speed = 100;
  g_Replay.Recording.reset();
  g_Replay.Broken = true;
  if (!analysis::ParseSynthProfile(Profile, P, Error)) return false;
  // As a real driver maps its system context: onto the desktop, unless the
  // profile puts a fault there.
  if (P.ScreenW <= 0 || P.ScreenH <= 0) {
    P.ScreenW = GetSystemMetrics(SM_CXSCREEN);
    P.ScreenH = GetSystemMetrics(SM_CYSCREEN);
  }
  // Its text is kept in memory: a session of the steps is a few megabytes at most.
  if (P.Repeat > 10) {
    Error = "at most 10 sessions played";
    return false;
  }
  auto Text = std::make_shared<const std::string>(analysis::SynthRecording(P));
  TDiscard Events;
  if (!recording::ParseText(*Text, *R, Parse, &Events)) {
    Error = Parse.Text();
    return false;
  }
  g_Replay.Recording = std::move(R);
  g_Replay.Text = std::move(Text);
  g_Replay.Path = "the check profile";
  g_Replay.Broken = false;
  return true;
}

void LoadReplayFromEnvironmentLocked() {
  char Speed[16] = {};
  UINT Percent = 100;
  const DWORD SpeedLength = GetEnvironmentVariableA("SIMTAB_REPLAY_SPEED", Speed, sizeof(Speed));
  if (SpeedLength > 0 && SpeedLength < sizeof(Speed)) Percent = std::strtoul(Speed, nullptr, 10);
  char Check[512] = {};
  const DWORD CheckLength = GetEnvironmentVariableA("SIMTAB_CHECK", Check, sizeof(Check));
  if (CheckLength > 0) {
    std::string Error;
    if (CheckLength >= sizeof(Check))
      WriteError("cannot play the check profile: SIMTAB_CHECK is too long");
    else if (!LoadCheckProfileLocked(Check, Error))
      WriteError("cannot play the check profile \"" + std::string(Check) + "\": " + Error);
    else
      g_Replay.Speed = Percent ? std::min<UINT>(Percent, 100000) : 100;
    return;
  }
  // The file's name in UTF-16: any user's folder, whatever the code page.
  std::wstring Wide(32768, L'\0');
  const DWORD Length =
      GetEnvironmentVariableW(L"SIMTAB_REPLAY", Wide.data(), static_cast<DWORD>(Wide.size()));
  if (Length == 0 || Length >= Wide.size()) return;
  Wide.resize(Length);
  const std::string Path = filenames::WideToUtf8(Wide);
  std::string Error;
  if (!LoadReplayLocked(Path, Percent, Error)) WriteError("cannot replay " + Error);
}

void ClearReplayLocked() {
  g_Replay.Recording.reset();
  g_Replay.Text.reset();
  g_Replay.Path.clear();
  g_Replay.Broken = false;
  g_Replay.Speed = 100;
}

bool ReplayItemLocked(UINT Category, UINT Index, bool Fetch, std::vector<std::uint8_t>& Bytes,
                      UINT& Answer, bool& Fault) {
  if (g_Replay.Broken) {
    Answer = 0;
    return true;
  }
  const recording::TRecording* R = g_Replay.Recording.get();
  if (!R) return false;
  Answer = 0;
  const recording::TItem* I = R->FindItem(Category, Index);
  if (!I) {
    // The size of the largest item, as a driver answers category 0.
    if (Category == 0)
      for (const recording::TItem& Each : R->Items)
        if (!Each.Faulted && !Each.TooLarge) Answer = std::max(Answer, Each.Reported);
    return true;
  }
  if (I->Faulted && (!I->SizeKnown || Fetch)) {
    Fault = true;
    return true;
  }
  if (!Fetch) {
    Answer = I->Reported;
    return true;
  }
  if (I->TooLarge) return true;
  Bytes = I->Bytes;
  Answer = I->ShortFetch ? I->Fetched : I->Reported;
  return true;
}

void StartReplay(HCTX Context) {
  StopReplay(nullptr);
  Guard guard;
  if (!g_Replay.Recording || !FindContextLocked(Context)) return;
  HMODULE Module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&g_Replay), &Module))
    return;
  g_Replay.Stop.store(false);
  g_Replay.Context = Context;
  g_Replay.Module = Module;
  g_Replay.Thread = CreateThread(nullptr, 0, &ReplayMain, nullptr, 0, nullptr);
  if (!g_Replay.Thread) FreeLibrary(Module);
}

void StopReplay(HCTX OnlyFor) {
  HANDLE Thread = nullptr;
  {
    Guard guard;
    if (!g_Replay.Thread || (OnlyFor && g_Replay.Context != OnlyFor)) return;
    Thread = g_Replay.Thread;
    g_Replay.Thread = nullptr;
    g_Replay.Stop.store(true);
  }
  // Waits outside the lock, which the thread takes for every event.
  WaitForSingleObject(Thread, kStopTimeoutMs);
  CloseHandle(Thread);
}

void SignalReplay() { g_Unloading.store(true); }

}  // namespace simtab
