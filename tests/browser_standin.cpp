// Stands in for the web browser in tests: records each file the system asks
// it to open, one UTF-8 line each, in browser-requests.txt beside itself.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  wchar_t Self[MAX_PATH] = {};
  const DWORD Length = GetModuleFileNameW(nullptr, Self, MAX_PATH);
  std::wstring Log(Self, Length);
  Log = Log.substr(0, Log.find_last_of(L'\\') + 1) + L"browser-requests.txt";
  std::wstring Line;
  for (int I = 1; I < argc; ++I) Line += (I > 1 ? L" " : L"") + std::wstring(argv[I]);
  Line += L"\n";
  const int Bytes = WideCharToMultiByte(CP_UTF8, 0, Line.data(), static_cast<int>(Line.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string Utf8(static_cast<std::size_t>(Bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Line.data(), static_cast<int>(Line.size()), Utf8.data(), Bytes,
                      nullptr, nullptr);
  HANDLE File =
      CreateFileW(Log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (File == INVALID_HANDLE_VALUE) return 1;
  DWORD Written = 0;
  const BOOL Ok = WriteFile(File, Utf8.data(), static_cast<DWORD>(Utf8.size()), &Written, nullptr);
  CloseHandle(File);
  return Ok ? 0 : 1;
}
