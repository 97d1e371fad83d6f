/*
 * Finds out screen densities and picks fonts to suit them on whatever Windows the program runs on.
 * Functions that may be missing are looked up by name, and each caller falls back to an older call
 * or a plain calculation when the lookup gives null. Fonts are tried out rather than trusted by
 * name: one is created, selected into the screen DC and judged by the face and metrics that come
 * back. The outcome travels as a TFontChoice, from which CreateChosenFont repeats the same request
 * at another weight.
 */
#include "Dpi.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Handles.h"

namespace {

// Functions that older systems lack, bound by name.
template <class F>
F Bind(const char* Module, const char* Name) {
  // A module that is already loaded is used as it is. One loaded here is not freed again, so the
  // function pointers that callers keep in statics stay valid.
  HMODULE Library = GetModuleHandleA(Module);
  if (!Library) Library = LoadSystemLibrary(Module);
  if (!Library) return nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(Library, Name)));
}

using TSetContext = BOOL(WINAPI*)(HANDLE);
using TSetAwareness = HRESULT(WINAPI*)(int);
using TSetAware = BOOL(WINAPI*)();
using TDpiForWindow = UINT(WINAPI*)(HWND);
using TMetricForDpi = int(WINAPI*)(int, UINT);
using TDpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

// DPI_AWARENESS_CONTEXT values, declared here: older SDK headers lack them.
const HANDLE kPerMonitorV2 = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
const HANDLE kPerMonitor = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3));
constexpr int kProcessPerMonitor = 2;  // PROCESS_PER_MONITOR_DPI_AWARE
constexpr int kEffectiveDpi = 0;       // MDT_EFFECTIVE_DPI

// Falls back to 96, which also keeps SystemMetricForDpi from dividing by zero.
int ScreenDpi() {
  TWindowDC Screen(nullptr);
  const int Dpi = Screen.Get() ? GetDeviceCaps(Screen.Get(), LOGPIXELSX) : 0;
  return Dpi > 0 ? Dpi : kDesignDpi;
}

int CALLBACK CollectRasterHeight(const LOGFONTA*, const TEXTMETRICA* Metric, DWORD Type,
                                 LPARAM Data) {
  // One face can come in bitmap and scalable versions; only the bitmap ones have fixed heights
  // worth collecting.
  if (Type & RASTER_FONTTYPE)
    reinterpret_cast<std::vector<int>*>(Data)->push_back(Metric->tmHeight);
  return 1;
}

// What the system made of a font: its face and metrics.
bool Inspect(HFONT Font, std::string& Face, TEXTMETRICA& Metric) {
  TWindowDC Screen(nullptr);
  if (!Font || !Screen.Get()) return false;
  TSelectObject Select(Screen.Get(), Font);
  char Name[LF_FACESIZE] = {};
  if (!GetTextFaceA(Screen.Get(), sizeof(Name), Name) || !GetTextMetricsA(Screen.Get(), &Metric))
    return false;
  Face = Name;
  return true;
}

// CreateFont reads a negative height as character height and a positive one as line height, so the
// sign must survive until here.
HFONT MakeFont(const char* Face, int Height, int Weight, bool Raster) {
  return CreateFontA(Height, 0, 0, 0, Weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     Raster ? OUT_RASTER_PRECIS : OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, (Raster ? DEFAULT_PITCH : VARIABLE_PITCH) | FF_SWISS, Face);
}

}  // namespace

HMODULE LoadSystemLibrary(const char* Name) {
  // The search flags came with Windows 8 (and an update of Windows 7);
  // AddDllDirectory is how a program tells that they are there.
  HMODULE Kernel = GetModuleHandleA("kernel32.dll");
  if (Kernel && GetProcAddress(Kernel, "AddDllDirectory"))
    return LoadLibraryExA(Name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  char Path[MAX_PATH];
  const UINT Length = GetSystemDirectoryA(Path, MAX_PATH);
  // Room is needed for the backslash and the terminator: 19 characters of folder and 10 of name
  // make 30 with the backslash, 31 bytes in all. A folder too long for the buffer returns the size
  // it needs, which fails this test too.
  if (Length == 0 || Length + 1 + std::strlen(Name) >= MAX_PATH) return nullptr;
  Path[Length] = '\\';
  std::strcpy(Path + Length + 1, Name);
  // A full path is not searched for; its own imports are looked for beside it.
  return LoadLibraryExA(Path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void EnableDpiAwareness() {
  // Each call fails harmlessly when the manifest has already set it.
  if (auto SetContext = Bind<TSetContext>("user32.dll", "SetProcessDpiAwarenessContext")) {
    // Systems that know only the first per-monitor version reject V2, hence the second try.
    if (SetContext(kPerMonitorV2) || SetContext(kPerMonitor)) return;
    // Access denied means the awareness is already fixed, so the older calls could not change it.
    if (GetLastError() == ERROR_ACCESS_DENIED) return;
  }
  if (auto SetAwareness = Bind<TSetAwareness>("shcore.dll", "SetProcessDpiAwareness")) {
    const HRESULT Result = SetAwareness(kProcessPerMonitor);
    if (SUCCEEDED(Result) || Result == E_ACCESSDENIED) return;
  }
  if (auto SetAware = Bind<TSetAware>("user32.dll", "SetProcessDPIAware")) SetAware();
}

int WindowDpi(HWND Window) {
  static const auto DpiForWindow = Bind<TDpiForWindow>("user32.dll", "GetDpiForWindow");
  if (Window && DpiForWindow)
    if (const UINT Dpi = DpiForWindow(Window)) return static_cast<int>(Dpi);
  // Windows 8.1 has per-monitor densities but no GetDpiForWindow.
  if (Window)
    if (const int Dpi = MonitorDpi(Window)) return Dpi;
  return ScreenDpi();
}

int MonitorDpi(HWND Window) {
  static const auto DpiForMonitor = Bind<TDpiForMonitor>("shcore.dll", "GetDpiForMonitor");
  HMONITOR Monitor = MonitorFromWindow(Window, MONITOR_DEFAULTTONEAREST);
  UINT X = 0, Y = 0;
  // Zero means unknown and sends WindowDpi on to the screen's density.
  if (!DpiForMonitor || !Monitor || FAILED(DpiForMonitor(Monitor, kEffectiveDpi, &X, &Y))) return 0;
  return static_cast<int>(X);
}

int SystemMetricForDpi(int Index, int Dpi) {
  static const auto MetricForDpi = Bind<TMetricForDpi>("user32.dll", "GetSystemMetricsForDpi");
  if (MetricForDpi) return MetricForDpi(Index, static_cast<UINT>(Dpi));
  // The plain metric belongs to the screen's density, so it is scaled from there: 32 on a 96-DPI
  // screen gives 48 for 144.
  return MulDiv(GetSystemMetrics(Index), Dpi, ScreenDpi());
}

TFontChoice ChooseWindowFont(const char* BitmapFace, int DesignCharHeight, int DesignLineHeight,
                             int Dpi) {
  TFontChoice Choice;
  {
    // The bitmap sizes the system really has for the face.
    std::vector<int> Heights;
    LOGFONTA Query{};
    Query.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(Query.lfFaceName, BitmapFace, LF_FACESIZE);
    TWindowDC Screen(nullptr);
    EnumFontFamiliesExA(Screen.Get(), &Query, &CollectRasterHeight,
                        reinterpret_cast<LPARAM>(&Heights), 0);
    // A design line of 13 at 120 DPI gives 16.25, rounded to 16, so sizes from 15 to 17 qualify
    // and the nearest wins. On a tie the one enumerated first stays.
    const int Wanted = ScaleToDpi(DesignLineHeight, Dpi);
    int Best = 0;
    for (int H : Heights)
      if (std::abs(H - Wanted) <= 1 && (!Best || std::abs(H - Wanted) < std::abs(Best - Wanted)))
        Best = H;
    if (Best) {
      // The design density asks as the design always did: by character height.
      const int Height = Dpi == kDesignDpi ? -DesignCharHeight : Best;
      TUniqueFont Font(MakeFont(BitmapFace, Height, FW_NORMAL, true));
      TEXTMETRICA Metric{};
      // The font mapper may substitute another face or size without an error. Unless face, bitmap
      // type and line height all match, the TrueType search below takes over and overwrites
      // Choice.Face.
      if (Inspect(Font.Get(), Choice.Face, Metric) &&
          lstrcmpiA(Choice.Face.c_str(), BitmapFace) == 0 &&
          !(Metric.tmPitchAndFamily & TMPF_VECTOR) && Metric.tmHeight == Best) {
        Choice.Height = Height;
        Choice.Raster = true;
        return Choice;
      }
    }
  }
  // A TrueType sans serif: one whose widths are close to the bitmap face's
  // first, then the system's own.
  const int Height = -ScaleToDpi(DesignCharHeight, Dpi);
  // The empty name leaves the choice to the system and skips the name and TrueType tests, so
  // whatever font it yields is accepted.
  for (const char* Face : {"Microsoft Sans Serif", "Tahoma", "Arial", ""}) {
    TUniqueFont Font(MakeFont(Face, Height, FW_NORMAL, false));
    TEXTMETRICA Metric{};
    std::string Got;
    if (!Inspect(Font.Get(), Got, Metric)) continue;
    if (*Face && (lstrcmpiA(Got.c_str(), Face) != 0 || !(Metric.tmPitchAndFamily & TMPF_TRUETYPE)))
      continue;
    Choice.Face = Got;
    Choice.Height = Height;
    Choice.Raster = false;
    return Choice;
  }
  // Reached only when not even the system's own choice could be created and inspected.
  Choice.Face = BitmapFace;
  Choice.Height = Height;
  return Choice;
}

HFONT CreateChosenFont(const TFontChoice& Choice, int Weight) {
  return MakeFont(Choice.Face.c_str(), Choice.Height, Weight, Choice.Raster);
}

SIZE MeasureText(HFONT Font, const std::string& Text) {
  TWindowDC Screen(nullptr);
  TSelectObject Select(Screen.Get(), Font);
  SIZE Extent{};
  TEXTMETRICA Metric{};
  GetTextMetricsA(Screen.Get(), &Metric);
  GetTextExtentPoint32A(Screen.Get(), Text.data(), static_cast<int>(Text.size()), &Extent);
  if (!Text.empty()) Extent.cx += Metric.tmOverhang;
  // The height comes from the font, not the text, so an empty text still has a full line;
  // FontLineHeight relies on this.
  Extent.cy = Metric.tmHeight;
  return Extent;
}

int FontLineHeight(HFONT Font) { return MeasureText(Font, "").cy; }
