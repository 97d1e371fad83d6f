// The status bar paints itself and paces its texts. Under Wine every
// SB_SETTEXT paints the control there and then, and the control's own paint
// of six text panels costs milliseconds, most of the time a fast pen leaves
// between two packets. So the texts reach the control at most once a frame
// of the display, in one paint of the panels that changed, drawn with plain
// GDI (or the visual style's parts where one is active). The control still
// holds the texts, the parts and the size, so whoever reads it gets the
// latest.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "Controls.h"

class TStatusBar : public TWinControl {
 public:
  explicit TStatusBar(TForm* AOwner);
  ~TStatusBar() override;
  void SetPanelWidths(const int* Widths, int Count);
  // A height of the program's choosing instead of the one the control
  // takes from its font; 0 leaves it to the control.
  void SetHeight(int Pixels);
  // The screen shows the text in the next frame of the display, and the
  // bar is painted at most once a frame: a burst of packets costs one paint
  // a frame. SB_GETTEXT always reads the latest.
  void SetPanelText(int Index, const std::string& Text);
  // What the status bar control itself holds (SB_GETTEXTW, in the ANSI code page).
  std::string PanelText(int Index) const;
  void Flush() override;
  int PanelCount() const { return FPanels; }
  // Keeps itself at the bottom across the full width.
  void Dock();
  void Align(int, int) override { Dock(); }
  // One frame of the display, in seconds: the bar paints changed texts at
  // most once in each.
  double FramePeriod() const { return FFrame; }
  // Whether the bar draws with the visual style's parts.
  bool Themed() const { return FTheme != nullptr; }

 private:
  static LRESULT CALLBACK BarProc(HWND Window, UINT Msg, WPARAM wParam, LPARAM lParam, UINT_PTR Id,
                                  DWORD_PTR Self);
  static void CALLBACK FrameDue(HWND Window, UINT Msg, UINT_PTR Id, DWORD Time);
  std::int64_t FrameOf(double Time) const;
  void ArmTimer(double Now);
  void StoreTexts();
  void PaintChanged();
  // These run inside the subclass callback only.
  void SizeChanged();
  void ReadLayout();
  void PaintBar(HDC DC);
  void DrawPanes(HDC DC, const RECT& Client, bool Grip);
  void OpenTheme();
  void CloseTheme();

  static constexpr int kMaxPanels = 16;
  // What the control holds, as the paint needs it. Under Wine every message
  // through a subclassed window costs trips to the server, so the paint
  // reads the control only after something changed its layout or texts.
  struct TLayout {
    bool Valid = false;
    int Parts = 0;
    RECT Rects[kMaxPanels]{};
    std::wstring Texts[kMaxPanels];
    HFONT Font = nullptr;
    int Dpi = 96;
  } FLayout;
  int FPanels = 0;
  int FEdges[kMaxPanels]{};
  int FHeight = 0;
  SIZE FSize{-1, -1};  // the client size the control's parts were laid out for
  std::string FPending[kMaxPanels], FShown[kMaxPanels];
  bool FStale = false;    // FPending differs from what the control holds
  bool FStoring = false;  // our own SB_SETTEXTW is on its way through the subclass
  RECT FUnpainted{};      // changed in the control since the last paint
  double FFrame = 1.0 / 60;
  std::int64_t FLastFrame = -1;  // the frame of the last paint of changed texts
  bool FTimerSet = false;
  void* FTheme = nullptr;  // HTHEME
  // The panes, separators and grip as last drawn, kept until the layout,
  // size or style changes: a visual style's parts cost milliseconds to draw
  // under Wine, and a frame's paint needs only its texts drawn anew.
  TUniqueBitmap FPanes;
  TUniqueMemoryDC FPanesDC;  // after FPanes: deleted first, with the bitmap still selected
  SIZE FPanesSize{0, 0};
  bool FPanesValid = false;
  bool FPanesGrip = false;
};
