// The Wintab entry points of the simulated driver and its DllMain.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

#include "SimTabFaults.h"
#include "SimTabPacketBuilder.h"
#include "SimTabReplay.h"
#include "SimTabState.h"

// Our definitions must match the shared declarations exactly.
#define SIMTAB_DECLARE_ENTRY(name, result, params) extern "C" result WINAPI name params;
// Answers Wintab calls from simulated state, so that a caller can be tested without a tablet. A
// call first passes Enter, which counts it, loads the setup from the environment on first use and
// may block, throw, fault or fail on request. The call then takes the lock and works on the one
// shared state. Packets come in through QueuePacketLocked, which posts the window messages, and
// leave through CopyOut, which builds them in the layout the context chose. Copies to and from the
// caller's memory and deliberate faults happen outside the lock.
PL_WINTAB_ENTRY_POINTS(SIMTAB_DECLARE_ENTRY)
#undef SIMTAB_DECLARE_ENTRY
#define SIMTAB_CHECK_ENTRY(name, result, params) \
  static_assert(std::is_same_v<decltype(&name), PFN_##name>);
PL_WINTAB_ENTRY_POINTS(SIMTAB_CHECK_ENTRY)
#undef SIMTAB_CHECK_ENTRY

namespace simtab {

namespace {

// The one state behind the entry points, also handed out by State(). Its contexts, queues and
// items are used under Guard; the members read with load() or fetch_add() are read without it.
DriverState g_State;

// Generated from the same list as the declarations. A name's position here serves as its entry id,
// as an index into the per-entry arrays and in the cast to EntryId, so the list order matters.
constexpr const char* kEntryNames[] = {
#define SIMTAB_ENTRY_NAME(name, result, params) #name,
    PL_WINTAB_ENTRY_POINTS(SIMTAB_ENTRY_NAME)
#undef SIMTAB_ENTRY_NAME
};
// Adding or removing an entry point breaks the build until the number here is changed too.
static_assert(std::size(kEntryNames) == kEntryCount && kEntryCount == 37);

constexpr std::size_t kMaxContexts = 16;

// Declared ahead because Enter needs it, while its body needs EnsureProfileLocked, which comes
// later.
void BlockIfAsked(EntryId id, UINT call);

// Counts the call, blocks or raises a fault when asked to; false while the
// entry point is set to fail.
bool Enter(EntryId id) {
  BlockIfAsked(id, g_State.Calls[id].fetch_add(1) + 1);
  FaultIfAsked(id);
  if (const DWORD ms = g_State.SlowMs[id].load()) Sleep(ms);
  return !g_State.Fail[id].load();
}

// For the entry points that do nothing else: out of memory, they fail.
bool EnterStub(EntryId id) noexcept try { return Enter(id); } catch (...) {
  return false;
}

// Needs a state other than zero, since the shifts and xors would keep a zero state at zero
// forever. The caller holds the lock, as the state is not atomic.
std::uint32_t NextRandom() {
  // xorshift64*: reproducible from the seed, good enough for hostile sizes.
  std::uint64_t& x = g_State.RandomState;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  return static_cast<std::uint32_t>((x * 0x2545F4914F6CDD1DULL) >> 32);
}

}  // namespace

// Recounts from the whole context list instead of adjusting the old values, so it must run after
// the list has changed. With no context open it writes zeros. The caller holds the lock.
void UpdateStatusLocked() {
  std::uint32_t contexts = 0, system = 0;
  WTPKT data = 0;
  for (const auto& c : g_State.Contexts) {
    ++contexts;
    if (c->Log.lcOptions & CXO_SYSTEM) ++system;
    data |= c->Log.lcPktData;
  }
  g_State.Items.SetU32IfPresent(WTI_STATUS, STA_CONTEXTS, contexts);
  g_State.Items.SetU32IfPresent(WTI_STATUS, STA_SYSCTXS, system);
  g_State.Items.SetU32IfPresent(WTI_STATUS, STA_PKTDATA, data);
}

namespace {

std::uint32_t StatusOf(const Context& c) { return c.Enabled ? 0 : CXS_DISABLED; }

// When the packet was posted, in milliseconds of the performance counter; 0
// when no longer remembered.
DWORD CounterMs(LONGLONG ticks) {
  LARGE_INTEGER frequency;
  if (!QueryPerformanceFrequency(&frequency)) return 0;
  const LONGLONG rate = frequency.QuadPart;
  return static_cast<DWORD>(ticks / rate * 1000 + ticks % rate * 1000 / rate);
}

DWORD PostTimeMs(UINT serial) {
  const DriverState::PostStamp& stamp = g_State.PostTimes[serial % kPostTimeSlots];
  return stamp.Serial == serial ? CounterMs(stamp.Counter) : 0;
}

// Builds the packets from handFrom up to upTo (exclusive) as the context asks
// for them, and with remove takes every packet up to upTo off the queue. The
// first packet handed out carries a pending overflow mark. xOffset: what a
// driver that hands out a wrong position adds to pkX.
std::size_t CopyOut(Context& c, std::size_t handFrom, std::size_t upTo, bool remove,
                    std::vector<std::uint8_t>& out, std::int32_t xOffset = 0) {
  const std::size_t size = PacketSize(c.Log.lcPktData);
  out.assign((upTo - handFrom) * size, 0);
  for (std::size_t i = handFrom; i < upTo; ++i) {
    TTabletPacket pen = c.Queue[i].Packet;
    pen.pkX += xOffset;
    if (i == handFrom && c.QueueError) pen.pkStatus |= TPS_QUEUE_ERR;
    const TTabletPacket& previous = i ? c.Queue[i - 1].Packet : c.Before;
    const UINT serial = c.Queue[i].Serial;
    BuildPacket(c.Log, {pen, serial, c.Queue[i].HasTime ? c.Queue[i].Time : PostTimeMs(serial)},
                previous, out.data() + (i - handFrom) * size);
  }
  if (remove && upTo > 0) {
    if (upTo > handFrom) c.QueueError = false;
    c.Before = c.Queue[upTo - 1].Packet;
    c.Queue.erase(c.Queue.begin(), c.Queue.begin() + static_cast<std::ptrdiff_t>(upTo));
  }
  return upTo - handFrom;
}

int PacketsGetOrPeek(EntryId id, HCTX hCtx, int cMaxPkts, LPVOID lpPkts, bool remove) {
  if (!Enter(id)) return 0;
  std::vector<std::uint8_t> bytes;
  std::size_t handed = 0;
  {
    Guard guard;
    Context* c = FindContextLocked(hCtx);
    if (!c || cMaxPkts <= 0) return 0;
    const std::size_t count = std::min(c->Queue.size(), static_cast<std::size_t>(cMaxPkts));
    handed = CopyOut(*c, 0, count, remove && !g_State.GetKeeps, bytes);
  }
  if (lpPkts && !bytes.empty()) std::memcpy(lpPkts, bytes.data(), bytes.size());
  return static_cast<int>(handed);
}

// WTDataGet and WTDataPeek: the packets from serial wBegin to wEnd, both queued.
int DataGetOrPeek(EntryId id, HCTX hCtx, UINT wBegin, UINT wEnd, int cMaxPkts, LPVOID lpPkts,
                  LPINT lpNPkts, bool remove) {
  if (!Enter(id) || g_State.StubQueues.load()) return 0;
  std::vector<std::uint8_t> bytes;
  std::size_t inRange = 0, handed = 0;
  {
    Guard guard;
    if (Context* c = FindContextLocked(hCtx)) {
      const auto at = [c](UINT serial) {
        return static_cast<std::size_t>(
            std::find_if(c->Queue.begin(), c->Queue.end(),
                         [serial](const QueuedPacket& q) { return q.Serial == serial; }) -
            c->Queue.begin());
      };
      const std::size_t begin = at(wBegin), end = at(wEnd);
      // An end queued before the begin is a range with nothing in it.
      if (begin < c->Queue.size() && end < c->Queue.size() && begin <= end) {
        inRange = end - begin + 1;
        if (lpPkts && cMaxPkts > 0) {
          const std::size_t count = std::min(inRange, static_cast<std::size_t>(cMaxPkts));
          handed = CopyOut(*c, begin, begin + count, remove && !g_State.GetKeeps, bytes,
                           g_State.DataPeekWrong ? 1 : 0);
        }
      }
    }
  }
  if (lpNPkts) *lpNPkts = static_cast<int>(inRange);
  if (lpPkts && !bytes.empty()) std::memcpy(lpPkts, bytes.data(), bytes.size());
  return static_cast<int>(handed);
}

bool PlaybackRequested() {
  char value[8] = {};
  // The length returned leaves out the terminating zero, so only the exact value "1" passes; an
  // unset variable gives 0.
  const DWORD length = GetEnvironmentVariableA("SIMTAB_PLAYBACK", value, sizeof(value));
  return length == 1 && value[0] == '1';
}

void BumpEnvironmentCount(const char* name) {
  char text[16] = {};
  unsigned value = 0;
  const DWORD length = GetEnvironmentVariableA(name, text, sizeof(text));
  // An unset variable, or one too long for the buffer, counts as 0. Digits are read up to the
  // first other character.
  if (length > 0 && length < sizeof(text))
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
  ++value;
  char digits[16];
  int n = 0;
  // Digits come out lowest first: 120 yields '0', '2', '1', and the loop below turns them round.
  // The test stands at the end so that a value of 0 still writes one digit.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = 0;
  SetEnvironmentVariableA(name, text);
}

}  // namespace

DriverState& State() { return g_State; }

// Returns -1 for null or an unknown name. The comparison is case-sensitive. Callers that index
// with the result must check it first.
int EntryIndex(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < kEntryCount; ++i)
    if (std::strcmp(kEntryNames[i], name) == 0) return i;
  return -1;
}

void EnsureProfileLocked() {
  if (g_State.ProfileLoaded) return;
  g_State.Items.LoadDefaults();
  g_State.ProfileLoaded = true;
  ApplySetupLocked(SetupFromEnvironment());
  LoadReplayFromEnvironmentLocked();
  UpdateStatusLocked();
}

namespace {
// The setup may ask for a call that never returns, or one that runs out of
// memory; it loads before the check.
void BlockIfAsked(EntryId id, UINT call) {
  {
    Guard guard;
    EnsureProfileLocked();
    // Leaving by exception releases the lock. The entry point's catch block turns the exception
    // into a zero answer.
    if (g_State.OomEntry == id && g_State.OomCall == call) throw std::bad_alloc();
    if (g_State.BlockEntry != id || g_State.BlockCall != call) return;
  }
  // Sleeps after the lock is released, so calls on other threads go on working while this one
  // hangs.
  Sleep(INFINITE);
}
}  // namespace

// The pointer is good only while the caller holds the lock, since WTClose destroys the context. A
// null handle finds nothing.
Context* FindContextLocked(HCTX handle) {
  if (!handle) return nullptr;
  for (auto& c : g_State.Contexts)
    if (c->Handle == handle) return c.get();
  return nullptr;
}

// New contexts are appended, so the last one is the most recently opened of those still open; null
// when none is.
Context* CurrentContextLocked() {
  return g_State.Contexts.empty() ? nullptr : g_State.Contexts.back().get();
}

void PostToContext(const Context& c, UINT offset, WPARAM wParam, LPARAM lParam) {
  if (!c.Window) return;
  const auto& Bend = g_State.Bend;
  if (Bend.NoCsrChange && offset == WT_CSRCHANGE - WT_DEFBASE) return;
  PostMessageA(c.Window, c.Log.lcMsgBase + offset, wParam, lParam);
  if (Bend.ProximityTwice && offset == WT_PROXIMITY - WT_DEFBASE && LOWORD(lParam))
    PostMessageA(c.Window, c.Log.lcMsgBase + offset, wParam, lParam);
}

LPARAM PacketLParamLocked(const Context& c) {
  const LPARAM handle = reinterpret_cast<LPARAM>(c.Handle);
  return g_State.PacketLParam ? handle + 0x10 : handle;
}

namespace {

// The logical buttons a cursor with the tip at TipButton reports for these
// physical ones.
std::uint32_t MapButtons(std::uint32_t physical, UINT tip) {
  std::uint32_t logical = 0;
  for (UINT i = 0; i < 32; ++i)
    if (physical & (1u << i)) logical |= 1u << std::min<UINT>(i + tip, 31);
  return logical;
}

// Items as the driver's habits answer them, whatever the source (the
// profile or a loaded recording).
void ApplyItemHabits(UINT category, UINT index, std::vector<std::uint8_t>& bytes, UINT& answer) {
  const bool device = category >= WTI_DEVICES && category < WTI_DEVICES + 100;
  const bool cursor = category >= WTI_CURSORS && category < WTI_CURSORS + 100;
  if (g_State.GrantMask && device && index == DVC_PKTDATA) {
    bytes.clear();
    answer = 0;
  }
  const UINT tip = g_State.TipButton;
  if (tip && cursor && index == CSR_BUTTONMAP) {
    // Such a driver states its map, whatever the source says.
    bytes.resize(32);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<std::uint8_t>(std::min<std::size_t>(i + tip, 31));
    answer = static_cast<UINT>(bytes.size());
  }
  if (tip && cursor && index == CSR_NPBUTTON && !bytes.empty())
    bytes[0] = static_cast<std::uint8_t>(tip);
  if (index == 0 && g_State.StaleDefault.count(category) && bytes.size() >= sizeof(LOGCONTEXTA)) {
    // The record kept from before, its item since changed.
    LOGCONTEXTA record;
    std::memcpy(&record, bytes.data(), sizeof(record));
    ++record.lcOutExtX;
    std::memcpy(bytes.data(), &record, sizeof(record));
  }
  if (g_State.NoNul.count(MakeKey(category, index)) && answer > 0) {
    // Such a driver counts and copies the characters only.
    const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    if (bytes.empty()) {
      --answer;  // a size query answered without the bytes at hand
    } else if (zero != bytes.end()) {
      bytes.erase(zero, bytes.end());
      answer = std::min(answer, static_cast<UINT>(bytes.size()));
    }
  }
}

// The packet fields a context is granted for those it asks.
WTPKT GrantedLocked(WTPKT asked) {
  if (g_State.GrantMask) asked &= g_State.GrantMask;
  return asked | g_State.GrantAdd;
}

// WT_CTXOPEN and the other notices about a context, to a context that asks
// for messages.
void PostContextNotice(const Context& c, UINT message, std::uint32_t status) {
  if ((c.Log.lcOptions & CXO_MESSAGES) && !g_State.NoContextMessages)
    PostToContext(c, message - WT_DEFBASE, reinterpret_cast<WPARAM>(c.Handle),
                  static_cast<LPARAM>(status));
}

}  // namespace

UINT QueuePacketLocked(Context& c, const TTabletPacket& packet, bool cursorChange,
                       const DWORD* timeMs) {
  if (!c.Enabled) return 0;
  const auto& Bend = g_State.Bend;
  UINT serial = g_State.NextSerial++;
  if (g_State.NextSerial == 0) g_State.NextSerial = 1;
  const bool Hundredth = serial % 100 == 0 && serial > 1;
  QueuedPacket q{serial, packet, timeMs != nullptr, timeMs ? *timeMs : 0};
  q.Packet.pkStatus |= Bend.StatusBits;
  q.Packet.pkX += Bend.XAdd;
  q.Packet.pkCursor += Bend.CursorAdd;
  if (q.Packet.pkNormalPressure) q.Packet.pkNormalPressure += Bend.PressureAdd;
  q.Packet.pkOrientation.orAltitude += Bend.AltitudeAdd;
  if (Bend.TimeBack && Hundredth) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    q.Time = (timeMs ? *timeMs : CounterMs(now.QuadPart)) - 500;
    q.HasTime = true;
  }
  if (Bend.SerialRepeat && Hundredth) {
    q.Serial = serial = serial - 1;
    g_State.NextSerial = serial + 1;
  }
  if (!q.Packet.pkContext) q.Packet.pkContext = c.Handle;
  if (g_State.PkContextWrong)
    q.Packet.pkContext = reinterpret_cast<HCTX>(reinterpret_cast<UINT_PTR>(c.Handle) + 0x10);
  if (g_State.TipButton)
    q.Packet.pkButtons = static_cast<std::int32_t>(
        MapButtons(static_cast<std::uint32_t>(q.Packet.pkButtons), g_State.TipButton));
  if (c.QueueSize <= 0) {
    // No queue: nothing to hand out, nothing posted.
    ++g_State.Overflows;
    return 0;
  }
  if (c.Queue.size() >= static_cast<std::size_t>(c.QueueSize)) {
    // Full: the oldest goes, and the next packet handed out says so.
    c.Before = c.Queue.front().Packet;
    c.Queue.pop_front();
    ++g_State.Overflows;
    c.QueueError = !g_State.QueueErrNever;
  }
  c.Queue.push_back(q);
  const WPARAM wParam = serial;
  const LPARAM lParam = reinterpret_cast<LPARAM>(c.Handle);
  // The cursor notice goes first, so its handler still finds the packet.
  if (cursorChange && (c.Log.lcOptions & CXO_CSRMESSAGES))
    PostToContext(c, WT_CSRCHANGE - WT_DEFBASE, wParam, lParam);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  g_State.PostTimes[serial % kPostTimeSlots] = {serial, now.QuadPart};
  if (c.Log.lcOptions & CXO_MESSAGES)
    PostToContext(c, WT_PACKET - WT_DEFBASE, wParam, PacketLParamLocked(c));
  return serial;
}

}  // namespace simtab

using namespace simtab;

// ---------------------------------------------------------------- Wintab

extern "C" UINT WINAPI WTInfoA(UINT wCategory, UINT nIndex, LPVOID lpOutput) try {
  if (!Enter(Entry_WTInfoA)) return 0;
  std::vector<std::uint8_t> bytes;  // what a fetch writes
  UINT answer = 0;
  bool fault = false;
  {
    Guard guard;
    EnsureProfileLocked();
    const ItemKey key = MakeKey(wCategory, nIndex);
    auto quirk = g_State.Quirks.find(key);
    if (ReplayItemLocked(wCategory, nIndex, lpOutput != nullptr, bytes, answer, fault)) {
      // a loaded recording answers every item
    } else if (g_State.RandomItems) {
      if (!lpOutput) {
        const std::uint32_t r = NextRandom();
        answer = (r % 32 == 0) ? NextRandom() % 4097 : NextRandom() % 65;
        g_State.RandomSizes[key] = answer;
      } else {
        auto known = g_State.RandomSizes.find(key);
        const UINT promised = known == g_State.RandomSizes.end() ? 0 : known->second;
        answer = (NextRandom() % 2) ? promised : NextRandom() % (promised + 1);
        bytes.resize(answer);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(NextRandom());
      }
    } else if (quirk != g_State.Quirks.end()) {
      const SimTabQuirk& q = quirk->second;
      if (!lpOutput) {
        answer = q.sizeAnswer;
      } else if (q.fault) {
        fault = true;
      } else {
        g_State.Items.Get(wCategory, nIndex, bytes);
        // Pad with 'A' so a text left without its zero shows; past the size
        // answered, it is a driver that overruns the caller's buffer.
        bytes.resize(q.fetchWrites, 0x41);
        answer = q.fetchAnswer;
      }
    } else if (wCategory == 0) {
      answer = g_State.Items.LargestSize();
    } else if (g_State.Items.Get(wCategory, nIndex, bytes)) {
      answer = static_cast<UINT>(bytes.size());
    }
    ApplyItemHabits(wCategory, nIndex, bytes, answer);
  }
  if (fault) Fault();
  if (lpOutput && !bytes.empty()) std::memcpy(lpOutput, bytes.data(), bytes.size());
  return answer;
} catch (...) {
  return {};
}

extern "C" HCTX WINAPI WTOpenA(HWND hWnd, LOGCONTEXTA* lpLogCtx, BOOL fEnable) try {
  if (!Enter(Entry_WTOpenA) || !lpLogCtx) return nullptr;
  LOGCONTEXTA request;
  std::memcpy(&request, lpLogCtx, sizeof(request));
  HCTX handle = nullptr;
  {
    Guard guard;
    EnsureProfileLocked();
    g_State.HaveLastOpen = true;
    g_State.LastOpen = request;
    g_State.LastWindow = hWnd;
    g_State.LastEnable = fEnable;
    if (g_State.Contexts.size() >= kMaxContexts) return nullptr;
    if (g_State.OneContext && !g_State.Contexts.empty()) return nullptr;
    auto c = std::make_unique<Context>();
    c->Handle = reinterpret_cast<HCTX>(0x1234 + (g_State.OpenCount++ << 8));
    c->Window = hWnd;
    c->Log = request;
    // A driver grants the fields it has; WTGetA tells what it granted.
    c->Log.lcPktData = GrantedLocked(request.lcPktData);
    c->QueueSize = g_State.OpenWithoutQueue.load() ? 0 : g_State.DefaultQueueSize;
    c->Enabled = fEnable != FALSE;
    c->Log.lcStatus = StatusOf(*c);
    handle = c->Handle;
    PostContextNotice(*c, WT_CTXOPEN, c->Log.lcStatus);
    g_State.Contexts.push_back(std::move(c));
    UpdateStatusLocked();
  }
  if (PlaybackRequested()) StartPlayback(handle);
  StartReplay(handle);
  if (g_State.OpenStreamCount) {
    TTabletPacket templ{};
    templ.pkButtons = 1;
    templ.pkNormalPressure = 100;
    templ.pkX = templ.pkY = 1000;
    StartStream(g_State.OpenStreamCount, g_State.OpenStreamRate, &templ);
  }
  return handle;
} catch (...) {
  return {};
}

extern "C" BOOL WINAPI WTClose(HCTX hCtx) try {
  if (!Enter(Entry_WTClose)) return FALSE;
  {
    Guard guard;
    auto& all = g_State.Contexts;
    auto it =
        std::find_if(all.begin(), all.end(), [hCtx](const auto& c) { return c->Handle == hCtx; });
    if (it == all.end()) return FALSE;
    PostContextNotice(**it, WT_CTXCLOSE, StatusOf(**it));
    // A driver that still tells of the pen leaving a context it has closed.
    if (g_State.MessagesAfterClose)
      PostToContext(**it, WT_PROXIMITY - WT_DEFBASE, reinterpret_cast<WPARAM>(hCtx), 0);
    all.erase(it);
    UpdateStatusLocked();
  }
  StopPlayback(hCtx);
  StopReplay(hCtx);
  return TRUE;
} catch (...) {
  return {};
}

extern "C" int WINAPI WTPacketsGet(HCTX hCtx, int cMaxPkts, LPVOID lpPkts) try {
  return PacketsGetOrPeek(Entry_WTPacketsGet, hCtx, cMaxPkts, lpPkts, true);
} catch (...) {
  return {};
}

extern "C" BOOL WINAPI WTPacket(HCTX hCtx, UINT wSerial, LPVOID lpPkt) try {
  if (!Enter(Entry_WTPacket)) return FALSE;
  std::vector<std::uint8_t> bytes;
  {
    Guard guard;
    Context* c = FindContextLocked(hCtx);
    if (!c) return FALSE;
    auto it = std::find_if(c->Queue.begin(), c->Queue.end(),
                           [wSerial](const QueuedPacket& q) { return q.Serial == wSerial; });
    if (it == c->Queue.end()) return FALSE;
    // The packet and every older one leave the queue (unless the driver
    // forgets to); only it is handed out.
    const auto at = static_cast<std::size_t>(it - c->Queue.begin());
    CopyOut(*c, at, at + 1, !g_State.Retake, bytes);
    bytes.resize(bytes.size() + g_State.PacketOverrun, 0x5A);
  }
  if (lpPkt && !bytes.empty()) std::memcpy(lpPkt, bytes.data(), bytes.size());
  return TRUE;
} catch (...) {
  return {};
}

extern "C" BOOL WINAPI WTEnable(HCTX hCtx, BOOL fEnable) try {
  if (!Enter(Entry_WTEnable)) return FALSE;
  Guard guard;
  Context* c = FindContextLocked(hCtx);
  if (!c) return g_State.ClosedAnswers;
  if (!fEnable && g_State.EnableIgnored) return TRUE;
  c->Enabled = fEnable != FALSE;
  c->Log.lcStatus = StatusOf(*c);
  return TRUE;
} catch (...) {
  return {};
}

extern "C" BOOL WINAPI WTGetA(HCTX hCtx, LOGCONTEXTA* lpLogCtx) try {
  if (!Enter(Entry_WTGetA)) return FALSE;
  LOGCONTEXTA log;
  {
    Guard guard;
    Context* c = FindContextLocked(hCtx);
    if (!lpLogCtx || (!c && !g_State.ClosedAnswers)) return FALSE;
    if (c) {
      log = c->Log;
      log.lcStatus = StatusOf(*c);
    } else {
      // A driver that never looks at the handle answers its default.
      std::vector<std::uint8_t> record;
      log = LOGCONTEXTA{};
      if (g_State.Items.Get(WTI_DEFSYSCTX, 0, record) && record.size() == sizeof(log))
        std::memcpy(&log, record.data(), sizeof(log));
    }
  }
  std::memcpy(lpLogCtx, &log, sizeof(log));
  return TRUE;
} catch (...) {
  return {};
}

extern "C" int WINAPI WTPacketsPeek(HCTX hCtx, int cMaxPkts, LPVOID lpPkts) try {
  return PacketsGetOrPeek(Entry_WTPacketsPeek, hCtx, cMaxPkts, lpPkts, false);
} catch (...) {
  return {};
}

extern "C" int WINAPI WTQueueSizeGet(HCTX hCtx) try {
  if (!Enter(Entry_WTQueueSizeGet) || g_State.StubQueues.load()) return 0;
  Guard guard;
  Context* c = FindContextLocked(hCtx);
  if (!c) return g_State.ClosedAnswers ? g_State.DefaultQueueSize : 0;
  return c->QueueSize;
} catch (...) {
  return {};
}

extern "C" BOOL WINAPI WTQueueSizeSet(HCTX hCtx, int nPkts) try {
  if (!Enter(Entry_WTQueueSizeSet) || g_State.StubQueues.load()) return FALSE;
  Guard guard;
  Context* c = FindContextLocked(hCtx);
  if (!c || nPkts < 1 || nPkts > kMaxQueueSize) return FALSE;
  if (g_State.QueueSetLies) return TRUE;  // said, not done: the old queue stays
  if (nPkts > g_State.MaxQueueSize || g_State.RefuseQueueSizes.load()) {
    // Refused: the old queue is already gone, as a Wintab driver leaves it.
    c->QueueSize = 0;
    c->Queue.clear();
    return FALSE;
  }
  // A new queue starts empty.
  c->QueueSize = nPkts;
  c->Queue.clear();
  c->QueueError = false;
  return TRUE;
} catch (...) {
  return {};
}

extern "C" BOOL WINAPI WTSetA(HCTX hCtx, LOGCONTEXTA* lpLogCtx) try {
  if (!Enter(Entry_WTSetA) || !lpLogCtx) return FALSE;
  LOGCONTEXTA record;
  std::memcpy(&record, lpLogCtx, sizeof(record));
  Guard guard;
  Context* c = FindContextLocked(hCtx);
  if (!c) return FALSE;
  if (g_State.SetIgnored) return TRUE;
  // The status stays the context's own; the fields are what the driver grants.
  record.lcStatus = StatusOf(*c);
  record.lcPktData = GrantedLocked(record.lcPktData);
  c->Log = record;
  PostContextNotice(*c, WT_CTXUPDATE, StatusOf(*c));
  UpdateStatusLocked();
  return TRUE;
} catch (...) {
  return {};
}

// The top of the overlap order is the back of the list: packets go there.
extern "C" BOOL WINAPI WTOverlap(HCTX hCtx, BOOL fToTop) try {
  if (!Enter(Entry_WTOverlap)) return FALSE;
  Guard guard;
  auto& all = g_State.Contexts;
  const auto it =
      std::find_if(all.begin(), all.end(), [hCtx](const auto& c) { return c->Handle == hCtx; });
  if (it == all.end()) return FALSE;
  const auto moved = fToTop ? all.end() - 1 : all.begin();
  if (it == moved) return TRUE;
  if (fToTop)
    std::rotate(it, it + 1, all.end());
  else
    std::rotate(all.begin(), it, it + 1);
  PostContextNotice(**moved, WT_CTXOVERLAP, StatusOf(**moved));
  return TRUE;
} catch (...) {
  return {};
}

extern "C" int WINAPI WTDataGet(HCTX hCtx, UINT wBegin, UINT wEnd, int cMaxPkts, LPVOID lpPkts,
                                LPINT lpNPkts) try {
  return DataGetOrPeek(Entry_WTDataGet, hCtx, wBegin, wEnd, cMaxPkts, lpPkts, lpNPkts, true);
} catch (...) {
  return {};
}

extern "C" int WINAPI WTDataPeek(HCTX hCtx, UINT wBegin, UINT wEnd, int cMaxPkts, LPVOID lpPkts,
                                 LPINT lpNPkts) try {
  return DataGetOrPeek(Entry_WTDataPeek, hCtx, wBegin, wEnd, cMaxPkts, lpPkts, lpNPkts, false);
} catch (...) {
  return {};
}

extern "C" BOOL WINAPI WTQueuePacketsEx(HCTX hCtx, UINT* lpOld, UINT* lpNew) try {
  if (!Enter(Entry_WTQueuePacketsEx) || g_State.StubQueues.load()) return FALSE;
  UINT oldest = 0, newest = 0;
  {
    Guard guard;
    Context* c = FindContextLocked(hCtx);
    if (!c || c->Queue.empty()) return FALSE;
    oldest = c->Queue.front().Serial;
    newest = c->Queue.back().Serial;
  }
  if (lpOld) *lpOld = oldest;
  if (lpNew) *lpNew = newest;
  return TRUE;
} catch (...) {
  return {};
}

// Features this driver does not have: counted, and answered as unsupported.
extern "C" BOOL WINAPI WTConfig(HCTX, HWND) { return EnterStub(Entry_WTConfig), FALSE; }
extern "C" BOOL WINAPI WTExtGet(HCTX, UINT, LPVOID) { return EnterStub(Entry_WTExtGet), FALSE; }
extern "C" BOOL WINAPI WTExtSet(HCTX, UINT, LPVOID) { return EnterStub(Entry_WTExtSet), FALSE; }
extern "C" BOOL WINAPI WTSave(HCTX, LPVOID) { return EnterStub(Entry_WTSave), FALSE; }
extern "C" HCTX WINAPI WTRestore(HWND, LPVOID, BOOL) { return EnterStub(Entry_WTRestore), nullptr; }
extern "C" HMGR WINAPI WTMgrOpen(HWND, UINT) { return EnterStub(Entry_WTMgrOpen), nullptr; }
extern "C" BOOL WINAPI WTMgrClose(HMGR) { return EnterStub(Entry_WTMgrClose), FALSE; }
extern "C" BOOL WINAPI WTMgrContextEnum(HMGR, WTENUMPROC, LPARAM) {
  return EnterStub(Entry_WTMgrContextEnum), FALSE;
}
extern "C" HWND WINAPI WTMgrContextOwner(HMGR, HCTX) {
  return EnterStub(Entry_WTMgrContextOwner), nullptr;
}
extern "C" HCTX WINAPI WTMgrDefContext(HMGR, BOOL) {
  return EnterStub(Entry_WTMgrDefContext), nullptr;
}
extern "C" HCTX WINAPI WTMgrDefContextEx(HMGR, UINT, BOOL) {
  return EnterStub(Entry_WTMgrDefContextEx), nullptr;
}
extern "C" UINT WINAPI WTMgrDeviceConfig(HMGR, UINT, HWND) {
  return EnterStub(Entry_WTMgrDeviceConfig), 0;
}
extern "C" BOOL WINAPI WTMgrConfigReplaceExA(HMGR, BOOL, LPSTR, LPSTR) {
  return EnterStub(Entry_WTMgrConfigReplaceExA), FALSE;
}
extern "C" HWTHOOK WINAPI WTMgrPacketHookExA(HMGR, int, LPSTR, LPSTR) {
  return EnterStub(Entry_WTMgrPacketHookExA), nullptr;
}
extern "C" BOOL WINAPI WTMgrPacketUnHook(HWTHOOK) {
  return EnterStub(Entry_WTMgrPacketUnHook), FALSE;
}
extern "C" LRESULT WINAPI WTMgrPacketHookNext(HWTHOOK, int, WPARAM, LPARAM) {
  return EnterStub(Entry_WTMgrPacketHookNext), 0;
}
extern "C" BOOL WINAPI WTMgrExt(HMGR, UINT, LPVOID) { return EnterStub(Entry_WTMgrExt), FALSE; }
extern "C" BOOL WINAPI WTMgrCsrEnable(HMGR, UINT, BOOL) {
  return EnterStub(Entry_WTMgrCsrEnable), FALSE;
}
extern "C" BOOL WINAPI WTMgrCsrButtonMap(HMGR, UINT, LPBYTE, LPBYTE) {
  return EnterStub(Entry_WTMgrCsrButtonMap), FALSE;
}
extern "C" BOOL WINAPI WTMgrCsrPressureBtnMarksEx(HMGR, UINT, UINT*, UINT*) {
  return EnterStub(Entry_WTMgrCsrPressureBtnMarksEx), FALSE;
}
extern "C" BOOL WINAPI WTMgrCsrPressureResponse(HMGR, UINT, UINT*, UINT*) {
  return EnterStub(Entry_WTMgrCsrPressureResponse), FALSE;
}
extern "C" BOOL WINAPI WTMgrCsrExt(HMGR, UINT, UINT, LPVOID) {
  return EnterStub(Entry_WTMgrCsrExt), FALSE;
}

// ---------------------------------------------------------------- loading

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // Tests count loads and releases across unloads through the environment.
  if (reason == DLL_PROCESS_ATTACH) BumpEnvironmentCount("SIMTAB_ATTACHES");
  // The workers are told to stop before the count is raised; the count lives in the process
  // environment and so outlasts this module.
  if (reason == DLL_PROCESS_DETACH) {
    SignalWorkers();  // never wait here: the loader lock is held
    SignalReplay();
    BumpEnvironmentCount("SIMTAB_DETACHES");
  }
  return TRUE;
}
