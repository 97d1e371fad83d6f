// What this machine holds that the tool reports beside the driver's own
// answers: the driver's files and the desktop's monitors.
#include "Machine.h"

#include <set>
#include <vector>

#include "FileNames.h"
#include "Folders.h"
#include "WintabDriver.h"

namespace infotool {

using filenames::Utf8ToWide;
using filenames::WideToUtf8;

std::string FileVersion(const std::string& Path) {
  DWORD Ignored = 0;
  const std::wstring Wide = Utf8ToWide(Path);
  const DWORD Size = GetFileVersionInfoSizeW(Wide.c_str(), &Ignored);
  if (Size == 0 || Size > (1u << 20)) return {};
  std::vector<char> Data(Size);
  if (!GetFileVersionInfoW(Wide.c_str(), 0, Size, Data.data())) return {};
  VS_FIXEDFILEINFO* Info = nullptr;
  UINT Length = 0;
  if (!VerQueryValueA(Data.data(), "\\", reinterpret_cast<void**>(&Info), &Length) || !Info ||
      Length < sizeof(VS_FIXEDFILEINFO))
    return {};
  return std::to_string(HIWORD(Info->dwFileVersionMS)) + "." +
         std::to_string(LOWORD(Info->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(Info->dwFileVersionLS)) + "." +
         std::to_string(LOWORD(Info->dwFileVersionLS));
}

bool Describe(const std::string& Path, recording::TLibraryFile& Out) {
  WIN32_FILE_ATTRIBUTE_DATA Data;
  if (!GetFileAttributesExW(Utf8ToWide(Path).c_str(), GetFileExInfoStandard, &Data) ||
      (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  Out.Path = Path;
  Out.Size = (static_cast<std::uint64_t>(Data.nFileSizeHigh) << 32) | Data.nFileSizeLow;
  Out.FileVersion = FileVersion(Path);
  Out.WineBuiltin = wintabdriver::WineBuiltinFile(Utf8ToWide(Path));
  return true;
}

namespace {

using TDpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

struct TMonitorList {
  std::vector<recording::TMonitor> List;
  TDpiForMonitor DpiForMonitor;
  UINT SystemDpi;
};

BOOL CALLBACK AddMonitor(HMONITOR Monitor, HDC, LPRECT, LPARAM Data) {
  auto& S = *reinterpret_cast<TMonitorList*>(Data);
  MONITORINFOEXA Info{};
  Info.cbSize = sizeof(Info);
  if (!GetMonitorInfoA(Monitor, &Info)) return TRUE;
  recording::TMonitor M;
  M.Left = Info.rcMonitor.left;
  M.Top = Info.rcMonitor.top;
  M.Right = Info.rcMonitor.right;
  M.Bottom = Info.rcMonitor.bottom;
  M.Primary = (Info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  M.Name = Info.szDevice;
  UINT X = 0, Y = 0;
  // MDT_EFFECTIVE_DPI
  if (S.DpiForMonitor && S.DpiForMonitor(Monitor, 0, &X, &Y) == S_OK) M.Dpi = X;
  if (!M.Dpi) M.Dpi = S.SystemDpi;
  if (M.Right > M.Left && M.Bottom > M.Top && S.List.size() < recording::kMaxMonitors)
    S.List.push_back(M);
  return TRUE;
}

std::wstring Lower(std::wstring Text) {
  CharLowerBuffW(Text.data(), static_cast<DWORD>(Text.size()));
  return Text;
}

}  // namespace

// The desktop's monitors in physical pixels, where the mapping onto the
// screen is judged: the thread is made per-monitor DPI aware for the count
// (Windows 10 1607 and later), so a scaled desktop is not seen through
// this program's own scaling. Each monitor's density where the system tells it.
std::vector<recording::TMonitor> DesktopMonitors() {
  using TSetAwareness = HANDLE(WINAPI*)(HANDLE);
  auto SetAwareness = reinterpret_cast<TSetAwareness>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleA("user32.dll"), "SetThreadDpiAwarenessContext")));
  // Only from the system folder: a shcore.dll beside the program is not loaded.
  HMODULE Shcore = LoadLibraryExA("shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  auto DpiForMonitor = Shcore ? reinterpret_cast<TDpiForMonitor>(reinterpret_cast<void (*)()>(
                                    GetProcAddress(Shcore, "GetDpiForMonitor")))
                              : nullptr;
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
  const HANDLE Old = SetAwareness ? SetAwareness(reinterpret_cast<HANDLE>(-4)) : nullptr;
  HDC Screen = GetDC(nullptr);
  const int SystemDpi = Screen ? GetDeviceCaps(Screen, LOGPIXELSX) : 0;
  if (Screen) ReleaseDC(nullptr, Screen);
  TMonitorList State{{}, DpiForMonitor, static_cast<UINT>(std::max(SystemDpi, 0))};
  EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&State));
  if (SetAwareness && Old) SetAwareness(Old);
  if (Shcore) FreeLibrary(Shcore);
  return State.List;
}

// Every wintab32.dll file where the system or a user may have put them (the
// loaded one's file too: under Wine it need not be what was loaded): a stray
// copy is a classic cause of "tablet not found".
std::vector<recording::TLibraryFile> StrayCopies() {
  std::vector<std::string> Folders;
  const std::string Program = ModulePath(nullptr);
  Folders.push_back(Program.substr(0, Program.find_last_of('\\')));
  wchar_t Path[MAX_PATH];
  UINT Length = GetSystemDirectoryW(Path, MAX_PATH);
  if (Length > 0 && Length < MAX_PATH) Folders.push_back(WideToUtf8(std::wstring(Path, Length)));
  using TGetWow64 = UINT(WINAPI*)(LPWSTR, UINT);
  auto GetWow64 = reinterpret_cast<TGetWow64>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemWow64DirectoryW")));
  Length = GetWow64 ? GetWow64(Path, MAX_PATH) : 0;
  if (Length > 0 && Length < MAX_PATH) Folders.push_back(WideToUtf8(std::wstring(Path, Length)));

  std::set<std::wstring> Seen;
  std::vector<recording::TLibraryFile> Copies;
  for (const std::string& Folder : Folders) {
    const std::wstring File = Utf8ToWide(Folder + "\\" + wintabdriver::kLibraryName);
    std::wstring Full(32768, L'\0');
    const DWORD FullLength =
        GetFullPathNameW(File.c_str(), static_cast<DWORD>(Full.size()), Full.data(), nullptr);
    const std::wstring Wide =
        FullLength > 0 && FullLength < Full.size() ? Full.substr(0, FullLength) : File;
    if (!Seen.insert(Lower(Wide)).second) continue;
    const std::string Name = WideToUtf8(Wide);
    recording::TLibraryFile Copy;
    if (Describe(Name, Copy)) Copies.push_back(Copy);
  }
  return Copies;
}

}  // namespace infotool
