#include "StatusBar.h"

#include <commctrl.h>
#include <uxtheme.h>
#include <vsstyle.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "Dpi.h"

namespace {

constexpr UINT kDpiChangedAfterParent = 0x02E3;  // WM_DPICHANGED_AFTERPARENT, Windows 10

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

std::wstring Widen(const std::string& Text) {
  if (Text.empty()) return {};
  const int Size = static_cast<int>(Text.size());
  const int Length = MultiByteToWideChar(CP_ACP, 0, Text.data(), Size, nullptr, 0);
  std::wstring Wide(static_cast<std::size_t>(std::max(Length, 0)), L'\0');
  if (Length > 0) MultiByteToWideChar(CP_ACP, 0, Text.data(), Size, Wide.data(), Length);
  return Wide;
}

std::string Narrow(const std::wstring& Text) {
  if (Text.empty()) return {};
  const int Size = static_cast<int>(Text.size());
  const int Length =
      WideCharToMultiByte(CP_ACP, 0, Text.data(), Size, nullptr, 0, nullptr, nullptr);
  std::string Narrow(static_cast<std::size_t>(std::max(Length, 0)), '\0');
  if (Length > 0)
    WideCharToMultiByte(CP_ACP, 0, Text.data(), Size, Narrow.data(), Length, nullptr, nullptr);
  return Narrow;
}

// The visual-style calls, bound at run time from the system folder only:
// the program also runs where uxtheme is missing, and a library of that
// name planted in the current directory or on PATH is never loaded.
struct TUxTheme {
  decltype(&::IsAppThemed) IsAppThemed = nullptr;
  decltype(&::OpenThemeData) OpenThemeData = nullptr;
  decltype(&::CloseThemeData) CloseThemeData = nullptr;
  decltype(&::DrawThemeBackground) DrawThemeBackground = nullptr;
  decltype(&::DrawThemeText) DrawThemeText = nullptr;
  bool Complete() const {
    return IsAppThemed && OpenThemeData && CloseThemeData && DrawThemeBackground && DrawThemeText;
  }
};

HMODULE LoadSystemLibrary(const wchar_t* Name) {
  constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
  if (HMODULE Module = LoadLibraryExW(Name, nullptr, kSearchSystem32)) return Module;
  // Windows 7 without the update that brought the flag: the full path.
  wchar_t Folder[MAX_PATH];
  const UINT Length = GetSystemDirectoryW(Folder, MAX_PATH);
  if (Length == 0 || Length >= MAX_PATH) return nullptr;
  const std::wstring Path = std::wstring(Folder, Length) + L"\\" + Name;
  return LoadLibraryExW(Path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

const TUxTheme& UxTheme() {
  static const TUxTheme Theme = [] {
    TUxTheme T;
    HMODULE Module = LoadSystemLibrary(L"uxtheme.dll");  // kept for the process's life
    if (!Module) return T;
    auto Bind = [Module](auto& Function, const char* Name) {
      Function = reinterpret_cast<std::remove_reference_t<decltype(Function)>>(
          reinterpret_cast<void (*)()>(GetProcAddress(Module, Name)));
    };
    Bind(T.IsAppThemed, "IsAppThemed");
    Bind(T.OpenThemeData, "OpenThemeData");
    Bind(T.CloseThemeData, "CloseThemeData");
    Bind(T.DrawThemeBackground, "DrawThemeBackground");
    Bind(T.DrawThemeText, "DrawThemeText");
    if (!T.Complete()) T = {};
    return T;
  }();
  return Theme;
}

}  // namespace

TStatusBar::TStatusBar(TForm* AOwner)
    : TWinControl(AOwner, STATUSCLASSNAMEA, SBARS_SIZEGRIP | CCS_BOTTOM, 0),
      FFrame(DisplayFrame()) {
  SetWindowSubclass(FWindow, &TStatusBar::BarProc, 0, reinterpret_cast<DWORD_PTR>(this));
  OpenTheme();
}

TStatusBar::~TStatusBar() {
  if (FTimerSet) KillTimer(FWindow, reinterpret_cast<UINT_PTR>(this));
  RemoveWindowSubclass(FWindow, &TStatusBar::BarProc, 0);
  CloseTheme();
}

void TStatusBar::OpenTheme() {
  CloseTheme();
  const TUxTheme& Ux = UxTheme();
  if (Ux.Complete() && Ux.IsAppThemed()) FTheme = Ux.OpenThemeData(FWindow, L"Status");
}

void TStatusBar::CloseTheme() {
  if (FTheme) UxTheme().CloseThemeData(static_cast<HTHEME>(FTheme));
  FTheme = nullptr;
}

void TStatusBar::SetPanelWidths(const int* Widths, int Count) {
  FPanels = std::clamp(Count, 0, kMaxPanels);
  int Right = 0;
  for (int I = 0; I < FPanels; ++I) FEdges[I] = Right += Widths[I];
  SendMessageW(FWindow, SB_SETPARTS, FPanels, reinterpret_cast<LPARAM>(FEdges));
}

void TStatusBar::SetHeight(int Pixels) {
  FHeight = Pixels;
  // The control no longer sizes and places itself: Dock does.
  const LONG_PTR Style = GetWindowLongPtrW(FWindow, GWL_STYLE);
  SetWindowLongPtrW(FWindow, GWL_STYLE,
                    Pixels > 0 ? Style | CCS_NORESIZE : Style & ~LONG_PTR{CCS_NORESIZE});
  Dock();
}

// Frames are counted on one grid from the counter's zero, not from the last
// paint: a late paint does not push the frames after it later as well.
std::int64_t TStatusBar::FrameOf(double Time) const {
  return static_cast<std::int64_t>(std::floor(Time / FFrame));
}

// Nothing reaches the window per text: under Wine every SB_SETTEXT paints
// the bar there and then, and each window call is a trip to the server.
// The texts go in once a frame, in one paint. The first packet of a frame
// that has not been painted yet brings them, through the form's flush once
// its handler has set all its texts; a text that comes in a frame already
// painted waits for the timer of the next frame, unless a packet of that
// frame comes first.
void TStatusBar::SetPanelText(int Index, const std::string& Text) {
  if (Index < 0 || Index >= FPanels || FPending[Index] == Text) return;
  FPending[Index] = Text;
  FStale = true;
  const double Now = Seconds();
  if (FrameOf(Now) > FLastFrame) {
    Form()->RequestFlush();
    return;
  }
  if (!FTimerSet) ArmTimer(Now);
}

void TStatusBar::Flush() {
  const double Now = Seconds();
  if (FrameOf(Now) > FLastFrame)
    PaintChanged();
  else if (FStale && !FTimerSet)
    ArmTimer(Now);
}

// A timer for the start of the next frame; the flush it calls arms it again
// should it come early.
void TStatusBar::ArmTimer(double Now) {
  const double Wait = static_cast<double>(FLastFrame + 1) * FFrame - Now;
  const auto Milliseconds = static_cast<UINT>(std::max(1.0, std::ceil(Wait * 1000.0)));
  FTimerSet =
      SetTimer(FWindow, reinterpret_cast<UINT_PTR>(this), Milliseconds, &TStatusBar::FrameDue) != 0;
  if (!FTimerSet) Form()->RequestFlush();  // no timer: asks again until the frame comes
}

void CALLBACK TStatusBar::FrameDue(HWND Window, UINT, UINT_PTR Id, DWORD) {
  KillTimer(Window, Id);
  auto* Self = reinterpret_cast<TStatusBar*>(Id);
  Self->FTimerSet = false;
  // A packet already waiting goes first: its dot is not held up by the
  // paint, and its texts come in the same paint, through the form's flush.
  if (HIWORD(GetQueueStatus(QS_POSTMESSAGE)) & QS_POSTMESSAGE) {
    Self->Form()->RequestFlush();
    return;
  }
  Self->Flush();
}

// Puts the pending texts into the control with its own repaint held back.
// Each goes as a message through the window's subclass chain, so that every
// subclass (ours, and any added after it) sees it and the control stores it.
void TStatusBar::StoreTexts() {
  if (!FStale || FStoring) return;
  FStale = false;
  // Switching redraw off drops what waits to be painted: it is asked for again.
  RECT Waiting;
  const bool Waits = GetUpdateRect(FWindow, &Waiting, FALSE) != FALSE;
  SendMessageW(FWindow, WM_SETREDRAW, FALSE, 0);
  FStoring = true;
  for (int I = 0; I < FPanels; ++I) {
    if (FPending[I] == FShown[I]) continue;
    FShown[I] = FPending[I];
    const std::wstring Text = Widen(FShown[I]);
    SendMessageW(FWindow, SB_SETTEXTW, I, reinterpret_cast<LPARAM>(Text.c_str()));
    if (FLayout.Valid && I < FLayout.Parts) {
      FLayout.Texts[I] = Text;
      UnionRect(&FUnpainted, &FUnpainted, &FLayout.Rects[I]);
    } else {
      GetClientRect(FWindow, &FUnpainted);
    }
  }
  FStoring = false;
  SendMessageW(FWindow, WM_SETREDRAW, TRUE, 0);
  if (Waits) InvalidateRect(FWindow, &Waiting, FALSE);
}

void TStatusBar::PaintChanged() {
  if (FTimerSet) {
    KillTimer(FWindow, reinterpret_cast<UINT_PTR>(this));
    FTimerSet = false;
  }
  StoreTexts();
  if (IsRectEmpty(&FUnpainted)) return;
  InvalidateRect(FWindow, &FUnpainted, FALSE);
  FUnpainted = {};
  FLastFrame = FrameOf(Seconds());
  UpdateWindow(FWindow);
}

// After any change of size the control lays its parts out again for the new
// client area (with CCS_NORESIZE it does not do so itself) and the whole bar
// is painted again: the grip and the last part move with the right edge,
// and every part's height follows the bar's.
void TStatusBar::SizeChanged() {
  RECT Client;
  if (!GetClientRect(FWindow, &Client)) return;
  if (Client.right == FSize.cx && Client.bottom == FSize.cy) return;
  FSize = {Client.right, Client.bottom};
  if (FPanels > 0) DefSubclassProc(FWindow, SB_SETPARTS, FPanels, reinterpret_cast<LPARAM>(FEdges));
  FLayout.Valid = false;
  InvalidateRect(FWindow, nullptr, FALSE);
}

// Whoever reads a text from the control gets the latest, painted or not.
LRESULT CALLBACK TStatusBar::BarProc(HWND Window, UINT Msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                     DWORD_PTR Data) {
  auto* Self = reinterpret_cast<TStatusBar*>(Data);
  switch (Msg) {
    case SB_GETTEXTA:
    case SB_GETTEXTW:
    case SB_GETTEXTLENGTHA:
    case SB_GETTEXTLENGTHW:
      Self->StoreTexts();
      break;
    case SB_SETTEXTA:
    case SB_SETTEXTW:
      if (!Self->FStoring) Self->FLayout.Valid = false;
      break;
    case SB_SETPARTS:
    case SB_SETMINHEIGHT:
    case SB_SIMPLE:
    case WM_SETFONT:
    case WM_SETTINGCHANGE:
    case kDpiChangedAfterParent:
      Self->FLayout.Valid = false;
      break;
    case WM_SIZE:
    case WM_WINDOWPOSCHANGED: {
      const LRESULT Result = DefSubclassProc(Window, Msg, wParam, lParam);
      Self->SizeChanged();
      return Result;
    }
    case WM_SYSCOLORCHANGE:
      Self->FLayout.Valid = false;  // the panes are drawn again in the new colours
      break;
    case WM_THEMECHANGED:
      Self->OpenTheme();
      Self->FLayout.Valid = false;
      InvalidateRect(Window, nullptr, FALSE);
      break;
    case WM_ERASEBKGND:
      return 1;  // the paint fills every pixel
    case WM_PRINTCLIENT:
      Self->PaintBar(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_PAINT:
      if (wParam) {
        Self->PaintBar(reinterpret_cast<HDC>(wParam));
      } else {
        PAINTSTRUCT Paint;
        if (HDC DC = BeginPaint(Window, &Paint)) {
          Self->PaintBar(DC);
          EndPaint(Window, &Paint);
        }
      }
      return 0;
    default:
      break;
  }
  return DefSubclassProc(Window, Msg, wParam, lParam);
}

void TStatusBar::ReadLayout() {
  FLayout.Font = reinterpret_cast<HFONT>(DefSubclassProc(FWindow, WM_GETFONT, 0, 0));
  FLayout.Dpi = WindowDpi(FWindow);
  FLayout.Parts =
      std::clamp(static_cast<int>(DefSubclassProc(FWindow, SB_GETPARTS, 0, 0)), 0, kMaxPanels);
  for (int I = 0; I < FLayout.Parts; ++I) {
    RECT& Part = FLayout.Rects[I];
    if (!DefSubclassProc(FWindow, SB_GETRECT, I, reinterpret_cast<LPARAM>(&Part))) Part = {};
    const int Length = LOWORD(DefSubclassProc(FWindow, SB_GETTEXTLENGTHW, I, 0));
    std::wstring& Text = FLayout.Texts[I];
    Text.assign(static_cast<std::size_t>(Length) + 1, L'\0');
    DefSubclassProc(FWindow, SB_GETTEXTW, I, reinterpret_cast<LPARAM>(Text.data()));
    Text.resize(wcsnlen(Text.c_str(), static_cast<std::size_t>(Length)));
  }
  FLayout.Valid = true;
  FPanesValid = false;
}

// Plain GDI calls cost microseconds where the control's own paint costs
// milliseconds under Wine. With a visual style active, the panes and the
// grip are the style's own parts, as every other control's are.
void TStatusBar::PaintBar(HDC DC) {
  if (!FLayout.Valid) ReadLayout();
  RECT Client;
  GetClientRect(FWindow, &Client);
  if (Client.right <= 0 || Client.bottom <= 0) return;
  const bool Grip =
      (GetWindowLongPtrW(FWindow, GWL_STYLE) & SBARS_SIZEGRIP) && !IsZoomed(GetParent(FWindow));
  if (!FPanesValid || FPanesGrip != Grip || FPanesSize.cx != Client.right ||
      FPanesSize.cy != Client.bottom) {
    if (!FPanesDC) FPanesDC.Reset(CreateCompatibleDC(DC));
    if (FPanesDC && (FPanesSize.cx != Client.right || FPanesSize.cy != Client.bottom)) {
      // The bitmap is compatible with the screen: the DC a WM_PRINTCLIENT
      // brings may hold any bitmap.
      TWindowDC Screen(FWindow);
      TUniqueBitmap Bitmap(CreateCompatibleBitmap(Screen.Get(), Client.right, Client.bottom));
      if (Bitmap) {
        SelectObject(FPanesDC.Get(), Bitmap.Get());
        FPanes = std::move(Bitmap);
        FPanesSize = {Client.right, Client.bottom};
      } else {
        FPanesSize = {0, 0};
      }
    }
    FPanesValid = FPanesDC && FPanesSize.cx == Client.right && FPanesSize.cy == Client.bottom;
    if (FPanesValid) DrawPanes(FPanesDC.Get(), Client, Grip);
    FPanesGrip = Grip;
  }
  if (FPanesValid)
    BitBlt(DC, 0, 0, Client.right, Client.bottom, FPanesDC.Get(), 0, 0, SRCCOPY);
  else
    DrawPanes(DC, Client, Grip);

  const int Dpi = FLayout.Dpi;
  auto S = [Dpi](int Design) { return ScaleToDpi(Design, Dpi); };
  const HTHEME Theme = static_cast<HTHEME>(FTheme);
  const TUxTheme& Ux = UxTheme();
  const HGDIOBJ OldFont =
      SelectObject(DC, FLayout.Font ? FLayout.Font : GetStockObject(DEFAULT_GUI_FONT));
  const int OldMode = SetBkMode(DC, TRANSPARENT);
  const COLORREF OldColour = SetTextColor(DC, GetSysColor(COLOR_BTNTEXT));
  for (int I = 0; I < FLayout.Parts; ++I) {
    const RECT& Part = FLayout.Rects[I];
    const std::wstring& Text = FLayout.Texts[I];
    if (Text.empty()) continue;
    RECT Inside{Part.left + S(3), Part.top, Part.right - S(2), Part.bottom};
    constexpr UINT Format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    if (Theme)
      Ux.DrawThemeText(Theme, DC, SP_PANE, 0, Text.c_str(), static_cast<int>(Text.size()), Format,
                       0, &Inside);
    else
      DrawTextW(DC, Text.c_str(), static_cast<int>(Text.size()), &Inside, Format);
  }
  SetTextColor(DC, OldColour);
  SetBkMode(DC, OldMode);
  SelectObject(DC, OldFont);
}

// Everything but the texts.
void TStatusBar::DrawPanes(HDC DC, const RECT& Client, bool Grip) {
  const int Dpi = FLayout.Dpi;
  auto S = [Dpi](int Design) { return ScaleToDpi(Design, Dpi); };
  const HTHEME Theme = static_cast<HTHEME>(FTheme);
  const TUxTheme& Ux = UxTheme();
  if (Theme)
    Ux.DrawThemeBackground(Theme, DC, 0, 0, &Client, nullptr);
  else
    FillRect(DC, &Client, GetSysColorBrush(COLOR_BTNFACE));
  for (int I = 0; I < FLayout.Parts; ++I) {
    const RECT& Part = FLayout.Rects[I];
    const bool Last = I + 1 == FLayout.Parts;
    if (Theme) {
      Ux.DrawThemeBackground(Theme, DC, Last && Grip ? SP_GRIPPERPANE : SP_PANE, 0, &Part, nullptr);
    } else if (!Last) {
      RECT Separator{Part.right - S(2), Part.top + S(1), Part.right, Part.bottom - S(1)};
      DrawEdge(DC, &Separator, EDGE_ETCHED, BF_LEFT);
    }
  }
  if (Grip) {
    // The grip at the window's density, as the layout reserves it.
    const int Size = std::min<int>(SystemMetricForDpi(SM_CXVSCROLL, Dpi), Client.bottom);
    RECT Box{Client.right - Size, Client.bottom - Size, Client.right, Client.bottom};
    if (Theme)
      Ux.DrawThemeBackground(Theme, DC, SP_GRIPPER, 0, &Box, nullptr);
    else
      DrawFrameControl(DC, &Box, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
  }
}

std::string TStatusBar::PanelText(int Index) const {
  const auto Length = LOWORD(SendMessageW(FWindow, SB_GETTEXTLENGTHW, Index, 0));
  std::wstring Text(static_cast<std::size_t>(Length) + 1, L'\0');
  SendMessageW(FWindow, SB_GETTEXTW, Index, reinterpret_cast<LPARAM>(Text.data()));
  Text.resize(wcsnlen(Text.c_str(), Length));
  return Narrow(Text);
}

void TStatusBar::Dock() {
  if (FHeight > 0) {
    RECT Client;
    GetClientRect(Form()->Handle(), &Client);
    SetBounds(0, Client.bottom - FHeight, Client.right, FHeight);
    SendMessageW(FWindow, WM_SIZE, 0, 0);
    return;
  }
  SendMessageW(FWindow, WM_SIZE, 0, 0);
  RECT R;
  GetWindowRect(FWindow, &R);
  MapWindowPoints(nullptr, Form()->Handle(), reinterpret_cast<POINT*>(&R), 2);
  // Record where the bar put itself, without moving the window again.
  SetBounds(R.left, R.top, R.right - R.left, R.bottom - R.top);
}
