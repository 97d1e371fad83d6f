// PelkWinTabInfo started as Explorer starts it (a console of its own, no
// arguments): the guided check into the user's Documents folder, the report
// handed to the system to open, and a console that waits for Enter. The
// Documents folder belongs to a user whose name no ANSI code page holds
// whole, and a stand-in for the browser records what the system opened.
#include <windows.h>
#include <tlhelp32.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "RegistryValue.h"
#include "ToolRunner.h"

namespace {

// The text on another process's console, line by line with trailing blanks
// cut and wrapped lines joined, read by joining that console for a moment.
std::string ConsoleText(DWORD Process) {
  FreeConsole();
  if (!AttachConsole(Process)) return "<cannot attach: " + std::to_string(GetLastError()) + ">";
  std::wstring Text;
  HANDLE Out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO Info{};
  if (Out != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(Out, &Info)) {
    std::wstring Row(static_cast<std::size_t>(Info.dwSize.X), L' ');
    for (SHORT Y = 0; Y <= Info.dwCursorPosition.Y; ++Y) {
      DWORD Read = 0;
      ReadConsoleOutputCharacterW(Out, Row.data(), Info.dwSize.X, {0, Y}, &Read);
      std::wstring Line = Row.substr(0, Read);
      // A full row is a long line that the console wrapped: it goes on, its
      // last column included even where the wrap fell on a space.
      if (Line.size() == Row.size()) {
        Text += Line;
        continue;
      }
      Line.erase(Line.find_last_not_of(L' ') + 1);
      Text += Line + L"\n";
    }
  }
  if (Out != INVALID_HANDLE_VALUE) CloseHandle(Out);
  FreeConsole();
  return Utf8(Text);
}

// Runs of spaces and line ends as one space: the text as words.
std::string Flat(const std::string& Text) {
  std::string Out;
  for (char C : Text) {
    const bool Blank = C == ' ' || C == '\n';
    if (!Blank || (!Out.empty() && Out.back() != ' ')) Out.push_back(Blank ? ' ' : C);
  }
  return Out;
}

// Keys typed into another process's console, each pressed and let go.
struct TKey {
  WORD Code, Scan;
  wchar_t Char;
  DWORD Modifiers;
};
constexpr TKey kEnter{VK_RETURN, 0x1C, L'\r', 0};
constexpr TKey kCtrlC{'C', 0x2E, 3, LEFT_CTRL_PRESSED};

bool Type(DWORD Process, const TKey& Key) {
  FreeConsole();
  if (!AttachConsole(Process)) return false;
  HANDLE In = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  bool Typed = false;
  if (In != INVALID_HANDLE_VALUE) {
    INPUT_RECORD Keys[2] = {};
    for (int I = 0; I < 2; ++I) {
      Keys[I].EventType = KEY_EVENT;
      Keys[I].Event.KeyEvent.bKeyDown = I == 0;
      Keys[I].Event.KeyEvent.wRepeatCount = 1;
      Keys[I].Event.KeyEvent.wVirtualKeyCode = Key.Code;
      Keys[I].Event.KeyEvent.wVirtualScanCode = Key.Scan;
      Keys[I].Event.KeyEvent.uChar.UnicodeChar = Key.Char;
      Keys[I].Event.KeyEvent.dwControlKeyState = Key.Modifiers;
    }
    DWORD Written = 0;
    Typed = WriteConsoleInputW(In, Keys, 2, &Written) && Written == 2;
    CloseHandle(In);
  }
  FreeConsole();
  return Typed;
}

bool TypeEnter(DWORD Process) { return Type(Process, kEnter); }

// This test program, joined to another's console for a moment, gets that
// console's Ctrl+C as well: it passes over it.
BOOL WINAPI PassOver(DWORD Event) { return Event == CTRL_C_EVENT || Event == CTRL_BREAK_EVENT; }

// For a test's length.
struct TPassingOver {
  const bool Set = SetConsoleCtrlHandler(&PassOver, TRUE) != FALSE;
  TPassingOver() = default;
  TPassingOver(const TPassingOver&) = delete;
  TPassingOver& operator=(const TPassingOver&) = delete;
  ~TPassingOver() { SetConsoleCtrlHandler(&PassOver, FALSE); }
};

// Ctrl+C as the console sends it to every process on it.
bool SendCtrlC(DWORD Process) {
  FreeConsole();
  if (!AttachConsole(Process)) return false;
  const bool Sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != FALSE;
  // The event reaches this program on a thread of its own, while it is
  // still on that console.
  Sleep(200);
  FreeConsole();
  return Sent;
}

// Started as Explorer starts a console program: a console of its own. A
// test that stops early ends it.
struct TStarted {
  PROCESS_INFORMATION Info{};
  bool Ok = false;
  TStarted() = default;
  TStarted(const TStarted&) = delete;
  TStarted& operator=(const TStarted&) = delete;
  ~TStarted() {
    if (!Ok) return;
    if (WaitForSingleObject(Info.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(Info.hProcess, 99);
      WaitForSingleObject(Info.hProcess, 5000);
    }
    CloseHandle(Info.hThread);
    CloseHandle(Info.hProcess);
  }
};

constexpr wchar_t kConsoleTitle[] = L"Pelk WinTab Info: tablet health check";

// The tool counts the processes on its console to know it was double-clicked,
// so the test joins that console only once the tool has taken that road: it
// then names its console after the check.
bool WaitForCheckConsole(const TStarted& S, DWORD TimeoutMs) {
  const DWORD Deadline = GetTickCount() + TimeoutMs;
  while (!FindWindowW(nullptr, kConsoleTitle)) {
    if (static_cast<int>(Deadline - GetTickCount()) <= 0 ||
        WaitForSingleObject(S.Info.hProcess, 50) == WAIT_OBJECT_0)
      return false;
  }
  return true;
}

void StartOnItsOwn(TStarted& S, const std::string& Exe, const std::vector<EnvSetting>& Settings,
                   const std::string& Arguments = "") {
  // A check's console left from before would be taken for this one's.
  for (int I = 0; I < 100 && FindWindowW(nullptr, kConsoleTitle); ++I) Sleep(50);
  if (FindWindowW(nullptr, kConsoleTitle)) return;
  const std::wstring Program = WideText(Exe);
  std::wstring Command =
      L"\"" + Program + L"\"" + (Arguments.empty() ? L"" : L" " + WideText(Arguments));
  std::vector<wchar_t> Env = EnvironmentW(Settings);
  STARTUPINFOW Start{};
  Start.cb = sizeof(Start);
  for (int Attempt = 0; Attempt < 3 && !S.Ok; ++Attempt) {
    if (Attempt) Sleep(100);
    S.Ok = CreateProcessW(Program.c_str(), Command.data(), nullptr, nullptr, FALSE,
                          CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT, Env.data(), nullptr,
                          &Start, &S.Info);
  }
}

// Waits for the console to say Text; false when the process ended first or
// the time ran out.
bool WaitForConsole(const TStarted& S, const std::string& Text, DWORD TimeoutMs,
                    std::string& Seen) {
  const DWORD Deadline = GetTickCount() + TimeoutMs;
  do {
    Seen = ConsoleText(S.Info.dwProcessId);
    if (Seen.find(Text) != std::string::npos) return true;
    if (WaitForSingleObject(S.Info.hProcess, 200) == WAIT_OBJECT_0) {
      DWORD Exit = 0;
      GetExitCodeProcess(S.Info.hProcess, &Exit);
      Seen += "\n<the program ended with exit code " + std::to_string(Exit) + ">";
      return false;
    }
  } while (static_cast<int>(Deadline - GetTickCount()) > 0);
  return false;
}

// The watch window of the check run by Process, if it is there.
HWND CheckWindow(DWORD Process) {
  HWND Window = nullptr;
  while ((Window = FindWindowExA(nullptr, Window, "PelkWinTabInfoWatch", nullptr))) {
    DWORD Owner = 0;
    GetWindowThreadProcessId(Window, &Owner);
    if (Owner == Process) return Window;
  }
  return nullptr;
}

DWORD EndAfterEnter(const TStarted& S) {
  EXPECT_TRUE(TypeEnter(S.Info.dwProcessId));
  DWORD Exit = STILL_ACTIVE;
  if (WaitForSingleObject(S.Info.hProcess, 10000) == WAIT_OBJECT_0)
    GetExitCodeProcess(S.Info.hProcess, &Exit);
  return Exit;
}

std::vector<std::wstring> Subfolders(const std::wstring& Dir) {
  std::vector<std::wstring> Names;
  WIN32_FIND_DATAW Found;
  HANDLE Search = FindFirstFileW((Dir + L"\\*").c_str(), &Found);
  if (Search == INVALID_HANDLE_VALUE) return Names;
  do {
    const std::wstring Name = Found.cFileName;
    if ((Found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && Name != L"." && Name != L"..")
      Names.push_back(Name);
  } while (FindNextFileW(Search, &Found));
  FindClose(Search);
  return Names;
}

std::string ReadWholeFile(const std::wstring& Path) {
  std::string Text;
  HANDLE File = CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (File == INVALID_HANDLE_VALUE) return Text;
  char Buffer[65536];
  DWORD Read = 0;
  while (ReadFile(File, Buffer, sizeof(Buffer), &Read, nullptr) && Read) Text.append(Buffer, Read);
  CloseHandle(File);
  return Text;
}

// Where the programs under test are: the build's by default; scripts/test
// sets PELK_RELEASE_DIR to a release zip unpacked, to test it as it ships.
std::string ReleaseDir() {
  char Dir[MAX_PATH] = {};
  const DWORD Length = GetEnvironmentVariableA("PELK_RELEASE_DIR", Dir, MAX_PATH);
  if (Length == 0 || Length >= MAX_PATH) return "";
  std::string Out(Dir, Length);
  return Out.back() == '\\' ? Out : Out + "\\";
}

std::string ToolUnderTest() {
  return (ReleaseDir().empty() ? ExeDir() : ReleaseDir()) + "PelkWinTabInfo.exe";
}

constexpr wchar_t kHtmlOpen[] = L"Software\\Classes\\htmlfile\\shell\\open\\command";

// Where a double-clicked check saves (a Documents folder of a user whose
// name is in no single ANSI code page) and the stand-in for the browser
// that records what the system was asked to open; both put back after.
struct TCheckPlace {
  const std::wstring Bin = WideText(ExeDir());
  const std::wstring Profile = Bin + L"profiles\\\u0141ukasz Jos\u00e9";
  const std::wstring Documents = Profile + L"\\Documents";
  const std::wstring Checks = Documents + L"\\Pelk WinTab checks";
  const std::wstring Requests = Bin + L"browser-requests.txt";
  TRegistryValue DocumentsFolder{HKEY_CURRENT_USER, kShellFoldersKey, L"Personal", REG_EXPAND_SZ,
                                 Documents};
  // The machine's association: Wine reads no per-user classes.
  TRegistryValue Browser{HKEY_LOCAL_MACHINE, kHtmlOpen, nullptr, REG_SZ,
                         L"\"" + Bin + L"browser_standin.exe\" \"%1\""};

  TCheckPlace() {
    RemoveTree(Profile);
    DeleteFileW(Requests.c_str());
  }
  ~TCheckPlace() { RemoveTree(Profile); }
  bool Set() const { return DocumentsFolder.Set() && Browser.Set(); }
  // What the system was asked to open, once it has been.
  std::string Opened() const {
    std::string Asked;
    for (int I = 0; I < 50 && Asked.empty(); ++I, Sleep(100)) Asked = ReadWholeFile(Requests);
    return Asked;
  }
};

TEST(OnItsOwn, DoubleClickedChecksIntoDocumentsOpensTheReportAndWaitsForEnter) {
  const TCheckPlace Place;
  ASSERT_TRUE(Place.Set());
  std::vector<EnvSetting> Env = Simulated();
  Env.push_back({"SIMTAB_CHECK", "seed=3,levels=1024"});
  TStarted S;
  StartOnItsOwn(S, ToolUnderTest(), Env);
  ASSERT_TRUE(S.Ok) << SystemError(GetLastError());
  ASSERT_TRUE(WaitForCheckConsole(S, 20000)) << "the console is not the check's";
  // The check's window keys skip each step until the report is out.
  const DWORD Deadline = GetTickCount() + 60000;
  std::string Seen;
  while (static_cast<int>(Deadline - GetTickCount()) > 0 &&
         WaitForSingleObject(S.Info.hProcess, 0) == WAIT_TIMEOUT) {
    if (HWND Window = CheckWindow(S.Info.dwProcessId))
      PostMessageA(Window, WM_KEYDOWN, VK_SPACE, 1);
    else if ((Seen = ConsoleText(S.Info.dwProcessId)).find("Press Enter") != std::string::npos)
      break;
    Sleep(300);
  }
  ASSERT_TRUE(WaitForConsole(S, "Press Enter to close this window.", 10000, Seen)) << Seen;
  EXPECT_EQ(WaitForSingleObject(S.Info.hProcess, 500), WAIT_TIMEOUT) << "it waits for Enter";

  const std::wstring& Checks = Place.Checks;
  const std::vector<std::wstring> Made = Subfolders(Checks);
  ASSERT_EQ(Made.size(), 1u) << Seen;
  // "2026-12-16 14-05": the local date and time to the minute.
  const std::wstring& Name = Made[0];
  ASSERT_EQ(Name.size(), 16u) << Utf8(Name);
  for (std::size_t I : {4u, 7u, 13u}) EXPECT_EQ(Name[I], L'-') << Utf8(Name);
  EXPECT_EQ(Name[10], L' ');
  const std::wstring Folder = Checks + L"\\" + Name;
  EXPECT_EQ(ReadWholeFile(Folder + L"\\report.html").rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(
      ReadWholeFile(Folder + L"\\tablet.rec").rfind("{\"format\":\"pelk-wintab-recording\"", 0),
      0u);
  // The console names the folder, shown right whatever its letters (the tool
  // breaks a line longer than the console at its spaces).
  EXPECT_NE(Flat(Seen).find("Saved in " + Utf8(Folder) + ":"), std::string::npos) << Seen;
  EXPECT_NE(Seen.find("The report opens in your web browser."), std::string::npos) << Seen;
  // The system was asked to open the report: the stand-in got its name.
  EXPECT_EQ(Place.Opened(), Utf8(Folder + L"\\report.html") + "\n");

  EXPECT_EQ(EndAfterEnter(S), 0u);
}

// Without a driver or without a tablet, the console says in plain words what
// to install or check, and waits.
TEST(OnItsOwn, WithoutDriverOrTabletSaysWhatToDoAndWaits) {
  const struct {
    const char* Name;
    const char* Exe;    // in the test folder
    const char* Setup;  // the simulated driver's
    const char* Says;
    DWORD Exit;
  } Cases[] = {
      {"no driver", "nodriver\\PelkWinTabInfo.exe", "", "Install the driver from your tablet maker",
       2},
      {"no tablet", "PelkWinTabInfo.exe", "u32=1,4,0", "maker's service is running", 3},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TStarted S;
    StartOnItsOwn(S, ExeDir() + C.Exe, Simulated(C.Setup));
    ASSERT_TRUE(S.Ok) << SystemError(GetLastError());
    EXPECT_TRUE(WaitForCheckConsole(S, 20000)) << "the console is not the check's";
    std::string Seen;
    EXPECT_TRUE(WaitForConsole(S, "Press Enter to close this window.", 20000, Seen)) << Seen;
    EXPECT_NE(Seen.find(C.Says), std::string::npos) << Seen;
    EXPECT_EQ(WaitForSingleObject(S.Info.hProcess, 500), WAIT_TIMEOUT) << "it waits for Enter";
    EXPECT_EQ(EndAfterEnter(S), C.Exit);
  }
}

// The check's one folder under Documents, or empty when none was made.
std::wstring CheckFolder(const TCheckPlace& Place) {
  const std::vector<std::wstring> Made = Subfolders(Place.Checks);
  return Made.size() == 1 ? Place.Checks + L"\\" + Made[0] : std::wstring();
}

constexpr char kDriverHungWords[] =
    "tablet driver stopped answering: restart the tablet service or the computer";

// A driver call that never returns, double-clicked (as the demo's window
// menu starts it too): the report is made from what was recorded, the
// console says what to do in plain words and stays until Enter, and the
// exit code is the hung one.
TEST(OnItsOwn, HungDriverLeavesTheReportSaysWhatToDoAndWaitsForEnter) {
  const struct {
    const char* Name;
    const char* Setup;  // the simulated driver's
    const char* Call;   // how the messages and the report begin to name it; the
                        // hang comes before the check has a folder when null
    bool Closed;        // the console closed instead of Enter
  } Cases[] = {
      {"mid-watch", "block=WTPacket,60", "WTPacket", false},
      {"among the items recorded", "block=WTInfoA,40", "WTInfoA(", false},
      {"on the device count, before the check", "block=WTInfoA,1", nullptr, false},
      {"mid-watch, the console closed", "block=WTPacket,60", "WTPacket", true},
  };
  const TPassingOver Passing;
  ASSERT_TRUE(Passing.Set);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TCheckPlace Place;
    ASSERT_TRUE(Place.Set());
    std::vector<EnvSetting> Env = Simulated(C.Setup);
    Env.push_back({"SIMTAB_CHECK", "seed=3,levels=1024"});
    Env.push_back({"PELKWINTABINFO_TIMEOUT", "2"});
    const DWORD Begin = GetTickCount();
    TStarted S;
    StartOnItsOwn(S, ToolUnderTest(), Env);
    ASSERT_TRUE(S.Ok) << SystemError(GetLastError());
    ASSERT_TRUE(WaitForCheckConsole(S, 20000)) << "the console is not the check's";
    std::string Seen;
    ASSERT_TRUE(WaitForConsole(S, "Press Enter to close this window.", 30000, Seen)) << Seen;
    std::printf("%s: the console waited for Enter %lu ms after the start\n", C.Name,
                GetTickCount() - Begin);
    // Long lines are broken at spaces to the console's width: read as words.
    EXPECT_NE(Flat(Seen).find(kDriverHungWords), std::string::npos) << Seen;
    EXPECT_NE(Flat(Seen).find(std::string("the driver did not return from ") +
                              (C.Call ? C.Call : "WTInfoA(WTI_INTERFACE, IFC_NDEVICES")),
              std::string::npos)
        << Seen;
    EXPECT_EQ(WaitForSingleObject(S.Info.hProcess, 1000), WAIT_TIMEOUT) << "it waits for Enter";

    const std::wstring Folder = CheckFolder(Place);
    if (C.Call) {
      ASSERT_FALSE(Folder.empty()) << Seen;
      const std::string Report = ReadWholeFile(Folder + L"\\report.html");
      EXPECT_NE(Report.find(std::string("<td>Session end</td><td>the session ended on a hung "
                                        "driver: ") +
                            C.Call),
                std::string::npos)
          << Report.substr(0, 2000);
      EXPECT_NE(Flat(Seen).find("Saved in " + Utf8(Folder) + ":"), std::string::npos) << Seen;
      EXPECT_EQ(Place.Opened(), Utf8(Folder + L"\\report.html") + "\n");
    } else {
      EXPECT_TRUE(Folder.empty()) << Utf8(Folder);
    }
    // Nor does Ctrl+C end the wait.
    EXPECT_TRUE(Type(S.Info.dwProcessId, kCtrlC));
    EXPECT_EQ(WaitForSingleObject(S.Info.hProcess, 1000), WAIT_TIMEOUT) << "Ctrl+C ended it";
    if (!C.Closed) {
      EXPECT_EQ(EndAfterEnter(S), 4u) << ConsoleText(S.Info.dwProcessId);
      continue;
    }
    // A console closed ends it at once, with the same code. The event as the
    // system delivers it: a thread of the process that runs its handlers
    // (system libraries sit at the same address in every process).
    HMODULE KernelBase = GetModuleHandleA("kernelbase.dll");
    const FARPROC Routine = KernelBase ? GetProcAddress(KernelBase, "CtrlRoutine") : nullptr;
    ASSERT_NE(Routine, nullptr) << "no CtrlRoutine to deliver console events with";
    const DWORD Closed = GetTickCount();
    HANDLE Thread = CreateRemoteThread(
        S.Info.hProcess, nullptr, 0,
        reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(Routine)),
        reinterpret_cast<void*>(static_cast<ULONG_PTR>(CTRL_CLOSE_EVENT)), 0, nullptr);
    ASSERT_NE(Thread, nullptr) << SystemError(GetLastError());
    CloseHandle(Thread);
    DWORD Exit = STILL_ACTIVE;
    ASSERT_EQ(WaitForSingleObject(S.Info.hProcess, 10000), WAIT_OBJECT_0) << "it did not end";
    const DWORD Took = GetTickCount() - Closed;
    std::printf("%s: the process ended %lu ms after the console was closed\n", C.Name, Took);
    GetExitCodeProcess(S.Info.hProcess, &Exit);
    EXPECT_EQ(Exit, 4u);
    EXPECT_LT(Took, 2000u);
  }
}

// Ctrl+C, typed or sent as the console sends it, ends the check early as it
// ends any watch; the report holds what came before, and the last wait does
// not end on a Ctrl+C: only Enter closes the console.
TEST(OnItsOwn, CtrlCEndsTheCheckEarlyButNotTheLastWait) {
  const struct {
    const char* Name;
    bool (*Interrupt)(DWORD Process);
  } Cases[] = {
      {"typed", [](DWORD Process) { return Type(Process, kCtrlC); }},
      {"sent", &SendCtrlC},
  };
  // This program gets the console's Ctrl+C while it is on that console.
  const TPassingOver Passing;
  ASSERT_TRUE(Passing.Set);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TCheckPlace Place;
    ASSERT_TRUE(Place.Set());
    std::vector<EnvSetting> Env = Simulated();
    Env.push_back({"SIMTAB_CHECK", "seed=3,levels=1024"});
    TStarted S;
    StartOnItsOwn(S, ToolUnderTest(), Env);
    ASSERT_TRUE(S.Ok) << SystemError(GetLastError());
    ASSERT_TRUE(WaitForCheckConsole(S, 20000)) << "the console is not the check's";
    std::string Seen;
    // The watch is on once it says where its packets go.
    ASSERT_TRUE(WaitForConsole(S, "Driver queue:", 20000, Seen)) << Seen;
    EXPECT_TRUE(C.Interrupt(S.Info.dwProcessId));
    ASSERT_TRUE(WaitForConsole(S, "Press Enter to close this window.", 20000, Seen)) << Seen;
    EXPECT_NE(Seen.find("The check was stopped at step 1 of 8"), std::string::npos) << Seen;
    EXPECT_EQ(WaitForSingleObject(S.Info.hProcess, 1000), WAIT_TIMEOUT) << "it waits for Enter";
    const std::wstring Folder = CheckFolder(Place);
    ASSERT_FALSE(Folder.empty()) << Seen;
    EXPECT_EQ(ReadWholeFile(Folder + L"\\report.html").rfind("<!DOCTYPE html>", 0), 0u);
    // Ctrl+C at the last wait.
    EXPECT_TRUE(C.Interrupt(S.Info.dwProcessId));
    EXPECT_EQ(WaitForSingleObject(S.Info.hProcess, 1500), WAIT_TIMEOUT)
        << "Ctrl+C ended the wait for Enter: " << ConsoleText(S.Info.dwProcessId);
    EXPECT_EQ(EndAfterEnter(S), 0u);
  }
}

// Typed at a command prompt, the tool shares its console with cmd.exe: that
// is someone at a console, who gets the dump and the prompt back. Alone on a
// console of its own it was double-clicked, and runs the check.
TEST(OnItsOwn, AtACommandPromptTheDumpDoubleClickedTheCheck) {
  const struct {
    const char* Name;
    bool Prompt;  // typed at cmd.exe's prompt, which stays
  } Cases[] = {
      {"a console of its own", false},
      {"a console cmd.exe shares", true},
  };
  const std::string Tool = ToolUnderTest();
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TCheckPlace Place;
    ASSERT_TRUE(Place.Set());
    TStarted S;
    std::string Seen;
    if (!C.Prompt) {
      StartOnItsOwn(S, Tool, Simulated());
      ASSERT_TRUE(S.Ok) << SystemError(GetLastError());
      EXPECT_TRUE(WaitForCheckConsole(S, 20000)) << "the console is not the check's";
      EXPECT_TRUE(WaitForConsole(S, "Tablet health check: 8 steps", 20000, Seen)) << Seen;
      EXPECT_EQ(Seen.find("Devices: 1 reported, 1 shown"), std::string::npos) << Seen;
      continue;  // the check itself is the other tests'
    }
    // As a user types it; /k keeps the prompt, and the console with it.
    char System[MAX_PATH] = {};
    const UINT Length = GetSystemDirectoryA(System, MAX_PATH);
    StartOnItsOwn(
        S, std::string(System, Length) + "\\cmd.exe", Simulated(),
        "/s /k \"\"" + Tool +
            "\" & if errorlevel 1 (echo the tool ended: failed) else (echo the tool ended: 0)\"");
    ASSERT_TRUE(S.Ok) << SystemError(GetLastError());
    // Until the prompt is back, or the console is named as the check's.
    bool Ended = false;
    for (const DWORD Deadline = GetTickCount() + 30000;
         !Ended && !FindWindowW(nullptr, kConsoleTitle) &&
         static_cast<int>(Deadline - GetTickCount()) > 0;
         Sleep(200))
      Ended =
          (Seen = ConsoleText(S.Info.dwProcessId)).find("the tool ended: ") != std::string::npos;
    // A tool still running (it took the console for its own) ends with the test.
    for (DWORD Child : ChildrenOf(S.Info.dwProcessId))
      if (HANDLE Process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, Child)) {
        TerminateProcess(Process, 99);
        WaitForSingleObject(Process, 5000);
        CloseHandle(Process);
      }
    EXPECT_TRUE(Ended) << Seen;
    EXPECT_NE(Seen.find("the tool ended: 0"), std::string::npos) << Seen;
    // The dump's last lines (its first have scrolled away).
    EXPECT_NE(Seen.find("Devices: 1 reported, 1 shown"), std::string::npos) << Seen;
    EXPECT_EQ(Seen.find("health check"), std::string::npos) << Seen;
    EXPECT_FALSE(FindWindowW(nullptr, kConsoleTitle)) << "the console was taken for the check's";
  }
}

// The demo without any driver: it starts, shows "No active Tablet found",
// copies that through its window menu's "Copy report", and closes cleanly.
TEST(Release, DemoWithoutDriverShowsNoActiveTablet) {
  // The build's copy stands where no wintab32.dll is; a release's folder has none.
  const std::string Demo =
      (ReleaseDir().empty() ? ExeDir() + "nodriver\\" : ReleaseDir()) + "PelkWinTabDemo.exe";
  const std::wstring Program = WideText(Demo);
  std::wstring Command = L"\"" + Program + L"\"";
  STARTUPINFOW Start{};
  Start.cb = sizeof(Start);
  PROCESS_INFORMATION Info{};
  ASSERT_TRUE(CreateProcessW(Program.c_str(), Command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &Start, &Info))
      << Demo << ": " << SystemError(GetLastError());
  HWND Window = nullptr;
  for (int I = 0; I < 200 && !Window; ++I) {
    Sleep(50);
    HWND Candidate = nullptr;
    while ((Candidate = FindWindowExW(nullptr, Candidate, nullptr, L"Pelk WinTab demo"))) {
      DWORD Owner = 0;
      GetWindowThreadProcessId(Candidate, &Owner);
      if (Owner == Info.dwProcessId && IsWindowVisible(Candidate)) Window = Candidate;
    }
  }
  EXPECT_NE(Window, nullptr) << "the window did not show";
  std::string Report;
  if (Window && OpenClipboard(nullptr)) {
    EmptyClipboard();
    CloseClipboard();
    DWORD_PTR Ignored = 0;
    SendMessageTimeoutW(Window, WM_SYSCOMMAND, 0x0020, 0, SMTO_ABORTIFHUNG, 10000, &Ignored);
    if (OpenClipboard(nullptr)) {
      if (HANDLE Data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* Text = static_cast<const wchar_t*>(GlobalLock(Data))) Report = Utf8(Text);
        GlobalUnlock(Data);
      }
      CloseClipboard();
    }
  }
  EXPECT_NE(Report.find("type: No active Tablet found"), std::string::npos) << Report;
  if (Window) PostMessageW(Window, WM_CLOSE, 0, 0);
  DWORD Exit = STILL_ACTIVE;
  if (WaitForSingleObject(Info.hProcess, 10000) == WAIT_OBJECT_0)
    GetExitCodeProcess(Info.hProcess, &Exit);
  else
    TerminateProcess(Info.hProcess, 99);
  EXPECT_EQ(Exit, 0u);
  CloseHandle(Info.hThread);
  CloseHandle(Info.hProcess);
}

// Both programs as Windows shows them: file and product version from the one
// project version, the icon, a manifest with per-monitor DPI awareness and
// common controls 6; and the tool's --version says the same version.
TEST(Release, VersionResourcesIconsManifestsAndVersionOption) {
  const std::string Dir = ReleaseDir().empty() ? ExeDir() : ReleaseDir();
  for (const char* Name : {"PelkWinTabInfo.exe", "PelkWinTabDemo.exe"}) {
    SCOPED_TRACE(Name);
    const std::wstring Path = WideText(Dir + Name);
    DWORD Ignored = 0;
    std::vector<char> Data(GetFileVersionInfoSizeW(Path.c_str(), &Ignored));
    ASSERT_FALSE(Data.empty());
    ASSERT_TRUE(GetFileVersionInfoW(Path.c_str(), 0, static_cast<DWORD>(Data.size()), Data.data()));
    for (const wchar_t* Field : {L"FileVersion", L"ProductVersion"}) {
      wchar_t* Text = nullptr;
      UINT Length = 0;
      ASSERT_TRUE(VerQueryValueW(Data.data(),
                                 (std::wstring(L"\\StringFileInfo\\040904B0\\") + Field).c_str(),
                                 reinterpret_cast<void**>(&Text), &Length));
      EXPECT_EQ(Utf8(Text), std::string(PL_VERSION) + ".0");
    }
    HMODULE Image = LoadLibraryExW(Path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(Image, nullptr);
    EXPECT_NE(FindResourceW(Image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr)
        << "no icon";  // RT_GROUP_ICON
    HRSRC Manifest = FindResourceW(Image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(Manifest, nullptr);
    const std::string Xml(static_cast<const char*>(LockResource(LoadResource(Image, Manifest))),
                          SizeofResource(Image, Manifest));
    EXPECT_NE(Xml.find("PerMonitorV2"), std::string::npos);
    EXPECT_NE(Xml.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    FreeLibrary(Image);
  }
  const ToolRun Run = RunTool("--version", {}, Dir + "PelkWinTabInfo.exe");
  EXPECT_EQ(Run.Exit, 0u);
  EXPECT_EQ(Run.Out, std::string("PelkWinTabInfo ") + PL_VERSION + "\r\n");
}

std::vector<std::string> Words(const std::vector<std::string>& Lines) {
  std::vector<std::string> Out;
  for (const std::string& L : Lines) {
    std::size_t At = 0;
    while ((At = L.find_first_not_of(' ', At)) != std::string::npos) {
      const std::size_t End = std::min(L.find(' ', At), L.size());
      Out.push_back(L.substr(At, End - At));
      At = End;
    }
  }
  return Out;
}

// The tool run in this test's own console, Columns wide: the rows it shows,
// trailing blanks cut. The test's console is made for the run and let go after.
std::vector<std::string> RowsInAConsole(const std::string& Arguments,
                                        const std::vector<EnvSetting>& Settings, SHORT Columns,
                                        std::string& Problem) {
  std::vector<std::string> Rows;
  FreeConsole();
  if (!AllocConsole()) {
    Problem = "no console: " + SystemError(GetLastError());
    return Rows;
  }
  SECURITY_ATTRIBUTES Inherit{sizeof(Inherit), nullptr, TRUE};
  HANDLE Out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE In = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit, OPEN_EXISTING, 0, nullptr);
  // The window first: it may never be wider than the buffer.
  SMALL_RECT Window{0, 0, static_cast<SHORT>(Columns - 1), 24};
  SetConsoleWindowInfo(Out, TRUE, &Window);
  SetConsoleScreenBufferSize(Out, {Columns, 2000});
  SetConsoleWindowInfo(Out, TRUE, &Window);
  CONSOLE_SCREEN_BUFFER_INFO Info{};
  GetConsoleScreenBufferInfo(Out, &Info);
  if (Info.srWindow.Right - Info.srWindow.Left + 1 != Columns || Info.dwSize.X != Columns) {
    Problem = "the console is " + std::to_string(Info.dwSize.X) + " columns, not " +
              std::to_string(Columns);
  } else {
    const std::wstring Program = WideText(ToolUnderTest());
    std::wstring Command = L"\"" + Program + L"\" " + WideText(Arguments);
    std::vector<wchar_t> Env = EnvironmentW(Settings);
    STARTUPINFOW Start{};
    Start.cb = sizeof(Start);
    Start.dwFlags = STARTF_USESTDHANDLES;
    Start.hStdInput = In;
    Start.hStdOutput = Start.hStdError = Out;
    PROCESS_INFORMATION Process{};
    BOOL Started = FALSE;
    for (int Attempt = 0; Attempt < 3 && !Started; ++Attempt) {
      if (Attempt) Sleep(100);
      Started = CreateProcessW(Program.c_str(), Command.data(), nullptr, nullptr, TRUE,
                               CREATE_UNICODE_ENVIRONMENT, Env.data(), nullptr, &Start, &Process);
    }
    if (!Started) {
      Problem = "cannot start the tool: " + SystemError(GetLastError());
    } else {
      if (WaitForSingleObject(Process.hProcess, 60000) != WAIT_OBJECT_0) {
        Problem = "the tool did not end within a minute";
        TerminateProcess(Process.hProcess, 99);
        WaitForSingleObject(Process.hProcess, 5000);
      }
      CloseHandle(Process.hThread);
      CloseHandle(Process.hProcess);
      GetConsoleScreenBufferInfo(Out, &Info);
      std::wstring Row(static_cast<std::size_t>(Columns), L' ');
      for (SHORT Y = 0; Y <= Info.dwCursorPosition.Y; ++Y) {
        DWORD Read = 0;
        ReadConsoleOutputCharacterW(Out, Row.data(), Columns, {0, Y}, &Read);
        std::wstring Line = Row.substr(0, Read);
        Line.erase(Line.find_last_not_of(L' ') + 1);
        Rows.push_back(Utf8(Line));
      }
      // The row the cursor waits on after the last line end.
      if (!Rows.empty() && Rows.back().empty()) Rows.pop_back();
    }
  }
  CloseHandle(In);
  CloseHandle(Out);
  FreeConsole();
  return Rows;
}

// In a console the tool breaks its lines at spaces to the console's width,
// and no row is filled to its last column (where the console would wrap it
// mid-word); the same text into a pipe keeps its lines whole, for programs
// that read it.
TEST(Console, LinesAreBrokenAtSpacesToTheConsolesWidth) {
  const std::string Session = "--analyze \"" PL_CHECK_SESSION "\"";
  const struct {
    const char* Name;
    std::string Args;
    SHORT Columns;
    bool Wraps;  // some line is longer than a row
  } Cases[] = {
      {"verdicts, 80 columns", Session, 80, true},
      {"verdicts, 60 columns", Session, 60, true},
      {"usage, 80 columns", "--help", 80, false},
      {"usage, 60 columns", "--help", 60, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const ToolRun Piped = RunTool(C.Args, {}, ToolUnderTest());
    ASSERT_EQ(Piped.Exit, 0u) << Piped.Err;
    const std::vector<std::string> Lines = ::Lines(Piped.Out);
    std::size_t Longest = 0;
    for (const std::string& L : Lines) Longest = std::max(Longest, L.size());
    EXPECT_EQ(Longest >= static_cast<std::size_t>(C.Columns), C.Wraps) << "the pipe's lines";
    std::string Problem;
    const std::vector<std::string> Rows = RowsInAConsole(C.Args, {}, C.Columns, Problem);
    ASSERT_EQ(Problem, "");
    std::string Shown;
    for (const std::string& R : Rows) {
      EXPECT_LT(R.size(), static_cast<std::size_t>(C.Columns)) << R;
      Shown += R + "\n";
    }
    // Nothing lost or split: the same words, in the same order.
    EXPECT_EQ(Words(Rows), Words(Lines)) << Shown;
    if (C.Wraps)
      EXPECT_GT(Rows.size(), Lines.size()) << Shown;
    else
      EXPECT_EQ(Rows, Lines) << Shown;
  }
}

// Each second of a watch is one row of an 80-column console.
TEST(Console, EachSecondOfAWatchIsOneRow) {
  std::string Problem;
  const std::vector<std::string> Rows =
      RowsInAConsole("--watch 3", Simulated("", true), 80, Problem);
  ASSERT_EQ(Problem, "");
  std::string Shown;
  for (const std::string& R : Rows) Shown += R + "\n";
  for (const char* Second : {"1s  ", "2s  ", "3s  "}) {
    bool Found = false;
    for (const std::string& R : Rows)
      // The row holds the whole second, tilt included: it was not broken.
      Found = Found || (R.rfind(Second, 0) == 0 && R.find("  tilt ") != std::string::npos);
    EXPECT_TRUE(Found) << Second << "\n" << Shown;
  }
}

}  // namespace
