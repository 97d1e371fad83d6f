// File names no single ANSI code page holds ("Łódź José 東京"), through every
// option of the console tool that takes one and through the simulated
// driver's replay: each file is written and read under its own name, never
// under a best-fit look-alike ("Lodz.rec"), and the tool's messages name it
// right.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RecordingFile.h"
#include "ToolRunner.h"

namespace {

const std::string kFolderName = "\xC5\x81\xC3\xB3\x64\xC5\xBA Jos\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC";
const std::string kRecording = "\xC5\x81\xC3\xB3\x64\xC5\xBA.rec";    // Łódź.rec
const std::string kReplayed = "powt\xC3\xB3rka.rec";                  // powtórka.rec
const std::string kReport = "raport \xC5\xBC\xC3\xB3\xC5\x82w.html";  // raport żółw.html
const std::string kNested = "nowy\\g\xC5\x82\xC4\x99\x62oki";         // nowy\głęboki

bool IsFile(const std::string& Utf8Path) {
  const DWORD A = GetFileAttributesW(WideText(Utf8Path).c_str());
  return A != INVALID_FILE_ATTRIBUTES && !(A & FILE_ATTRIBUTE_DIRECTORY);
}

// The names in a folder, as the system spells them.
std::vector<std::string> Names(const std::string& Dir) {
  std::vector<std::string> Out;
  WIN32_FIND_DATAW Found;
  HANDLE Search = FindFirstFileW(WideText(Dir + "*").c_str(), &Found);
  if (Search == INVALID_HANDLE_VALUE) return Out;
  do {
    const std::wstring Name = Found.cFileName;
    if (Name != L"." && Name != L"..") Out.push_back(Utf8(Name));
  } while (FindNextFileW(Search, &Found));
  FindClose(Search);
  std::sort(Out.begin(), Out.end());
  return Out;
}

// A fresh folder with the name no code page holds, under the test folder.
std::string FreshFolder(const std::string& Under) {
  const std::string Dir = ExeDir() + Under + "\\" + kFolderName + "\\";
  RemoveTree(WideText(ExeDir() + Under));
  CreateDirectoryW(WideText(ExeDir() + Under).c_str(), nullptr);
  EXPECT_TRUE(CreateDirectoryW(WideText(Dir).c_str(), nullptr));
  return Dir;
}

std::vector<EnvSetting> Playback() { return Simulated("queue=1024,1024", true); }

TEST(UnicodePaths, EveryFileOptionAndTheReplayKeepTheName) {
  const std::string Dir = FreshFolder("unicode-files");
  const std::string Rec = Dir + kRecording, Replayed = Dir + kReplayed, Html = Dir + kReport;
  std::vector<EnvSetting> Replay = Simulated("queue=1024,1024");
  Replay.push_back({"SIMTAB_REPLAY", Rec});
  const struct {
    const char* Name;
    std::string Args;
    std::vector<EnvSetting> Env;
    DWORD Exit;
    std::string Written;  // the file that must now be there, or ""
    std::string Says;     // in the output or the errors
  } Steps[] = {
      {"record", "--record \"" + Rec + "\" --seconds 2", Playback(), 0, Rec, "messages to " + Rec},
      {"analyze", "--analyze \"" + Rec + "\"", {}, 0, "", " ok, "},
      {"report", "--report \"" + Rec + "\" \"" + Html + "\"", {}, 0, Html, "report: " + Html},
      {"diff", "--diff \"" + Rec + "\" \"" + Rec + "\"", {}, 0, "", "agree"},
      {"replay", "--record \"" + Replayed + "\" --seconds 2", Replay, 0, Replayed,
       "messages to " + Replayed},
  };
  for (const auto& S : Steps) {
    SCOPED_TRACE(S.Name);
    const ToolRun Run = RunTool(S.Args, S.Env);
    EXPECT_EQ(Run.Exit, S.Exit) << Run.Out << Run.Err;
    if (!S.Written.empty()) {
      EXPECT_TRUE(IsFile(S.Written)) << S.Written;
    }
    EXPECT_NE((Run.Out + Run.Err).find(S.Says), std::string::npos) << Run.Out << Run.Err;
    EXPECT_EQ(Run.Err.find("cannot"), std::string::npos) << Run.Err;
  }
  // Only the names asked for: no best-fit look-alike written beside them.
  EXPECT_EQ(Names(Dir), (std::vector<std::string>{kReplayed, kReport, kRecording}));
  // The replay played the recording: the same device, packets in both.
  const std::string Diff = RunTool("--diff \"" + Rec + "\" \"" + Replayed + "\"", {}).Out;
  EXPECT_EQ(Diff.find("DVC_NAME"), std::string::npos) << Diff;
}

// The program itself in such a folder, its driver beside it: the recording
// names the driver's file, and the copy beside the program, as they are.
TEST(UnicodePaths, RecordingNamesTheDriverInAnyFolder) {
  const std::string Dir = FreshFolder("unicode-program");
  for (const char* File : {"PelkWinTabInfo.exe", "wintab32.dll"})
    ASSERT_TRUE(CopyFileW(WideText(ExeDir() + File).c_str(), WideText(Dir + File).c_str(), FALSE))
        << File;
  const std::string Rec = Dir + kRecording;
  const ToolRun Run =
      RunTool("--record \"" + Rec + "\" --seconds 1", Playback(), Dir + "PelkWinTabInfo.exe");
  ASSERT_EQ(Run.Exit, 0u) << Run.Out << Run.Err;
  recording::TRecording R;
  recording::TParseError Error;
  ASSERT_TRUE(recording::ReadRecordingFile(Rec, R, Error)) << Error.Text();
  EXPECT_EQ(R.Driver.Path, Dir + "wintab32.dll");
  EXPECT_GT(R.Driver.Size, 0u);
  bool Beside = false;
  for (const recording::TLibraryFile& Copy : R.Copies)
    Beside = Beside || (Copy.Path == Dir + "wintab32.dll" && Copy.Size == R.Driver.Size);
  EXPECT_TRUE(Beside) << "the copy beside the program is listed under its name";
}

// --check --out: a new folder deep down, a folder that exists, a drive's
// root; and where a folder cannot be made, which one and why.
TEST(UnicodePaths, CheckOutFolders) {
  const std::string Dir = FreshFolder("unicode-check");
  const std::string Blocked = Dir + "plik.txt";
  HANDLE File =
      CreateFileW(WideText(Blocked).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(File, INVALID_HANDLE_VALUE);
  CloseHandle(File);
  // A drive's root: the system drive's, whose two files are removed after.
  wchar_t System[MAX_PATH] = {};
  ASSERT_GT(GetSystemWindowsDirectoryW(System, MAX_PATH), 2u);
  const std::string Root = Utf8(std::wstring(System, 3));
  ASSERT_EQ(Root.substr(1), ":\\");
  ASSERT_FALSE(IsFile(Root + "tablet.rec")) << "a recording is already there";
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
  const struct {
    const char* Name;
    std::string Out;
    DWORD Exit;
    std::string Says;
  } Cases[] = {
      // No pen comes near (exit 8, no pen data): the files are still written.
      {"new and nested", Dir + kNested, 8, "report: " + Dir + kNested + "\\report.html"},
      {"existing", Dir + kNested, 8, "report: " + Dir + kNested + "\\report.html"},
      // Quoted, "P:\" reaches a program as P:" (the backslash escapes the quote).
      {"drive root", Root, 8, "report: " + Root + "report.html"},
      {"a file in the way", Blocked + "\\sub", 1,
       "cannot make the folder " + Blocked + ": a file of that name is in the way"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const ToolRun Run = RunTool("--check --out \"" + C.Out + "\"", Simulated(),
                                ExeDir() + "PelkWinTabInfo.exe", "", SkipEach);
    EXPECT_EQ(Run.Exit, C.Exit) << Run.Out << Run.Err;
    EXPECT_NE((Run.Out + Run.Err).find(C.Says), std::string::npos) << Run.Out << Run.Err;
  }
  EXPECT_TRUE(IsFile(Dir + kNested + "\\tablet.rec"));
  EXPECT_TRUE(IsFile(Root + "report.html"));
  DeleteFileW(WideText(Root + "tablet.rec").c_str());
  DeleteFileW(WideText(Root + "report.html").c_str());
}

}  // namespace
