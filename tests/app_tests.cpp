// The main window, its controls and the simulated driver, in-process.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Application.h"
#include "InfoTree.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "main.h"

namespace {

// The tree's texts as a person checked them, off and on, for the driver
// profile below. PL_WRITE_GOLDEN=1 in the environment makes the golden test
// write the file from what the window shows instead (for a deliberate change
// of design; read the difference before committing it).
const char* const kGoldenPath = PL_GOLDEN_TREE;

// Holds the two sections of the golden file, one string per tree node in the form TreeLines gives,
// so file and window compare line by line.
struct GoldenTree {
  std::vector<std::string> Off, On;
};

// A node as one line: two spaces per level, then its text.
std::vector<std::string> TreeLines(const TTreeView& View) {
  std::vector<std::string> Lines;
  // A node at level 1 gets two spaces and one at level 2 four, so a node that keeps its text but
  // moves to another level still fails the comparison.
  for (const TreeNode& Node : ReadTree(View))
    Lines.push_back(std::string(static_cast<std::size_t>(Node.Level) * 2, ' ') + Node.Text);
  return Lines;
}

// Collects lines under the last section heading seen and drops whatever stands before the first
// one. A file that cannot be opened gives two empty lists, which the callers notice by the size.
GoldenTree ReadGolden() {
  GoldenTree Golden;
  std::ifstream File(kGoldenPath);
  std::vector<std::string>* Section = nullptr;
  for (std::string Line; std::getline(File, Line);) {
    // Removes a carriage return left at the end, so that the file's line endings do not count as a
    // difference.
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    // Blank lines and remarks are no nodes. Only a node at level 0 could be mistaken for one,
    // because deeper lines start with spaces.
    if (Line.empty() || Line[0] == '#') continue;
    if (Line == "[off]")
      Section = &Golden.Off;
    else if (Line == "[on]")
      Section = &Golden.On;
    else if (Section)
      Section->push_back(Line);
  }
  return Golden;
}

// Writes the form ReadGolden reads back. The result is the stream's state once everything is
// written: false if the file did not open or a write has failed by then.
bool WriteGolden(const GoldenTree& Golden) {
  // Binary mode keeps each newline a single byte, where text mode on Windows would write a
  // carriage return before it.
  std::ofstream File(kGoldenPath, std::ios::binary);
  File << "# The information tree of the main window, switched off and then on, with the\n"
          "# driver profile of GoldenProfile (tests/app_tests.cpp). Checked by hand.\n"
          "# Regenerate: PL_WRITE_GOLDEN=1 scripts/check win64 -R TreeMatchesTheGoldenFile\n";
  File << "[off]\n";
  for (const std::string& Line : Golden.Off) File << Line << "\n";
  File << "[on]\n";
  for (const std::string& Line : Golden.On) File << Line << "\n";
  return static_cast<bool>(File);
}

// While the file is being regenerated, the tests that compare with it leave that step out, since
// its present contents may describe the old design.
bool WritingGolden() { return EnvCount("PL_WRITE_GOLDEN") != 0; }

// A profile in which every row's rule shows in its text: each scalar item
// Wintab defines in the shown categories gets a value of its own with the top
// bit set (so unsigned and signed differ, and a row reading its neighbour's
// item shows another number), each text item a text of its own with a zero
// byte inside, the two version words distinct bytes. The value tells the
// item: 2147483648 + category * 1000 + index.
void GoldenProfile(SimDriver& Sim) {
  struct {
    UINT Category;
    std::vector<UINT> Texts, Numbers;
    bool Context;  // every field of the record after its name
  } const Items[] = {
      {WTI_INTERFACE, {1}, {4, 5, 6, 7, 8, 9, 10}, false},
      {WTI_STATUS, {}, {1, 2, 3, 4, 5, 6, 7, 8}, false},
      {WTI_DEFSYSCTX, {1}, {}, true},
      {WTI_DDCTXS, {1}, {}, true},
      {WTI_DSCTXS, {1}, {}, true},
      {WTI_DEVICES, {1, 19}, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false},
      {WTI_CURSORS, {1, 6}, {2, 3, 4, 5, 9, 12, 15, 16, 17, 18, 19, 20}, false},
      {WTI_EXTENSIONS, {1}, {2, 3}, false},
  };
  for (const auto& Group : Items) {
    std::vector<UINT> Numbers = Group.Numbers;
    // The name is a text item, listed in Texts; the remaining fields have consecutive indexes and
    // are added by range.
    if (Group.Context)
      for (UINT Index = CTX_OPTIONS; Index <= CTX_SYSSENSY; ++Index) Numbers.push_back(Index);
    for (UINT Index : Numbers) {
      // For WTI_DEVICES (100) and index 2 this is 2147583650, which a signed reading would show as
      // -2147383646. The indexes stay below 1000, so no two items share a value.
      const std::uint32_t Value = 0x80000000u + Group.Category * 1000 + Index;
      // A failed ASSERT leaves only this function, which must return void for it; the calling test
      // runs on, already marked as failed.
      ASSERT_TRUE(Sim.SimTabSetItem(Group.Category, Index, &Value, sizeof(Value)));
    }
    for (UINT Index : Group.Texts) {
      // The zero byte is added as a string of its own. A row that showed the item beyond its first
      // terminator would reveal the word "hidden".
      const std::string Text = "Text " + std::to_string(Group.Category) + "." +
                               std::to_string(Index) + std::string(1, '\0') + "hidden";
      // The size counts the inner zero byte, the hidden part and the final terminator: for "Text
      // 100.1" that is 10 + 1 + 6 + 1 = 18 bytes.
      ASSERT_TRUE(Sim.SimTabSetItem(Group.Category, Index, Text.c_str(), Text.size() + 1));
    }
  }
  // The high and low bytes differ, so a row that swapped them, or took one word for the other,
  // would show it.
  const std::uint16_t Versions[] = {0x0A0B, 0x0C0D};
  // The two indexes are consecutive, so subtracting the first gives the position in Versions, 0 or
  // 1.
  for (UINT Index : {IFC_SPECVERSION, IFC_IMPLVERSION})
    ASSERT_TRUE(Sim.SimTabSetItem(WTI_INTERFACE, Index, &Versions[Index - IFC_SPECVERSION],
                                  sizeof(std::uint16_t)));
}

void ExpectLines(const std::vector<std::string>& Actual, const std::vector<std::string>& Expected,
                 const char* Where) {
  // Must come first and be fatal: the loop indexes Expected by the size of Actual. The comparisons
  // after it are not fatal, so one run reports each differing node.
  ASSERT_EQ(Actual.size(), Expected.size()) << Where;
  for (std::size_t I = 0; I < Actual.size(); ++I)
    EXPECT_EQ(Actual[I], Expected[I]) << Where << ", node " << I;
}

class MainWindowTest : public MainWindowFixture {
 protected:
  // Gives the value labels from top to bottom; once started they show the device name, the Wintab
  // identification, the cursor name and the extension name, in that order.
  std::vector<std::string> HeaderValues() {
    return {Form->lbTop1a->Caption(), Form->lbTop2a->Caption(), Form->lbTop3a->Caption(),
            Form->lbTop4a->Caption()};
  }

  // A key-down through the application's message loop, to the focused window.
  void PressKey(WORD Key, std::initializer_list<int> Modifiers = {}, bool Repeat = false) {
    // A posted key message does not change the key state that a handler can query, so the
    // modifiers are set in this thread's keyboard state, where the high bit 0x80 means held down.
    BYTE State[256] = {};
    GetKeyboardState(State);
    for (int M : Modifiers) State[M] = 0x80;
    SetKeyboardState(State);
    // With no focused window in this thread the key goes to the form itself.
    HWND Target = GetFocus() ? GetFocus() : Form->Handle();
    // Windows reports a key pressed together with Alt as WM_SYSKEYDOWN, so the message type must
    // follow the modifiers.
    const UINT Msg = std::find(Modifiers.begin(), Modifiers.end(), VK_MENU) != Modifiers.end()
                         ? WM_SYSKEYDOWN
                         : WM_KEYDOWN;
    // The low word is the repeat count, 1. Bit 30 (0x40000000) says the key was already down,
    // which marks an auto-repeat.
    PostMessageA(Target, Msg, Key, Repeat ? 0x40000001 : 1);
    App->ProcessMessages();
    // The modifiers are released only after the message is handled, as the handlers look at them
    // during dispatch, and before returning, so that they do not leak into the next key.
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
  // The tree has the same number of rows whether the tablet is on or off; the golden test relies
  // on this count for both of its sections.
  EXPECT_EQ(infotree::NodeCount(), 156u);
  EXPECT_EQ(Form->treeView->Count(), 156u);
  if (!WritingGolden()) ExpectLines(TreeLines(*Form->treeView), ReadGolden().Off, "off");
  EXPECT_EQ(Form->gauge->MinValue(), 0);
  EXPECT_EQ(Form->gauge->MaxValue(), 100);
  for (int I = 0; I < 6; ++I) EXPECT_EQ(Form->statBar->PanelText(I), "") << I;
}

TEST_F(MainWindowTest, StartShowsTheDriverAndStopReturnsToOff) {
  // The negative lower end shows that the gauge takes both limits from the device's axis, as
  // signed numbers, instead of keeping its initial 0 to 100.
  const AXIS Pressure{-20, 1023, 0, 0};
  ASSERT_TRUE(Sim.SimTabSetItem(WTI_DEVICES, DVC_NPRESSURE, &Pressure, sizeof(Pressure)));
  Form->spbtStart->Click();
  ASSERT_TRUE(Form->PelkWinTab->Active());
  // The expected header texts are read back from the simulator, so this test does not depend on
  // the wording of its default profile.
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

  Form->spbtStart->Click();
  EXPECT_FALSE(Form->PelkWinTab->Active());
  EXPECT_EQ(HeaderValues(), kNoTablet);
  EXPECT_EQ(Form->lbStart->Caption(), "Start");
  EXPECT_EQ(Form->spbtStart->Hint(), "START");
  EXPECT_EQ(Form->gauge->MinValue(), -20) << "the gauge keeps the device's range";
  EXPECT_EQ(Form->gauge->MaxValue(), 1023);
  if (!WritingGolden()) ExpectLines(TreeLines(*Form->treeView), ReadGolden().Off, "off again");
}

// Every text of the tree, off, on and off again, against the golden file.
TEST_F(MainWindowTest, TreeMatchesTheGoldenFile) {
  // Set before the start, because the rows take on the driver's values when the tablet is switched
  // on.
  GoldenProfile(Sim);
  GoldenTree Shown;
  // Taken with the profile already in place. Other tests compare the same section without this
  // profile, so the inactive texts cannot depend on what the driver holds.
  Shown.Off = TreeLines(*Form->treeView);
  Form->spbtStart->Click();
  ASSERT_TRUE(Form->PelkWinTab->Active());
  Shown.On = TreeLines(*Form->treeView);
  Form->spbtStart->Click();
  ASSERT_FALSE(Form->PelkWinTab->Active());
  const std::vector<std::string> OffAgain = TreeLines(*Form->treeView);
  // Nothing is compared in this mode. The skip ends the test here, so that a run that wrote the
  // file does not count as a passed comparison.
  if (WritingGolden()) {
    ASSERT_TRUE(WriteGolden(Shown)) << kGoldenPath;
    GTEST_SKIP() << "wrote " << kGoldenPath;
  }
  const GoldenTree Golden = ReadGolden();
  // Catches a missing or shortened golden file by name, before its contents are blamed on the
  // window.
  ASSERT_EQ(Golden.Off.size(), 156u) << kGoldenPath;
  ASSERT_EQ(Golden.On.size(), 156u) << kGoldenPath;
  ExpectLines(Shown.Off, Golden.Off, "off");
  ExpectLines(Shown.On, Golden.On, "on");
  ExpectLines(OffAgain, Golden.Off, "off again");
}

TEST_F(MainWindowTest, StatusRowAddsHzAndDeviceRowDoesNot) {
  // Both items get the same number, so the two rows can differ only in the unit. The status row
  // comes first in the tree, which fixes the order of the expected list.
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
  // Size 1 is the terminator alone. Only the device name is changed, yet all four labels must come
  // out empty instead of showing the inactive message.
  Sim.SimTabSetItem(WTI_DEVICES, DVC_NAME, "", 1);
  Form->spbtStart->Click();
  ASSERT_TRUE(Form->PelkWinTab->Active());
  EXPECT_EQ(HeaderValues(), std::vector<std::string>(4, ""));
}

TEST_F(MainWindowTest, RootValueTurnsARowIntoAGroup) {
  // The text "root" (four letters and the terminator) is a special value: the row becomes a level
  // 0 group showing its caption without a value.
  Sim.SimTabSetItem(WTI_DEVICES, DVC_NAME, "root", 5);
  Form->spbtStart->Click();
  const std::vector<TreeNode> Tree = ReadTree(*Form->treeView);
  // The row changes its place, not the number of nodes.
  EXPECT_EQ(Tree.size(), 156u);
  auto It = std::find_if(Tree.begin(), Tree.end(),
                         [](const TreeNode& N) { return N.Text == "Device name"; });
  ASSERT_NE(It, Tree.end());
  EXPECT_EQ(It->Level, 0) << "a group node with the caption alone";
  EXPECT_EQ((It + 1)->Level, 1);
  EXPECT_EQ((It + 1)->Text.rfind("Hardware flags: ", 0), 0u) << "later rows go under it";
  // The original heading stands directly before the new group, so none of the device rows stay
  // under it.
  EXPECT_TRUE((It - 1)->Text == "Device information");
}

TEST_F(MainWindowTest, StartButtonLabelKeepsItsRightEdge) {
  // The caption "Start" begins at 66 and is 22 wide, hence 88. "Stop" has another width, so the
  // label must move its left side to keep this edge.
  EXPECT_EQ(Form->lbStart->Left() + Form->lbStart->Width(), 88);
  Form->spbtStart->Click();
  EXPECT_EQ(Form->lbStart->Caption(), "Stop");
  EXPECT_EQ(Form->lbStart->Left() + Form->lbStart->Width(), 88);
  // The value labels are the opposite case: their left edge stays put however long the driver's
  // texts are.
  for (TLabel* L : {Form->lbTop1a, Form->lbTop2a, Form->lbTop3a, Form->lbTop4a})
    EXPECT_EQ(L->Left(), 185);
}

TEST_F(MainWindowTest, EnterTogglesWithAnyModifierAndOnRepeat) {
  Form->treeView->SetFocus();
  // Each key-down must flip the state, so Expected alternates over the six cases and ends at off.
  // The two repeats in a row show that a held key toggles again each time.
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
  // Changed only after the start, so the label can show the new name only if Enter made the window
  // read the driver again.
  Sim.SimTabSetItem(WTI_CURSORS, CSR_NAME, "Airbrush", 9);
  PressKey(VK_RETURN);
  EXPECT_TRUE(Form->PelkWinTab->Active()) << "a plain Enter refreshes and does not toggle";
  EXPECT_EQ(Form->lbTop3a->Caption(), "Airbrush");
  PressKey(VK_RETURN, {VK_SHIFT});
  EXPECT_FALSE(Form->PelkWinTab->Active()) << "Enter with a modifier toggles";
}

TEST_F(MainWindowTest, TabMovesBetweenTreeAndButton) {
  // The tree and the button are the only two stops: the second Tab wraps round to the tree.
  Form->treeView->SetFocus();
  PressKey(VK_TAB);
  EXPECT_TRUE(Form->btRefresh->Focused());
  PressKey(VK_TAB);
  EXPECT_TRUE(Form->treeView->Focused());
}

TEST_F(MainWindowTest, AnchorsFollowResizing) {
  RECT Client;
  GetClientRect(Form->Handle(), &Client);
  // The design positions are given for this client size at 96 dpi, so the later checks mean
  // nothing if the window starts with another one.
  ASSERT_EQ(Client.right, kClientWidth96);
  ASSERT_EQ(Client.bottom, kClientHeight96);
  RECT Window;
  GetWindowRect(Form->Handle(), &Window);
  EXPECT_EQ(Window.left, 214);
  EXPECT_EQ(Window.top, 107);

  // Compares the controls of the design table with the places computed for a client area of W by
  // H. The status bar is checked apart: it spans the full width and sits on the bottom edge.
  auto Check = [&](int W, int H) {
    for (const DesignPlace& P : DesignPlaces(*Form))
      ExpectPlace(*Form, P.Control, ScaledPlace(P, W, H, 96),
                  " at " + std::to_string(W) + "x" + std::to_string(H));
    const RECT Bar = Form->statBar->BoundsRect();
    EXPECT_EQ(Bar.left, 0);
    EXPECT_EQ(Bar.right, W);
    EXPECT_EQ(Bar.bottom, H);
  };
  Check(kClientWidth96, kClientHeight96);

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
  // GDI reports the face it really selected, not the one asked for, so a substituted font fails
  // here and explains wrong widths below.
  GetTextFaceA(Screen.Get(), sizeof(Face), Face);
  EXPECT_STREQ(Face, "MS Sans Serif");
  // The header captions end at 181 or 179, just before the value labels at 185; lbStart ends at
  // 88, the edge that must hold when its caption changes.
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

// Starts each test with the tablet already on and nothing waiting in the message queue, so that
// what a test sees comes from its own packets.
class LiveViewTest : public MainWindowTest {
 protected:
  void SetUp() override {
    // The base set-up must run first, as it provides the form that is clicked next. If the start
    // fails, the fatal assertion in SetUp keeps the test body from running.
    MainWindowTest::SetUp();
    Form->spbtStart->Click();
    ASSERT_TRUE(Form->PelkWinTab->Active());
    App->ProcessMessages();
  }

  void Send(const TTabletPacket& P) {
    ASSERT_NE(Sim.SimTabQueuePacket(&P), 0u);
    // The packet reaches the window through messages, so panels, gauge and drawing are up to date
    // only after this call.
    App->ProcessMessages();
  }

  std::vector<std::string> Panels() {
    std::vector<std::string> Texts;
    for (int I = 0; I < 6; ++I) Texts.push_back(Form->statBar->PanelText(I));
    return Texts;
  }

  // The cursor placed on a client-area point: the circle's centre.
  POINT PlaceCursorFor(int ClientX, int ClientY) {
    // The circle is drawn at the mouse cursor, not at the packet's own position, and SetCursorPos
    // wants screen coordinates, hence the conversion.
    POINT Screen{ClientX, ClientY};
    ClientToScreen(Form->Handle(), &Screen);
    SetCursorPos(Screen.x, Screen.y);
    return Screen;
  }

  // Reads the pixel from the window itself, so it must be visible at that point. A COLORREF has
  // blue in the high byte: 0xC8EECD is red 0xCD, green 0xEE, blue 0xC8.
  COLORREF PixelAt(int ClientX, int ClientY) {
    TWindowDC DC(Form->Handle());
    return GetPixel(DC.Get(), ClientX, ClientY);
  }

  TTabletPacket Packet(std::int32_t Buttons, std::uint32_t Pressure, std::uint32_t Status = 0) {
    TTabletPacket P{};
    P.pkButtons = Buttons;
    P.pkNormalPressure = Pressure;
    P.pkStatus = Status;
    // A negative X shows that the status bar prints coordinates as signed numbers. The position is
    // the same in each packet, as drawing does not depend on it.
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
  // Extreme values: the buttons are shown signed, the status with its top bit set unsigned, and
  // the pressure lies above the gauge's upper limit.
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
  // On 64 bits the first and last cases share their low half, so they differ on screen only if the
  // upper half is neither cut off nor filled from the sign bit.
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
  // Fills the other panels first, so that an unwanted change to them by the proximity message
  // would be visible.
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
  // The centres lie 60 pixels apart and the radius is 20, so neighbouring circles do not touch and
  // each sample sees one colour.
  int X = 300;
  for (const auto& C : Cases) {
    PlaceCursorFor(X, 200);
    Send(Packet(C.Buttons, 500, C.Status));  // radius 20
    EXPECT_EQ(PixelAt(X, 200), C.Colour) << C.Buttons;
    // The radius follows the pressure: 500 gives 20 and 1000 gives 40. The samples at 15 and 25
    // pixels lie on either side of the edge.
    EXPECT_EQ(PixelAt(X + 15, 200), C.Colour) << "inside the radius";
    EXPECT_EQ(PixelAt(X, 200 + 25), 0xC8EECDu) << "outside the radius: the window's colour";
    X += 60;
  }
  // An eraser status paints with the background colour over a dot.
  PlaceCursorFor(300, 200);
  // This hits the centre of the first dot, drawn with button 1. The inverted status wins over the
  // colour that buttons value 3 would otherwise give.
  Send(Packet(3, 500, TPS_INVERT));
  EXPECT_EQ(PixelAt(300, 200), 0xC8EECDu);
  // No button: nothing drawn.
  PlaceCursorFor(360, 300);
  // The point lies 100 pixels below the second dot, so its colour can come only from this packet.
  Send(Packet(0, 500));
  EXPECT_EQ(PixelAt(360, 300), 0xC8EECDu);
}

TEST_F(LiveViewTest, DrawingIsClippedToThePaintArea) {
  // The area begins at x = 240. Without clipping the circle would reach to 205, so 239 is the
  // first pixel that must stay untouched.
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
  // FALSE asks for no background erase, so the area's own painting has to cover the dot;
  // UpdateWindow makes that happen before the pixel is read.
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
  // Pressure and status differ from the first packet, so a leak into the panels or gauge would
  // show. With no button down it draws nothing, so the dot must survive even if it also arrives as
  // a packet.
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

namespace {

// A default context whose buttons are relative: the component opens it so,
// and the status bar shows each packet's button field as the driver reports
// it in that mode (the changed button, and 1 up or 2 down in the high word),
// with the fields after it in their places.
TEST_F(MainWindowTest, DefaultContextWithRelativeButtons) {
  // The whole record is read, changed in one field and written back, so the rest of the context
  // stays as the driver had it. This must precede the start, which opens the context from it.
  LOGCONTEXTA Default{};
  ASSERT_EQ(Sim.SimTabGetItem(WTI_DEFCONTEXT, 0, &Default, sizeof(Default)), sizeof(Default));
  Default.lcPktMode = PK_BUTTONS;
  ASSERT_TRUE(Sim.SimTabSetItem(WTI_DEFCONTEXT, 0, &Default, sizeof(Default)));
  Form->spbtStart->Click();
  ASSERT_TRUE(Form->PelkWinTab->Active());
  App->ProcessMessages();
  // Buttons is the full state given to the simulator. From 0 to 1, button 0 goes down: 2 * 65536 +
  // 0 = 131072. From 3 to 1, button 1 goes up: 65536 + 1 = 65537. An unchanged state gives 0.
  struct {
    std::int32_t Buttons;
    const char* Shown;
  } const Steps[] = {{1, "Button: 131072"},
                     {3, "Button: 131073"},
                     {3, "Button: 0"},
                     {1, "Button: 65537"},
                     {0, "Button: 65536"}};
  // X changes with each step and Y mirrors it, so a panel left over from the previous packet
  // fails, and the position is seen to stay absolute while the buttons are relative.
  std::int32_t X = 10;
  for (const auto& S : Steps) {
    TTabletPacket P{};
    P.pkButtons = S.Buttons;
    P.pkX = X;
    P.pkY = -X;
    P.pkNormalPressure = 700;
    ASSERT_NE(Sim.SimTabQueuePacket(&P), 0u);
    App->ProcessMessages();
    EXPECT_EQ(Form->statBar->PanelText(3), S.Shown);
    EXPECT_EQ(Form->statBar->PanelText(1), std::to_string(X) + ":" + std::to_string(-X));
    EXPECT_EQ(Form->statBar->PanelText(2), "Pressure: 700");
    X += 10;
  }
}

}  // namespace
