// The driver's rules in recordings: the lines read back, the report's
// section, the rules the pen's packets show, and --diff by rule.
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

// The file's text, with the header's version made Version where given, is
// refused for Field with a message that says Says.
void ExpectRefused(std::string Text, const char* Version, const char* Field, const char* Says) {
  if (Version)
    Text.replace(Text.find("\"version\":" + std::to_string(recording::kFormatVersion)), 11,
                 std::string("\"version\":") + Version);
  recording::TRecording Rec;
  recording::TParseError Error;
  EXPECT_FALSE(recording::ParseText(Text, Rec, Error));
  EXPECT_EQ(Error.Field, Field) << Error.Text();
  EXPECT_NE(Error.Message.find(Says), std::string::npos) << Error.Text();
}

// The driver check's rule lines: read back as written, in the order
// written; a bad one is refused with the field that is wrong.
TEST(Recording, RuleLinesReadBackAndBadOnesAreRefused) {
  recording::TRecording Base;
  recording::TParseError Error;
  ASSERT_TRUE(recording::ParseText(analysis::SynthRecording({}), Base, Error)) << Error.Text();
  const recording::TRule Ok{"items.size",
                            "Item sizes agree",
                            "ok",
                            "each of 154 items",
                            "the size query and the read agree",
                            "programs that size buffers"};
  const recording::TRule Bad{"counts.cursors",  "Cursors counted",
                             "deviates",        "IFC_NCURSORS says 2; cursors answering: 1, 2",
                             "numbered from 0", "programs that count from 0 \x1b[2J"};
  {
    recording::TRecording R = Base;
    R.Rules = {Ok, Bad};
    recording::TRecording Back;
    ASSERT_TRUE(recording::ParseText(::Written(R), Back, Error)) << Error.Text();
    EXPECT_EQ(Back.Rules, R.Rules);
  }
  const auto Line = [](const recording::TRule& R) { return recording::RuleLine(R); };
  recording::TRule Maybe = Ok, NoKey = Ok;
  Maybe.Verdict = "maybe";
  NoKey.Key.clear();
  const std::string Context = "{\"type\":\"context\"";
  const struct {
    const char* Name;
    std::vector<std::string> Rules;
    bool AfterContext;
    const char* Version;
    const char* Field;
    const char* Says;
  } Cases[] = {
      {"an unknown verdict", {Line(Maybe)}, false, nullptr, "verdict", "must be \"ok\""},
      {"no key", {Line(NoKey)}, false, nullptr, "key", "must name the rule"},
      {"a key twice", {Line(Ok), Line(Ok)}, false, nullptr, "key", "appears twice"},
      {"in a version 4 file", {Line(Ok)}, false, "4", "type", "\"rule\" is no line type"},
  };
  const std::string Text = ::Written(Base);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Lines;
    for (const std::string& L : C.Rules) Lines += L + "\n";
    std::string T = Text;
    std::size_t At = T.find(Context);
    ASSERT_NE(At, std::string::npos);
    if (C.AfterContext) At = T.find('\n', At) + 1;
    T.insert(At, Lines);
    ExpectRefused(T, C.Version, C.Field, C.Says);
  }
}

// The watch's pause lines: read back where they stand among the packets,
// one pause at a time, and only in files of the version that has them.
TEST(Recording, PauseLinesReadBackInPairs) {
  recording::TRecording Base;
  recording::TParseError Error;
  ASSERT_TRUE(recording::ParseText(analysis::SynthRecording({}), Base, Error)) << Error.Text();
  ASSERT_GT(Base.Events.size(), 10u);
  const auto Pause = [](std::uint8_t Which, std::uint64_t TimeUs) {
    recording::TEvent E;
    E.IsPacket = false;
    E.Pause = Which;
    E.TimeUs = TimeUs;
    return E;
  };
  {
    recording::TRecording R = Base;
    const std::uint64_t T = R.Events[5].TimeUs;
    R.Events.insert(R.Events.begin() + 6, Pause(2, T));
    R.Events.insert(R.Events.begin() + 3, Pause(1, R.Events[2].TimeUs));
    R.End.Messages += 2;
    recording::TRecording Back;
    ASSERT_TRUE(recording::ParseText(::Written(R), Back, Error)) << Error.Text();
    EXPECT_EQ(Back.Events, R.Events);
  }
  // At the first packet's time, where they go in.
  std::uint64_t First = 0;
  for (const recording::TEvent& E : Base.Events)
    if (E.IsPacket) {
      First = E.TimeUs;
      break;
    }
  const std::string Begin = recording::EventLine(Pause(1, First)) + "\n",
                    End = recording::EventLine(Pause(2, First)) + "\n";
  const struct {
    const char* Name;
    std::string Lines;
    const char* Version;
    const char* Field;
    const char* Says;
  } Cases[] = {
      {"a pause inside a pause", Begin + Begin, nullptr, "begin", "inside a pause"},
      {"an end without a pause", End, nullptr, "begin", "no pause to end"},
      {"in a version 5 file", Begin + End, "5", "type", "\"pause\" is no line type"},
  };
  const std::string Text = ::Written(Base);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string T = Text;
    const std::size_t At = T.find("{\"type\":\"packet\"");
    ASSERT_NE(At, std::string::npos);
    T.insert(At, C.Lines);
    ExpectRefused(T, C.Version, C.Field, C.Says);
  }
}

// The report's section on the driver: its rules with the deviations first,
// named in the summary, the file's texts escaped; the console names the
// deviations and counts the rules; without rules, no section.
TEST(Report, TheDriverSectionShowsItsRulesDeviationsFirst) {
  recording::TRecording R;
  recording::TParseError Error;
  ASSERT_TRUE(recording::ParseText(analysis::SynthRecording({}), R, Error)) << Error.Text();
  {
    // Without the check's rules, the rules the pen's packets show.
    const TAnalysis A = AnalyzeText(::Written(R));
    const std::string Html = analysis::ReportHtml(A);
    EXPECT_NE(Html.find("id=\"driver\""), std::string::npos);
    EXPECT_NE(Html.find("pen.serials"), std::string::npos);
    EXPECT_EQ(Html.find("items.size"), std::string::npos);
    EXPECT_NE(analysis::VerdictText(A).find("the driver: 9 ok, 0 deviate, 0 not measured"),
              std::string::npos);
  }
  R.Rules = {{"items.size", "Item sizes agree", "ok", "each of 154 items", "agree", "buffers"},
             {"context.set", "A context can be changed", "deviates", "WTSetA answered 0 <b>",
              "WTSetA changes an open context", "programs that follow a display change"},
             {"queue.size", "A new context has a queue", "not measured", "no context opened",
              "a queue", "readers"}};
  const TAnalysis A = AnalyzeText(::Written(R));
  const std::string Html = analysis::ReportHtml(A);
  const std::size_t Section = Html.find("<h2 id=\"driver\">The driver</h2>");
  ASSERT_NE(Section, std::string::npos);
  EXPECT_NE(Html.find("10 ok, 1 deviates, 1 not measured", Section), std::string::npos);
  const std::size_t Deviates =
      Html.find("<tr class=\"look\"><td class=\"v look\">deviates", Section);
  const std::size_t Ok = Html.find("<tr class=\"ok\"><td class=\"v ok\">ok", Section);
  ASSERT_NE(Deviates, std::string::npos);
  ASSERT_NE(Ok, std::string::npos);
  EXPECT_LT(Deviates, Ok);
  EXPECT_NE(Html.find("WTSetA answered 0 &lt;b&gt;", Section), std::string::npos);
  EXPECT_NE(Html.find("hurts: programs that follow a display change", Section), std::string::npos);
  // In the summary, ahead of the full table.
  const std::size_t Summary = Html.find("<section id=\"summary\">");
  const std::size_t Named = Html.find(
      "<b>The driver deviates from the interface in 1 rule</b>: A context can be changed");
  EXPECT_GT(Named, Summary);
  EXPECT_LT(Named, Html.find("</section>", Summary));
  const std::string Console = analysis::VerdictText(A);
  EXPECT_NE(Console.find("deviates     driver   A context can be changed: WTSetA answered 0"),
            std::string::npos)
      << Console;
  EXPECT_EQ(Console.find("Item sizes agree"), std::string::npos) << Console;
  EXPECT_NE(Console.find("the driver: 10 ok, 1 deviates, 1 not measured\n"), std::string::npos)
      << Console;
}

// The packet as the driver wrote it, changed: its raw bytes, which the
// analysis reads by the granted layout, and the fields named on its line.
void Rewrite(const recording::TRecording& R, recording::TEvent& E,
             const std::function<void(recording::TPacketFields&)>& Change) {
  const WTPKT Mask = R.Context->Log.lcPktData;
  const std::size_t Handle = R.Header.Bits / 8;
  recording::TPacketFields F;
  ASSERT_TRUE(recording::DecodePacket(E.Raw.data(), E.RawSize, Mask, Handle, F));
  Change(F);
  const std::vector<std::uint8_t> Bytes = recording::EncodePacket(F, Mask, Handle);
  ASSERT_EQ(Bytes.size(), E.RawSize);
  std::copy(Bytes.begin(), Bytes.end(), E.Raw.begin());
  recording::NameFields(F, E);
}

// The driver's rules that need the pen, judged from the packets and messages
// a recording holds: a healthy session keeps every one; each fault, put into
// the recording as a driver would send it, breaks its own rule and no other.
TEST(Analysis, PenRulesFindEachFaultOfThePacketsAndOnlyIt) {
  recording::TRecording Base;
  recording::TParseError Error;
  ASSERT_TRUE(recording::ParseText(analysis::SynthRecording({}), Base, Error)) << Error.Text();
  const auto Packets = [](recording::TRecording& R) {
    std::vector<recording::TEvent*> Out;
    for (recording::TEvent& E : R.Events)
      if (E.IsPacket && E.Found && E.RawSize) Out.push_back(&E);
    return Out;
  };
  const std::int32_t RightEdge = Base.Context->Log.lcOutOrgX + Base.Context->Log.lcOutExtX;
  const struct {
    const char* Name;
    std::function<void(recording::TRecording&)> Fault;
    const char* Deviates;
  } Cases[] = {
      {"a healthy session", [](recording::TRecording&) {}, nullptr},
      {"a serial number repeated",
       [&](recording::TRecording& R) {
         auto P = Packets(R);
         P[100]->Serial = P[99]->Serial;
       },
       "pen.serials"},
      {"a packet time going back",
       [&](recording::TRecording& R) {
         auto P = Packets(R);
         Rewrite(R, *P[200], [](recording::TPacketFields& F) { F.Time -= 500; });
       },
       "pen.time"},
      {"an undefined status bit",
       [&](recording::TRecording& R) {
         auto P = Packets(R);
         Rewrite(R, *P[300], [](recording::TPacketFields& F) { F.Status |= 0x100; });
       },
       "pen.status"},
      {"two leaves in a row",
       [](recording::TRecording& R) {
         // The last enter: its leave then follows the leave before it.
         for (auto It = R.Events.rbegin(); It != R.Events.rend(); ++It)
           if (!It->IsPacket && It->Message == 5 && (It->LParam & 0xFFFF) != 0) {
             R.Events.erase(std::next(It).base());
             break;
           }
       },
       "pen.proximity"},
      {"a cursor change not announced",
       [](recording::TRecording& R) {
         R.Events.erase(std::remove_if(R.Events.begin(), R.Events.end(),
                                       [](const recording::TEvent& E) {
                                         return !E.IsPacket && E.Message == 7;
                                       }),
                        R.Events.end());
       },
       "pen.csrchange"},
      {"a cursor without items",
       [](recording::TRecording& R) {
         const std::uint32_t Eraser = WTI_CURSORS + 1;
         R.Items.erase(
             std::remove_if(R.Items.begin(), R.Items.end(),
                            [&](const recording::TItem& I) { return I.Category == Eraser; }),
             R.Items.end());
       },
       "pen.cursors"},
      {"a position past the output area",
       [&](recording::TRecording& R) {
         auto P = Packets(R);
         Rewrite(R, *P[400], [&](recording::TPacketFields& F) { F.X = RightEdge + 10; });
       },
       "pen.position"},
      {"pressure past its axis",
       [&](recording::TRecording& R) {
         auto P = Packets(R);
         Rewrite(R, *P[500], [](recording::TPacketFields& F) { F.Pressure = 9000; });
       },
       "pen.pressure"},
      {"azimuth past its axis",
       [&](recording::TRecording& R) {
         auto P = Packets(R);
         Rewrite(R, *P[600], [](recording::TPacketFields& F) { F.Orientation[0] = 3700; });
       },
       "pen.orientation"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    recording::TRecording R = Base;
    C.Fault(R);
    if (::testing::Test::HasFatalFailure()) return;
    // The end line counts what the file holds.
    R.End.Messages = static_cast<std::uint64_t>(std::count_if(
        R.Events.begin(), R.Events.end(), [](const recording::TEvent& E) { return !E.IsPacket; }));
    const TAnalysis A = AnalyzeText(::Written(R));
    int Pen = 0;
    for (const recording::TRule& Rule : A.DriverRules) {
      if (Rule.Key.rfind("pen.", 0) != 0) continue;
      ++Pen;
      const bool Expected = C.Deviates && Rule.Key == C.Deviates;
      EXPECT_EQ(Rule.Verdict, Expected ? "deviates" : "ok") << Rule.Key << ": " << Rule.Seen;
    }
    EXPECT_EQ(Pen, 9);
  }
}

// --diff names the driver's rules that differ between two recordings (a
// driver before and after an update), and those only one of them checked.
TEST(Recording, DiffNamesTheDriverRulesThatDiffer) {
  recording::TRecording A;
  recording::TParseError Error;
  ASSERT_TRUE(recording::ParseText(analysis::SynthRecording({}), A, Error)) << Error.Text();
  recording::TRecording B = A;
  A.Rules = {{"items.size", "Item sizes agree", "ok", "each of 154 items", "", ""},
             {"context.set", "A context can be changed", "ok", "set and read back", "", ""},
             {"time.calls", "Every call answers at once", "ok", "the slowest 2.1 ms", "", ""}};
  B.Rules = {{"items.size", "Item sizes agree", "ok", "each of 154 items", "", ""},
             {"time.calls", "Every call answers at once", "ok", "the slowest 3.4 ms", "", ""},
             {"context.set", "A context can be changed", "deviates", "WTSetA answered 0", "", ""},
             {"queue.size", "A new context has a queue", "ok", "32 packets", "", ""}};
  const infotool::TDiffResult Same = infotool::DiffTexts("a", ::Written(A), "a", ::Written(A));
  EXPECT_EQ(Same.Outcome, infotool::TDiffResult::Equal) << Same.Text;
  const infotool::TDiffResult D = infotool::DiffTexts("a", ::Written(A), "b", ::Written(B));
  EXPECT_EQ(D.Outcome, infotool::TDiffResult::Different) << D.Text;
  EXPECT_NE(D.Text.find("driver rules: 4 checked, 2 differ\n"
                        "  context.set: ok: set and read back | deviates: WTSetA answered 0\n"
                        "  queue.size: (not checked) | ok: 32 packets\n"),
            std::string::npos)
      << D.Text;
  // Only the verdicts are compared: counts and times differ between any two sessions.
  for (const char* Same : {"  items.size:", "  time.calls:"})
    EXPECT_EQ(D.Text.find(Same), std::string::npos) << D.Text;
  EXPECT_NE(D.Text.find("the recordings differ in 2 places"), std::string::npos) << D.Text;
}

}  // namespace
