// Internal state of the simulated driver, shared by its source files.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SimTabControl.h"
#include "WintabEntryPoints.h"

namespace simtab {

// Every Wintab entry point, numbered for the call counters and failure switches.
enum EntryId : int {
#define SIMTAB_ENTRY_ID(name, result, params) Entry_##name,
  PL_WINTAB_ENTRY_POINTS(SIMTAB_ENTRY_ID)
#undef SIMTAB_ENTRY_ID
      kEntryCount
};
int EntryIndex(const char* name);  // -1 for a name that is no entry point

// An item key: category and index.
using ItemKey = std::uint64_t;
constexpr ItemKey MakeKey(UINT category, UINT index) {
  return (static_cast<ItemKey>(category) << 32) | index;
}

bool IsContextCategory(UINT category);

// The information items the driver answers, as plain bytes.
class Profile {
 public:
  void LoadDefaults();
  bool Set(UINT category, UINT index, const void* data, UINT size);
  bool Remove(UINT category, UINT index);
  // The item's bytes; false when the driver has no such item. Context
  // categories build their whole record (index 0) from their items.
  bool Get(UINT category, UINT index, std::vector<std::uint8_t>& out) const;
  UINT LargestSize() const;
  void SetU32IfPresent(UINT category, UINT index, std::uint32_t value);
  // Moves every cursor up to start at this index and says so in the device,
  // as Wine's driver numbers them from 1; the reported count stays.
  void NumberCursorsFrom(UINT first);

 private:
  bool BuildContextRecord(UINT category, LOGCONTEXTA& record) const;
  void SplitContextRecord(UINT category, const LOGCONTEXTA& record);

  std::map<ItemKey, std::vector<std::uint8_t>> Items;
  std::set<UINT> WholeRecordRemoved;  // context categories without a whole record
};

constexpr int kDefaultQueueSize = 32;
constexpr int kMaxQueueSize = 8192;
constexpr std::size_t kPostTimeSlots = 1u << 16;

struct QueuedPacket {
  UINT Serial;
  TTabletPacket Packet;
  bool HasTime = false;  // a time stamp of its own, else when it was posted
  DWORD Time = 0;
};

struct Context {
  HCTX Handle = nullptr;
  HWND Window = nullptr;
  LOGCONTEXTA Log{};
  bool Enabled = false;
  std::deque<QueuedPacket> Queue;
  int QueueSize = 32;       // 0: no queue, after a refused resize
  bool QueueError = false;  // the next packet handed out carries TPS_QUEUE_ERR
  TTabletPacket Before{};   // the pen state of the packet before the queue's first
};

// A driver thread: the stream or the pen session.
struct Worker {
  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker();
  HANDLE Thread = nullptr;
  HMODULE Module = nullptr;  // the thread's own reference to this library
  HCTX Context = nullptr;
  std::atomic<bool> Stop{false};
  std::atomic<UINT> Posted{0};
  UINT Count = 0;
  UINT Rate = 0;
  TTabletPacket Template{};
};

struct DriverState {
  SRWLOCK Lock = SRWLOCK_INIT;
  bool ProfileLoaded = false;
  Profile Items;
  std::map<ItemKey, SimTabQuirk> Quirks;
  bool RandomItems = false;
  std::uint64_t RandomState = 0;
  std::map<ItemKey, UINT> RandomSizes;  // what each item's last size query answered

  std::atomic<UINT> Calls[kEntryCount] = {};
  // The entry point (and which of its calls, from 1) that never returns: a hung driver.
  int BlockEntry = -1;
  UINT BlockCall = 0;
  int OomEntry = -1;  // the call that runs out of memory
  UINT OomCall = 0;
  std::atomic<bool> Fail[kEntryCount] = {};
  // Queue modes of a driver short of memory, or with stub queue calls.
  std::atomic<bool> RefuseQueueSizes{false}, OpenWithoutQueue{false}, StubQueues{false};
  // Habits of real drivers. GrantMask: a driver that grants only the packet
  // fields it has (the asked lcPktData narrowed to these; 0: all it is asked)
  // and states no DVC_PKTDATA. TipButton: the logical button every cursor's
  // CSR_BUTTONMAP gives physical button 0, the others following it, with
  // the packets' buttons mapped so (Wine's driver: 1).
  WTPKT GrantMask = 0;
  UINT TipButton = 0;
  // Bytes a WTPacket writes past the packet: a driver that overruns.
  UINT PacketOverrun = 0;
  // More habits, one deviation each, as the setup commands of these names:
  // texts without their zero, a default context record out of step with its
  // items, fields granted beyond those asked, a WTSetA that changes nothing,
  // no context notices, one context at a time, handles never checked, a
  // WTQueueSizeSet that keeps the old size, entry points that dawdle,
  // WT_PACKET with an lParam that is not the handle, a WTPacket that leaves
  // the packet queued, WTDataPeek/WTDataGet handing out a wrong pkX, packets
  // naming another context, getters that leave what they hand out, and a
  // message for a context already closed.
  std::set<ItemKey> NoNul;
  std::set<UINT> StaleDefault;
  WTPKT GrantAdd = 0;
  bool SetIgnored = false, NoContextMessages = false, OneContext = false;
  bool ClosedAnswers = false, QueueSetLies = false;
  bool PacketLParam = false, Retake = false, DataPeekWrong = false;
  bool PkContextWrong = false, GetKeeps = false, MessagesAfterClose = false;
  // WTEnable(FALSE) answering TRUE and packets still coming; a queue that
  // overflows without TPS_QUEUE_ERR.
  bool EnableIgnored = false, QueueErrNever = false;
  // Packets bent on their way into the queue, whatever makes them (the
  // stream, a replay, the check's scripted pen): status bits no Wintab
  // version defines, an amount added to pkCursor, to pkX, to pkNormalPressure where the
  // pen presses and to orAltitude, every hundredth serial's pkTime 500 ms
  // early and its serial the one before's again, each proximity enter
  // posted twice, and no WT_CSRCHANGE.
  struct TBend {
    std::uint32_t StatusBits = 0, PressureAdd = 0, CursorAdd = 0;
    std::int32_t XAdd = 0, AltitudeAdd = 0;
    bool TimeBack = false, SerialRepeat = false, ProximityTwice = false, NoCsrChange = false;
  } Bend;
  std::atomic<DWORD> SlowMs[kEntryCount] = {};

  std::vector<std::unique_ptr<Context>> Contexts;
  std::uintptr_t OpenCount = 0;  // handles stay distinct for the life of the process
  UINT NextSerial = 1;
  UINT Overflows = 0;
  int DefaultQueueSize = kDefaultQueueSize;
  int MaxQueueSize = kMaxQueueSize;
  // Post times by serial, a ring of the most recent packets.
  struct PostStamp {
    UINT Serial;
    LONGLONG Counter;
  };
  std::vector<PostStamp> PostTimes = std::vector<PostStamp>(kPostTimeSlots);
  UINT PlaybackRate = 0;  // 0: the default
  // A stream started on each context opened (setup "stream"), for measuring
  // programs that cannot call the control interface.
  UINT OpenStreamCount = 0, OpenStreamRate = 0;

  bool HaveLastOpen = false;
  LOGCONTEXTA LastOpen{};
  HWND LastWindow = nullptr;
  BOOL LastEnable = FALSE;

  std::unique_ptr<Worker> Stream;
  std::unique_ptr<Worker> Playback;
};

DriverState& State();
// The status items that follow the contexts open; with the lock held.
void UpdateStatusLocked();

class Guard {
 public:
  Guard() { AcquireSRWLockExclusive(&State().Lock); }
  ~Guard() { ReleaseSRWLockExclusive(&State().Lock); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

// With the lock held.
void EnsureProfileLocked();
// Applies SIMTAB_SETUP-style commands (separated by ';'); false when one of
// them was not understood (the others still apply).
bool ApplySetupLocked(const std::string& commands);
// SIMTAB_SETUP, empty when it is not set (or too long to be one).
std::string SetupFromEnvironment();
Context* FindContextLocked(HCTX handle);
Context* CurrentContextLocked();
// Queues a packet on the context and posts its messages; the serial, 0 when
// the context is disabled.
// TimeMs: the packet's own time stamp (pkTime); none: when it is posted.
UINT QueuePacketLocked(Context& context, const TTabletPacket& packet, bool cursorChange,
                       const DWORD* TimeMs = nullptr);
void PostToContext(const Context& context, UINT offset, WPARAM wParam, LPARAM lParam);
// The lParam of the context's WT_PACKET: its handle, unless the setup says otherwise.
LPARAM PacketLParamLocked(const Context& context);

// Driver threads. Start* take the lock themselves; Stop* wait for the thread
// outside the lock. SignalWorkers only asks them to stop (safe in DllMain).
bool StartStream(UINT count, UINT rate, const TTabletPacket* templ);
UINT WaitStream(DWORD timeoutMs);
bool StartPlayback(HCTX context);
void StopPlayback(HCTX onlyFor);  // nullptr: whichever context it plays on
void StopStream();
void SignalWorkers();

}  // namespace simtab
