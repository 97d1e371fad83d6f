// Packet throughput and refresh speed, under the real message loop, with
// the simulated driver posting packets from its own thread.
//   pelk_bench [json-file]
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "Application.h"
#include "PL_WinTab.h"
#include "PacketView.h"
#include "SimTabControl.h"
#include "main.h"

namespace {

struct Driver {
  HMODULE Module = LoadLibraryA("wintab32.dll");
#define SIMTAB_MEMBER(name, result, params) PFN_##name name = nullptr;
  SIMTAB_CONTROL(SIMTAB_MEMBER)
#undef SIMTAB_MEMBER
  PFN_WTPacket WTPacket = nullptr;
  PFN_WTQueueSizeSet WTQueueSizeSet = nullptr;
  Driver() {
    if (!Module) return;
#define SIMTAB_BIND(name, result, params) \
  name = reinterpret_cast<PFN_##name>(reinterpret_cast<void (*)()>(GetProcAddress(Module, #name)));
    SIMTAB_CONTROL(SIMTAB_BIND)
#undef SIMTAB_BIND
    WTPacket = reinterpret_cast<PFN_WTPacket>(
        reinterpret_cast<void (*)()>(GetProcAddress(Module, "WTPacket")));
    WTQueueSizeSet = reinterpret_cast<PFN_WTQueueSizeSet>(
        reinterpret_cast<void (*)()>(GetProcAddress(Module, "WTQueueSizeSet")));
  }
};

double Now() {
  static LARGE_INTEGER Frequency = [] {
    LARGE_INTEGER F;
    QueryPerformanceFrequency(&F);
    return F;
  }();
  LARGE_INTEGER Counter;
  QueryPerformanceCounter(&Counter);
  return static_cast<double>(Counter.QuadPart) / static_cast<double>(Frequency.QuadPart);
}

constexpr int kDefaultQueue = 32;

struct StreamResult {
  double Seconds = 0;
  unsigned Messages = 0;
  unsigned Handled = 0;
  double UsPerPacket() const { return Messages ? Seconds * 1e6 / Messages : 0; }
  double PacketsPerSecond() const { return Seconds > 0 ? Messages / Seconds : 0; }
  unsigned Lost() const { return Messages - Handled; }
};

// Streams Count packets at Rate per second (0: as fast as the driver can)
// and runs the message loop until all their messages have been handled.
StreamResult Stream(Driver& Sim, unsigned Count, unsigned Rate, const unsigned& Handled,
                    const std::function<void(MSG&)>& Dispatch) {
  // At full speed the driver's queue holds the whole burst, so that every
  // packet is really handled and the time is the handling's; at a steady
  // rate the queue has the driver's default size.
  Sim.WTQueueSizeSet(Sim.SimTabContext(), Rate ? kDefaultQueue : static_cast<int>(Count));
  TTabletPacket Template{};
  Template.pkButtons = 1;
  Template.pkNormalPressure = 100;
  Template.pkX = 1000;
  Template.pkY = 1000;
  StreamResult R;
  const unsigned HandledBefore = Handled;
  const double Start = Now();
  if (!Sim.SimTabStartStream(Count, Rate, &Template)) return R;
  const double Deadline = Start + 60.0 + (Rate ? Count / static_cast<double>(Rate) : 0);
  MSG Msg;
  while (R.Messages < Count && Now() < Deadline) {
    if (!PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      continue;
    }
    if (Msg.message == WT_PACKET) ++R.Messages;
    Dispatch(Msg);
  }
  R.Seconds = Now() - Start;
  R.Handled = Handled - HandledBefore;
  Sim.SimTabWaitStream(INFINITE);
  return R;
}

// The median of three full-speed runs: the machine is shared with the
// Wine server, and single runs scatter.
StreamResult FullSpeed(Driver& Sim, unsigned Count, const unsigned& Handled,
                       const std::function<void(MSG&)>& Dispatch) {
  StreamResult Runs[3];
  for (StreamResult& R : Runs) R = Stream(Sim, Count, 0, Handled, Dispatch);
  std::sort(std::begin(Runs), std::end(Runs),
            [](const StreamResult& A, const StreamResult& B) { return A.Seconds < B.Seconds; });
  StreamResult Median = Runs[1];
  for (const StreamResult& R : Runs) Median.Handled = std::min(Median.Handled, R.Handled);
  return Median;
}

// (a) the floor: a bare window whose procedure only fetches each packet.
unsigned g_FloorHandled = 0;
PFN_WTPacket g_FloorPacket = nullptr;
TTabletPacket g_FloorBuffer;

LRESULT CALLBACK FloorProc(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (Msg == WT_PACKET) {
    if (g_FloorPacket(reinterpret_cast<HCTX>(lParam), static_cast<UINT>(wParam), &g_FloorBuffer))
      ++g_FloorHandled;
    return 0;
  }
  return DefWindowProcA(Wnd, Msg, wParam, lParam);
}

HWND BareWindow(const char* Class, WNDPROC Proc) {
  WNDCLASSA C{};
  C.lpfnWndProc = Proc;
  C.hInstance = GetModuleHandleA(nullptr);
  C.lpszClassName = Class;
  RegisterClassA(&C);
  return CreateWindowExA(0, Class, Class, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                         nullptr, C.hInstance, nullptr);
}

HCTX OpenOn(Driver& Sim, HWND Window) {
  auto Open = reinterpret_cast<PFN_WTOpenA>(
      reinterpret_cast<void (*)()>(GetProcAddress(Sim.Module, "WTOpenA")));
  LOGCONTEXTA Context{};
  Sim.SimTabGetItem(WTI_DEFCONTEXT, 0, &Context, sizeof(Context));
  Context.lcOptions |= CXO_SYSTEM | CXO_MESSAGES | CXO_CSRMESSAGES;
  Context.lcPktData = kPacketDataMask;
  Context.lcMsgBase = WT_DEFBASE;
  return Open(Window, &Context, TRUE);
}

void Drain() {
  MSG Msg;
  while (PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&Msg);
}

double TimeIt(int Times, const std::function<void()>& Work) {
  Work();  // warm
  const double Start = Now();
  for (int I = 0; I < Times; ++I) Work();
  return (Now() - Start) * 1000.0 / Times;
}

struct Row {
  const char* Name;
  StreamResult Full, Steady;
};

}  // namespace

int main(int argc, char** argv) {
  const char* JsonPath = argc > 1 ? argv[1] : "bench.json";
  const unsigned FullCount = 5000, SteadyRate = 1000, SteadyCount = 10000;
  Driver Sim;
  if (!Sim.SimTabStartStream) {
    std::fprintf(stderr, "the simulated wintab32.dll is not beside the benchmark\n");
    return 1;
  }
  Sim.SimTabReset();
  // Queue size as a driver's default; the window must keep up with it.
  Row Rows[3] = {{"floor (bare window, WTPacket only)", {}, {}},
                 {"component, empty OnPacket", {}, {}},
                 {"main window, pen down", {}, {}}};

  // (a)
  {
    HWND Window = BareWindow("PelkBenchFloor", &FloorProc);
    g_FloorPacket = Sim.WTPacket;
    HCTX Ctx = OpenOn(Sim, Window);
    Drain();
    auto Dispatch = [](MSG& M) { DispatchMessageA(&M); };
    Rows[0].Full = FullSpeed(Sim, FullCount, g_FloorHandled, Dispatch);
    Rows[0].Steady = Stream(Sim, SteadyCount, SteadyRate, g_FloorHandled, Dispatch);
    reinterpret_cast<PFN_WTClose>(
        reinterpret_cast<void (*)()>(GetProcAddress(Sim.Module, "WTClose")))(Ctx);
    DestroyWindow(Window);
    Drain();
  }

  TApplication App;
  App.Initialize();
  App.Title = kApplicationTitle;
  // (b)
  {
    TForm Form(nullptr);
    auto* Tab = new TPelkWinTab(&Form);
    unsigned Handled = 0;
    Tab->OnPacket = [&Handled](TObject*, HWND, HWND, const TTabletPacket&) { ++Handled; };
    Tab->SetActive(true);
    Drain();
    auto Dispatch = [](MSG& M) { DispatchMessageA(&M); };
    Rows[1].Full = FullSpeed(Sim, FullCount, Handled, Dispatch);
    Rows[1].Steady = Stream(Sim, SteadyCount, SteadyRate, Handled, Dispatch);
    Tab->SetActive(false);
  }
  // (c)
  double RefreshMs = 0, RefreshFloorMs = 0;
  {
    App.CreateForm(fmMain);
    fmMain->Show();
    App.ProcessMessages();
    fmMain->spbtStart->Click();
    App.ProcessMessages();
    // The pen over the paint area, so every packet draws a dot.
    SetCursorPos(fmMain->Left() + 240 + 5 + 150, fmMain->Top() + 78 + 25 + 150);
    unsigned Handled = 0;
    auto Packet = fmMain->PelkWinTab->OnPacket;
    fmMain->PelkWinTab->OnPacket = [&Handled, Packet](TObject* S, HWND A, HWND B,
                                                      const TTabletPacket& P) {
      ++Handled;
      Packet(S, A, B, P);
    };
    auto Dispatch = [&App](MSG& M) { App.ProcessMessage(M); };
    Rows[2].Full = FullSpeed(Sim, FullCount, Handled, Dispatch);
    App.ProcessMessages();
    Rows[2].Steady = Stream(Sim, SteadyCount, SteadyRate, Handled, Dispatch);
    App.ProcessMessages();

    // Where a packet's time goes: each step of the handler alone.
    {
      const int N = 2000;
      POINT P;
      RECT R;
      int I = 0;
      std::printf("steps of one packet (us):\n");
      std::printf("  GetCursorPos, still   %8.1f\n", TimeIt(N, [&] { GetCursorPos(&P); }) * 1000);
      std::printf("  GetCursorPos, moving  %8.1f\n", TimeIt(N, [&] {
                                                       SetCursorPos(P.x + (I++ & 1), P.y);
                                                       GetCursorPos(&P);
                                                     }) * 1000);
      std::printf("  SetCursorPos          %8.1f\n",
                  TimeIt(N, [&] { SetCursorPos(P.x + (I++ & 1), P.y); }) * 1000);
      std::printf("  window position       %8.1f\n",
                  TimeIt(N, [&] { GetWindowRect(fmMain->Handle(), &R); }) * 1000);
      std::printf("  ellipse               %8.1f\n", TimeIt(N, [&] {
                                                       fmMain->paintBox->Canvas.Ellipse(
                                                           100 + I % 50, 100, 120 + I % 50, 120);
                                                       ++I;
                                                     }) * 1000);
      std::printf("  five panel texts      %8.1f\n", TimeIt(N, [&] {
                                                       for (int K = 1; K < 6; ++K)
                                                         fmMain->statBar->SetPanelText(
                                                             K, "Pressure: " + std::to_string(I++));
                                                     }) * 1000);
      std::printf("  flush (5 SB_SETTEXT)  %8.1f\n", TimeIt(200, [&] {
                                                       for (int K = 1; K < 6; ++K)
                                                         fmMain->statBar->SetPanelText(
                                                             K, "Pressure: " + std::to_string(I++));
                                                       fmMain->statBar->Flush();
                                                     }) * 1000);
      TTabletPacket Pk{};
      Pk.pkButtons = 1;
      std::printf("  whole handler         %8.1f\n", TimeIt(N, [&] {
                                                       Pk.pkNormalPressure = I++ % 1000;
                                                       Pk.pkX = I;
                                                       fmMain->PelkWinTabPacket(fmMain, nullptr,
                                                                                nullptr, Pk);
                                                     }) * 1000);
      std::printf("  packet view texts     %8.1f\n",
                  TimeIt(N, [&] {
                    volatile auto V = packetview::View({1, 2, 3, I++, 5, 6}).Gauge;
                    (void)V;
                  }) * 1000);
      std::printf("  gauge progress        %8.1f\n",
                  TimeIt(N, [&] { fmMain->gauge->SetProgress(I++ % 1000); }) * 1000);
      std::printf("  PostMessage           %8.1f\n",
                  TimeIt(N, [&] { PostMessageA(fmMain->Handle(), WM_NULL, 0, 0); }) * 1000);
      App.ProcessMessages();
    }

    RefreshMs = TimeIt(20, [] { fmMain->btRefreshClick(fmMain); });
    HWND Tree =
        CreateWindowExA(WS_EX_CLIENTEDGE, WC_TREEVIEWA, "",
                        WS_CHILD | WS_VISIBLE | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT, 0,
                        0, 200, 300, fmMain->Handle(), nullptr, nullptr, nullptr);
    RefreshFloorMs = TimeIt(20, [Tree] {
      SendMessageA(Tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
      HTREEITEM Group = nullptr;
      for (int I = 0; I < 156; ++I) {
        TVINSERTSTRUCTA Insert{};
        Insert.hParent = I % 20 == 0 || !Group ? TVI_ROOT : Group;
        Insert.hInsertAfter = TVI_LAST;
        Insert.item.mask = TVIF_TEXT;
        char Text[] = "Context origin input area X: 4294967295";
        Insert.item.pszText = Text;
        auto Item = reinterpret_cast<HTREEITEM>(
            SendMessageA(Tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&Insert)));
        if (I % 20 == 0) Group = Item;
      }
    });
    DestroyWindow(Tree);
  }

  // Start-up: from launch to the first painted window of the program.
  double StartupMs = 0;
  {
    STARTUPINFOA Startup{sizeof(Startup)};
    PROCESS_INFORMATION Process{};
    char Command[] = "PelkWinTabDemo.exe";
    const double Start = Now();
    if (CreateProcessA(nullptr, Command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup,
                       &Process)) {
      WaitForInputIdle(Process.hProcess, 30000);
      HWND Window = nullptr;
      while (!(Window = FindWindowA("PelkToolkitForm", kMainCaption)) && Now() - Start < 30)
        Sleep(1);
      StartupMs = (Now() - Start) * 1000.0;
      if (Window) PostMessageA(Window, WM_CLOSE, 0, 0);
      WaitForSingleObject(Process.hProcess, 10000);
      CloseHandle(Process.hThread);
      CloseHandle(Process.hProcess);
    }
  }

  const double Floor = Rows[0].Full.UsPerPacket();
  std::printf("%-38s %10s %10s %8s %12s %12s\n", "", "us/packet", "packets/s", "ratio",
              "lost (full)", "lost @1000/s");
  for (const Row& R : Rows)
    std::printf("%-38s %10.1f %10.0f %8.2f %12u %12u\n", R.Name, R.Full.UsPerPacket(),
                R.Full.PacketsPerSecond(), Floor > 0 ? R.Full.UsPerPacket() / Floor : 0,
                R.Full.Lost(), R.Steady.Lost());
  std::printf("refresh (156 nodes from the driver)     %8.2f ms\n", RefreshMs);
  std::printf("refresh floor (156 bare tree inserts)   %8.2f ms   ratio %.2f\n", RefreshFloorMs,
              RefreshFloorMs > 0 ? RefreshMs / RefreshFloorMs : 0);
  std::printf("start-up to first painted window        %8.1f ms\n", StartupMs);

  if (FILE* Json = std::fopen(JsonPath, "w")) {
    std::fprintf(
        Json,
        "{\n  \"floor_us\": %.2f,\n  \"component_us\": %.2f,\n  \"window_us\": %.2f,\n"
        "  \"component_ratio\": %.3f,\n  \"window_ratio\": %.3f,\n"
        "  \"floor_pps\": %.0f,\n  \"component_pps\": %.0f,\n  \"window_pps\": %.0f,\n"
        "  \"lost_full_speed\": %u,\n  \"lost_full_speed_floor\": %u,\n"
        "  \"lost_full_speed_component\": %u,\n  \"lost_at_1000\": %u,\n"
        "  \"lost_at_1000_floor\": %u,\n  \"lost_at_1000_component\": %u,\n"
        "  \"refresh_ms\": %.3f,\n  \"refresh_floor_ms\": %.3f,\n  \"refresh_ratio\": %.3f,\n"
        "  \"startup_ms\": %.1f\n}\n",
        Floor, Rows[1].Full.UsPerPacket(), Rows[2].Full.UsPerPacket(),
        Floor > 0 ? Rows[1].Full.UsPerPacket() / Floor : 0,
        Floor > 0 ? Rows[2].Full.UsPerPacket() / Floor : 0, Rows[0].Full.PacketsPerSecond(),
        Rows[1].Full.PacketsPerSecond(), Rows[2].Full.PacketsPerSecond(), Rows[2].Full.Lost(),
        Rows[0].Full.Lost(), Rows[1].Full.Lost(), Rows[2].Steady.Lost(), Rows[0].Steady.Lost(),
        Rows[1].Steady.Lost(), RefreshMs, RefreshFloorMs,
        RefreshFloorMs > 0 ? RefreshMs / RefreshFloorMs : 0, StartupMs);
    std::fclose(Json);
  }
  return 0;
}
