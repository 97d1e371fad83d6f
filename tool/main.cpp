// PelkWinTabInfo: everything the Wintab driver reports, and what the pen
// really delivers, as text to paste into a bug report or as JSON.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "DriverCalls.h"
#include "Check.h"
#include "Diff.h"
#include "DriverCheck.h"
#include "DriverReport.h"
#include "FileNames.h"
#include "Folders.h"
#include "OnItsOwn.h"
#include "Output.h"
#include "Report.h"
#include "ShownText.h"
#include "Record.h"
#include "Watch.h"
#include "WintabDriver.h"

#ifndef PL_VERSION
#define PL_VERSION "0.0.0"
#endif

namespace {

using namespace infotool;

// The upper limit for --watch and --seconds, and through ParseSeconds for PELKWINTABINFO_TIMEOUT
// too.
constexpr unsigned kMaxWatchSeconds = 3600;
// An exception that reached main: never the "no device" of an abort.
constexpr int kExitFailedInside = 7;

// Within 79 columns: an 80-column console shows each line on one row.
const char kUsage[] =
    "usage: PelkWinTabInfo [--json] [--watch SECONDS | --record FILE [--seconds N]\n"
    "                      [--driver-check]]\n"
    "       PelkWinTabInfo --diff A B\n"
    "       PelkWinTabInfo --driver-check [--json]\n"
    "       PelkWinTabInfo --check [--out DIR]\n"
    "       PelkWinTabInfo --analyze FILE | --report FILE OUT.html\n"
    "       PelkWinTabInfo --version | --help\n"
    "  (no option)      print every item the Wintab driver reports; started on its\n"
    "                   own (double-clicked), the --check into Documents\\Pelk\n"
    "                   WinTab checks\n"
    "  --json           print it as one JSON document (with --watch: JSON lines)\n"
    "  --watch SECONDS  open a window, measure the pen for 1 to 3600 seconds,\n"
    "                   one line a second and a summary\n"
    "  --record FILE    watch as --watch does (for --seconds N, default 60) and\n"
    "                   write the driver's answers and every packet into FILE;\n"
    "                   with --driver-check, the driver's rules as well\n"
    "  --diff A B       compare two recordings or two --json dumps\n"
    "  --driver-check   check the driver against the interface, rule by rule,\n"
    "                   without the pen (exit 0 also when rules deviate)\n"
    "  --check          a guided 30 s health check of the pen: writes tablet.rec\n"
    "                   and report.html into a new dated folder here (or into\n"
    "                   DIR), prints the verdicts\n"
    "  --analyze FILE   the health check's figures and verdicts for a recording\n"
    "                   (exit 0 also when some say \"look\")\n"
    "  --report FILE OUT.html  the same as one self-contained HTML page\n"
    "exit codes: 0 done, 1 bad arguments or a file cannot be written,\n"
    "  2 no Wintab driver, 3 no tablet device,\n"
    "  4 a driver call did not return within 10 s\n"
    "  (PELKWINTABINFO_TIMEOUT=SECONDS sets the limit, 0 waits for ever),\n"
    "  5 --diff: the two differ, 6 a bad or unreadable recording (or one too\n"
    "  large to hold), 7 the program failed inside (out of memory),\n"
    "  8 no pen data: the tablet sent no packet (--record, --check)\n";

struct TArguments {
  bool Json = false;
  bool Help = false;
  bool Version = false;
  unsigned WatchSeconds = 0;
  std::string RecordPath;
  unsigned RecordSeconds = 60;
  std::string DiffA, DiffB;
  std::string AnalyzePath, ReportIn, ReportOut;
  bool Check = false;
  std::string CheckDir;
  bool DriverCheck = false;
};

// Takes plain digits only, so a sign, a space or a decimal point is refused. Those refusals return
// before Seconds is written, which is how TimeoutSeconds keeps its default.
bool ParseSeconds(const char* Text, unsigned& Seconds) {
  if (!Text || !*Text) return false;
  unsigned long Value = 0;
  for (const char* P = Text; *P; ++P) {
    if (*P < '0' || *P > '9') return false;
    Value = Value * 10 + static_cast<unsigned long>(*P - '0');
    // Checked after each digit, so Value stays small however long the text is: "3601" passes as
    // 360 and is refused at 360 * 10 + 1, long before the sum could overflow.
    if (Value > kMaxWatchSeconds) return false;
  }
  Seconds = static_cast<unsigned>(Value);
  return Seconds > 0;
}

// The next argument as the operand of Arg: false when there is none (or it is
// empty) or Arg was given before.
bool Operand(int Count, char** Values, int& I, std::string& Into, const char* What,
             std::string& Error) {
  const std::string Arg = Values[I];
  if (!Into.empty()) {
    Error = Arg + " is given twice";
    return false;
  }
  if (I + 1 >= Count || !*Values[I + 1]) {
    Error = Arg + " needs " + What;
    return false;
  }
  Into = Values[++I];
  return true;
}

bool ParseArguments(int Count, char** Values, TArguments& Args, std::string& Error) {
  bool Watch = false, Seconds = false;
  for (int I = 1; I < Count; ++I) {
    const std::string Arg = Values[I];
    if (Arg == "--json") {
      Args.Json = true;
    } else if (Arg == "--help" || Arg == "-h" || Arg == "/?") {
      Args.Help = true;
    } else if (Arg == "--version") {
      Args.Version = true;
    } else if (Arg == "--watch") {
      if (Watch || I + 1 >= Count || !ParseSeconds(Values[I + 1], Args.WatchSeconds)) {
        Error =
            "--watch needs a whole number of seconds from 1 to " + std::to_string(kMaxWatchSeconds);
        return false;
      }
      Watch = true;
      ++I;
    } else if (Arg == "--record") {
      if (!Operand(Count, Values, I, Args.RecordPath, "the FILE to write", Error)) return false;
    } else if (Arg == "--seconds") {
      if (Seconds || I + 1 >= Count || !ParseSeconds(Values[I + 1], Args.RecordSeconds)) {
        Error = "--seconds needs a whole number of seconds from 1 to " +
                std::to_string(kMaxWatchSeconds);
        return false;
      }
      Seconds = true;
      ++I;
    } else if (Arg == "--diff") {
      if (!Args.DiffA.empty()) {
        Error = "--diff is given twice";
        return false;
      }
      if (I + 2 >= Count || !*Values[I + 1] || !*Values[I + 2]) {
        Error = "--diff needs two files, A and B";
        return false;
      }
      Args.DiffA = Values[I + 1];
      Args.DiffB = Values[I + 2];
      I += 2;
    } else if (Arg == "--check") {
      if (Args.Check) {
        Error = "--check is given twice";
        return false;
      }
      Args.Check = true;
    } else if (Arg == "--driver-check") {
      if (Args.DriverCheck) {
        Error = "--driver-check is given twice";
        return false;
      }
      Args.DriverCheck = true;
    } else if (Arg == "--out") {
      if (!Operand(Count, Values, I, Args.CheckDir, "the folder DIR", Error)) return false;
    } else if (Arg == "--analyze") {
      if (!Operand(Count, Values, I, Args.AnalyzePath, "the recording FILE", Error)) return false;
    } else if (Arg == "--report") {
      if (!Args.ReportIn.empty()) {
        Error = "--report is given twice";
        return false;
      }
      if (I + 2 >= Count || !*Values[I + 1] || !*Values[I + 2]) {
        Error = "--report needs the recording FILE and the page OUT.html";
        return false;
      }
      Args.ReportIn = Values[I + 1];
      Args.ReportOut = Values[I + 2];
      I += 2;
    } else {
      Error = "unknown argument: " + Arg;
      return false;
    }
  }
  // --record with --driver-check: the recording carries the driver's rules.
  const int Modes = Watch + !Args.RecordPath.empty() + !Args.DiffA.empty() +
                    !Args.AnalyzePath.empty() + !Args.ReportIn.empty() + Args.Check +
                    (Args.DriverCheck && Args.RecordPath.empty());
  if (Modes > 1) {
    Error =
        "--watch, --record, --diff, --check, --driver-check, --analyze and --report go one at a "
        "time (--driver-check may go with --record)";
    return false;
  }
  // Said rather than ignored: a script asking for JSON must not get text.
  if (Args.Json && !Args.Help && Modes == 1 && !Watch && Args.RecordPath.empty() &&
      !Args.DriverCheck) {
    const char* Mode = Args.Check                  ? "--check"
                       : !Args.DiffA.empty()       ? "--diff"
                       : !Args.AnalyzePath.empty() ? "--analyze"
                                                   : "--report";
    Error = std::string("--json does not go with ") + Mode + ": it writes text";
    return false;
  }
  if (!Args.CheckDir.empty() && !Args.Check) {
    Error = "--out goes with --check";
    return false;
  }
  if (Seconds && Args.RecordPath.empty()) {
    Error = "--seconds goes with --record";
    return false;
  }
  return true;
}

// The limit on one driver call: the environment may set another, for a
// driver known to be slow (or 0: no limit).
unsigned TimeoutSeconds() {
  char Text[16] = {};
  const DWORD Length = GetEnvironmentVariableA("PELKWINTABINFO_TIMEOUT", Text, sizeof(Text));
  unsigned Seconds = kDriverTimeoutSeconds;
  // The call returns 0 when the variable is not set, and the size it would need when the buffer is
  // too small; both keep the default limit.
  if (Length == 0 || Length >= sizeof(Text)) return Seconds;
  // Taken before ParseSeconds, which refuses zero, because here 0 means no limit.
  if (std::strcmp(Text, "0") == 0) return 0;
  // The answer can be ignored: text such as "abc" or "9999" leaves Seconds at the default.
  ParseSeconds(Text, Seconds);
  return Seconds;
}

// "D:\" on a command line arrives as D:" and the rest of the line (the
// backslash escapes the closing quote, so the quote stays open): the folder
// meant is the drive's root, and the words after it were arguments of their
// own (a quoted one among them cannot be told back from what the rules made
// of it). Only a drive root is taken so; any other argument stays as it came.
void MendDriveRoot(const std::string& Arg, std::vector<std::string>& Out) {
  const bool Root = Arg.size() >= 3 && ((Arg[0] | 0x20) >= 'a' && (Arg[0] | 0x20) <= 'z') &&
                    Arg[1] == ':' && Arg[2] == '"' &&
                    (Arg.size() == 3 || Arg[3] == ' ' || Arg[3] == '\t');
  if (!Root) {
    Out.push_back(Arg);
    return;
  }
  Out.push_back(Arg.substr(0, 2) + "\\");
  for (std::size_t At = 3; At < Arg.size();) {
    const std::size_t From = Arg.find_first_not_of(" \t", At);
    if (From == std::string::npos) break;
    At = std::min(Arg.find_first_of(" \t", From), Arg.size());
    Out.push_back(Arg.substr(From, At - From));
  }
}

}  // namespace

int Main(int argc, char** argv) {
  // No library this program loads later comes from the current directory.
  wintabdriver::LimitLibrarySearch();
  TArguments Args;
  std::string Error;
  if (!ParseArguments(argc, argv, Args, Error)) {
    // One line: the usage is a --help away, and would push the reason out of sight.
    ErrorLine(Error + "; see --help");
    return 1;
  }
  if (Args.Help) {
    DataText(kUsage);
    return 0;
  }
  if (Args.Version) {
    DataLine(std::string("PelkWinTabInfo ") + PL_VERSION);
    return 0;
  }
  // Double-clicked: the check, for someone who never opens a console.
  if (argc == 1 && StartedOnItsOwn()) return RunCheckOnItsOwn(TimeoutSeconds(), PL_VERSION);
  if (!Args.DiffA.empty()) {
    // Files only: no driver is needed to compare them.
    const TDiffResult Diff = DiffFiles(Args.DiffA, Args.DiffB, ToUtf8);
    if (Diff.Outcome == TDiffResult::BadInput) {
      ErrorLine(Diff.Error);
      return 6;
    }
    DataText(Diff.Text);
    return Diff.Outcome == TDiffResult::Equal ? 0 : 5;
  }
  if (!Args.AnalyzePath.empty() || !Args.ReportIn.empty()) {
    const analysis::TFileResult R = Args.ReportIn.empty()
                                        ? analysis::AnalyzeFile(Args.AnalyzePath)
                                        : analysis::ReportFile(Args.ReportIn, Args.ReportOut);
    if (!R.Error.empty()) ErrorLine(R.Error);
    DataText(R.Out);
    return R.Exit;
  }
  StartDriverWatchdog(TimeoutSeconds());
  HMODULE Library = nullptr;
  {
    // Loading runs the driver's own start-up code, which can hang as well.
    const TDriverCallScope Scope("LoadLibrary(wintab32.dll)");
    Library = wintabdriver::LoadDriver();
  }
  if (!Library) {
    ErrorLine("no Wintab driver found (wintab32.dll)");
    return 2;
  }
  wintabdriver::BindEntryPoints(Library);
  if (!WinTab.WTInfoA) {
    ErrorLine("no Wintab driver found (wintab32.dll): " +
              recording::ShownText(ModulePath(Library)) + " has no WTInfoA");
    return 2;
  }

  if (Args.DriverCheck && Args.RecordPath.empty())
    return RunDriverCheck(Library, Args.Json, PL_VERSION);
  if (Args.Check) {
    // From a prompt, a new folder each time: an earlier check's pair is never replaced.
    std::string Dir = Args.CheckDir;
    if (Dir.empty()) {
      const std::string Here = CurrentFolder();
      if (!MakeCheckFolder(Here.empty() ? "." : Here, Dir, Error)) {
        ErrorLine(Error);
        return 1;
      }
      DataLine("The check's files go to " + Dir);
    }
    return RunCheck({Dir, PL_VERSION}, Library);
  }
  if (!Args.RecordPath.empty())
    return RunRecord(
        {Args.RecordPath, Args.RecordSeconds, Args.Json, PL_VERSION, nullptr, {}, Args.DriverCheck},
        Library);

  if (Args.WatchSeconds) {
    if (ReadInfoDword(WTI_INTERFACE, IFC_NDEVICES, "WTI_INTERFACE, IFC_NDEVICES") == 0) {
      ErrorLine("the Wintab driver reports no tablet device");
      return 3;
    }
    return RunWatch({Args.WatchSeconds, Args.Json});
  }

  TDriverReport Report;
  const auto Print = [&](const TValue& Document) {
    if (Args.Json)
      DataLine(RenderJson(Document, false));
    else
      DataText(RenderText(Document));
  };
  // A hung driver still leaves the items read before it on the output.
  SetTimeoutReport([&](const std::string& Call) {
    Print(Report.Document("the driver did not return from " + Call + "; the report ends there"));
  });
  ReadDriverReport(Report, PL_VERSION, ModulePath(Library));
  SetTimeoutReport(nullptr);
  Print(Report.Document());
  if (Report.Devices == 0) {
    ErrorLine(Report.DevicesAnswered ? "the Wintab driver reports no tablet device"
                                     : "the Wintab driver does not say how many devices it has");
    return 3;
  }
  return 0;
}

int wmain(int argc, wchar_t** wargv) {
  int Exit = kExitFailedInside;
  try {
    // Arguments in UTF-8 from here on: a file name from any code page, never
    // best-fit mapped to another file's.
    std::vector<std::string> Utf8Args;
    for (int I = 0; I < argc; ++I) MendDriveRoot(filenames::WideToUtf8(wargv[I]), Utf8Args);
    std::vector<char*> ArgPointers;
    for (std::string& Arg : Utf8Args) ArgPointers.push_back(Arg.data());
    Exit = Main(static_cast<int>(ArgPointers.size()), ArgPointers.data());
  } catch (const std::bad_alloc&) {
    ErrorLine("out of memory; nothing more could be done");
  } catch (const std::exception& Error) {
    ErrorLine(std::string("failed inside: ") + Error.what());
  } catch (...) {
    ErrorLine("failed inside: an unknown error");
  }
  // Every line written before the process ends, however slow the console.
  FlushOutput();
  return Exit;
}
