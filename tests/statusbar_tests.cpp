// The status bar as a user sees it after resizes, and its texts as a reader
// of the control (SB_GETTEXT, the copied report, another subclass) sees them.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <uxtheme.h>

#include <string>
#include <vector>

#include "Handles.h"
#include "WindowFixture.h"

namespace {

// What the bar shows on the screen, pixel by pixel.
std::vector<DWORD> BarPixels(HWND Bar) {
  RECT Client;
  GetClientRect(Bar, &Client);
  const int W = Client.right, H = Client.bottom;
  std::vector<DWORD> Pixels(static_cast<std::size_t>(W) * H);
  TWindowDC Source(Bar);
  TUniqueMemoryDC Memory(CreateCompatibleDC(Source.Get()));
  BITMAPINFO Info{};
  Info.bmiHeader = {sizeof(BITMAPINFOHEADER), W, -H, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* Bits = nullptr;
  TUniqueBitmap Bitmap(CreateDIBSection(Memory.Get(), &Info, DIB_RGB_COLORS, &Bits, nullptr, 0));
  if (!Bitmap) return {};
  TSelectObject Select(Memory.Get(), Bitmap.Get());
  BitBlt(Memory.Get(), 0, 0, W, H, Source.Get(), 0, 0, SRCCOPY);
  GdiFlush();
  const auto* Raw = static_cast<const DWORD*>(Bits);
  for (std::size_t I = 0; I < Pixels.size(); ++I) Pixels[I] = Raw[I] & 0xFFFFFF;
  return Pixels;
}

// The bar laid out and painted from scratch: the control lays its parts out
// again for its present size, and every pixel is painted.
std::vector<DWORD> FullRepaint(HWND Bar) {
  int Edges[16];
  const int Parts =
      static_cast<int>(SendMessageW(Bar, SB_GETPARTS, 16, reinterpret_cast<LPARAM>(Edges)));
  SendMessageW(Bar, SB_SETPARTS, Parts, reinterpret_cast<LPARAM>(Edges));
  RedrawWindow(Bar, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  return BarPixels(Bar);
}

// Gathers what the system asks the bar to paint. Where the system keeps a
// resized window's old pixels (Windows does, for a window class without
// CS_HREDRAW), only a paint of the whole bar makes the new picture whole.
LRESULT CALLBACK GatherPaints(HWND Window, UINT Msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                              DWORD_PTR Data) {
  if (Msg == WM_PAINT && !wParam) {
    const HRGN Painted = reinterpret_cast<HRGN>(Data);
    TUniqueRegion Waiting(CreateRectRgn(0, 0, 0, 0));
    if (GetUpdateRgn(Window, Waiting.Get(), FALSE) != ERROR)
      CombineRgn(Painted, Painted, Waiting.Get(), RGN_OR);
  }
  return DefSubclassProc(Window, Msg, wParam, lParam);
}

// Whether every pixel of the bar that the window shows was painted.
bool Covers(HRGN Painted, HWND Bar) {
  RECT Client, Window, Shown;
  GetClientRect(Bar, &Client);
  GetClientRect(GetParent(Bar), &Window);
  MapWindowPoints(GetParent(Bar), Bar, reinterpret_cast<POINT*>(&Window), 2);
  IntersectRect(&Shown, &Client, &Window);
  TUniqueRegion Left(CreateRectRgnIndirect(&Shown));
  return CombineRgn(Left.Get(), Left.Get(), Painted, RGN_DIFF) == NULLREGION;
}

std::wstring WideText(HWND Bar, int Index) {
  const auto Length = LOWORD(SendMessageW(Bar, SB_GETTEXTLENGTHW, Index, 0));
  std::wstring Text(Length + 1u, L'\0');
  SendMessageW(Bar, SB_GETTEXTW, Index, reinterpret_cast<LPARAM>(Text.data()));
  Text.resize(Length);
  return Text;
}

class StatusBarTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    Bar = Form->statBar->WindowHandle();
    // Texts in every panel, as when the pen has left the tablet.
    const char* Texts[] = {"Pen is out", "512:384",    "Pressure: 0",
                           "Button: 0",  "Context: 1", "Status: 0"};
    for (int I = 0; I < 6; ++I) Form->statBar->SetPanelText(I, Texts[I]);
    Settle();
  }
  // Every waiting frame and repaint done.
  void Settle() {
    const DWORD End = GetTickCount() + static_cast<DWORD>(3000 * Form->statBar->FramePeriod());
    do {
      App->ProcessMessages();
      Sleep(5);
    } while (GetTickCount() < End);
    App->ProcessMessages();
  }
  HWND Bar = nullptr;
};

// The bar's right end (the grip and the end of the last pane) as a block of
// pixels, top to bottom.
std::vector<DWORD> RightEnd(HWND Bar, int Width) {
  RECT Client;
  GetClientRect(Bar, &Client);
  const std::vector<DWORD> All = BarPixels(Bar);
  std::vector<DWORD> End;
  for (int Y = 0; Y < Client.bottom; ++Y)
    for (int X = Client.right - Width; X < Client.right; ++X)
      End.push_back(All[static_cast<std::size_t>(Y) * Client.right + X]);
  return End;
}

// The bar keeps its panes and grip as drawn until something changes them;
// after every change of width the right end must be the one the bar showed
// at first, now at the new edge, and never the old picture.
TEST_F(StatusBarTest, RightEndFollowsTheEdge) {
  constexpr int kEnd = 24;
  const std::vector<DWORD> First = RightEnd(Bar, kEnd);
  ASSERT_FALSE(First.empty());
  const HWND Window = Form->Handle();
  for (const int Change : {40, 40, -25, 120, -175}) {
    RECT Outer;
    GetWindowRect(Window, &Outer);
    SetWindowPos(Window, nullptr, 0, 0, Outer.right - Outer.left + Change, Outer.bottom - Outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Settle();
    EXPECT_EQ(RightEnd(Bar, kEnd), First) << "after a change of " << Change;
  }
}

// Dragging an edge resizes the window step by step; a new height of the bar
// comes with a change of density or font. Each time, what the bar shows
// must be what a full repaint of it shows: no grip left behind, and every
// part and separator at the new size. The bar's own width changes stand for
// a system that keeps a resized window's old pixels, as Windows does for a
// class without CS_HREDRAW (Wine here repaints a resized bar whole anyway).
TEST_F(StatusBarTest, ShowsAfterEveryResizeWhatAFullRepaintShows) {
  struct {
    const char* Name;
    int Width, Height;  // change of the window's size, per step
    int BarWidth;       // change of the bar's width alone, per step
    int Steps;
    int BarHeight;  // change of the bar's height, once
  } const Cases[] = {
      {"window wider in three steps", 24, 0, 0, 3, 0},
      {"window narrower in two steps", -30, 0, 0, 2, 0},
      {"window taller", 0, 40, 0, 1, 0},
      {"window wider and shorter", 50, -20, 0, 1, 0},
      {"bar narrower in three steps", 0, 0, -24, 3, 0},
      {"bar wider in three steps", 0, 0, 16, 3, 0},
      {"taller bar", 0, 0, 0, 0, 7},
      {"lower bar", 0, 0, 0, 0, -7},
      {"wider with a taller bar", 0, 0, 24, 1, 5},
      {"bar back to the window's width and the design's height", 0, 0, 0, 0, -5},
  };
  const HWND Window = Form->Handle();
  TStatusBar& Status = *Form->statBar;
  TUniqueRegion Painted(CreateRectRgn(0, 0, 0, 0));
  ASSERT_TRUE(SetWindowSubclass(Bar, &GatherPaints, 2, reinterpret_cast<DWORD_PTR>(Painted.Get())));
  for (const auto& C : Cases) {
    for (int Step = 0; Step < C.Steps; ++Step) {
      SetRectRgn(Painted.Get(), 0, 0, 0, 0);
      RECT Before, After;
      GetClientRect(Bar, &Before);
      if (C.BarWidth) {
        Status.SetBounds(Status.Left(), Status.Top(), Status.Width() + C.BarWidth, Status.Height());
      } else {
        RECT Outer;
        GetWindowRect(Window, &Outer);
        SetWindowPos(Window, nullptr, 0, 0, Outer.right - Outer.left + C.Width,
                     Outer.bottom - Outer.top + C.Height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      GetClientRect(Bar, &After);
      Settle();
      // A bar that only moved keeps its picture.
      if (!EqualRect(&Before, &After)) {
        EXPECT_TRUE(Covers(Painted.Get(), Bar)) << C.Name << ", step " << Step << ": painted whole";
      }
    }
    if (C.BarHeight) {
      SetRectRgn(Painted.Get(), 0, 0, 0, 0);
      Status.SetHeight(Status.Height() + C.BarHeight);  // docks it across the window again
      Settle();
      EXPECT_TRUE(Covers(Painted.Get(), Bar)) << C.Name << ": painted whole";
    }
    const std::vector<DWORD> Shown = BarPixels(Bar);
    const std::vector<DWORD> Full = FullRepaint(Bar);
    ASSERT_FALSE(Full.empty()) << C.Name;
    ASSERT_EQ(Shown.size(), Full.size()) << C.Name;
    std::size_t Differ = 0;
    for (std::size_t I = 0; I < Full.size(); ++I) Differ += Shown[I] != Full[I];
    EXPECT_EQ(Differ, 0u) << C.Name << ": pixels that differ from a full repaint";
  }
  RemoveWindowSubclass(Bar, &GatherPaints, 2);
}

// Records the texts that reach the control through the window's subclass
// chain, below the bar's own subclass.
LRESULT CALLBACK RecordTexts(HWND Window, UINT Msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                             DWORD_PTR Data) {
  auto& Seen = *reinterpret_cast<std::vector<std::wstring>*>(Data);
  if (Msg == SB_SETTEXTW && LOBYTE(wParam) == 2)
    Seen.push_back(reinterpret_cast<const wchar_t*>(lParam));
  if (Msg == SB_SETTEXTA && LOBYTE(wParam) == 2) {
    const std::string Narrow = reinterpret_cast<const char*>(lParam);
    Seen.push_back(std::wstring(Narrow.begin(), Narrow.end()));
  }
  return DefSubclassProc(Window, Msg, wParam, lParam);
}

TEST_F(StatusBarTest, TextsGoThroughTheSubclassChainAndReadersGetTheLatest) {
  std::vector<std::wstring> Seen;
  ASSERT_TRUE(SetWindowSubclass(Bar, &RecordTexts, 1, reinterpret_cast<DWORD_PTR>(&Seen)));
  // A burst: the later texts arrive within the frame already painted.
  for (const char* Text : {"Pressure: 1", "Pressure: 22", "Pressure: 333"})
    Form->statBar->SetPanelText(2, Text);
  Settle();
  ASSERT_FALSE(Seen.empty()) << "the control got its text through the chain";
  EXPECT_EQ(Seen.back(), L"Pressure: 333");
  char Ansi[64] = "";
  SendMessageA(Bar, SB_GETTEXTA, 2, reinterpret_cast<LPARAM>(Ansi));
  EXPECT_STREQ(Ansi, "Pressure: 333");
  EXPECT_EQ(WideText(Bar, 2), L"Pressure: 333");

  // Read before its frame comes: the reader still gets the latest.
  Form->statBar->SetPanelText(2, "Pressure: 4444");
  EXPECT_EQ(WideText(Bar, 2), L"Pressure: 4444");
  Form->statBar->SetPanelText(2, "Pressure: 55555");
  const std::string Report = Form->ReportText();
  EXPECT_NE(Report.find("\n  3: Pressure: 55555\n"), std::string::npos) << Report;
  EXPECT_EQ(Seen.back(), L"Pressure: 55555");
  RemoveWindowSubclass(Bar, &RecordTexts, 1);
}

// Texts are read as UTF-16 and converted: an ANSI read sized by a length in
// UTF-16 units overruns where a character takes two bytes.
TEST_F(StatusBarTest, NonAsciiTextsReadBackWhole) {
  if (GetACP() != 1252) GTEST_SKIP() << "the texts below are written in code page 1252";
  struct {
    const char* Ansi;
    const wchar_t* Wide;
  } const Cases[] = {
      {"Gr\xF6\xDF"
       "e: 12 \xB0",
       L"Gr\u00F6\u00DFe: 12 \u00B0"},
      {"\x80 \x85 \x99", L"\u20AC \u2026 \u2122"},
      {"", L""},
  };
  for (const auto& C : Cases) {
    Form->statBar->SetPanelText(4, C.Ansi);
    EXPECT_EQ(WideText(Bar, 4), C.Wide) << C.Ansi;
    EXPECT_EQ(Form->statBar->PanelText(4), C.Ansi);
  }
}

// The visual style's parts where the system has a style active, plain GDI
// where not (as under Wine without a theme).
TEST_F(StatusBarTest, ThemedExactlyWhereAStyleIsActive) {
  HMODULE Ux = LoadLibraryExW(L"uxtheme.dll", nullptr, 0x00000800);
  const auto AppThemed = Ux ? reinterpret_cast<BOOL(WINAPI*)()>(
                                  reinterpret_cast<void (*)()>(GetProcAddress(Ux, "IsAppThemed")))
                            : nullptr;
  const bool Expected = AppThemed && AppThemed();
  EXPECT_EQ(Form->statBar->Themed(), Expected);
  if (Ux) FreeLibrary(Ux);
}

}  // namespace
