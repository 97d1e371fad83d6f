// The tablet component's test fixture: a probe form, the events it saw, and
// the simulated driver, shared by the component's test files.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Form.h"
#include "PL_WinTab.h"
#include "TestSupport.h"

// A named namespace: both test files must see the one fixture class.
namespace tablettest {

// A form whose own window procedure answers the Wintab range with a result
// of its own, so the tests can see that every message reaches it.
class TProbeForm : public TForm {
 public:
  using TForm::TForm;
  int Seen = 0;
  static LRESULT OwnResult(UINT Msg) { return 0x5000 + static_cast<LRESULT>(Msg - WT_DEFBASE); }

 protected:
  bool WndProc(UINT Msg, WPARAM, LPARAM, LRESULT& Result) override {
    if (Msg >= WT_DEFBASE && Msg <= WT_DEFBASE + 0x20) {
      ++Seen;
      Result = OwnResult(Msg);
      return true;
    }
    return false;
  }
};

// Counts every event the component raises and remembers the last arguments.
struct EventLog {
  int Start = 0, Stop = 0, Packet = 0, CsrChange = 0, Proximity = 0, InfoChange = 0;
  int CtxOpen = 0, CtxClose = 0, CtxUpdate = 0, CtxOverlap = 0;
  HWND LastSerial = nullptr, LastHandle = nullptr;
  TTabletPacket LastPacket{};
  bool LastEnter = false;
  std::uint32_t LastCategory = 0, LastIndex = 0;
  std::uintptr_t LastCtx = 0;
  std::uint32_t LastFlags = 0;
  bool ActiveInStop = true;

  int Total() const {
    return Start + Stop + Packet + CsrChange + Proximity + InfoChange + CtxOpen + CtxClose +
           CtxUpdate + CtxOverlap;
  }

  void Attach(TPelkWinTab& Tab) {
    Tab.OnStart = [this](TObject*) { ++Start; };
    Tab.OnStop = [this, &Tab](TObject*) {
      ++Stop;
      ActiveInStop = Tab.Active();
    };
    Tab.OnPacket = [this](TObject*, HWND Serial, HWND Handle, const TTabletPacket& P) {
      ++Packet;
      LastSerial = Serial;
      LastHandle = Handle;
      LastPacket = P;
    };
    Tab.OnCSRChange = [this](TObject*, HWND Serial, HWND, const TTabletPacket&) {
      ++CsrChange;
      LastSerial = Serial;
    };
    Tab.OnProximity = [this](TObject*, HWND, bool Enter) {
      ++Proximity;
      LastEnter = Enter;
    };
    Tab.OnInfoChange = [this](TObject*, HWND, std::uint32_t Category, std::uint32_t Index) {
      ++InfoChange;
      LastCategory = Category;
      LastIndex = Index;
    };
    auto Ctx = [this](int& Counter) {
      return [this, &Counter](TObject*, UINT_PTR Handle, std::uint32_t Flags) {
        ++Counter;
        LastCtx = Handle;
        LastFlags = Flags;
      };
    };
    Tab.OnContextOpen = Ctx(CtxOpen);
    Tab.OnContextClose = Ctx(CtxClose);
    Tab.OnContextUpdate = Ctx(CtxUpdate);
    Tab.OnContextOverlap = Ctx(CtxOverlap);
  }
};

inline bool DriverLoaded() { return GetModuleHandleA("wintab32.dll") != nullptr; }

class TabletTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Sim.Loaded()) << "the simulated wintab32.dll must sit beside the test program";
    Form = std::make_unique<TProbeForm>(nullptr);
    Tab = new TPelkWinTab(Form.get());
    Log.Attach(*Tab);
  }
  void TearDown() override {
    Form.reset();
    PumpMessages();
  }

  unsigned DriverCalls() {
    unsigned Total = 0;
#define PL_COUNT(name, result, params) Total += Sim.SimTabCallCount(#name);
    PL_WINTAB_ENTRY_POINTS(PL_COUNT)
#undef PL_COUNT
    return Total;
  }

  TTabletPacket MakePacket(std::int32_t Buttons = 1) {
    TTabletPacket P{};
    P.pkStatus = TPS_PROXIMITY;
    P.pkCursor = 0;
    P.pkButtons = Buttons;
    P.pkX = 1234;
    P.pkY = -56;
    P.pkNormalPressure = 4000;
    P.pkTangentPressure = 7;
    P.pkOrientation = {900, 450, 0};
    P.pkRotation = {1, 2, 3};
    return P;
  }

  void SetItem(std::uint32_t Category, std::uint32_t Index, const void* Data, UINT Size) {
    ASSERT_TRUE(Sim.SimTabSetItem(Category, Index, Data, Size));
  }

  SimDriver Sim;
  std::unique_ptr<TProbeForm> Form;
  TPelkWinTab* Tab = nullptr;  // owned by the form
  EventLog Log;
};

}  // namespace tablettest

using namespace tablettest;
