// PelkWinTabInfo.exe given what users give it: bad files and arguments, each
// answered in one line; --check from a prompt; the usage within 80 columns.
#include "TextFiles.h"
#include "ToolRunner.h"
#include "WrittenRecording.h"

namespace {

// Every bad input the tool can be given, answered on one line of standard
// error that says what is wrong: what the file is and what was expected, why
// a file could not be opened or written (naming the file as the user gave
// it), or which argument is wrong, with a pointer to --help.
TEST(InfoTool, EachBadInputIsAnsweredInOneLineThatSaysWhy) {
  const std::string Dir = ExeDir() + "bad-inputs";
  RemoveTree(WideText(Dir));
  ASSERT_TRUE(CreateDirectoryW(WideText(Dir).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(WideText(Dir + "\\folder").c_str(), nullptr));
  const std::string Notes = WriteText(Dir + "\\notes.txt", "Some text\nthat is no recording\n");
  const ToolRun Dumped = RunTool("--json", Simulated());
  ASSERT_EQ(Dumped.Exit, 0u) << Dumped.Err;
  const std::string Dump = WriteText(Dir + "\\dump.json", Dumped.Out);
  const std::string Good = Dir + "\\good.rec";
  // A few packets: a recording without one ends with the no-pen finding.
  const ToolRun Recorded =
      RunTool("--record \"" + Good + "\" --seconds 1", Simulated("stream=20,100"));
  ASSERT_EQ(Recorded.Exit, 0u) << Recorded.Err;
  // Held open by this test, shared with nobody, as another program may hold one.
  const std::string Held = WriteText(Dir + "\\held.rec", "held\n");
  HANDLE Holding = CreateFileW(WideText(Held).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(Holding, INVALID_HANDLE_VALUE) << SystemError(GetLastError());
  const std::string Missing = Dir + "\\none", Folder = Dir + "\\folder";
  const struct {
    const char* Name;
    std::string Args;
    DWORD Exit;
    std::string Says;  // the one line of standard error, after the program's name
  } Cases[] = {
      {"a text file", "--analyze \"" + Notes + "\"", 6,
       Notes + ": not a recording: it does not begin with the recording line"},
      {"the tool's own dump", "--analyze \"" + Dump + "\"", 6,
       Dump + ": this is a --json dump, not a recording (--diff compares two dumps)"},
      {"a dump for the report", "--report \"" + Dump + "\" \"" + Dir + "\\r.html\"", 6,
       Dump + ": this is a --json dump, not a recording (--diff compares two dumps)"},
      {"no such file", "--analyze \"" + Missing + ".rec\"", 6,
       Missing + ".rec: cannot open it: No such file or directory"},
      {"no such folder", "--analyze \"" + Missing + "\\a.rec\"", 6,
       Missing + "\\a.rec: cannot open it: no such folder: " + Missing},
      {"a folder", "--analyze \"" + Folder + "\"", 6,
       Folder + ": cannot open it: it is a folder, not a file"},
      {"a file another program holds", "--analyze \"" + Held + "\"", 6,
       Held + ": cannot open it: Permission denied"},
      {"--diff of a missing file", "--diff \"" + Missing + ".rec\" \"" + Good + "\"", 6,
       Missing + ".rec: cannot open it: No such file or directory"},
      {"the driver check beside a watch", "--watch 5 --driver-check", 1,
       "--watch, --record, --diff, --check, --driver-check, --analyze and --report go one at a "
       "time (--driver-check may go with --record); see --help"},
      {"a recording into no such folder", "--record \"" + Missing + "\\x.rec\" --seconds 1", 1,
       "cannot write " + Missing + "\\x.rec: no such folder: " + Missing},
      {"a recording onto a folder", "--record \"" + Folder + "\" --seconds 1", 1,
       "cannot write " + Folder + ": it is a folder, not a file"},
      {"a report into no such folder", "--report \"" + Good + "\" \"" + Missing + "\\r.html\"", 1,
       "cannot write " + Missing + "\\r.html: no such folder: " + Missing},
      {"a report onto a folder", "--report \"" + Good + "\" \"" + Folder + "\"", 1,
       "cannot write " + Folder + ": it is a folder, not a file"},
      {"a report onto a file another program holds", "--report \"" + Good + "\" \"" + Held + "\"",
       1, "cannot write " + Held + ": Permission denied"},
      {"--diff with one file", "--diff a", 1, "--diff needs two files, A and B; see --help"},
      {"an unknown flag", "--bogus", 1, "unknown argument: --bogus; see --help"},
      {"--record without its file", "--record", 1, "--record needs the FILE to write; see --help"},
      {"--analyze given twice", "--analyze a --analyze b", 1,
       "--analyze is given twice; see --help"},
      {"--json with --check", "--json --check", 1,
       "--json does not go with --check: it writes text; see --help"},
      {"--json with --analyze", "--analyze \"" + Good + "\" --json", 1,
       "--json does not go with --analyze: it writes text; see --help"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const ToolRun Run = RunTool(C.Args, Simulated());
    EXPECT_EQ(Run.Exit, C.Exit) << Run.Err;
    EXPECT_EQ(Lines(Run.Err), std::vector<std::string>{"PelkWinTabInfo: " + C.Says});
    EXPECT_EQ(Run.Out, "");
  }
  CloseHandle(Holding);
  // Nothing of ours is left where a file could not be written.
  EXPECT_EQ(GetFileAttributesW(WideText(Folder + ".partial").c_str()), INVALID_FILE_ATTRIBUTES);
  RemoveTree(WideText(Dir));
}

// From a prompt, each --check goes into a new folder named after the time,
// under the current one: a second check never replaces the first one's files.
TEST(InfoTool, CheckFromAPromptWritesIntoANewDatedFolderEachTime) {
  const std::string Dir = ExeDir() + "prompt-check";
  RemoveTree(WideText(Dir));
  ASSERT_TRUE(CreateDirectoryW(WideText(Dir).c_str(), nullptr));
  auto SkipEach = [](const ToolProcess& P) {
    // The window keys skip each step, so the check ends in seconds.
    while (WaitForSingleObject(P.hProcess, 300) == WAIT_TIMEOUT) {
      HWND Window = nullptr;
      while ((Window = FindWindowExA(nullptr, Window, "PelkWinTabInfoWatch", nullptr))) {
        DWORD Owner = 0;
        GetWindowThreadProcessId(Window, &Owner);
        if (Owner == P.dwProcessId) PostMessageA(Window, WM_KEYDOWN, VK_SPACE, 1);
      }
    }
  };
  std::vector<std::string> Folders;
  for (int Run = 0; Run < 2; ++Run) {
    const ToolRun R =
        RunTool("--check", Simulated(), ExeDir() + "PelkWinTabInfo.exe", Dir, SkipEach);
    // No pen came near: the check ends with that finding's code, its files written.
    ASSERT_EQ(R.Exit, 8u) << R.Out << R.Err;
    const std::string Says = "The check's files go to " + Dir + "\\";
    const std::vector<std::string> Out = Lines(R.Out);
    ASSERT_FALSE(Out.empty());
    ASSERT_EQ(Out[0].rfind(Says, 0), 0u) << R.Out;
    const std::string Made = Out[0].substr(Says.size());
    // "2026-12-16 14-05", then "2026-12-16 14-05 (2)" within the same minute.
    ASSERT_GE(Made.size(), 16u) << Made;
    for (std::size_t I : {4u, 7u, 13u}) EXPECT_EQ(Made[I], '-') << Made;
    EXPECT_NE(R.Out.find("report: " + Dir + "\\" + Made + "\\report.html"), std::string::npos)
        << R.Out;
    EXPECT_FALSE(ReadText(Dir + "\\" + Made + "\\tablet.rec").empty());
    Folders.push_back(Made);
  }
  EXPECT_NE(Folders[0], Folders[1]);
  EXPECT_EQ(GetFileAttributesW(WideText(Dir + "\\tablet.rec").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(WideText(Dir + "\\report.html").c_str()), INVALID_FILE_ATTRIBUTES);
  RemoveTree(WideText(Dir));
}

// The usage fits an 80-column console: no line reaches the last column.
TEST(InfoTool, HelpFitsEightyColumns) {
  const ToolRun Run = RunTool("--help", {});
  ASSERT_EQ(Run.Exit, 0u);
  const std::vector<std::string> Out = Lines(Run.Out);
  EXPECT_GT(Out.size(), 20u);
  for (const std::string& L : Out) EXPECT_LE(L.size(), 79u) << L;
}

}  // namespace
