// Screen density: the process's awareness, a window's density, scaling from
// the 96-DPI design and the window font that suits a density.
#pragma once

#include <windows.h>

#include <string>

inline constexpr int kDesignDpi = 96;

// Per-monitor awareness (v2, else v1, else system-wide) for programs whose
// manifest did not declare it; harmless when the manifest already did.
void EnableDpiAwareness();

// The density a window is shown at; without a window, the screen's.
int WindowDpi(HWND Window);
// The density of the monitor a window is on, as the system's per-monitor
// call gives it; 0 where the system has no such call.
int MonitorDpi(HWND Window);

// A system library by its file name, from the system folder only: never
// the program's folder, the current directory or PATH, where a planted copy
// could wait. Null when the system has no such library.
HMODULE LoadSystemLibrary(const char* Name);

// A length of the 96-DPI design at a density, rounded to the nearest pixel.
// Edges are scaled, not sizes, so that neighbours keep their gaps.
inline int ScaleToDpi(int Design, int Dpi) { return MulDiv(Design, Dpi, kDesignDpi); }

// A system metric (icon sizes, for instance) at a density.
int SystemMetricForDpi(int Index, int Dpi);

// The window font chosen for a density.
struct TFontChoice {
  std::string Face;  // what GetTextFace reports for the created font
  int Height = 0;    // the height passed to CreateFont
  bool Raster = false;
};

// The bitmap face at the design's line height scaled to the density, when
// one of its sizes is within a pixel of it; otherwise a TrueType sans serif
// at the design's character height scaled (the first of the preferred faces
// that the system really has, else its own sans serif).
TFontChoice ChooseWindowFont(const char* BitmapFace, int DesignCharHeight, int DesignLineHeight,
                             int Dpi);

HFONT CreateChosenFont(const TFontChoice& Choice, int Weight);

// Width and height of a text in a font, with a bold font's overhang.
SIZE MeasureText(HFONT Font, const std::string& Text);
// The line height (tmHeight) of a font.
int FontLineHeight(HFONT Font);
