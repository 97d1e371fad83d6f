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

// The 96-DPI design: the client size, and the controls whose place is the
// design's scaled, with the edges that follow the client's right and bottom
// edges when the window is resized (the refresh button's left and top edges
// also move out where its caption needs more room).
constexpr int kClientWidth96 = 628;
constexpr int kClientHeight96 = 437;

struct DesignPlace {
  TControl* Control;
  RECT Design;
  bool RightFollows, TopFollows, BottomFollows;
};

inline std::vector<DesignPlace> DesignPlaces(TfmMain& Form) {
  return {
      {Form.spbtStart, {4, 2, 93, 75}, false, false, false},
      {Form.Bevel1, {94, 4, 625, 74}, true, false, false},
      {Form.paintBox, {240, 78, 625, 407}, true, false, true},
      {Form.treeView, {2, 78, 237, 407}, false, false, true},
      {Form.btRefresh, {144, 385, 234, 404}, false, true, true},
      {Form.gauge, {3, 410, 625, 416}, true, true, true},
  };
}

// Where a control of the design lies in a client area of the given size at a
// density; the status bar's growth (a taller font) is below the controls.
inline RECT ScaledPlace(const DesignPlace& P, int ClientWidth, int ClientHeight, int Dpi,
                        int StatusBarGrowth = 0) {
  auto S = [Dpi](int Design) { return MulDiv(Design, Dpi, 96); };
  const int Above = ClientHeight - StatusBarGrowth;
  auto FromRight = [&](int X) { return ClientWidth - (S(kClientWidth96) - S(X)); };
  auto FromBottom = [&](int Y) { return Above - (S(kClientHeight96) - S(Y)); };
  const RECT& D = P.Design;
  return {S(D.left), P.TopFollows ? FromBottom(D.top) : S(D.top),
          P.RightFollows ? FromRight(D.right) : S(D.right),
          P.BottomFollows ? FromBottom(D.bottom) : S(D.bottom)};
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
