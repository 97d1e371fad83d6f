// The simulated driver's control interface (SimTabControl.h): what the tests
// and the tools call to set it up, feed it packets and read what it saw.
#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "SimTabFaults.h"
#include "SimTabReplay.h"
#include "SimTabState.h"

// Our definitions must match the shared declarations exactly.
#define SIMTAB_DECLARE_CONTROL(name, result, params) extern "C" result __cdecl name params;
// Declaring each function from the list first makes a definition below with another signature fail
// to compile, and the asserts then hold the types to the pointers callers bind.
SIMTAB_CONTROL(SIMTAB_DECLARE_CONTROL)
#undef SIMTAB_DECLARE_CONTROL
#define SIMTAB_CHECK_CONTROL(name, result, params) \
  static_assert(std::is_same_v<decltype(&name), PFN_##name>);
SIMTAB_CONTROL(SIMTAB_CHECK_CONTROL)
#undef SIMTAB_CHECK_CONTROL

using namespace simtab;

// The three stops come before the lock is taken, and the workers are started without it elsewhere
// in this file too; keep that order. Serial numbers and the count that handles are made from are
// not set back here.
extern "C" void __cdecl SimTabReset(void) try {
  StopPlayback(nullptr);
  StopStream();
  StopReplay(nullptr);
  Guard guard;
  ClearReplayLocked();
  State().Items.LoadDefaults();
  // Marks the profile as loaded, so EnsureProfileLocked returns at once from now on and the
  // environment's commands are not applied over the defaults.
  State().ProfileLoaded = true;
  State().Quirks.clear();
  State().RandomItems = false;
  State().RandomSizes.clear();
  for (auto& n : State().Calls) n.store(0);
  for (auto& f : State().Fail) f.store(false);
  ResetFaults();
  State().RefuseQueueSizes.store(false);
  State().OpenWithoutQueue.store(false);
  State().StubQueues.store(false);
  State().GrantMask = 0;
  State().TipButton = 0;
  State().PacketOverrun = 0;
  State().NoNul.clear();
  State().StaleDefault.clear();
  State().GrantAdd = 0;
  State().SetIgnored = State().NoContextMessages = State().OneContext = false;
  State().ClosedAnswers = State().QueueSetLies = false;
  State().PacketLParam = State().Retake = State().DataPeekWrong = false;
  State().PkContextWrong = State().GetKeeps = State().MessagesAfterClose = false;
  State().Bend = {};
  State().EnableIgnored = State().QueueErrNever = false;
  for (auto& ms : State().SlowMs) ms.store(0);
  State().BlockEntry = -1;
  // Open contexts vanish without a WT_CTXCLOSE, and their handles are no longer found.
  State().Contexts.clear();
  State().Overflows = 0;
  State().DefaultQueueSize = kDefaultQueueSize;
  State().MaxQueueSize = kMaxQueueSize;
  State().PlaybackRate = 0;
  State().HaveLastOpen = false;
  State().LastOpen = LOGCONTEXTA{};
  State().LastWindow = nullptr;
  State().LastEnable = FALSE;
  // Comes last because it counts the contexts and writes the result into the items, so both must
  // already be reset.
  UpdateStatusLocked();
} catch (...) {
}

extern "C" BOOL __cdecl SimTabSetItem(UINT category, UINT index, const void* data, UINT size) try {
  Guard guard;
  // The defaults and the environment's commands are applied once, at first use. Without this call
  // they would come after the item set here.
  EnsureProfileLocked();
  return State().Items.Set(category, index, data, size);
} catch (...) {
  // An exception must not cross the C interface, so running out of memory, for one, is answered as
  // a plain failure.
  return {};
}

extern "C" BOOL __cdecl SimTabRemoveItem(UINT category, UINT index) try {
  Guard guard;
  EnsureProfileLocked();
  return State().Items.Remove(category, index);
} catch (...) {
  return {};
}

// Reads the stored item directly, so quirks, random answers and a loaded recording do not show
// here. The result is the item's full size even when less was copied: a 32-byte item read into 8
// bytes copies 8 and returns 32.
extern "C" UINT __cdecl SimTabGetItem(UINT category, UINT index, void* buffer, UINT size) try {
  std::vector<std::uint8_t> bytes;
  {
    Guard guard;
    EnsureProfileLocked();
    // Category 0 asks for the largest item's size; nothing is written to the buffer.
    if (category == 0) return State().Items.LargestSize();
    if (!State().Items.Get(category, index, bytes)) return 0;
  }
  if (buffer) std::memcpy(buffer, bytes.data(), std::min<std::size_t>(size, bytes.size()));
  return static_cast<UINT>(bytes.size());
} catch (...) {
  return {};
}

// The quirk is copied, so the caller's need not outlive the call. WTInfoA looks at it only when
// neither a recording nor random items answer first.
extern "C" BOOL __cdecl SimTabSetQuirk(UINT category, UINT index, const SimTabQuirk* quirk) try {
  Guard guard;
  if (quirk)
    State().Quirks[MakeKey(category, index)] = *quirk;
  else
    State().Quirks.erase(MakeKey(category, index));
  return TRUE;
} catch (...) {
  return {};
}

extern "C" void __cdecl SimTabSetRandomItems(UINT seed) try {
  Guard guard;
  State().RandomItems = true;
  // The generator would stay at zero forever from a zero state. Adding 1 after widening to 64 bits
  // rules that out for seed 0 and for 0xFFFFFFFF, and the odd multiplier cannot turn a nonzero
  // value into zero.
  State().RandomState = (static_cast<std::uint64_t>(seed) + 1) * 0x9E3779B97F4A7C15ULL;
  State().RandomSizes.clear();
} catch (...) {
}

// An unknown name is ignored. Calls made while the flag is set are still counted, because Enter
// counts before it looks at the flag.
extern "C" void __cdecl SimTabSetFail(const char* entryPoint, BOOL fail) try {
  const int i = EntryIndex(entryPoint);
  if (i >= 0) State().Fail[i].store(fail != FALSE);
} catch (...) {
}

extern "C" UINT __cdecl SimTabCallCount(const char* entryPoint) try {
  const int i = EntryIndex(entryPoint);
  return i >= 0 ? State().Calls[i].load() : 0;
} catch (...) {
  return {};
}

// Gives the context as asked for, before any packet fields are masked or added. An open refused
// because too many contexts exist is recorded too; one with a null context is not. Each pointer
// may be null.
extern "C" BOOL __cdecl SimTabLastOpen(LOGCONTEXTA* context, HWND* window, BOOL* enable) try {
  Guard guard;
  if (!State().HaveLastOpen) return FALSE;
  if (context) *context = State().LastOpen;
  if (window) *window = State().LastWindow;
  if (enable) *enable = State().LastEnable;
  return TRUE;
} catch (...) {
  return {};
}

extern "C" HCTX __cdecl SimTabContext(void) try {
  Guard guard;
  // The current context is the back of the list: the last one opened, unless WTOverlap has moved
  // another there.
  Context* c = CurrentContextLocked();
  return c ? c->Handle : nullptr;
} catch (...) {
  return {};
}

extern "C" BOOL __cdecl SimTabContextEnabled(void) try {
  Guard guard;
  Context* c = CurrentContextLocked();
  return c && c->Enabled;
} catch (...) {
  return {};
}

extern "C" UINT __cdecl SimTabQueuePacket(const TTabletPacket* packet) try {
  if (!packet) return 0;
  Guard guard;
  Context* c = CurrentContextLocked();
  // The answer is 0 with no context, a disabled one or one without a queue. A full queue still
  // takes the packet and drops its oldest.
  return c ? QueuePacketLocked(*c, *packet, false) : 0;
} catch (...) {
  return {};
}

extern "C" UINT __cdecl SimTabCursorChange(const TTabletPacket* packet) try {
  if (!packet) return 0;
  Guard guard;
  Context* c = CurrentContextLocked();
  return c ? QueuePacketLocked(*c, *packet, true) : 0;
} catch (...) {
  return {};
}

extern "C" BOOL __cdecl SimTabProximity(BOOL enter, BOOL hardware) try {
  Guard guard;
  Context* c = CurrentContextLocked();
  if (!c) return FALSE;
  // PostToContext adds the context's own message base, so only the offset is passed. Entering by
  // hardware proximity gives an lParam of 0x00010001: enter in the low word, hardware in the high
  // one.
  PostToContext(*c, WT_PROXIMITY - WT_DEFBASE, reinterpret_cast<WPARAM>(c->Handle),
                MAKELPARAM(static_cast<WORD>(enter), static_cast<WORD>(hardware)));
  return TRUE;
} catch (...) {
  return {};
}

extern "C" BOOL __cdecl SimTabInfoChange(UINT category, UINT index) try {
  Guard guard;
  // Every open context is told, not just the current one. The item itself is not changed.
  for (const auto& c : State().Contexts)
    PostToContext(*c, WT_INFOCHANGE - WT_DEFBASE, 0,
                  MAKELPARAM(static_cast<WORD>(category), static_cast<WORD>(index)));
  return !State().Contexts.empty();
} catch (...) {
  return {};
}

extern "C" BOOL __cdecl SimTabPostRaw(UINT message, WPARAM wParam, LPARAM lParam) try {
  HWND window = nullptr;
  {
    Guard guard;
    Context* c = CurrentContextLocked();
    if (!c) return FALSE;
    window = c->Window;
  }
  // The message number goes out as given, without the context's message base, and after the lock
  // is released.
  return PostMessageA(window, message, wParam, lParam);
} catch (...) {
  return {};
}

extern "C" int __cdecl SimTabQueueCount(void) try {
  Guard guard;
  Context* c = CurrentContextLocked();
  return c ? static_cast<int>(c->Queue.size()) : 0;
} catch (...) {
  return {};
}

extern "C" BOOL __cdecl SimTabStartStream(UINT count, UINT ratePerSecond,
                                          const TTabletPacket* packet) try {
  return StartStream(count, ratePerSecond, packet);
} catch (...) {
  return {};
}

extern "C" UINT __cdecl SimTabWaitStream(DWORD timeoutMs) try {
  return WaitStream(timeoutMs);
} catch (...) {
  return {};
}

extern "C" void __cdecl SimTabSetPlaybackRate(UINT ratePerSecond) try {
  Guard guard;
  State().PlaybackRate = ratePerSecond;
} catch (...) {
}

extern "C" UINT __cdecl SimTabOverflows(void) try {
  Guard guard;
  // Packets sent to a context without a queue are counted here as well.
  return State().Overflows;
} catch (...) {
  return {};
}

extern "C" BOOL __cdecl SimTabPlayback(BOOL on) try {
  if (!on) {
    StopPlayback(nullptr);
    return TRUE;
  }
  // SimTabContext takes and releases the lock itself, so StartPlayback runs without it.
  HCTX handle = SimTabContext();
  return handle && StartPlayback(handle);
} catch (...) {
  return {};
}

extern "C" void __cdecl SimTabSetQueueLimits(int defaultSize, int maxSize) try {
  Guard guard;
  // Contexts already open keep their size. The default is not held to maxSize, so a context can
  // open with more packets than WTQueueSizeSet would grant.
  State().DefaultQueueSize =
      defaultSize > 0 ? std::min(defaultSize, kMaxQueueSize) : kDefaultQueueSize;
  State().MaxQueueSize = maxSize > 0 ? std::min(maxSize, kMaxQueueSize) : kMaxQueueSize;
} catch (...) {
}

extern "C" BOOL __cdecl SimTabPostTime(UINT serial, LONGLONG* counter) try {
  Guard guard;
  // Serials that differ by kPostTimeSlots share a slot and the newer overwrites the older, so the
  // stored serial must match before the time is believed.
  const auto& stamp = State().PostTimes[serial % kPostTimeSlots];
  if (!counter || !serial || stamp.Serial != serial) return FALSE;
  *counter = stamp.Counter;
  return TRUE;
} catch (...) {
  return {};
}

extern "C" void __cdecl SimTabRefuseQueues(BOOL refuseSizes, BOOL openWithout) try {
  // An open context keeps its queue until its next WTQueueSizeSet.
  State().RefuseQueueSizes.store(refuseSizes != FALSE);
  State().OpenWithoutQueue.store(openWithout != FALSE);
} catch (...) {
}

extern "C" void __cdecl SimTabStubQueues(BOOL stub) { State().StubQueues.store(stub != FALSE); }

extern "C" void __cdecl SimTabSetHabits(WTPKT grantMask, UINT tipButton, UINT packetOverrun) try {
  Guard guard;
  // Applies to later WTOpenA and WTSetA calls; contexts already open keep the fields they were
  // granted.
  State().GrantMask = grantMask;
  // Button bits are 0 to 31. With a tip button of 1, physical buttons 0 and 2 (0x5) are reported
  // as 1 and 3 (0xA).
  State().TipButton = std::min<UINT>(tipButton, 31);
  State().PacketOverrun = std::min<UINT>(packetOverrun, 1u << 16);
} catch (...) {
}

extern "C" BOOL __cdecl SimTabSetup(const char* commands) try {
  if (!commands) return FALSE;
  Guard guard;
  EnsureProfileLocked();
  const bool understood = ApplySetupLocked(commands);
  // A command may have overwritten a status item, so the open contexts' counts and fields are
  // written again.
  UpdateStatusLocked();
  return understood;
} catch (...) {
  return {};
}

extern "C" BOOL __cdecl SimTabReplay(const char* path, UINT speedPercent) try {
  if (!path) return FALSE;
  std::string error;
  {
    Guard guard;
    EnsureProfileLocked();
    if (!LoadReplayLocked(path, speedPercent, error)) return FALSE;
  }
  // With no context open the recording is only loaded, and WTOpenA starts it later. The block
  // above has released the lock by now.
  if (HCTX handle = SimTabContext()) StartReplay(handle);
  return TRUE;
} catch (...) {
  return {};
}

extern "C" BOOL __cdecl SimTabCheckProfile(const char* profile) try {
  if (!profile) return FALSE;
  std::string error;
  {
    Guard guard;
    EnsureProfileLocked();
    if (!LoadCheckProfileLocked(profile, error)) return FALSE;
  }
  // Started the same way as a recording from a file, since the scripted pen is played by the same
  // replay.
  if (HCTX handle = SimTabContext()) StartReplay(handle);
  return TRUE;
} catch (...) {
  return {};
}
