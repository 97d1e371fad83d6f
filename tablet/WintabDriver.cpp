#include "WintabDriver.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "DriverCall.h"
#include "GuardedBuffer.h"
#include "InfoText.h"

TWintabEntryPoints WinTab;

namespace wintabdriver {

void LimitLibrarySearch() {
  using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);
  // Bound by name: a program that imported it would not start where it is missing.
  HMODULE Kernel = GetModuleHandleA("kernel32.dll");
  const auto SetDefault =
      Kernel ? reinterpret_cast<TSetDefaultDllDirectories>(
                   reinterpret_cast<void (*)()>(GetProcAddress(Kernel, "SetDefaultDllDirectories")))
             : nullptr;
  if (SetDefault && SetDefault(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) return;
  SetDllDirectoryA("");
}

HMODULE LoadDriver() {
  HMODULE Kernel = GetModuleHandleA("kernel32.dll");
  if (Kernel && GetProcAddress(Kernel, "AddDllDirectory"))
    return LoadLibraryExA(kLibraryName, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  // Systems without the search flags: the program's folder, then the system folder.
  const std::wstring Program = ModuleFile(nullptr);
  const std::size_t Slash = Program.find_last_of(L'\\');
  if (Slash != std::wstring::npos)
    if (HMODULE Module = LoadLibraryExW((Program.substr(0, Slash + 1) + kLibraryNameW).c_str(),
                                        nullptr, LOAD_WITH_ALTERED_SEARCH_PATH))
      return Module;
  wchar_t System[MAX_PATH];
  const UINT Length = GetSystemDirectoryW(System, MAX_PATH);
  if (Length == 0 || Length >= MAX_PATH) return nullptr;
  return LoadLibraryExW((std::wstring(System, Length) + L"\\" + kLibraryNameW).c_str(), nullptr,
                        LOAD_WITH_ALTERED_SEARCH_PATH);
}

std::wstring ModuleFile(HMODULE Module) {
  // Long names (past MAX_PATH) too; the call cuts a name that does not fit.
  std::wstring Path(32768, L'\0');
  const DWORD Length = GetModuleFileNameW(Module, Path.data(), static_cast<DWORD>(Path.size()));
  if (Length == 0 || Length >= Path.size()) return {};
  Path.resize(Length);
  return Path;
}

void BindEntryPoints(HMODULE Library) {
  // GetProcAddress gives a generic address; each slot has its own prototype.
#define PL_WINTAB_BIND(name, result, params) \
  WinTab.name =                              \
      reinterpret_cast<PFN_##name>(reinterpret_cast<void (*)()>(GetProcAddress(Library, #name)));
  PL_WINTAB_ENTRY_POINTS(PL_WINTAB_BIND)
#undef PL_WINTAB_BIND
}

HMODULE BoundModule() {
  HMODULE Module = nullptr;
  if (!WinTab.WTInfoA ||
      !GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(WinTab.WTInfoA)), &Module))
    return nullptr;
  return Module;
}

namespace {

bool WineMark(const std::string& Head) {
  return Head.find("Wine builtin DLL") != std::string::npos ||
         Head.find("Wine placeholder DLL") != std::string::npos;
}

}  // namespace

bool WineBuiltin(HMODULE Module) {
  return Module && WineMark(std::string(reinterpret_cast<const char*>(Module), 256));
}

bool WineBuiltinFile(const std::wstring& Path) {
  HANDLE File = CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (File == INVALID_HANDLE_VALUE) return false;
  char Head[256] = {};
  DWORD Read = 0;
  ReadFile(File, Head, sizeof(Head), &Read, nullptr);
  CloseHandle(File);
  return WineMark(std::string(Head, Read));
}

// Every information read goes through here: a driver that faults inside
// WTInfoA raises an error instead of ending the program.
UINT Info(std::uint32_t Category, std::uint32_t Index, void* Output) {
  struct TArgs {
    UINT Category, Index;
    void* Output;
    UINT Result;
  } Args{Category, Index, Output, 0};
  const bool Completed = drivercall::Run(
      [](void* P) {
        auto* A = static_cast<TArgs*>(P);
        A->Result = WinTab.WTInfoA(A->Category, A->Index, A->Output);
      },
      &Args);
  if (!Completed)
    throw std::runtime_error("The tablet driver failed while reading its information.");
  return Args.Result;
}

namespace {

TItemObserver g_Observer = nullptr;
void* g_ObserverContext = nullptr;

// Tells the observer what a read gave, including the faults it rethrows.
struct TReadReport {
  TItemRead Read;
  bool Told = false;
  TReadReport(std::uint32_t Category, std::uint32_t Index)
      : Read{Category, Index, false, 0, true, false, nullptr, 0, 0} {}
  void Tell() {
    if (g_Observer && !Told) g_Observer(g_ObserverContext, Read);
    Told = true;
  }
  ~TReadReport() { Tell(); }
};

}  // namespace

void SetItemObserver(TItemObserver Observer, void* Context) {
  g_Observer = Observer;
  g_ObserverContext = Context;
}

void TellItemObserver(const TItemRead& Read) {
  if (g_Observer) g_Observer(g_ObserverContext, Read);
}

namespace {

// Fetches Size bytes into a guarded buffer: a driver that writes past what
// it announced is a fault of the driver, reported as one, and never lands
// in the program's memory.
UINT GuardedFetch(std::uint32_t Category, std::uint32_t Index, TGuardedBuffer& Buffer,
                  std::size_t Size) {
  if (!Buffer.Arm(Size)) throw std::bad_alloc();
  const UINT Fetched = Info(Category, Index, Buffer.Data());
  if (Buffer.Overrun())
    throw std::runtime_error("The tablet driver wrote past the size it gave for an item.");
  return Fetched;
}

}  // namespace

std::vector<std::uint8_t> ReadItem(std::uint32_t Category, std::uint32_t Index) {
  TReadReport Report(Category, Index);
  const UINT Size = Info(Category, Index, nullptr);
  Report.Read.SizeKnown = true;
  Report.Read.Reported = Size;
  if (Size > kMaxItemSize) {
    Report.Read.Faulted = false;
    Report.Read.TooLarge = true;
    throw std::length_error("The tablet driver reports an item of impossible size.");
  }
  TGuardedBuffer Guarded;
  Report.Read.Fetched = Size > 0 ? GuardedFetch(Category, Index, Guarded, Size) : 0;
  std::vector<std::uint8_t> Buffer(Guarded.Data(), Guarded.Data() + (Size > 0 ? Size : 0));
  Report.Read.Faulted = false;
  Report.Read.Bytes = Buffer.data();
  Report.Read.Size = Buffer.size();
  Report.Tell();
  return Buffer;
}

// A larger item is read into a buffer of its size and gives its first four bytes.
std::uint32_t ReadDword(std::uint32_t Category, std::uint32_t Index) {
  TReadReport Report(Category, Index);
  const UINT Size = Info(Category, Index, nullptr);
  Report.Read.SizeKnown = true;
  Report.Read.Reported = Size;
  if (Size <= sizeof(std::uint32_t)) {
    TGuardedBuffer Guarded;
    Report.Read.Fetched = Size > 0 ? GuardedFetch(Category, Index, Guarded, Size) : 0;
    unsigned char Value[sizeof(std::uint32_t)] = {};
    if (Size > 0) std::memcpy(Value, Guarded.Data(), Size);
    Report.Read.Faulted = false;
    Report.Read.Bytes = Value;
    Report.Read.Size = Size;
    Report.Tell();
    return infotext::LowDword(Value, Size);
  }
  Report.Told = true;  // ReadItem tells it
  const std::vector<std::uint8_t> Buffer = ReadItem(Category, Index);
  return infotext::LowDword(Buffer.data(), Buffer.size());
}

}  // namespace wintabdriver
