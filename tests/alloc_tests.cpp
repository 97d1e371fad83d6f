// The component's dispatch allocates nothing per message: counted by
// replacing this program's operator new.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "Form.h"
#include "PL_WinTab.h"
#include "TestSupport.h"

namespace {
// Constant-initialised, so allocations made by static constructors before main are counted too;
// atomic because any thread may allocate.
std::atomic<unsigned long> g_Allocations{0};
}

void* operator new(std::size_t Size) {
  ++g_Allocations;
  // A request for 0 bytes asks malloc for 1, since malloc(0) may return null and would look like a
  // failure here.
  if (void* P = std::malloc(Size ? Size : 1)) return P;
  throw std::bad_alloc();
}
// Forwards to the single-object form, so an array allocation counts once.
void* operator new[](std::size_t Size) { return operator new(Size); }
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
  ++g_Allocations;
  return std::malloc(Size ? Size : 1);
}
void* operator new[](std::size_t Size, const std::nothrow_t& Tag) noexcept {
  return operator new(Size, Tag);
}
// Every replaced form of new takes its memory from malloc, so each delete must give it back with
// free.
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }
void operator delete[](void* P, std::size_t) noexcept { std::free(P); }

namespace {

TEST(Allocations, NoneWhileDispatchingABurstOfMessages) {
  SimDriver Sim;
  ASSERT_TRUE(Sim.Loaded());
  TForm Form(nullptr);
  auto* Tab = new TPelkWinTab(&Form);
  unsigned Packets = 0, CursorChanges = 0, Proximity = 0;
  Tab->OnPacket = [&Packets](TObject*, HWND, HWND, const TTabletPacket&) { ++Packets; };
  Tab->OnCSRChange = [&CursorChanges](TObject*, HWND, HWND, const TTabletPacket&) {
    ++CursorChanges;
  };
  Tab->OnProximity = [&Proximity](TObject*, HWND, bool) { ++Proximity; };
  Tab->SetActive(true);
  // Dispatches whatever activation left waiting, so it stays out of the measured burst.
  PumpMessages();

  TTabletPacket P{};
  P.pkButtons = 1;
  for (int I = 0; I < 20; ++I) Sim.SimTabQueuePacket(&P);
  Sim.SimTabCursorChange(&P);
  Sim.SimTabProximity(TRUE, TRUE);
  Sim.SimTabPostRaw(WT_PACKETEXT, 0, 0);
  // Read after queueing, so what the simulated driver allocates to post is not charged to
  // dispatching.
  const unsigned long Before = g_Allocations.load();
  PumpMessages();
  // Taken before the expectations, which may allocate themselves.
  const unsigned long During = g_Allocations.load() - Before;
  EXPECT_EQ(Packets, 20u);
  EXPECT_EQ(CursorChanges, 1u);
  EXPECT_EQ(Proximity, 1u);
  EXPECT_EQ(During, 0u) << "allocations while dispatching 24 driver messages";
  // The counter does count: a handler that allocates shows.
  Tab->OnPacket = [](TObject*, HWND, HWND, const TTabletPacket&) {
    // The volatile pointer keeps the compiler from dropping the new and delete pair, which the
    // language otherwise permits.
    int* volatile Kept = new int(1);
    delete Kept;
  };
  Sim.SimTabQueuePacket(&P);
  const unsigned long Before2 = g_Allocations.load();
  PumpMessages();
  EXPECT_EQ(g_Allocations.load() - Before2, 1u);
  Tab->SetActive(false);
}

}  // namespace
