#include "main.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Clipboard.h"
#include "InfoText.h"
#include "InfoTree.h"
#include "PacketView.h"
#include "resource.h"
#include "WintabDriver.h"

TfmMain* fmMain = nullptr;

namespace {

constexpr TColor kWindowColour = 0xC8EECD;  // pale green
constexpr TColor kGaugeBack = 0xFFFAF4;     // very pale blue
constexpr TColor kGaugeFore = 0xFF6751;     // bright blue
constexpr TColor kPaintBoxColour = 0x80FFFF;

struct TPlace {
  const char* Name;
  int Left, Top, Width, Height;
  unsigned Anchors;
};

// Places in the 628 x 437 client area, in creation order: later windowless
// controls lie above earlier ones, windowed ones above all of them.
constexpr unsigned LT = akLeft | akTop;
constexpr TPlace kLayout[] = {
    {"lbStart", 66, 60, 22, 13, LT},
    {"spbtStart", 4, 2, 89, 73, LT},
    {"Bevel1", 94, 4, 531, 70, LT | akRight},
    {"lbTop1", 152, 7, 29, 13, LT},
    {"lbTop1a", 185, 7, 0, 13, LT},
    {"lbTop2", 138, 24, 43, 13, LT},
    {"lbTop2a", 185, 24, 0, 13, LT},
    {"lbTop3", 118, 39, 61, 13, LT},
    {"lbTop3a", 185, 39, 0, 13, LT},
    {"lbTop4", 102, 55, 77, 13, LT},
    {"lbTop4a", 185, 55, 0, 13, LT},
    {"gauge", 3, 410, 622, 6, akLeft | akRight | akBottom},
    {"paintBox", 240, 78, 385, 329, LT | akRight | akBottom},
    {"treeView", 2, 78, 235, 329, LT | akBottom},
    {"statBar", 0, 418, 628, 19, akLeft | akRight | akBottom},
    {"btRefresh", 144, 385, 90, 19, akLeft | akBottom},
};

constexpr int kStatusPanelWidths[] = {100, 75, 80, 80, 80, 50};

// The tree view as the node rule sees it.
struct TTreeAdapter {
  using Node = HTREEITEM;
  TTreeView& Tree;
  Node AddTop(const std::string& Text) { return Tree.Add(nullptr, Text); }
  void AddChild(Node Parent, const std::string& Text) { Tree.Add(Parent, Text); }
};

// Where the cursor is for the packet being handled. A packet that came
// through the message queue carries the cursor position of its own message,
// read without a call: under Wine GetCursorPos asks the X server, a round
// trip that costs more than the rest of the packet. A packet sent directly
// asks the system.
bool ReadCursorPos(POINT& Cursor) {
  if (!InSendMessage()) {
    const DWORD Position = GetMessagePos();
    Cursor = {GET_X_LPARAM(Position), GET_Y_LPARAM(Position)};
    return true;
  }
  return GetCursorPos(&Cursor) != FALSE;
}

}  // namespace

template <class T>
T* TfmMain::Make(const char* Name) {
  auto* Control = new T(this);
  Control->SetName(Name);
  for (const TPlace& P : kLayout)
    if (std::strcmp(P.Name, Name) == 0) {
      Control->SetBounds(P.Left, P.Top, P.Width, P.Height);
      Control->SetAnchors(P.Anchors);
    }
  return Control;
}

TfmMain::TfmMain(TComponent* AOwner) : TForm(AOwner) {
  SetName("fmMain");
  SetCaption(kMainCaption);
  SetBounds(214, 107, CW_USEDEFAULT, CW_USEDEFAULT);
  SetClientSize(kDesignClientWidth, kDesignClientHeight);
  SetMinSize(380, 260);
  SetColor(kWindowColour);
  SetFont("MS Sans Serif", 11);
  HINSTANCE Instance = GetModuleHandleA(nullptr);
  // The window exists from here on, so its density is known.
  Handle();
  SetIconResource(Instance, MAKEINTRESOURCEA(IDI_MAINICON));
  KeyPreview = true;

  lbStart = Make<TLabel>("lbStart");
  lbStart->SetAlignment(taRightJustify);
  lbStart->SetCaption("Start");
  spbtStart = Make<TSpeedButton>("spbtStart");
  spbtStart->SetHint("START");
  Bevel1 = Make<TBevel>("Bevel1");
  lbTop1 = Make<TLabel>("lbTop1");
  lbTop1->SetBold(true);
  lbTop1->SetCaption("type:");
  lbTop1a = Make<TLabel>("lbTop1a");
  lbTop2 = Make<TLabel>("lbTop2");
  lbTop2->SetCaption("tablet ID:");
  lbTop2a = Make<TLabel>("lbTop2a");
  lbTop3 = Make<TLabel>("lbTop3");
  lbTop3->SetAlignment(taRightJustify);
  lbTop3->SetCaption("cursor name:");
  lbTop3a = Make<TLabel>("lbTop3a");
  lbTop4 = Make<TLabel>("lbTop4");
  lbTop4->SetAlignment(taRightJustify);
  lbTop4->SetCaption("extension name:");
  lbTop4a = Make<TLabel>("lbTop4a");
  gauge = Make<TGauge>("gauge");
  gauge->BackColor = kGaugeBack;
  gauge->ForeColor = kGaugeFore;
  paintBox = Make<TPaintBox>("paintBox");
  paintBox->Color = kPaintBoxColour;
  treeView = Make<TTreeView>("treeView");
  statBar = Make<TStatusBar>("statBar");
  statBar->Dock();
  btRefresh = Make<TButton>("btRefresh");
  btRefresh->SetCaption("manual Refresh");
  btRefresh->OnClick = Bind(this, &TfmMain::btRefreshClick);
  spbtStart->OnClick = Bind(this, &TfmMain::spbtStartClick);

  PelkWinTab = new TPelkWinTab(this);
  PelkWinTab->SetName("PelkWinTab");
  PelkWinTab->SetActive(false);
  PelkWinTab->SetEnabled(false);
  PelkWinTab->SetWinTabId(kNoActiveTablet);
  PelkWinTab->OnStart = Bind(this, &TfmMain::PelkWinTabStart);
  PelkWinTab->OnStop = Bind(this, &TfmMain::PelkWinTabStop);
  PelkWinTab->OnPacket = Bind(this, &TfmMain::PelkWinTabPacket);
  PelkWinTab->OnCSRChange = Bind(this, &TfmMain::PelkWinTabCSRChange);
  PelkWinTab->OnProximity = Bind(this, &TfmMain::PelkWinTabProximity);

  OnCreate = Bind(this, &TfmMain::FormCreate);
  OnKeyDown = Bind(this, &TfmMain::FormKeyDown);
  OnDpiChange = Bind(this, &TfmMain::FormDpiChange);
  LayOut(true);
  treeView->OnContextPopup = Bind(this, &TfmMain::treeViewContextPopup);
  AddSystemMenuItems();
  fmMain = this;
}

// In the window menu rather than on the window, so the layout stays as it is.
void TfmMain::AddSystemMenuItems() {
  HMENU Menu = GetSystemMenu(Handle(), FALSE);
  if (!Menu) return;
  AppendMenuW(Menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(Menu, MF_STRING, kSysMenuCheck, kSysMenuCheckText);
  AppendMenuW(Menu, MF_STRING, kSysMenuCopyReport, kSysMenuCopyReportText);
}

bool TfmMain::WndProc(UINT Msg, WPARAM wParam, LPARAM lParam, LRESULT& Result) {
  if (Msg == WM_SYSCOMMAND &&
      ((wParam & 0xFFF0) == kSysMenuCheck || (wParam & 0xFFF0) == kSysMenuCopyReport)) {
    Result = 0;
    if ((wParam & 0xFFF0) == kSysMenuCopyReport) {
      CopyReport();
      return true;
    }
    std::wstring Error;
    if (!StartCheck(Error))
      MessageBoxW(Handle(), Error.c_str(), L"Pelk WinTab Demo", MB_OK | MB_ICONWARNING);
    return true;
  }
  return TForm::WndProc(Msg, wParam, lParam, Result);
}

bool TfmMain::StartCheck(std::wstring& Error) {
  const std::wstring Path = wintabdriver::ModuleFile(nullptr);
  if (Path.empty()) {
    Error = L"The program cannot find its own folder.";
    return false;
  }
  const std::wstring Folder = Path.substr(0, Path.find_last_of(L"\\/") + 1);
  const std::wstring Program = Folder + kCheckProgram;
  std::wstring CommandLine = L"\"" + Program + L"\"";
  STARTUPINFOW Startup{};
  Startup.cb = sizeof(Startup);
  PROCESS_INFORMATION Process{};
  // A console of its own: the tool then runs the guided check, opens its
  // report and waits for Enter before its console closes.
  if (!CreateProcessW(Program.c_str(), CommandLine.data(), nullptr, nullptr, FALSE,
                      CREATE_NEW_CONSOLE, nullptr, Folder.c_str(), &Startup, &Process)) {
    Error = L"The check could not be started: " + Program + L" is missing or cannot run (error " +
            std::to_wstring(GetLastError()) + L").";
    return false;
  }
  CloseHandle(Process.hThread);
  CloseHandle(Process.hProcess);
  return true;
}

void TfmMain::FormDpiChange(TObject*) { LayOut(false); }

// The 96-DPI design scaled by DPI/96: every edge is scaled on its own, so
// controls that meet or keep a gap in the design do so at any density. Where
// the font that really resolves needs more room than the scaled design
// gives, the layout grows just enough: the header's value column moves
// right, the refresh button widens to the left and grows upwards, status
// panels widen (and the window with them), and a taller status bar adds to
// the client height below everything else.
void TfmMain::LayOut(bool ResizeWindow) {
  const int Density = Dpi();
  auto S = [Density](int Design) { return ScaleToDpi(Design, Density); };
  SetFont(ChooseWindowFont("MS Sans Serif", 11, 13, Density));
  const int LineHeight = FontLineHeight(Font());

  // The status bar: the design's height, taller by as much as a line of
  // the font is taller than the design's 13 pixels.
  const int BarHeight = S(kDesignClientHeight) - S(418);
  statBar->SetHeight(BarHeight + std::max(0, LineHeight - S(13)));
  const int GrowY = statBar->Height() - BarHeight;
  const int ClientHeight = S(kDesignClientHeight) + GrowY;

  int Widths[std::size(kStatusPanelWidths)];
  int PanelsWidth = 0;
  for (std::size_t I = 0; I < std::size(Widths); ++I) {
    const int Design = S(PanelsWidth + kStatusPanelWidths[I]) - S(PanelsWidth);
    Widths[I] = std::max<int>(Design, MeasureText(Font(), kLongestPanelTexts[I]).cx + S(8));
    PanelsWidth += Widths[I];
  }
  statBar->SetPanelWidths(Widths, static_cast<int>(std::size(Widths)));
  const int ClientWidth =
      std::max(S(kDesignClientWidth), PanelsWidth + SystemMetricForDpi(SM_CXVSCROLL, Density));

  // Value labels start 4 pixels right of a left-justified caption and 6 of
  // a right-justified one; a right-justified caption stays 8 pixels inside
  // the header frame.
  int Shift = 0;
  for (TLabel* Label : {lbTop1, lbTop2})
    Shift = std::max(Shift, Label->Width() - (S(181) - S(Label == lbTop1 ? 152 : 138)));
  for (TLabel* Label : {lbTop3, lbTop4}) Shift = std::max(Shift, S(102) + Label->Width() - S(179));

  SetDesignClientSize(S(kDesignClientWidth), ClientHeight);
  for (const TPlace& P : kLayout) {
    TControl* Control = nullptr;
    for (TControl* C : Controls())
      if (C->Name() == P.Name) Control = C;
    if (!Control || Control == statBar) continue;
    int L = S(P.Left), T = S(P.Top), R = S(P.Left + P.Width), B = S(P.Top + P.Height);
    if (auto* Label = dynamic_cast<TLabel*>(Control)) {
      const bool Value =
          Label == lbTop1a || Label == lbTop2a || Label == lbTop3a || Label == lbTop4a;
      if (Value) L += Shift;
      if (Label == lbTop3 || Label == lbTop4) R += Shift;
      if (Label->Alignment() == taRightJustify)
        L = R - Label->Width();
      else
        R = L + Label->Width();
      B = T + Label->Height();
    } else if (Control == btRefresh) {
      // It keeps its place in the tree's lower right corner.
      L = std::min<int>(L, R - (MeasureText(Font(), btRefresh->Caption()).cx + S(12)));
      T = std::min(T, B - (LineHeight + S(6)));
    }
    Control->SetBounds(L, T, R - L, B - T);
    Control->SetAnchors(P.Anchors);
  }
  treeView->SetIndent(S(19));

  // The picture drawn for the largest scaling that the density reaches.
  int Picture = 0;
  for (std::size_t I = 0; I < std::size(kPictureScales); ++I)
    if (Density * 100 >= kPictureScales[I] * kDesignDpi) Picture = static_cast<int>(I);
  spbtStart->SetPicture(static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr),
                                                        MAKEINTRESOURCEA(IDB_START + Picture),
                                                        IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));

  SetMinSize(S(380), S(260) + GrowY);
  if (ResizeWindow)
    SetClientSize(ClientWidth, ClientHeight);
  else
    SetDesignClientSize(ClientWidth, ClientHeight);
  Realign();
}

void TfmMain::FormCreate(TObject*) { btRefreshClick(this); }

void TfmMain::btRefreshClick(TObject*) {
  // A refresh asked for while one runs (from a handler it set off) would
  // empty the tree under it; it runs once the outer one is done instead.
  if (Refreshing) {
    RefreshAgain = true;
    return;
  }
  Refreshing = true;
  // One repaint for the whole rebuild: no flicker.
  treeView->BeginUpdate();
  try {
    do {
      RefreshAgain = false;
      treeView->Clear();
      CurrentGroupNode = nullptr;
      UpdateHeaderLabels();
      FillInfoTree();
    } while (RefreshAgain);
  } catch (...) {
    Refreshing = false;
    treeView->EndUpdate();
    throw;
  }
  Refreshing = false;
  treeView->EndUpdate();
}

void TfmMain::UpdateHeaderLabels() {
  if (!PelkWinTab->DeviceName().empty()) {
    lbTop1a->SetCaption(PelkWinTab->DeviceName());
    lbTop2a->SetCaption(PelkWinTab->WinTabId());
    lbTop3a->SetCaption(PelkWinTab->CursorName());
    lbTop4a->SetCaption(PelkWinTab->ExtensionName());
  } else {
    for (TLabel* Label : {lbTop1a, lbTop2a, lbTop3a, lbTop4a}) Label->SetCaption("");
  }
}

void TfmMain::spbtStartClick(TObject*) { PelkWinTab->SetActive(!PelkWinTab->Active()); }

void TfmMain::FormKeyDown(TObject*, WORD& Key, TShiftState Shift) {
  // Keys typed into a caption being edited are the edit's: Enter ends the
  // edit without switching the tablet, Ctrl+C copies the edit's own text.
  char Class[16] = {};
  if (HWND Focus = GetFocus()) GetClassNameA(Focus, Class, sizeof(Class));
  if (lstrcmpiA(Class, "Edit") == 0) return;
  if (Key == VK_RETURN) spbtStartClick(this);
  if (Key == 'C' && (Shift & (ssCtrl | ssAlt | ssShift)) == ssCtrl) {
    CopyReport();
    Key = 0;
  }
}

void TfmMain::treeViewContextPopup(TObject*, POINT Screen) {
  switch (PopupMenu(Handle(), Screen, {kMenuCopy, kMenuCopyAll})) {
    case 0:
      CopySelectedRow();
      break;
    case 1:
      CopyReport();
      break;
    default:
      break;
  }
}

std::string TfmMain::ReportText() {
  std::string Text = std::string(kApplicationTitle) + " " + PL_VERSION + "\n";
  const std::pair<TLabel*, TLabel*> Header[] = {
      {lbTop1, lbTop1a}, {lbTop2, lbTop2a}, {lbTop3, lbTop3a}, {lbTop4, lbTop4a}};
  for (const auto& [Name, Value] : Header) Text += Name->Caption() + " " + Value->Caption() + "\n";
  // Wine's own driver answers with zeros where no X tablet is: say so, or the tree misleads.
  if (PelkWinTab->WineBuiltinDriver())
    Text += std::string("Driver: ") + infotext::kWineBuiltinNote + "\n";
  // The status bar reads packets as the record this program asks for; a
  // driver that granted other fields puts other values in their places.
  if (const WTPKT Granted = PelkWinTab->GrantedPacketData();
      PelkWinTab->Active() && Granted && Granted != kPacketDataMask) {
    Text += "Packet fields: the driver granted " +
            infotext::Mask(Granted, infotext::kPacketDataBits) + " where this program reads " +
            infotext::Mask(kPacketDataMask, infotext::kPacketDataBits);
    if (const WTPKT Missing = kPacketDataMask & ~Granted)
      Text += "; not granted: " + infotext::BitNames(Missing, infotext::kPacketDataBits);
    if (const WTPKT Extra = Granted & ~kPacketDataMask)
      Text += "; added: " + infotext::BitNames(Extra, infotext::kPacketDataBits);
    Text += ". The status bar's packet values are read from the wrong places.\n";
  }
  Text += "\n";
  treeView->ForEachNode([&](HTREEITEM Node, int Level) {
    Text += std::string(static_cast<std::size_t>(Level) * 2, ' ') + treeView->Text(Node) + "\n";
  });
  Text += "\nStatus bar:\n";
  statBar->Flush();  // what is waiting to be shown counts as shown
  for (int I = 0; I < statBar->PanelCount(); ++I)
    Text += "  " + std::to_string(I + 1) + ": " + statBar->PanelText(I) + "\n";
  return Text;
}

bool TfmMain::CopyReport() { return CopyTextToClipboard(Handle(), ReportText()); }

bool TfmMain::CopySelectedRow() {
  HTREEITEM Row = treeView->Selected();
  return Row && CopyTextToClipboard(Handle(), treeView->Text(Row));
}

void TfmMain::PelkWinTabStart(TObject*) {
  btRefreshClick(this);
  lbStart->SetCaption("Stop");
  spbtStart->SetHint("STOP");
  TPressureRange Range{};
  PelkWinTab->GetPressureRange(Range);
  gauge->SetMinValue(Range.Min);
  PelkWinTab->GetPressureRange(Range);
  gauge->SetMaxValue(Range.Max);
}

void TfmMain::PelkWinTabStop(TObject*) {
  btRefreshClick(this);
  lbStart->SetCaption("Start");
  spbtStart->SetHint("START");
}

void TfmMain::AddInfoNode(const std::string& Caption, const std::string& Value) {
  TTreeAdapter Tree{*treeView};
  infotree::AddNode(Tree, CurrentGroupNode, Caption, Value);
}

void TfmMain::FillInfoTree() {
  using infotree::TSource;
  for (std::size_t G = 0; G < infotree::kGroupCount; ++G) {
    const infotree::TGroup& Group = infotree::kGroups[G];
    AddInfoNode(Group.Caption, infotree::kGroupValue);
    for (std::size_t R = 0; R < Group.RowCount; ++R) {
      const infotree::TRow& Row = Group.Rows[R];
      std::string Value;
      switch (Row.Source) {
        case TSource::WinTabId:
          Value = PelkWinTab->WinTabId();
          break;
        case TSource::SpecVersion:
          Value = PelkWinTab->SpecVersion();
          break;
        case TSource::ImplVersion:
          Value = PelkWinTab->ImplVersion();
          break;
        case TSource::NDevices:
          Value = infotext::Unsigned(PelkWinTab->NDevices());
          break;
        case TSource::NCursors:
          Value = infotext::Unsigned(PelkWinTab->NCursors());
          break;
        case TSource::NContexts:
          Value = infotext::Unsigned(PelkWinTab->NContexts());
          break;
        case TSource::Contexts:
          Value = infotext::Unsigned(PelkWinTab->Contexts());
          break;
        case TSource::PktRate:
          Value = infotext::Unsigned(PelkWinTab->PktRate());
          break;
        case TSource::DeviceName:
          Value = PelkWinTab->DeviceName();
          break;
        case TSource::CursorName:
          Value = PelkWinTab->CursorName();
          break;
        case TSource::ExtensionName:
          Value = PelkWinTab->ExtensionName();
          break;
        case TSource::Item:
          Value =
              PelkWinTab->InfoAsText(Group.Category, Row.Index, static_cast<TInfoKind>(Row.Kind));
          break;
      }
      AddInfoNode(Row.Caption, Value + Row.Suffix);
    }
  }
}

void TfmMain::PelkWinTabPacket(TObject*, HWND, HWND, const TTabletPacket& Packet) {
  const packetview::TView View =
      packetview::View({reinterpret_cast<std::uintptr_t>(Packet.pkContext), Packet.pkStatus,
                        Packet.pkButtons, Packet.pkX, Packet.pkY, Packet.pkNormalPressure});
  for (int I = 0; I < 5; ++I) statBar->SetPanelText(I + 1, View.Panels[I]);
  gauge->SetProgress(View.Gauge);
  paintBox->Canvas.PenColor = View.Colour;
  paintBox->Canvas.BrushColor = View.Colour;
  if (!View.DrawsCircle) return;
  POINT Cursor;
  if (!ReadCursorPos(Cursor)) return;  // no position: nothing to draw this time
  // The client area's real origin, whatever the frame around it.
  if (!ScreenToClient(Handle(), &Cursor)) return;
  const packetview::TRect R = packetview::Circle(Packet.pkNormalPressure, {Cursor.x, Cursor.y},
                                                 {paintBox->Left(), paintBox->Top()}, Dpi());
  paintBox->Canvas.Ellipse(R.Left, R.Top, R.Right, R.Bottom);
}

void TfmMain::PelkWinTabCSRChange(TObject*, HWND, HWND, const TTabletPacket&) {
  btRefreshClick(this);
}

void TfmMain::PelkWinTabProximity(TObject*, HWND, bool Enter) {
  statBar->SetPanelText(0, Enter ? "Pen in tablet area" : "Pen is out");
}
