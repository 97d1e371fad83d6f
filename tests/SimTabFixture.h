// The simulated driver's test fixture: its entry points bound from the
// wintab32.dll beside the test program, and a window for its messages.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "TestSupport.h"
#include "WintabEntryPoints.h"

// Binds the driver's entry points by name for each test, opens contexts on a hidden window and
// collects the messages posted there. SetUp must succeed before Open, since the entry points are
// null until then. Open ties a context to Window, Drain empties that window's queue, and Count
// tallies one message in what Drain returned.
class SimTabTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(Sim.Loaded()) << "wintab32.dll must sit beside the test program";
// For WTOpenA this expands to WTOpenA = ProcAddress<PFN_WTOpenA>(Sim.Module, "WTOpenA").
#define SIMTAB_TEST_BIND(name, result, params) name = ProcAddress<PFN_##name>(Sim.Module, #name);
    PL_WINTAB_ENTRY_POINTS(SIMTAB_TEST_BIND)
#undef SIMTAB_TEST_BIND
    Window = CreateWindowExA(0, "STATIC", "simtab", WS_OVERLAPPED, 0, 0, 400, 300, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(Window, nullptr);
  }
  void TearDown() override {
    Sim.SimTabReset();
    DestroyWindow(Window);
    // Clears what is still queued for this thread, so the next test starts without it.
    PumpMessages();
  }

  HCTX Open(std::uint32_t Options = CXO_SYSTEM | CXO_MESSAGES | CXO_CSRMESSAGES, BOOL Enable = TRUE,
            WTPKT Data = kPacketDataMask) {
    LOGCONTEXTA Context{};
    WTInfoA(WTI_DEFSYSCTX, 0, &Context);
    // Adds to the default context's options; passing 0 leaves those as they are.
    Context.lcOptions |= Options;
    Context.lcPktData = Data;
    Context.lcMsgBase = WT_DEFBASE;
    return WTOpenA(Window, &Context, Enable);
  }

  // Takes every message posted to the window, in order.
  std::vector<MSG> Drain() {
    std::vector<MSG> Messages;
    MSG Msg;
    while (PeekMessageA(&Msg, Window, 0, 0, PM_REMOVE)) Messages.push_back(Msg);
    return Messages;
  }

  static int Count(const std::vector<MSG>& Messages, UINT Message) {
    int N = 0;
    for (const MSG& M : Messages) N += M.message == Message;
    return N;
  }

  // Only X varies, so a test can tell packets apart by it.
  static TTabletPacket Packet(std::int32_t X) {
    TTabletPacket P{};
    P.pkButtons = 1;
    P.pkX = X;
    P.pkY = 200;
    P.pkNormalPressure = 4000;
    P.pkOrientation = {900, 450, 0};
    P.pkRotation = {1, 2, 3};
    return P;
  }

  SimDriver Sim;
  HWND Window = nullptr;
// Members named like the API, so calls such as WTOpenA in Open go through these pointers.
#define SIMTAB_TEST_MEMBER(name, result, params) PFN_##name name = nullptr;
  PL_WINTAB_ENTRY_POINTS(SIMTAB_TEST_MEMBER)
#undef SIMTAB_TEST_MEMBER
};
