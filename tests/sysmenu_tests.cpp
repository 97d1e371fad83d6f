// The window menu's own commands: "Check the tablet..." starts the console
// tool beside the program, "Copy report" copies what Ctrl+C copies. The
// window's layout stays the design's.
#include <windows.h>
#include <tlhelp32.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Clipboard.h"
#include "RegistryValue.h"
#include "WindowFixture.h"

namespace {

using SysMenuTest = MainWindowFixture;

std::wstring MenuText(HMENU Menu, UINT Id) {
  wchar_t Text[128] = {};
  GetMenuStringW(Menu, Id, Text, 128, MF_BYCOMMAND);
  return Text;
}

std::wstring ProgramFolder() {
  wchar_t Path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, Path, MAX_PATH);
  std::wstring Text = Path;
  return Text.substr(0, Text.find_last_of(L"\\/") + 1);
}

TEST_F(SysMenuTest, WindowMenuHoldsTheCheckAndCopyReportAndTheLayoutStays) {
  HMENU Menu = GetSystemMenu(Form->Handle(), FALSE);
  ASSERT_NE(Menu, nullptr);
  const struct {
    UINT Id;
    const wchar_t* Text;
  } Items[] = {{kSysMenuCheck, L"Check the tablet..."},
               {kSysMenuCopyReport, L"Copy report\tCtrl+C"}};
  for (const auto& Item : Items) EXPECT_EQ(MenuText(Menu, Item.Id), Item.Text);
  // The standard commands are still there, before ours.
  EXPECT_EQ(GetMenuState(Menu, SC_CLOSE, MF_BYCOMMAND) & MF_DISABLED, 0u);
  const int Count = GetMenuItemCount(Menu);
  ASSERT_GE(Count, 3);
  EXPECT_EQ(GetMenuItemID(Menu, Count - 2), kSysMenuCheck);
  EXPECT_EQ(GetMenuItemID(Menu, Count - 1), kSysMenuCopyReport);
  RECT Client{};
  GetClientRect(Form->Handle(), &Client);
  const int Dpi = Form->Dpi();
  EXPECT_EQ(Client.right, MulDiv(kClientWidth96, Dpi, 96));
  for (const DesignPlace& P : DesignPlaces(*Form))
    ExpectPlace(*Form, P.Control, ScaledPlace(P, Client.right, Client.bottom, Dpi));
}

TEST_F(SysMenuTest, CopyReportCopiesWhatCtrlCCopies) {
  Form->PelkWinTab->SetActive(true);
  App->ProcessMessages();
  ASSERT_TRUE(CopyTextToClipboard(Form->Handle(), "before"));
  SendMessageW(Form->Handle(), WM_SYSCOMMAND, kSysMenuCopyReport, 0);
  std::string Report;
  for (const char Ch : Form->ReportText())
    Report += Ch == '\n' ? std::string("\r\n") : std::string(1, Ch);
  EXPECT_EQ(ClipboardText(Form->Handle()), Report);
}

TEST_F(SysMenuTest, CheckTheTabletStartsTheToolBesideTheProgram) {
  ASSERT_TRUE(ChildrenOf(GetCurrentProcessId()).empty());
  // Whatever the started check gets to write goes to the test's folder.
  const TRegistryValue Documents(HKEY_CURRENT_USER, kShellFoldersKey, L"Personal", REG_EXPAND_SZ,
                                 ProgramFolder() + L"sysmenu-documents");
  ASSERT_TRUE(Documents.Set());
  SendMessageW(Form->Handle(), WM_SYSCOMMAND, kSysMenuCheck, 0);
  std::vector<DWORD> Started;
  for (int I = 0; I < 100 && Started.empty(); ++I) {
    Started = ChildrenOf(GetCurrentProcessId());
    if (Started.empty()) Sleep(50);
  }
  ASSERT_EQ(Started.size(), 1u) << "the command starts one program";
  HANDLE Process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE,
                               FALSE, Started[0]);
  ASSERT_NE(Process, nullptr);
  wchar_t Image[MAX_PATH] = {};
  DWORD Length = MAX_PATH;
  ASSERT_TRUE(QueryFullProcessImageNameW(Process, 0, Image, &Length));
  EXPECT_EQ(lstrcmpiW(Image, (ProgramFolder() + L"PelkWinTabInfo.exe").c_str()), 0)
      << "started: " << std::string(Image, Image + Length);
  // The check itself is the tool's, tested with the tool; here it only has
  // to have started.
  TerminateProcess(Process, 0);
  WaitForSingleObject(Process, 10000);
  CloseHandle(Process);
}

}  // namespace
