/*
 * Implements the controls a form holds. Labels, speed buttons, bevels and gauges have no window of
 * their own: they change their state, invalidate their rectangle on the form and draw when Paint
 * is called with a DC. Tree views and buttons wrap a system child window, pass calls on as
 * messages and get its notifications through Notify and Command. Position changes run through
 * SetBounds, which calls BoundsChanged so that a tooltip or child window follows. TCanvas draws
 * straight to the form's window instead of waiting for Paint.
 */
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
  // Both the old and the new rectangle are invalidated, so the place left behind is repainted too;
  // BoundsChanged comes last because overrides read the new values.
  Invalidate();
  FLeft = Left, FTop = Top, FWidth = Width, FHeight = Height;
  Invalidate();
  BoundsChanged();
}

// Notes the gaps to the right and bottom edges as they are now, so the bounds and the form's size
// must be final before this call; Align keeps these gaps from then on.
void TControl::SetAnchors(unsigned Anchors) {
  FAnchors = Anchors;
  FRightMargin = FForm->ClientWidth() - (FLeft + FWidth);
  FBottomMargin = FForm->ClientHeight() - (FTop + FHeight);
}

// Fits the control to a new client size. Left 10 and width 380 in a client 400 wide leave a right
// margin of 10; at 500 wide, left and right anchors together stretch it to 500 - 10 - 10 = 480,
// while the right anchor alone moves its left to 500 - 10 - 380 = 110.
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
  // Needed besides AdjustSize: a new text of the same size leaves the bounds alone, and SetBounds
  // then invalidates nothing.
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

// Measures the caption with the font in use and sizes the label to it. Right-justified text keeps
// its right edge: at left 100 and width 40, a text 60 wide moves the left to 140 - 60 = 80.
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

// The button has no window for the tooltip to watch, so the form's mouse messages are passed on to
// it here.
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
    // The bottom left pixel gives the colour that Paint leaves out.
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
  // No TTF_SUBCLASS: the tooltip sees only what HookMessage relays, which is why the hook is added
  // below.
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
  // Window and id have to match those given in EnsureTooltip; together they name the tool.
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
  // Cleared before the handler runs, so a handler that throws or opens a dialog does not leave the
  // button looking pressed. A release outside the button cancels the click.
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
  // The limits must stay in order, since std::clamp in SetProgress is undefined with a minimum
  // above the maximum.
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

// Stores the value but does not repaint. The first change marks the gauge dirty and asks the form
// for a flush; further changes before Flush only replace the number, so a quick run of them costs
// one repaint at most.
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
  // Values that give the same fill width as the last paint look the same and need no repaint.
  if (FillWidth() != FPaintedFill) Invalidate();
}

int TGauge::PercentDone() const {
  // 64 bits, since the difference and the product with 100 can exceed an int. From 0 to 1023, a
  // progress of 512 gives 51200 / 1023 = 50, rounded down.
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
  // Clipped before the origin moves: the box is in the form's coordinates, and after the move the
  // same numbers would be offset twice. The ellipse's own coordinates then count from the box's
  // top left corner.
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
  // The system destroys child windows with their parent, so the handle may be gone already.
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
  // Calls nest: only the first BeginUpdate stops drawing, and only the matching last EndUpdate
  // starts it again.
  if (FUpdating++ == 0) SendMessageA(FWindow, WM_SETREDRAW, FALSE, 0);
}

void TTreeView::EndUpdate() {
  if (FUpdating > 0 && --FUpdating == 0) {
    SendMessageA(FWindow, WM_SETREDRAW, TRUE, 0);
    // What changed while drawing was off was never painted, so the whole control is redrawn.
    RedrawWindow(FWindow, nullptr, nullptr,
                 RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
  }
}

HTREEITEM TTreeView::Selected() const {
  return reinterpret_cast<HTREEITEM>(SendMessageA(FWindow, TVM_GETNEXTITEM, TVGN_CARET, 0));
}

// Visits parents before their children, in display order, with Level 0 for the roots. The next
// sibling is looked up from the node after Visit returns, so Visit must not delete it.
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
    // NM_RCLICK brings no position, so it is taken from the message being handled.
    const DWORD Position = GetMessagePos();
    const POINT Screen{static_cast<short>(LOWORD(Position)), static_cast<short>(HIWORD(Position))};
    TVHITTESTINFO Hit{};
    Hit.pt = Screen;
    ScreenToClient(FWindow, &Hit.pt);
    SendMessageA(FWindow, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&Hit));
    // The node is selected before the handler runs, so the handler can use Selected; a click
    // beside the nodes keeps the old selection.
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
    // The text is null when the edit was cancelled; TRUE makes the tree view take the new text.
    Result = reinterpret_cast<NMTVDISPINFOA*>(Header)->item.pszText != nullptr;
    return true;
  }
  return false;
}

TButton::TButton(TForm* AOwner) : TWinControl(AOwner, "BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0) {}

void TButton::SetCaption(const std::string& Text) { SetWindowTextA(FWindow, Text.c_str()); }

std::string TButton::Caption() const {
  char Text[256] = {};
  GetWindowTextA(FWindow, Text, sizeof(Text));
  return Text;
}

void TButton::Command(WORD Code) {
  // Calling an empty std::function would throw, hence the test; other notification codes are
  // ignored.
  if (Code == BN_CLICKED && OnClick) OnClick(this);
}
