// Every profile of the analysis's table, played by the simulated driver,
// recorded by PelkWinTabInfo --record under Wine and judged by --analyze:
// the verdicts must hold on what the recorder really writes, not only on the
// text the generator writes. Each test records a slice of the profiles side
// by side (a session lasts its 30 s whatever the machine does); the tablet's
// timing is judged on its own clock, so the machine's load does not count.
// GCC 12 warns of overlapping copies inside std::string's own concatenation,
// where none can happen (its bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <cmath>
#include <cstdio>
#include <iterator>
#include <thread>

#include "Analysis.h"
#include "AnalysisCases.h"
#include "RecordingFile.h"
#include "ToolRunner.h"

namespace {

constexpr std::size_t kSlices = 6;

std::vector<const TCase*> EndToEndCases() {
  std::vector<const TCase*> Out;
  for (const TCase& C : kCases)
    if (C.EndToEnd != TCase::SyntheticOnly) Out.push_back(&C);
  return Out;
}

std::string FileName(const std::string& Profile) {
  std::string Name;
  for (const char C : Profile) Name += std::isalnum(static_cast<unsigned char>(C)) ? C : '_';
  return (Name.empty() ? std::string("clean") : Name) + ".rec";
}

class RecordedProfiles : public testing::TestWithParam<std::size_t> {};

// A figure of the watch's summary line as it shows it: "pressure 0..8191".
std::string SummaryPart(const std::string& Out, const std::string& Label) {
  const std::size_t Line = Out.find("summary:");
  if (Line == std::string::npos) return "<no summary>";
  const std::size_t End = Out.find('\n', Line);
  const std::string Summary = Out.substr(Line, End == std::string::npos ? End : End - Line);
  const std::size_t At = Summary.find("  " + Label + " ");
  if (At == std::string::npos) return "<no " + Label + ">";
  const std::size_t From = At + Label.size() + 3;
  return Summary.substr(From, Summary.find("  ", From) - From);
}

TEST_P(RecordedProfiles, FindTheInjectedFaultsAndOnlyThem) {
  std::vector<const TCase*> Cases;
  const std::vector<const TCase*> All = EndToEndCases();
  for (std::size_t I = GetParam(); I < All.size(); I += kSlices) Cases.push_back(All[I]);
  const std::string Dir = ExeDir() + "recorded-profiles\\";
  CreateDirectoryA(Dir.c_str(), nullptr);

  std::vector<ToolRun> Runs(Cases.size());
  std::vector<std::thread> Recorders;
  for (std::size_t I = 0; I < Cases.size(); ++I) {
    const std::string File = Dir + FileName(Cases[I]->Profile);
    DeleteFileA(File.c_str());
    std::vector<EnvSetting> Env = Simulated();
    // An empty setting is none at all: the clean profile is its default seed.
    const std::string Profile = *Cases[I]->Profile ? Cases[I]->Profile : "seed=1";
    Env.push_back({"SIMTAB_CHECK", Profile});
    Recorders.emplace_back([&Runs, I, File, Env] {
      Runs[I] = RunTool("--record \"" + File + "\" --seconds 32", Env);
    });
  }
  for (std::thread& T : Recorders) T.join();

  for (std::size_t I = 0; I < Cases.size(); ++I) {
    const TCase& C = *Cases[I];
    SCOPED_TRACE(std::string("profile \"") + C.Profile + "\"");
    const std::string File = Dir + FileName(C.Profile);
    ASSERT_EQ(Runs[I].Exit, 0u) << Runs[I].Err;
    const ToolRun Judged = RunTool("--analyze \"" + File + "\"", Simulated());
    EXPECT_EQ(Judged.Exit, 0u) << Judged.Err;
    EXPECT_NE(Judged.Out.find(" ok, "), std::string::npos) << Judged.Out;
    analysis::TAnalysis A;
    recording::TParseError Error;
    ASSERT_TRUE(analysis::AnalyzeRecordingFile(File, A, Error)) << Error.Text();
    ASSERT_GT(A.Packets, 1000u);
    // What the generator put in, counted as the simulated driver made it.
    analysis::TSynthProfile Profile;
    std::string Why;
    ASSERT_TRUE(analysis::ParseSynthProfile(C.Profile, Profile, Why)) << Why;
    analysis::TSynthTruth Made;
    analysis::SynthRecording(Profile, &Made);
    for (const TTruth& T : C.Truths) {
      if (C.EndToEnd == TCase::OwnMonitors && std::string(T.Key) == "mapping_monitors") continue;
      const analysis::TFigure* F = A.Find(T.Key);
      ASSERT_NE(F, nullptr) << T.Key;
      ASSERT_TRUE(F->Measured) << T.Key << ": " << F->How;
      // How packets reach the program adds this machine's own delays to
      // what the driver put in: the verdict is judged below, not the value.
      if (F->Group == "delivery") continue;
      const double Value = Expected(T, Made);
      const double Allowed = T.Relative ? Value * T.Tolerance : T.Tolerance;
      EXPECT_NEAR(F->Value, Value, Allowed) << T.Key << ": " << F->Text;
    }
    // What was measured, beside what was put in, for the record of the run.
    std::string Measured;
    for (const TTruth& T : C.Truths)
      if (const analysis::TFigure* F = A.Find(T.Key); F && F->Measured)
        Measured += " " + std::string(T.Key) + "=" + std::to_string(F->Value) + " (put in " +
                    std::to_string(Expected(T, Made)) + ")";
    std::string Seen;
    for (const analysis::TFigure& F : A.Figures)
      if (F.Verdict == analysis::TVerdict::Look) Seen += " " + F.Key;
    std::printf("profile \"%s\":%s; look:%s\n", C.Profile, Measured.c_str(),
                Seen.empty() ? " none" : Seen.c_str());
    std::set<std::string> Looks = C.Looks;
    // A stated screen that is not the desktop's is no monitor of it.
    if (C.EndToEnd == TCase::OwnMonitors) Looks.insert("mapping_monitors");
    for (const analysis::TFigure& F : A.Figures) {
      const bool Expect = Looks.count(F.Key) > 0;
      // The delivery measures this machine as well as the driver: under the
      // suite's load it may look where nothing was put in.
      if (F.Group == "delivery" && !Expect) continue;
      EXPECT_EQ(F.Verdict == analysis::TVerdict::Look, Expect)
          << F.Key << " is " << analysis::VerdictName(F.Verdict) << ": "
          << (F.Measured ? F.Text : F.How);
      EXPECT_NE(F.Verdict, analysis::TVerdict::NotMeasured) << F.Key << ": " << F.How;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Slices, RecordedProfiles, testing::Range<std::size_t>(0, kSlices));

// The same pen behind drivers with real drivers' habits: one that grants
// fewer packet fields than asked and states no DVC_PKTDATA (the fields after
// the dropped ones move up), one whose cursors map the tip to logical button
// 1 as Wine's does, and one with both. Each is measured as the driver that
// grants all: the same figures, the same verdicts.
TEST(RecordedHabits, EveryDriverMeasuresTheSamePen) {
  // Asked for by the tool where the device does not say: the record's fields
  // with pkTime and the serial; granted without the serial and the tangent
  // pressure, which come before the pressure and the tilt.
  const WTPKT Kept = 0x3FFF & ~(PK_SERIAL_NUMBER | PK_TANGENT_PRESSURE);
  const std::string Grant = "grant=" + std::to_string(Kept);
  const struct {
    const char* Name;
    std::string Setup;
  } kDrivers[] = {{"grants all", ""},
                  {"narrower grant, no DVC_PKTDATA", Grant},
                  {"tip at logical button 1", "tipbutton=1"},
                  {"both", Grant + ";tipbutton=1"}};
  const std::size_t Count = std::size(kDrivers);
  const std::string Dir = ExeDir() + "recorded-habits\\";
  CreateDirectoryA(Dir.c_str(), nullptr);
  std::vector<ToolRun> Runs(Count);
  std::vector<std::string> Files(Count);
  std::vector<std::thread> Recorders;
  for (std::size_t I = 0; I < Count; ++I) {
    Files[I] = Dir + "habit" + std::to_string(I) + ".rec";
    DeleteFileA(Files[I].c_str());
    std::vector<EnvSetting> Env = Simulated(kDrivers[I].Setup);
    Env.push_back({"SIMTAB_CHECK", "seed=1"});
    Recorders.emplace_back([&Runs, &Files, I, Env] {
      Runs[I] = RunTool("--record \"" + Files[I] + "\" --seconds 32", Env);
    });
  }
  for (std::thread& T : Recorders) T.join();

  std::vector<analysis::TAnalysis> Results(Count);
  for (std::size_t I = 0; I < Count; ++I) {
    SCOPED_TRACE(kDrivers[I].Name);
    ASSERT_EQ(Runs[I].Exit, 0u) << Runs[I].Err;
    recording::TRecording Rec;
    recording::TParseError Error;
    ASSERT_TRUE(recording::ReadRecordingFile(Files[I], Rec, Error)) << Error.Text();
    ASSERT_TRUE(Rec.Context);
    // The habits were there: what was granted, and which bit the tip is.
    const bool Narrow = kDrivers[I].Setup.find("grant") != std::string::npos;
    const bool Wine = kDrivers[I].Setup.find("tipbutton") != std::string::npos;
    EXPECT_EQ((Rec.Context->Log.lcPktData & PK_SERIAL_NUMBER) == 0, Narrow);
    const recording::TItem* Data = Rec.FindItem(WTI_DEVICES, DVC_PKTDATA);
    EXPECT_EQ(!Data || Data->Bytes.empty(), Narrow);
    std::uint32_t Buttons = 0;
    for (const recording::TEvent& E : Rec.Events)
      if (E.IsPacket && E.Found) Buttons |= E.Buttons;
    EXPECT_EQ((Buttons & 1) == 0, Wine) << "buttons seen " << Buttons;
    // The tool says what the driver left out.
    EXPECT_EQ(Runs[I].Err.find("not granted: SERIAL_NUMBER|TANGENT_PRESSURE") != std::string::npos,
              Narrow)
        << Runs[I].Err;
    ASSERT_TRUE(analysis::AnalyzeRecordingFile(Files[I], Results[I], Error)) << Error.Text();
    ASSERT_GT(Results[I].Packets, 1000u);
  }
  const analysis::TAnalysis& Plain = Results[0];
  for (std::size_t I = 1; I < Count; ++I) {
    SCOPED_TRACE(kDrivers[I].Name);
    // The watch's own figures, as it read the packets live.
    EXPECT_EQ(SummaryPart(Runs[I].Out, "pressure"), SummaryPart(Runs[0].Out, "pressure"))
        << Runs[I].Out;
    EXPECT_NE(SummaryPart(Runs[I].Out, "touching").find(" Hz"), std::string::npos) << Runs[I].Out;
    for (const analysis::TFigure& F : Plain.Figures) {
      // How packets reach the program is this machine's as much as the driver's.
      if (F.Group == "delivery") continue;
      const analysis::TFigure* G = Results[I].Find(F.Key);
      ASSERT_NE(G, nullptr) << F.Key;
      EXPECT_EQ(G->Verdict, F.Verdict) << F.Key << ": " << (G->Measured ? G->Text : G->How)
                                       << " against " << (F.Measured ? F.Text : F.How);
      EXPECT_EQ(G->Measured, F.Measured) << F.Key << ": " << G->How;
      if (F.Measured && G->Measured) {
        EXPECT_NEAR(G->Value, F.Value, std::max(0.02 * std::fabs(F.Value), 0.01))
            << F.Key << ": " << G->Text << " against " << F.Text;
      }
    }
  }
  EXPECT_NE(SummaryPart(Runs[0].Out, "pressure").find(".."), std::string::npos) << Runs[0].Out;
  // The plain driver's pen is the healthy one the table says it is.
  const analysis::TFigure* Max = Plain.Find("pressure_max");
  ASSERT_NE(Max, nullptr);
  EXPECT_NEAR(Max->Value, 100, 1);
  const analysis::TFigure* Touch = Plain.Find("rate_touch_hz");
  ASSERT_NE(Touch, nullptr);
  EXPECT_TRUE(Touch->Measured) << Touch->How;
}

}  // namespace
