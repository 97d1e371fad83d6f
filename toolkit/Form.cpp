/*
 * Runs a top-level window and shares its messages out among the controls on it. StaticWndProc
 * finds the form through the window's user data, shows the message to the hooks and then calls
 * WndProc; what that leaves unhandled goes to DefWindowProc. Windowless controls are painted into
 * one buffer and get the mouse by hit-testing, with FHover and FCapture remembering who is under
 * the pointer and who holds the button. Windowed ones get their WM_COMMAND and WM_NOTIFY handed
 * back. The window is created by the first call of Handle, and settings made earlier are stored
 * until then.
 */
#include "Form.h"

#include <windowsx.h>

#include <algorithm>
#include <stdexcept>

#include "Controls.h"

namespace {
constexpr char kFormClass[] = "PelkToolkitForm";
// Clipping the children keeps the buffer that Paint copies to the screen from covering the
// windowed controls.
constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr UINT kFlushMessage = WM_APP + 1;
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

// The static is set on the first call only, so the class is registered once and a failure is
// remembered as well.
bool RegisterFormClass(WNDPROC Proc) {
  static const ATOM Atom = [Proc] {
    WNDCLASSEXA Class{};
    Class.cbSize = sizeof(Class);
    // A DC of its own, so drawing straight onto the window can keep it.
    Class.style = CS_DBLCLKS | CS_OWNDC;
    Class.lpfnWndProc = Proc;
    Class.hInstance = GetModuleHandleA(nullptr);
    Class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    Class.lpszClassName = kFormClass;
    return RegisterClassExA(&Class);
  }();
  return Atom != 0;
}
}  // namespace

// A negative value means that the key is down. The state is that of the last message fetched,
// which suits handling that message.
TShiftState CurrentShiftState() {
  TShiftState State = 0;
  if (GetKeyState(VK_SHIFT) < 0) State |= ssShift;
  if (GetKeyState(VK_MENU) < 0) State |= ssAlt;
  if (GetKeyState(VK_CONTROL) < 0) State |= ssCtrl;
  if (GetKeyState(VK_LBUTTON) < 0) State |= ssLeft;
  if (GetKeyState(VK_RBUTTON) < 0) State |= ssRight;
  if (GetKeyState(VK_MBUTTON) < 0) State |= ssMiddle;
  return State;
}

TForm::TForm(TComponent* AOwner) : TComponent(AOwner) {}

TForm::~TForm() {
  // Owned components go first, while the window still exists: a component
  // that hooked the window unhooks itself on the way out.
  while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
  // FHandle is already null here if the user closed the window, because WM_NCDESTROY clears it.
  if (FHandle) DestroyWindow(FHandle);
}

HWND TForm::Handle() {
  if (!FHandle) {
    if (!RegisterFormClass(&StaticWndProc)) throw std::runtime_error("RegisterClassEx failed");
    // A client size asked for before creation replaces the outer size. Outer.left and Outer.top
    // come back negative or zero, so the differences include the whole frame.
    if (FClientWidth > 0) {
      RECT Outer{0, 0, FClientWidth, FClientHeight};
      AdjustWindowRectEx(&Outer, kFormStyle, FALSE, 0);
      FOuterWidth = Outer.right - Outer.left;
      FOuterHeight = Outer.bottom - Outer.top;
    }
    CreateWindowExA(0, kFormClass, FCaption.c_str(), kFormStyle, FLeft, FTop, FOuterWidth,
                    FOuterHeight, nullptr, nullptr, GetModuleHandleA(nullptr), this);
    // The handle is stored by StaticWndProc during WM_NCCREATE, and a creation that fails later
    // clears it again in WM_NCDESTROY.
    if (!FHandle) throw std::runtime_error("CreateWindowEx failed");
    FDpi = WindowDpi(FHandle);
    // Icons loaded before the window existed were sized for the screen's density; now that FDpi is
    // known they are loaded again.
    if (FIconName) LoadIcons();
    if (FBigIcon) SendMessageA(FHandle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(FBigIcon));
    if (FSmallIcon)
      SendMessageA(FHandle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(FSmallIcon));
  }
  return FHandle;
}

void TForm::SetCaption(const std::string& Value) {
  FCaption = Value;
  if (FHandle) SetWindowTextA(FHandle, FCaption.c_str());
}

void TForm::SetBounds(int Left, int Top, int Width, int Height) {
  FLeft = Left, FTop = Top, FOuterWidth = Width, FOuterHeight = Height;
  if (FHandle) MoveWindow(FHandle, Left, Top, Width, Height, TRUE);
}

void TForm::SetClientSize(int Width, int Height) {
  FClientWidth = Width, FClientHeight = Height;
  if (FHandle) {
    // The frame as it really is at the window's density: AdjustWindowRectEx
    // knows only the system's.
    RECT Outer, Client;
    GetWindowRect(FHandle, &Outer);
    GetClientRect(FHandle, &Client);
    // The frame is outer minus client size: with 816 outside and 800 inside it is 16, so a client
    // width of 400 asks for 416.
    SetWindowPos(FHandle, nullptr, 0, 0, Width + (Outer.right - Outer.left) - Client.right,
                 Height + (Outer.bottom - Outer.top) - Client.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

int TForm::Dpi() const { return FDpi ? FDpi : WindowDpi(FHandle); }

int TForm::Left() {
  RECT R;
  if (FHandle && GetWindowRect(FHandle, &R)) return R.left;
  return FLeft;
}

int TForm::Top() {
  RECT R;
  if (FHandle && GetWindowRect(FHandle, &R)) return R.top;
  return FTop;
}

void TForm::SetColor(TColor Value) {
  FColor = Value;
  FBackground.Reset(CreateSolidBrush(Value));
  if (FHandle) ::InvalidateRect(FHandle, nullptr, TRUE);
}

void TForm::SetFont(const char* Face, int PixelHeight) {
  auto Make = [&](int Weight) {
    return CreateFontA(-PixelHeight, 0, 0, 0, Weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, Face);
  };
  ReplaceFonts(Make(FW_NORMAL), Make(FW_BOLD));
  // This font did not come from a TFontChoice, so an earlier choice must not linger.
  FFontChoice = {};
}

void TForm::SetFont(const TFontChoice& Choice) {
  ReplaceFonts(CreateChosenFont(Choice, FW_NORMAL), CreateChosenFont(Choice, FW_BOLD));
  FFontChoice = Choice;
}

// Takes ownership of both fonts. The new ones are in place before the controls are told, so a
// control that measures its text in FontChanged already gets them.
void TForm::ReplaceFonts(HFONT Normal, HFONT Bold) {
  // The old fonts go only once every control has let go of them.
  TUniqueFont OldNormal = std::move(FFont), OldBold = std::move(FBoldFont);
  FFont.Reset(Normal);
  FBoldFont.Reset(Bold);
  for (TControl* Control : FControls) Control->FontChanged();
}

// Only the pointer to the name is kept, and it is read again at window creation and at density
// changes, so it must stay valid that long.
void TForm::SetIconResource(HINSTANCE Instance, const char* Name) {
  FIconInstance = Instance, FIconName = Name;
  LoadIcons();
}

void TForm::LoadIcons() {
  const int Density = Dpi();
  auto Load = [&](int W, int H) {
    return static_cast<HICON>(LoadImageA(FIconInstance, FIconName, IMAGE_ICON,
                                         SystemMetricForDpi(W, Density),
                                         SystemMetricForDpi(H, Density), 0));
  };
  TUniqueIcon Big(Load(SM_CXICON, SM_CYICON)), Small(Load(SM_CXSMICON, SM_CYSMICON));
  // The window lets go of the old icons before they are destroyed.
  SetIcon(Big.Get(), Small.Get());
  FOwnBigIcon = std::move(Big);
  FOwnSmallIcon = std::move(Small);
}

// The handles are borrowed: the caller keeps them alive while they are in use. If an icon resource
// is set too, the next density change puts its icons back.
void TForm::SetIcon(HICON Big, HICON Small) {
  FBigIcon = Big, FSmallIcon = Small;
  if (FHandle) {
    SendMessageA(FHandle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(Big));
    SendMessageA(FHandle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(Small));
  }
}

void TForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

void TForm::Show() {
  ShowWindow(Handle(), SW_SHOWNORMAL);
  UpdateWindow(Handle());
}

// The order of adding is the painting order, so later controls lie on top; ControlAt searches from
// the end to match.
void TForm::AddControl(TControl* Control) { FControls.push_back(Control); }

void TForm::RemoveControl(TControl* Control) {
  FControls.erase(std::remove(FControls.begin(), FControls.end(), Control), FControls.end());
  // Clearing both pointers keeps later mouse messages from reaching a control that is gone.
  if (FHover == Control) FHover = nullptr;
  if (FCapture == Control) FCapture = nullptr;
}

void TForm::AddMessageHook(TMessageHook* Hook) {
  if (!HasMessageHook(Hook)) FHooks.push_back(Hook);
}

void TForm::RemoveMessageHook(TMessageHook* Hook) {
  FHooks.erase(std::remove(FHooks.begin(), FHooks.end(), Hook), FHooks.end());
}

bool TForm::HasMessageHook(const TMessageHook* Hook) const {
  return std::find(FHooks.begin(), FHooks.end(), Hook) != FHooks.end();
}

void TForm::InvalidateRect(const RECT& Area) {
  if (FHandle) ::InvalidateRect(FHandle, &Area, FALSE);
}

TControl* TForm::ControlAt(POINT Point) const {
  for (auto It = FControls.rbegin(); It != FControls.rend(); ++It) {
    TControl* Control = *It;
    // A control that declines the hit test lets the point through to the one beneath it.
    if (Control->Windowed() || !Control->HitTest()) continue;
    const RECT R = Control->BoundsRect();
    if (PtInRect(&R, Point)) return Control;
  }
  return nullptr;
}

void TForm::Realign() {
  RECT Client;
  if (!FHandle || !GetClientRect(FHandle, &Client)) return;
  for (TControl* Control : FControls) Control->Align(Client.right, Client.bottom);
  ::InvalidateRect(FHandle, nullptr, FALSE);
}

void TForm::RequestFlush() {
  if (FFlushRequested || !FHandle) return;
  // One posted message serves a whole burst of requests. If posting fails the flag stays false and
  // the next request tries again.
  FFlushRequested = PostMessageA(FHandle, kFlushMessage, 0, 0) != FALSE;
}

void TForm::Paint() {
  TPaintDC Screen(FHandle);
  const RECT& A = Screen.Area();
  const int Width = A.right - A.left, Height = A.bottom - A.top;
  if (Width <= 0 || Height <= 0) return;
  // Everything windowless goes into one buffer first: no flicker. The buffer
  // covers only what needs painting, with its origin moved there.
  TUniqueMemoryDC Buffer(CreateCompatibleDC(Screen.Get()));
  // The bitmap is made to match the screen DC, since a fresh memory DC is monochrome.
  TUniqueBitmap Surface(CreateCompatibleBitmap(Screen.Get(), Width, Height));
  if (!Buffer || !Surface) return;
  TSelectObject Select(Buffer.Get(), Surface.Get());
  // Controls can go on using form coordinates: with the area starting at (100, 50), a point at
  // (120, 60) lands at (20, 10) in the bitmap.
  SetWindowOrgEx(Buffer.Get(), A.left, A.top, nullptr);
  FillRect(Buffer.Get(), &A, FBackground.Get());
  for (TControl* Control : FControls) {
    if (Control->Windowed()) continue;
    const RECT R = Control->BoundsRect();
    RECT Overlap;
    if (!IntersectRect(&Overlap, &R, &A)) continue;
    // Each control gets its own clipping, undone before the next one paints.
    TSavedDC Saved(Buffer.Get());
    IntersectClipRect(Buffer.Get(), R.left, R.top, R.right, R.bottom);
    Control->Paint(Buffer.Get());
  }
  // The copy below reads from (0, 0), which must again be the corner of the bitmap.
  SetWindowOrgEx(Buffer.Get(), 0, 0, nullptr);
  BitBlt(Screen.Get(), A.left, A.top, Width, Height, Buffer.Get(), 0, 0, SRCCOPY);
}

void TForm::MouseMove(POINT Point) {
  // Windows reports a leave once per request, so tracking is asked for again on the first move
  // after each leave.
  if (!FTrackingLeave) {
    TRACKMOUSEEVENT Track{sizeof(Track), TME_LEAVE, FHandle, 0};
    FTrackingLeave = TrackMouseEvent(&Track) != FALSE;
  }
  TControl* Over = ControlAt(Point);
  // While a control holds the button no other one may light up; outside its area nothing is
  // hovered.
  if (FCapture && Over != FCapture) Over = nullptr;
  if (Over != FHover) {
    if (FHover) FHover->MouseLeave();
    FHover = Over;
    if (FHover) FHover->MouseEnter();
  }
}

void TForm::MouseLeave() {
  FTrackingLeave = false;
  if (FHover) FHover->MouseLeave();
  FHover = nullptr;
}

void TForm::MouseButton(POINT Point, bool Down) {
  if (Down) {
    // A press can arrive without a move before it, so the hover is updated first and the target
    // sees MouseEnter before MouseDown.
    MouseMove(Point);
    if (TControl* Target = ControlAt(Point)) {
      FCapture = Target;
      SetCapture(FHandle);
      Target->MouseDown();
    }
    return;
  }
  if (TControl* Target = FCapture) {
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; its handler would
    // otherwise report a second, cancelled MouseUp.
    FCapture = nullptr;
    ReleaseCapture();
    const RECT R = Target->BoundsRect();
    Target->MouseUp(PtInRect(&R, Point) != FALSE);
    // The hover was held to the captured control, so the one now under the pointer has to be
    // found.
    MouseMove(Point);
  }
}

// Returns true when the key is used up; otherwise the message, perhaps with a changed key, is left
// to the caller.
bool TForm::PreTranslateKey(MSG& Msg) {
  if (Msg.message != WM_KEYDOWN && Msg.message != WM_SYSKEYDOWN) return false;
  const TShiftState Shift = CurrentShiftState();
  HWND Focus = GetFocus();
  // A focused push button has the first claim on a plain Enter.
  if (Msg.wParam == VK_RETURN && !(Shift & (ssShift | ssCtrl | ssAlt)) && Focus &&
      GetParent(Focus) == FHandle) {
    char Class[16] = {};
    GetClassNameA(Focus, Class, sizeof(Class));
    // Check boxes and radio buttons share the class name "Button", so only the type bits of the
    // style tell a push button.
    const LONG_PTR Style = GetWindowLongPtrA(Focus, GWL_STYLE) & BS_TYPEMASK;
    if (lstrcmpiA(Class, "Button") == 0 && (Style == BS_PUSHBUTTON || Style == BS_DEFPUSHBUTTON)) {
      SendMessageA(Focus, BM_CLICK, 0, 0);
      return true;
    }
  }
  if (KeyPreview && OnKeyDown) {
    WORD Key = static_cast<WORD>(Msg.wParam);
    // The handler may change Key: zero swallows it, another value replaces the key in the message.
    OnKeyDown(this, Key, Shift);
    if (Key == 0) return true;
    Msg.wParam = Key;
  }
  if (Msg.wParam == VK_TAB && !(Shift & (ssCtrl | ssAlt))) {
    if (HWND Next = GetNextDlgTabItem(FHandle, Focus, (Shift & ssShift) != 0)) SetFocus(Next);
    return true;
  }
  return false;
}

// True means that Result is the answer; false passes the message on to DefWindowProc.
bool TForm::WndProc(UINT Msg, WPARAM wParam, LPARAM lParam, LRESULT& Result) {
  switch (Msg) {
    case WM_PAINT:
      Paint();
      return true;
    case WM_ERASEBKGND:
      Result = 1;  // painted with the controls, in one buffer
      return true;
    case WM_SIZE:
      Realign();
      return true;
    case WM_DPICHANGED: {
      FDpi = LOWORD(wParam);
      if (FIconName) LoadIcons();
      // The handler runs with the new density and icons in place but before the window takes its
      // suggested size, so anchors it sets still refer to the old client area.
      if (OnDpiChange) OnDpiChange(this);
      const RECT* Suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(FHandle, nullptr, Suggested->left, Suggested->top,
                   Suggested->right - Suggested->left, Suggested->bottom - Suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      // Also when the size stayed and no WM_SIZE came.
      Realign();
      return true;
    }
    case WM_GETMINMAXINFO: {
      auto* Info = reinterpret_cast<MINMAXINFO*>(lParam);
      if (FMinWidth) Info->ptMinTrackSize.x = FMinWidth;
      if (FMinHeight) Info->ptMinTrackSize.y = FMinHeight;
      return true;
    }
    case WM_MOUSEMOVE:
      MouseMove({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return true;
    case WM_MOUSELEAVE:
      MouseLeave();
      return true;
    case WM_LBUTTONDOWN:
    // With CS_DBLCLKS the second press of a fast pair arrives as a double click; treated as a
    // press, it still counts for the control.
    case WM_LBUTTONDBLCLK:
      MouseButton({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, true);
      return true;
    case WM_LBUTTONUP:
      MouseButton({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, false);
      return true;
    case WM_CAPTURECHANGED:
      // Another window took the mouse, so the press ends as if released outside the control.
      if (FCapture && reinterpret_cast<HWND>(lParam) != FHandle) {
        TControl* Target = FCapture;
        FCapture = nullptr;
        Target->MouseUp(false);
      }
      return false;
    case WM_COMMAND:
      // Menus and accelerators send a null lParam, and windowless controls report a null handle;
      // without the lParam test the two would match.
      for (TControl* Control : FControls)
        if (lParam && Control->WindowHandle() == reinterpret_cast<HWND>(lParam)) {
          Control->Command(HIWORD(wParam));
          return true;
        }
      return false;
    case WM_NOTIFY: {
      auto* Header = reinterpret_cast<NMHDR*>(lParam);
      for (TControl* Control : FControls)
        if (Control->WindowHandle() == Header->hwndFrom) return Control->Notify(Header, Result);
      return false;
    }
    case kFlushMessage:
      // Reset before the loop, so a request made during a Flush posts a new message.
      FFlushRequested = false;
      for (TControl* Control : FControls) Control->Flush();
      return true;
    case WM_CLOSE:
      DestroyWindow(FHandle);
      return true;
    case WM_DESTROY:
      if (QuitOnDestroy) PostQuitMessage(0);
      return false;
    default:
      return false;
  }
}

LRESULT CALLBACK TForm::StaticWndProc(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam) noexcept {
  TForm* Self;
  if (Msg == WM_NCCREATE) {
    Self = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    Self->FHandle = Wnd;
    SetWindowLongPtrA(Wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Self));
  } else {
    Self = reinterpret_cast<TForm*>(GetWindowLongPtrA(Wnd, GWLP_USERDATA));
  }
  // Some messages, WM_GETMINMAXINFO among them, come before WM_NCCREATE has stored the form.
  if (!Self) return DefWindowProcA(Wnd, Msg, wParam, lParam);
  if (Msg == WM_NCDESTROY) {
    SetWindowLongPtrA(Wnd, GWLP_USERDATA, 0);
    Self->FHandle = nullptr;
    // The window goes first: no hook may outlive it.
    std::vector<TMessageHook*> Hooks;
    // The hooks are told from a private list, so one that calls RemoveMessageHook meanwhile does
    // not disturb the loop.
    Hooks.swap(Self->FHooks);
    for (TMessageHook* Hook : Hooks) Hook->HookDetached();
    return DefWindowProcA(Wnd, Msg, wParam, lParam);
  }
  // Hooks first; one that removes itself while running leaves the others
  // in place.
  for (std::size_t I = 0; I < Self->FHooks.size(); ++I) {
    TMessageHook* Hook = Self->FHooks[I];
    // This function is noexcept, so an escaping exception would end the program. Caught here, it
    // also leaves the remaining hooks and the form their turn.
    try {
      Hook->HookMessage(Msg, wParam, lParam);
    } catch (...) {
      HandleException();
    }
    if (I < Self->FHooks.size() && Self->FHooks[I] != Hook) --I;
  }
  try {
    LRESULT Result = 0;
    if (Self->WndProc(Msg, wParam, lParam, Result)) return Result;
  } catch (...) {
    HandleException();
    return 0;
  }
  return DefWindowProcA(Wnd, Msg, wParam, lParam);
}
