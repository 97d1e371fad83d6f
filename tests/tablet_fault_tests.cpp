// The tablet component when the driver faults inside a call, handled by the
// driver itself or not, and when it gives no packet queue.
#include <windows.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "DriverCall.h"
#include "TabletFixture.h"

namespace {

// What escaped the last message handler, as the application's error
// report would have shown it.
std::string g_HandlerError;

void RecordHandlerError() noexcept {
  try {
    throw;
  } catch (const std::exception& Error) {
    g_HandlerError = Error.what();
  } catch (...) {
    g_HandlerError = "?";
  }
}

enum class TFaultStep { SwitchOn, ReadEnabled, Enable, Packet, SwitchOff };

struct FaultCase {
  const char* EntryPoint;
  TFaultStep Step;  // the component's operation that makes the call
};

const FaultCase kFaultCases[] = {
    {"WTInfoA", TFaultStep::SwitchOn},        {"WTOpenA", TFaultStep::SwitchOn},
    {"WTQueueSizeGet", TFaultStep::SwitchOn}, {"WTQueueSizeSet", TFaultStep::SwitchOn},
    {"WTGetA", TFaultStep::ReadEnabled},      {"WTEnable", TFaultStep::Enable},
    {"WTPacket", TFaultStep::Packet},         {"WTEnable", TFaultStep::SwitchOff},
    {"WTClose", TFaultStep::SwitchOff},
};

class TabletFaultTest : public TabletTest {
 protected:
  void SetUp() override {
    TabletTest::SetUp();
    SetExceptionHandler(&RecordHandlerError);
    g_HandlerError.clear();
  }
  void TearDown() override {
    SetExceptionHandler(nullptr);
    TabletTest::TearDown();
  }

  // Runs the step with the entry point set to fault once; the error it
  // reports ("" when none). Steps other than switching on start switched on.
  std::string RunStep(const FaultCase& C, BOOL Handled, bool& EnabledRead) {
    if (C.Step != TFaultStep::SwitchOn) Tab->SetActive(true);
    PumpMessages();
    Sim.SimTabSetFault(C.EntryPoint, 1, Handled);
    try {
      switch (C.Step) {
        case TFaultStep::SwitchOn:
          Tab->SetActive(true);
          break;
        case TFaultStep::ReadEnabled:
          EnabledRead = Tab->Enabled();
          break;
        case TFaultStep::Enable:
          Tab->SetEnabled(true);
          break;
        case TFaultStep::Packet: {
          const TTabletPacket P = MakePacket(5);
          EXPECT_NE(Sim.SimTabQueuePacket(&P), 0u);
          PumpMessages();
          return g_HandlerError;
        }
        case TFaultStep::SwitchOff:
          Tab->SetActive(false);
          break;
      }
    } catch (const std::runtime_error& Error) {
      return Error.what();
    }
    return {};
  }

  // Off and on again, and a packet with its fields reaches the handler.
  void ExpectWorking() {
    Tab->SetActive(false);
    Tab->SetActive(true);
    ASSERT_TRUE(Tab->Active());
    PumpMessages();
    const int Before = Log.Packet;
    TTabletPacket P = MakePacket(6);
    P.pkX = 4321;
    ASSERT_NE(Sim.SimTabQueuePacket(&P), 0u);
    PumpMessages();
    EXPECT_EQ(Log.Packet, Before + 1);
    EXPECT_EQ(Log.LastPacket.pkX, 4321);
    EXPECT_EQ(Log.LastPacket.pkButtons, 6);
  }
};

#if defined(__i386__)
EXCEPTION_REGISTRATION_RECORD* ChainHead() {
  return static_cast<NT_TIB*>(drivercall::ThreadInformationBlock())->ExceptionList;
}
#endif

// A fault the driver does not handle: the call counts as failed, the
// operation finishes and says which call faulted, and the component goes on.
TEST_F(TabletFaultTest, EachCallFaultingOnceIsSurvivedAndReported) {
  for (const FaultCase& C : kFaultCases) {
    SCOPED_TRACE(C.EntryPoint);
    Tab->SetActive(false);
    Sim.SimTabReset();
    Log = EventLog{};
    g_HandlerError.clear();
    const unsigned Faults = Tab->DriverFaults();
#if defined(__i386__)
    const auto Head = ChainHead();
#endif
    bool EnabledRead = false;
    const std::string Error = RunStep(C, FALSE, EnabledRead);
#if defined(__i386__)
    EXPECT_EQ(ChainHead(), Head) << "the driver's dead frames left in the chain";
#endif
    EXPECT_NE(Error.find(C.EntryPoint), std::string::npos) << "reported: '" << Error << "'";
    EXPECT_EQ(Tab->DriverFaults(), Faults + 1);
    if (C.Step == TFaultStep::Packet) {
      EXPECT_EQ(Log.Packet, 0) << "the packet of the faulting call is skipped";
      // Later faults of the same switch-on are counted, not reported again.
      g_HandlerError.clear();
      Sim.SimTabSetFault(C.EntryPoint, 1, FALSE);
      const TTabletPacket P = MakePacket();
      Sim.SimTabQueuePacket(&P);
      PumpMessages();
      EXPECT_EQ(g_HandlerError, "");
      EXPECT_EQ(Tab->DriverFaults(), Faults + 2);
    }
    ExpectWorking();
  }
}

// A driver that writes past what it announced, a little (into the guard
// bytes) or a lot (onto the page after them): the read is the driver's
// fault, counted, and nothing of the component's is written over.
TEST_F(TabletFaultTest, DriverWritingPastItsSizeIsAFaultNotDamage) {
  Tab->SetActive(true);
  PumpMessages();
  for (const UINT Writes : {24u, 9000u}) {
    SCOPED_TRACE(Writes);
    const SimTabQuirk Overrun{8, Writes, 8, FALSE};
    ASSERT_TRUE(Sim.SimTabSetQuirk(WTI_DEVICES, DVC_NAME, &Overrun));
    const unsigned Faults = Tab->DriverFaults();
    EXPECT_EQ(Tab->InfoAsText(WTI_DEVICES, DVC_NAME, ikString), "");
    EXPECT_EQ(Tab->DriverFaults(), Faults + 1);
    Sim.SimTabSetQuirk(WTI_DEVICES, DVC_NAME, nullptr);
    EXPECT_NE(Tab->InfoAsText(WTI_DEVICES, DVC_NAME, ikString), "");
  }
  // A packet written past the record: skipped, and the fault reported (once
  // a switch-on).
  for (const UINT Past : {4u, 5000u}) {
    SCOPED_TRACE(Past);
    Tab->SetActive(false);
    Tab->SetActive(true);
    PumpMessages();
    Sim.SimTabSetHabits(0, 0, Past);
    const unsigned Faults = Tab->DriverFaults();
    const TTabletPacket P = MakePacket();
    ASSERT_NE(Sim.SimTabQueuePacket(&P), 0u);
    g_HandlerError.clear();
    PumpMessages();
    EXPECT_EQ(Log.Packet, 0);
    EXPECT_EQ(Tab->DriverFaults(), Faults + 1);
    EXPECT_NE(g_HandlerError.find("WTPacket"), std::string::npos) << g_HandlerError;
  }
  Sim.SimTabSetHabits(0, 0, 0);
  const TTabletPacket P = MakePacket();
  ASSERT_NE(Sim.SimTabQueuePacket(&P), 0u);
  PumpMessages();
  EXPECT_EQ(Log.Packet, 1) << "a packet of the record's size reaches the handler";
  EXPECT_EQ(Log.LastPacket.pkX, 1234);
}

// A fault the driver raises and handles in its own frame is none of the
// guard's business: the call completes with the driver's answer.
TEST_F(TabletFaultTest, FaultTheDriverHandlesItselfIsNotReported) {
  for (const FaultCase& C : kFaultCases) {
    SCOPED_TRACE(C.EntryPoint);
    Tab->SetActive(false);
    Sim.SimTabReset();
    Log = EventLog{};
    g_HandlerError.clear();
    const unsigned Calls = Sim.SimTabCallCount(C.EntryPoint);
    bool EnabledRead = false;
    EXPECT_EQ(RunStep(C, TRUE, EnabledRead), "");
    EXPECT_GT(Sim.SimTabCallCount(C.EntryPoint), Calls) << "the call was made";
    EXPECT_EQ(Tab->DriverFaults(), 0u);
    switch (C.Step) {
      case TFaultStep::SwitchOn: {
        EXPECT_TRUE(Tab->Active());
        EXPECT_NE(Sim.SimTabContext(), nullptr);
        EXPECT_TRUE(Sim.SimTabContextEnabled());
        // The default context was read: its name is the driver's.
        char Name[40] = {};
        Sim.SimTabGetItem(WTI_DEFCONTEXT, CTX_NAME, Name, sizeof(Name));
        EXPECT_STREQ(Tab->ContextRecord().lcName, Name);
        const auto QueueSize = ProcAddress<PFN_WTQueueSizeGet>(Sim.Module, "WTQueueSizeGet");
        EXPECT_EQ(QueueSize(Sim.SimTabContext()), 128) << "the queue was enlarged";
        break;
      }
      case TFaultStep::ReadEnabled:
        EXPECT_TRUE(EnabledRead);
        break;
      case TFaultStep::Enable:
        EXPECT_TRUE(Sim.SimTabContextEnabled());
        break;
      case TFaultStep::Packet:
        EXPECT_EQ(Log.Packet, 1);
        EXPECT_EQ(Log.LastPacket.pkButtons, 5);
        break;
      case TFaultStep::SwitchOff:
        EXPECT_FALSE(Tab->Active());
        EXPECT_EQ(Sim.SimTabContext(), nullptr) << "the context was closed";
        break;
    }
    ExpectWorking();
  }
}

// By Wintab's convention a refused WTQueueSizeSet leaves the context without
// a queue, and a context opened anew has the driver's default queue back.
// When every size is refused and the reopened context has none, or the
// queue calls are stubs, the tablet stays on and says what the driver
// answered: packets show whether any arrive.
TEST_F(TabletTest, EveryQueueSizeRefused) {
  const auto QueueSize = ProcAddress<PFN_WTQueueSizeGet>(Sim.Module, "WTQueueSizeGet");
  // A context opened anew has the driver's default queue back.
  Sim.SimTabRefuseQueues(TRUE, FALSE);
  Tab->SetActive(true);
  ASSERT_TRUE(Tab->Active());
  EXPECT_EQ(Log.Start, 1);
  EXPECT_GT(QueueSize(Sim.SimTabContext()), 0);
  EXPECT_TRUE(Sim.SimTabContextEnabled());
  const TTabletPacket P = MakePacket();
  EXPECT_NE(Sim.SimTabQueuePacket(&P), 0u);
  PumpMessages();
  EXPECT_EQ(Log.Packet, 1);
  Tab->SetActive(false);

  // A driver that gives no queue at all, and one whose queue calls are
  // stubs but which delivers: on, with the driver's answer in the report.
  const struct {
    BOOL Stubs;
    bool Delivers;
  } Cases[] = {{FALSE, false}, {TRUE, true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Stubs ? "stub queue calls" : "no queue");
    Sim.SimTabRefuseQueues(!C.Stubs, !C.Stubs);
    Sim.SimTabStubQueues(C.Stubs);
    const int Starts = Log.Start, Packets = Log.Packet;
    try {
      Tab->SetActive(true);
      ADD_FAILURE() << "no report of the queue";
    } catch (const std::runtime_error& Error) {
      EXPECT_NE(std::string(Error.what()).find("answers that its queue holds 0 packets"),
                std::string::npos)
          << Error.what();
    }
    EXPECT_TRUE(Tab->Active());
    EXPECT_TRUE(Tab->HookedToOwner());
    EXPECT_EQ(Log.Start, Starts + 1);
    ASSERT_NE(Sim.SimTabContext(), nullptr);
    EXPECT_EQ(Sim.SimTabQueuePacket(&P) != 0, C.Delivers);
    PumpMessages();
    EXPECT_EQ(Log.Packet, Packets + (C.Delivers ? 1 : 0));
    Tab->SetActive(false);
  }

  // Sizes granted again: on as usual.
  Sim.SimTabRefuseQueues(FALSE, FALSE);
  Sim.SimTabStubQueues(FALSE);
  Tab->SetActive(true);
  EXPECT_TRUE(Tab->Active());
  EXPECT_EQ(QueueSize(Sim.SimTabContext()), 128);
}

}  // namespace
