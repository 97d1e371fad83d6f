// Running PelkWinTabInfo.exe as a user runs it: a process of its own, its
// output read from pipes. Wine takes a process's DLL overrides from the
// test's own start, so each set of overrides is a test program of its own;
// the simulated driver is set up through the child's environment.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "JsonPath.h"
#include "TestSupport.h"

struct ToolRun {
  DWORD Exit = 0xFFFFFFFF;
  std::string Out, Err;
  DWORD Ms = 0;
};

struct EnvSetting {
  const char* Name;
  std::string Value;  // empty: removed
};

// The current environment with some variables set or removed.
inline std::vector<char> Environment(const std::vector<EnvSetting>& Settings) {
  std::vector<std::string> Vars;
  char* Block = GetEnvironmentStringsA();
  for (const char* P = Block; *P; P += std::strlen(P) + 1) {
    const std::string Var = P;
    bool Replaced = false;
    for (const EnvSetting& S : Settings)
      if (_strnicmp(Var.c_str(), S.Name, std::strlen(S.Name)) == 0 &&
          Var.size() > std::strlen(S.Name) && Var[std::strlen(S.Name)] == '=')
        Replaced = true;
    if (!Replaced) Vars.push_back(Var);
  }
  FreeEnvironmentStringsA(Block);
  for (const EnvSetting& S : Settings)
    if (!S.Value.empty()) Vars.push_back(std::string(S.Name) + "=" + S.Value);
  std::vector<char> Out;
  for (const std::string& V : Vars) Out.insert(Out.end(), V.c_str(), V.c_str() + V.size() + 1);
  Out.push_back(0);
  return Out;
}

inline std::wstring WideText(const std::string& Utf8) {
  const int Length =
      MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), nullptr, 0);
  std::wstring Out(static_cast<std::size_t>(Length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), Out.data(), Length);
  return Out;
}

// The same in UTF-16, with the settings' values given in UTF-8, for
// CreateProcessW with CREATE_UNICODE_ENVIRONMENT: a file name in a setting
// reaches the child whatever the code page.
inline std::vector<wchar_t> EnvironmentW(const std::vector<EnvSetting>& Settings) {
  std::vector<std::wstring> Vars;
  wchar_t* Block = GetEnvironmentStringsW();
  for (const wchar_t* P = Block; *P; P += wcslen(P) + 1) {
    const std::wstring Var = P;
    bool Replaced = false;
    for (const EnvSetting& S : Settings) {
      const std::wstring Name = WideText(S.Name);
      if (_wcsnicmp(Var.c_str(), Name.c_str(), Name.size()) == 0 && Var.size() > Name.size() &&
          Var[Name.size()] == L'=')
        Replaced = true;
    }
    if (!Replaced) Vars.push_back(Var);
  }
  FreeEnvironmentStringsW(Block);
  for (const EnvSetting& S : Settings)
    if (!S.Value.empty()) Vars.push_back(WideText(S.Name) + L"=" + WideText(S.Value));
  std::vector<wchar_t> Out;
  for (const std::wstring& V : Vars) Out.insert(Out.end(), V.c_str(), V.c_str() + V.size() + 1);
  Out.push_back(0);
  return Out;
}

// UTF-8 from UTF-16, the other way.
inline std::string Utf8(const std::wstring& Text) {
  const int Length = WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string Out(static_cast<std::size_t>(Length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Out.data(), Length,
                      nullptr, nullptr);
  return Out;
}

// A folder and everything in it, whatever the names.
inline void RemoveTree(const std::wstring& Dir) {
  WIN32_FIND_DATAW Found;
  HANDLE Search = FindFirstFileW((Dir + L"\\*").c_str(), &Found);
  if (Search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring Name = Found.cFileName;
      if (Name == L"." || Name == L"..") continue;
      const std::wstring Path = Dir + L"\\" + Name;
      if (Found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(Path);
      else
        DeleteFileW(Path.c_str());
    } while (FindNextFileW(Search, &Found));
    FindClose(Search);
  }
  RemoveDirectoryW(Dir.c_str());
}

// A pipe's text as it arrives, for a test that acts on what the tool says.
struct LiveText {
  std::mutex Lock;
  std::condition_variable Grew;
  std::string Text;
  bool Ended = false;
};

inline void Drain(HANDLE Pipe, LiveText& Into) {
  char Buffer[4096];
  DWORD Read = 0;
  while (ReadFile(Pipe, Buffer, sizeof(Buffer), &Read, nullptr) && Read > 0) {
    const std::lock_guard<std::mutex> Held(Into.Lock);
    Into.Text.append(Buffer, Read);
    Into.Grew.notify_all();
  }
  const std::lock_guard<std::mutex> Held(Into.Lock);
  Into.Ended = true;
  Into.Grew.notify_all();
}

// The running tool, as a While callback sees it.
struct ToolProcess : PROCESS_INFORMATION {
  LiveText* Out = nullptr;
  // Waits until the tool's standard output holds Text; false when it ended
  // or the time ran out first.
  bool WaitForOut(const std::string& Text, DWORD TimeoutMs) const {
    std::unique_lock<std::mutex> Held(Out->Lock);
    return Out->Grew.wait_for(Held, std::chrono::milliseconds(TimeoutMs), [&] {
      return Out->Text.find(Text) != std::string::npos || Out->Ended;
    }) && Out->Text.find(Text) != std::string::npos;
  }
};

// The system's message for an error code.
inline std::string SystemError(DWORD Code) {
  char Text[512] = {};
  const DWORD Length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, Code, 0, Text, sizeof(Text), nullptr);
  std::string Message(Text, Length);
  while (!Message.empty() && (Message.back() == '\n' || Message.back() == '\r')) Message.pop_back();
  return "error " + std::to_string(Code) + (Message.empty() ? "" : " (" + Message + ")");
}

// Runs the tool and waits for it (at most a minute); While runs meanwhile.
inline ToolRun RunTool(const std::string& Arguments, const std::vector<EnvSetting>& Settings,
                       const std::string& Exe = ExeDir() + "PelkWinTabInfo.exe",
                       const std::string& WorkDir = "",
                       const std::function<void(const ToolProcess&)>& While = {}) {
  ToolRun Run;
  SECURITY_ATTRIBUTES Inherit{sizeof(Inherit), nullptr, TRUE};
  HANDLE OutRead, OutWrite, ErrRead, ErrWrite;
  if (!CreatePipe(&OutRead, &OutWrite, &Inherit, 0)) {
    ADD_FAILURE() << "cannot make a pipe: " << SystemError(GetLastError());
    return Run;
  }
  if (!CreatePipe(&ErrRead, &ErrWrite, &Inherit, 0)) {
    ADD_FAILURE() << "cannot make a pipe: " << SystemError(GetLastError());
    CloseHandle(OutRead);
    CloseHandle(OutWrite);
    return Run;
  }
  SetHandleInformation(OutRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(ErrRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW Start{};
  Start.cb = sizeof(Start);
  Start.dwFlags = STARTF_USESTDHANDLES;
  // Nothing to read; the test's own input may be no handle at all.
  HANDLE Input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit,
                             OPEN_EXISTING, 0, nullptr);
  Start.hStdInput = Input;
  Start.hStdOutput = OutWrite;
  Start.hStdError = ErrWrite;
  // Arguments and settings in UTF-8, given to the tool in UTF-16 as a shell would.
  std::wstring Command = WideText("\"" + Exe + "\" " + Arguments);
  const std::wstring Program = WideText(Exe), Folder = WideText(WorkDir);
  std::vector<wchar_t> Env = EnvironmentW(Settings);
  ToolProcess Process{};
  LiveText Out, Err;
  Process.Out = &Out;
  const DWORD Begin = GetTickCount();
  // Wine starts a program as a new host process that must map itself before
  // it counts as started; that step now and then fails for reasons of the
  // host's address-space layout, whatever the program. A start is tried
  // again a few times, and a failure says what the system said each time.
  BOOL Started = FALSE;
  std::string StartErrors;
  for (int Attempt = 0; Attempt < 3 && !Started; ++Attempt) {
    if (Attempt) Sleep(100);
    Started = CreateProcessW(Program.c_str(), Command.data(), nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT, Env.data(),
                             Folder.empty() ? nullptr : Folder.c_str(), &Start, &Process);
    if (!Started) StartErrors += (StartErrors.empty() ? "" : "; ") + SystemError(GetLastError());
  }
  if (Started && !StartErrors.empty())
    std::printf("started %s only after: %s\n", Exe.c_str(), StartErrors.c_str());
  CloseHandle(OutWrite);
  CloseHandle(ErrWrite);
  CloseHandle(Input);
  if (!Started) {
    CloseHandle(OutRead);
    CloseHandle(ErrRead);
    ADD_FAILURE() << "cannot start " << Exe << ": " << StartErrors;
    return Run;
  }
  std::thread OutReader(Drain, OutRead, std::ref(Out));
  std::thread ErrReader(Drain, ErrRead, std::ref(Err));
  if (While) While(Process);
  if (WaitForSingleObject(Process.hProcess, 60000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the tool did not end within a minute: " << Arguments;
    TerminateProcess(Process.hProcess, 99);
    WaitForSingleObject(Process.hProcess, 5000);
  }
  Run.Ms = GetTickCount() - Begin;
  GetExitCodeProcess(Process.hProcess, &Run.Exit);
  OutReader.join();
  ErrReader.join();
  Run.Out = std::move(Out.Text);
  Run.Err = std::move(Err.Text);
  CloseHandle(OutRead);
  CloseHandle(ErrRead);
  CloseHandle(Process.hThread);
  CloseHandle(Process.hProcess);
  return Run;
}

// Lines without their line ends.
inline std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> Out;
  std::size_t From = 0;
  while (From < Text.size()) {
    std::size_t End = Text.find('\n', From);
    if (End == std::string::npos) End = Text.size();
    std::string Line = Text.substr(From, End - From);
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Out.push_back(Line);
    From = End + 1;
  }
  return Out;
}

inline bool HasLine(const std::string& Text, const std::string& Line) {
  for (const std::string& L : Lines(Text))
    if (L == Line) return true;
  return false;
}

// The simulated driver's setup for the child; no playback unless asked.
inline std::vector<EnvSetting> Simulated(const std::string& Setup = "", bool Playback = false) {
  return {{"SIMTAB_SETUP", Setup}, {"SIMTAB_PLAYBACK", Playback ? "1" : ""}};
}

inline std::string Canonical(const recording::TJson* N) {
  if (!N) return "<missing>";
  return N->Kind == recording::TJson::Null ? "null" : JsonText(*N);
}
