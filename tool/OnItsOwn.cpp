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

int SayAndWait(const std::string& Text, int Exit) {
  DataLine("");
  DataText(Text + "\n\nPress Enter to close this window.\n");
  WaitForEnter();
  return Exit;
}

// Wine makes a console of the Linux terminal a program is started from, with
// its window hidden: that is someone at a terminal, who wants the dump.
bool InWineTerminal() {
  HMODULE Ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!Ntdll || !GetProcAddress(Ntdll, "wine_get_version")) return false;
  HWND Console = GetConsoleWindow();
  return !Console || !IsWindowVisible(Console);
}

}  // namespace

bool StartedOnItsOwn() {
  DWORD Mode = 0;
  // Output or input captured: a script that wants the dump.
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &Mode) ||
      !GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &Mode))
    return false;
  DWORD Processes[2] = {};
  return GetConsoleProcessList(Processes, 2) == 1 && !InWineTerminal();
}

int RunCheckOnItsOwn(unsigned TimeoutSeconds, const std::string& ProgramVersion) {
  SetConsoleTitleW(L"Pelk WinTab Info: tablet health check");
  DataLine("Pelk WinTab Info " + ProgramVersion + ": the tablet health check");
  StartDriverWatchdog(TimeoutSeconds);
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

  const int Exit = RunCheck({Folder, ProgramVersion}, Library);
  DataLine("");
  // Without pen data the check still finished: its files say what the driver answered.
  if (Exit == 0 || Exit == kExitNoPenData) {
    const std::string Report = JoinPath(Folder, "report.html");
    DataLine("Saved in " + Folder + ":");
    DataLine("  report.html  the report; attach it to a bug report with tablet.rec");
    DataLine("  tablet.rec   the recording of the whole check");
    // The shell may hand the file to a browser that uses COM.
    const HRESULT Com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const auto Opened = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", filenames::Utf8ToWide(Report).c_str(), nullptr,
                      filenames::Utf8ToWide(Folder).c_str(), SW_SHOWNORMAL));
    if (SUCCEEDED(Com)) CoUninitialize();
    DataLine(Opened > 32 ? "The report opens in your web browser."
                         : "Open report.html in that folder to see the report.");
  } else {
    DataLine("The check did not finish (exit code " + std::to_string(Exit) +
             "); what went wrong is above.");
  }
  DataLine("");
  DataText("Press Enter to close this window.\n");
  WaitForEnter();
  return Exit;
}

}  // namespace infotool
