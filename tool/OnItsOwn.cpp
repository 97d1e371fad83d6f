#include "OnItsOwn.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "Check.h"
#include "DriverCalls.h"
#include "FileNames.h"
#include "Folders.h"
#include "Output.h"
#include "Record.h"
#include "WintabDriver.h"

namespace infotool {
namespace {

constexpr char kChecksFolder[] = "Pelk WinTab checks";

constexpr char kNoDriver[] =
    "No tablet driver was found on this computer.\n"
    "\n"
    "What to do:\n"
    "  1. Install the driver from your tablet maker's web site (for example\n"
    "     Wacom, Huion, XP-Pen); it brings the file wintab32.dll that drawing\n"
    "     programs use to read the pen.\n"
    "  2. Restart the computer if the installer asks you to.\n"
    "  3. Start PelkWinTabInfo again.\n"
    "If a driver is installed, install it again: its wintab32.dll is missing.";

constexpr char kNoTablet[] =
    "The tablet driver is installed, but it reports no tablet.\n"
    "\n"
    "What to check:\n"
    "  1. The tablet is plugged in (try another USB port, without a hub),\n"
    "     or switched on and paired if it is wireless.\n"
    "  2. The tablet maker's service is running: restarting the computer\n"
    "     starts it.\n"
    "  3. The maker's control panel sees the tablet.\n"
    "Then start PelkWinTabInfo again.";

// One sentence over three lines, so that no line wraps in a console of 80
// columns.
constexpr char kDriverHung[] =
    "The check cannot go on, because\n"
    "the tablet driver stopped answering: restart the tablet service or the computer\n"
    "and start PelkWinTabInfo again.";

// Hands Exit back so that a caller can show a text and leave in one statement. Texts are passed
// without a final line break, as it is added here.
int SayAndWait(const std::string& Text, int Exit) {
  DataLine("");
  DataText(Text + "\n\nPress Enter to close this window.\n");
  WaitForEnter();
  return Exit;
}

// Wine makes a console of the Linux terminal a program is started from, with
// its window hidden: that is someone at a terminal, who wants the dump.
bool InWineTerminal() {
  // Wine's ntdll exports wine_get_version, Windows' own does not. Having no console window at all
  // counts as a terminal too.
  HMODULE Ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!Ntdll || !GetProcAddress(Ntdll, "wine_get_version")) return false;
  HWND Console = GetConsoleWindow();
  return !Console || !IsWindowVisible(Console);
}

// Double-clicked, Ctrl+C is no way to close the console: during the watch
// the watch takes it (the check ends early, with its report), and otherwise
// it is passed over, so the last wait still waits for Enter.
BOOL WINAPI PassOverInterrupt(DWORD Event) {
  return Event == CTRL_C_EVENT || Event == CTRL_BREAK_EVENT;
}

// While the console waits with a hung driver in the process: Ctrl+C does not
// end the wait, and a console closed ends the process at once, never through
// ExitProcess, which would run the hung driver's detach code.
BOOL WINAPI WhileDriverHung(DWORD Event) {
  if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT)
    TerminateProcess(GetCurrentProcess(), kExitDriverHung);
  return TRUE;
}

// The folder's files named, and the report handed to the default browser.
void ShowSaved(const std::string& Folder) {
  const std::string Report = JoinPath(Folder, "report.html");
  DataLine("Saved in " + Folder + ":");
  DataLine("  report.html  the report; attach it to a bug report with tablet.rec");
  DataLine("  tablet.rec   the recording of the check");
  // The shell may hand the file to a browser that uses COM.
  const HRESULT Com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const auto Opened = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", filenames::Utf8ToWide(Report).c_str(), nullptr,
                    filenames::Utf8ToWide(Folder).c_str(), SW_SHOWNORMAL));
  if (SUCCEEDED(Com)) CoUninitialize();
  DataLine(Opened > 32 ? "The report opens in your web browser."
                       : "Open report.html in that folder to see the report.");
}

// On the watchdog's thread, the driver call still hung on the main thread:
// the user is told in plain words, and the console stays until read.
void SayDriverHung(const std::string& Folder) {
  // The watch window stays on top, and its thread, in the driver, can no
  // longer close it: the console comes above it. Posted, as the console's
  // own process may be slow to answer; never shown, as a console that a
  // terminal hosts has a hidden window of its own.
  if (HWND Console = GetConsoleWindow()) {
    SetWindowPos(Console, HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
    SetForegroundWindow(Console);
  }
  SetConsoleCtrlHandler(&WhileDriverHung, TRUE);
  DataLine("");
  DataLine(kDriverHung);
  if (!Folder.empty()) {
    DataLine("");
    ShowSaved(Folder);
  }
  DataLine("");
  DataText("Press Enter to close this window.\n");
  WaitForEnter();
}

}  // namespace

bool StartedOnItsOwn() {
  DWORD Mode = 0;
  // Output or input captured: a script that wants the dump.
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &Mode) ||
      !GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &Mode))
    return false;
  // Two slots are enough to tell one process from more: with a command prompt on the same console
  // the count is at least 2, and a failed call gives 0, so both answer false.
  DWORD Processes[2] = {};
  return GetConsoleProcessList(Processes, 2) == 1 && !InWineTerminal();
}

int RunCheckOnItsOwn(unsigned TimeoutSeconds, const std::string& ProgramVersion) {
  SetConsoleTitleW(L"Pelk WinTab Info: tablet health check");
  SetConsoleCtrlHandler(&PassOverInterrupt, TRUE);
  DataLine("Pelk WinTab Info " + ProgramVersion + ": the tablet health check");
  // Every thread the wait for Enter needs, before the driver's own code runs.
  ListenToConsole();
  StartDriverWatchdog(TimeoutSeconds);
  // Until the check has a folder, a hung driver leaves nothing to show.
  const TTimeoutClose Hung([](const std::string&) { SayDriverHung({}); });
  HMODULE Library = nullptr;
  {
    const TDriverCallScope Scope("LoadLibrary(wintab32.dll)");
    Library = wintabdriver::LoadDriver();
  }
  if (Library) wintabdriver::BindEntryPoints(Library);
  if (!Library || !WinTab.WTInfoA) return SayAndWait(kNoDriver, 2);
  if (ReadInfoDword(WTI_INTERFACE, IFC_NDEVICES, "WTI_INTERFACE, IFC_NDEVICES") == 0)
    return SayAndWait(kNoTablet, 3);

  const std::string Documents = DocumentsFolder();
  if (Documents.empty())
    return SayAndWait(
        "Windows does not say where your Documents folder is, so the check has "
        "nowhere to save its report.\nStart it from a command prompt instead: "
        "PelkWinTabInfo --check --out FOLDER",
        1);
  std::string Folder, Error;
  if (!MakeCheckFolder(JoinPath(Documents, kChecksFolder), Folder, Error))
    return SayAndWait("The check cannot save its files: " + Error, 1);
  DataLine("The check's files go to " + Folder);
  DataLine("");

  TCheckOptions Check{Folder, ProgramVersion};
  Check.Hung = [&Folder](const std::string&, bool Reported) {
    SayDriverHung(Reported ? Folder : std::string());
  };
  const int Exit = RunCheck(Check, Library);
  DataLine("");
  // Without pen data the check still finished: its files say what the driver answered.
  if (Exit == 0 || Exit == kExitNoPenData)
    ShowSaved(Folder);
  else
    DataLine("The check did not finish (exit code " + std::to_string(Exit) +
             "); what went wrong is above.");
  DataLine("");
  DataText("Press Enter to close this window.\n");
  WaitForEnter();
  return Exit;
}

}  // namespace infotool
