// The tablet component against the simulated driver, on real windows.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TabletFixture.h"

namespace {

// The repeated switch-on has to be a no-op while the component is active, so one start event and
// one WTOpenA answer for both calls, and a single switch-off undoes them.
TEST_F(TabletTest, SwitchingOnTwiceLoadsOnceAndStartsOnce) {
  Tab->SetActive(true);
  Tab->SetActive(true);
  EXPECT_TRUE(Tab->Active());
  EXPECT_EQ(Log.Start, 1);
  EXPECT_EQ(Sim.SimTabCallCount("WTOpenA"), 1u);
  EXPECT_NE(Sim.SimTabContext(), nullptr);
  EXPECT_TRUE(Sim.SimTabContextEnabled());
  Tab->SetActive(false);
  EXPECT_FALSE(Tab->Active());
  EXPECT_EQ(Log.Stop, 1);
  EXPECT_FALSE(Log.ActiveInStop) << "OnStop sees the component inactive";
  // The context is opened already enabled, so this one WTEnable call belongs to the switch-off,
  // which disables the context before closing it.
  EXPECT_EQ(Sim.SimTabCallCount("WTEnable"), 1u);
  EXPECT_EQ(Sim.SimTabCallCount("WTClose"), 1u);
  EXPECT_EQ(Sim.SimTabContext(), nullptr);
}

// This uses TEST and not the fixture, which keeps a library reference of its own. Here the
// component's reference is the only one, so DriverLoaded shows directly whether it was released.
TEST(TabletLibrary, LoadedOnceAndReleasedOnceWithoutOtherReferences) {
  ASSERT_FALSE(DriverLoaded());
  // Unloads are compared with this starting count, so those caused by earlier tests in the same
  // process don't matter.
  const unsigned Detaches = EnvCount("SIMTAB_DETACHES");
  TForm Form(nullptr);
  auto* Tab = new TPelkWinTab(&Form);
  Tab->SetActive(true);
  Tab->SetActive(true);
  ASSERT_TRUE(Tab->Active());
  ASSERT_TRUE(DriverLoaded());
  Tab->SetActive(false);
  // A second load would still hold the library here.
  EXPECT_FALSE(DriverLoaded());
  EXPECT_EQ(EnvCount("SIMTAB_DETACHES"), Detaches + 1);
  Tab->SetActive(true);
  EXPECT_TRUE(Tab->Active()) << "a later switch-on loads the library again";
  // The component is deleted while still switched on and ahead of its owner, so its destructor has
  // to give back the library without a prior SetActive(false).
  delete Tab;
  EXPECT_FALSE(DriverLoaded()) << "destruction releases the library";
  EXPECT_EQ(EnvCount("SIMTAB_DETACHES"), Detaches + 2);
}

// The system refuses every new window while it is in place, as it does when
// a program cannot reach its display.
LRESULT CALLBACK RefuseWindows(int Code, WPARAM wParam, LPARAM lParam) {
  // A nonzero answer to HCBT_CREATEWND makes the system drop the window, and the creating call
  // returns null.
  if (Code == HCBT_CREATEWND) return 1;
  return CallNextHookEx(nullptr, Code, wParam, lParam);
}

TEST(TabletLibrary, OwnerWindowThatCannotBeCreatedFailsCleanly) {
  TForm Form(nullptr);
  // The hook covers this thread alone. The module is null because the hook procedure lies in the
  // process itself.
  HHOOK Refusal = SetWindowsHookExA(WH_CBT, &RefuseWindows, nullptr, GetCurrentThreadId());
  ASSERT_NE(Refusal, nullptr);
  // The constructor needs the owner's window at once, so the refusal surfaces here and not at the
  // later switch-on. A nonfatal check is used so that the hook is still removed if it fails.
  EXPECT_THROW(new TPelkWinTab(&Form), std::runtime_error);
  // The hook must go before the second attempt below. Left in place, it would also refuse the
  // windows of later tests on this thread.
  UnhookWindowsHookEx(Refusal);
  EXPECT_FALSE(Form.HandleAllocated());
  EXPECT_EQ(Form.ComponentCount(), 0u) << "the failed component left itself in its owner";
  EXPECT_FALSE(DriverLoaded());
  // Once windows can be made again, the same form takes a component.
  auto* Tab = new TPelkWinTab(&Form);
  EXPECT_TRUE(Form.HandleAllocated());
  Tab->SetActive(true);
  EXPECT_TRUE(Tab->Active());
}

// Counterpart of the library test above: a component that is switched off and then deleted must
// not release the library a second time in its destructor.
TEST_F(TabletTest, StartStopDestroyReleasesExactlyOnce) {
  const unsigned Detaches = EnvCount("SIMTAB_DETACHES");
  Tab->SetActive(true);
  Tab->SetActive(false);
  delete Tab;
  // The test's own reference keeps the library; a second release would drop it.
  EXPECT_TRUE(DriverLoaded());
  EXPECT_EQ(EnvCount("SIMTAB_DETACHES"), Detaches);
}

// Switching off isn't skipped when the component is already off: OnStop is raised even without an
// earlier start, but the driver isn't touched.
TEST_F(TabletTest, SwitchingOffWhenNeverActiveRaisesStopAndCallsNoDriver) {
  Tab->SetActive(false);
  EXPECT_EQ(Log.Stop, 1);
  EXPECT_EQ(Log.Start, 0);
  EXPECT_EQ(DriverCalls(), 0u);
}

// Without an open context the property reads false and a write leaves it so. Neither direction may
// reach the driver.
TEST_F(TabletTest, EnabledWhileInactiveCallsNoDriver) {
  EXPECT_FALSE(Tab->Enabled());
  Tab->SetEnabled(true);
  EXPECT_FALSE(Tab->Enabled());
  EXPECT_EQ(DriverCalls(), 0u);
}

// Reading and writing this property use different driver calls. The write goes to WTEnable, while
// the read only asks whether WTGetA works, so a caller can't learn from it whether the context was
// disabled.
TEST_F(TabletTest, EnabledWhileActiveFollowsWTGet) {
  Tab->SetActive(true);
  EXPECT_TRUE(Tab->Enabled());
  Tab->SetEnabled(false);
  EXPECT_FALSE(Sim.SimTabContextEnabled()) << "writing false disables the context";
  EXPECT_TRUE(Tab->Enabled()) << "the read is whether WTGetA succeeds";
  Tab->SetEnabled(true);
  EXPECT_TRUE(Sim.SimTabContextEnabled());
  // The context is still enabled at this point. Failing WTGetA alone turns the answer to false.
  Sim.SimTabSetFail("WTGetA", TRUE);
  EXPECT_FALSE(Tab->Enabled());
}

TEST_F(TabletTest, ContextIsTheDefaultWithExactlyFiveFieldsSet) {
  LOGCONTEXTA Default{};
  ASSERT_EQ(Sim.SimTabGetItem(WTI_DEFCONTEXT, 0, &Default, sizeof(Default)), sizeof(Default));
  // Give every field a distinct default so that a field taken from the
  // wrong place shows.
  Default.lcOptions = CXO_PEN | CXO_MARGIN;
  // The values given here differ from those the component writes, such as 0x3 against 0xFF for the
  // button-down mask, so a field it forgot to set would be noticed.
  Default.lcPktData = PK_TIME;
  Default.lcBtnDnMask = 0x3;
  Default.lcBtnUpMask = 0x1;
  Default.lcMsgBase = 0x8000;
  SetItem(WTI_DEFCONTEXT, 0, &Default, sizeof(Default));

  Tab->SetActive(true);
  LOGCONTEXTA Opened{};
  HWND Window = nullptr;
  BOOL Enable = FALSE;
  ASSERT_TRUE(Sim.SimTabLastOpen(&Opened, &Window, &Enable));
  EXPECT_EQ(Window, Form->Handle());
  EXPECT_TRUE(Enable);
  // The options are added to the default's: CXO_PEN and CXO_MARGIN survive beside the three new
  // flags. The other four fields are replaced outright.
  EXPECT_EQ(Opened.lcOptions, CXO_PEN | CXO_MARGIN | CXO_SYSTEM | CXO_MESSAGES | CXO_CSRMESSAGES);
  // PK_TIME, bit 0x4, was the default and is clear in 0x3DE3, which shows that the packet mask is
  // replaced and not merged.
  EXPECT_EQ(Opened.lcPktData, 0x3DE3u);
  EXPECT_EQ(Opened.lcBtnDnMask, 0xFFu);
  EXPECT_EQ(Opened.lcBtnUpMask, 0xFFu);
  // The message base must be WT_DEFBASE, 0x7FF0, because the component recognises its messages by
  // those fixed numbers. With the default's 0x8000 the driver's packets would arrive as messages
  // it doesn't handle.
  EXPECT_EQ(Opened.lcMsgBase, 0x7FF0u);
  // The five checked fields are copied from the opened record into the default, so the byte
  // comparison can only fail on a field the component should have left alone.
  LOGCONTEXTA Expected = Default;
  Expected.lcOptions = Opened.lcOptions;
  Expected.lcPktData = Opened.lcPktData;
  Expected.lcBtnDnMask = Opened.lcBtnDnMask;
  Expected.lcBtnUpMask = Opened.lcBtnUpMask;
  Expected.lcMsgBase = Opened.lcMsgBase;
  EXPECT_EQ(std::memcmp(&Expected, &Opened, sizeof(LOGCONTEXTA)), 0)
      << "every other field comes from the default context";
}

}  // namespace

// The default context when reading it goes wrong at switch-on: the component
// opens its context all the same, from the bytes it could read over an
// empty record, with its five fields set.
namespace {

// Each pass gives the default context one defect and predicts the opened record byte by byte. In
// the "short" pass 48 bytes arrive, so the name, lcOptions and lcStatus are the driver's and the
// remaining fields start from zero.
TEST(TabletDefaultContext, UnreadableDefaultGivesTheRecordItStartedFrom) {
  SimDriver Sim;
  ASSERT_TRUE(Sim.Loaded());
  constexpr UINT Whole = sizeof(LOGCONTEXTA);
  // LCNAMELEN is 40 and the two fields take four bytes each, so the cut falls at byte 48, on a
  // field boundary.
  constexpr UINT NameAndTwoFields = LCNAMELEN + 8;  // the name, lcOptions, lcStatus
  struct {
    const char* Name;
    SimTabQuirk Quirk;
    UINT BytesTaken;  // of the driver's record; the rest of the record stays zero
  } const Cases[] = {
      {"short", {NameAndTwoFields, NameAndTwoFields, NameAndTwoFields, FALSE}, NameAndTwoFields},
      {"longer than ours", {Whole + 64, Whole + 64, Whole + 64, FALSE}, Whole},
      {"impossibly large", {0x7FFFFFF0u, 0, 0, FALSE}, 0},
      {"faulting", {Whole, Whole, Whole, TRUE}, 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The reset drops the previous pass's quirk and call counts. Without it the count of one
    // WTOpenA below would hold in the first pass only.
    Sim.SimTabReset();
    LOGCONTEXTA Default{};
    ASSERT_EQ(Sim.SimTabGetItem(WTI_DEFCONTEXT, 0, &Default, Whole), Whole);
    Default.lcOptions = CXO_PEN | CXO_MARGIN;
    // lcStatus lies inside the 48-byte prefix, while lcPktMode and lcInExtX lie behind it. With
    // nonzero values in all three, the short case shows exactly where copying stopped.
    Default.lcStatus = 0x5;
    Default.lcPktMode = PK_BUTTONS;
    Default.lcInExtX = 12345;
    ASSERT_TRUE(Sim.SimTabSetItem(WTI_DEFCONTEXT, 0, &Default, Whole));
    ASSERT_TRUE(Sim.SimTabSetQuirk(WTI_DEFCONTEXT, 0, &C.Quirk));

    auto Form = std::make_unique<TProbeForm>(nullptr);
    auto* Tab = new TPelkWinTab(Form.get());
    // A driver that faults is reported once the switch-on has finished.
    bool Reported = false;
    try {
      Tab->SetActive(true);
    } catch (const std::exception& E) {
      Reported = true;
      EXPECT_NE(std::string(E.what()).find("WTInfoA"), std::string::npos) << E.what();
    }
    // Only the faulting case may throw. Short, overlong and absurd sizes are absorbed silently,
    // and in all four cases the component ends up active.
    EXPECT_EQ(Reported, C.Quirk.fault != FALSE);
    EXPECT_TRUE(Tab->Active());
    EXPECT_EQ(Sim.SimTabCallCount("WTOpenA"), 1u);
    LOGCONTEXTA Opened{};
    HWND Window = nullptr;
    BOOL Enable = FALSE;
    ASSERT_TRUE(Sim.SimTabLastOpen(&Opened, &Window, &Enable));
    EXPECT_EQ(Window, Form->Handle());
    EXPECT_TRUE(Enable);

    LOGCONTEXTA Expected{};
    // This models the component's rule: start from zeros, then lay the usable bytes over them.
    // With BytesTaken 0 the record stays empty, so the line below leaves just the three added
    // option flags.
    std::memcpy(&Expected, &Default, C.BytesTaken);
    Expected.lcOptions |= CXO_SYSTEM | CXO_MESSAGES | CXO_CSRMESSAGES;
    Expected.lcPktData = 0x3DE3;
    Expected.lcBtnDnMask = 0xFF;
    Expected.lcBtnUpMask = 0xFF;
    Expected.lcMsgBase = 0x7FF0;
    // The single fields are compared ahead of the whole record so that a failure names the field,
    // which the byte comparison can't do.
    EXPECT_EQ(std::string(Opened.lcName), std::string(Expected.lcName));
    EXPECT_EQ(Opened.lcOptions, Expected.lcOptions);
    EXPECT_EQ(Opened.lcStatus, Expected.lcStatus);
    EXPECT_EQ(Opened.lcPktMode, Expected.lcPktMode);
    EXPECT_EQ(Opened.lcInExtX, Expected.lcInExtX);
    EXPECT_EQ(std::memcmp(&Expected, &Opened, Whole), 0) << "every byte of the record";
    Tab->SetActive(false);
    // Destroying the form also destroys the component it owns. The queue is then pumped so that
    // nothing left over reaches the next pass.
    Form.reset();
    PumpMessages();
  }
}

// The packet is fetched only for a listener. With no OnPacket handler, WT_PACKET passes without a
// WTPacket call, although the driver did queue the packet.
TEST_F(TabletTest, PacketWithoutHandlerIsNotFetched) {
  Tab->OnPacket = nullptr;
  Tab->SetActive(true);
  const TTabletPacket P = MakePacket();
  ASSERT_NE(Sim.SimTabQueuePacket(&P), 0u);
  PumpMessages();
  EXPECT_EQ(Sim.SimTabCallCount("WTPacket"), 0u);
  EXPECT_EQ(Log.Packet, 0);
}

TEST_F(TabletTest, PacketReachesHandlerWithSerialContextAndFields) {
  Tab->SetActive(true);
  const TTabletPacket P = MakePacket(3);
  const UINT Serial = Sim.SimTabQueuePacket(&P);
  ASSERT_NE(Serial, 0u);
  PumpMessages();
  ASSERT_EQ(Log.Packet, 1);
  // The event hands over the packet serial and the context handle in pointer-typed parameters, so
  // both are cast back before comparing.
  EXPECT_EQ(reinterpret_cast<UINT_PTR>(Log.LastSerial), Serial);
  EXPECT_EQ(reinterpret_cast<HCTX>(Log.LastHandle), Sim.SimTabContext());
  EXPECT_EQ(Log.LastPacket.pkContext, Sim.SimTabContext());
  EXPECT_EQ(Log.LastPacket.pkButtons, 3);
  EXPECT_EQ(Log.LastPacket.pkX, 1234);
  EXPECT_EQ(Log.LastPacket.pkY, -56);
  EXPECT_EQ(Log.LastPacket.pkNormalPressure, 4000u);
  EXPECT_EQ(Log.LastPacket.pkOrientation.orAltitude, 450);
  EXPECT_EQ(Log.LastPacket.pkRotation.roYaw, 3);
  EXPECT_EQ(Form->Seen, 2) << "WT_CTXOPEN and WT_PACKET reached the form's own procedure";
}

// WT_PACKET and WT_CSRCHANGE each fetch their packet through WTPacket. When the fetch fails, the
// event is dropped, so a handler never receives a packet that wasn't filled.
TEST_F(TabletTest, FailingWTPacketRaisesNothing) {
  Tab->SetActive(true);
  PumpMessages();
  Sim.SimTabSetFail("WTPacket", TRUE);
  const TTabletPacket P = MakePacket();
  Sim.SimTabQueuePacket(&P);
  Sim.SimTabCursorChange(&P);
  PumpMessages();
  EXPECT_GE(Sim.SimTabCallCount("WTPacket"), 2u);
  EXPECT_EQ(Log.Packet, 0);
  EXPECT_EQ(Log.CsrChange, 0);
}

// Cursor changes don't depend on OnPacket: with that handler cleared the packet is still fetched
// and OnCsrChange's counter still rises.
TEST_F(TabletTest, CursorChangeFetchesIntoTheSameBuffer) {
  Tab->OnPacket = nullptr;
  Tab->SetActive(true);
  const TTabletPacket P = MakePacket();
  const UINT Serial = Sim.SimTabCursorChange(&P);
  PumpMessages();
  EXPECT_EQ(Log.CsrChange, 1);
  EXPECT_EQ(reinterpret_cast<UINT_PTR>(Log.LastSerial), Serial);
}

TEST_F(TabletTest, ProximityAndInfoChangeSplitLParam) {
  Tab->SetActive(true);
  HWND Window = Form->Handle();
  struct {
    WORD Low, High;
    // Only the low word decides. {0, 1} makes lParam 0x00010000, which is nonzero as a whole yet
    // means leaving, and 0x8000 shows that any nonzero low word counts as entering.
    bool Enter;
  } const Proximity[] = {{0, 1, false}, {1, 0, true}, {0, 0, false}, {0x8000, 0xFFFF, true}};
  for (const auto& C : Proximity) {
    const int Before = Log.Proximity;
    SendMessageA(Window, WT_PROXIMITY, 0, MAKELPARAM(C.Low, C.High));
    EXPECT_EQ(Log.Proximity, Before + 1);
    EXPECT_EQ(Log.LastEnter, C.Enter) << C.Low << "/" << C.High;
  }
  // The low word is the category and the high word the index: {5, 2} travels as 0x00020005. The
  // 0xFFFF pair must come out as 65535 and not sign-extended to -1.
  struct {
    WORD Low, High;
  } const Info[] = {{5, 2}, {0xFFFF, 0xFFFF}, {100, 15}};
  for (const auto& C : Info) {
    SendMessageA(Window, WT_INFOCHANGE, 0, MAKELPARAM(C.Low, C.High));
    EXPECT_EQ(Log.LastCategory, C.Low);
    EXPECT_EQ(Log.LastIndex, C.High);
  }
#if defined(_WIN64)
  // Only the low 32 bits of a 64-bit lParam carry the halves.
  SendMessageA(Window, WT_INFOCHANGE, 0, static_cast<LPARAM>(0x7700000000020005LL));
  // 0x7700000000020005 cut to its low 32 bits is 0x00020005, hence category 5 and index 2. The
  // 0x77 at the top must not leak into either.
  EXPECT_EQ(Log.LastCategory, 5u);
  EXPECT_EQ(Log.LastIndex, 2u);
#endif
}

TEST_F(TabletTest, ContextNoticesRaiseTheirOwnEvents) {
  Tab->SetActive(true);
  PumpMessages();  // the driver's own WT_CTXOPEN
  EXPECT_EQ(Log.CtxOpen, 1);
  HWND Window = Form->Handle();
  // Each message is paired with a pointer to the counter it should raise, so one loop checks all
  // four notices.
  struct {
    UINT Msg;
    int EventLog::*Counter;
  } const Cases[] = {{WT_CTXOPEN, &EventLog::CtxOpen},
                     {WT_CTXCLOSE, &EventLog::CtxClose},
                     {WT_CTXUPDATE, &EventLog::CtxUpdate},
                     {WT_CTXOVERLAP, &EventLog::CtxOverlap}};
  for (const auto& C : Cases) {
    const int Before = Log.*C.Counter;
    // The handle is made up, so the event has to relay what the message carries. The flags have
    // their top bit set to show that they pass through as an unsigned 32-bit value.
    SendMessageA(Window, C.Msg, 0x1234, 0x8000000F);
    EXPECT_EQ(Log.*C.Counter, Before + 1);
    EXPECT_EQ(Log.LastCtx, 0x1234u);
    EXPECT_EQ(Log.LastFlags, 0x8000000Fu);
  }
}

TEST_F(TabletTest, EveryMessageReturnsThePreviousProcedureResult) {
  Tab->SetActive(true);
  PumpMessages();
  const int Events = Log.Total();
  HWND Window = Form->Handle();
  // These numbers lie just past or well beyond the handled range: WT_PACKETEXT is base + 8, the
  // last is base + 0x20, or 0x8010. They must go to the form without raising an event.
  for (UINT Msg : {WT_PACKETEXT, WT_DEFBASE + 9u, WT_DEFBASE + 0x10u, WT_DEFBASE - 1u + 0x21u}) {
    EXPECT_EQ(SendMessageA(Window, Msg, 1, 1), TProbeForm::OwnResult(Msg)) << std::hex << Msg;
  }
  EXPECT_EQ(Log.Total(), Events) << "messages outside the eight raise nothing";
  // The eight handled messages, base + 0 to base + 7, may raise events, but the sender still gets
  // the result of the form's own procedure.
  for (UINT Msg = WT_PACKET; Msg <= WT_CSRCHANGE; ++Msg)
    EXPECT_EQ(SendMessageA(Window, Msg, 0, 1), TProbeForm::OwnResult(Msg)) << std::hex << Msg;
}

// Destruction does the cleanup of a switch-off, closing the context and unhooking the window, but
// unlike SetActive(false) it doesn't raise OnStop.
TEST_F(TabletTest, DestroyingActiveComponentRestoresOwnerWithoutStop) {
  Tab->SetActive(true);
  PumpMessages();
  delete Tab;
  Tab = nullptr;
  EXPECT_EQ(Log.Stop, 0);
  const int Events = Log.Total();
  HWND Window = Form->Handle();
  EXPECT_EQ(SendMessageA(Window, WT_PROXIMITY, 0, 1), TProbeForm::OwnResult(WT_PROXIMITY));
  EXPECT_EQ(Log.Total(), Events) << "no hook leads to the destroyed component";
  EXPECT_EQ(Sim.SimTabContext(), nullptr) << "the context was closed";
}

// Someone who subclasses the window after us keeps receiving messages.
LRESULT CALLBACK CountingSubclass(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                  DWORD_PTR RefData) {
  // The counter belongs to the test and is reached through the pointer passed as reference data
  // when the subclass is installed.
  if (Msg == WT_PROXIMITY) ++*reinterpret_cast<int*>(RefData);
  // Passing the message on keeps the rest of the chain alive. Without this call neither the
  // component nor the form would see it.
  return DefSubclassProc(Wnd, Msg, wParam, lParam);
}

TEST_F(TabletTest, LaterSubclasserIsNotCutOffBySwitchOff) {
  Tab->SetActive(true);
  HWND Window = Form->Handle();
  int Seen = 0;
  // Installed after the component's hook, this subclass sits in front of it. Switching off
  // therefore has to take the component out of the middle of the chain and can't simply put back
  // the old window procedure.
  ASSERT_TRUE(SetWindowSubclass(Window, &CountingSubclass, 1, reinterpret_cast<DWORD_PTR>(&Seen)));
  Tab->SetActive(false);
  SendMessageA(Window, WT_PROXIMITY, 0, 1);
  EXPECT_EQ(Seen, 1);
  EXPECT_EQ(Log.Proximity, 0);
  // The subclass holds the address of the local Seen, so it must be removed before the test
  // returns while the window lives on.
  RemoveWindowSubclass(Window, &CountingSubclass, 1);
}

// Losing the owner's window doesn't switch the component off by itself. The later switch-off must
// still close the context and raise OnStop with no window left to unhook.
TEST_F(TabletTest, OwnerWindowDestroyedFirst) {
  Tab->SetActive(true);
  ASSERT_TRUE(DestroyWindow(Form->Handle()));
  EXPECT_TRUE(Tab->Active());
  Tab->SetActive(false);
  EXPECT_EQ(Log.Stop, 1);
  EXPECT_EQ(Sim.SimTabContext(), nullptr);
}

// The owner is checked before the component registers with it, or the registration is undone: a
// rejected owner ends with no components. An accepted form gets its window at once, since the
// driver context needs one.
TEST(TabletOwner, MustBeAForm) {
  TComponent NotAForm(nullptr);
  EXPECT_THROW(TPelkWinTab{nullptr}, std::invalid_argument);
  EXPECT_THROW(TPelkWinTab{&NotAForm}, std::invalid_argument);
  EXPECT_EQ(NotAForm.ComponentCount(), 0u) << "a failed construction leaves no owned component";
  TForm Form(nullptr);
  EXPECT_FALSE(Form.HandleAllocated());
  auto* Tab = new TPelkWinTab(&Form);
  EXPECT_TRUE(Form.HandleAllocated()) << "the form gets its window when the component is made";
  EXPECT_EQ(Form.ComponentCount(), 1u);
  EXPECT_EQ(Form.Components(0), Tab);
}

TEST_F(TabletTest, InactiveQueriesAnswerNeutralValues) {
  EXPECT_EQ(Tab->WinTabId(), "No active Tablet found");
  EXPECT_EQ(Tab->DeviceName(), "No active Tablet found");
  EXPECT_EQ(Tab->CursorName(), "No active Tablet found");
  EXPECT_EQ(Tab->ExtensionName(), "No active Tablet found");
  EXPECT_EQ(Tab->SpecVersion(), "0");
  EXPECT_EQ(Tab->ImplVersion(), "0");
  EXPECT_EQ(Tab->NDevices(), 0u);
  EXPECT_EQ(Tab->NCursors(), 0u);
  EXPECT_EQ(Tab->NContexts(), 0u);
  EXPECT_EQ(Tab->Contexts(), 0u);
  EXPECT_EQ(Tab->PktRate(), 0u);
  // While inactive every kind gives empty text, numeric kinds included. That differs from an
  // active tablet lacking the item, where a number reads "0".
  for (int Kind = 0; Kind < 8; ++Kind)
    EXPECT_EQ(Tab->InfoAsText(WTI_INTERFACE, IFC_WINTABID, static_cast<TInfoKind>(Kind)), "");
  EXPECT_TRUE(Tab->InfoBuffer(WTI_DEVICES, DVC_NPRESSURE).empty());
  // The range is an in-out parameter. These odd starting values must survive the call, so callers
  // can preset their own fallback.
  TPressureRange Range{-7, 77, 5, 0x10000};
  Tab->GetPressureRange(Range);
  EXPECT_EQ(Range.Min, -7);
  EXPECT_EQ(Range.Max, 77);
  EXPECT_EQ(Range.Units, 5u);
  EXPECT_EQ(Range.Resolution, 0x10000u);
  EXPECT_EQ(DriverCalls(), 0u);
}

TEST_F(TabletTest, ActiveIdentityComesFromTheDriver) {
  Tab->SetActive(true);
  char Expected[256] = {};
  // The expected text is read straight from the simulator, past the component, so the test holds
  // for whatever names the driver's profile carries.
  Sim.SimTabGetItem(WTI_DEVICES, DVC_NAME, Expected, sizeof(Expected));
  EXPECT_EQ(Tab->DeviceName(), Expected);
  Sim.SimTabGetItem(WTI_INTERFACE, IFC_WINTABID, Expected, sizeof(Expected));
  EXPECT_EQ(Tab->WinTabId(), Expected);
  EXPECT_EQ(Tab->Contexts(), 1u) << "one context open";
  std::uint32_t Devices = 0;
  Sim.SimTabGetItem(WTI_INTERFACE, IFC_NDEVICES, &Devices, sizeof(Devices));
  EXPECT_EQ(Tab->NDevices(), Devices);
}

// One case stores raw bytes as a driver item and names the text they should give when read as the
// stated kind.
struct ItemCase {
  const char* Name;
  std::vector<std::uint8_t> Bytes;  // empty: the driver has no such item
  TInfoKind Kind;
  const char* Text;
};

TEST_F(TabletTest, ItemsRenderByKind) {
  // Numbers are little-endian: {0x04, 0x01} is the word 0x0104, high byte major and low byte
  // minor, so "1.4". Items under four bytes are widened with zeros, which is why a signed single
  // 0xFF reads 255 and not -1.
  const ItemCase Cases[] = {
      {"version 1.0", {0x00, 0x01}, ikVersion, "1.0"},
      {"version 1.4", {0x04, 0x01}, ikVersion, "1.4"},
      {"version 1.10", {0x0A, 0x01}, ikVersion, "1.10"},
      {"all bits unsigned", {0xFF, 0xFF, 0xFF, 0xFF}, ikUnsigned, "4294967295"},
      {"all bits signed", {0xFF, 0xFF, 0xFF, 0xFF}, ikSigned, "-1"},
      {"one byte", {3}, ikUnsigned, "3"},
      {"one byte signed", {0xFF}, ikSigned, "255"},
      {"16-bit", {0x34, 0x12}, ikUnsigned, "4660"},
      {"kind 7 is unsigned", {0x10, 0x27, 0, 0}, static_cast<TInfoKind>(7), "10000"},
      {"missing text", {}, ikString, ""},
      {"missing unsigned", {}, ikUnsigned, "0"},
      {"missing signed", {}, ikSigned, "0"},
      {"button names", {'T', 'i', 'p', 0, 'S', 'i', 'd', 'e', 0, 0}, ikString, "Tip"},
      {"text without zero", {'A', 'B', 'C'}, ikString, "ABC"},
      // A larger item gives its first four bytes and cannot overrun the value.
      {"eight-byte item", {1, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}, ikUnsigned, "1"},
      {"eight-byte signed", {0xFE, 0xFF, 0xFF, 0xFF, 9, 9, 9, 9}, ikSigned, "-2"},
  };
  Tab->SetActive(true);
  for (const ItemCase& C : Cases) {
    // All cases reuse the button-names slot, so the requested kind alone decides the rendering and
    // not the item's usual type.
    if (C.Bytes.empty())
      Sim.SimTabRemoveItem(WTI_CURSORS, CSR_BTNNAMES);
    else
      SetItem(WTI_CURSORS, CSR_BTNNAMES, C.Bytes.data(), static_cast<UINT>(C.Bytes.size()));
    EXPECT_EQ(Tab->InfoAsText(WTI_CURSORS, CSR_BTNNAMES, C.Kind), C.Text) << C.Name;
  }
}

TEST_F(TabletTest, DefaultButtonNamesGiveTheFirstNameOnly) {
  Tab->SetActive(true);
  char Names[256] = {};
  const UINT Size = Sim.SimTabGetItem(WTI_CURSORS, CSR_BTNNAMES, Names, sizeof(Names));
  // Guards the test itself: with a single name in the profile, the next check couldn't tell the
  // first name from the whole list.
  ASSERT_GT(Size, std::strlen(Names) + 1) << "the profile lists more than one name";
  EXPECT_EQ(Tab->InfoAsText(WTI_CURSORS, CSR_BTNNAMES, ikString), Names);
}

TEST_F(TabletTest, VersionPropertiesAndPressureRange) {
  // The major number is the high byte in decimal: 0x0104 gives "1.4" and 0x0A02 gives "10.2".
  const std::uint16_t SpecVersionWord = 0x0104, ImplVersionWord = 0x0A02;
  SetItem(WTI_INTERFACE, IFC_SPECVERSION, &SpecVersionWord, sizeof(SpecVersionWord));
  SetItem(WTI_INTERFACE, IFC_IMPLVERSION, &ImplVersionWord, sizeof(ImplVersionWord));
  const AXIS Pressure{-10, 1023, 3, 0x20000};
  SetItem(WTI_DEVICES, DVC_NPRESSURE, &Pressure, sizeof(Pressure));
  Tab->SetActive(true);
  EXPECT_EQ(Tab->SpecVersion(), "1.4");
  EXPECT_EQ(Tab->ImplVersion(), "10.2");
  TPressureRange Range{};
  Tab->GetPressureRange(Range);
  EXPECT_EQ(Range.Min, -10);
  EXPECT_EQ(Range.Max, 1023);
  EXPECT_EQ(Range.Units, 3u);
  EXPECT_EQ(Range.Resolution, 0x20000u);
  EXPECT_EQ(Tab->InfoBuffer(WTI_DEVICES, DVC_NPRESSURE).size(), sizeof(AXIS));
}

TEST_F(TabletTest, ShortPressureAxisLeavesRangeUntouched) {
  // An AXIS takes 16 bytes, so these 12 cover the minimum and maximum but not all fields. The
  // range is filled completely or not at all: Min stays 5 although bytes for it arrived.
  const std::uint8_t Short[12] = {1, 2, 3};
  SetItem(WTI_DEVICES, DVC_NPRESSURE, Short, sizeof(Short));
  Tab->SetActive(true);
  TPressureRange Range{5, 6, 7, 8};
  Tab->GetPressureRange(Range);
  EXPECT_EQ(Range.Min, 5);
  EXPECT_EQ(Range.Max, 6);
  Sim.SimTabRemoveItem(WTI_DEVICES, DVC_NPRESSURE);
  Tab->GetPressureRange(Range);
  EXPECT_EQ(Range.Min, 5);
  EXPECT_TRUE(Tab->InfoBuffer(WTI_DEVICES, DVC_NPRESSURE).empty());
}

// A driver lacking one of the six called entry points is no driver: the
// library is released again and nothing is raised.
TEST(TabletMissingEntryPoint, StaysInactiveAndReleasesTheLibrary) {
  // Each pass uses a driver build lacking one entry point, so every required one is shown to be
  // checked on its own.
  for (const char* Name : kCalledEntryPoints) {
    SCOPED_TRACE(Name);
    ASSERT_FALSE(DriverLoaded());
    const std::string Path = ExeDir() + "..\\simtab-no-" + Name + "\\wintab32.dll";
    {
      // The variant is loaded ahead of the component, so it is the driver present at switch-on.
      // The inner block ends its reference, and the form and component inside go first, before the
      // check that nothing is loaded.
      SimDriver Variant(Path);
      ASSERT_TRUE(Variant.Loaded()) << Path;
      ASSERT_EQ(GetProcAddress(Variant.Module, Name), nullptr);
      TForm Form(nullptr);
      auto* Tab = new TPelkWinTab(&Form);
      int Starts = 0;
      Tab->OnStart = [&Starts](TObject*) { ++Starts; };
      Tab->SetActive(true);
      EXPECT_FALSE(Tab->Active());
      EXPECT_EQ(Starts, 0);
      // The entry points are checked before the driver is used, so no context is opened that would
      // need closing again.
      EXPECT_EQ(Variant.SimTabCallCount("WTOpenA"), 0u);
    }
    EXPECT_FALSE(DriverLoaded()) << "the component holds no reference";
  }
  // A good driver afterwards works.
  TForm Form(nullptr);
  auto* Tab = new TPelkWinTab(&Form);
  Tab->SetActive(true);
  EXPECT_TRUE(Tab->Active());
}

}  // namespace

namespace {

// Handlers that switch the tablet off from inside its own events.
TEST_F(TabletTest, SwitchingOffInsideOnPacketOrOnStart) {
  const unsigned Detaches = EnvCount("SIMTAB_DETACHES");
  // The replacement handler switches off while the component is still dispatching the packet, so
  // the code after the event must cope with its context and hook being gone.
  Tab->OnPacket = [this](TObject*, HWND, HWND, const TTabletPacket&) {
    ++Log.Packet;
    Tab->SetActive(false);
  };
  Tab->SetActive(true);
  const TTabletPacket P = MakePacket();
  Sim.SimTabQueuePacket(&P);
  // Both packets are queued before pumping. The first handler call removes the hook, so the second
  // message reaches only the form.
  Sim.SimTabQueuePacket(&P);
  PumpMessages();
  EXPECT_EQ(Log.Packet, 1) << "the second packet finds the tablet off";
  EXPECT_FALSE(Tab->Active());
  EXPECT_FALSE(Tab->HookedToOwner());
  EXPECT_EQ(Log.Stop, 1);

  Tab->OnStart = [this](TObject*) {
    ++Log.Start;
    Tab->SetActive(false);
  };
  // OnStart runs inside this call and switches off again, so SetActive(true) returns with the
  // tablet off. The counts below include the first round: one start and one stop before, one more
  // of each now.
  Tab->SetActive(true);
  EXPECT_EQ(Log.Start, 2) << "one start each time";
  EXPECT_EQ(Log.Stop, 2);
  EXPECT_FALSE(Tab->Active());
  EXPECT_FALSE(Tab->HookedToOwner());
  EXPECT_EQ(Sim.SimTabContext(), nullptr);
  // The test's own reference still holds the library: each switch-on's
  // load was released exactly once.
  EXPECT_TRUE(DriverLoaded());
  EXPECT_EQ(EnvCount("SIMTAB_DETACHES"), Detaches);
  EXPECT_EQ(SendMessageA(Form->Handle(), WT_PROXIMITY, 0, 1), TProbeForm::OwnResult(WT_PROXIMITY));
}

}  // namespace
