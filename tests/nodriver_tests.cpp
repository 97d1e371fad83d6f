// No driver beside the program; a wintab32.dll planted in the working
// directory must never be loaded.
#include <gtest/gtest.h>
#include <windows.h>

#include "Application.h"
#include "Form.h"
#include "PL_WinTab.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "main.h"

namespace {

TEST(NoDriver, SwitchOnFailsSilentlyAndTriesAgainLater) {
  char Cwd[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, Cwd);
  // The bare name resolves against the working directory, so this proves the bait is in place;
  // without it the module check below would pass even if nothing had been planted.
  ASSERT_NE(GetFileAttributesA("wintab32.dll"), INVALID_FILE_ATTRIBUTES)
      << "the test runs in a folder holding a planted wintab32.dll: " << Cwd;

  TForm Form(nullptr);
  auto* Tab = new TPelkWinTab(&Form);
  int Events = 0;
  Tab->OnStart = [&Events](TObject*) { ++Events; };
  Tab->SetActive(true);
  EXPECT_FALSE(Tab->Active());
  EXPECT_EQ(Events, 0);
  // GetModuleHandleA matches by file name whatever the folder, so this check must come before the
  // simulated driver, also a wintab32.dll, is loaded below.
  EXPECT_EQ(GetModuleHandleA("wintab32.dll"), nullptr) << "the planted library was loaded";
  EXPECT_EQ(Tab->DeviceName(), "No active Tablet found");

  // A driver that appears later is found by the next switch-on.
  SimDriver Sim(ExeDir() + "..\\wintab32.dll");
  ASSERT_TRUE(Sim.Loaded());
  // The same component is switched on again, so a failed first try must not be remembered as
  // final.
  Tab->SetActive(true);
  EXPECT_TRUE(Tab->Active());
  EXPECT_EQ(Events, 1);
  // Locals are destroyed in reverse order, Sim before Form, so the component is switched off while
  // the driver is still there.
  Tab->SetActive(false);
}

TEST(NoDriver, SwitchOffStillRaisesStop) {
  TForm Form(nullptr);
  auto* Tab = new TPelkWinTab(&Form);
  int Stops = 0;
  Tab->OnStop = [&Stops](TObject*) { ++Stops; };
  Tab->SetActive(true);
  // OnStop is raised even though the switch-on failed, so a handler cannot assume that a start
  // came first.
  Tab->SetActive(false);
  EXPECT_EQ(Stops, 1);
  EXPECT_FALSE(Tab->Active());
}

}  // namespace

namespace {

TEST(NoDriver, WindowStaysOffAndUnchanged) {
  TfmMain* Form = nullptr;
  const auto App = StartProgram(Form);
  const std::size_t Nodes = Form->treeView->Count();
  Form->spbtStart->Click();
  App->ProcessMessages();
  EXPECT_FALSE(Form->PelkWinTab->Active());
  EXPECT_EQ(Form->lbStart->Caption(), "Start");
  EXPECT_EQ(Form->spbtStart->Hint(), "START");
  EXPECT_EQ(Form->lbTop1a->Caption(), "No active Tablet found");
  EXPECT_EQ(Form->treeView->Count(), Nodes);
  EXPECT_EQ(App->ErrorCount(), 0u);
}

}  // namespace
