// The simulated driver's habits, each one a real driver's: every habit
// breaks its rule of the interface, which the plain driver keeps.
#include <cstring>
#include <vector>

#include "SimTabFixture.h"

namespace {

// WTSetA on an open context: what it answers, and whether the record (its
// status the driver's own) and WT_CTXUPDATE follow.
void CheckSet(SimTabTest& T, BOOL Answer, bool Changes) {
  // Shared by the setignored and fail=WTSetA cases. The plain driver answers TRUE and changes,
  // setignored answers TRUE and leaves the record alone, and a failing WTSetA answers FALSE and
  // leaves it alone.
  HCTX Ctx = T.Open();
  // Takes WT_CTXOPEN out of the queue, so that the count further down sees nothing but what WTSetA
  // posted.
  T.Drain();
  LOGCONTEXTA Asked{}, Got{};
  ASSERT_TRUE(T.WTGetA(Ctx, &Asked));
  // The request starts as a copy of the current record, so it differs from Before in just the
  // three fields set below, and Before tells what an ignored call must leave.
  const LOGCONTEXTA Before = Asked;
  Asked.lcOutExtX = 777;
  Asked.lcPktData = PK_X | PK_Y;
  // Asks for a status that WTSetA must not take over: even when the other two fields change, the
  // record read back still has status 0.
  Asked.lcStatus = CXS_DISABLED;
  EXPECT_EQ(T.WTSetA(Ctx, &Asked), Answer);
  ASSERT_TRUE(T.WTGetA(Ctx, &Got));
  EXPECT_EQ(Got.lcOutExtX, Changes ? 777 : Before.lcOutExtX);
  EXPECT_EQ(Got.lcPktData, Changes ? PK_X | PK_Y : Before.lcPktData);
  EXPECT_EQ(Got.lcStatus, 0u) << "the status stays the context's";
  const std::vector<MSG> Messages = T.Drain();
  ASSERT_EQ(Messages.size(), Changes ? 1u : 0u);
  if (Changes) {
    EXPECT_EQ(Messages[0].message, WT_CTXUPDATE);
    EXPECT_EQ(reinterpret_cast<HCTX>(Messages[0].wParam), Ctx);
    EXPECT_EQ(Messages[0].lParam, 0);
  }
  // These two are refused in all the variants: setignored answers TRUE for a good call, but not
  // for a missing record or an unknown handle.
  EXPECT_FALSE(T.WTSetA(Ctx, nullptr));
  EXPECT_FALSE(T.WTSetA(reinterpret_cast<HCTX>(0x77), &Asked));
}

// Each habit of a real driver breaks one rule of the interface, which the
// plain driver keeps: every case runs with its setup, then after a reset.
TEST_F(SimTabTest, EachHabitBreaksItsRuleThePlainDriverKeepsIt) {
  // Setup is the text handed to SimTabSetup. Run is called twice, with Habit true while the setup
  // is active and false after a reset, so one body states both behaviours. The lambdas capture
  // nothing, which lets them convert to a plain function pointer; that is why the fixture comes in
  // as T.
  struct Case {
    const char* Setup;
    void (*Run)(SimTabTest& T, bool Habit);
  } const Cases[] = {
      {"nonul=1,1",  // IFC_WINTABID
       [](SimTabTest& T, bool Habit) {
         // The length without the terminator, 32. Adding !Habit, which counts as 0 or 1, gives the
         // expected answer: 32 with the habit, 33 from the plain driver.
         const UINT Length = static_cast<UINT>(std::strlen("Pelk Simulated Tablet Driver 1.0"));
         char Buffer[64];
         // A fill other than zero makes a missing terminator visible: Buffer[32] stays 0x11 with
         // the habit and becomes 0 without it.
         std::memset(Buffer, 0x11, sizeof(Buffer));
         EXPECT_EQ(T.WTInfoA(WTI_INTERFACE, IFC_WINTABID, nullptr), Length + !Habit);
         EXPECT_EQ(T.WTInfoA(WTI_INTERFACE, IFC_WINTABID, Buffer), Length + !Habit);
         EXPECT_EQ(Buffer[Length], Habit ? 0x11 : 0);
         EXPECT_EQ(T.WTInfoA(WTI_DEVICES, DVC_NAME, nullptr), 24u) << "other texts keep theirs";
       }},
      {"staledefault=3",
       [](SimTabTest& T, bool Habit) {
         // Both default contexts are read twice, as a whole record and as a single item. With the
         // habit the record's lcOutExtX is one more than the item, but for WTI_DEFCONTEXT alone,
         // the category 3 named in the setup.
         for (const UINT Category : {WTI_DEFCONTEXT, WTI_DEFSYSCTX}) {
           LOGCONTEXTA Record{};
           std::int32_t Item = 0;
           ASSERT_EQ(T.WTInfoA(Category, 0, &Record), sizeof(Record));
           ASSERT_EQ(T.WTInfoA(Category, CTX_OUTEXTX, &Item), 4u);
           EXPECT_EQ(Record.lcOutExtX, Item + (Habit && Category == WTI_DEFCONTEXT)) << Category;
         }
       }},
      {"grantadd=0x10",  // PK_SERIAL_NUMBER
       [](SimTabTest& T, bool Habit) {
         // The added field alters the packet's layout as well as the mask. Fields lie in the order
         // of their bits, so the serial (0x10) comes before X (0x80), and a caller that reads by
         // the mask it asked for would take the serial for X.
         const WTPKT Added = Habit ? PK_SERIAL_NUMBER : 0;
         HCTX Ctx = T.Open(CXO_MESSAGES, TRUE, PK_X);
         LOGCONTEXTA Got{};
         ASSERT_TRUE(T.WTGetA(Ctx, &Got));
         EXPECT_EQ(Got.lcPktData, PK_X | Added);
         TTabletPacket P = Packet(4321);
         const UINT Serial = T.Sim.SimTabQueuePacket(&P);
         // The fill shows how much was written: two words with the habit, one without, and in both
         // runs the third word stays as it was.
         std::uint32_t Raw[3] = {0xCCCCCCCC, 0xCCCCCCCC, 0xCCCCCCCC};
         ASSERT_EQ(T.WTPacketsGet(Ctx, 1, Raw), 1);
         const std::uint32_t Expected[3] = {Habit ? Serial : 4321u, Habit ? 4321u : 0xCCCCCCCC,
                                            0xCCCCCCCC};
         EXPECT_TRUE(std::equal(std::begin(Raw), std::end(Raw), Expected)) << Raw[0];
         // The addition applies to WTSetA too: asking for PK_Y alone yields PK_Y plus the serial.
         Got.lcPktData = PK_Y;
         ASSERT_TRUE(T.WTSetA(Ctx, &Got));
         ASSERT_TRUE(T.WTGetA(Ctx, &Got));
         EXPECT_EQ(Got.lcPktData, PK_Y | Added);
       }},
      {"grant=0x80",  // PK_X: WTSetA narrows as WTOpenA does
       [](SimTabTest& T, bool Habit) {
         HCTX Ctx = T.Open();
         LOGCONTEXTA Got{};
         ASSERT_TRUE(T.WTGetA(Ctx, &Got));
         // The granted mask is what was asked for, cut down to the setup's bits: PK_X and PK_Y
         // asked with 0x80 granted leaves PK_X. WTSetA still answers TRUE, so reading the record
         // back is what tells.
         Got.lcPktData = PK_X | PK_Y;
         ASSERT_TRUE(T.WTSetA(Ctx, &Got));
         ASSERT_TRUE(T.WTGetA(Ctx, &Got));
         EXPECT_EQ(Got.lcPktData, Habit ? PK_X : PK_X | PK_Y);
       }},
      {"setignored=1", [](SimTabTest& T, bool Habit) { CheckSet(T, TRUE, !Habit); }},
      {"fail=WTSetA", [](SimTabTest& T, bool Habit) { CheckSet(T, !Habit, !Habit); }},
      {"nocontextmessages=1",
       [](SimTabTest& T, bool Habit) {
         // Two contexts are needed to see a reorder. B, opened last, is already on top, so raising
         // it succeeds without a message, and the two messages drained are the WT_CTXOPEN ones.
         HCTX A = T.Open(), B = T.Open();
         ASSERT_EQ(T.Sim.SimTabContext(), B) << "the last opened is on top";
         EXPECT_TRUE(T.WTOverlap(B, TRUE));
         EXPECT_EQ(T.Drain().size(), Habit ? 0u : 2u) << "two opened, no reorder";
         LOGCONTEXTA Log{};
         ASSERT_TRUE(T.WTGetA(A, &Log));
         // The record goes back unchanged, and WT_CTXUPDATE is still expected from the plain
         // driver.
         ASSERT_TRUE(T.WTSetA(A, &Log));
         // A to the top takes the packets; to the bottom, B has them again.
         ASSERT_TRUE(T.WTOverlap(A, TRUE));
         EXPECT_EQ(T.Sim.SimTabContext(), A);
         const TTabletPacket P = Packet(9);
         ASSERT_NE(T.Sim.SimTabQueuePacket(&P), 0u);
         EXPECT_EQ(T.WTPacketsGet(A, 4, nullptr), 1);
         EXPECT_EQ(T.WTPacketsGet(B, 4, nullptr), 0);
         ASSERT_TRUE(T.WTOverlap(A, FALSE));
         EXPECT_EQ(T.Sim.SimTabContext(), B);
         EXPECT_FALSE(T.WTOverlap(reinterpret_cast<HCTX>(0x77), TRUE));
         // A is at the bottom when it closes, so B's place on top does not change and the expected
         // list ends with two plain WT_CTXCLOSE messages.
         ASSERT_TRUE(T.WTClose(A));
         ASSERT_TRUE(T.WTClose(B));
         std::vector<UINT> Seen;
         for (const MSG& M : T.Drain()) {
           Seen.push_back(M.message);
           if (M.message == WT_CTXOVERLAP || M.message == WT_CTXUPDATE) {
             EXPECT_EQ(reinterpret_cast<HCTX>(M.wParam), A);
           }
         }
         const std::vector<UINT> Sound = {WT_CTXUPDATE,  WT_CTXOVERLAP, WT_PACKET,
                                          WT_CTXOVERLAP, WT_CTXCLOSE,   WT_CTXCLOSE};
         // The habit silences the messages about contexts, not the packets: of the six expected
         // from the plain driver, WT_PACKET alone is left.
         EXPECT_EQ(Seen, Habit ? std::vector<UINT>{WT_PACKET} : Sound);
       }},
      {"onecontext=1",
       [](SimTabTest& T, bool Habit) {
         HCTX A = T.Open();
         ASSERT_NE(A, nullptr);
         T.Drain();
         EXPECT_TRUE(T.WTOverlap(A, TRUE));
         EXPECT_TRUE(T.WTOverlap(A, FALSE));
         EXPECT_TRUE(T.Drain().empty()) << "one context: no reorder";
         HCTX B = T.Open();
         EXPECT_EQ(B == nullptr, Habit);
         std::uint32_t Contexts = 0;
         // IFC_NCONTEXTS says 16 in both runs, so with the habit the limit shows only when the
         // second open returns null.
         T.WTInfoA(WTI_INTERFACE, IFC_NCONTEXTS, &Contexts);
         EXPECT_EQ(Contexts, 16u);
         if (B) {
           EXPECT_TRUE(T.WTClose(B));
         }
         ASSERT_TRUE(T.WTClose(A));
         B = T.Open();
         EXPECT_NE(B, nullptr) << "once the first is closed";
       }},
      {"closedanswers=1",
       [](SimTabTest& T, bool Habit) {
         HCTX Closed = T.Open();
         ASSERT_TRUE(T.WTClose(Closed));
         // With the habit a handle need not ever have been opened: 0x77 is answered just like the
         // closed one, with a filled record and a queue size of 32. Neither yields packets.
         for (HCTX Ctx : {Closed, reinterpret_cast<HCTX>(0x77)}) {
           LOGCONTEXTA Got{};
           EXPECT_EQ(T.WTGetA(Ctx, &Got), Habit);
           EXPECT_STREQ(Got.lcName, Habit ? "Pelk System Context" : "");
           EXPECT_EQ(T.WTEnable(Ctx, TRUE), Habit);
           EXPECT_EQ(T.WTQueueSizeGet(Ctx), Habit ? 32 : 0);
           EXPECT_EQ(T.WTPacketsPeek(Ctx, 4, nullptr), 0);
         }
       }},
      {"queuesetlies=1",
       [](SimTabTest& T, bool Habit) {
         HCTX Ctx = T.Open();
         EXPECT_TRUE(T.WTQueueSizeSet(Ctx, 64));
         // The call answers TRUE in both runs; reading the size back is the way to notice that it
         // stayed 32. A size of 0 is refused either way.
         EXPECT_EQ(T.WTQueueSizeGet(Ctx), Habit ? 32 : 64);
         EXPECT_FALSE(T.WTQueueSizeSet(Ctx, 0));
       }},
      {"noqueue=1",
       [](SimTabTest& T, bool Habit) {
         HCTX Ctx = T.Open();
         EXPECT_EQ(T.WTQueueSizeGet(Ctx), Habit ? 0 : 32);
         const TTabletPacket P = Packet(1);
         // With no queue the packet has nowhere to go, and SimTabQueuePacket reports that with
         // serial 0.
         EXPECT_EQ(T.Sim.SimTabQueuePacket(&P) != 0, !Habit);
       }},
      {"slow=WTEnable,500",
       [](SimTabTest& T, bool Habit) {
         HCTX Ctx = T.Open();
         const ULONGLONG Start = GetTickCount64();
         EXPECT_TRUE(T.WTEnable(Ctx, FALSE));
         const ULONGLONG Took = GetTickCount64() - Start;
         // The limit lies 50 ms below the 500 asked for, because GetTickCount64 moves in steps of
         // roughly 10 to 16 ms and may show slightly less than the real delay.
         EXPECT_EQ(Took >= 450, Habit) << Took << " ms";
         LOGCONTEXTA Log{};
         const ULONGLONG Again = GetTickCount64();
         EXPECT_TRUE(T.WTGetA(Ctx, &Log));
         EXPECT_LT(GetTickCount64() - Again, 450u) << "only that entry point";
       }},
      {"queuestubs=1",
       [](SimTabTest& T, bool Habit) {
         HCTX Ctx = T.Open();
         const TTabletPacket P = Packet(7);
         const UINT Serial = T.Sim.SimTabQueuePacket(&P);
         TTabletPacket Out{};
         // Starts at a value no count can have, so that -1 after both calls proves the stubs never
         // wrote to it. The plain driver leaves 1 there.
         int InRange = -1;
         UINT Oldest = 0, Newest = 0;
         EXPECT_EQ(T.WTQueuePacketsEx(Ctx, &Oldest, &Newest), !Habit);
         EXPECT_EQ(Newest, Habit ? 0u : Serial);
         EXPECT_EQ(T.WTDataPeek(Ctx, Serial, Serial, 1, &Out, &InRange), Habit ? 0 : 1);
         // Comes after the peek because it removes the packet in the plain run, which brings the
         // queue count to 0; the stub leaves it at 1.
         EXPECT_EQ(T.WTDataGet(Ctx, Serial, Serial, 1, &Out, &InRange), Habit ? 0 : 1);
         EXPECT_EQ(InRange, Habit ? -1 : 1);
         EXPECT_EQ(T.Sim.SimTabQueueCount(), Habit ? 1 : 0) << "the queue is still there";
       }},
      {"packetlparam=1",
       [](SimTabTest& T, bool Habit) {
         HCTX Ctx = T.Open();
         T.Drain();
         const TTabletPacket P = Packet(7);
         // One cursor change posts two messages, WT_CSRCHANGE and then WT_PACKET, and the serial
         // returned is the packet's.
         const UINT Serial = T.Sim.SimTabCursorChange(&P);
         const std::vector<MSG> Messages = T.Drain();
         ASSERT_EQ(Messages.size(), 2u);
         EXPECT_EQ(Messages[0].message, WT_CSRCHANGE);
         EXPECT_EQ(reinterpret_cast<HCTX>(Messages[0].lParam), Ctx) << "only WT_PACKET's";
         EXPECT_EQ(Messages[1].message, WT_PACKET);
         EXPECT_EQ(Messages[1].wParam, Serial);
         EXPECT_EQ(Messages[1].lParam, reinterpret_cast<LPARAM>(Ctx) + (Habit ? 0x10 : 0));
       }},
      {"retake=1",
       [](SimTabTest& T, bool Habit) {
         HCTX Ctx = T.Open();
         const TTabletPacket A = Packet(1), B = Packet(2);
         const UINT First = T.Sim.SimTabQueuePacket(&A), Second = T.Sim.SimTabQueuePacket(&B);
         TTabletPacket Out{};
         ASSERT_TRUE(T.WTPacket(Ctx, Second, &Out));
         EXPECT_EQ(Out.pkX, 2);
         EXPECT_EQ(T.Sim.SimTabQueueCount(), Habit ? 2 : 0);
         // Cleared so that a refused second take shows as X 0 and not as the 2 left from the
         // first.
         Out = {};
         EXPECT_EQ(T.WTPacket(Ctx, Second, &Out), Habit);
         EXPECT_EQ(Out.pkX, Habit ? 2 : 0);
         // Taking the second packet drops the first from a plain queue, so this fails there. With
         // the habit both are still queued.
         EXPECT_EQ(T.WTPacket(Ctx, First, nullptr), Habit) << "the older one too";
       }},
      {"datapeekwrong=1",
       [](SimTabTest& T, bool Habit) {
         HCTX Ctx = T.Open();
         const TTabletPacket P = Packet(300);
         const UINT Serial = T.Sim.SimTabQueuePacket(&P);
         TTabletPacket Out{};
         ASSERT_EQ(T.WTPacketsPeek(Ctx, 1, &Out), 1);
         EXPECT_EQ(Out.pkX, 300) << "the other calls hand it out as queued";
         ASSERT_EQ(T.WTDataPeek(Ctx, Serial, Serial, 1, &Out, nullptr), 1);
         // Both WTDataPeek and WTDataGet hand out X one too high, 301 for 300, while WTDataGet
         // still removes the packet as usual.
         EXPECT_EQ(Out.pkX, Habit ? 301 : 300);
         ASSERT_EQ(T.WTDataGet(Ctx, Serial, Serial, 1, &Out, nullptr), 1);
         EXPECT_EQ(Out.pkX, Habit ? 301 : 300);
         EXPECT_EQ(T.Sim.SimTabQueueCount(), 0);
       }},
  };
  EXPECT_FALSE(Sim.SimTabSetup("nosuch=1"));
  EXPECT_FALSE(Sim.SimTabSetup("staledefault=5")) << "a default context category only";
  EXPECT_FALSE(Sim.SimTabSetup("slow=WTNone,5"));
  // A fatal assertion inside Run leaves only the lambda, so the resets below still happen and the
  // next case starts clean. The drain after each reset matters because posted messages stay in the
  // thread's queue and would be counted by the following run.
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Setup);
    Sim.SimTabReset();
    ASSERT_TRUE(Sim.SimTabSetup(C.Setup));
    C.Run(*this, true);
    Sim.SimTabReset();
    Drain();
    C.Run(*this, false);
    Sim.SimTabReset();
    Drain();
  }
}

}  // namespace
