// Copying the window's report: Ctrl+C, and the tree's shortcut menu, read
// back from the clipboard.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Clipboard.h"
#include "InfoTree.h"
#include "WindowFixture.h"

namespace {

class CopyTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    ASSERT_TRUE(CopyTextToClipboard(Form->Handle(), "before"));
  }

  void PressCtrl(WORD Key) {
    BYTE State[256] = {};
    GetKeyboardState(State);
    State[VK_CONTROL] = 0x80;
    SetKeyboardState(State);
    HWND Target = GetFocus() ? GetFocus() : Form->Handle();
    PostMessageA(Target, WM_KEYDOWN, Key, 1);
    App->ProcessMessages();
    State[VK_CONTROL] = 0;
    SetKeyboardState(State);
  }

  // The clipboard's ANSI text, as CF_TEXT holds it.
  std::string AnsiClipboard() {
    std::string Text;
    if (!OpenClipboard(Form->Handle())) return "<busy>";
    if (HANDLE Data = GetClipboardData(CF_TEXT)) {
      if (const char* Chars = static_cast<const char*>(GlobalLock(Data))) Text = Chars;
      GlobalUnlock(Data);
    }
    CloseClipboard();
    return Text;
  }

  static std::vector<std::string> SplitLines(const std::string& Text) {
    std::vector<std::string> Lines;
    std::size_t From = 0;
    while (From < Text.size()) {
      const std::size_t End = Text.find("\r\n", From);
      if (End == std::string::npos) {
        Lines.push_back(Text.substr(From));
        break;
      }
      Lines.push_back(Text.substr(From, End - From));
      From = End + 2;
    }
    return Lines;
  }

  // What the report must say, read from the window itself.
  std::vector<std::string> ExpectedReport(const std::vector<std::string>& Header,
                                          const std::string& FirstPanel) {
    std::vector<std::string> Lines = {"Pelk WinTab Demo 1.0.0"};
    const char* Names[] = {"type:", "tablet ID:", "cursor name:", "extension name:"};
    for (int I = 0; I < 4; ++I) Lines.push_back(std::string(Names[I]) + " " + Header[I]);
    Lines.push_back("");
    for (const TreeNode& Node : ReadTree(*Form->treeView))
      Lines.push_back(std::string(Node.Level * 2, ' ') + Node.Text);
    Lines.push_back("");
    Lines.push_back("Status bar:");
    Lines.push_back("  1: " + FirstPanel);
    return Lines;
  }
};

TEST_F(CopyTest, CtrlCCopiesEveryRowHeaderAndStatusBar) {
  Form->PelkWinTab->SetActive(true);
  Sim.SimTabProximity(TRUE, TRUE);
  App->ProcessMessages();
  Form->treeView->SetFocus();
  PressCtrl('C');
  const std::string Unicode = ClipboardText(Form->Handle());
  const std::vector<std::string> Lines = SplitLines(Unicode);
  const std::vector<std::string> Expected =
      ExpectedReport({"Pelk Sim Tablet PTZ-630", "Pelk Simulated Tablet Driver 1.0",
                      "Pressure Stylus", "Pelk Function Keys"},
                     "Pen in tablet area");
  ASSERT_GE(Lines.size(), Expected.size()) << Unicode;
  for (std::size_t I = 0; I < Expected.size(); ++I) EXPECT_EQ(Lines[I], Expected[I]) << I;
  // Six panels in all; the ones no packet has filled are empty.
  EXPECT_EQ(Lines.size(), Expected.size() + 5) << Unicode;
  // Every group and every row, none of them expanded.
  EXPECT_EQ(ReadTree(*Form->treeView).size(), infotree::NodeCount());
  EXPECT_EQ(AnsiClipboard(), Unicode);
  EXPECT_TRUE(Form->PelkWinTab->Active()) << "Ctrl+C must not toggle the tablet";
}

// The window reads packets as the record it asks for: where the driver
// grants its context other fields, the report says which, since the status
// bar's values then come from the wrong places.
TEST_F(CopyTest, ReportSaysWhichPacketFieldsTheDriverDidNotGrant) {
  const struct {
    WTPKT Grant;  // 0: all that is asked
    const char* Says;
  } kCases[] = {
      {0, nullptr},
      {0x3FFF & ~(PK_ORIENTATION | PK_ROTATION), "; not granted: ORIENTATION|ROTATION."},
      {0x3FFF & ~PK_TANGENT_PRESSURE, "; not granted: TANGENT_PRESSURE."},
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.Grant);
    Sim.SimTabSetHabits(C.Grant, 0, 0);
    Form->PelkWinTab->SetActive(true);
    App->ProcessMessages();
    const std::string Text = Form->ReportText();
    const std::size_t Line = Text.find("Packet fields: the driver granted ");
    if (!C.Says) {
      EXPECT_EQ(Line, std::string::npos) << Text;
    } else {
      ASSERT_NE(Line, std::string::npos) << Text;
      EXPECT_NE(Text.find(C.Says, Line), std::string::npos) << Text.substr(Line, 300);
    }
    Form->PelkWinTab->SetActive(false);
  }
  Sim.SimTabSetHabits(0, 0, 0);
}

TEST_F(CopyTest, CtrlCWhileOffAndEnterStillToggles) {
  PressCtrl('C');
  const std::vector<std::string> Lines = SplitLines(ClipboardText(Form->Handle()));
  ASSERT_GE(Lines.size(), 5u);
  EXPECT_EQ(Lines[1], "type: No active Tablet found");
  EXPECT_FALSE(Form->PelkWinTab->Active());
  HWND Target = GetFocus() ? GetFocus() : Form->Handle();
  PostMessageA(Target, WM_KEYDOWN, VK_RETURN, 1);
  App->ProcessMessages();
  EXPECT_TRUE(Form->PelkWinTab->Active());
}

// Picks a shortcut menu item with the keyboard once the menu is up: the menu
// loop tells its owner it waits for input with WM_ENTERIDLE (MSGF_MENU).
struct MenuChoice {
  int Downs;
  int MenusSeen = 0;
};

LRESULT CALLBACK ChooseFromMenu(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                DWORD_PTR RefData) {
  auto& Choice = *reinterpret_cast<MenuChoice*>(RefData);
  if (Msg == WM_ENTERIDLE && wParam == MSGF_MENU) {
    RemoveWindowSubclass(Wnd, &ChooseFromMenu, 1);
    ++Choice.MenusSeen;
    for (int I = 0; I < Choice.Downs; ++I) PostMessageA(Wnd, WM_KEYDOWN, VK_DOWN, 1);
    PostMessageA(Wnd, WM_KEYDOWN, VK_RETURN, 1);
  }
  return DefSubclassProc(Wnd, Msg, wParam, lParam);
}

TEST_F(CopyTest, RightClickMenuCopiesTheRowOrTheReport) {
  Form->PelkWinTab->SetActive(true);
  App->ProcessMessages();
  const HWND Tree = Form->treeView->WindowHandle();
  const struct {
    int Downs;
    bool WholeReport;
  } Cases[] = {{1, false}, {2, true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Downs);
    ASSERT_TRUE(CopyTextToClipboard(Form->Handle(), "before"));
    // The second group node: right-clicking it selects it.
    HTREEITEM First = TreeView_GetRoot(Tree);
    HTREEITEM Second = TreeView_GetNextSibling(Tree, First);
    TreeView_SelectItem(Tree, First);
    RECT Row{};
    ASSERT_TRUE(TreeView_GetItemRect(Tree, Second, &Row, TRUE));
    POINT At{Row.left + 4, (Row.top + Row.bottom) / 2};
    POINT Screen = At;
    ClientToScreen(Tree, &Screen);
    SetCursorPos(Screen.x, Screen.y);
    MenuChoice Choice{C.Downs};
    ASSERT_TRUE(SetWindowSubclass(Form->Handle(), &ChooseFromMenu, 1,
                                  reinterpret_cast<DWORD_PTR>(&Choice)));
    PostMessageA(Tree, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(At.x, At.y));
    PostMessageA(Tree, WM_RBUTTONUP, 0, MAKELPARAM(At.x, At.y));
    App->ProcessMessages();
    RemoveWindowSubclass(Form->Handle(), &ChooseFromMenu, 1);
    ASSERT_EQ(Choice.MenusSeen, 1) << "the shortcut menu came up once";
    const std::string Copied = ClipboardText(Form->Handle());
    EXPECT_EQ(Form->treeView->Selected(), Second);
    if (C.WholeReport) {
      std::string Report;
      for (const char Ch : Form->ReportText())
        Report += Ch == '\n' ? std::string("\r\n") : std::string(1, Ch);
      EXPECT_EQ(Copied, Report);
      EXPECT_EQ(Copied.rfind("Pelk WinTab Demo ", 0), 0u) << Copied;
    } else {
      EXPECT_EQ(Copied, Form->treeView->Text(Second));
    }
    EXPECT_EQ(AnsiClipboard(), Copied);
  }
}

// A caption being edited in place: Ctrl+C copies the edit's selection, not
// the report, and leaves the tablet as it was.
TEST_F(CopyTest, CtrlCInACaptionBeingEditedCopiesItsSelection) {
  Form->PelkWinTab->SetActive(true);
  App->ProcessMessages();
  const HWND Tree = Form->treeView->WindowHandle();
  HTREEITEM Row = TreeView_GetChild(Tree, TreeView_GetRoot(Tree));
  ASSERT_NE(Row, nullptr);
  const std::string Caption = Form->treeView->Text(Row);
  Form->treeView->SetFocus();
  const HWND Edit = TreeView_EditLabel(Tree, Row);
  ASSERT_NE(Edit, nullptr);
  App->ProcessMessages();
  ASSERT_EQ(GetFocus(), Edit);
  SendMessageA(Edit, EM_SETSEL, 0, 6);  // "WinTab"
  PressCtrl('C');
  EXPECT_EQ(ClipboardText(Form->Handle()), Caption.substr(0, 6));
  EXPECT_TRUE(Form->PelkWinTab->Active());
  // Escape ends the edit and keeps the caption.
  PostMessageA(Edit, WM_KEYDOWN, VK_ESCAPE, 1);
  App->ProcessMessages();
  EXPECT_FALSE(IsWindow(Edit));
  EXPECT_EQ(Form->treeView->Text(Row), Caption);
  EXPECT_TRUE(Form->PelkWinTab->Active());
  // Out of the edit, Ctrl+C copies the report again.
  PressCtrl('C');
  EXPECT_EQ(ClipboardText(Form->Handle()).rfind("Pelk WinTab Demo ", 0), 0u);
}

// The in-place edit itself: text typed into it becomes the caption when Enter
// ends the edit, and that Enter is the edit's: the tablet stays as it was.
TEST_F(CopyTest, CaptionEditedInPlaceKeepsItsNewText) {
  const HWND Tree = Form->treeView->WindowHandle();
  HTREEITEM Row = TreeView_GetChild(Tree, TreeView_GetRoot(Tree));
  ASSERT_NE(Row, nullptr);
  Form->treeView->SetFocus();
  const HWND Edit = TreeView_EditLabel(Tree, Row);
  ASSERT_NE(Edit, nullptr);
  App->ProcessMessages();
  SendMessageA(Edit, EM_SETSEL, 0, -1);
  for (const char Ch : std::string("My note"))
    PostMessageA(Edit, WM_CHAR, static_cast<WPARAM>(Ch), 1);
  PostMessageA(Edit, WM_KEYDOWN, VK_RETURN, 1);
  App->ProcessMessages();
  EXPECT_FALSE(IsWindow(Edit));
  EXPECT_EQ(Form->treeView->Text(Row), "My note");
  EXPECT_FALSE(Form->PelkWinTab->Active()) << "Enter ended the edit and did not switch on";
  EXPECT_TRUE(Form->treeView->Focused());
  // Enter in the tree itself switches the tablet on as before.
  PostMessageA(Tree, WM_KEYDOWN, VK_RETURN, 1);
  App->ProcessMessages();
  EXPECT_TRUE(Form->PelkWinTab->Active());
}

}  // namespace
