// PelkWinTabInfo.exe with Wine's own wintab32: it runs and says what it found.
#include "InfoText.h"
#include "ToolRunner.h"

namespace {

TEST(InfoToolWine, OwnDriverSaysWhatItFound) {
  const ToolRun Run = RunTool("", {});
  // Without a tablet on this display Wine's driver reports no device.
  ASSERT_TRUE(Run.Exit == 0 || Run.Exit == 3) << Run.Exit << " " << Run.Err;
  EXPECT_TRUE(HasLine(Run.Out, "Interface (WTI_INTERFACE)"));
  EXPECT_NE(Run.Out.find("  Devices: "), std::string::npos);
  if (Run.Exit == 3) {
    EXPECT_NE(Run.Err.find("reports no tablet device"), std::string::npos) << Run.Err;
  }
  const ToolRun Json = RunTool("--json", {});
  EXPECT_EQ(Json.Exit, Run.Exit);
  recording::TJson Root;
  std::string Error;
  EXPECT_TRUE(ReadJson(Json.Out, Root, Error)) << Error;
  EXPECT_EQ(Canonical(JsonAt(Root, "program")), "PelkWinTabInfo");
  // Wine names its module after the file it found (the simulated driver
  // beside the program): the dump says whose driver answered, and how to
  // have the vendor's answer instead.
  EXPECT_EQ(Canonical(JsonAt(Root, "wineBuiltin")), "true");
  EXPECT_TRUE(
      HasLine(Run.Out, std::string("Wine's built-in driver: yes. ") + infotext::kWineBuiltinNote))
      << Run.Out;
}

// Wine's own driver answers the driver check to its end: with no tablet on
// this display most rules have nothing to measure, and it says so; the copy
// of the simulated driver beside the program is not what answered.
TEST(InfoToolWine, DriverCheckFinishesWithWhatItFound) {
  const ToolRun Run = RunTool("--driver-check --json", {});
  ASSERT_EQ(Run.Exit, 0u) << Run.Err;
  recording::TJson Root;
  std::string Error;
  ASSERT_TRUE(ReadJson(Run.Out, Root, Error)) << Error;
  EXPECT_EQ(Canonical(JsonAt(Root, "driverCheck.done")), "true");
  const recording::TJson* Rules = JsonAt(Root, "driverCheck.rules");
  ASSERT_NE(Rules, nullptr);
  std::string Beside;
  for (const recording::TJson& Rule : Rules->Items) {
    const std::string Verdict = Canonical(Rule.Find("verdict"));
    EXPECT_TRUE(Verdict == "ok" || Verdict == "deviates" || Verdict == "not measured") << Verdict;
    EXPECT_NE(Canonical(Rule.Find("seen")), "the check ended before it");
    if (Canonical(Rule.Find("key")) == "library.beside") Beside = Canonical(Rule.Find("verdict"));
  }
  EXPECT_EQ(Beside, "deviates");
  const ToolRun Text = RunTool("--driver-check", {});
  EXPECT_NE(Text.Out.find("Wine's own driver answered in its place"), std::string::npos)
      << Text.Out;
}

}  // namespace
