// The main window at the screen density its Wine prefix was set to
// (PL_EXPECT_DPI, 96 when unset), with Wine's fonts or without them
// (PL_EXPECT_FONTS=no). run_at_density.sh prepares such a prefix.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Dpi.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "main.h"

namespace {

// A count of 0 stands for "not set" and falls back to 96, the density at which design pixels equal
// real ones.
int ExpectedDpi() {
  const unsigned Dpi = EnvCount("PL_EXPECT_DPI");
  return Dpi ? static_cast<int>(Dpi) : 96;
}

// Text starts zeroed, so an unset variable reads as an empty string and counts as fonts installed.
// Nothing but the exact value "no" turns the answer round.
bool WineFontsInstalled() {
  char Text[8] = {};
  GetEnvironmentVariableA("PL_EXPECT_FONTS", Text, sizeof(Text));
  return std::string(Text) != "no";
}

// Scales a length of the 96 DPI design. MulDiv rounds to the nearest pixel: 13 becomes 16 at 120
// (16.25) and 20 at 144 (19.5). Because of this rounding, S(a) - S(b) can differ from S(a - b), so
// the checks below scale edges and then subtract.
int S(int Design, int Dpi = ExpectedDpi()) { return MulDiv(Design, Dpi, 96); }

// Data carries the address of the caller's vector, which has to outlive the enumeration.
int CALLBACK CollectRasterHeight(const LOGFONTA*, const TEXTMETRICA* Metric, DWORD Type,
                                 LPARAM Data) {
  // TrueType and vector faces are passed over, as they have no fixed sizes to list.
  if (Type & RASTER_FONTTYPE)
    reinterpret_cast<std::vector<int>*>(Data)->push_back(Metric->tmHeight);
  // A nonzero result keeps the enumeration going; 0 would end it after the first font.
  return 1;
}

// The bitmap sizes (line heights) of MS Sans Serif that this system has.
std::vector<int> BitmapSansSerifHeights() {
  std::vector<int> Heights;
  LOGFONTA Query{};
  // With DEFAULT_CHARSET the enumeration covers every character set of the face, so the same
  // height may be listed more than once. The callers ask whether a height is there or whether the
  // list is empty, which repeats do not change.
  Query.lfCharSet = DEFAULT_CHARSET;
  lstrcpyA(Query.lfFaceName, "MS Sans Serif");
  TWindowDC Screen(nullptr);
  EnumFontFamiliesExA(Screen.Get(), &Query, &CollectRasterHeight,
                      reinterpret_cast<LPARAM>(&Heights), 0);
  return Heights;
}

// What GDI really selected for a font handle, which can differ from the face and size that were
// asked for.
struct TFontSeen {
  std::string Face;
  TEXTMETRICA Metric{};
};

// The font mapper may replace a missing face without any error. Selecting the font into a screen
// DC and asking that DC for its face and metrics shows the substitute, where the LOGFONT would
// repeat the request.
TFontSeen Inspect(HFONT Font) {
  TFontSeen Seen;
  TWindowDC Screen(nullptr);
  TSelectObject Select(Screen.Get(), Font);
  char Face[LF_FACESIZE] = {};
  GetTextFaceA(Screen.Get(), sizeof(Face), Face);
  GetTextMetricsA(Screen.Get(), &Seen.Metric);
  Seen.Face = Face;
  return Seen;
}

// Measures in the font as GDI realises it on the screen, so the width includes the effect of any
// substituted face.
int TextWidth(HFONT Font, const std::string& Text) {
  TWindowDC Screen(nullptr);
  TSelectObject Select(Screen.Get(), Font);
  SIZE Size{};
  GetTextExtentPoint32A(Screen.Get(), Text.data(), static_cast<int>(Text.size()), &Size);
  return Size.cx;
}

RECT ClientRect(HWND Window) {
  RECT R;
  GetClientRect(Window, &R);
  return R;
}

// Pixels of a window's client area, read in one go.
class TClientPixels {
 public:
  // Area is in client coordinates and must not be empty. The pixels are copied once, here, so
  // later painting of the window does not change what At, Extent and Count report.
  TClientPixels(HWND Window, const RECT& Area) : FArea(Area) {
    const int W = Area.right - Area.left, H = Area.bottom - Area.top;
    FPixels.resize(static_cast<std::size_t>(W) * H);
    TWindowDC Source(Window);
    TUniqueMemoryDC Memory(CreateCompatibleDC(Source.Get()));
    BITMAPINFO Info{};
    // The negative height makes the bitmap top-down, so its first row is the top one. At 32 bits a
    // pixel the rows need no padding, and W * H consecutive values cover the whole image.
    Info.bmiHeader = {sizeof(BITMAPINFOHEADER), W, -H, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* Bits = nullptr;
    TUniqueBitmap Bitmap(CreateDIBSection(Memory.Get(), &Info, DIB_RGB_COLORS, &Bits, nullptr, 0));
    TSelectObject Select(Memory.Get(), Bitmap.Get());
    BitBlt(Memory.Get(), 0, 0, W, H, Source.Get(), Area.left, Area.top, SRCCOPY);
    // GDI may batch its drawing, so the copy has to be flushed before the bitmap's memory is read
    // directly.
    GdiFlush();
    const auto* Raw = static_cast<const DWORD*>(Bits);
    // DIB pixels are 0x00RRGGBB; COLORREF is 0x00BBGGRR.
    for (std::size_t I = 0; I < FPixels.size(); ++I)
      FPixels[I] = RGB((Raw[I] >> 16) & 0xFF, (Raw[I] >> 8) & 0xFF, Raw[I] & 0xFF);
  }
  // X and Y are client coordinates, not offsets into the area, and must lie inside it. For an area
  // starting at 10, 20 and 30 wide, At(12, 21) reads element 1 * 30 + 2 = 32.
  COLORREF At(int X, int Y) const {
    return FPixels[static_cast<std::size_t>(Y - FArea.top) * (FArea.right - FArea.left) +
                   (X - FArea.left)];
  }
  // The bounding box of the pixels of one colour.
  RECT Extent(COLORREF Colour) const {
    // Starts inside out, so the first match sets all four sides. If the colour does not occur, the
    // box stays inside out. Right and bottom are the last matching pixels themselves, unlike a
    // usual RECT, so a box of one pixel has right equal to left.
    RECT Box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int Y = FArea.top; Y < FArea.bottom; ++Y)
      for (int X = FArea.left; X < FArea.right; ++X)
        if (At(X, Y) == Colour) {
          Box.left = std::min<LONG>(Box.left, X);
          Box.top = std::min<LONG>(Box.top, Y);
          Box.right = std::max<LONG>(Box.right, X);
          Box.bottom = std::max<LONG>(Box.bottom, Y);
        }
    return Box;
  }
  int Count(COLORREF Colour) const {
    return static_cast<int>(std::count(FPixels.begin(), FPixels.end(), Colour));
  }

 private:
  RECT FArea;
  std::vector<COLORREF> FPixels;
};

// The status panels' longest texts and the design's panel edges at 96 DPI.
const char* const kLongestPanelTexts[] = {"Pen in tablet area",   "-2147483648:-2147483648",
                                          "Pressure: 4294967295", "Button: 65535",
                                          "Context: 4294967295",  "Status: 31"};
// Right edges counted from the bar's left end, not widths: the second panel runs from 100 to 175
// and is 75 wide.
const int kDesignPanelEdges[] = {100, 175, 255, 335, 415, 465};

// The width of the icon a window shows, ICON_BIG or ICON_SMALL; 0 for none.
int IconWidth(HWND Window, WPARAM Which) {
  const auto Icon = reinterpret_cast<HICON>(SendMessageA(Window, WM_GETICON, Which, 0));
  ICONINFO Info{};
  if (!Icon || !GetIconInfo(Icon, &Info)) return 0;
  BITMAP Colour{};
  // A monochrome icon has no colour bitmap. Its mask has the icon's width, though twice its
  // height, so the width can be read from either.
  GetObjectA(Info.hbmColor ? Info.hbmColor : Info.hbmMask, sizeof(Colour), &Colour);
  // GetIconInfo hands out copies of both bitmaps, which the caller must delete. The icon itself
  // still belongs to the window and is left alone.
  if (Info.hbmColor) DeleteObject(Info.hbmColor);
  DeleteObject(Info.hbmMask);
  return Colour.bmWidth;
}

class DensityTest : public MainWindowFixture {
 protected:
  // How many pixels the bar is taller than its design height at this density. The layout checks
  // add this to the client height and pass it on when they place the controls.
  int StatusBarGrowth() { return Form->statBar->Height() - (S(kClientHeight96) - S(418)); }

  // The status bar as it must be at a density in the window's font: the
  // design's height, taller by what a line of the font needs beyond the
  // design's 13 pixels; every part at least its scaled design width and wide
  // enough for its longest text.
  void ExpectStatusBarFor(int Dpi) {
    const HWND Bar = Form->statBar->WindowHandle();
    const int Line = Inspect(Form->Font()).Metric.tmHeight;
    // Example at 120 DPI with a font line of 20 pixels: S(13) is 16, so the bar gets 4 pixels on
    // top of its scaled height. A line shorter than the design's never shrinks the bar.
    const int Height = S(kClientHeight96, Dpi) - S(418, Dpi) + std::max(0, Line - S(13, Dpi));
    EXPECT_EQ(Form->statBar->Height(), Height) << "at " << Dpi;
    // The control's own record and the real window are checked apart, since a status bar can size
    // itself and leave the two in disagreement.
    RECT Real;
    GetWindowRect(Bar, &Real);
    EXPECT_EQ(Real.bottom - Real.top, Height) << "the bar's window, at " << Dpi;
    int Edges[16] = {};
    // The message returns the number of parts, and the array has room for more than the six
    // expected. A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(SendMessageA(Bar, SB_GETPARTS, 16, reinterpret_cast<LPARAM>(Edges)), 6);
    for (int I = 0; I < 6; ++I) {
      // SB_GETPARTS reports right edges, so a width is the distance to the edge before it, and the
      // first part starts at 0.
      const int Width = Edges[I] - (I ? Edges[I - 1] : 0);
      const int Design = S(kDesignPanelEdges[I], Dpi) - (I ? S(kDesignPanelEdges[I - 1], Dpi) : 0);
      EXPECT_GE(Width, Design) << "part " << I << " at " << Dpi;
      EXPECT_GE(Width, TextWidth(Form->Font(), kLongestPanelTexts[I]) + 3 + 3)
          << kLongestPanelTexts[I] << " at " << Dpi;
    }
  }
};

TEST_F(DensityTest, ScreenHasTheDensityOfThePrefix) {
  TWindowDC Screen(nullptr);
  // The other tests take their expected numbers from ExpectedDpi. If the prefix really ran at
  // another density, their failures would say nothing about the layout, and this check shows that
  // cause directly.
  EXPECT_EQ(GetDeviceCaps(Screen.Get(), LOGPIXELSX), ExpectedDpi());
  EXPECT_EQ(GetDeviceCaps(Screen.Get(), LOGPIXELSY), ExpectedDpi());
  EXPECT_EQ(Form->Dpi(), ExpectedDpi());
}

TEST_F(DensityTest, FontIsABitmapSizeThatFitsOrATrueTypeSansSerif) {
  const TFontSeen Seen = Inspect(Form->Font());
  EXPECT_EQ(Seen.Face, Form->FontChoice().Face) << "the face really used is the one recorded";
  const std::vector<int> Heights = BitmapSansSerifHeights();
  // A bitmap font cannot be scaled, so one pixel of difference is allowed: at 120 DPI the target
  // is 16 and a height of 15, 16 or 17 fits.
  const bool BitmapFits =
      std::any_of(Heights.begin(), Heights.end(), [](int H) { return std::abs(H - S(13)) <= 1; });
  if (!WineFontsInstalled()) {
    EXPECT_TRUE(Heights.empty()) << "a prefix without Wine's fonts";
  }
  if (BitmapFits) {
    EXPECT_EQ(Seen.Face, "MS Sans Serif");
    EXPECT_FALSE(Seen.Metric.tmPitchAndFamily & TMPF_VECTOR) << "a bitmap font";
    EXPECT_LE(std::abs(Seen.Metric.tmHeight - S(13)), 1);
  } else {
    EXPECT_TRUE(Seen.Metric.tmPitchAndFamily & TMPF_TRUETYPE) << Seen.Face;
    // A TrueType face is judged by its character height, the line height less the internal
    // leading, because line heights differ from face to face. At 144 DPI the target is 16.5,
    // rounded to 17.
    EXPECT_EQ(Seen.Metric.tmHeight - Seen.Metric.tmInternalLeading, S(11)) << Seen.Face;
  }
  const TFontSeen Bold = Inspect(Form->BoldFont());
  // The bold font has to come from the same face, or the bold caption would look foreign beside
  // the others.
  EXPECT_EQ(Bold.Face, Seen.Face);
  EXPECT_GE(Bold.Metric.tmWeight, FW_BOLD);
  std::printf("density %d: font \"%s\", %s, line height %ld, character height %ld\n", ExpectedDpi(),
              Seen.Face.c_str(),
              Seen.Metric.tmPitchAndFamily & TMPF_TRUETYPE ? "TrueType" : "bitmap",
              Seen.Metric.tmHeight, Seen.Metric.tmHeight - Seen.Metric.tmInternalLeading);
}

TEST_F(DensityTest, LayoutIsTheDesignScaledEdgeByEdge) {
  const RECT Client = ClientRect(Form->Handle());
  const int GrowY = StatusBarGrowth();
  // Taller only by what a line of the font needs beyond the design's.
  const int Line = Inspect(Form->Font()).Metric.tmHeight;
  // Growth is held between two limits: the bar may never be lower than the design, nor taller than
  // the font calls for.
  EXPECT_GE(GrowY, 0);
  EXPECT_LE(GrowY, std::max(0, Line - S(13)));
  // The width is a lower limit, as the client area may be wider than the design. The checks that
  // follow therefore use the real W and H.
  EXPECT_GE(Client.right, S(kClientWidth96));
  EXPECT_EQ(Client.bottom, S(kClientHeight96) + GrowY);
  const int W = Client.right, H = Client.bottom;
  for (const DesignPlace& P : DesignPlaces(*Form))
    if (P.Control != Form->btRefresh)  // it may grow: below
      ExpectPlace(*Form, P.Control, ScaledPlace(P, W, H, ExpectedDpi(), GrowY));
  const RECT Bar = Form->statBar->BoundsRect();
  EXPECT_EQ(Bar.left, 0);
  EXPECT_EQ(Bar.top, S(418));
  EXPECT_EQ(Bar.right, W);
  EXPECT_EQ(Bar.bottom, H);
  // The refresh button keeps its place in the tree's lower right corner and
  // grows only to the left and upwards.
  const RECT Button = Form->btRefresh->BoundsRect();
  // Right and bottom are exact while left and top are upper limits, which lets a wider caption
  // move those two edges outwards. Left must still stay inside the tree, whose own left edge is at
  // S(2).
  EXPECT_EQ(Button.right, S(234));
  EXPECT_EQ(Button.bottom, S(404));
  EXPECT_LE(Button.left, S(144));
  EXPECT_LE(Button.top, S(385));
  EXPECT_GT(Button.left, S(2));
  EXPECT_EQ(Form->treeView->Indent(), S(19));
  // Header captions: their rows, and the start caption's right edge.
  struct {
    TLabel* Label;
    int Top;
  } const Rows[] = {{Form->lbTop1, 7},   {Form->lbTop2, 24},  {Form->lbTop3, 39},
                    {Form->lbTop4, 55},  {Form->lbTop1a, 7},  {Form->lbTop2a, 24},
                    {Form->lbTop3a, 39}, {Form->lbTop4a, 55}, {Form->lbStart, 60}};
  for (const auto& R : Rows) EXPECT_EQ(R.Label->Top(), S(R.Top)) << R.Label->Caption();
  EXPECT_EQ(Form->lbTop1->Left(), S(152));
  EXPECT_EQ(Form->lbTop2->Left(), S(138));
  // This caption is pinned by its right edge, so its left edge depends on the width of the text in
  // the current font.
  EXPECT_EQ(Form->lbStart->Left() + Form->lbStart->Width(), S(88));
  // The values may start further right than the design when a wide font makes the captions longer,
  // but never further left.
  for (TLabel* Value : {Form->lbTop1a, Form->lbTop2a, Form->lbTop3a, Form->lbTop4a})
    EXPECT_GE(Value->Left(), S(185));
  // Right-justified captions keep the design's gap to their values.
  for (TLabel* Caption : {Form->lbTop3, Form->lbTop4})
    EXPECT_EQ(Form->lbTop4a->Left() - (Caption->Left() + Caption->Width()), S(185) - S(179));
  // Status panels: never narrower than the design's.
  int Edges[16] = {};
  ASSERT_EQ(
      SendMessageA(Form->statBar->WindowHandle(), SB_GETPARTS, 16, reinterpret_cast<LPARAM>(Edges)),
      6);
  const auto& Design = kDesignPanelEdges;
  std::printf("density %d: client %ld x %ld, panel edges", ExpectedDpi(), Client.right,
              Client.bottom);
  for (int I = 0; I < 6; ++I) {
    EXPECT_GE(Edges[I] - (I ? Edges[I - 1] : 0), S(Design[I]) - (I ? S(Design[I - 1]) : 0)) << I;
    std::printf(" %d", Edges[I]);
  }
  std::printf(", value labels at %d, button %ld..%ld x %ld..%ld\n", Form->lbTop1a->Left(),
              Button.left, Button.right, Button.top, Button.bottom);
}

TEST_F(DensityTest, SmallestWindowIsTheDesignsScaled) {
  // Asks for far less than the minimum, so the size read back is the limit the window itself
  // enforces.
  SetWindowPos(Form->Handle(), nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
  App->ProcessMessages();
  RECT Window;
  GetWindowRect(Form->Handle(), &Window);
  // 380 and 260 are sizes of the whole window, frame included, not of the client area. The height
  // also takes in the growth of the status bar.
  EXPECT_EQ(Window.right - Window.left, S(380));
  EXPECT_EQ(Window.bottom - Window.top, S(260) + StatusBarGrowth());
  // The anchors still hold: the refresh button stays in the tree's corner.
  const RECT Tree = Form->treeView->BoundsRect(), Button = Form->btRefresh->BoundsRect();
  EXPECT_EQ(Tree.bottom - Button.bottom, S(407) - S(404));
}

TEST_F(DensityTest, EveryTextFitsInTheFontReallyUsed) {
  const HFONT Font = Form->Font();
  const int Line = Inspect(Font).Metric.tmHeight;
  // Header captions and values: sized to their text, on rows that do not
  // overlap, inside the header frame, apart from each other.
  const RECT Bevel = Form->Bevel1->BoundsRect();
  TLabel* const Captions[] = {Form->lbTop1, Form->lbTop2, Form->lbTop3, Form->lbTop4};
  TLabel* const Values[] = {Form->lbTop1a, Form->lbTop2a, Form->lbTop3a, Form->lbTop4a};
  // The longest captions go in before anything is measured, because the labels take their size and
  // position from their text.
  Form->lbTop4->SetCaption("extension name:");
  for (TLabel* V : Values) V->SetCaption("No active Tablet found");
  for (int I = 0; I < 4; ++I) {
    TLabel* C = Captions[I];
    TLabel* V = Values[I];
    // The first caption is the one drawn bold, and measuring it in the normal font would ask for
    // too little width.
    const HFONT CaptionFont = C == Form->lbTop1 ? Form->BoldFont() : Font;
    EXPECT_GE(C->Width(), TextWidth(CaptionFont, C->Caption())) << C->Caption();
    EXPECT_GE(V->Width(), TextWidth(Font, V->Caption()));
    EXPECT_EQ(C->Height(), Line);
    EXPECT_GE(V->Left() - (C->Left() + C->Width()), S(4)) << C->Caption() << " runs into its value";
    EXPECT_GE(C->Left(), Bevel.left + S(8)) << C->Caption();
    EXPECT_LE(V->Left() + V->Width(), Bevel.right - S(2)) << "value beside " << C->Caption();
    EXPECT_LE(C->Top() + C->Height(), Bevel.bottom - 1) << C->Caption();
    if (I > 0) {
      // Neighbouring rows may share one pixel line, as rounding each row's top separately can
      // bring two rows that close.
      EXPECT_LE(Captions[I - 1]->Top() + Captions[I - 1]->Height(), C->Top() + 1);
    }
  }
  // The refresh button's caption, inside its edges and focus frame.
  const RECT Button = Form->btRefresh->BoundsRect();
  EXPECT_LE(TextWidth(Font, Form->btRefresh->Caption()) + 8, Button.right - Button.left);
  EXPECT_LE(Line + 4, Button.bottom - Button.top);
  // Status panels, each with its longest text, inside its sunken edge and
  // the three pixels the bar leaves before a text.
  const HWND Bar = Form->statBar->WindowHandle();
  const auto& Longest = kLongestPanelTexts;
  for (int I = 0; I < 6; ++I) Form->statBar->SetPanelText(I, Longest[I]);
  App->ProcessMessages();
  const RECT BarRect = ClientRect(Bar);
  for (int I = 0; I < 6; ++I) {
    EXPECT_EQ(Form->statBar->PanelText(I), Longest[I]);
    RECT Part{};
    SendMessageA(Bar, SB_GETRECT, I, reinterpret_cast<LPARAM>(&Part));
    EXPECT_LE(TextWidth(Font, Longest[I]) + 3 + 3, Part.right - Part.left) << Longest[I];
    EXPECT_LE(Line, Part.bottom - Part.top) << Longest[I];
    // The last part has to end short of the bar's right edge, leaving a strip half a scroll bar
    // wide without text.
    EXPECT_LE(Part.right, BarRect.right - GetSystemMetrics(SM_CXVSCROLL) / 2) << Longest[I];
  }
  // "Start" and "Stop" lie on the picture's transparent corner: every pixel
  // of their text shows, none is covered by the picture.
  for (const char* Caption : {"Start", "Stop"}) {
    Form->lbStart->SetCaption(Caption);
    // RDW_UPDATENOW paints before the call returns, so the pixels read next already show the new
    // caption.
    RedrawWindow(Form->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const RECT R = Form->lbStart->BoundsRect();
    EXPECT_GE(R.left, Form->spbtStart->Left());
    const TClientPixels Shown(Form->Handle(), R);
    // The same text drawn alone, in the same font and colour.
    TWindowDC Screen(nullptr);
    TUniqueMemoryDC Memory(CreateCompatibleDC(Screen.Get()));
    // Made from the screen DC: a fresh memory DC holds a monochrome bitmap, and a surface
    // compatible with that would lose the colours.
    TUniqueBitmap Surface(CreateCompatibleBitmap(Screen.Get(), R.right - R.left, R.bottom - R.top));
    TSelectObject SelectBitmap(Memory.Get(), Surface.Get());
    TSelectObject SelectFont(Memory.Get(), Font);
    RECT Local{0, 0, R.right - R.left, R.bottom - R.top};
    // The reference needs the same background as the window behind the caption, so that the glyph
    // edges come out alike in both drawings.
    TUniqueBrush Back(CreateSolidBrush(0xC8EECD));
    FillRect(Memory.Get(), &Local, Back.Get());
    SetBkMode(Memory.Get(), TRANSPARENT);
    SetTextColor(Memory.Get(), GetSysColor(COLOR_WINDOWTEXT));
    DrawTextA(Memory.Get(), Caption, -1, &Local, DT_NOPREFIX | DT_SINGLELINE | DT_RIGHT);
    int Alone = 0;
    for (int Y = 0; Y < Local.bottom; ++Y)
      for (int X = 0; X < Local.right; ++X)
        Alone += GetPixel(Memory.Get(), X, Y) == GetSysColor(COLOR_WINDOWTEXT);
    // Makes sure the reference drew something, or the comparison below would also pass with 0 on
    // both sides.
    EXPECT_GT(Alone, 0);
    // Equal counts mean no text pixel is hidden. Fewer in the window would mean that the picture
    // or the label's edge cuts into the caption.
    EXPECT_EQ(Shown.Count(GetSysColor(COLOR_WINDOWTEXT)), Alone) << Caption;
  }
}

TEST_F(DensityTest, PicturesAreDrawnForTheScaling) {
  int Percent = 100;
  // Ends with the largest step that does not exceed the density: 144 DPI gives 14400 >= 150 * 96
  // and picks 150, while 168 DPI also stays at 150 because 200 would need 19200.
  for (int P : {125, 150, 200})
    if (ExpectedDpi() * 100 >= P * 96) Percent = P;
  // Adding 50 before the division rounds to the nearest pixel: 77 at 150 per cent is (11550 + 50)
  // / 100 = 116.
  EXPECT_EQ(Form->spbtStart->PictureWidth(), (77 * Percent + 50) / 100);
  EXPECT_EQ(Form->spbtStart->PictureHeight(), (71 * Percent + 50) / 100);
  EXPECT_LE(Form->spbtStart->PictureWidth(), Form->spbtStart->Width());
  EXPECT_LE(Form->spbtStart->PictureHeight(), Form->spbtStart->Height());
  // The icon at the size the system asks for at this density, which the
  // icon file holds as drawn (16 and 32 at 100, 125, 150 and 200 per cent).
  const auto Icon = reinterpret_cast<HICON>(SendMessageA(Form->Handle(), WM_GETICON, ICON_BIG, 0));
  ASSERT_NE(Icon, nullptr);
  ICONINFO Info{};
  ASSERT_TRUE(GetIconInfo(Icon, &Info));
  BITMAP Colour{};
  GetObjectA(Info.hbmColor, sizeof(Colour), &Colour);
  DeleteObject(Info.hbmColor);
  DeleteObject(Info.hbmMask);
  EXPECT_EQ(Colour.bmWidth, SystemMetricForDpi(SM_CXICON, ExpectedDpi()));
  // Any other width would mean that an icon had been stretched from one of these sizes.
  const int Drawn[] = {16, 20, 24, 32, 40, 48, 64};
  EXPECT_NE(std::find(std::begin(Drawn), std::end(Drawn), Colour.bmWidth), std::end(Drawn))
      << Colour.bmWidth;
  std::printf("density %d: start picture %d x %d, icon %ld\n", ExpectedDpi(),
              Form->spbtStart->PictureWidth(), Form->spbtStart->PictureHeight(), Colour.bmWidth);
}

TEST_F(DensityTest, DotIsCentredOnTheCursorWhateverTheFrame) {
  Form->spbtStart->Click();
  ASSERT_TRUE(Form->PelkWinTab->Active());
  App->ProcessMessages();
  const HWND Window = Form->Handle();
  const LONG_PTR Sizeable = GetWindowLongPtrA(Window, GWL_STYLE);
  // The window's own frame, then a thin one without a caption.
  const LONG_PTR Styles[] = {Sizeable, (Sizeable & ~(WS_CAPTION | WS_THICKFRAME)) | WS_BORDER};
  std::vector<POINT> Origins;
  for (const LONG_PTR Style : Styles) {
    SetWindowLongPtrA(Window, GWL_STYLE, Style);
    // SetWindowLongPtr alone leaves the old frame in place; SWP_FRAMECHANGED makes the system work
    // out the client area again for the new style.
    SetWindowPos(Window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    RedrawWindow(Window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    App->ProcessMessages();
    RECT Outer;
    GetWindowRect(Window, &Outer);
    POINT Origin{0, 0};
    ClientToScreen(Window, &Origin);
    Origins.push_back({Origin.x - Outer.left, Origin.y - Outer.top});
    const RECT Box = Form->paintBox->BoundsRect();
    struct {
      int X, Y;
      std::uint32_t Pressure;
      int DesignRadius;
    } const Dots[] = {{60, 50, 500, 20}, {150, 120, 0, 5}, {250, 60, 1000, 40}};
    for (const auto& D : Dots) {
      const POINT Cursor{Box.left + S(D.X), Box.top + S(D.Y)};
      POINT OnScreen = Cursor;
      ClientToScreen(Window, &OnScreen);
      // The dot follows the mouse cursor. The packet's own position stays zero, so the cursor has
      // to be in place before the packet is handled.
      SetCursorPos(OnScreen.x, OnScreen.y);
      TTabletPacket P{};
      // Button 1 is drawn in 0xFBAD60, the colour looked for below.
      P.pkButtons = 1;
      P.pkNormalPressure = D.Pressure;
      ASSERT_NE(Sim.SimTabQueuePacket(&P), 0u);
      App->ProcessMessages();
      const int Radius = S(D.DesignRadius);
      // Four pixels of margin on each side let a dot that is too large or off centre show up as
      // such, and not be cut to the expected size.
      const RECT Area{Cursor.x - Radius - 4, Cursor.y - Radius - 4, Cursor.x + Radius + 5,
                      Cursor.y + Radius + 5};
      const RECT Dot = TClientPixels(Window, Area).Extent(0xFBAD60);
      // Comparing the sum with twice the centre avoids halving and its rounding. A dot of radius
      // 20 at 395 runs from 375 to 415, and 375 + 415 = 790.
      EXPECT_EQ(Dot.left + Dot.right, 2 * Cursor.x)
          << "frame at " << Origins.back().x << "," << Origins.back().y << ", radius " << Radius;
      EXPECT_EQ(Dot.top + Dot.bottom, 2 * Cursor.y)
          << "frame at " << Origins.back().x << "," << Origins.back().y << ", radius " << Radius;
      // Extent includes its last pixel, so the difference is 2 * Radius although the dot is one
      // pixel wider.
      EXPECT_EQ(Dot.right - Dot.left, 2 * Radius);
      EXPECT_EQ(Dot.bottom - Dot.top, 2 * Radius);
      InvalidateRect(Window, &Box, FALSE);
      UpdateWindow(Window);
    }
  }
  // Were both origins equal, the second pass would have proved nothing about the frame.
  EXPECT_NE(Origins[0].y, Origins[1].y) << "two different frames";
  std::printf("density %d: client origin %ld,%ld in the frame, %ld,%ld without caption\n",
              ExpectedDpi(), Origins[0].x, Origins[0].y, Origins[1].x, Origins[1].y);
  // Puts back the style saved at the start, so the window is torn down with the frame it was
  // created with.
  SetWindowLongPtrA(Window, GWL_STYLE, Sizeable);
}

TEST_F(DensityTest, DensityChangeLaysOutAgainAndBack) {
  const HWND Window = Form->Handle();
  // Picks a density that differs from the current one, whatever the prefix is set to, so the
  // message always brings a real change.
  const int Dpi = ExpectedDpi(), Other = Dpi == 96 ? 144 : 96;
  std::vector<RECT> Before;
  // Kept in the order of Controls(), because the comparison at the end pairs the rectangles by
  // index.
  for (TControl* C : Form->Controls()) Before.push_back(C->BoundsRect());
  RECT Original;
  GetWindowRect(Window, &Original);
  int EdgesBefore[6] = {};
  SendMessageA(Form->statBar->WindowHandle(), SB_GETPARTS, 6,
               reinterpret_cast<LPARAM>(EdgesBefore));
  ExpectStatusBarFor(Dpi);

  auto Change = [&](int NewDpi, RECT Suggested) {
    // The message carries the horizontal and vertical density in its two words and a pointer to
    // the suggested window rectangle. Sending it, not posting it, keeps that pointer valid while
    // it is handled.
    SendMessageA(Window, WM_DPICHANGED, MAKEWPARAM(NewDpi, NewDpi),
                 reinterpret_cast<LPARAM>(&Suggested));
    App->ProcessMessages();
    RECT Now;
    GetWindowRect(Window, &Now);
    EXPECT_TRUE(EqualRect(&Now, &Suggested)) << "the window takes the suggested rectangle";
  };
  // Scales the whole window by Other / Dpi and keeps its top left corner. A window 600 wide at 96
  // DPI is suggested as 900 at 144.
  RECT Scaled{Original.left, Original.top,
              Original.left + MulDiv(Original.right - Original.left, Other, Dpi),
              Original.top + MulDiv(Original.bottom - Original.top, Other, Dpi)};
  Change(Other, Scaled);
  EXPECT_EQ(Form->Dpi(), Other);
  const RECT Tree = Form->treeView->BoundsRect();
  EXPECT_EQ(Tree.left, S(2, Other));
  EXPECT_EQ(Tree.top, S(78, Other));
  EXPECT_EQ(Tree.right, S(237, Other));
  EXPECT_EQ(Form->spbtStart->BoundsRect().right, S(93, Other));
  EXPECT_EQ(Form->paintBox->Left(), S(240, Other));
  EXPECT_EQ(Form->treeView->Indent(), S(19, Other));
  EXPECT_EQ(Form->spbtStart->PictureWidth(), Other == 144 ? 116 : 77);
  // Allows a fifth of the line height, as the available faces rarely match it exactly: 4 pixels
  // around 20 at 144 DPI, 2 around 13 at 96.
  EXPECT_LE(std::abs(Inspect(Form->Font()).Metric.tmHeight - S(13, Other)), S(13, Other) / 5);
  // The icons reloaded at the sizes the system asks for at the new density.
  EXPECT_EQ(IconWidth(Window, ICON_BIG), SystemMetricForDpi(SM_CXICON, Other));
  EXPECT_EQ(IconWidth(Window, ICON_SMALL), SystemMetricForDpi(SM_CXSMICON, Other));
  ExpectStatusBarFor(Other);

  // The way back must restore every rectangle exactly. Scaling the current positions instead of
  // the design's would gather rounding errors and end a pixel off.
  Change(Dpi, Original);
  std::vector<RECT> After;
  for (TControl* C : Form->Controls()) After.push_back(C->BoundsRect());
  // Fatal on a mismatch, since the loop below uses one index for both lists.
  ASSERT_EQ(After.size(), Before.size());
  for (std::size_t I = 0; I < After.size(); ++I)
    EXPECT_TRUE(EqualRect(&After[I], &Before[I])) << Form->Controls()[I]->Name();
  EXPECT_EQ(IconWidth(Window, ICON_BIG), SystemMetricForDpi(SM_CXICON, Dpi));
  EXPECT_EQ(IconWidth(Window, ICON_SMALL), SystemMetricForDpi(SM_CXSMICON, Dpi));
  int EdgesAfter[6] = {};
  SendMessageA(Form->statBar->WindowHandle(), SB_GETPARTS, 6, reinterpret_cast<LPARAM>(EdgesAfter));
  EXPECT_TRUE(std::equal(std::begin(EdgesAfter), std::end(EdgesAfter), std::begin(EdgesBefore)))
      << "the parts as they were";
  ExpectStatusBarFor(Dpi);
}

}  // namespace
