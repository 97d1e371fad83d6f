// The program's application object and main window, built as WinMain
// builds them, and a fixture that adds the simulated driver.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Application.h"
#include "TestSupport.h"
#include "main.h"

// Initialised, titled, with the main window created (not shown).
inline std::unique_ptr<TApplication> StartProgram(TfmMain*& Form) {
  auto App = std::make_unique<TApplication>();
  App->Initialize();
  App->Title = kApplicationTitle;
  App->CreateForm(Form);
  return App;
}

struct TreeNode {
  int Level;
  std::string Text;
};

// Every node of a tree view, in display order, with its level.
inline std::vector<TreeNode> ReadTree(const TTreeView& View) {
  const HWND Tree = View.WindowHandle();
  std::vector<TreeNode> Nodes;
  auto Walk = [&](auto& Self, HTREEITEM Item, int Level) -> void {
    for (; Item; Item = TreeView_GetNextSibling(Tree, Item)) {
      Nodes.push_back({Level, View.Text(Item)});
      Self(Self, TreeView_GetChild(Tree, Item), Level + 1);
    }
  };
  Walk(Walk, TreeView_GetRoot(Tree), 0);
  return Nodes;
}

// A control where the layout puts it, as the toolkit records it and, for a
// windowed control, as the window really lies in the form's client area.
inline void ExpectPlace(TForm& Form, TControl* Control, const RECT& Expected,
                        const std::string& Where = "") {
  const RECT R = Control->BoundsRect();
  EXPECT_EQ(R.left, Expected.left) << Control->Name() << Where;
  EXPECT_EQ(R.top, Expected.top) << Control->Name() << Where;
  EXPECT_EQ(R.right, Expected.right) << Control->Name() << Where;
  EXPECT_EQ(R.bottom, Expected.bottom) << Control->Name() << Where;
  if (HWND Child = Control->WindowHandle()) {
    RECT Real;
    GetWindowRect(Child, &Real);
    MapWindowPoints(nullptr, Form.Handle(), reinterpret_cast<POINT*>(&Real), 2);
    EXPECT_EQ(Real.left, Expected.left) << Control->Name() << Where;
    EXPECT_EQ(Real.bottom, Expected.bottom) << Control->Name() << Where;
  }
}

// The simulated driver and the shown main window.
class MainWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Sim.Loaded());
    App = StartProgram(Form);
    Form->Show();
    App->ProcessMessages();
  }
  void TearDown() override {
    App.reset();
    PumpMessages();
  }

  SimDriver Sim;
  std::unique_ptr<TApplication> App;
  TfmMain* Form = nullptr;
};
