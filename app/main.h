// The main window: the tablet's identity, its information tree and the live
// pen view.
#pragma once

#include <windows.h>

#include <string>

#include "Controls.h"
#include "StatusBar.h"
#include "Form.h"
#include "PL_WinTab.h"

class TfmMain : public TForm {
 public:
  explicit TfmMain(TComponent* AOwner);

  TLabel* lbTop1;
  TLabel* lbTop1a;
  TLabel* lbTop2;
  TLabel* lbTop2a;
  TStatusBar* statBar;
  TBevel* Bevel1;
  TLabel* lbTop3;
  TLabel* lbTop3a;
  TPelkWinTab* PelkWinTab;
  TLabel* lbTop4;
  TLabel* lbTop4a;
  TGauge* gauge;
  TPaintBox* paintBox;
  TTreeView* treeView;
  TButton* btRefresh;
  TSpeedButton* spbtStart;
  TLabel* lbStart;

  void PelkWinTabStart(TObject* Sender);
  void PelkWinTabStop(TObject* Sender);
  void PelkWinTabPacket(TObject* Sender, HWND PacketSerial, HWND Handle,
                        const TTabletPacket& Packet);
  void PelkWinTabCSRChange(TObject* Sender, HWND PacketSerial, HWND Handle,
                           const TTabletPacket& Packet);
  void PelkWinTabProximity(TObject* Sender, HWND CTXHandle, bool Enter);
  void btRefreshClick(TObject* Sender);
  void spbtStartClick(TObject* Sender);
  void FormCreate(TObject* Sender);
  void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void treeViewContextPopup(TObject* Sender, POINT Screen);

  // What the window shows, as plain text: program, header, every tree row
  // (expanded or not, indented by depth) and the status bar.
  std::string ReportText();
  // The report, or the selected row, to the clipboard.
  bool CopyReport();
  bool CopySelectedRow();
  // Starts the health check: the console tool beside this program, in a
  // console of its own, as a double-click on it would. False when it could
  // not be started; Error then says why.
  bool StartCheck(std::wstring& Error);

 protected:
  bool WndProc(UINT Msg, WPARAM wParam, LPARAM lParam, LRESULT& Result) override;

 private:
  void AddSystemMenuItems();
  HTREEITEM CurrentGroupNode = nullptr;
  bool Refreshing = false, RefreshAgain = false;
  void AddInfoNode(const std::string& Caption, const std::string& Value);
  void UpdateHeaderLabels();
  void FillInfoTree();
  // Places, sizes and font for the window's density and the font that
  // really resolves; ResizeWindow gives the window the laid-out client size.
  void LayOut(bool ResizeWindow);
  void FormDpiChange(TObject* Sender);
  template <class T>
  T* Make(const char* Name);
};

extern TfmMain* fmMain;

// Window settings the layout is made for.
inline constexpr char kMainCaption[] = "Pelk WinTab demo";
inline constexpr int kDesignClientWidth = 628, kDesignClientHeight = 437;
// The longest text each status-bar panel is made to hold.
inline constexpr const char* kLongestPanelTexts[] = {
    "Pen in tablet area", "-2147483648:-2147483648", "Pressure: 4294967295",
    "Button: 65535",      "Context: 4294967295",     "Status: 31"};
// Start-button pictures, each drawn for one scaling, in per cent.
inline constexpr int kPictureScales[] = {100, 125, 150, 200};
inline constexpr char kApplicationTitle[] = "Pelk WinTab Demo";
// The shortcut menu of the tree.
inline constexpr char kMenuCopy[] = "Copy";
inline constexpr char kMenuCopyAll[] = "Copy all";
// The window menu's own commands (the system keeps the low four bits).
inline constexpr UINT kSysMenuCheck = 0x0010, kSysMenuCopyReport = 0x0020;
inline constexpr wchar_t kSysMenuCheckText[] = L"Check the tablet...";
inline constexpr wchar_t kSysMenuCopyReportText[] = L"Copy report\tCtrl+C";
// The console tool that runs the check, looked for beside this program.
inline constexpr wchar_t kCheckProgram[] = L"PelkWinTabInfo.exe";
