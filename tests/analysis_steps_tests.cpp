// The guided check's steps: what each step's outcome lets the analysis
// judge, the step lines read back, and the report's list of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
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

namespace {

using analysis::TAnalysis;
using analysis::TSynthProfile;
using analysis::TVerdict;

// The check's steps as the scripted pen plays them, each done in its time.
std::vector<recording::TStep> PlayedSteps() {
  // Each step begins where the one before ended, with no gap. A step may therefore begin exactly
  // at the previous step's end; only an earlier begin is refused, as the step line test below
  // checks.
  std::vector<recording::TStep> Steps;
  std::uint64_t Begin = 0;
  for (std::size_t I = 0; I < analysis::kCheckStepCount; ++I) {
    // Seconds become microseconds, the unit of the recording's times: a step of 4 seconds that
    // begins at 0 ends at 4000000.
    const std::uint64_t End = Begin + analysis::kCheckSteps[I].Seconds * 1000000ull;
    // Steps are numbered from 1 but indexed from 0, so S[3] in the cases below is step 4 and S[6]
    // is step 7.
    Steps.push_back({static_cast<std::uint32_t>(I + 1), Begin, End, recording::TStep::Done});
    Begin = End;
  }
  // The check ends its last step before it ends the recording.
  Steps.back().EndUs -= 100000;
  return Steps;
}

// A line's time in microseconds: the digits after its first "t" field, where 4 is the length of
// the searched text. A line without a time counts as 0, so it never causes a step line to be put
// in before it.
std::uint64_t LineTime(const std::string& Line) {
  const std::size_t At = Line.find("\"t\":");
  return At == std::string::npos ? 0 : std::stoull(Line.substr(At + 4));
}

// Step lines put in where the check writes them: each as its step ends,
// after every line of the session before that time.
std::string WithStepLines(const std::string& Text,
                          const std::vector<std::pair<std::uint64_t, std::string>>& Steps) {
  std::string Out;
  std::size_t Next = 0;
  for (std::size_t From = 0, To; From < Text.size(); From = To + 1) {
    To = Text.find('\n', From);
    // A last line without a newline still counts as a line; the loop then ends because From passes
    // the size.
    if (To == std::string::npos) To = Text.size();
    const std::string L = Text.substr(From, To - From);
    const bool End = L.find("\"type\":\"end\"") != std::string::npos;
    // The comparison is strict, so a session line with the same time as a step's end stays before
    // the step line. Several steps may go in before one line. Next only moves forward, so Steps
    // must be in order of time. The end line flushes whatever is left, even steps timed after it,
    // because nothing may follow the end.
    while (Next < Steps.size() && (End || LineTime(L) > Steps[Next].first))
      Out += Steps[Next++].second + "\n";
    Out += L + "\n";
  }
  return Out;
}

std::string WithSteps(const std::string& Text, const std::vector<recording::TStep>& Steps) {
  std::vector<std::pair<std::uint64_t, std::string>> Lines;
  // The place is the step's end, which is also the time StepLine writes as "t", so the step lines
  // agree with the session lines around them.
  for (const recording::TStep& S : Steps) Lines.push_back({S.EndUs, recording::StepLine(S)});
  return WithStepLines(Text, Lines);
}

std::string Synth(const char* ProfileText) {
  TSynthProfile Profile;
  std::string Error;
  // This cannot be an ASSERT, which returns without a value and so needs a void function. A
  // refused profile is reported here and the test goes on.
  EXPECT_TRUE(analysis::ParseSynthProfile(ProfileText, Profile, Error)) << Error;
  return analysis::SynthRecording(Profile);
}

// What the check says of its steps decides which figures are judged: a
// skipped step's figures are not measured, whatever other steps show; a
// "look" stands only where the step's own packets show what it asked for.
TEST(Analysis, GuidedStepsDecideWhatIsJudged) {
  using recording::TStep;
  using TSteps = std::vector<TStep>;
  // The pen's cursor (200) declares one button more than it has.
  const std::pair<std::string, std::string> FourButtons = {
      "\"category\":200,\"index\":4,\"reported\":1,\"bytes\":\"03\"",
      "\"category\":200,\"index\":4,\"reported\":1,\"bytes\":\"04\""};
  // Change edits the steps before their lines are written. Replace edits the finished text, and an
  // empty first half means no edit. Every case runs a whole synthetic session and looks at one
  // figure, Key.
  const struct {
    const char* Name;
    const char* Profile;
    std::function<void(TSteps&)> Change;
    std::pair<std::string, std::string> Replace;
    const char* Key;
    TVerdict Verdict;
    const char* Says;  // how the text, or why it was not measured, begins
  } Cases[] = {
      {"firm press done, the pen capped",
       "cap=5800",
       [](TSteps&) {},
       {},
       "pressure_max",
       TVerdict::Look,
       "5800 of 8191"},
      {"firm press skipped",
       "cap=5800",
       [](TSteps& S) { S[3].Outcome = TStep::Skipped; },
       {},
       "pressure_max",
       TVerdict::NotMeasured,
       "step skipped (step 4)"},
      {"firm press saw nothing",
       "cap=5800",
       [](TSteps& S) { S[3].Outcome = TStep::Nothing; },
       {},
       "pressure_max",
       TVerdict::NotMeasured,
       "nothing seen in its step (step 4)"},
      {"firm press done while only hovering",
       "cap=5800",
       [](TSteps& S) {
         // After the erase S[0] is step 4, still with its own number. Its time is then moved to
         // 0.5 to 3.5 s, where the pen has not touched yet, so the step says "done" while its
         // packets show no touch.
         S.erase(S.begin(), S.begin() + 3);
         S[0].BeginUs = 500000;
         S[0].EndUs = 3500000;
       },
       {},
       "pressure_max",
       TVerdict::NotMeasured,
       "its step (step 4) showed no touch"},
      {"the check ended after step 3",
       "cap=5800",
       [](TSteps& S) { S.resize(3); },
       {},
       "pressure_max",
       TVerdict::NotMeasured,
       "its step was not reached (step 4)"},
      {"no step lines: as any recording",
       "cap=5800",
       [](TSteps& S) { S.clear(); },
       {},
       "pressure_max",
       TVerdict::Look,
       "5800 of 8191"},
      {"hover step skipped",
       "hover=150",
       [](TSteps& S) { S[0].Outcome = TStep::Skipped; },
       {},
       "pressure_hover",
       TVerdict::NotMeasured,
       "step skipped (step 1)"},
      {"tilt step done", "", [](TSteps&) {}, {}, "tilt_reported", TVerdict::Ok, "yes"},
      {"tilt step skipped",
       "",
       [](TSteps& S) { S[5].Outcome = TStep::Skipped; },
       {},
       "tilt_reported",
       TVerdict::NotMeasured,
       "step skipped (step 6)"},
      {"side buttons each down and up",
       "",
       [](TSteps&) {},
       {},
       "buttons_side",
       TVerdict::Ok,
       "Lower barrel, Upper barrel seen down and up"},
      {"a declared button never came", "", [](TSteps&) {}, FourButtons, "buttons_side",
       TVerdict::Look,
       "Lower barrel, Upper barrel seen down and up; never seen down and up: button 3"},
      {"a declared button, its step skipped", "", [](TSteps& S) { S[6].Outcome = TStep::Skipped; },
       FourButtons, "buttons_side", TVerdict::NotMeasured, "step skipped (step 7)"},
      {"eraser seen", "", [](TSteps&) {}, {}, "eraser_seen", TVerdict::Ok, "the eraser end in "},
      {"eraser on its own cursor",
       "",
       [](TSteps&) {},
       {},
       "eraser_cursor",
       TVerdict::Ok,
       "cursor 1, the tip's is 0"},
      {"eraser pressure", "", [](TSteps&) {}, {}, "eraser_pressure", TVerdict::Ok, "up to "},
      {"pen taken away", "", [](TSteps&) {}, {}, "proximity_away", TVerdict::Ok, "left "},
      {"eraser step skipped",
       "",
       [](TSteps& S) { S[7].Outcome = TStep::Skipped; },
       {},
       "eraser_seen",
       TVerdict::NotMeasured,
       "step skipped (step 8)"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TSteps Steps = PlayedSteps();
    C.Change(Steps);
    std::string Text = WithSteps(Synth(C.Profile), Steps);
    // The byte is the declared count of buttons. Buttons are numbered from 0, so raising the count
    // from 3 to 4 adds button 3, the one the expected text names as never seen.
    if (!C.Replace.first.empty()) {
      const std::size_t At = Text.find(C.Replace.first);
      // Stops the case if the item line is no longer spelled this way, since replacing at npos
      // would throw.
      ASSERT_NE(At, std::string::npos);
      Text.replace(At, C.Replace.first.size(), C.Replace.second);
    }
    const TAnalysis A = AnalyzeText(Text);
    const analysis::TFigure* F = A.Find(C.Key);
    // Fatal, because F is dereferenced next.
    ASSERT_NE(F, nullptr) << C.Key;
    EXPECT_EQ(F->Verdict, C.Verdict) << F->Text << " / " << F->How;
    // Calling rfind from position 0 tests for a prefix. A measured figure puts its result in Text,
    // while one not measured gives its reason in How, so Says is compared with whichever applies.
    EXPECT_EQ((F->Measured ? F->Text : F->How).rfind(C.Says, 0), 0u) << F->Text << " / " << F->How;
  }
}

// Every step done: every step's figures judged, and each step says what it saw.
TEST(Analysis, GuidedStepsDoneJudgeEveryStep) {
  const TAnalysis A = AnalyzeText(WithSteps(Synth(""), PlayedSteps()));
  for (const analysis::TFigure& F : A.Figures) {
    // Asking for Ok rules out NotMeasured as well as Look.
    EXPECT_EQ(F.Verdict, TVerdict::Ok) << F.Key << ": " << F.Text << F.How;
  }
  // The loop above passes over a figure that is absent, so the presence of the check's own five is
  // tested separately.
  for (const char* Key :
       {"buttons_side", "eraser_seen", "eraser_cursor", "eraser_pressure", "proximity_away"})
    EXPECT_NE(A.Find(Key), nullptr) << Key;
  ASSERT_EQ(A.Steps.size(), analysis::kCheckStepCount);
  // One text for each step, in step order; a step added to kCheckSteps needs an entry here, since
  // the loop below indexes this list by step.
  const char* Seen[] = {"hovering",
                        "touching, pressure up to 30 %",
                        "touching, pressure up to 35 %",
                        "touching, pressure up to 100 %",
                        "touching, pressure up to 100 %",
                        "tilt changing",
                        "buttons 1 2",
                        "eraser"};
  for (std::size_t I = 0; I < A.Steps.size(); ++I) {
    EXPECT_EQ(A.Steps[I].Outcome, "done");
    // Only a part has to match: step 7, for one, shows "hovering" as well as its buttons.
    EXPECT_NE(A.Steps[I].Seen.find(Seen[I]), std::string::npos) << A.Steps[I].Seen;
  }
  const std::string Text = analysis::VerdictText(A);
  EXPECT_NE(Text.find("step 7 done: Press each side button: hovering, buttons 1 2"),
            std::string::npos)
      << Text;
  // Outside a check, none of the check's own figures and no steps.
  const TAnalysis Plain = AnalyzeText(Synth(""));
  // Outside a check the figure is absent altogether, not listed as not measured.
  EXPECT_EQ(Plain.Find("buttons_side"), nullptr);
  EXPECT_TRUE(Plain.Steps.empty());
  // The 5 are the keys listed above. Another figure that only a check has would need this number
  // raised and its key added there.
  EXPECT_EQ(Plain.Figures.size() + 5, A.Figures.size());
}

// The report lists the check's steps in a section of its own, with each
// step's outcome and what its packets showed; other recordings have none.
TEST(Report, ListsTheChecksStepsWithWhatEachSaw) {
  std::vector<recording::TStep> Steps = PlayedSteps();
  Steps[6].Outcome = recording::TStep::Skipped;
  // Keeps steps 1 to 7. Step 8 then has no line, and the report must still list it, as "not
  // reached" with a dash for what it saw.
  Steps.resize(7);
  const std::string Html = analysis::ReportHtml(AnalyzeText(WithSteps(Synth(""), Steps)));
  const std::size_t At = Html.find("<h2>Steps</h2>");
  ASSERT_NE(At, std::string::npos);
  // The skipped step 7 still shows what its packets held: skipping changes the outcome, not the
  // observation.
  const char* Rows[] = {
      "<tr><td>4</td><td>Press firmly, as hard as you ever draw</td><td>done</td><td>touching, "
      "pressure up to 100 %</td></tr>",
      "<tr><td>7</td><td>Press each side button</td><td>skipped</td><td>hovering, buttons 1 2, "
      "pen taken away</td></tr>",
      "<tr><td>8</td><td>Turn the pen to its eraser and touch</td><td>not reached</td><td>-</td>"
      "</tr>"};
  // Searching from the heading keeps a match earlier in the page from counting. The order of the
  // rows is not checked.
  for (const char* Row : Rows) EXPECT_NE(Html.find(Row, At), std::string::npos) << Row;
  EXPECT_EQ(analysis::ReportHtml(AnalyzeText(Synth(""))).find("<h2>Steps</h2>"), std::string::npos);
}

// The step line, read back as written and checked like every other line.
TEST(Analysis, StepLinesAreReadBackAndChecked) {
  const std::string Base = Synth("");
  // Step 2 is the only step in the file read back below, so numbers have to rise but need not
  // start at 1.
  const recording::TStep Good{2, 4000000, 8000000, recording::TStep::Skipped};
  const std::string Line = recording::StepLine(Good);
  // The exact text matters beyond this check, because the cases below are made by replacing pieces
  // of it.
  EXPECT_EQ(
      Line,
      "{\"type\":\"step\",\"t\":8000000,\"step\":2,\"begin\":4000000,\"outcome\":\"skipped\"}");
  {
    recording::TRecording Rec;
    recording::TParseError Error;
    ASSERT_TRUE(recording::ParseText(WithStepLines(Base, {{8000000, Line}}), Rec, Error))
        << Error.Text();
    ASSERT_EQ(Rec.Steps.size(), 1u);
    EXPECT_EQ(Rec.Steps[0], Good);
  }
  // Returns a changed copy, so Line itself stays good. Only the first match is replaced, and From
  // must occur in Line.
  const auto Replaced = [&](const char* From, const char* To) {
    std::string L = Line;
    L.replace(L.find(From), std::strlen(From), To);
    return L;
  };
  // Each place matches the "t" in its line, leaving the named fault to be found. In "a number not
  // rising" the second line also begins at 4000000, before the first step's end at 8000000, yet
  // the error expected is for "step": the number is checked before the begin. The next case raises
  // the number to 3, and so reaches the check of "begin".
  const struct {
    const char* Name;
    std::vector<std::pair<std::uint64_t, std::string>> Steps;
    const char* Version;  // the header's, where not 4
    const char* Field;
    const char* Says;
  } Cases[] = {
      {"an outcome not known",
       {{8000000, Replaced("skipped", "maybe")}},
       nullptr,
       "outcome",
       "must be \"done\", \"skipped\" or \"nothing\""},
      {"a field not known",
       {{8000000, Replaced("\"step\":2", "\"step\":2,\"why\":1")}},
       nullptr,
       "why",
       "is not a field of this line"},
      {"step 0",
       {{8000000, Replaced("\"step\":2", "\"step\":0")}},
       nullptr,
       "step",
       "must be 1 to 64"},
      {"begin after its end",
       {{8000000, Replaced("4000000", "9000000")}},
       nullptr,
       "begin",
       "after the step's end"},
      {"a number not rising",
       {{8000000, Line}, {9000000, Replaced("8000000", "9000000")}},
       nullptr,
       "step",
       "step 2 after step 2"},
      {"begin before the step before ended",
       {{8000000, Line},
        {9000000, Replaced("\"t\":8000000,\"step\":2", "\"t\":9000000,\"step\":3")}},
       nullptr,
       "begin",
       "before the end of the step before"},
      {"in a version 3 file", {{8000000, Line}}, "3", "type", "\"step\" is no line type"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Text = WithStepLines(Base, C.Steps);
    // 11 is the length of the version field with its name, quotes and colon (10) and a single
    // digit, so this holds while kFormatVersion has one digit.
    if (C.Version)
      Text.replace(Text.find("\"version\":" + std::to_string(recording::kFormatVersion)), 11,
                   std::string("\"version\":") + C.Version);
    recording::TRecording Rec;
    recording::TParseError Error;
    EXPECT_FALSE(recording::ParseText(Text, Rec, Error));
    // The field must match exactly, the message only in part, so its wording may grow around the
    // expected words.
    EXPECT_EQ(Error.Field, C.Field) << Error.Text();
    EXPECT_NE(Error.Message.find(C.Says), std::string::npos) << Error.Text();
  }
}

}  // namespace
