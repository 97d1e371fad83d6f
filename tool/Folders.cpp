/*
 * Turns UTF-8 paths into UTF-16 for the Windows folder calls and their results back into UTF-8.
 * MakeCheckFolder builds on the rest: MakeFolders makes the parent chain, then one new folder is
 * claimed under it. Failures come back as false with Error filled in, or as an empty string.
 * Nothing is kept between calls, but a relative path depends on the process's current folder.
 */
#include "Folders.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>

#include "FileNames.h"
#include "WintabDriver.h"

namespace infotool {
namespace {

using filenames::Utf8ToWide;
using filenames::WideToUtf8;

bool IsFolder(const std::wstring& Path) {
  const DWORD Attributes = GetFileAttributesW(Path.c_str());
  return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsSeparator(wchar_t C) { return C == L'\\' || C == L'/'; }

}  // namespace

std::string SystemMessage(unsigned long Code) {
  wchar_t* Text = nullptr;
  // The system allocates Text, so it must go back through LocalFree. Inserts are ignored because
  // no arguments are passed for a message's %1.
  const DWORD Length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, Code, 0, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
  std::wstring Message = Length && Text ? std::wstring(Text, Length) : std::wstring();
  if (Text) LocalFree(Text);
  // The full stop goes too, as the number follows: code 5 gives "Access is denied (error 5)" on an
  // English system.
  while (!Message.empty() && (Message.back() == L'\n' || Message.back() == L'\r' ||
                              Message.back() == L' ' || Message.back() == L'.'))
    Message.pop_back();
  const std::string Number = "error " + std::to_string(Code);
  return Message.empty() ? Number : WideToUtf8(Message) + " (" + Number + ")";
}

std::string ModulePath(HMODULE Module) { return WideToUtf8(wintabdriver::ModuleFile(Module)); }

std::string JoinPath(const std::string& Dir, const std::string& Name) {
  if (Dir.empty()) return Name;
  const char Last = Dir.back();
  return Last == '\\' || Last == '/' ? Dir + Name : Dir + "\\" + Name;
}

bool MakeFolders(const std::string& Dir, std::string& Error) {
  const std::wstring Path = Utf8ToWide(Dir);
  if (IsFolder(Path)) return true;
  // Each folder from the top down; the ones that exist (a drive, a share's
  // root) are passed over, whatever CreateDirectory would say of them.
  for (std::size_t End = 0; End <= Path.size(); ++End) {
    // The end of the path counts as a separator, so the last folder is made too: "C:\a\b" gives
    // "C:", "C:\a" and "C:\a\b".
    if (End < Path.size() && !IsSeparator(Path[End])) continue;
    const std::wstring Part = Path.substr(0, End);
    // Doubled or trailing separators add no folder, and a bare "C:" means the current folder on
    // that drive.
    if (Part.empty() || IsSeparator(Part.back()) || Part.back() == L':' || IsFolder(Part)) continue;
    if (CreateDirectoryW(Part.c_str(), nullptr)) continue;
    // Read at once, since the IsFolder call below can overwrite it.
    const DWORD Code = GetLastError();
    // Another process may have made the folder since the test above; a file of that name gives the
    // same code.
    if (Code == ERROR_ALREADY_EXISTS && IsFolder(Part)) continue;
    // A share's \\server\share cannot be made, only found.
    if (Part.rfind(L"\\\\", 0) == 0 && Part.find(L'\\', 2) == std::wstring::npos) continue;
    Error = "cannot make the folder " + WideToUtf8(Part) + ": " +
            (Code == ERROR_ALREADY_EXISTS ? std::string("a file of that name is in the way")
                                          : SystemMessage(Code));
    return false;
  }
  // Parts may have been skipped without being made, so only this test proves success; an empty Dir
  // fails here.
  if (IsFolder(Path)) return true;
  Error = "cannot make the folder " + Dir;
  return false;
}

std::string CurrentFolder() {
  const DWORD Size = GetCurrentDirectoryW(0, nullptr);
  if (Size == 0) return {};
  std::wstring Path(Size, L'\0');
  const DWORD Length = GetCurrentDirectoryW(Size, Path.data());
  // The first call counts the terminating null, the second does not; a length of Size or more
  // means the folder changed to a longer one in between.
  if (Length == 0 || Length >= Size) return {};
  Path.resize(Length);
  return WideToUtf8(Path);
}

std::string DocumentsFolder() {
  PWSTR Path = nullptr;
  std::string Folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_CREATE, nullptr, &Path)) && Path)
    Folder = WideToUtf8(Path);
  CoTaskMemFree(Path);
  return Folder;
}

bool MakeCheckFolder(const std::string& Parent, std::string& Made, std::string& Error) {
  if (!MakeFolders(Parent, Error)) return false;
  SYSTEMTIME Now;
  GetLocalTime(&Now);
  char Stamp[32];
  std::snprintf(Stamp, sizeof(Stamp), "%04u-%02u-%02u %02u-%02u", Now.wYear, Now.wMonth, Now.wDay,
                Now.wHour, Now.wMinute);
  for (int Copy = 1; Copy < 100; ++Copy) {
    const std::string Name =
        Copy == 1 ? std::string(Stamp) : std::string(Stamp) + " (" + std::to_string(Copy) + ")";
    const std::string Path = JoinPath(Parent, Name);
    // Creating without looking first lets two checks started together get different folders.
    if (CreateDirectoryW(Utf8ToWide(Path).c_str(), nullptr)) {
      Made = Path;
      return true;
    }
    const DWORD Code = GetLastError();
    if (Code != ERROR_ALREADY_EXISTS) {
      Error = "cannot make the folder " + Path + ": " + SystemMessage(Code);
      return false;
    }
  }
  Error = "cannot make a new folder in " + Parent + ": 99 checks this minute already";
  return false;
}

}  // namespace infotool
