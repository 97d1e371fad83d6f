// The main window, its controls and the simulated driver, in-process.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Application.h"
#include "InfoText.h"
#include "InfoTree.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "main.h"

namespace {

class MainWindowTest : public MainWindowFixture {
 protected:
  // What a row shows, read from the driver's profile directly.
  std::string ExpectedValue(const infotree::TGroup& Group, const infotree::TRow& Row, bool Active) {
    using infotree::TSource;
    auto Text = [&](std::uint32_t Category, std::uint32_t Index) {
      char Buffer[1024] = {};
      const UINT Size = Sim.SimTabGetItem(Category, Index, Buffer, sizeof(Buffer));
      return infotext::Text(Buffer, Size);
    };
    auto Number = [&](std::uint32_t Category, std::uint32_t Index) {
      unsigned char Buffer[1024] = {};
      const UINT Size = Sim.SimTabGetItem(Category, Index, Buffer, sizeof(Buffer));
      return infotext::LowDword(Buffer, Size);
    };
    switch (Row.Source) {
      case TSource::WinTabId:
        return Active ? Text(1, 1) : kNoActiveTablet;
      case TSource::SpecVersion:
        return Active ? infotext::Version(Number(1, 2)) : "0";
      case TSource::ImplVersion:
        return Active ? infotext::Version(Number(1, 3)) : "0";
      case TSource::NDevices:
        return infotext::Unsigned(Active ? Number(1, 4) : 0);
      case TSource::NCursors:
        return infotext::Unsigned(Active ? Number(1, 5) : 0);
      case TSource::NContexts:
        return infotext::Unsigned(Active ? Number(1, 6) : 0);
      case TSource::Contexts:
        return infotext::Unsigned(Active ? Number(2, 1) : 0);
      case TSource::PktRate:
        return infotext::Unsigned(Active ? Number(2, 3) : 0);
      case TSource::DeviceName:
        return Active ? Text(100, 1) : kNoActiveTablet;
      case TSource::CursorName:
        return Active ? Text(200, 1) : kNoActiveTablet;
      case TSource::ExtensionName:
        return Active ? Text(300, 1) : kNoActiveTablet;
      case TSource::Item:
        if (!Active) return "";
        if (Row.Kind == 1) return Text(Group.Category, Row.Index);
        if (Row.Kind == 3)
          return infotext::Signed(static_cast<std::int32_t>(Number(Group.Category, Row.Index)));
        return infotext::Unsigned(Number(Group.Category, Row.Index));
    }
    return "?";
  }

  std::vector<TreeNode> ExpectedTree(bool Active) {
    std::vector<TreeNode> Nodes;
    for (std::size_t G = 0; G < infotree::kGroupCount; ++G) {
      const infotree::TGroup& Group = infotree::kGroups[G];
      Nodes.push_back({0, Group.Caption});
      for (std::size_t R = 0; R < Group.RowCount; ++R) {
        const infotree::TRow& Row = Group.Rows[R];
        Nodes.push_back(
            {1, std::string(Row.Caption) + ": " + ExpectedValue(Group, Row, Active) + Row.Suffix});
      }
    }
    return Nodes;
  }

  void ExpectTree(const std::vector<TreeNode>& Expected) {
    const std::vector<TreeNode> Actual = ReadTree(*Form->treeView);
    ASSERT_EQ(Actual.size(), Expected.size());
    for (std::size_t I = 0; I < Actual.size(); ++I) {
      EXPECT_EQ(Actual[I].Level, Expected[I].Level) << I;
      EXPECT_EQ(Actual[I].Text, Expected[I].Text) << I;
    }
  }

  std::vector<std::string> HeaderValues() {
    return {Form->lbTop1a->Caption(), Form->lbTop2a->Caption(), Form->lbTop3a->Caption(),
            Form->lbTop4a->Caption()};
  }

  // A key-down through the application's message loop, to the focused window.
  void PressKey(WORD Key, std::initializer_list<int> Modifiers = {}, bool Repeat = false) {
    BYTE State[256] = {};
    GetKeyboardState(State);
    for (int M : Modifiers) State[M] = 0x80;
    SetKeyboardState(State);
    HWND Target = GetFocus() ? GetFocus() : Form->Handle();
    const UINT Msg = std::find(Modifiers.begin(), Modifiers.end(), VK_MENU) != Modifiers.end()
                         ? WM_SYSKEYDOWN
                         : WM_KEYDOWN;
    PostMessageA(Target, Msg, Key, Repeat ? 0x40000001 : 1);
    App->ProcessMessages();
    for (int M : Modifiers) State[M] = 0;
    SetKeyboardState(State);
  }
};

const std::vector<std::string> kNoTablet(4, "No active Tablet found");

TEST_F(MainWindowTest, StartsOffWithInactiveValues) {
  EXPECT_EQ(fmMain, Form);
  EXPECT_EQ(App->MainForm(), Form);
  char Caption[64] = {};
  GetWindowTextA(Form->Handle(), Caption, sizeof(Caption));
  EXPECT_STREQ(Caption, "Pelk WinTab demo");
  EXPECT_EQ(HeaderValues(), kNoTablet);
  EXPECT_EQ(Form->lbStart->Caption(), "Start");
  EXPECT_EQ(Form->spbtStart->Hint(), "START");
  EXPECT_FALSE(Form->PelkWinTab->Active());
  EXPECT_EQ(infotree::NodeCount(), 156u);
  EXPECT_EQ(Form->treeView->Count(), 156u);
  ExpectTree(ExpectedTree(false));
  EXPECT_EQ(Form->gauge->MinValue(), 0);
  EXPECT_EQ(Form->gauge->MaxValue(), 100);
  for (int I = 0; I < 6; ++I) EXPECT_EQ(Form->statBar->PanelText(I), "") << I;
}

TEST_F(MainWindowTest, StartShowsTheDriverAndStopReturnsToOff) {
  const AXIS Pressure{-20, 1023, 0, 0};
  ASSERT_TRUE(Sim.SimTabSetItem(WTI_DEVICES, DVC_NPRESSURE, &Pressure, sizeof(Pressure)));
  Form->spbtStart->Click();
  ASSERT_TRUE(Form->PelkWinTab->Active());
  char Device[256] = {}, Id[256] = {}, Cursor[256] = {}, Extension[256] = {};
  Sim.SimTabGetItem(WTI_DEVICES, DVC_NAME, Device, sizeof(Device));
  Sim.SimTabGetItem(WTI_INTERFACE, IFC_WINTABID, Id, sizeof(Id));
  Sim.SimTabGetItem(WTI_CURSORS, CSR_NAME, Cursor, sizeof(Cursor));
  Sim.SimTabGetItem(WTI_EXTENSIONS, EXT_NAME, Extension, sizeof(Extension));
  EXPECT_EQ(HeaderValues(), (std::vector<std::string>{Device, Id, Cursor, Extension}));
  EXPECT_EQ(Form->lbStart->Caption(), "Stop");
  EXPECT_EQ(Form->spbtStart->Hint(), "STOP");
  EXPECT_EQ(Form->gauge->MinValue(), -20);
  EXPECT_EQ(Form->gauge->MaxValue(), 1023);
  ExpectTree(ExpectedTree(true));

  Form->spbtStart->Click();
  EXPECT_FALSE(Form->PelkWinTab->Active());
  EXPECT_EQ(HeaderValues(), kNoTablet);
  EXPECT_EQ(Form->lbStart->Caption(), "Start");
  EXPECT_EQ(Form->spbtStart->Hint(), "START");
  EXPECT_EQ(Form->gauge->MinValue(), -20) << "the gauge keeps the device's range";
  EXPECT_EQ(Form->gauge->MaxValue(), 1023);
  ExpectTree(ExpectedTree(false));
}

TEST_F(MainWindowTest, StatusRowAddsHzAndDeviceRowDoesNot) {
  const std::uint32_t Rate = 100;
  Sim.SimTabSetItem(WTI_STATUS, STA_PKTRATE, &Rate, sizeof(Rate));
  Sim.SimTabSetItem(WTI_DEVICES, DVC_PKTRATE, &Rate, sizeof(Rate));
  Form->spbtStart->Click();
  const std::vector<TreeNode> Tree = ReadTree(*Form->treeView);
  std::vector<std::string> Rates;
  for (const TreeNode& Node : Tree)
    if (Node.Text.rfind("Max. packet rate", 0) == 0) Rates.push_back(Node.Text);
  EXPECT_EQ(Rates, (std::vector<std::string>{"Max. packet rate: 100 Hz", "Max. packet rate: 100"}));
}

TEST_F(MainWindowTest, EmptyDeviceNameEmptiesAllFourLabels) {
  Sim.SimTabSetItem(WTI_DEVICES, DVC_NAME, "", 1);
  Form->spbtStart->Click();
  ASSERT_TRUE(Form->PelkWinTab->Active());
  EXPECT_EQ(HeaderValues(), std::vector<std::string>(4, ""));
}

TEST_F(MainWindowTest, RootValueTurnsARowIntoAGroup) {
  Sim.SimTabSetItem(WTI_DEVICES, DVC_NAME, "root", 5);
  Form->spbtStart->Click();
  const std::vector<TreeNode> Tree = ReadTree(*Form->treeView);
  EXPECT_EQ(Tree.size(), 156u);
  auto It = std::find_if(Tree.begin(), Tree.end(),
                         [](const TreeNode& N) { return N.Text == "Device name"; });
  ASSERT_NE(It, Tree.end());
  EXPECT_EQ(It->Level, 0) << "a group node with the caption alone";
  EXPECT_EQ((It + 1)->Level, 1);
  EXPECT_EQ((It + 1)->Text.rfind("Hardware flags: ", 0), 0u) << "later rows go under it";
  EXPECT_TRUE((It - 1)->Text == "Device information");
}

TEST_F(MainWindowTest, StartButtonLabelKeepsItsRightEdge) {
  EXPECT_EQ(Form->lbStart->Left() + Form->lbStart->Width(), 88);
  Form->spbtStart->Click();
  EXPECT_EQ(Form->lbStart->Caption(), "Stop");
  EXPECT_EQ(Form->lbStart->Left() + Form->lbStart->Width(), 88);
  for (TLabel* L : {Form->lbTop1a, Form->lbTop2a, Form->lbTop3a, Form->lbTop4a})
    EXPECT_EQ(L->Left(), 185);
}

TEST_F(MainWindowTest, EnterTogglesWithAnyModifierAndOnRepeat) {
  Form->treeView->SetFocus();
  struct {
    std::initializer_list<int> Modifiers;
    bool Repeat;
  } const Cases[] = {{{}, false},        {{VK_SHIFT}, false}, {{VK_CONTROL}, false},
                     {{VK_MENU}, false}, {{}, true},          {{}, true}};
  bool Expected = false;
  for (const auto& C : Cases) {
    PressKey(VK_RETURN, C.Modifiers, C.Repeat);
    Expected = !Expected;
    EXPECT_EQ(Form->PelkWinTab->Active(), Expected);
  }
  PressKey('A');
  EXPECT_EQ(Form->PelkWinTab->Active(), Expected) << "other keys do nothing";
}

TEST_F(MainWindowTest, FocusedRefreshButtonTakesPlainEnter) {
  Form->btRefresh->SetFocus();
  ASSERT_TRUE(Form->btRefresh->Focused());
  Form->spbtStart->Click();
  ASSERT_TRUE(Form->PelkWinTab->Active());
  Sim.SimTabSetItem(WTI_CURSORS, CSR_NAME, "Airbrush", 9);
  PressKey(VK_RETURN);
  EXPECT_TRUE(Form->PelkWinTab->Active()) << "a plain Enter refreshes and does not toggle";
  EXPECT_EQ(Form->lbTop3a->Caption(), "Airbrush");
  PressKey(VK_RETURN, {VK_SHIFT});
  EXPECT_FALSE(Form->PelkWinTab->Active()) << "Enter with a modifier toggles";
}

TEST_F(MainWindowTest, TabMovesBetweenTreeAndButton) {
  Form->treeView->SetFocus();
  PressKey(VK_TAB);
  EXPECT_TRUE(Form->btRefresh->Focused());
  PressKey(VK_TAB);
  EXPECT_TRUE(Form->treeView->Focused());
}

TEST_F(MainWindowTest, AnchorsFollowResizing) {
  RECT Client;
  GetClientRect(Form->Handle(), &Client);
  ASSERT_EQ(Client.right, 628);
  ASSERT_EQ(Client.bottom, 437);
  RECT Window;
  GetWindowRect(Form->Handle(), &Window);
  EXPECT_EQ(Window.left, 214);
  EXPECT_EQ(Window.top, 107);

  auto Check = [&](int W, int H) {
    const int DX = W - 628, DY = H - 437;
    struct {
      TControl* C;
      int L, T, R, B;
    } const Cases[] = {
        {Form->Bevel1, 94, 4, 625 + DX, 74},
        {Form->paintBox, 240, 78, 625 + DX, 407 + DY},
        {Form->treeView, 2, 78, 237, 407 + DY},
        {Form->btRefresh, 144, 385 + DY, 234, 404 + DY},
        {Form->gauge, 3, 410 + DY, 625 + DX, 416 + DY},
        {Form->spbtStart, 4, 2, 93, 75},
    };
    for (const auto& C : Cases)
      ExpectPlace(*Form, C.C, {C.L, C.T, C.R, C.B},
                  " at " + std::to_string(W) + "x" + std::to_string(H));
    const RECT Bar = Form->statBar->BoundsRect();
    EXPECT_EQ(Bar.left, 0);
    EXPECT_EQ(Bar.right, W);
    EXPECT_EQ(Bar.bottom, H);
  };
  Check(628, 437);

  // The smallest the user can make it, then a large size.
  SetWindowPos(Form->Handle(), nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
  App->ProcessMessages();
  GetWindowRect(Form->Handle(), &Window);
  EXPECT_EQ(Window.right - Window.left, 380);
  EXPECT_EQ(Window.bottom - Window.top, 260);
  GetClientRect(Form->Handle(), &Client);
  Check(Client.right, Client.bottom);
  SetWindowPos(Form->Handle(), nullptr, 0, 0, 1100, 760, SWP_NOMOVE | SWP_NOZORDER);
  App->ProcessMessages();
  GetClientRect(Form->Handle(), &Client);
  Check(Client.right, Client.bottom);
}

}  // namespace

namespace {

// The layout's label widths are those of MS Sans Serif at 8 points.
TEST_F(MainWindowTest, WindowFontIsMsSansSerif) {
  TWindowDC Screen(nullptr);
  TSelectObject Font(Screen.Get(), Form->Font());
  char Face[64] = {};
  GetTextFaceA(Screen.Get(), sizeof(Face), Face);
  EXPECT_STREQ(Face, "MS Sans Serif");
  struct {
    TLabel* Label;
    int Left, Width;
  } const Cases[] = {{Form->lbTop1, 152, 29},
                     {Form->lbTop2, 138, 43},
                     {Form->lbTop3, 118, 61},
                     {Form->lbTop4, 102, 77},
                     {Form->lbStart, 66, 22}};
  for (const auto& C : Cases) {
    EXPECT_EQ(C.Label->Left(), C.Left) << C.Label->Caption();
    EXPECT_EQ(C.Label->Width(), C.Width) << C.Label->Caption();
    EXPECT_EQ(C.Label->Height(), 13) << C.Label->Caption();
  }
}

}  // namespace

namespace {

class LiveViewTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    Form->spbtStart->Click();
    ASSERT_TRUE(Form->PelkWinTab->Active());
    App->ProcessMessages();
  }

  void Send(const TTabletPacket& P) {
    ASSERT_NE(Sim.SimTabQueuePacket(&P), 0u);
    App->ProcessMessages();
  }

  std::vector<std::string> Panels() {
    std::vector<std::string> Texts;
    for (int I = 0; I < 6; ++I) Texts.push_back(Form->statBar->PanelText(I));
    return Texts;
  }

  // The cursor placed on a client-area point: the circle's centre.
  POINT PlaceCursorFor(int ClientX, int ClientY) {
    POINT Screen{ClientX, ClientY};
    ClientToScreen(Form->Handle(), &Screen);
    SetCursorPos(Screen.x, Screen.y);
    return Screen;
  }

  COLORREF PixelAt(int ClientX, int ClientY) {
    TWindowDC DC(Form->Handle());
    return GetPixel(DC.Get(), ClientX, ClientY);
  }

  TTabletPacket Packet(std::int32_t Buttons, std::uint32_t Pressure, std::uint32_t Status = 0) {
    TTabletPacket P{};
    P.pkButtons = Buttons;
    P.pkNormalPressure = Pressure;
    P.pkStatus = Status;
    P.pkX = -15;
    P.pkY = 2000;
    return P;
  }
};

TEST_F(LiveViewTest, PacketsFillPanelsOneToFiveAndTheGauge) {
  Send(Packet(0, 4096, 1));
  const std::string Context = std::to_string(reinterpret_cast<std::uintptr_t>(Sim.SimTabContext()));
  EXPECT_EQ(Panels(), (std::vector<std::string>{"", "-15:2000", "Pressure: 4096", "Button: 0",
                                                "Context: " + Context, "Status: 1"}));
  EXPECT_EQ(Form->gauge->Progress(), 4096);
  EXPECT_EQ(Form->paintBox->Canvas.PenColor, 0u);
  Send(Packet(-2, 999999, 0x80000000u));
  EXPECT_EQ(Form->statBar->PanelText(3), "Button: -2");
  EXPECT_EQ(Form->statBar->PanelText(5), "Status: 2147483648");
  EXPECT_EQ(Form->gauge->Progress(), Form->gauge->MaxValue()) << "limited to the range";
  EXPECT_EQ(Form->paintBox->Canvas.BrushColor, 0xC8EECDu);
}

// The context handle is as wide as the build's handles: the 32-bit program
// shows a handle with its top bit set as its 32-bit unsigned value, and the
// 64-bit one every bit of the 8-byte handle its driver writes.
TEST_F(LiveViewTest, ContextHandleShownUnsignedAtTheBuildsWidth) {
  struct {
    std::uintptr_t Handle;
    const char* Text;
  } const Cases[] = {
    {0x80000001u, "Context: 2147483649"},
    {0xFFFFFFFFu, "Context: 4294967295"},
#if defined(_WIN64)
    {static_cast<std::uintptr_t>(0xFFFFFFFF80000001ull), "Context: 18446744071562067969"},
#endif
  };
  static_assert(sizeof(TTabletPacket::pkContext) == sizeof(void*));
  for (const auto& C : Cases) {
    TTabletPacket P = Packet(0, 1);
    P.pkContext = reinterpret_cast<HCTX>(C.Handle);
    Send(P);
    EXPECT_EQ(Form->statBar->PanelText(4), C.Text);
  }
}

TEST_F(LiveViewTest, ProximityChangesPanelZeroOnly) {
  Send(Packet(0, 10));
  const std::vector<std::string> Before = Panels();
  ASSERT_TRUE(Sim.SimTabProximity(TRUE, TRUE));
  App->ProcessMessages();
  std::vector<std::string> Expected = Before;
  Expected[0] = "Pen in tablet area";
  EXPECT_EQ(Panels(), Expected);
  ASSERT_TRUE(Sim.SimTabProximity(FALSE, TRUE));
  App->ProcessMessages();
  EXPECT_EQ(Form->statBar->PanelText(0), "Pen is out");
  Send(Packet(1, 20));
  EXPECT_EQ(Form->statBar->PanelText(0), "Pen is out") << "a packet never changes panel 0";
}

TEST_F(LiveViewTest, ButtonDownDrawsCircleOfItsColourUnderTheCursor) {
  struct {
    std::int32_t Buttons;
    std::uint32_t Status;
    COLORREF Colour;
  } const Cases[] = {{1, 0, 0xFBAD60}, {3, 0, 0xAF67E0}, {7, 0, 0x60609B}, {12, 0, 0x000000}};
  int X = 300;
  for (const auto& C : Cases) {
    PlaceCursorFor(X, 200);
    Send(Packet(C.Buttons, 500, C.Status));  // radius 20
    EXPECT_EQ(PixelAt(X, 200), C.Colour) << C.Buttons;
    EXPECT_EQ(PixelAt(X + 15, 200), C.Colour) << "inside the radius";
    EXPECT_EQ(PixelAt(X, 200 + 25), 0xC8EECDu) << "outside the radius: the window's colour";
    X += 60;
  }
  // An eraser status paints with the background colour over a dot.
  PlaceCursorFor(300, 200);
  Send(Packet(3, 500, TPS_INVERT));
  EXPECT_EQ(PixelAt(300, 200), 0xC8EECDu);
  // No button: nothing drawn.
  PlaceCursorFor(360, 300);
  Send(Packet(0, 500));
  EXPECT_EQ(PixelAt(360, 300), 0xC8EECDu);
}

TEST_F(LiveViewTest, DrawingIsClippedToThePaintArea) {
  PlaceCursorFor(245, 200);  // centre 5 pixels inside the left edge, radius 40
  Send(Packet(1, 1000));
  EXPECT_EQ(PixelAt(245, 200), 0xFBAD60u);
  EXPECT_EQ(PixelAt(239, 200), 0xC8EECDu) << "nothing left of the paint area";
}

TEST_F(LiveViewTest, RepaintRemovesTheDots) {
  PlaceCursorFor(400, 250);
  Send(Packet(2, 300));
  EXPECT_EQ(PixelAt(400, 250), 0xFFFFFFu);
  const RECT Box = Form->paintBox->BoundsRect();
  InvalidateRect(Form->Handle(), &Box, FALSE);
  UpdateWindow(Form->Handle());
  EXPECT_EQ(PixelAt(400, 250), 0xC8EECDu) << "the window's pale green, never the box's yellow";
}

TEST_F(LiveViewTest, CursorChangeRefreshesHeaderAndTreeOnly) {
  PlaceCursorFor(300, 150);
  Send(Packet(1, 100));
  const std::vector<std::string> PanelsBefore = Panels();
  const int GaugeBefore = Form->gauge->Progress();
  const COLORREF Dot = PixelAt(300, 150);
  ASSERT_EQ(Dot, 0xFBAD60u);

  ASSERT_TRUE(Sim.SimTabSetItem(WTI_CURSORS, CSR_NAME, "Airbrush", 9));
  TTabletPacket Eraser = Packet(0, 3000, TPS_INVERT);
  Eraser.pkCursor = 1;
  ASSERT_NE(Sim.SimTabCursorChange(&Eraser), 0u);
  App->ProcessMessages();
  EXPECT_EQ(Form->lbTop3a->Caption(), "Airbrush");
  const std::vector<TreeNode> Tree = ReadTree(*Form->treeView);
  EXPECT_NE(std::find_if(Tree.begin(), Tree.end(),
                         [](const TreeNode& N) { return N.Text == "Cursor name: Airbrush"; }),
            Tree.end());
  EXPECT_EQ(PixelAt(300, 150), Dot) << "the paint area is left alone";
  // The driver may also send the new cursor's packet as a packet; only
  // that, never the cursor change itself, may touch the live view.
  if (Form->statBar->PanelText(2) == PanelsBefore[2]) {
    EXPECT_EQ(Panels(), PanelsBefore);
    EXPECT_EQ(Form->gauge->Progress(), GaugeBefore);
  }
}

}  // namespace
