// Keeping up with fast pens: the queue the component asks the driver for,
// the driver's post times, and a status bar that shows the latest packet
// within a frame without painting more often than the display refreshes.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Form.h"
#include "PL_WinTab.h"
#include "WindowFixture.h"

namespace {

double Seconds() {
  LARGE_INTEGER Frequency, Counter;
  QueryPerformanceFrequency(&Frequency);
  QueryPerformanceCounter(&Counter);
  return static_cast<double>(Counter.QuadPart) / static_cast<double>(Frequency.QuadPart);
}

// Runs the message loop for the given time.
void PumpFor(double Duration) {
  const double End = Seconds() + Duration;
  while (Seconds() < End) {
    PumpMessages();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
  PumpMessages();
}

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Sim.Loaded());
    QueueSizeGet = ProcAddress<PFN_WTQueueSizeGet>(Sim.Module, "WTQueueSizeGet");
    Form = std::make_unique<TForm>(nullptr);
    Tab = new TPelkWinTab(Form.get());
    Tab->OnPacket = [this](TObject*, HWND, HWND, const TTabletPacket& P) { Seen.push_back(P.pkX); };
  }
  void TearDown() override {
    Form.reset();
    Sim.SimTabReset();
    PumpMessages();
  }

  SimDriver Sim;
  PFN_WTQueueSizeGet QueueSizeGet = nullptr;
  std::unique_ptr<TForm> Form;
  TPelkWinTab* Tab = nullptr;
  std::vector<std::int32_t> Seen;
};

// Drivers cap the queue; a refused size leaves the context without one, so
// the component steps down until a size is granted, and packets flow.
TEST_F(QueueTest, AsksForALargerQueueAndStepsDownWhenRefused) {
  struct {
    int DriverDefault, DriverMax, Expected;
  } const Cases[] = {
      {8, 8192, 128},                             // granted at once
      {8, 100, 64},     {8, 8, 8}, {10, 12, 10},  // back to the size it had
      {32, 20, 16},      // even its own default refused: the next size down
      {256, 8192, 256},  // already large enough: left alone
  };
  for (const auto& C : Cases) {
    Sim.SimTabSetQueueLimits(C.DriverDefault, C.DriverMax);
    Seen.clear();
    Tab->SetActive(true);
    ASSERT_TRUE(Tab->Active());
    EXPECT_EQ(QueueSizeGet(Sim.SimTabContext()), C.Expected)
        << C.DriverDefault << " " << C.DriverMax;
    for (int I = 0; I < 3; ++I) {
      TTabletPacket P{};
      P.pkX = I;
      EXPECT_NE(Sim.SimTabQueuePacket(&P), 0u) << "the context has a queue";
    }
    PumpMessages();
    EXPECT_EQ(Seen, (std::vector<std::int32_t>{0, 1, 2})) << C.DriverMax;
    Tab->SetActive(false);
  }
}

TEST_F(QueueTest, DriverWithoutQueueCallsStillWorks) {
  Sim.SimTabSetFail("WTQueueSizeSet", TRUE);
  Sim.SimTabSetQueueLimits(8, 8);
  Tab->SetActive(true);
  ASSERT_TRUE(Tab->Active());
  EXPECT_EQ(QueueSizeGet(Sim.SimTabContext()), 8) << "the driver's own queue";
  TTabletPacket P{};
  P.pkX = 7;
  ASSERT_NE(Sim.SimTabQueuePacket(&P), 0u);
  PumpMessages();
  EXPECT_EQ(Seen, std::vector<std::int32_t>{7});
}

TEST_F(QueueTest, DriverStampsEachPacketWithItsPostTime) {
  Tab->SetActive(true);
  const double Before = Seconds();
  UINT Serials[3];
  for (UINT& Serial : Serials) {
    TTabletPacket P{};
    Serial = Sim.SimTabQueuePacket(&P);
    ASSERT_NE(Serial, 0u);
  }
  const double After = Seconds();
  LARGE_INTEGER Frequency;
  QueryPerformanceFrequency(&Frequency);
  double Last = 0;
  for (UINT Serial : Serials) {
    LONGLONG Counter = 0;
    ASSERT_TRUE(Sim.SimTabPostTime(Serial, &Counter));
    const double At = static_cast<double>(Counter) / static_cast<double>(Frequency.QuadPart);
    EXPECT_GE(At, Before);
    EXPECT_LE(At, After);
    EXPECT_GE(At, Last) << "in posting order";
    Last = At;
  }
  LONGLONG Counter = 0;
  EXPECT_FALSE(Sim.SimTabPostTime(Serials[2] + 1, &Counter)) << "not posted yet";
  EXPECT_FALSE(Sim.SimTabPostTime(0, &Counter));
}

// The main window with its status bar watched: each paint of the bar
// records the time and the texts the bar held while it painted.
struct Paint {
  double Began, At;
  std::string Panel1;
};

class StatusPaceTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    Form->spbtStart->Click();
    ASSERT_TRUE(Form->PelkWinTab->Active());
    PumpFor(0.1);
    Bar = Form->statBar->WindowHandle();
    Watching = this;
    Previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(Bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Watch)));
  }
  void TearDown() override {
    SetWindowLongPtrA(Bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Previous));
    Watching = nullptr;
    MainWindowFixture::TearDown();
  }

  static LRESULT CALLBACK Watch(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (Msg != WM_PAINT) return CallWindowProcA(Watching->Previous, Wnd, Msg, wParam, lParam);
    // What the bar holds as it starts to paint is what it paints.
    const double Began = Seconds();
    std::string Text = Watching->Held(1);
    const LRESULT Result = CallWindowProcA(Watching->Previous, Wnd, Msg, wParam, lParam);
    Watching->Paints.push_back({Began, Seconds(), std::move(Text)});
    return Result;
  }

  std::string Held(int Panel) const {
    char Text[128] = "";
    SendMessageA(Bar, SB_GETTEXTA, Panel, reinterpret_cast<LPARAM>(Text));
    return Text;
  }

  static TTabletPacket Packet(std::int32_t X) {
    TTabletPacket P{};
    P.pkX = X;
    P.pkY = 5;
    P.pkNormalPressure = 300;
    return P;
  }

  static inline StatusPaceTest* Watching = nullptr;
  HWND Bar = nullptr;
  WNDPROC Previous = nullptr;
  std::vector<Paint> Paints;
};

TEST_F(StatusPaceTest, BurstEndsWithTheLastPacketsTextsOnScreen) {
  TTabletPacket Template = Packet(1000);
  Template.pkButtons = 1;
  const unsigned Count = 300;
  const double Start = Seconds();
  ASSERT_TRUE(Sim.SimTabStartStream(Count, 1000, &Template));
  while (Sim.SimTabWaitStream(0) < Count && Seconds() - Start < 30) PumpFor(0.005);
  Sim.SimTabWaitStream(INFINITE);
  PumpFor(3 * Form->statBar->FramePeriod() + 0.1);
  const double Duration = Seconds() - Start;
  // The control holds the last packet's texts, and its last paint showed them.
  EXPECT_EQ(Form->statBar->PanelText(1), "1299:5");
  EXPECT_EQ(Form->statBar->PanelText(2), "Pressure: 300");
  ASSERT_FALSE(Paints.empty());
  EXPECT_EQ(Paints.back().Panel1, "1299:5");
  EXPECT_LE(Paints.size(), static_cast<std::size_t>(Duration / Form->statBar->FramePeriod()) + 2)
      << "no more paints than frames";
}

// Display frames begin at whole multiples of the frame period; "within a
// frame" means that the paint showing a packet's texts begins in the frame
// after the packet's at the latest. One frame more is allowed for a machine
// whose two cores run other tests too; a bar that waits for the next packet
// instead of its frame fails whatever the machine.
TEST_F(StatusPaceTest, TextsReachTheScreenWithinAFrame) {
  const double Frame = Form->statBar->FramePeriod();
  ASSERT_GT(Frame, 0.002);
  ASSERT_LT(Frame, 0.05);
  auto FrameOf = [Frame](double Time) { return static_cast<long long>(Time / Frame); };
  PumpFor(2 * Frame);
  struct {
    std::int32_t X;
    double Pause;  // before the next packet; none: it comes in the frame just painted
  } const Steps[] = {
      {-1, 0}, {-2, 0}, {-3, 3 * Frame},    {-4, 0},  {-5, 0.5 * Frame},  {-6, 0},  {-7, 0},
      {-8, 0}, {-9, 0}, {-10, 0.3 * Frame}, {-11, 0}, {-12, 0.7 * Frame}, {-13, 0}, {-14, 0},
      {-15, 0}};
  for (const auto& S : Steps) {
    Paints.clear();
    const TTabletPacket P = Packet(S.X);
    ASSERT_NE(Sim.SimTabQueuePacket(&P), 0u);
    const double Sent = Seconds();
    const std::string Expected = std::to_string(S.X) + ":5";
    auto Shows = [&Expected](const Paint& Pt) { return Pt.Panel1 == Expected; };
    // The deadline only ends a failing wait.
    while (Seconds() - Sent < 10 && std::none_of(Paints.begin(), Paints.end(), Shows))
      PumpFor(0.001);
    EXPECT_EQ(Form->statBar->PanelText(1), Expected) << "the control holds it at once";
    const auto Shown = std::find_if(Paints.begin(), Paints.end(), Shows);
    ASSERT_NE(Shown, Paints.end()) << S.X;
    EXPECT_LE(FrameOf(Shown->Began) - FrameOf(Sent), 2) << S.X;
    PumpFor(S.Pause);
  }
}

TEST_F(StatusPaceTest, ChangedTextsArePaintedAtMostOnceAFrame) {
  const double Frame = Form->statBar->FramePeriod();
  std::vector<double> Painted;
  const double Start = Seconds();
  for (int I = 0; I < 40; ++I) {
    const TTabletPacket P = Packet(I);
    ASSERT_NE(Sim.SimTabQueuePacket(&P), 0u);
    PumpFor(0.002);
  }
  PumpFor(2 * Frame);
  const double Duration = Seconds() - Start;
  std::string Last;
  for (const Paint& Pt : Paints)
    if (Pt.Panel1 != Last) {
      Painted.push_back(Pt.Began);
      Last = Pt.Panel1;
    }
  EXPECT_EQ(Last, "39:5");
  // Other windows on the display may uncover the bar and have it painted
  // again; the paints that bring new texts are at most one in each frame.
  EXPECT_LE(Painted.size(), static_cast<std::size_t>(Duration / Frame) + 1);
  EXPECT_GE(Painted.size(), 3u) << "a paint each frame while texts change";
}

TEST_F(StatusPaceTest, ReadingATextGivesTheLatestAndKeepsAWaitingRepaint) {
  TStatusBar& Bar = *Form->statBar;
  Bar.SetPanelText(4, "first");
  Bar.Flush();  // painted now: the next text waits for the next frame
  Bar.SetPanelText(4, "second");
  InvalidateRect(this->Bar, nullptr, TRUE);  // as when a window uncovers the bar
  EXPECT_EQ(Held(4), "second") << "SB_GETTEXT reads the latest text, painted or not";
  RECT Waiting;
  EXPECT_TRUE(GetUpdateRect(this->Bar, &Waiting, FALSE)) << "the bar still waits to be painted";
  Paints.clear();
  PumpFor(2 * Bar.FramePeriod());
  EXPECT_FALSE(Paints.empty());
  EXPECT_FALSE(GetUpdateRect(this->Bar, &Waiting, FALSE));
}

}  // namespace
