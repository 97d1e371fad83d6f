// The console tool as a user runs it: --analyze and --report over files, and
// the guided check with the simulated driver's scripted pen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Analysis.h"
#include "AnalysisCases.h"
#include "AnalysisSynth.h"
#include "AnalyzedText.h"
#include "CheckSteps.h"
#include "Diff.h"
#include "PacketFacts.h"
#include "RecordingFile.h"
#include "Report.h"
#include "TextFiles.h"
#include "WrittenRecording.h"
#include "ToolRunner.h"

namespace {

using analysis::TAnalysis;
using analysis::TSynthProfile;
using analysis::TVerdict;

std::string WriteFile(const std::string& Name, const std::string& Text) {
  return WriteText(ExeDir() + "analysis-" + Name, Text);
}

struct TToolCase {
  const char* Name;
  std::string Arguments;
  DWORD Exit;
  const char* Out;  // the start of a line that must be printed, or null
  const char* Err;  // text the error must hold, or null
};

TEST(AnalysisTool, AnswersEachFileWithItsVerdictsOrItsFault) {
  TSynthProfile P;
  P.PressureLevels = 1024;
  const std::string Good = WriteFile("good.rec", analysis::SynthRecording(P));
  std::string Cut = analysis::SynthRecording(P);
  Cut.resize(Cut.rfind("{\"type\":\"end\""));
  const std::string Short = WriteFile("short.rec", Cut);
  const std::string Html = ExeDir() + "analysis-good.html";
  std::remove(Html.c_str());
  const std::string Folder = "the report's folder: " + ExeDir();
  const TToolCase Cases[] = {
      {"verdicts; a look is no failure", "--analyze \"" + Good + "\"", 0,
       "look         pressure pressure levels that arrive: 1024 levels: steps of 8 on a scale of "
       "8192;",
       nullptr},
      {"a recording cut short", "--analyze \"" + Short + "\"", 6, nullptr, "cut short"},
      {"no such file", "--analyze \"" + ExeDir() + "analysis-none.rec\"", 6, nullptr,
       "cannot open"},
      {"a report names what to look at", "--report \"" + Good + "\" \"" + Html + "\"", 0,
       "look at: pressure levels that arrive (1024 levels: steps of 8", nullptr},
      {"and its folder", "--report \"" + Good + "\" \"" + Html + "\"", 0, Folder.c_str(), nullptr},
      {"a report nowhere", "--report \"" + Good + "\" \"" + ExeDir() + "no-such-dir\\r.html\"", 1,
       nullptr, "cannot write"},
      {"a report of a bad file", "--report \"" + Short + "\" \"" + Html + ".bad\"", 6, nullptr,
       "cut short"},
      {"--analyze without its file", "--analyze", 1, nullptr, "--analyze"},
      {"--report without its output", "--report \"" + Good + "\"", 1, nullptr, "--report"},
      {"two modes at once", "--analyze \"" + Good + "\" --diff a b", 1, nullptr, "one at a time"},
      {"--out without --check", "--out here", 1, nullptr, "--out goes with --check"},
  };
  for (const TToolCase& C : Cases) {
    const ToolRun Run = RunTool(C.Arguments, Simulated());
    EXPECT_EQ(Run.Exit, C.Exit) << C.Name << "\n" << Run.Out << Run.Err;
    if (C.Out) {
      bool Found = false;
      for (const std::string& L : Lines(Run.Out)) Found = Found || L.rfind(C.Out, 0) == 0;
      EXPECT_TRUE(Found) << C.Name << "\n" << Run.Out;
    }
    if (C.Err) {
      EXPECT_NE(Run.Err.find(C.Err), std::string::npos) << C.Name << "\n" << Run.Err;
    }
  }
  const std::string Page = ReadText(Html);
  EXPECT_EQ(Page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(Page.find("id=\"plot-tilt\""), std::string::npos);
  EXPECT_EQ(ReadText(Html + ".bad"), "");
}

// The rules judged from a recording's packets, with the packets made by the
// check's scripted pen, bent by the simulated driver on their way into the
// queue and read by the recorder: the plain driver keeps every rule, each
// habit breaks its own.
TEST(AnalysisTool, EachPacketHabitBreaksItsPenRuleThroughTheRecorder) {
  const std::string File = ExeDir() + "analysis-pen-habit.rec";
  const struct {
    const char* Name;
    const char* Setup;
    const char* Deviates;
  } Cases[] = {
      {"the plain driver", "", nullptr},
      {"a serial number repeated", "serialrepeat=1", "pen.serials"},
      {"pkTime going back", "timeback=1", "pen.time"},
      {"a status bit no version defines", "statusbits=0x10000", "pen.status"},
      {"a proximity enter twice", "proximitytwice=1", "pen.proximity"},
      {"no WT_CSRCHANGE", "nocsrchange=1", "pen.csrchange"},
      {"cursors that have no items", "cursoradd=5", "pen.cursors"},
      {"positions past the output area", "xadd=100000", "pen.position"},
      {"pressure past its axis", "pressureadd=9000", "pen.pressure"},
      {"tilt past its axis", "altitudeadd=2000", "pen.orientation"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::remove(File.c_str());
    std::vector<EnvSetting> Env = Simulated(C.Setup);
    Env.push_back({"SIMTAB_CHECK", "seed=5"});
    Env.push_back({"SIMTAB_REPLAY_SPEED", "1000"});
    // The scripted session, every step of it, in about three seconds.
    const ToolRun Run = RunTool("--record \"" + File + "\" --seconds 4 --driver-check", Env);
    ASSERT_EQ(Run.Exit, 0u) << Run.Err;
    recording::TRecording Rec;
    recording::TParseError Error;
    ASSERT_TRUE(recording::ReadRecordingFile(File, Rec, Error)) << Error.Text();
    const TAnalysis A = analysis::Analyze(Rec);
    EXPECT_GT(A.Packets, 3000u);
    int PenRules = 0;
    for (const recording::TRule& R : A.DriverRules) {
      if (R.Key.rfind("pen.", 0) != 0) continue;
      ++PenRules;
      const bool Expected = C.Deviates && R.Key == C.Deviates;
      EXPECT_EQ(R.Verdict, Expected ? "deviates" : "ok") << R.Key << ": " << R.Seen;
    }
    EXPECT_EQ(PenRules, 7 + 9);
  }
  std::remove(File.c_str());
}

// The watch's pause (the context disabled, then its queue left to
// overflow) is in the recording as the real recorder writes it, with the
// overflowed packets inside; neither the analysis nor --diff's figures
// count it as the tablet's loss.
TEST(AnalysisTool, TheWatchsPauseIsNotTakenForTheTablets) {
  const std::string File = ExeDir() + "analysis-pause.rec";
  std::remove(File.c_str());
  std::vector<EnvSetting> Env = Simulated();
  Env.push_back({"SIMTAB_CHECK", "seed=5"});
  Env.push_back({"SIMTAB_REPLAY_SPEED", "1000"});
  const ToolRun Run = RunTool("--record \"" + File + "\" --seconds 3 --driver-check", Env);
  ASSERT_EQ(Run.Exit, 0u) << Run.Err;
  EXPECT_NE(Run.Out.find("lost 0  overflows 0"), std::string::npos) << Run.Out;
  recording::TRecording Rec;
  recording::TParseError Error;
  ASSERT_TRUE(recording::ReadRecordingFile(File, Rec, Error)) << Error.Text();
  // Inside the pause: packets no longer queued, and the overflow's mark.
  int Pauses = 0;
  bool Inside = false;
  std::uint64_t Gone = 0, Marked = 0;
  for (const recording::TEvent& E : Rec.Events) {
    if (E.Pause) {
      ++Pauses;
      Inside = E.Pause == 1;
    } else if (Inside && E.IsPacket) {
      Gone += !E.Found;
      Marked += E.Found && (E.Status & TPS_QUEUE_ERR);
    }
  }
  EXPECT_EQ(Pauses, 2);
  EXPECT_GT(Gone, 0u);
  EXPECT_EQ(Marked, 1u);
  const TAnalysis A = analysis::Analyze(Rec);
  for (const char* Key : {"lost_packets", "queue_overflows"}) {
    const analysis::TFigure* F = A.Find(Key);
    ASSERT_NE(F, nullptr) << Key;
    EXPECT_TRUE(F->Measured) << Key;
    EXPECT_EQ(F->Value, 0) << Key << ": " << F->Text;
  }
  // --diff's figures, as the watch's summary gives them from the file.
  const ToolRun Diff = RunTool("--diff \"" + File + "\" \"" + File + "\"", {});
  for (const char* Figure : {"lost", "overflows"}) {
    std::vector<std::string> Words;
    for (const std::string& L : Lines(Diff.Out))
      if (L.rfind("  " + std::string(Figure) + " ", 0) == 0) {
        std::istringstream In(L);
        for (std::string W; In >> W;) Words.push_back(W);
      }
    EXPECT_EQ(Words, (std::vector<std::string>{Figure, "0", "0"})) << Diff.Out;
  }
  // Replayed, the pause is left out: the recording made of the replay has
  // no packet the queue no longer held, and no overflow.
  const std::string Again = ExeDir() + "analysis-pause-again.rec";
  std::remove(Again.c_str());
  std::vector<EnvSetting> Replay = Simulated();
  Replay.push_back({"SIMTAB_REPLAY", File});
  Replay.push_back({"SIMTAB_REPLAY_SPEED", "1000"});
  const ToolRun Replayed = RunTool("--record \"" + Again + "\" --seconds 2", Replay);
  ASSERT_EQ(Replayed.Exit, 0u) << Replayed.Err;
  recording::TRecording Back;
  ASSERT_TRUE(recording::ReadRecordingFile(Again, Back, Error)) << Error.Text();
  const TAnalysis B = analysis::Analyze(Back);
  EXPECT_GT(B.Packets, 1000u);
  for (const char* Key : {"lost_packets", "queue_overflows"}) {
    const analysis::TFigure* F = B.Find(Key);
    ASSERT_NE(F, nullptr) << Key;
    EXPECT_EQ(F->Value, 0) << Key << ": " << F->Text;
  }
  std::remove(Again.c_str());
  std::remove(File.c_str());
}

// The guided check runs the driver's rules before its steps: the recording
// carries them as --driver-check finds them on the same driver, and its
// report, made again from the file alone, has the section on the driver;
// the pen's session comes through whole after them.
TEST(AnalysisTool, GuidedCheckCarriesTheDriverRulesIntoItsReport) {
  const std::string Dir = ExeDir() + "analysis-driver-check";
  const std::string Recorded = Dir + "\\tablet.rec", Html = Dir + "\\report.html";
  std::remove(Recorded.c_str());
  std::remove(Html.c_str());
  std::vector<EnvSetting> Env = Simulated("fail=WTSetA");
  Env.push_back({"SIMTAB_CHECK", "seed=5"});
  const ToolRun Alone = RunTool("--driver-check --json", Env);
  ASSERT_EQ(Alone.Exit, 0u) << Alone.Err;
  recording::TJson Root;
  std::string JsonError;
  ASSERT_TRUE(ReadJson(Alone.Out, Root, JsonError)) << JsonError;
  const recording::TJson* Rules = JsonAt(Root, "driverCheck.rules");
  ASSERT_NE(Rules, nullptr);
  const ToolRun Run = RunTool("--check --out \"" + Dir + "\"", Env);
  ASSERT_EQ(Run.Exit, 0u) << Run.Out << Run.Err;
  EXPECT_TRUE(HasLine(Run.Out,
                      "deviates     driver   A context can be changed: WTSetA answered 0 "
                      "(refused, or not implemented)"))
      << Run.Out;
  recording::TRecording Rec;
  recording::TParseError Error;
  ASSERT_TRUE(recording::ReadRecordingFile(Recorded, Rec, Error)) << Error.Text();
  // The driver check's rules first, then the watch's own.
  ASSERT_EQ(Rec.Rules.size(), Rules->Items.size() + 7);
  int Deviating = 0;
  for (std::size_t I = 0; I < Rules->Items.size(); ++I) {
    const recording::TRule& R = Rec.Rules[I];
    EXPECT_EQ(R.Key, Canonical(Rules->Items[I].Find("key")));
    EXPECT_EQ(R.Verdict, Canonical(Rules->Items[I].Find("verdict"))) << R.Key << ": " << R.Seen;
    Deviating += R.Verdict == "deviates";
    if (R.Key == "context.set") {
      EXPECT_EQ(R.Verdict, "deviates");
    }
    // The scripted profile's default record names no message base: the
    // check's own contexts still get their notices, at the usual base.
    if (R.Key == "context.messages") {
      EXPECT_EQ(R.Verdict, "ok") << R.Seen;
    }
  }
  const std::string Counts =
      std::to_string(Deviating) + (Deviating == 1 ? " deviates" : " deviate");
  EXPECT_NE(Run.Out.find("the driver: "), std::string::npos) << Run.Out;
  EXPECT_NE(Run.Out.find(Counts), std::string::npos) << Run.Out;
  // The pen's session came through whole after the rules had run, and its
  // packets keep every rule that needs the pen.
  const TAnalysis A = analysis::Analyze(Rec);
  EXPECT_GT(A.Packets, 5000u);
  int PenRules = 0;
  for (const recording::TRule& R : A.DriverRules)
    if (R.Key.rfind("pen.", 0) == 0) {
      ++PenRules;
      EXPECT_EQ(R.Verdict, "ok") << R.Key << ": " << R.Seen;
    }
  EXPECT_EQ(PenRules, 7 + 9);
  for (const char* Key : {"pressure_max", "tilt_reported", "eraser_seen"}) {
    const analysis::TFigure* F = A.Find(Key);
    ASSERT_NE(F, nullptr) << Key;
    EXPECT_EQ(F->Verdict, TVerdict::Ok) << Key << ": " << F->Text << F->How;
  }
  // Made again elsewhere from the file alone, the page has the section.
  const std::string Again = ExeDir() + "analysis-driver-check-again.html";
  const ToolRun Report = RunTool("--report \"" + Recorded + "\" \"" + Again + "\"", {});
  ASSERT_EQ(Report.Exit, 0u) << Report.Err;
  for (const std::string& Page : {ReadText(Html), ReadText(Again)}) {
    EXPECT_NE(Page.find("<h2 id=\"driver\">The driver</h2>"), std::string::npos);
    EXPECT_NE(Page.find("A context can be changed"), std::string::npos);
    EXPECT_NE(Page.find(Counts + ", "), std::string::npos);
  }
  std::remove(Again.c_str());
}

// The guided check with the simulated driver's scripted pen doing the steps,
// with known faults: the window sees the pen, its buttons, tilt and eraser as
// they come; the recording and report come out; the faults come through.
// The tablet's timing is judged on its own clock; the delivery is not judged
// here: it measures this machine's scheduler.
TEST(AnalysisTool, GuidedCheckFindsTheFaultsOfTheScriptedPen) {
  const std::string Dir = ExeDir() + "analysis-check";
  const std::string Recorded = Dir + "\\tablet.rec", Html = Dir + "\\report.html";
  std::remove(Recorded.c_str());
  std::remove(Html.c_str());
  std::vector<EnvSetting> Env = Simulated();
  Env.push_back({"SIMTAB_CHECK", "seed=5,levels=1024,hover=150,screen=2560x1080"});
  const ToolRun Run = RunTool("--check --out \"" + Dir + "\"", Env);
  ASSERT_EQ(Run.Exit, 0u) << Run.Out << Run.Err;
  EXPECT_NE(Run.Out.find("step 1/8: Hold the pen still"), std::string::npos) << Run.Out;
  EXPECT_NE(Run.Out.find("step 8/8: "), std::string::npos) << Run.Out;
  // What the guide saw, step by step: a hovering pen with pressure is not
  // taken for a touch; the buttons, the tilt and the eraser show when they come.
  std::vector<std::string> Seen;
  for (const std::string& L : Lines(Run.Out))
    if (L.rfind("  seen so far: ", 0) == 0) Seen.push_back(L.substr(15));
  const std::vector<std::string> Expected = {
      "pen seen",
      "pen seen, touching",
      "pen seen, touching",
      "pen seen, touching",
      "pen seen, touching",
      "pen seen, touching, tilt seen",
      "pen seen, touching, tilt seen, side buttons 1 2",
      "pen seen, touching, tilt seen, side buttons 1 2, eraser seen"};
  EXPECT_EQ(Seen, Expected) << Run.Out;
  EXPECT_NE(Run.Out.find("look         pressure pressure levels that arrive: 1024 levels"),
            std::string::npos)
      << Run.Out;
  EXPECT_EQ(ReadText(Html).rfind("<!DOCTYPE html>", 0), 0u);
  recording::TRecording Rec;
  recording::TParseError Error;
  ASSERT_TRUE(recording::ReadRecordingFile(Recorded, Rec, Error)) << Error.Text();
  const TAnalysis A = analysis::Analyze(Rec);
  EXPECT_GT(A.Packets, 5000u);
  const TTruth Truths[] = {{"pressure_levels", 1024, 0, false},
                           {"pressure_hover", 150, 0, false},
                           {"pressure_max", 8184.0 / 8191 * 100, 0.01, false},
                           {"mapping_distortion", (2560.0 / 1080) / 1.6 * 100 - 100, 0.5, false},
                           {"noise_touch_mm", 0.03, 0.15, true}};
  for (const TTruth& T : Truths) {
    const analysis::TFigure* F = A.Find(T.Key);
    ASSERT_TRUE(F && F->Measured) << T.Key;
    EXPECT_NEAR(F->Value, T.Value, T.Relative ? T.Value * T.Tolerance : T.Tolerance)
        << T.Key << ": " << F->Text;
  }
  // The output area put in is not the desktop's: it distorts, and it is no monitor.
  const std::set<std::string> Looks = {"pressure_levels", "pressure_hover", "mapping_distortion",
                                       "mapping_monitors"};
  for (const analysis::TFigure& F : A.Figures) {
    if (F.Group == "delivery") continue;
    EXPECT_EQ(F.Verdict == TVerdict::Look, Looks.count(F.Key) > 0)
        << F.Key << " is " << analysis::VerdictName(F.Verdict) << ": " << F.Text << F.How;
  }
  // Every step done as the check wrote it, and every step's figures judged.
  ASSERT_EQ(Rec.Steps.size(), analysis::kCheckStepCount);
  for (const recording::TStep& S : Rec.Steps) EXPECT_EQ(S.Outcome, recording::TStep::Done);
  for (const char* Key : {"tilt_reported", "buttons_side", "eraser_seen", "eraser_cursor",
                          "eraser_pressure", "proximity_away"}) {
    const analysis::TFigure* F = A.Find(Key);
    ASSERT_NE(F, nullptr) << Key;
    EXPECT_EQ(F->Verdict, TVerdict::Ok) << Key << ": " << F->Text << F->How;
  }
  EXPECT_NE(Run.Out.find("ok           buttons  side buttons: Lower barrel, Upper barrel seen down "
                         "and up"),
            std::string::npos)
      << Run.Out;
  EXPECT_NE(Run.Out.find("step 7 done: Press each side button: hovering, buttons 1 2"),
            std::string::npos)
      << Run.Out;
  EXPECT_NE(ReadText(Html).find("<h2>Steps</h2>"), std::string::npos);
}

// Every step skipped with a key in the window: the check ends early, and
// what it could not measure says so and is no failure, the scripted pen's
// low cap included. With no pen ever near, that is said first, with its
// own exit code.
TEST(AnalysisTool, GuidedCheckStepsSkippedAreNotMeasuredNeverLook) {
  auto SkipEach = [](const ToolProcess& P) {
    const DWORD Deadline = GetTickCount() + 30000;
    for (unsigned Step = 1; Step <= 8 && GetTickCount() < Deadline;) {
      if (!P.WaitForOut("step " + std::to_string(Step) + "/8", 20000)) return;
      HWND Window = nullptr;
      while ((Window = FindWindowExA(nullptr, Window, "PelkWinTabInfoWatch", nullptr))) {
        DWORD Process = 0;
        GetWindowThreadProcessId(Window, &Process);
        if (Process == P.dwProcessId) break;
      }
      // The window is made before the first step shows, but look again if not found.
      if (!Window) {
        Sleep(50);
        continue;
      }
      PostMessageA(Window, WM_KEYDOWN, Step % 2 ? VK_RETURN : VK_SPACE, 1);
      ++Step;
    }
  };
  const struct {
    const char* Name;
    const char* Profile;  // the scripted pen's; null: no pen
    bool Skip;            // each step skipped; otherwise each runs its time
    DWORD Exit;
    recording::TStep::TOutcome Outcome;
    const char* Said;  // of each step, in the verdicts
    const char* Why;   // of the firm press's figure
  } Cases[] = {
      {"no pen", nullptr, true, 8, recording::TStep::Skipped, "skipped", "step skipped (step 4)"},
      {"a pen whose press is capped", "seed=2,cap=5800", true, 0, recording::TStep::Skipped,
       "skipped", "step skipped (step 4)"},
      {"no pen, no key", nullptr, false, 8, recording::TStep::Nothing, "nothing seen",
       "nothing seen in its step (step 4)"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Dir = ExeDir() + "analysis-skipped";
    std::vector<EnvSetting> Env = Simulated();
    if (C.Profile) Env.push_back({"SIMTAB_CHECK", C.Profile});
    const ToolRun Run =
        RunTool("--check --out \"" + Dir + "\"", Env, ExeDir() + "PelkWinTabInfo.exe", "",
                C.Skip ? std::function<void(const ToolProcess&)>(SkipEach) : nullptr);
    ASSERT_EQ(Run.Exit, C.Exit) << Run.Out << Run.Err;
    if (C.Skip) {
      EXPECT_LT(Run.Ms, 20000u) << "skipping should end the check early";
    }
    std::size_t Skipped = 0;
    for (const std::string& L : Lines(Run.Out)) {
      if (L == "  skipped: its figures will say \"not measured (step skipped)\"") ++Skipped;
      EXPECT_NE(L.rfind("look ", 0), 0u) << L;
    }
    EXPECT_EQ(Skipped, C.Skip ? 8u : 0u) << Run.Out;
    EXPECT_NE(Run.Out.find(std::string("not measured pressure highest pressure reached: ") + C.Why),
              std::string::npos)
        << Run.Out;
    EXPECT_NE(
        Run.Out.find(std::string("step 8 ") + C.Said + ": Turn the pen to its eraser and touch"),
        std::string::npos)
        << Run.Out;
    // The recording says so, as the check wrote it.
    recording::TRecording Rec;
    recording::TParseError Error;
    ASSERT_TRUE(recording::ReadRecordingFile(Dir + "\\tablet.rec", Rec, Error)) << Error.Text();
    ASSERT_EQ(Rec.Steps.size(), 8u);
    for (const recording::TStep& S : Rec.Steps) EXPECT_EQ(S.Outcome, C.Outcome);
    const std::size_t NoPen = Run.Err.find("no pen data: the tablet sent not a single packet");
    if (!C.Profile) {
      EXPECT_TRUE(HasLine(Run.Out, "  seen so far: nothing")) << Run.Out;
      ASSERT_NE(NoPen, std::string::npos) << Run.Err;
      for (const char* Cause : {"not near the tablet", "service is stopped", "another program"})
        EXPECT_NE(Run.Err.find(Cause, NoPen), std::string::npos) << Cause;
      // First in the verdicts too.
      const std::size_t First = Run.Out.find("no pen data: ");
      EXPECT_LT(First, Run.Out.find("timing   report rate")) << Run.Out;
      EXPECT_LT(First, Run.Out.find(" ok, ")) << Run.Out;
    } else {
      EXPECT_EQ(NoPen, std::string::npos) << Run.Err;
    }
  }
}

}  // namespace
