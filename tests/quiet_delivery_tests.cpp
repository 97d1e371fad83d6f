// A healthy pen on a quiet machine: recorded through the simulated driver and
// the real recorder, with nothing else running, the delivery rows (what the
// machine and the driver's hand-over add) must say "ok". The limits of those
// rows are the analysis's own; the values measured are printed, so a run
// shows how far they sit from them.
#include <cstdio>

#include "Analysis.h"
#include "ToolRunner.h"

namespace {

TEST(QuietDelivery, HealthyPenOnAQuietMachineIsOk) {
  const std::string File = ExeDir() + "quiet-delivery.rec";
  DeleteFileA(File.c_str());
  std::vector<EnvSetting> Env = Simulated();
  Env.push_back({"SIMTAB_CHECK", "seed=1"});
  const ToolRun Run = RunTool("--record \"" + File + "\" --seconds 12", Env);
  ASSERT_EQ(Run.Exit, 0u) << Run.Err;
  analysis::TAnalysis A;
  recording::TParseError Error;
  ASSERT_TRUE(analysis::AnalyzeRecordingFile(File, A, Error)) << Error.Text();
  ASSERT_GT(A.Packets, 1000u);
  int Rows = 0;
  for (const analysis::TFigure& F : A.Figures) {
    if (F.Group != "delivery") continue;
    ++Rows;
    ASSERT_TRUE(F.Measured) << F.Key << ": " << F.How;
    std::printf("%s: %s (%s; limit: %s)\n", F.Key.c_str(), F.Text.c_str(),
                analysis::VerdictName(F.Verdict), F.Reference.c_str());
    EXPECT_EQ(F.Verdict, analysis::TVerdict::Ok) << F.Key << ": " << F.Text;
  }
  EXPECT_EQ(Rows, 3);
}

}  // namespace
