// Control interface of the simulated Wintab driver, for tests, benchmarks
// and demos. Exported by wintab32.dll under the SimTab prefix (never a
// Wintab name). Callers bind these with GetProcAddress from the loaded
// driver; the X-macro names each one once.
#pragma once

#include <windows.h>

#include "../tablet/WintabTypes.h"

// A process that loads the driver can be given a profile before its first
// call through the environment, since tests cannot reach into it:
// SIMTAB_SETUP holds commands separated by ';', each applied once when the
// profile first loads:
//   random=SEED                      every item answers random bytes
//   u32=CATEGORY,INDEX,VALUE         a 32-bit item
//   text=CATEGORY,INDEX,TEXT         a zero-terminated text item
//   remove=CATEGORY,INDEX            the driver no longer has the item
//   quirk=CATEGORY,INDEX,SIZE,WRITES,ANSWER,FAULT   as SimTabSetQuirk
//   rate=PACKETS_PER_SECOND          the demo pen session's rate
//   cursorsfrom=FIRST                cursors numbered from FIRST (Wine's driver: 1)
//   fail=ENTRYPOINT                  as SimTabSetFail
//   block=ENTRYPOINT,CALL            that call of the entry point (from 1) never returns
//   oom=ENTRYPOINT,CALL              that call runs out of memory (std::bad_alloc inside
//                                    it); every entry point answers it as a failure
//   queue=DEFAULT,MAX                as SimTabSetQueueLimits
//   stream=COUNT,PACKETS_PER_SECOND  as SimTabStartStream, on each context opened
//   queuestubs=1                     as SimTabStubQueues
//   grant=MASK                       contexts are granted only these packet fields of
//                                    what they ask, and no device states DVC_PKTDATA
//   tipbutton=N                      every cursor maps physical button 0 to logical
//                                    button N, the rest after it (Wine's driver: 1)
//   packetoverrun=BYTES              WTPacket writes this many bytes past the packet
//   nonul=CATEGORY,INDEX             that text item is answered without its zero: the
//                                    size query and the fetch both give its length
//   staledefault=CATEGORY            the default context's whole record (WTI_DEFCONTEXT
//                                    or WTI_DEFSYSCTX, index 0) answers lcOutExtX one
//                                    more than its CTX_OUTEXTX item
//   grantadd=MASK                    WTOpenA and WTSetA grant these packet fields beyond
//                                    those asked; WTGetA says so and the packets carry them
//   setignored=1                     WTSetA answers TRUE and changes nothing
//   nocontextmessages=1              no WT_CTXOPEN, WT_CTXUPDATE, WT_CTXOVERLAP or
//                                    WT_CTXCLOSE is posted
//   onecontext=1                     while a context is open WTOpenA opens no other;
//                                    IFC_NCONTEXTS still says what it says
//   closedanswers=1                  a handle not open is not looked at: WTGetA answers
//                                    TRUE (the default system context), WTEnable TRUE,
//                                    WTQueueSizeGet the default queue size, WTPacketsPeek 0
//   queuesetlies=1                   WTQueueSizeSet answers TRUE and the queue keeps its size
//   noqueue=1                        contexts open without a queue (WTQueueSizeGet 0), as
//                                    SimTabRefuseQueues's openWithout
//   slow=ENTRYPOINT,MS               every call of the entry point sleeps MS milliseconds
//                                    (at most 60000) before it answers
//   packetlparam=1                   WT_PACKET's lParam is not the context's handle (the
//                                    handle plus 0x10); wParam is still the serial
//   retake=1                         WTPacket leaves the packet it hands out (and the older
//                                    ones) queued: the same serial can be taken again
//   datapeekwrong=1                  WTDataPeek and WTDataGet hand out each packet with a
//                                    pkX one more than the queued packet's
//   pkcontextwrong=1                 each packet's pkContext is the handle plus 0x10
//   messagesafterclose=1             WTClose is followed by a WT_PROXIMITY naming the
//                                    closed handle
//   enableignored=1                  WTEnable(FALSE) answers TRUE and packets still come
//   queueerrnever=1                  a full queue drops its oldest packet without
//                                    TPS_QUEUE_ERR on the next one handed out
//   statusbits=MASK                  every packet's pkStatus also holds MASK
//   cursoradd=N, xadd=N,             N added to every packet's pkCursor, pkX,
//   pressureadd=N, altitudeadd=N     pkNormalPressure (where it is not 0) or orAltitude
//   timeback=1                       every hundredth serial's pkTime is 500 ms early
//   serialrepeat=1                   every hundredth packet has the serial of the one before
//   proximitytwice=1                 each proximity enter is posted twice
//   nocsrchange=1                    no WT_CSRCHANGE is posted
//   getkeeps=1                       WTDataGet and WTPacketsGet hand out packets and leave
//                                    them queued
// SimTabSetup applies the same commands at once, in the process that calls it.
// SIMTAB_PLAYBACK=1 starts the demo pen session on every context opened.
// SIMTAB_REPLAY=FILE replays a recording as SimTabReplay does, at the speed
// SIMTAB_REPLAY_SPEED (percent, default 100).
// SIMTAB_CHECK=PROFILE plays the health check's scripted pen with the
// profile's faults, as SimTabCheckProfile does (before SIMTAB_REPLAY), at
// SIMTAB_REPLAY_SPEED too.

// Item quirks, for hostile-driver tests.
struct SimTabQuirk {
  UINT sizeAnswer;   // what a size query (no buffer) answers
  UINT fetchWrites;  // bytes a fetch writes into the caller's buffer (more than sizeAnswer: an
                     // overrun)
  UINT fetchAnswer;  // what a fetch answers
  BOOL fault;        // a fetch raises an access violation inside the driver
};

// X(name, result, parameters)
#define SIMTAB_CONTROL(X)                                                                   \
  /* Back to the default profile: no failures, no quirks, counters zero, queue empty. */    \
  X(SimTabReset, void, (void))                                                              \
  /* Set (add or replace) an item of any size; size 0 makes it an empty item. */            \
  X(SimTabSetItem, BOOL, (UINT category, UINT index, const void* data, UINT size))          \
  X(SimTabRemoveItem, BOOL, (UINT category, UINT index))                                    \
  /* Read an item of the profile as WTInfoA would, without counting a call. */              \
  X(SimTabGetItem, UINT, (UINT category, UINT index, void* buffer, UINT size))              \
  /* Odd answers for one item until reset; a null quirk removes it. */                      \
  X(SimTabSetQuirk, BOOL, (UINT category, UINT index, const SimTabQuirk* quirk))            \
  /* Every item answers random bytes of random sizes (seeded) until reset. */               \
  X(SimTabSetRandomItems, void, (UINT seed))                                                \
  /* While set, the named entry point fails (answers 0 and does nothing). */                \
  X(SimTabSetFail, void, (const char* entryPoint, BOOL fail))                               \
  X(SimTabCallCount, UINT, (const char* entryPoint))                                        \
  /* What the last WTOpenA received. FALSE when WTOpenA was never called. */                \
  X(SimTabLastOpen, BOOL, (LOGCONTEXTA * context, HWND * window, BOOL * enable))            \
  /* The open context (0 if none) and whether it is enabled. */                             \
  X(SimTabContext, HCTX, (void))                                                            \
  X(SimTabContextEnabled, BOOL, (void))                                                     \
  /* Queue a packet and post WT_PACKET when the context asks for it. A packet whose */      \
  /* pkContext is 0 gets the context's handle. Returns the serial, 0 if not queued. */      \
  X(SimTabQueuePacket, UINT, (const TTabletPacket* packet))                                 \
  /* A new cursor: queue the packet, post WT_CSRCHANGE (CXO_CSRMESSAGES) and WT_PACKET. */  \
  X(SimTabCursorChange, UINT, (const TTabletPacket* packet))                                \
  X(SimTabProximity, BOOL, (BOOL enter, BOOL hardware))                                     \
  X(SimTabInfoChange, BOOL, (UINT category, UINT index))                                    \
  /* Post any message to the context's window. */                                           \
  X(SimTabPostRaw, BOOL, (UINT message, WPARAM wParam, LPARAM lParam))                      \
  X(SimTabQueueCount, int, (void))                                                          \
  /* Post count packets from the driver's own thread, ratePerSecond apart (0: as fast */    \
  /* as possible); the packet is the template, serials and pkX advance. */                  \
  X(SimTabStartStream, BOOL, (UINT count, UINT ratePerSecond, const TTabletPacket* packet)) \
  /* Wait for the stream to end; returns the number of packets posted. */                   \
  X(SimTabWaitStream, UINT, (DWORD timeoutMs))                                              \
  /* Packets dropped because the queue was full, since reset. */                            \
  X(SimTabOverflows, UINT, (void))                                                          \
  /* Start or stop the demo pen session on the open context. */                             \
  X(SimTabPlayback, BOOL, (BOOL on))                                                        \
  /* The driver's queue limits: contexts open with defaultSize packets, and */              \
  /* WTQueueSizeSet above maxSize is refused and leaves the context without a queue, */     \
  /* as Wintab drivers do. 0 keeps the built-in value; reset restores both. */              \
  X(SimTabSetQueueLimits, void, (int defaultSize, int maxSize))                             \
  /* When the packet with this serial was posted, in performance-counter ticks. */          \
  /* FALSE when it is not remembered: only the most recent packets are. */                  \
  X(SimTabPostTime, BOOL, (UINT serial, LONGLONG * counter))                                \
  /* The next count calls of the entry point raise an access violation inside the */        \
  /* driver. Unhandled, the call never returns; handled, the driver catches it in a */      \
  /* frame of its own and answers as usual. Reset ends it. */                               \
  X(SimTabSetFault, void, (const char* entryPoint, UINT count, BOOL handled))               \
  /* A driver short of memory: every WTQueueSizeSet is refused (the context is left */      \
  /* without a queue), and with openWithout contexts open without one too. */               \
  X(SimTabRefuseQueues, void, (BOOL refuseSizes, BOOL openWithout))                         \
  /* Queue calls that are stubs, as some drivers have: WTQueueSizeGet answers 0, */         \
  /* WTQueueSizeSet refuses every size, WTDataGet, WTDataPeek and WTQueuePacketsEx */       \
  /* answer 0, while each context keeps its queue. */                                       \
  X(SimTabStubQueues, void, (BOOL stub))                                                    \
  /* Habits of real drivers, as the setup's grant, tipbutton and packetoverrun; */          \
  /* zeros end them. */                                                                     \
  X(SimTabSetHabits, void, (WTPKT grantMask, UINT tipButton, UINT packetOverrun))           \
  /* Apply commands as SIMTAB_SETUP gives them, now and until reset; FALSE when one of */   \
  /* them is not understood (the others still apply). */                                    \
  X(SimTabSetup, BOOL, (const char* commands))                                              \
  /* Answer every item as the recording does and play its packets and messages to */        \
  /* each context opened (at once to one already open); speedPercent 100 keeps the */       \
  /* recorded spacing. FALSE, and a driver that answers nothing, for a bad file. */         \
  X(SimTabReplay, BOOL, (const char* path, UINT speedPercent))                              \
  /* As SimTabReplay, for a scripted pen doing the health check's steps with the */         \
  /* faults the profile names ("seed=7,noise=0.3,levels=1024": see AnalysisSynth.h). */     \
  X(SimTabCheckProfile, BOOL, (const char* profile))

#define SIMTAB_DECLARE_PFN(name, result, params) using PFN_##name = result(__cdecl*) params;
SIMTAB_CONTROL(SIMTAB_DECLARE_PFN)
#undef SIMTAB_DECLARE_PFN
