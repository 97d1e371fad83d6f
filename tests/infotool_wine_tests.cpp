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

}  // namespace
