// The window with Wine's own wintab32 answering: its copied report says so,
// and how to have the vendor's driver answer, switched on or not.
#include <gtest/gtest.h>

#include <string>

#include "InfoText.h"
#include "WindowFixture.h"

namespace {

TEST(AppWine, CopiedReportSaysWinesOwnDriverAnswered) {
  TfmMain* Form = nullptr;
  std::unique_ptr<TApplication> App = StartProgram(Form);
  Form->Show();
  App->ProcessMessages();
  const std::string Note = std::string("\nDriver: ") + infotext::kWineBuiltinNote + "\n";
  for (const bool On : {false, true}) {
    SCOPED_TRACE(On ? "after a switch-on" : "off");
    if (On) {
      Form->PelkWinTab->SetActive(true);
      App->ProcessMessages();
    }
    EXPECT_NE(Form->ReportText().find(Note), std::string::npos) << Form->ReportText();
  }
  App.reset();
  PumpMessages();
}

}  // namespace
