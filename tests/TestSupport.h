// Shared helpers for the tests: the simulated driver's control interface,
// message pumping and paths next to the test program.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "SimTabControl.h"

// The six entry points the program calls: a driver without one of them is
// treated as no driver. The build makes a variant of the simulated driver
// without each (simtab-no-NAME beside the test programs' folder).
inline constexpr const char* kCalledEntryPoints[] = {"WTInfoA",  "WTOpenA",  "WTClose",
                                                     "WTPacket", "WTEnable", "WTGetA"};

// The folder of the running test program, with a trailing backslash.
inline std::string ExeDir() {
  char Path[MAX_PATH];
  DWORD Length = GetModuleFileNameA(nullptr, Path, MAX_PATH);
  std::string Dir(Path, Length);
  return Dir.substr(0, Dir.find_last_of('\\') + 1);
}

// Dispatches every message waiting for this thread.
inline void PumpMessages() {
  MSG Msg;
  while (PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&Msg);
    DispatchMessageA(&Msg);
  }
}

inline unsigned EnvCount(const char* Name) {
  char Text[32] = {};
  if (!GetEnvironmentVariableA(Name, Text, sizeof(Text))) return 0;
  return static_cast<unsigned>(std::strtoul(Text, nullptr, 10));
}

// An exported function, typed; the cast through void (*)() keeps GCC's
// -Wcast-function-type quiet.
template <typename T>
T ProcAddress(HMODULE Module, const char* Name) {
  return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(Module, Name)));
}

// The simulated driver, loaded by the test itself (a reference of its own)
// and bound to its control interface.
struct SimDriver {
  HMODULE Module = nullptr;
#define SIMTAB_MEMBER(name, result, params) PFN_##name name = nullptr;
  SIMTAB_CONTROL(SIMTAB_MEMBER)
#undef SIMTAB_MEMBER

  explicit SimDriver(const std::string& Path = "wintab32.dll") {
    Module = LoadLibraryA(Path.c_str());
    if (!Module) return;
#define SIMTAB_BIND(name, result, params) name = ProcAddress<PFN_##name>(Module, #name);
    SIMTAB_CONTROL(SIMTAB_BIND)
#undef SIMTAB_BIND
    if (SimTabReset) SimTabReset();
  }
  ~SimDriver() {
    if (Module) FreeLibrary(Module);
  }
  SimDriver(const SimDriver&) = delete;
  SimDriver& operator=(const SimDriver&) = delete;
  bool Loaded() const { return Module && SimTabReset; }
};

// The processes Parent started that still run.
inline std::vector<DWORD> ChildrenOf(DWORD Parent) {
  std::vector<DWORD> Found;
  HANDLE Snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (Snapshot == INVALID_HANDLE_VALUE) return Found;
  PROCESSENTRY32W Entry{};
  Entry.dwSize = sizeof(Entry);
  for (BOOL More = Process32FirstW(Snapshot, &Entry); More; More = Process32NextW(Snapshot, &Entry))
    if (Entry.th32ParentProcessID == Parent) Found.push_back(Entry.th32ProcessID);
  CloseHandle(Snapshot);
  return Found;
}
