// The window against a hostile or broken driver: bad items, faults, failing
// calls, missing entry points, floods and long runs.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Application.h"
#include "DriverCall.h"
#include "InfoTree.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "main.h"

namespace {

// Presses OK on every error box of this program and counts them, as a user
// would; the window's message loop runs the box.
class ErrorBoxWatcher {
 public:
  ErrorBoxWatcher() : FThread([this] { Watch(); }) {}
  ~ErrorBoxWatcher() {
    FStop = true;
    FThread.join();
  }
  unsigned Boxes() const { return FBoxes; }

 private:
  void Watch() {
    const DWORD Process = GetCurrentProcessId();
    while (!FStop) {
      HWND Box = FindWindowA("#32770", kApplicationTitle);
      DWORD Owner = 0;
      if (Box) GetWindowThreadProcessId(Box, &Owner);
      if (Box && Owner == Process && IsWindowVisible(Box)) {
        ++FBoxes;
        PostMessageA(Box, WM_COMMAND, IDOK, 0);
        while (IsWindow(Box) && !FStop) Sleep(5);
      }
      Sleep(5);
    }
  }
  std::atomic<bool> FStop{false};
  std::atomic<unsigned> FBoxes{0};
  std::thread FThread;
};

// What the process holds, by means that also work under Wine (where
// GetProcessHandleCount, GetGuiResources and the memory counters answer 0).
BOOL CALLBACK CountChild(HWND, LPARAM Count) {
  ++*reinterpret_cast<unsigned long*>(Count);
  return TRUE;
}

BOOL CALLBACK CountWindow(HWND Window, LPARAM Count) {
  ++*reinterpret_cast<unsigned long*>(Count);
  EnumChildWindows(Window, &CountChild, Count);
  return TRUE;
}

struct Resources {
  unsigned long Handles = 0;    // kernel handles, from the system's handle list
  unsigned long Windows = 0;    // windows of this thread, children included
  unsigned long long Heap = 0;  // bytes in use on the process heaps
  unsigned long Gdi = 0;        // GDI objects where the system counts them

  static Resources Now() {
    Resources R;
    using TQuery = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    struct TEntry {
      ULONG ProcessId;
      BYTE Type, Flags;
      USHORT Handle;
      PVOID Object;
      ACCESS_MASK Access;
    };
    auto Query = reinterpret_cast<TQuery>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    std::vector<ULONG_PTR> Buffer(1 << 19);
    ULONG Length = 0;
    if (Query && Query(16, Buffer.data(), static_cast<ULONG>(Buffer.size() * sizeof(ULONG_PTR)),
                       &Length) == 0) {
      const ULONG Count = static_cast<ULONG>(Buffer[0]);
      auto* Entries = reinterpret_cast<const TEntry*>(Buffer.data() + 1);
      for (ULONG I = 0; I < Count; ++I) R.Handles += Entries[I].ProcessId == GetCurrentProcessId();
    }
    EnumThreadWindows(GetCurrentThreadId(), &CountWindow, reinterpret_cast<LPARAM>(&R.Windows));
    HANDLE Heaps[64];
    const DWORD HeapCount = GetProcessHeaps(64, Heaps);
    for (DWORD H = 0; H < HeapCount && H < 64; ++H) {
      if (!HeapLock(Heaps[H])) continue;
      PROCESS_HEAP_ENTRY Entry{};
      while (HeapWalk(Heaps[H], &Entry))
        if (Entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) R.Heap += Entry.cbData;
      HeapUnlock(Heaps[H]);
    }
    R.Gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    return R;
  }
};

// Every item the header and the tree read.
std::vector<std::pair<UINT, UINT>> ItemsShown(bool InfoAsTextOnly) {
  std::vector<std::pair<UINT, UINT>> Items;
  if (!InfoAsTextOnly)
    Items = {{1, 1}, {1, 2}, {1, 3},   {1, 4},   {1, 5},  {1, 6},
             {2, 1}, {2, 3}, {100, 1}, {200, 1}, {300, 1}};
  for (std::size_t G = 0; G < infotree::kGroupCount; ++G)
    for (std::size_t R = 0; R < infotree::kGroups[G].RowCount; ++R)
      if (infotree::kGroups[G].Rows[R].Source == infotree::TSource::Item)
        Items.push_back({infotree::kGroups[G].Category, infotree::kGroups[G].Rows[R].Index});
  return Items;
}

class HostileTest : public MainWindowFixture {
 protected:
  // A real click on the start button, through the window's messages.
  void ClickStart() {
    HWND Window = Form->Handle();
    PostMessageA(Window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 30));
    PostMessageA(Window, WM_LBUTTONUP, 0, MAKELPARAM(40, 30));
    App->ProcessMessages();
  }

  bool WindowAnswers() {
    DWORD_PTR Result = 0;
    return SendMessageTimeoutA(Form->Handle(), WM_NULL, 0, 0, SMTO_NORMAL, 2000, &Result) != 0;
  }

  std::vector<std::string> TreeTexts() {
    std::vector<std::string> Texts;
    for (const TreeNode& Node : ReadTree(*Form->treeView)) Texts.push_back(Node.Text);
    return Texts;
  }
};

struct QuirkCase {
  const char* Name;
  SimTabQuirk Quirk;
  bool InfoAsTextOnly;
  unsigned Boxes;  // error boxes one switch-on may show
};

TEST_F(HostileTest, BadItemsShowValuesOrNothing) {
  const QuirkCase Cases[] = {
      {"size 0", {0, 0, 0, FALSE}, false, 0},
      {"size 1", {1, 1, 1, FALSE}, false, 0},
      {"size 3", {3, 3, 3, FALSE}, false, 0},
      {"size 5", {5, 5, 5, FALSE}, false, 0},
      {"size 4096", {4096, 4096, 4096, FALSE}, false, 0},
      {"fetch writes less than reported", {64, 2, 64, FALSE}, false, 0},
      {"text without its zero", {8, 8, 8, FALSE}, false, 0},
      {"size grows after the query", {6, 6, 0x10000, FALSE}, false, 0},
      {"size shrinks after the query", {40, 40, 1, FALSE}, false, 0},
      {"huge size, rows only", {0x7FFFFFFF, 0, 0x7FFFFFFF, FALSE}, true, 0},
      {"huge size everywhere", {0x7FFFFFFF, 0, 0x7FFFFFFF, FALSE}, false, 1},
  };
  ErrorBoxWatcher Watcher;
  unsigned Expected = 0;
  for (const QuirkCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Sim.SimTabReset();
    for (const auto& [Category, Index] : ItemsShown(C.InfoAsTextOnly))
      Sim.SimTabSetQuirk(Category, Index, &C.Quirk);
    ClickStart();
    ASSERT_TRUE(Form->PelkWinTab->Active());
    Expected += C.Boxes;
    for (int Wait = 0; Wait < 200 && Watcher.Boxes() < Expected; ++Wait) Sleep(5);
    EXPECT_EQ(Watcher.Boxes(), Expected);
    EXPECT_TRUE(WindowAnswers());
    const std::vector<std::string> Texts = TreeTexts();
    if (C.Boxes == 0) {
      EXPECT_EQ(Texts.size(), 156u);
      EXPECT_EQ(Form->statBar->PanelCount(), 6);
    }
    for (const std::string& Text : Texts) EXPECT_LT(Text.size(), 512u);
    ClickStart();
    EXPECT_FALSE(Form->PelkWinTab->Active());
    EXPECT_EQ(TreeTexts().size(), 156u) << "off again: the inactive tree";
  }
}

TEST_F(HostileTest, RandomItemsNeverRaiseAnError) {
  ErrorBoxWatcher Watcher;
  for (UINT Seed = 1; Seed <= 25; ++Seed) {
    Sim.SimTabReset();
    Sim.SimTabSetRandomItems(Seed);
    ClickStart();
    ASSERT_TRUE(Form->PelkWinTab->Active()) << Seed;
    EXPECT_EQ(TreeTexts().size(), 156u) << Seed;
    Form->btRefreshClick(Form);
    ClickStart();
  }
  Sleep(50);
  EXPECT_EQ(Watcher.Boxes(), 0u);
  EXPECT_TRUE(WindowAnswers());
}

TEST_F(HostileTest, DriverFaultInARowLeavesItEmpty) {
  ErrorBoxWatcher Watcher;
  const SimTabQuirk Fault{4, 4, 4, TRUE};
  Sim.SimTabSetQuirk(WTI_DEVICES, DVC_HARDWARE, &Fault);
#if defined(__i386__)
  // The driver faults with a frame of its own in the thread's exception
  // chain; the chain must not keep that dead frame.
  auto ChainHead = [] {
    return static_cast<NT_TIB*>(drivercall::ThreadInformationBlock())->ExceptionList;
  };
  const auto HeadBefore = ChainHead();
#endif
  ClickStart();
  ASSERT_TRUE(Form->PelkWinTab->Active());
#if defined(__i386__)
  EXPECT_EQ(ChainHead(), HeadBefore);
#endif
  const std::vector<std::string> Texts = TreeTexts();
  ASSERT_EQ(Texts.size(), 156u);
  EXPECT_NE(std::find(Texts.begin(), Texts.end(), "Hardware flags: "), Texts.end());
  EXPECT_NE(std::find(Texts.begin(), Texts.end(), "Cursor types: 2"), Texts.end())
      << "the driver still answers after the fault";
  Sleep(50);
  EXPECT_EQ(Watcher.Boxes(), 0u);

  // A fault in a property read passes on: one error box, and the window
  // goes on working.
  Sim.SimTabSetQuirk(WTI_DEVICES, DVC_NAME, &Fault);
  PostMessageA(Form->btRefresh->WindowHandle(), BM_CLICK, 0, 0);
  App->ProcessMessages();
  for (int Wait = 0; Wait < 200 && Watcher.Boxes() < 1; ++Wait) Sleep(5);
  EXPECT_EQ(Watcher.Boxes(), 1u);
  EXPECT_TRUE(WindowAnswers());
  Sim.SimTabSetQuirk(WTI_DEVICES, DVC_NAME, nullptr);
  Form->btRefreshClick(Form);
  EXPECT_EQ(TreeTexts().size(), 156u);
}

TEST_F(HostileTest, FailingCalls) {
  ErrorBoxWatcher Watcher;
  // WTOpenA fails: the component is on, with no context and no packets.
  Sim.SimTabSetFail("WTOpenA", TRUE);
  ClickStart();
  EXPECT_TRUE(Form->PelkWinTab->Active());
  EXPECT_EQ(Form->lbStart->Caption(), "Stop");
  TTabletPacket P{};
  P.pkButtons = 1;
  EXPECT_EQ(Sim.SimTabQueuePacket(&P), 0u);
  ClickStart();
  EXPECT_FALSE(Form->PelkWinTab->Active());
  Sim.SimTabSetFail("WTOpenA", FALSE);

  // WTGetA fails: Enabled reads false.
  ClickStart();
  Sim.SimTabSetFail("WTGetA", TRUE);
  EXPECT_FALSE(Form->PelkWinTab->Enabled());
  // WTPacket fails for every packet: nothing reaches the view.
  Sim.SimTabSetFail("WTPacket", TRUE);
  for (int I = 0; I < 50; ++I) Sim.SimTabQueuePacket(&P);
  App->ProcessMessages();
  EXPECT_EQ(Form->statBar->PanelText(2), "");
  EXPECT_EQ(Form->gauge->Progress(), 0);
  ClickStart();
  EXPECT_FALSE(Form->PelkWinTab->Active());
  EXPECT_EQ(Watcher.Boxes(), 0u);
  EXPECT_TRUE(WindowAnswers());
}

TEST_F(HostileTest, FloodsAndLongRunsKeepResourcesBounded) {
  ClickStart();
  App->ProcessMessages();
  const Resources Before = Resources::Now();

  // 100,000 packets as fast as the driver can post them.
  TTabletPacket P{};
  P.pkButtons = 2;
  P.pkNormalPressure = 250;
  ASSERT_TRUE(Sim.SimTabStartStream(100000, 0, &P));
  std::atomic<bool> Posted{false};
  std::thread Waiter([&] {
    Sim.SimTabWaitStream(INFINITE);
    Posted = true;
  });
  const DWORD Start = GetTickCount();
  while (!Posted && GetTickCount() - Start < 100000) {
    App->ProcessMessages();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  Waiter.join();
  App->ProcessMessages();
  EXPECT_TRUE(WindowAnswers());
  EXPECT_TRUE(Form->PelkWinTab->HookedToOwner());

  // 10,000 proximity flips and 1,000 cursor changes, each a full refresh.
  for (int I = 0; I < 10000; ++I) {
    Sim.SimTabProximity(I % 2 == 0, TRUE);
    if (I % 100 == 99) App->ProcessMessages();
  }
  App->ProcessMessages();
  EXPECT_EQ(Form->statBar->PanelText(0), "Pen is out");
  for (int I = 0; I < 1000; ++I) {
    P.pkCursor = I % 2;
    Sim.SimTabCursorChange(&P);
    App->ProcessMessages();
  }
  EXPECT_EQ(TreeTexts().size(), 156u);

  // 1,000 start and stop cycles; the hook goes with each stop.
  for (int I = 0; I < 1000; ++I) {
    ClickStart();
    ASSERT_FALSE(Form->PelkWinTab->Active());
    ASSERT_FALSE(Form->PelkWinTab->HookedToOwner());
    ClickStart();
    ASSERT_TRUE(Form->PelkWinTab->HookedToOwner());
  }
  App->ProcessMessages();
  const Resources After = Resources::Now();
  std::printf("handles %lu -> %lu, windows %lu -> %lu, heap %llu -> %llu bytes, GDI %lu -> %lu\n",
              Before.Handles, After.Handles, Before.Windows, After.Windows, Before.Heap, After.Heap,
              Before.Gdi, After.Gdi);
  ASSERT_GT(Before.Handles, 0u) << "the handle list could not be read";
  ASSERT_GT(Before.Windows, 0u);
  ASSERT_GT(Before.Heap, 0u);
  EXPECT_LE(After.Handles, Before.Handles + 8);
  EXPECT_LE(After.Windows, Before.Windows);
  EXPECT_LE(After.Heap, Before.Heap + 1024 * 1024);
  EXPECT_LE(After.Gdi, Before.Gdi + 16);
  EXPECT_TRUE(WindowAnswers());
}

TEST_F(HostileTest, ClosingTheWindowInTheMiddleOfABurst) {
  ClickStart();
  TTabletPacket P{};
  P.pkButtons = 1;
  ASSERT_TRUE(Sim.SimTabStartStream(20000, 0, &P));
  for (int I = 0; I < 20; ++I) App->ProcessMessages();
  PostMessageA(Form->Handle(), WM_CLOSE, 0, 0);
  App->ProcessMessages();
  EXPECT_FALSE(Form->HandleAllocated()) << "the window is gone";
  EXPECT_FALSE(Form->PelkWinTab->HookedToOwner());
  Sim.SimTabWaitStream(30000);
  App.reset();  // the component goes with the form, tablet still on
  PumpMessages();
  EXPECT_EQ(Sim.SimTabContext(), nullptr) << "the context was closed";
}

// Refreshing from inside a refresh: the tree view asks for one while the
// first is filling it, late in the fill, after the driver changed an item the
// first fill has already read. The nested refresh must not be lost: the tree
// ends with the new value.
struct NestedRefresh {
  TfmMain* Form;
  SimDriver* Sim;
  int Inserts = 0;
  int Nested = 0;
};

LRESULT CALLBACK RefreshOnLateInsert(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                     DWORD_PTR RefData) {
  auto& N = *reinterpret_cast<NestedRefresh*>(RefData);
  if (Msg == TVM_INSERTITEMA && ++N.Inserts == 100) {
    RemoveWindowSubclass(Wnd, &RefreshOnLateInsert, 1);
    N.Sim->SimTabSetItem(WTI_INTERFACE, IFC_WINTABID, "Changed while filling", 22);
    const std::uint32_t Managers = 77;
    N.Sim->SimTabSetItem(WTI_INTERFACE, IFC_NMANAGERS, &Managers, sizeof(Managers));
    ++N.Nested;
    N.Form->btRefreshClick(N.Form);
  }
  return DefSubclassProc(Wnd, Msg, wParam, lParam);
}

TEST_F(HostileTest, RefreshFromInsideARefresh) {
  ClickStart();
  ASSERT_TRUE(Form->PelkWinTab->Active());
  NestedRefresh N{Form, &Sim};
  ASSERT_TRUE(SetWindowSubclass(Form->treeView->WindowHandle(), &RefreshOnLateInsert, 1,
                                reinterpret_cast<DWORD_PTR>(&N)));
  Form->btRefreshClick(Form);
  ASSERT_EQ(N.Nested, 1) << "the fill reached its 100th node";
  const std::vector<std::string> Texts = TreeTexts();
  EXPECT_EQ(Texts.size(), 156u);
  auto Has = [&](const std::string& Text) {
    return std::count(Texts.begin(), Texts.end(), Text) == 1;
  };
  EXPECT_TRUE(Has("WinTab ID: Changed while filling"));
  EXPECT_TRUE(Has("Managers: 77")) << "the interface's managers, read again";
  EXPECT_EQ(Form->lbTop2a->Caption(), "Changed while filling");
  EXPECT_TRUE(WindowAnswers());
}

// The system refuses every new top-level window but a dialog box (the error
// box), as it does when a program cannot reach its display.
LRESULT CALLBACK RefuseAllButDialogs(int Code, WPARAM wParam, LPARAM lParam) {
  if (Code == HCBT_CREATEWND) {
    const CREATESTRUCTA* Create = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
    const char* Class = Create->lpszClass;
    const bool Dialog = IS_INTRESOURCE(Class) ? reinterpret_cast<ULONG_PTR>(Class) == 32770
                                              : lstrcmpiA(Class, "#32770") == 0;
    if (!(Create->style & WS_CHILD) && !Dialog) return 1;
  }
  return CallNextHookEx(nullptr, Code, wParam, lParam);
}

// The program itself, started while its main window cannot be made: it says
// so in an error box and ends with exit code 1.
TEST(StartUp, MainWindowRefusedShowsAnErrorAndEndsWithOne) {
  ErrorBoxWatcher Watcher;
  HHOOK Refusal = SetWindowsHookExA(WH_CBT, &RefuseAllButDialogs, nullptr, GetCurrentThreadId());
  ASSERT_NE(Refusal, nullptr);
  char NoArguments[] = "";
  const int Code = WinMain(GetModuleHandleA(nullptr), nullptr, NoArguments, SW_SHOWNORMAL);
  UnhookWindowsHookEx(Refusal);
  EXPECT_EQ(Code, 1);
  EXPECT_EQ(Watcher.Boxes(), 1u) << "one error box, answered before the end";
  EXPECT_EQ(GetModuleHandleA("wintab32.dll"), nullptr) << "no driver loaded";
}

// Missing entry points, each in turn, at the window; a good driver then works.
TEST(HostileDriver, MissingEntryPointsKeepTheWindowOff) {
  TfmMain* Form = nullptr;
  const auto App = StartProgram(Form);
  for (const char* Name : kCalledEntryPoints) {
    SCOPED_TRACE(Name);
    SimDriver Variant(ExeDir() + "..\\simtab-no-" + Name + "\\wintab32.dll");
    ASSERT_TRUE(Variant.Loaded());
    Form->spbtStart->Click();
    EXPECT_FALSE(Form->PelkWinTab->Active());
    EXPECT_EQ(Form->lbStart->Caption(), "Start");
  }
  Form->spbtStart->Click();
  EXPECT_TRUE(Form->PelkWinTab->Active()) << "the driver beside the program";
  EXPECT_EQ(Form->lbStart->Caption(), "Stop");
  Form->spbtStart->Click();
  EXPECT_EQ(GetModuleHandleA("wintab32.dll"), nullptr) << "not loaded after the last stop";
}

}  // namespace

// ---- faults inside the driver, at the window; libraries loaded by name

namespace {

struct WindowFaultCase {
  const char* EntryPoint;
  bool WhileOn;     // the call comes once the tablet is on
  bool FromPacket;  // ... from a packet; else from switching on or off
};

// Each driver call the window makes, faulting once: the window shows one
// error, keeps answering and goes on drawing once switched on again. A
// fault the driver raises and handles itself shows none.
TEST_F(HostileTest, EachDriverCallFaultingOnce) {
  const WindowFaultCase Cases[] = {
      {"WTInfoA", false, false},        {"WTOpenA", false, false}, {"WTQueueSizeGet", false, false},
      {"WTQueueSizeSet", false, false}, {"WTPacket", true, true},  {"WTEnable", true, false},
      {"WTClose", true, false},
  };
  ErrorBoxWatcher Watcher;
  unsigned Boxes = 0;
  for (const BOOL Handled : {FALSE, TRUE}) {
    for (const WindowFaultCase& C : Cases) {
      SCOPED_TRACE(std::string(C.EntryPoint) + (Handled ? " handled" : " unhandled"));
      if (Form->PelkWinTab->Active()) ClickStart();
      Sim.SimTabReset();
      if (C.WhileOn) ClickStart();
      const unsigned Errors = App->ErrorCount();
      const unsigned Calls = Sim.SimTabCallCount(C.EntryPoint);
      Sim.SimTabSetFault(C.EntryPoint, 1, Handled);
      TTabletPacket P{};
      P.pkButtons = 2;
      if (C.FromPacket)
        Sim.SimTabQueuePacket(&P);
      else
        ClickStart();
      App->ProcessMessages();
      EXPECT_GT(Sim.SimTabCallCount(C.EntryPoint), Calls);
      const unsigned Reported = Handled ? 0 : 1;
      Boxes += Reported;
      for (int Wait = 0; Wait < 200 && Watcher.Boxes() < Boxes; ++Wait) Sleep(5);
      EXPECT_EQ(Watcher.Boxes(), Boxes);
      EXPECT_EQ(App->ErrorCount(), Errors + Reported);
      if (C.FromPacket) {
        EXPECT_EQ(Form->statBar->PanelText(3) == "Button: 2", Handled != FALSE)
            << "the faulting call's packet is skipped, the handled one's shown";
      }
      EXPECT_TRUE(WindowAnswers());

      if (Form->PelkWinTab->Active()) ClickStart();
      ClickStart();
      ASSERT_TRUE(Form->PelkWinTab->Active());
      EXPECT_EQ(Form->lbStart->Caption(), "Stop");
      P.pkButtons = 5;
      ASSERT_NE(Sim.SimTabQueuePacket(&P), 0u);
      App->ProcessMessages();
      EXPECT_EQ(Form->statBar->PanelText(3), "Button: 5");
    }
  }
  Sleep(50);
  EXPECT_EQ(Watcher.Boxes(), Boxes);
}

// A driver with no room for a queue: the window says what the driver
// answered and stays on, and no packet comes.
TEST_F(HostileTest, DriverWithoutAQueueSaysSo) {
  ErrorBoxWatcher Watcher;
  Sim.SimTabRefuseQueues(TRUE, TRUE);
  ClickStart();
  for (int Wait = 0; Wait < 200 && Watcher.Boxes() < 1; ++Wait) Sleep(5);
  EXPECT_EQ(Watcher.Boxes(), 1u);
  EXPECT_TRUE(Form->PelkWinTab->Active());
  EXPECT_NE(Sim.SimTabContext(), nullptr);
  ClickStart();  // off again
  EXPECT_FALSE(Form->PelkWinTab->Active());
  Sim.SimTabRefuseQueues(TRUE, FALSE);
  ClickStart();
  EXPECT_TRUE(Form->PelkWinTab->Active()) << "reopened: the default queue";
  TTabletPacket P{};
  P.pkButtons = 3;
  ASSERT_NE(Sim.SimTabQueuePacket(&P), 0u);
  App->ProcessMessages();
  EXPECT_EQ(Form->statBar->PanelText(3), "Button: 3");
  EXPECT_EQ(Watcher.Boxes(), 1u);
}

// A folder of its own with a copy of a DLL under a name the system does not
// have, made the current directory.
class PlantedLibrary : public ::testing::Test {
 protected:
  static constexpr char kName[] = "pelkplanted.dll";
  void SetUp() override {
    char Temp[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, Temp), 0u);
    Dir = std::string(Temp) + "pelk-planted-" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryA(Dir.c_str(), nullptr));
    ASSERT_TRUE(CopyFileA((ExeDir() + "wintab32.dll").c_str(), (Dir + "\\" + kName).c_str(), TRUE));
    GetCurrentDirectoryA(MAX_PATH, OldDir);
    ASSERT_TRUE(SetCurrentDirectoryA(Dir.c_str()));
    // A search by name finds it here.
    HMODULE Found = LoadLibraryExA(kName, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(Found, nullptr) << "the current directory is not searched at all";
    FreeLibrary(Found);
  }
  void TearDown() override {
    SetCurrentDirectoryA(OldDir);
    DeleteFileA((Dir + "\\" + kName).c_str());
    RemoveDirectoryA(Dir.c_str());
  }
  std::string Dir;
  char OldDir[MAX_PATH] = {};
};

std::string ModulePath(HMODULE Module) {
  char Path[MAX_PATH] = {};
  const DWORD Length = GetModuleFileNameA(Module, Path, MAX_PATH);
  return std::string(Path, Length < MAX_PATH ? Length : 0);
}

TEST_F(PlantedLibrary, SystemLibrariesComeFromTheSystemFolderOnly) {
  EXPECT_EQ(LoadSystemLibrary(kName), nullptr) << "loaded from the current directory";
  char System[MAX_PATH] = {};
  GetSystemDirectoryA(System, MAX_PATH);
  HMODULE Shcore = LoadSystemLibrary("shcore.dll");
  ASSERT_NE(Shcore, nullptr);
  EXPECT_EQ(lstrcmpiA(ModulePath(Shcore).c_str(), (std::string(System) + "\\shcore.dll").c_str()),
            0)
      << ModulePath(Shcore);
  FreeLibrary(Shcore);
}

TEST_F(PlantedLibrary, StartUpLeavesTheCurrentDirectoryOutOfTheSearch) {
  wintabdriver::LimitLibrarySearch();
  HMODULE Planted = LoadLibraryA(kName);
  EXPECT_EQ(Planted, nullptr) << "loaded by name from the current directory";
  if (Planted) FreeLibrary(Planted);
  // The driver keeps its own rule: the program's folder, then the system's.
  HMODULE Driver = wintabdriver::LoadDriver();
  ASSERT_NE(Driver, nullptr);
  EXPECT_EQ(lstrcmpiA(ModulePath(Driver).c_str(), (ExeDir() + "wintab32.dll").c_str()), 0)
      << ModulePath(Driver);
  FreeLibrary(Driver);
}

// The density without GetDpiForWindow (Windows 8.1) is the monitor's.
TEST_F(HostileTest, MonitorDensityAgreesWithTheWindowsOwn) {
  using TDpiForWindow = UINT(WINAPI*)(HWND);
  const auto DpiForWindow =
      ProcAddress<TDpiForWindow>(GetModuleHandleA("user32.dll"), "GetDpiForWindow");
  ASSERT_NE(DpiForWindow, nullptr);
  EXPECT_EQ(MonitorDpi(Form->Handle()), static_cast<int>(DpiForWindow(Form->Handle())));
}

}  // namespace
