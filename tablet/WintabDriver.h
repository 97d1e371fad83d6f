// The driver layer shared by the component and the console tool: finding
// and loading wintab32.dll, binding its entry points and reading its
// information items so that a misbehaving driver cannot end the program.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "WintabEntryPoints.h"
#include "WintabTypes.h"

// The process-wide table of driver entry points, bound by name at each
// switch-on; null until then.
struct TWintabEntryPoints {
#define PL_WINTAB_SLOT(name, result, params) PFN_##name name = nullptr;
  PL_WINTAB_ENTRY_POINTS(PL_WINTAB_SLOT)
#undef PL_WINTAB_SLOT
};
extern TWintabEntryPoints WinTab;

namespace wintabdriver {

// The library name, as the system searches for it.
inline constexpr char kLibraryName[] = "wintab32.dll";
inline constexpr wchar_t kLibraryNameW[] = L"wintab32.dll";
// No Wintab item comes near this; a driver that claims more is treated as
// an allocation that cannot be met.
inline constexpr UINT kMaxItemSize = 16u << 20;

// Call first thing at start-up: libraries loaded by name later, by this
// program or on its behalf, are looked for in the program's folder and the
// system folders only (SetDefaultDllDirectories, where the system offers
// it); older systems at least leave the current directory out.
void LimitLibrarySearch();

// Loads the driver without the current directory in the search path, so a
// wintab32.dll planted there is never picked up. Null when there is none.
HMODULE LoadDriver();
// The full name of a loaded module's file (null: the program's own), read
// with the wide call: an ANSI name cannot hold every folder's name. Empty
// when the system does not say.
std::wstring ModuleFile(HMODULE Module);
// Fills the table from the library; a missing entry point stays null.
void BindEntryPoints(HMODULE Library);
// The module the bound WTInfoA lives in: the driver that answers, whatever
// file was asked for. Null before binding.
HMODULE BoundModule();
// Whether a module, loaded or on disk, is Wine's own (built-in) rather than
// a driver's file: Wine marks its modules in the gap after the DOS header.
// Wine names a built-in module after the file it found, which may be a
// vendor's DLL, so only the loaded image tells which one answers.
bool WineBuiltin(HMODULE Module);
bool WineBuiltinFile(const std::wstring& Path);

// What one item read gave, for a recording: the size query's answer, the
// bytes fetched, or the fault.
struct TItemRead {
  std::uint32_t Category, Index;
  bool SizeKnown;  // false: the driver faulted in the size query
  UINT Reported;
  bool Faulted;   // in the size query or the fetch
  bool TooLarge;  // beyond kMaxItemSize, so never fetched
  const std::uint8_t* Bytes;
  std::size_t Size;
  UINT Fetched;  // what the fetch answered: 0 when it copied nothing
  bool Overrun = false;  // Faulted: the fetch wrote past the size the query gave
};
using TItemObserver = void (*)(void* Context, const TItemRead& Read);
// Every ReadItem and ReadDword from now on is told to Observer (null: none).
void SetItemObserver(TItemObserver Observer, void* Context);
// For readers of their own: tells the observer, if any, what a read gave.
void TellItemObserver(const TItemRead& Read);

// One WTInfoA call; throws std::runtime_error when the driver faults in it.
UINT Info(std::uint32_t Category, std::uint32_t Index, void* Output);
// The item at its reported size; std::length_error beyond kMaxItemSize.
std::vector<std::uint8_t> ReadItem(std::uint32_t Category, std::uint32_t Index);
// The item's first four bytes, never letting the driver write past them.
std::uint32_t ReadDword(std::uint32_t Category, std::uint32_t Index);

}  // namespace wintabdriver
