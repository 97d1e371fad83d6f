// The simulated driver on its own: exports, items, queue and messages.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "SimTabFixture.h"

namespace {

// Drives the simulated tablet driver through its own exports, without the window code that uses it
// in the program. A typical test opens a context, injects packets with the SimTab control calls,
// and then checks three views of the result: what the WT calls return, the bytes they write into
// buffers, and the messages posted to the fixture's window. Open contexts, the packet queue and
// pending messages are shared state, so tests drain messages before counting them, and loops close
// their context before the next round. Buffers are filled with a marker byte and made larger than
// needed, so that a write past the end shows up.
TEST_F(SimTabTest, EveryEntryPointIsExportedUndecorated) {
  // Names are collected rather than asserted one by one, so a failure comes after the whole list
  // was tried. The message may call front() because gtest evaluates what is streamed only when the
  // expectation fails.
  std::vector<std::string> Missing;
// The entry point lists call this macro with a name, a result type and parameters; only the name
// is used. GetProcAddress wants an exact match, so a decorated export such as _WTClose@4 would
// count as missing.
#define SIMTAB_TEST_CHECK(name, result, params) \
  if (!GetProcAddress(Sim.Module, #name)) Missing.push_back(#name);
  // Both lists go through the same check: the WT functions a client calls and the SimTab functions
  // that steer the simulation.
  PL_WINTAB_ENTRY_POINTS(SIMTAB_TEST_CHECK)
  SIMTAB_CONTROL(SIMTAB_TEST_CHECK)
#undef SIMTAB_TEST_CHECK
  EXPECT_TRUE(Missing.empty()) << Missing.front();
}

TEST_F(SimTabTest, VariantsLackExactlyTheirEntryPoint) {
  std::vector<const char*> Names(std::begin(kCalledEntryPoints), std::end(kCalledEntryPoints));
  Names.push_back("WTDataPeek");  // one the window never calls
  for (const char* Name : Names) {
    // Each variant has the same file name in a folder of its own, so the full path is what selects
    // it.
    const std::string Path = ExeDir() + "..\\simtab-no-" + Name + "\\wintab32.dll";
    // Read before the variant is loaded, so that the difference after the inner scope belongs to
    // this one library.
    const unsigned Detaches = EnvCount("SIMTAB_DETACHES");
    {
      // Lives in its own block because leaving that block is what releases the library; the count
      // after it must have risen by exactly one.
      SimDriver Variant(Path);
      ASSERT_TRUE(Variant.Loaded()) << Path;
      EXPECT_NE(Variant.Module, Sim.Module);
      EXPECT_EQ(GetProcAddress(Variant.Module, Name), nullptr) << Name;
      // Shows that the variant lacks one function and is not simply empty. WTPacketsGet must
      // therefore stay out of the names looped over, or this line would contradict the one before.
      EXPECT_NE(GetProcAddress(Variant.Module, "WTPacketsGet"), nullptr);
    }
    EXPECT_EQ(EnvCount("SIMTAB_DETACHES"), Detaches + 1) << "released once: " << Name;
  }
}

TEST_F(SimTabTest, ItemsAnswerTheirSizeAndContent) {
  // Size is the answer expected with and without a buffer; 0 means the item does not exist, and
  // Value is then not compared. For items longer than four bytes Value covers the beginning only,
  // such as the axMin of an AXIS.
  struct Case {
    UINT Category, Index, Size;
    std::uint32_t Value;  // the first bytes, little-endian (up to four)
  } const Cases[] = {
      {WTI_INTERFACE, IFC_SPECVERSION, 2, 0x0104},
      {WTI_INTERFACE, IFC_NDEVICES, 4, 1},
      {WTI_INTERFACE, IFC_NCURSORS, 4, 2},
      {WTI_STATUS, STA_PKTRATE, 4, 200},
      {WTI_STATUS, STA_CONTEXTS, 4, 0},
      {WTI_DEFCONTEXT, CTX_MSGBASE, 4, WT_DEFBASE},
      {WTI_DEFSYSCTX, CTX_OPTIONS, 4, CXO_SYSTEM},
      {WTI_DSCTXS, CTX_OPTIONS, 4, CXO_SYSTEM},
      {WTI_DEVICES, DVC_NPRESSURE, sizeof(AXIS), 0},
      {WTI_DEVICES, DVC_ORIENTATION, 3 * sizeof(AXIS), 0},
      {WTI_CURSORS, CSR_BUTTONS, 1, 3},
      {WTI_CURSORS, CSR_ACTIVE, 4, 1},
      {WTI_CURSORS + 1, CSR_NPBUTTON, 1, 0},
      {WTI_EXTENSIONS, EXT_SIZE, 8, 4},
      {WTI_DEFCONTEXT, 0, sizeof(LOGCONTEXTA), 0x6B6C6550},  // "Pelk"
      {WTI_DDCTXS + 1, 0, 0, 0},                             // no second device
      {WTI_INTERFACE, 0, 0, 0},
      {WTI_CURSORS + 2, CSR_NAME, 0, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Category << "/" << C.Index);
    // The usual first step of a caller: a null buffer asks for the size alone, and the second call
    // with a buffer must give the same answer.
    EXPECT_EQ(WTInfoA(C.Category, C.Index, nullptr), C.Size);
    std::vector<std::uint8_t> Buffer(C.Size + 8, 0xEE);
    EXPECT_EQ(WTInfoA(C.Category, C.Index, Buffer.data()), C.Size);
    std::uint32_t Value = 0;
    std::memcpy(&Value, Buffer.data(), std::min<UINT>(C.Size, 4));
    if (C.Size) {
      // Compares as many bytes as the item has: a size of 2 gives the mask 0xFFFF, a size of 1
      // gives 0xFF. Sizes from 4 up take the full mask without a shift, since shifting a 32-bit
      // value by 32 is undefined.
      EXPECT_EQ(Value & (C.Size < 4 ? (1u << 8 * C.Size) - 1 : ~0u), C.Value);
    }
    // For an absent item this is the very first byte, so it also proves that nothing was written
    // at all.
    EXPECT_EQ(Buffer[C.Size], 0xEE) << "nothing written past the item";
  }
  // Category 0 asks how large a buffer must be for the largest category, so the answer cannot be
  // smaller than a whole context record.
  EXPECT_GE(WTInfoA(0, 0, nullptr), sizeof(LOGCONTEXTA));

  struct Text {
    UINT Category, Index;
    const char* Expected;
  } const Texts[] = {{WTI_CURSORS, CSR_NAME, "Pressure Stylus"},
                     {WTI_CURSORS + 1, CSR_NAME, "Eraser"},
                     {WTI_DEVICES, DVC_NAME, "Pelk Sim Tablet PTZ-630"}};
  for (const Text& T : Texts) {
    char Buffer[64] = {};
    // The size includes the terminator: 7 for "Eraser".
    EXPECT_EQ(WTInfoA(T.Category, T.Index, nullptr), std::strlen(T.Expected) + 1);
    WTInfoA(T.Category, T.Index, Buffer);
    EXPECT_STREQ(Buffer, T.Expected);
  }
  char Names[64] = {};
  // The button names are several zero-terminated strings in a row, closed by one more zero. A
  // string comparison therefore sees just the first, "Tip", and the end has to be checked through
  // the size.
  const UINT Size = WTInfoA(WTI_CURSORS, CSR_BTNNAMES, Names);
  ASSERT_GT(Size, 2u);
  EXPECT_STREQ(Names, "Tip");
  EXPECT_EQ(Names[Size - 1], 0);
  EXPECT_EQ(Names[Size - 2], 0) << "the list ends with an extra zero";
  AXIS Pressure{};
  WTInfoA(WTI_DEVICES, DVC_NPRESSURE, &Pressure);
  EXPECT_EQ(Pressure.axMax, 8191);
}

TEST_F(SimTabTest, WholeContextRecordAndItemsAgree) {
  LOGCONTEXTA Record{};
  ASSERT_EQ(WTInfoA(WTI_DEFCONTEXT, 0, &Record), sizeof(Record));
  EXPECT_STREQ(Record.lcName, "Pelk Digitizing Context");
  Record.lcInExtX = 12345;
  // Index 0 stands for the whole record. Replacing it must show in the single items as well, so
  // the lcInExtX read next is 12345 and not the earlier default.
  ASSERT_TRUE(Sim.SimTabSetItem(WTI_DEFCONTEXT, 0, &Record, sizeof(Record)));
  std::int32_t Value = 0;
  EXPECT_EQ(WTInfoA(WTI_DEFCONTEXT, CTX_INEXTX, &Value), 4u);
  EXPECT_EQ(Value, 12345);
  ASSERT_TRUE(Sim.SimTabRemoveItem(WTI_DEFCONTEXT, 0));
  EXPECT_EQ(WTInfoA(WTI_DEFCONTEXT, 0, nullptr), 0u);
  // A reset brings removed items back, so changes made here do not outlast it.
  Sim.SimTabReset();
  EXPECT_EQ(WTInfoA(WTI_DEFCONTEXT, 0, nullptr), sizeof(LOGCONTEXTA));
}

TEST_F(SimTabTest, OpenEnableGetClose) {
  HCTX Ctx = Open();
  ASSERT_NE(Ctx, nullptr);
  EXPECT_EQ(Sim.SimTabContext(), Ctx);
  std::uint32_t OpenCount = 0;
  WTInfoA(WTI_STATUS, STA_CONTEXTS, &OpenCount);
  EXPECT_EQ(OpenCount, 1u);
  std::vector<MSG> Messages = Drain();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].message, WT_CTXOPEN);
  EXPECT_EQ(reinterpret_cast<HCTX>(Messages[0].wParam), Ctx);

  LOGCONTEXTA Got{};
  // Disabling keeps the context and its packet mask: WTGetA still works and merely shows
  // CXS_DISABLED, while a packet is refused with serial 0.
  ASSERT_TRUE(WTEnable(Ctx, FALSE));
  ASSERT_TRUE(WTGetA(Ctx, &Got));
  EXPECT_EQ(Got.lcStatus & CXS_DISABLED, CXS_DISABLED);
  EXPECT_EQ(Got.lcPktData, kPacketDataMask);
  const TTabletPacket P = Packet(1);
  EXPECT_EQ(Sim.SimTabQueuePacket(&P), 0u) << "a disabled context gets no packets";
  ASSERT_TRUE(WTEnable(Ctx, TRUE));
  ASSERT_TRUE(WTGetA(Ctx, &Got));
  EXPECT_EQ(Got.lcStatus & CXS_DISABLED, 0u);

  // A second context may be open at the same time. Its open and close messages are drained before
  // Ctx is closed, which leaves a single WT_CTXCLOSE to find.
  HCTX Second = Open();
  EXPECT_NE(Second, nullptr);
  EXPECT_NE(Second, Ctx);
  EXPECT_TRUE(WTClose(Second));
  Drain();
  EXPECT_TRUE(WTClose(Ctx));
  Messages = Drain();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].message, WT_CTXCLOSE);
  EXPECT_EQ(Sim.SimTabContext(), nullptr);
  // Closing again fails, as do the other calls on the closed handle. The refused close still
  // counts, which makes three WTClose calls: Second, Ctx, and this one.
  EXPECT_FALSE(WTClose(Ctx));
  EXPECT_FALSE(WTEnable(Ctx, TRUE));
  EXPECT_FALSE(WTGetA(Ctx, &Got));
  EXPECT_EQ(Sim.SimTabCallCount("WTClose"), 3u);
}

TEST_F(SimTabTest, PacketBySerialDropsOlderOnesUnknownKeepsQueue) {
  HCTX Ctx = Open();
  Drain();
  UINT Serials[4];
  for (int i = 0; i < 4; ++i) {
    // X is 100 plus the index, so a packet read back tells which one it was.
    const TTabletPacket P = Packet(100 + i);
    Serials[i] = Sim.SimTabQueuePacket(&P);
    ASSERT_NE(Serials[i], 0u);
  }
  const std::vector<MSG> Messages = Drain();
  ASSERT_EQ(Count(Messages, WT_PACKET), 4);
  EXPECT_EQ(Messages[0].wParam, Serials[0]);
  EXPECT_EQ(reinterpret_cast<HCTX>(Messages[0].lParam), Ctx);

  std::vector<std::uint8_t> Raw(kPacketDataSize + 8, 0xEE);
  // A serial that was never given out must neither drop packets nor touch the buffer.
  EXPECT_FALSE(WTPacket(Ctx, Serials[3] + 100, Raw.data()));
  EXPECT_EQ(Sim.SimTabQueueCount(), 4) << "an unknown serial leaves the queue alone";
  EXPECT_EQ(Raw[0], 0xEE);
  // Taking the third of four packets drops the two before it, so one remains. X is then 102, from
  // index 2.
  ASSERT_TRUE(WTPacket(Ctx, Serials[2], Raw.data()));
  EXPECT_EQ(Raw[kPacketDataSize], 0xEE) << "exactly one packet record written";
  TTabletPacket Got{};
  std::memcpy(&Got, Raw.data(), kPacketDataSize);
  EXPECT_EQ(Got.pkContext, Ctx);
  EXPECT_EQ(Got.pkX, 102);
  EXPECT_EQ(Got.pkNormalPressure, 4000u);
  EXPECT_EQ(Got.pkRotation.roYaw, 3);
  EXPECT_EQ(Sim.SimTabQueueCount(), 1);
  // A null buffer is allowed and takes the packet without copying it. FALSE here means that the
  // serial is gone, not that the buffer is missing.
  EXPECT_FALSE(WTPacket(Ctx, Serials[0], nullptr)) << "older packets went with it";
  EXPECT_TRUE(WTPacket(Ctx, Serials[3], nullptr));
  EXPECT_EQ(Sim.SimTabQueueCount(), 0);
  EXPECT_FALSE(WTPacket(reinterpret_cast<HCTX>(0x77), Serials[3], nullptr));
}

// WTDataPeek and WTDataGet hand out a range of serials, both ends queued, as
// WTPacketsPeek lays the packets out; WTQueuePacketsEx tells the ends of the queue.
TEST_F(SimTabTest, DataPeekAndGetHandOutASerialRange) {
  constexpr int kQueued = 5, kNotQueued = 9;  // kNotQueued: a serial past the queue
  // Answer is the number of packets copied, InRange the number the range covers. They differ when
  // the maximum or the missing buffer holds back the copy: serials 1 to 4 with room for 2 give 2
  // and 4. A range whose ends are reversed or not queued gives 0 for both.
  struct Case {
    const char* Name;
    int Begin, End, Max;  // indexes into the queued serials
    bool Buffer;
    int Answer, InRange;
  } const Cases[] = {
      {"the whole queue", 0, 4, 10, true, 5, 5},
      {"the middle", 1, 3, 10, true, 3, 3},
      {"one packet", 2, 2, 1, true, 1, 1},
      {"at most cMaxPkts", 1, 4, 2, true, 2, 4},
      {"cMaxPkts 0", 0, 4, 0, true, 0, 5},
      {"no buffer: only the count", 0, 4, 10, false, 0, 5},
      {"the end before the begin", 3, 1, 10, true, 0, 0},
      {"the begin not queued", kNotQueued, 4, 10, true, 0, 0},
      {"the end not queued", 0, kNotQueued, 10, true, 0, 0},
  };
  for (const bool Get : {false, true}) {
    for (const Case& C : Cases) {
      SCOPED_TRACE(testing::Message() << (Get ? "WTDataGet, " : "WTDataPeek, ") << C.Name);
      HCTX Ctx = Open();
      ASSERT_NE(Ctx, nullptr);
      // Indexes 0 to 4 hold the queued serials. Index 9 gets one 50 past the newest, so a case can
      // name an unqueued serial by index like the others.
      UINT Serials[kNotQueued + 1] = {};
      for (int I = 0; I < kQueued; ++I) {
        const TTabletPacket P = Packet(100 + I);
        Serials[I] = Sim.SimTabQueuePacket(&P);
        ASSERT_NE(Serials[I], 0u);
      }
      Serials[kNotQueued] = Serials[kQueued - 1] + 50;
      UINT Oldest = 0, Newest = 0;
      ASSERT_TRUE(WTQueuePacketsEx(Ctx, &Oldest, &Newest));
      EXPECT_EQ(Oldest, Serials[0]);
      EXPECT_EQ(Newest, Serials[kQueued - 1]);
      // A reference copy of the whole queue, made before the call under test because WTDataGet
      // removes packets. WTPacketsPeek leaves them in place.
      std::vector<std::uint8_t> All(kQueued * kPacketDataSize);
      ASSERT_EQ(WTPacketsPeek(Ctx, kQueued, All.data()), kQueued);

      // Room for one packet more than is ever queued, all marked, so the bytes after the last
      // copied packet can be checked even when all five were asked for.
      std::vector<std::uint8_t> Out((kQueued + 1) * kPacketDataSize, 0xEE);
      int InRange = -1;
      const auto Call = Get ? WTDataGet : WTDataPeek;
      EXPECT_EQ(Call(Ctx, Serials[C.Begin], Serials[C.End], C.Max, C.Buffer ? Out.data() : nullptr,
                     &InRange),
                C.Answer);
      EXPECT_EQ(InRange, C.InRange);
      const std::size_t Copied = C.Answer * kPacketDataSize;
      if (C.Answer) {
        EXPECT_TRUE(
            std::equal(Out.begin(), Out.begin() + Copied, All.begin() + C.Begin * kPacketDataSize))
            << "laid out as WTPacketsPeek does";
        TTabletPacket First{};
        std::memcpy(&First, Out.data(), kPacketDataSize);
        EXPECT_EQ(First.pkX, 100 + C.Begin);
      }
      // Counts the markers from the end of the copied part onwards; with an answer of 0 that is
      // the entire buffer.
      EXPECT_EQ(std::count(Out.begin() + Copied, Out.end(), 0xEE), Out.size() - Copied)
          << "nothing written past the packets copied";

      // WTDataGet takes what it copied and every older packet; WTDataPeek takes none.
      const int Left = Get && C.Answer ? kQueued - C.Begin - C.Answer : kQueued;
      EXPECT_EQ(Sim.SimTabQueueCount(), Left);
      Oldest = Newest = 0;
      // WTQueuePacketsEx answers FALSE for an empty queue, which happens here when WTDataGet took
      // everything up to the last packet.
      EXPECT_EQ(WTQueuePacketsEx(Ctx, &Oldest, &Newest), Left > 0);
      if (Left) {
        // What is left is the end of the queue. For WTDataGet from index 1 with a maximum of 2, 5
        // - 1 - 2 = 2 packets stay, and the oldest is index 5 - 2 = 3.
        EXPECT_EQ(Oldest, Serials[kQueued - Left]);
        EXPECT_EQ(Newest, Serials[kQueued - 1]);
      }
      // Both output pointers may be null; with no buffer nothing is copied, whatever the range,
      // and the answer is 0.
      EXPECT_EQ(Call(Ctx, Serials[0], Serials[C.End], 10, nullptr, nullptr), 0);
      EXPECT_TRUE(WTClose(Ctx));
      // Clears this round's messages, so they do not pile up over all the cases and both
      // functions.
      Drain();
    }
  }
  // An unknown handle, an empty queue: nothing.
  HCTX Ctx = Open();
  const TTabletPacket P = Packet(1);
  const UINT Serial = Sim.SimTabQueuePacket(&P);
  TTabletPacket Out{};
  int InRange = -1;
  const HCTX Unknown = reinterpret_cast<HCTX>(0x77);
  EXPECT_EQ(WTDataPeek(Unknown, Serial, Serial, 1, &Out, &InRange), 0);
  // An unknown handle still writes the count: it goes from -1 to 0.
  EXPECT_EQ(InRange, 0);
  EXPECT_EQ(WTDataGet(Unknown, Serial, Serial, 1, &Out, nullptr), 0);
  UINT Oldest = 0, Newest = 0;
  EXPECT_FALSE(WTQueuePacketsEx(Unknown, &Oldest, &Newest));
  // The two serials are optional. TRUE comes from the packet still in the queue, so this has to
  // run before WTDataGet takes it.
  EXPECT_TRUE(WTQueuePacketsEx(Ctx, nullptr, nullptr));
  ASSERT_EQ(WTDataGet(Ctx, Serial, Serial, 1, &Out, &InRange), 1);
  EXPECT_EQ(Out.pkContext, Ctx);
  EXPECT_FALSE(WTQueuePacketsEx(Ctx, &Oldest, &Newest));
  EXPECT_EQ(Oldest, 0u) << "an empty queue leaves the serials alone";
  EXPECT_TRUE(WTClose(Ctx));
}

TEST_F(SimTabTest, FullQueueDropsOldestAndMarksTheNextPacket) {
  HCTX Ctx = Open();
  EXPECT_EQ(WTQueueSizeGet(Ctx), 32);
  // Forty packets for 32 places: X 0 to 7 are dropped, which gives 8 overflows and makes X 8 the
  // oldest one left.
  for (int i = 0; i < 40; ++i) {
    const TTabletPacket P = Packet(i);
    Sim.SimTabQueuePacket(&P);
  }
  EXPECT_EQ(Sim.SimTabQueueCount(), 32);
  EXPECT_EQ(Sim.SimTabOverflows(), 8u);
  std::vector<std::uint8_t> Raw(3 * kPacketDataSize);
  // Peeking first shows that it does not use up the error mark: the packets checked below come
  // from WTPacketsGet, which overwrites the same buffer, and the first still carries
  // TPS_QUEUE_ERR.
  ASSERT_EQ(WTPacketsPeek(Ctx, 3, Raw.data()), 3);
  ASSERT_EQ(WTPacketsGet(Ctx, 3, Raw.data()), 3);
  TTabletPacket First{}, Second{};
  std::memcpy(&First, Raw.data(), kPacketDataSize);
  std::memcpy(&Second, Raw.data() + kPacketDataSize, kPacketDataSize);
  EXPECT_EQ(First.pkX, 8);
  EXPECT_EQ(First.pkStatus & TPS_QUEUE_ERR, TPS_QUEUE_ERR);
  EXPECT_EQ(Second.pkX, 9);
  // The mark sits on the first packet after the gap, not on those that follow.
  EXPECT_EQ(Second.pkStatus & TPS_QUEUE_ERR, 0u);
  EXPECT_EQ(Sim.SimTabQueueCount(), 29);
  EXPECT_TRUE(WTQueueSizeSet(Ctx, 64));
  EXPECT_EQ(WTQueueSizeGet(Ctx), 64);
  EXPECT_FALSE(WTQueueSizeSet(Ctx, 0));
}

TEST_F(SimTabTest, FailingEntryPointsAnswerZeroAndDoNothing) {
  // A valid handle and a queued serial, so that the calls below can fail only because they were
  // told to.
  HCTX Ctx = Open();
  const TTabletPacket P = Packet(5);
  const UINT Serial = Sim.SimTabQueuePacket(&P);
  struct Case {
    const char* Name;
    // Returns true when the entry point refused. Where it would fill a buffer, the lambda also
    // checks that the buffer stayed empty.
    bool (*Call)(SimTabTest&, HCTX, UINT);
  } const Cases[] = {
      {"WTInfoA",
       [](SimTabTest& T, HCTX, UINT) {
         char Buffer[64] = {};
         return T.WTInfoA(WTI_INTERFACE, IFC_WINTABID, Buffer) == 0 && Buffer[0] == 0;
       }},
      {"WTOpenA", [](SimTabTest& T, HCTX, UINT) { return T.Open() == nullptr; }},
      {"WTPacket", [](SimTabTest& T, HCTX C, UINT S) { return !T.WTPacket(C, S, nullptr); }},
      {"WTEnable", [](SimTabTest& T, HCTX C, UINT) { return !T.WTEnable(C, FALSE); }},
      {"WTGetA",
       [](SimTabTest& T, HCTX C, UINT) {
         LOGCONTEXTA L{};
         return !T.WTGetA(C, &L) && L.lcName[0] == 0;
       }},
      {"WTClose", [](SimTabTest& T, HCTX C, UINT) { return !T.WTClose(C); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const UINT Before = Sim.SimTabCallCount(C.Name);
    Sim.SimTabSetFail(C.Name, TRUE);
    EXPECT_TRUE(C.Call(*this, Ctx, Serial));
    Sim.SimTabSetFail(C.Name, FALSE);
    // A call made to fail is still counted, and the failure is switched off again before the next
    // case.
    EXPECT_EQ(Sim.SimTabCallCount(C.Name), Before + 1);
  }
  // The refused calls would have closed the context, disabled it and taken its packet. All three
  // are untouched, so the failures had no side effects.
  EXPECT_EQ(Sim.SimTabContext(), Ctx);
  EXPECT_TRUE(Sim.SimTabContextEnabled());
  EXPECT_EQ(Sim.SimTabQueueCount(), 1);
}

// Quirks write what they are told to, past the size answered only where
// they say so (a driver that overruns); random items never do.
TEST_F(SimTabTest, QuirksWriteWhatTheySayAndRandomItemsStayWithinTheSize) {
  // The first number is the size answered without a buffer, the second the bytes written, the
  // third the answer given with a buffer. Here a caller is told 6, gets 6 bytes and then hears 99.
  const SimTabQuirk Quirk{6, 6, 99, FALSE};
  ASSERT_TRUE(Sim.SimTabSetQuirk(WTI_CURSORS, CSR_NAME, &Quirk));
  char Buffer[32];
  std::memset(Buffer, 0x11, sizeof(Buffer));
  EXPECT_EQ(WTInfoA(WTI_CURSORS, CSR_NAME, nullptr), 6u);
  EXPECT_EQ(WTInfoA(WTI_CURSORS, CSR_NAME, Buffer), 99u);
  // Six letters without a terminator, followed by the fill byte.
  EXPECT_EQ(std::string(Buffer, 7), std::string("Pressu\x11", 7));
  // Answers 6 both times but writes 11 bytes, which is why Buffer must be well larger than the
  // size answered.
  const SimTabQuirk Overrun{6, 11, 6, FALSE};
  ASSERT_TRUE(Sim.SimTabSetQuirk(WTI_CURSORS, CSR_NAME, &Overrun));
  std::memset(Buffer, 0x11, sizeof(Buffer));
  EXPECT_EQ(WTInfoA(WTI_CURSORS, CSR_NAME, nullptr), 6u);
  EXPECT_EQ(WTInfoA(WTI_CURSORS, CSR_NAME, Buffer), 6u);
  EXPECT_EQ(std::string(Buffer, 12), std::string("Pressure St\x11", 12)) << "five bytes past";
  const SimTabQuirk Padded{8, 8, 8, FALSE};
  Sim.SimTabSetQuirk(WTI_CURSORS + 1, CSR_NAME, &Padded);
  WTInfoA(WTI_CURSORS + 1, CSR_NAME, Buffer);
  // The length is passed explicitly because the text contains a zero; without it the expected
  // string would end after "Eraser".
  EXPECT_EQ(std::string(Buffer, 8), std::string("Eraser\0A", 8)) << "padded with 'A'";

  Sim.SimTabSetRandomItems(7);
  std::set<UINT> Sizes;
  for (UINT Round = 0; Round < 200; ++Round) {
    // Three categories and twenty indexes share no factor, so the rounds go through all 60 pairs,
    // each at least three times.
    const UINT Category = WTI_CURSORS + Round % 3, Index = 1 + Round % 20;
    const UINT Size = WTInfoA(Category, Index, nullptr);
    Sizes.insert(Size);
    std::vector<std::uint8_t> Out(Size + 16, 0xEE);
    // With random items the answer may be smaller than the size asked for before, but never
    // larger, and the 16 marked bytes after that size must survive.
    EXPECT_LE(WTInfoA(Category, Index, Out.data()), Size);
    for (UINT i = Size; i < Out.size(); ++i) ASSERT_EQ(Out[i], 0xEE) << "wrote past " << Size;
  }
  // Guards the loop itself: if the sizes hardly varied, the checks above would prove little.
  EXPECT_GT(Sizes.size(), 10u);
}

TEST_F(SimTabTest, StreamPostsEveryPacketFromItsOwnThread) {
  HCTX Ctx = Open();
  // Nothing takes packets during this test, so the queue must hold both streams, 100 + 20 = 120.
  // The default of 32 would overflow.
  ASSERT_TRUE(WTQueueSizeSet(Ctx, 128));
  Drain();
  const TTabletPacket P = Packet(1000);
  ASSERT_TRUE(Sim.SimTabStartStream(100, 0, &P));
  // Waits up to ten seconds for the stream to finish and returns how many packets it sent. It must
  // finish before the second stream starts for the counts to be separate.
  EXPECT_EQ(Sim.SimTabWaitStream(10000), 100u);
  EXPECT_EQ(Sim.SimTabQueueCount(), 100);
  ASSERT_TRUE(Sim.SimTabStartStream(20, 400, &P));  // 50 ms at 400 per second
  const DWORD Start = GetTickCount();
  EXPECT_EQ(Sim.SimTabWaitStream(10000), 20u);
  // Well below the nominal 50 ms: the clock is read after the stream has already started, and
  // GetTickCount advances in steps of roughly 10 to 16 ms.
  EXPECT_GE(GetTickCount() - Start, 30u);
  const std::vector<MSG> Messages = Drain();
  EXPECT_EQ(Count(Messages, WT_PACKET), 120);
  // Covers the step from the first stream to the second too, so serials go on rising and do not
  // start over.
  for (size_t i = 1; i < Messages.size(); ++i)
    EXPECT_GT(Messages[i].wParam, Messages[i - 1].wParam) << "serials increase";
}

TEST_F(SimTabTest, PlaybackDrawsStrokesWithPenAndEraser) {
  HCTX Ctx = Open();
  // Room for seconds of packets: a stall of the test (a loaded machine) must
  // not drop the one packet at the top pressure.
  ASSERT_TRUE(WTQueueSizeSet(Ctx, 2048));
  Drain();
  ASSERT_TRUE(Sim.SimTabPlayback(TRUE));
  std::set<std::int32_t> Buttons;
  std::uint32_t MaxPressure = 0;
  int Proximity = 0, CursorChanges = 0, Erasing = 0, Packets = 0;
  // One whole session ends with the pen back after the eraser stroke; the
  // deadline is only for a driver that never gets there.
  auto SessionSeen = [&] { return CursorChanges >= 2 && MaxPressure == 8191u; };
  // The difference of two unsigned tick counts stays right even if the counter wraps during the
  // test.
  const DWORD Start = GetTickCount();
  while (!SessionSeen() && GetTickCount() - Start < 60000) {
    // Sleeps until a message is posted, for at most 100 ms, so the deadline is looked at even when
    // the driver stays silent. The result can be ignored, since Drain returns an empty list when
    // nothing came.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_POSTMESSAGE);
    for (const MSG& M : Drain()) {
      if (M.message == WT_PROXIMITY) ++Proximity;
      if (M.message == WT_CSRCHANGE) ++CursorChanges;
      if (M.message != WT_PACKET) continue;
      TTabletPacket P{};
      // Packets are taken in the order of their messages. WTPacket drops everything older than the
      // serial it takes, so another order would lose packets that are still unread.
      if (!WTPacket(Ctx, static_cast<UINT>(M.wParam), &P)) continue;
      ++Packets;
      // Collects distinct button states, not single buttons; a packet with no button down adds
      // nothing.
      if (P.pkButtons) Buttons.insert(P.pkButtons);
      MaxPressure = std::max(MaxPressure, P.pkNormalPressure);
      // The inverted status and cursor 1, the eraser, have to go together.
      if (P.pkStatus & TPS_INVERT) {
        ++Erasing;
        EXPECT_EQ(P.pkCursor, 1u);
      }
      EXPECT_FALSE(P.pkStatus & TPS_QUEUE_ERR) << "no packet lost";
    }
  }
  EXPECT_TRUE(WTClose(Ctx)) << "closing stops the session";
  EXPECT_GE(Proximity, 1);
  EXPECT_GT(Packets, 400);
  EXPECT_EQ(MaxPressure, 8191u);
  EXPECT_GE(Buttons.size(), 5u);
  EXPECT_GT(Erasing, 0);
  // The loop looks at its condition only after a whole batch of messages, so exactly two also
  // means that no third change slipped into the last batch.
  EXPECT_EQ(CursorChanges, 2) << "eraser in, pen back";
}

// Bytes in the order a packet carries its fields.
struct PacketBytes {
  std::vector<std::uint8_t> Bytes;
  // Appends exactly sizeof(T) bytes with no padding, so the operand's type sets the width of the
  // field. That is why the zeros for Z below are written as std::int32_t, and why a context handle
  // takes the size of a pointer.
  template <typename T>
  PacketBytes& operator<<(const T& Value) {
    const auto* Raw = reinterpret_cast<const std::uint8_t*>(&Value);
    Bytes.insert(Bytes.end(), Raw, Raw + sizeof(T));
    return *this;
  }
};

// A packet holds the fields its context asks for, in the order of their
// bits, each at its own size, and nothing more.
TEST_F(SimTabTest, PacketsCarryTheFieldsTheContextAsksFor) {
  // The packets share their X but differ in other fields, so a mixed-up order or a value taken
  // from the wrong packet changes the bytes.
  TTabletPacket First = Packet(1000), Second = Packet(1000);
  First.pkStatus = TPS_PROXIMITY;
  First.pkCursor = 1;
  First.pkTangentPressure = 77;
  Second.pkY = 321;
  Second.pkButtons = 3;
  struct {
    const char* Name;
    // The flags are listed in a different order from the expected bytes in some cases: rotation,
    // buttons, context is asked for, but context comes first in the packet.
    WTPKT Data;
    // The two packets' bytes, given their serials and the context.
    PacketBytes (*Expected)(const TTabletPacket&, const TTabletPacket&, UINT, HCTX);
  } const Cases[] = {
      {"serial, x, pressure", PK_SERIAL_NUMBER | PK_X | PK_NORMAL_PRESSURE,
       [](const TTabletPacket& A, const TTabletPacket& B, UINT S, HCTX) {
         PacketBytes E;
         // The second serial is S + 1, which holds because the test queues the two packets
         // directly after each other and asserts as much.
         E << S << A.pkX << A.pkNormalPressure << S + 1 << B.pkX << B.pkNormalPressure;
         return E;
       }},
      {"context, buttons, rotation", PK_ROTATION | PK_BUTTONS | PK_CONTEXT,
       [](const TTabletPacket& A, const TTabletPacket& B, UINT, HCTX C) {
         PacketBytes E;
         E << C << A.pkButtons << A.pkRotation << C << B.pkButtons << B.pkRotation;
         return E;
       }},
      {"status, cursor, y, tangent, orientation",
       PK_ORIENTATION | PK_TANGENT_PRESSURE | PK_Y | PK_CURSOR | PK_STATUS,
       [](const TTabletPacket& A, const TTabletPacket& B, UINT, HCTX) {
         PacketBytes E;
         E << A.pkStatus << A.pkCursor << A.pkY << A.pkTangentPressure << A.pkOrientation;
         E << B.pkStatus << B.pkCursor << B.pkY << B.pkTangentPressure << B.pkOrientation;
         return E;
       }},
      {"changed, x, y, z: what differs from the packet before", PK_CHANGED | PK_X | PK_Y | PK_Z,
       [](const TTabletPacket& A, const TTabletPacket& B, UINT, HCTX) {
         PacketBytes E;
         // The first packet marks X and Y as changed, but not Z, which is 0. The second marks Y
         // alone: its buttons differ too, but a field the context did not ask for is not reported.
         E << (PK_X | PK_Y) << A.pkX << A.pkY << std::int32_t{0};
         E << PK_Y << B.pkX << B.pkY << std::int32_t{0};
         return E;
       }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    LOGCONTEXTA Context{};
    WTInfoA(WTI_DEFSYSCTX, 0, &Context);
    Context.lcOptions |= CXO_MESSAGES;
    Context.lcPktData = C.Data;
    // Mode 0 makes all fields absolute, so the bytes can be compared with the packets as they were
    // queued.
    Context.lcPktMode = 0;
    HCTX Ctx = WTOpenA(Window, &Context, TRUE);
    ASSERT_NE(Ctx, nullptr);
    const UINT Serial = Sim.SimTabQueuePacket(&First);
    ASSERT_NE(Serial, 0u);
    ASSERT_EQ(Sim.SimTabQueuePacket(&Second), Serial + 1);
    // Can be built only now, because the expected bytes include the serial and the handle just
    // obtained.
    const std::vector<std::uint8_t> Expected = C.Expected(First, Second, Serial, Ctx).Bytes;
    std::vector<std::uint8_t> Buffer(Expected.size() + 64, 0xCC);
    ASSERT_EQ(WTPacketsGet(Ctx, 2, Buffer.data()), 2);
    EXPECT_TRUE(std::equal(Expected.begin(), Expected.end(), Buffer.begin()));
    EXPECT_EQ(std::count(Buffer.begin() + Expected.size(), Buffer.end(), 0xCC), 64)
        << "nothing written past the fields asked for";
    // Each case gets a new context, so the next mask starts with an empty queue and no earlier
    // packet to compare with.
    EXPECT_TRUE(WTClose(Ctx));
    Drain();
  }
}

// Buttons in relative mode: each packet tells the button that changed since
// the packet before (its number in the low word) and how (the high word: 0
// none, 1 up, 2 down); the packet WTPacket drops counts as the one before.
TEST_F(SimTabTest, RelativeButtonsReportEachChange) {
  LOGCONTEXTA Context{};
  WTInfoA(WTI_DEFSYSCTX, 0, &Context);
  Context.lcOptions |= CXO_MESSAGES;
  Context.lcPktData = PK_BUTTONS | PK_X;
  Context.lcPktMode = PK_BUTTONS | PK_CURSOR;  // the cursor has no relative mode
  HCTX Ctx = WTOpenA(Window, &Context, TRUE);
  ASSERT_NE(Ctx, nullptr);
  // Reported follows from the step before: 1 to 3 sets bit 1, so button 1 went down and the value
  // is 0x20001; 3 to 1 clears it again, 0x10001. An unchanged state, 4 to 4, reports 0.
  struct {
    std::int32_t Buttons;
    std::uint32_t Reported;
  } const Steps[] = {{0, 0x00000}, {1, 0x20000}, {3, 0x20001}, {1, 0x10001},
                     {0, 0x10000}, {4, 0x20002}, {4, 0x00000}, {0, 0x10002}};
  std::vector<UINT> Serials;
  for (const auto& S : Steps) {
    // X is the index of the step, which ties each packet read back to its row.
    TTabletPacket P = Packet(static_cast<std::int32_t>(Serials.size()));
    P.pkButtons = S.Buttons;
    Serials.push_back(Sim.SimTabQueuePacket(&P));
  }
  // Mirrors the packet this context delivers, buttons before X at four bytes each, so the driver
  // can write straight into the array.
  struct {
    std::uint32_t Buttons;
    std::int32_t X;
  } Got[8] = {};
  // Takes the first five together; the remaining three go through WTPacket, so both ways of
  // reading are covered.
  ASSERT_EQ(WTPacketsGet(Ctx, 5, Got), 5);
  for (int I = 0; I < 5; ++I) {
    EXPECT_EQ(Got[I].Buttons, Steps[I].Reported) << I;
    EXPECT_EQ(Got[I].X, I);
  }
  // The sixth is dropped with WTPacket of the seventh, which still reports
  // no change from it.
  ASSERT_TRUE(WTPacket(Ctx, Serials[6], &Got[6]));
  // The dropped step pressed button 2, 0 to 4. If it did not count as the packet before, this one
  // would report 0x20002 instead of 0.
  EXPECT_EQ(Got[6].Buttons, Steps[6].Reported);
  ASSERT_TRUE(WTPacket(Ctx, Serials[7], &Got[7]));
  EXPECT_EQ(Got[7].Buttons, Steps[7].Reported);
  // In absolute mode the same context reports the state itself.
  EXPECT_TRUE(WTClose(Ctx));
  Context.lcPktMode = 0;
  Ctx = WTOpenA(Window, &Context, TRUE);
  TTabletPacket P = Packet(9);
  // Bits 0 and 2, two buttons at once. A relative report names a single button, so getting 5 back
  // shows that the state itself was delivered.
  P.pkButtons = 5;
  const UINT Serial = Sim.SimTabQueuePacket(&P);
  ASSERT_TRUE(WTPacket(Ctx, Serial, &Got[0]));
  EXPECT_EQ(Got[0].Buttons, 5u);
  EXPECT_TRUE(WTClose(Ctx));
  Drain();
}

TEST_F(SimTabTest, LastOpenRecordsWhatWasPassed) {
  LOGCONTEXTA Unused{};
  // Before the first open there is nothing recorded, and the call says so. The last two outputs
  // may be null.
  EXPECT_FALSE(Sim.SimTabLastOpen(&Unused, nullptr, nullptr));
  HCTX Ctx = Open(CXO_SYSTEM, FALSE);
  LOGCONTEXTA Got{};
  // Owner and Enable start at the opposite of what is expected, so values the call failed to fill
  // in would be noticed.
  HWND Owner = nullptr;
  BOOL Enable = TRUE;
  ASSERT_TRUE(Sim.SimTabLastOpen(&Got, &Owner, &Enable));
  EXPECT_EQ(Owner, Window);
  EXPECT_FALSE(Enable);
  EXPECT_EQ(Got.lcPktData, kPacketDataMask);
  // The FALSE passed to the open decides the context's state: it exists but is not enabled.
  EXPECT_FALSE(Sim.SimTabContextEnabled());
  EXPECT_TRUE(Drain().empty()) << "no messages without CXO_MESSAGES";
  EXPECT_TRUE(WTClose(Ctx));
}

}  // namespace
