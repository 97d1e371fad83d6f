#include "Controls.h"

#include <algorithm>
#include <stdexcept>

// ---- TControl

TControl::TControl(TForm* AOwner) : TComponent(AOwner), FForm(AOwner) {
  if (!FForm) throw std::invalid_argument("a control needs a form");
  FForm->AddControl(this);
}

TControl::~TControl() {
  Invalidate();
  FForm->RemoveControl(this);
}

void TControl::SetBounds(int Left, int Top, int Width, int Height) {
  if (Left == FLeft && Top == FTop && Width == FWidth && Height == FHeight) return;
  Invalidate();
  FLeft = Left, FTop = Top, FWidth = Width, FHeight = Height;
  Invalidate();
  BoundsChanged();
}

void TControl::SetAnchors(unsigned Anchors) {
  FAnchors = Anchors;
  FRightMargin = FForm->ClientWidth() - (FLeft + FWidth);
  FBottomMargin = FForm->ClientHeight() - (FTop + FHeight);
}

void TControl::Align(int ClientWidth, int ClientHeight) {
  int L = FLeft, T = FTop, W = FWidth, H = FHeight;
  if (FAnchors & akRight) {
    if (FAnchors & akLeft)
      W = std::max(0, ClientWidth - FRightMargin - L);
    else
      L = ClientWidth - FRightMargin - W;
  }
  if (FAnchors & akBottom) {
    if (FAnchors & akTop)
      H = std::max(0, ClientHeight - FBottomMargin - T);
    else
      T = ClientHeight - FBottomMargin - H;
  }
  SetBounds(L, T, W, H);
}

void TControl::Invalidate() {
  if (!Windowed()) FForm->InvalidateRect(BoundsRect());
}

// ---- TLabel

void TLabel::SetCaption(const std::string& Value) {
  // The same text again: nothing to measure and nothing to paint. A refresh
  // sets all four header values whether they changed or not.
  if (Value == FCaption) return;
  FCaption = Value;
  AdjustSize();
  Invalidate();
}

void TLabel::SetBold(bool Value) {
  FBold = Value;
  AdjustSize();
}

void TLabel::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  AdjustSize();
}

void TLabel::AdjustSize() {
  TWindowDC Screen(nullptr);
  TSelectObject Font(Screen.Get(), FBold ? Form()->BoldFont() : Form()->Font());
  SIZE Extent{};
  TEXTMETRICA Metrics{};
  GetTextMetricsA(Screen.Get(), &Metrics);
  GetTextExtentPoint32A(Screen.Get(), FCaption.data(), static_cast<int>(FCaption.size()), &Extent);
  const int Right = Left() + Width();
  // Synthesised bold adds its overhang to the text's width.
  const int TextWidth = Extent.cx + (FCaption.empty() ? 0 : Metrics.tmOverhang);
  SetBounds(FAlignment == taRightJustify ? Right - TextWidth : Left(), Top(), TextWidth,
            Metrics.tmHeight);
}

void TLabel::Paint(HDC DC) {
  TSelectObject Font(DC, FBold ? Form()->BoldFont() : Form()->Font());
  SetBkMode(DC, TRANSPARENT);
  SetTextColor(DC, GetSysColor(COLOR_WINDOWTEXT));
  RECT R = BoundsRect();
  DrawTextA(DC, FCaption.data(), static_cast<int>(FCaption.size()), &R,
            DT_NOPREFIX | DT_SINGLELINE | (FAlignment == taRightJustify ? DT_RIGHT : DT_LEFT));
}

// ---- TSpeedButton

TSpeedButton::~TSpeedButton() {
  Form()->RemoveMessageHook(this);
  if (FTooltip) DestroyWindow(FTooltip);
}

void TSpeedButton::HookMessage(UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!FTooltip || Msg < WM_MOUSEFIRST || Msg > WM_MOUSELAST) return;
  MSG Relay{Form()->Handle(), Msg, wParam, lParam, static_cast<DWORD>(GetMessageTime()), {}};
  const DWORD Position = GetMessagePos();
  Relay.pt = {static_cast<short>(LOWORD(Position)), static_cast<short>(HIWORD(Position))};
  SendMessageA(FTooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&Relay));
}

void TSpeedButton::SetPicture(HBITMAP Picture) {
  FPicture.Reset(Picture);
  BITMAP Info{};
  if (Picture && GetObjectA(Picture, sizeof(Info), &Info)) {
    FPictureWidth = Info.bmWidth;
    FPictureHeight = Info.bmHeight;
    TUniqueMemoryDC DC(CreateCompatibleDC(nullptr));
    TSelectObject Select(DC.Get(), Picture);
    FTransparent = GetPixel(DC.Get(), 0, FPictureHeight - 1);
  }
  Invalidate();
}

void TSpeedButton::EnsureTooltip() {
  if (FTooltip) return;
  HWND Owner = Form()->Handle();
  FTooltip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Owner,
                             nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!FTooltip) return;
  TTTOOLINFOA Tool{};
  Tool.cbSize = sizeof(Tool);
  Tool.uFlags = 0;
  Tool.hwnd = Owner;
  Tool.uId = 1;
  Tool.rect = BoundsRect();
  Tool.lpszText = const_cast<char*>(FHint.c_str());
  SendMessageA(FTooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&Tool));
  Form()->AddMessageHook(this);
}

void TSpeedButton::SetHint(const std::string& Value) {
  FHint = Value;
  EnsureTooltip();
  if (!FTooltip) return;
  TTTOOLINFOA Tool{};
  Tool.cbSize = sizeof(Tool);
  Tool.hwnd = Form()->Handle();
  Tool.uId = 1;
  Tool.lpszText = const_cast<char*>(FHint.c_str());
  SendMessageA(FTooltip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&Tool));
}

void TSpeedButton::BoundsChanged() {
  if (!FTooltip) return;
  TTTOOLINFOA Tool{};
  Tool.cbSize = sizeof(Tool);
  Tool.hwnd = Form()->Handle();
  Tool.uId = 1;
  Tool.rect = BoundsRect();
  SendMessageA(FTooltip, TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&Tool));
}

void TSpeedButton::Paint(HDC DC) {
  RECT R = BoundsRect();
  const bool Down = Pressed();
  if (Down)
    DrawEdge(DC, &R, BDR_SUNKENOUTER, BF_RECT);
  else if (FHover)
    DrawEdge(DC, &R, BDR_RAISEDINNER, BF_RECT);
  if (!FPicture) return;
  const int Shift = Down ? 1 : 0;
  const int X = R.left + (Width() - FPictureWidth) / 2 + Shift;
  const int Y = R.top + (Height() - FPictureHeight) / 2 + Shift;
  TUniqueMemoryDC Source(CreateCompatibleDC(DC));
  TSelectObject Select(Source.Get(), FPicture.Get());
  TransparentBlt(DC, X, Y, FPictureWidth, FPictureHeight, Source.Get(), 0, 0, FPictureWidth,
                 FPictureHeight, FTransparent);
}

void TSpeedButton::MouseEnter() {
  FHover = true;
  Invalidate();
}

void TSpeedButton::MouseLeave() {
  FHover = false;
  Invalidate();
}

void TSpeedButton::MouseDown() {
  FPressed = true;
  FHover = true;
  Invalidate();
}

void TSpeedButton::MouseUp(bool Inside) {
  FPressed = false;
  Invalidate();
  if (Inside) Click();
}

void TSpeedButton::Click() {
  if (OnClick) OnClick(this);
}

// ---- TBevel

void TBevel::Paint(HDC DC) {
  RECT R = BoundsRect();
  DrawEdge(DC, &R, BDR_SUNKENOUTER, BF_RECT);
}

// ---- TGauge

void TGauge::SetMinValue(int Value) {
  FMinValue = Value;
  if (FMaxValue < FMinValue) FMaxValue = FMinValue;
  SetProgress(FProgress);
  Invalidate();
}

void TGauge::SetMaxValue(int Value) {
  FMaxValue = Value;
  if (FMinValue > FMaxValue) FMinValue = FMaxValue;
  SetProgress(FProgress);
  Invalidate();
}

void TGauge::SetProgress(int Value) {
  const int Clamped = std::clamp(Value, FMinValue, FMaxValue);
  if (Clamped == FProgress) return;
  FProgress = Clamped;
  if (!FDirty) {
    FDirty = true;
    Form()->RequestFlush();
  }
}

void TGauge::Flush() {
  if (!FDirty) return;
  FDirty = false;
  if (FillWidth() != FPaintedFill) Invalidate();
}

int TGauge::PercentDone() const {
  const long long Range = static_cast<long long>(FMaxValue) - FMinValue;
  if (Range <= 0) return 0;
  return static_cast<int>((static_cast<long long>(FProgress) - FMinValue) * 100 / Range);
}

void TGauge::Paint(HDC DC) {
  RECT R = BoundsRect();
  TUniqueBrush Back(CreateSolidBrush(BackColor));
  FillRect(DC, &R, Back.Get());
  RECT Fill = R;
  FPaintedFill = FillWidth();
  Fill.right = R.left + FPaintedFill;
  if (Fill.right > Fill.left) {
    TUniqueBrush Fore(CreateSolidBrush(ForeColor));
    FillRect(DC, &Fill, Fore.Get());
  }
}

// ---- TCanvas

void TCanvas::Ellipse(int Left, int Top, int Right, int Bottom) {
  TForm* Form = FBox.Form();
  HWND Window = Form->HandleAllocated() ? Form->Handle() : nullptr;
  if (Window != FWindow) {
    // The window's own DC lives as long as the window; nothing to release.
    FWindow = Window;
    FDC = Window ? GetDC(Window) : nullptr;
  }
  if (!FDC) return;
  if (!FPen || FPenMade != PenColor) {
    FPen.Reset(CreatePen(PS_SOLID, 1, PenColor));
    FPenMade = PenColor;
  }
  if (!FBrush || FBrushMade != BrushColor) {
    FBrush.Reset(CreateSolidBrush(BrushColor));
    FBrushMade = BrushColor;
  }
  const RECT Box = FBox.BoundsRect();
  // Clip, origin and selections go back afterwards, so the pen and brush
  // are never selected when they are replaced.
  TSavedDC Saved(FDC);
  IntersectClipRect(FDC, Box.left, Box.top, Box.right, Box.bottom);
  SetViewportOrgEx(FDC, Box.left, Box.top, nullptr);
  SelectObject(FDC, FPen.Get());
  SelectObject(FDC, FBrush.Get());
  ::Ellipse(FDC, Left, Top, Right, Bottom);
}

// ---- windowed controls

TWinControl::TWinControl(TForm* AOwner, const char* ClassName, DWORD Style, DWORD ExStyle)
    : TControl(AOwner) {
  FWindow =
      CreateWindowExA(ExStyle, ClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | Style, 0, 0,
                      0, 0, AOwner->Handle(), nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!FWindow) throw std::runtime_error(std::string("cannot create a ") + ClassName);
  SendMessageA(FWindow, WM_SETFONT, reinterpret_cast<WPARAM>(AOwner->Font()), FALSE);
  // Later controls lie above earlier ones.
  SetWindowPos(FWindow, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

TWinControl::~TWinControl() {
  if (FWindow && IsWindow(FWindow)) DestroyWindow(FWindow);
}

void TWinControl::BoundsChanged() {
  SetWindowPos(FWindow, nullptr, Left(), Top(), Width(), Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWinControl::FontChanged() {
  SendMessageA(FWindow, WM_SETFONT, reinterpret_cast<WPARAM>(Form()->Font()), TRUE);
}

void TWinControl::SetFocus() { ::SetFocus(FWindow); }

bool TWinControl::Focused() const { return GetFocus() == FWindow; }

TTreeView::TTreeView(TForm* AOwner)
    : TWinControl(AOwner, WC_TREEVIEWA,
                  WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_EDITLABELS,
                  WS_EX_CLIENTEDGE) {}

void TTreeView::SetIndent(int Pixels) { SendMessageA(FWindow, TVM_SETINDENT, Pixels, 0); }

int TTreeView::Indent() const {
  return static_cast<int>(SendMessageA(FWindow, TVM_GETINDENT, 0, 0));
}

HTREEITEM TTreeView::Add(HTREEITEM Parent, const std::string& Text) {
  TVINSERTSTRUCTA Insert{};
  Insert.hParent = Parent ? Parent : TVI_ROOT;
  Insert.hInsertAfter = TVI_LAST;
  Insert.item.mask = TVIF_TEXT;
  Insert.item.pszText = const_cast<char*>(Text.c_str());
  auto Item = reinterpret_cast<HTREEITEM>(
      SendMessageA(FWindow, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&Insert)));
  if (!Item) throw std::runtime_error("the tree view refused a node");
  return Item;
}

void TTreeView::Clear() {
  SendMessageA(FWindow, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
}

std::size_t TTreeView::Count() const {
  return static_cast<std::size_t>(SendMessageA(FWindow, TVM_GETCOUNT, 0, 0));
}

std::string TTreeView::Text(HTREEITEM Item) const {
  char Buffer[1024] = {};
  TVITEMA Query{};
  Query.mask = TVIF_TEXT | TVIF_HANDLE;
  Query.hItem = Item;
  Query.pszText = Buffer;
  Query.cchTextMax = sizeof(Buffer);
  SendMessageA(FWindow, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&Query));
  return Buffer;
}

void TTreeView::BeginUpdate() {
  if (FUpdating++ == 0) SendMessageA(FWindow, WM_SETREDRAW, FALSE, 0);
}

void TTreeView::EndUpdate() {
  if (FUpdating > 0 && --FUpdating == 0) {
    SendMessageA(FWindow, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(FWindow, nullptr, nullptr,
                 RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
  }
}

HTREEITEM TTreeView::Selected() const {
  return reinterpret_cast<HTREEITEM>(SendMessageA(FWindow, TVM_GETNEXTITEM, TVGN_CARET, 0));
}

void TTreeView::ForEachNode(const std::function<void(HTREEITEM Node, int Level)>& Visit) const {
  auto Next = [this](HTREEITEM Item, WPARAM How) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageA(FWindow, TVM_GETNEXTITEM, How, reinterpret_cast<LPARAM>(Item)));
  };
  auto Walk = [&](auto& Self, HTREEITEM Item, int Level) -> void {
    for (; Item; Item = Next(Item, TVGN_NEXT)) {
      Visit(Item, Level);
      Self(Self, Next(Item, TVGN_CHILD), Level + 1);
    }
  };
  Walk(Walk, Next(nullptr, TVGN_ROOT), 0);
}

bool TTreeView::Notify(NMHDR* Header, LRESULT& Result) {
  if (Header->code == static_cast<UINT>(NM_RCLICK) && OnContextPopup) {
    const DWORD Position = GetMessagePos();
    const POINT Screen{static_cast<short>(LOWORD(Position)), static_cast<short>(HIWORD(Position))};
    TVHITTESTINFO Hit{};
    Hit.pt = Screen;
    ScreenToClient(FWindow, &Hit.pt);
    SendMessageA(FWindow, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&Hit));
    if (Hit.hItem && (Hit.flags & TVHT_ONITEM))
      SendMessageA(FWindow, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Hit.hItem));
    OnContextPopup(this, Screen);
    Result = TRUE;  // no WM_CONTEXTMENU as well
    return true;
  }
  // Captions are editable in place; an edit that ends with text keeps it.
  if (Header->code == TVN_BEGINLABELEDITA) {
    Result = FALSE;
    return true;
  }
  if (Header->code == TVN_ENDLABELEDITA) {
    Result = reinterpret_cast<NMTVDISPINFOA*>(Header)->item.pszText != nullptr;
    return true;
  }
  return false;
}

namespace {

double Seconds() {
  static const double Frequency = [] {
    LARGE_INTEGER F;
    QueryPerformanceFrequency(&F);
    return static_cast<double>(F.QuadPart);
  }();
  LARGE_INTEGER Counter;
  QueryPerformanceCounter(&Counter);
  return static_cast<double>(Counter.QuadPart) / Frequency;
}

// The display's refresh rate; 60 Hz where the system does not say.
double DisplayFrame() {
  int Hertz = 0;
  if (HDC Screen = GetDC(nullptr)) {
    Hertz = GetDeviceCaps(Screen, VREFRESH);
    ReleaseDC(nullptr, Screen);
  }
  return 1.0 / (Hertz > 1 ? Hertz : 60);
}

}  // namespace

TStatusBar::TStatusBar(TForm* AOwner)
    : TWinControl(AOwner, STATUSCLASSNAMEA, SBARS_SIZEGRIP | CCS_BOTTOM, 0),
      FFrame(DisplayFrame()) {
  SetWindowSubclass(FWindow, &TStatusBar::BarProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

TStatusBar::~TStatusBar() {
  if (FTimerSet) KillTimer(FWindow, reinterpret_cast<UINT_PTR>(this));
  RemoveWindowSubclass(FWindow, &TStatusBar::BarProc, 0);
}

void TStatusBar::SetPanelWidths(const int* Widths, int Count) {
  int Edges[kMaxPanels];
  FPanels = std::clamp(Count, 0, kMaxPanels);
  int Right = 0;
  for (int I = 0; I < FPanels; ++I) Edges[I] = Right += Widths[I];
  SendMessageA(FWindow, SB_SETPARTS, FPanels, reinterpret_cast<LPARAM>(Edges));
}

void TStatusBar::SetHeight(int Pixels) {
  FHeight = Pixels;
  // The control no longer sizes and places itself: Dock does.
  const LONG_PTR Style = GetWindowLongPtrA(FWindow, GWL_STYLE);
  SetWindowLongPtrA(FWindow, GWL_STYLE,
                    Pixels > 0 ? Style | CCS_NORESIZE : Style & ~LONG_PTR{CCS_NORESIZE});
  Dock();
}

// Nothing reaches the window per text: under Wine every SB_SETTEXT paints
// the bar there and then, and each window call is a trip to the server.
// The texts go in once a frame, in one paint. A frame after the last paint
// the form's flush brings them, after the messages already waiting; a
// timer does it when no other text comes before then.
void TStatusBar::SetPanelText(int Index, const std::string& Text) {
  if (Index < 0 || Index >= FPanels || FPending[Index] == Text) return;
  FPending[Index] = Text;
  FStale = true;
  const double Since = Seconds() - FLastPaint;
  if (FLastPaint < 0 || Since >= FFrame) {
    Form()->RequestFlush();
    return;
  }
  if (!FTimerSet) Flush();
}

void TStatusBar::Flush() {
  const double Since = Seconds() - FLastPaint;
  if (FLastPaint < 0 || Since >= FFrame) {
    PaintChanged();
  } else if (FStale && !FTimerSet) {
    const auto Wait = static_cast<UINT>((FFrame - Since) * 1000.0 + 0.999);
    FTimerSet = SetTimer(FWindow, reinterpret_cast<UINT_PTR>(this), std::max(Wait, 1u),
                         &TStatusBar::FrameDue) != 0;
    if (!FTimerSet) Form()->RequestFlush();  // no timer: asks again until the frame comes
  }
}

void CALLBACK TStatusBar::FrameDue(HWND Window, UINT, UINT_PTR Id, DWORD) {
  KillTimer(Window, Id);
  auto* Self = reinterpret_cast<TStatusBar*>(Id);
  Self->FTimerSet = false;
  Self->PaintChanged();
}

// Puts the pending texts into the control with its own repaint held back.
void TStatusBar::StoreTexts() {
  if (!FStale) return;
  FStale = false;
  // Switching redraw off drops what waits to be painted: it is asked for again.
  RECT Waiting;
  const bool Waits = GetUpdateRect(FWindow, &Waiting, FALSE) != FALSE;
  SendMessageA(FWindow, WM_SETREDRAW, FALSE, 0);
  for (int I = 0; I < FPanels; ++I) {
    if (FPending[I] == FShown[I]) continue;
    FShown[I] = FPending[I];
    DefSubclassProc(FWindow, SB_SETTEXTA, I, reinterpret_cast<LPARAM>(FShown[I].c_str()));
    if (FLayout.Valid && I < FLayout.Parts) {
      FLayout.Texts[I] = FShown[I];
      UnionRect(&FUnpainted, &FUnpainted, &FLayout.Rects[I]);
    } else {
      GetClientRect(FWindow, &FUnpainted);
    }
  }
  SendMessageA(FWindow, WM_SETREDRAW, TRUE, 0);
  if (Waits) InvalidateRect(FWindow, &Waiting, TRUE);
}

void TStatusBar::PaintChanged() {
  if (FTimerSet) {
    KillTimer(FWindow, reinterpret_cast<UINT_PTR>(this));
    FTimerSet = false;
  }
  StoreTexts();
  if (IsRectEmpty(&FUnpainted)) return;
  InvalidateRect(FWindow, &FUnpainted, TRUE);
  FUnpainted = {};
  FLastPaint = Seconds();  // frames count from the start of a paint
  UpdateWindow(FWindow);
}

// Whoever reads a text from the control gets the latest, painted or not.
LRESULT CALLBACK TStatusBar::BarProc(HWND Window, UINT Msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                     DWORD_PTR Self) {
  switch (Msg) {
    case SB_GETTEXTA:
    case SB_GETTEXTW:
    case SB_GETTEXTLENGTHA:
    case SB_GETTEXTLENGTHW:
      reinterpret_cast<TStatusBar*>(Self)->StoreTexts();
      break;
    case SB_SETTEXTA:
    case SB_SETTEXTW:
    case SB_SETPARTS:
    case SB_SETMINHEIGHT:
    case SB_SIMPLE:
    case WM_SETFONT:
    case WM_SIZE:
    case WM_WINDOWPOSCHANGED:
    case WM_SETTINGCHANGE:
      reinterpret_cast<TStatusBar*>(Self)->FLayout.Valid = false;
      break;
    case WM_ERASEBKGND:
      return 1;  // the paint fills every pixel
    case WM_PRINTCLIENT:
      reinterpret_cast<TStatusBar*>(Self)->PaintBar(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_PAINT:
      if (wParam) {
        reinterpret_cast<TStatusBar*>(Self)->PaintBar(reinterpret_cast<HDC>(wParam));
      } else {
        PAINTSTRUCT Paint;
        if (HDC DC = BeginPaint(Window, &Paint)) {
          reinterpret_cast<TStatusBar*>(Self)->PaintBar(DC);
          EndPaint(Window, &Paint);
        }
      }
      return 0;
    default:
      break;
  }
  return DefSubclassProc(Window, Msg, wParam, lParam);
}

// The bar paints itself here: under Wine the control's own painting of six
// text panels costs milliseconds, most of the time a fast pen leaves between
// two packets; the same panels drawn with plain GDI calls cost microseconds.
// The control still holds the texts, the parts and the size.
void TStatusBar::ReadLayout() {
  FLayout.Font = reinterpret_cast<HFONT>(DefSubclassProc(FWindow, WM_GETFONT, 0, 0));
  FLayout.Parts =
      std::clamp(static_cast<int>(DefSubclassProc(FWindow, SB_GETPARTS, 0, 0)), 0, kMaxPanels);
  for (int I = 0; I < FLayout.Parts; ++I) {
    RECT& Part = FLayout.Rects[I];
    if (!DefSubclassProc(FWindow, SB_GETRECT, I, reinterpret_cast<LPARAM>(&Part))) Part = {};
    const int Length = LOWORD(DefSubclassProc(FWindow, SB_GETTEXTLENGTHA, I, 0));
    std::string& Text = FLayout.Texts[I];
    Text.assign(Length + 1, '\0');
    DefSubclassProc(FWindow, SB_GETTEXTA, I, reinterpret_cast<LPARAM>(Text.data()));
    Text.resize(Length);
  }
  FLayout.Valid = true;
}

// The bar paints itself here: under Wine the control's own painting of six
// text panels costs milliseconds, most of the time a fast pen leaves between
// two packets; the same panels drawn with plain GDI calls cost microseconds.
// The control still holds the texts, the parts and the size.
void TStatusBar::PaintBar(HDC DC) {
  if (!FLayout.Valid) ReadLayout();
  RECT Client;
  GetClientRect(FWindow, &Client);
  FillRect(DC, &Client, GetSysColorBrush(COLOR_BTNFACE));
  const HGDIOBJ OldFont =
      SelectObject(DC, FLayout.Font ? FLayout.Font : GetStockObject(DEFAULT_GUI_FONT));
  const int OldMode = SetBkMode(DC, TRANSPARENT);
  const COLORREF OldColour = SetTextColor(DC, GetSysColor(COLOR_BTNTEXT));
  for (int I = 0; I < FLayout.Parts; ++I) {
    const RECT& Part = FLayout.Rects[I];
    if (I + 1 < FLayout.Parts) {
      RECT Separator{Part.right - 2, Part.top + 1, Part.right, Part.bottom - 1};
      DrawEdge(DC, &Separator, EDGE_ETCHED, BF_LEFT);
    }
    const std::string& Text = FLayout.Texts[I];
    if (Text.empty()) continue;
    RECT Inside{Part.left + 3, Part.top, Part.right - 2, Part.bottom};
    DrawTextA(DC, Text.c_str(), static_cast<int>(Text.size()), &Inside,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  if ((GetWindowLongPtrA(FWindow, GWL_STYLE) & SBARS_SIZEGRIP) && !IsZoomed(GetParent(FWindow))) {
    const int Size = std::min<int>(GetSystemMetrics(SM_CXVSCROLL), Client.bottom - Client.top);
    RECT Grip{Client.right - Size, Client.bottom - Size, Client.right, Client.bottom};
    DrawFrameControl(DC, &Grip, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
  }
  SetTextColor(DC, OldColour);
  SetBkMode(DC, OldMode);
  SelectObject(DC, OldFont);
}

std::string TStatusBar::PanelText(int Index) const {
  const auto Length = LOWORD(SendMessageA(FWindow, SB_GETTEXTLENGTHA, Index, 0));
  std::string Text(Length + 1, '\0');
  SendMessageA(FWindow, SB_GETTEXTA, Index, reinterpret_cast<LPARAM>(Text.data()));
  Text.resize(Length);
  return Text;
}

void TStatusBar::Dock() {
  if (FHeight > 0) {
    RECT Client;
    GetClientRect(Form()->Handle(), &Client);
    SetBounds(0, Client.bottom - FHeight, Client.right, FHeight);
    SendMessageA(FWindow, WM_SIZE, 0, 0);
    return;
  }
  SendMessageA(FWindow, WM_SIZE, 0, 0);
  RECT R;
  GetWindowRect(FWindow, &R);
  MapWindowPoints(nullptr, Form()->Handle(), reinterpret_cast<POINT*>(&R), 2);
  // Record where the bar put itself, without moving the window again.
  SetBounds(R.left, R.top, R.right - R.left, R.bottom - R.top);
}

TButton::TButton(TForm* AOwner) : TWinControl(AOwner, "BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0) {}

void TButton::SetCaption(const std::string& Text) { SetWindowTextA(FWindow, Text.c_str()); }

std::string TButton::Caption() const {
  char Text[256] = {};
  GetWindowTextA(FWindow, Text, sizeof(Text));
  return Text;
}

void TButton::Command(WORD Code) {
  if (Code == BN_CLICKED && OnClick) OnClick(this);
}
