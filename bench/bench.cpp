// Packet throughput, packets lost, pen-to-screen latency and refresh speed,
// under the real message loop, with the simulated driver posting packets
// from its own thread.
//   pelk_bench [json-file]
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Application.h"
#include "PL_WinTab.h"
#include "PacketView.h"
#include "SimTabControl.h"
#include "main.h"

namespace {

// The simulated driver's entry points, found by name at run time. SIMTAB_CONTROL is expanded
// twice, once to declare a pointer for each function and once to look it up, so a function added
// to that list needs no change here. A name the module does not export leaves a null pointer.
struct Driver {
  HMODULE Module = LoadLibraryA("wintab32.dll");
#define SIMTAB_MEMBER(name, result, params) PFN_##name name = nullptr;
  SIMTAB_CONTROL(SIMTAB_MEMBER)
#undef SIMTAB_MEMBER
  PFN_WTPacket WTPacket = nullptr;
  PFN_WTQueueSizeSet WTQueueSizeSet = nullptr;
  // Module is set by its initializer before this body runs. When the load failed, the pointers
  // keep their null defaults, which main tests for before it calls through them.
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

// Seconds on the performance counter. The frequency is fixed while the system runs, so it is read
// once. LatencyRun divides the driver's post times by the same frequency, and that puts both on
// one time axis.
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

// The pkX a stream counts from. A packet's place in its stream is pkX minus this value, so pkX
// 1007 is packet 7; the handler wrapper in main and LatencyProbe::Shown both rely on it.
constexpr unsigned kTemplateX = 1000;

struct StreamResult {
  double Seconds = 0;
  unsigned Messages = 0;
  // How far the subject's own counter moved during the run, against Messages, which counts what
  // came off the message queue.
  unsigned Handled = 0;
  // With 5000 messages in 0.05 s this gives 10 us, and PacketsPerSecond gives 100000. Both give 0
  // for a run that never started.
  double UsPerPacket() const { return Messages ? Seconds * 1e6 / Messages : 0; }
  double PacketsPerSecond() const { return Seconds > 0 ? Messages / Seconds : 0; }
  // Messages whose packet the subject did not get, because the driver's queue no longer held it.
  // The subtraction is unsigned, so a subject must count at most one packet for each message.
  unsigned Lost() const { return Messages - Handled; }
};

// Median and spread of three runs.
struct Three {
  double Median = 0, Min = 0, Max = 0;
  // Sorts the three values and returns them in field order, median first: 12, 9 and 10 become
  // Median 10, Min 9, Max 12.
  static Three Of(double A, double B, double C) {
    double V[3] = {A, B, C};
    std::sort(std::begin(V), std::end(V));
    return {V[1], V[0], V[2]};
  }
  // Uses Format three times over, so it must take exactly one double. "%.1f" turns into "%.1f
  // [%.1f-%.1f]" and prints, say, "10.0 [9.0-12.0]".
  std::string Text(const char* Format) const {
    char Buffer[96];
    std::string F = std::string(Format) + " [" + Format + "-" + Format + "]";
    std::snprintf(Buffer, sizeof(Buffer), F.c_str(), Median, Min, Max);
    return Buffer;
  }
};

// Runs the message loop, with Dispatch, for the given seconds.
void Pump(double Seconds, const std::function<void(MSG&)>& Dispatch) {
  const double End = Now() + Seconds;
  MSG Msg;
  while (Now() < End) {
    if (!PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) {
      // Sleeps until something arrives, but for 1 ms at most, so that the end time is still
      // noticed when the queue stays empty.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
      continue;
    }
    Dispatch(Msg);
  }
}

// Streams Count packets at Rate per second (0: as fast as the driver can)
// and runs the message loop until all their messages have been handled.
// Queue 0: the queue holds the whole burst, so that every packet is really
// handled and the time is the handling's. Otherwise the driver gives the
// context that queue and refuses to enlarge it.
StreamResult Stream(Driver& Sim, unsigned Count, unsigned Rate, int Queue, const unsigned& Handled,
                    const std::function<void(MSG&)>& Dispatch) {
  // Queue 0 becomes a queue as long as the burst, 5000 for a 5000-packet run. The size is set on
  // the context SimTabContext returns, so the subject must have opened its context before Stream
  // is called.
  const int Size = Queue ? Queue : static_cast<int>(Count);
  Sim.SimTabSetQueueLimits(Size, Size);
  Sim.WTQueueSizeSet(Sim.SimTabContext(), Size);
  TTabletPacket Template{};
  Template.pkButtons = 1;
  Template.pkNormalPressure = 100;
  Template.pkX = kTemplateX;
  Template.pkY = 1000;
  StreamResult R;
  // Handled is a reference to the subject's running total, which is not reset between runs; the
  // difference at the end belongs to this run alone.
  const unsigned HandledBefore = Handled;
  const double Start = Now();
  if (!Sim.SimTabStartStream(Count, Rate, &Template)) return R;
  // Keeps the loop from waiting for ever if messages stay away: 60 s on top of the stream's
  // nominal length, so 10000 packets at 1000/s get 70 s.
  const double Deadline = Start + 60.0 + (Rate ? Count / static_cast<double>(Rate) : 0);
  MSG Msg;
  while (R.Messages < Count && Now() < Deadline) {
    // Takes the messages of all windows of this thread. Windows hands out posted messages before
    // it makes up a WM_PAINT, so a backlog of packets holds back painting here as it does in the
    // program.
    if (!PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      continue;
    }
    // Counted before the dispatch and whether or not the packet can still be fetched; the gap
    // between this count and Handled is the loss.
    if (Msg.message == WT_PACKET) ++R.Messages;
    Dispatch(Msg);
  }
  // The clock stops once the last message has been dispatched. Waiting for the driver's thread
  // comes after it, so it is not charged to the subject, and the next stream cannot overlap this
  // one.
  R.Seconds = Now() - Start;
  R.Handled = Handled - HandledBefore;
  Sim.SimTabWaitStream(INFINITE);
  return R;
}

// One subject under test: what it has handled, and how its messages go.
struct Subject {
  const char* Name;
  // Points at a live counter, which Stream reads before and after a run. It has to be set before
  // Measure; main fills it in for the second and third subject once their counters exist.
  const unsigned* Handled;
  std::function<void(MSG&)> Dispatch;
  Three UsPerPacket, PacketsPerSecond, LostFull, LostQ8, LostQ32;
};

// Three full-speed runs, then three steady runs at 1000/s with the queue
// at 8 and at 32, alternating so that the machine's moods fall on both.
void Measure(Driver& Sim, Subject& S, unsigned FullCount, unsigned SteadyCount) {
  // Each figure gets its own median over the three runs, so the median time and the median loss of
  // a subject may come from different runs.
  StreamResult Full[3], Q8[3], Q32[3];
  for (StreamResult& R : Full) R = Stream(Sim, FullCount, 0, 0, *S.Handled, S.Dispatch);
  for (int I = 0; I < 3; ++I) {
    Q8[I] = Stream(Sim, SteadyCount, 1000, 8, *S.Handled, S.Dispatch);
    // Lets paints and other leftovers of one run go by before the next begins, so that they do not
    // weigh on the other queue size.
    Pump(0.05, S.Dispatch);
    Q32[I] = Stream(Sim, SteadyCount, 1000, 32, *S.Handled, S.Dispatch);
    Pump(0.05, S.Dispatch);
  }
  S.UsPerPacket = Three::Of(Full[0].UsPerPacket(), Full[1].UsPerPacket(), Full[2].UsPerPacket());
  S.PacketsPerSecond =
      Three::Of(Full[0].PacketsPerSecond(), Full[1].PacketsPerSecond(), Full[2].PacketsPerSecond());
  S.LostFull = Three::Of(Full[0].Lost(), Full[1].Lost(), Full[2].Lost());
  S.LostQ8 = Three::Of(Q8[0].Lost(), Q8[1].Lost(), Q8[2].Lost());
  S.LostQ32 = Three::Of(Q32[0].Lost(), Q32[1].Lost(), Q32[2].Lost());
  std::printf("  %-36s lost at 1000/s, q8: %u %u %u  q32: %u %u %u\n", S.Name, Q8[0].Lost(),
              Q8[1].Lost(), Q8[2].Lost(), Q32[0].Lost(), Q32[1].Lost(), Q32[2].Lost());
}

// (a) the floor: a bare window whose procedure only fetches each packet.
unsigned g_FloorHandled = 0;
// Global because a window procedure has no other way to it here. It must be set before the context
// is opened, since the first WT_PACKET calls through it.
PFN_WTPacket g_FloorPacket = nullptr;
TTabletPacket g_FloorBuffer;

// WT_PACKET carries the packet's serial number in wParam and the context in lParam. WTPacket
// returns zero when that packet is no longer in the queue; then nothing is counted and Stream's
// result shows it as lost.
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

// Starts from the driver's default context and changes only what the benchmark needs. CXO_MESSAGES
// is what makes the driver post WT_PACKET, and the default message base gives the message the
// number that FloorProc and Stream compare with. The packet mask has to match TTabletPacket,
// because WTPacket writes just the selected fields, one after another, into the caller's buffer.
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

// Empties the queue without waiting for more. Called after a subject is set up or closed, so that
// the messages this causes do not fall into a measured run.
void Drain() {
  MSG Msg;
  while (PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&Msg);
}

// Mean milliseconds for one call: 200 calls in 0.1 s give 0.5. Work runs once more than Times, as
// the first call only warms caches and is not timed; a counter inside Work therefore moves on by
// Times + 1.
double TimeIt(int Times, const std::function<void()>& Work) {
  Work();  // warm
  const double Start = Now();
  for (int I = 0; I < Times; ++I) Work();
  return (Now() - Start) * 1000.0 / Times;
}

// Pen-to-screen latency of the main window: per packet, from the moment
// the driver posted it to the moment its dot was drawn, and to the moment
// the status bar was painted with its texts or a later packet's. The
// stream's packets differ in pkX alone, so panel 1 names the packet shown.
struct LatencyProbe {
  // One slot for each packet of the stream, indexed by pkX - kTemplateX, in seconds as Now gives
  // them. Zero means that it has not happened.
  std::vector<double> DotAt, TextAt, HandlerAt, PaintBegan;
  // The driver's serial number of each handled packet, the key to its post time. Zero marks a
  // packet the handler never saw.
  std::vector<UINT> Serial;
  // The highest packet index whose text has been painted, -1 before the first.
  long LastShown = -1;
  unsigned Paints = 0;
  HWND Bar = nullptr;
  // The status bar's own window procedure, which ProbeBarProc passes every message on to.
  WNDPROC BarProc = nullptr;

  // Sets the range of accepted packets too: an index outside the vectors is ignored. They are
  // empty until the first Reset, so the throughput runs before it record no times. Bar and BarProc
  // are kept, as the bar stays hooked from run to run.
  void Reset(unsigned Count) {
    DotAt.assign(Count, 0);
    TextAt.assign(Count, 0);
    HandlerAt.assign(Count, 0);
    PaintBegan.assign(Count, 0);
    Serial.assign(Count, 0);
    LastShown = -1;
    Paints = 0;
  }
  // What the bar holds as it starts to paint is what it paints.
  long Shown() const {
    char Text[64] = "";
    // SB_GETTEXTA is given no buffer size, so a text that would not fit is turned away first. Only
    // the low word of the reply is the length.
    if (LOWORD(SendMessageA(Bar, SB_GETTEXTLENGTHA, 1, 0)) >= sizeof(Text)) return -1;
    SendMessageA(Bar, SB_GETTEXTA, 1, reinterpret_cast<LPARAM>(Text));
    // Panel 1 holds x:y and strtol stops at the colon: "1007:1000" gives 1007, packet 7. An empty
    // panel gives 0 - 1000, a negative index that Painted rejects.
    return std::strtol(Text, nullptr, 10) - static_cast<long>(kTemplateX);
  }
  void Painted(long Index, double Began) {
    ++Paints;
    if (Index < 0 || Index >= static_cast<long>(TextAt.size())) return;
    const double At = Now();
    // The bar may skip texts when packets come faster than it paints. If packet 9 was the last one
    // shown and this paint shows 12, then 10, 11 and 12 all get this time, as their texts were
    // replaced by a later one.
    for (long I = LastShown + 1; I <= Index; ++I) {
      TextAt[I] = At;
      PaintBegan[I] = Began;
    }
    // Painting the same or an older text again leaves the loop empty and must not move the mark
    // back, or packets already timed would be stamped a second time.
    LastShown = std::max<long>(LastShown, Index);
  }
};
LatencyProbe g_Probe;

// Stands in front of the status bar's own procedure to time its WM_PAINT. The index is read before
// the original procedure runs and the finishing time is taken after it, so the text counts as
// shown only when its drawing is done.
LRESULT CALLBACK ProbeBarProc(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (Msg != WM_PAINT) return CallWindowProcA(g_Probe.BarProc, Wnd, Msg, wParam, lParam);
  const double Began = Now();
  const long Index = g_Probe.Shown();
  const LRESULT Result = CallWindowProcA(g_Probe.BarProc, Wnd, Msg, wParam, lParam);
  g_Probe.Painted(Index, Began);
  return Result;
}

struct Percentiles {
  double P50 = 0, P99 = 0, Max = 0;
  unsigned Samples = 0;
};

// Takes a copy because it sorts. An empty sample gives zeros, with Samples 0 to tell that from a
// real zero.
Percentiles Percentile(std::vector<double> V) {
  Percentiles P;
  if (V.empty()) return P;
  std::sort(V.begin(), V.end());
  auto At = [&V](double Q) {
    // Nearest rank, rounded to a whole index without interpolation. For 3000 samples p99 is at
    // 0.99 * 2999 + 0.5 = 2969.51, so V[2969]; the min below guards the upper end.
    const std::size_t I = static_cast<std::size_t>(Q * (V.size() - 1) + 0.5);
    return V[std::min(I, V.size() - 1)];
  };
  P.P50 = At(0.50);
  P.P99 = At(0.99);
  P.Max = V.back();
  P.Samples = static_cast<unsigned>(V.size());
  return P;
}

struct LatencyResult {
  Percentiles Dot, Text;
  // Where the text's time goes: to the handler, waiting for the frame, the paint.
  Percentiles ToHandler, ToPaint, PaintTime;
  unsigned Handled = 0, Unpainted = 0, Paints = 0;
  // True when the bar ended on the last packet that was handled, so its final text did not stay
  // behind.
  bool LastShown = false;
};

// Three runs at one rate: each percentile as a median with its spread, the unpainted texts added
// up. LastShown starts true because the runs are and-ed into it, so one failing run makes it
// false.
struct Latency {
  Three DotP50, DotP99, DotMax, TextP50, TextP99, TextMax;
  unsigned Unpainted = 0;
  bool LastShown = true;
};

// Runs one stream with the probe armed and turns the collected moments into delays in
// milliseconds. The main window's handler and the bar's procedure must already be hooked, since
// they are what fills g_Probe during Stream.
LatencyResult LatencyRun(Driver& Sim, unsigned Count, unsigned Rate, const unsigned& Handled,
                         const std::function<void(MSG&)>& Dispatch) {
  g_Probe.Reset(Count);
  Stream(Sim, Count, Rate, 8, Handled, Dispatch);
  // The texts of the last packets may still be waiting for their frame.
  Pump(0.2, Dispatch);
  LARGE_INTEGER Frequency;
  QueryPerformanceFrequency(&Frequency);
  LatencyResult R;
  std::vector<double> Dot, Text, ToHandler, ToPaint, PaintTime;
  int Last = -1;
  for (unsigned I = 0; I < Count; ++I) {
    LONGLONG Posted = 0;
    // Leaves out packets that were lost on the way, and those for which the driver gives no post
    // time; without one there is nothing to measure from.
    if (!g_Probe.Serial[I] || !Sim.SimTabPostTime(g_Probe.Serial[I], &Posted)) continue;
    ++R.Handled;
    Last = static_cast<int>(I);
    const double PostedAt = static_cast<double>(Posted) / static_cast<double>(Frequency.QuadPart);
    Dot.push_back((g_Probe.DotAt[I] - PostedAt) * 1000.0);
    ToHandler.push_back((g_Probe.HandlerAt[I] - PostedAt) * 1000.0);
    if (g_Probe.TextAt[I] > 0) {
      Text.push_back((g_Probe.TextAt[I] - PostedAt) * 1000.0);
      // Counted from the start of the handler to the start of the paint that showed this text or a
      // later one, so the handler's own work is part of it. ToHandler, ToPaint and PaintTime of
      // one packet add up to its text latency.
      ToPaint.push_back((g_Probe.PaintBegan[I] - g_Probe.HandlerAt[I]) * 1000.0);
      PaintTime.push_back((g_Probe.TextAt[I] - g_Probe.PaintBegan[I]) * 1000.0);
    } else
      ++R.Unpainted;
  }
  // Compared with the last handled packet, not the last one sent: if packet 2999 was lost and 2998
  // handled, the bar has to end on 2998.
  R.LastShown = Last >= 0 && g_Probe.LastShown == Last;
  R.Paints = g_Probe.Paints;
  R.Dot = Percentile(Dot);
  R.Text = Percentile(Text);
  R.ToHandler = Percentile(ToHandler);
  R.ToPaint = Percentile(ToPaint);
  R.PaintTime = Percentile(PaintTime);
  return R;
}

Latency MeasureLatency(Driver& Sim, unsigned Count, unsigned Rate, const unsigned& Handled,
                       const std::function<void(MSG&)>& Dispatch) {
  LatencyResult Runs[3];
  for (LatencyResult& R : Runs) R = LatencyRun(Sim, Count, Rate, Handled, Dispatch);
  Latency L;
  // Takes one figure out of each run and puts the three together. Field is a different lambda each
  // time, hence the auto parameter.
  auto Pick = [&Runs](auto Field) {
    return Three::Of(Field(Runs[0]), Field(Runs[1]), Field(Runs[2]));
  };
  L.DotP50 = Pick([](const LatencyResult& R) { return R.Dot.P50; });
  L.DotP99 = Pick([](const LatencyResult& R) { return R.Dot.P99; });
  L.DotMax = Pick([](const LatencyResult& R) { return R.Dot.Max; });
  L.TextP50 = Pick([](const LatencyResult& R) { return R.Text.P50; });
  L.TextP99 = Pick([](const LatencyResult& R) { return R.Text.P99; });
  L.TextMax = Pick([](const LatencyResult& R) { return R.Text.Max; });
  for (const LatencyResult& R : Runs) {
    L.Unpainted += R.Unpainted;
    L.LastShown = L.LastShown && R.LastShown;
    std::printf(
        "  latency at %4u/s: %u handled, dot p50/p99/max %.2f/%.2f/%.2f ms, text "
        "%.2f/%.2f/%.2f ms, %u bar paints, %u texts never painted\n",
        Rate, R.Handled, R.Dot.P50, R.Dot.P99, R.Dot.Max, R.Text.P50, R.Text.P99, R.Text.Max,
        g_Probe.Paints, R.Unpainted);
    std::printf(
        "    to the handler p50/p99/max %.2f/%.2f/%.2f, handler to paint %.2f/%.2f/%.2f, "
        "paint %.2f/%.2f/%.2f ms\n",
        R.ToHandler.P50, R.ToHandler.P99, R.ToHandler.Max, R.ToPaint.P50, R.ToPaint.P99,
        R.ToPaint.Max, R.PaintTime.P50, R.PaintTime.P99, R.PaintTime.Max);
  }
  return L;
}

// The information tree's items, to insert the same ones into a bare tree.
struct TreeItem {
  // Index of the parent in the same flat list, -1 for a top-level item. A parent stands before its
  // children, which lets the copy be built in a single pass.
  int Parent;
  std::string Text;
  bool Expanded;
};

// Walks the siblings in a loop and goes down into the children by recursion, so Out ends up in the
// order the rows have on screen when all are expanded. Texts are cut at 511 characters.
void ReadTree(HWND Tree, HTREEITEM Item, int Parent, std::vector<TreeItem>& Out) {
  for (; Item; Item = reinterpret_cast<HTREEITEM>(SendMessageA(Tree, TVM_GETNEXTITEM, TVGN_NEXT,
                                                               reinterpret_cast<LPARAM>(Item)))) {
    char Text[512] = "";
    TVITEMA Info{};
    Info.mask = TVIF_TEXT | TVIF_STATE;
    Info.hItem = Item;
    Info.stateMask = TVIS_EXPANDED;
    Info.pszText = Text;
    Info.cchTextMax = sizeof(Text);
    SendMessageA(Tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&Info));
    Out.push_back({Parent, Text, (Info.state & TVIS_EXPANDED) != 0});
    // Taken before the recursion appends the children. An index stays valid while Out grows, where
    // a pointer to the element would not.
    const int Self = static_cast<int>(Out.size()) - 1;
    ReadTree(Tree,
             reinterpret_cast<HTREEITEM>(
                 SendMessageA(Tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(Item))),
             Self, Out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double BenchStart = Now();
  // The path always comes first, so --latency is recognised only as the second argument, although
  // that mode ends before the JSON file is written.
  const char* JsonPath = argc > 1 ? argv[1] : "bench.json";
  // Only the main window's latency runs: a quicker look while working on it.
  const bool LatencyOnly = argc > 2 && std::string(argv[2]) == "--latency";
  const unsigned FullCount = 5000, SteadyCount = 10000;
  Driver Sim;
  // These control functions belong to the simulated driver. A null pointer means that no
  // wintab32.dll was loaded or that the loaded one is a different driver.
  if (!Sim.SimTabStartStream || !Sim.SimTabPostTime) {
    std::fprintf(stderr, "the simulated wintab32.dll is not beside the benchmark\n");
    return 1;
  }
  Sim.SimTabReset();
  auto Dispatch = [](MSG& M) { DispatchMessageA(&M); };
  Subject Rows[3] = {{"floor (bare window, WTPacket only)", &g_FloorHandled, Dispatch},
                     {"component, empty OnPacket", nullptr, Dispatch},
                     {"main window, pen down", nullptr, nullptr}};
  std::printf("runs:\n");

  // (a)
  if (!LatencyOnly) {
    HWND Window = BareWindow("PelkBenchFloor", &FloorProc);
    // Has to come before OpenOn: FloorProc calls through this pointer as soon as a packet message
    // is dispatched.
    g_FloorPacket = Sim.WTPacket;
    HCTX Ctx = OpenOn(Sim, Window);
    Drain();
    Measure(Sim, Rows[0], FullCount, SteadyCount);
    // The context is closed while its window still exists; the Drain after the window is gone
    // clears what both steps leave in the queue.
    reinterpret_cast<PFN_WTClose>(
        reinterpret_cast<void (*)()>(GetProcAddress(Sim.Module, "WTClose")))(Ctx);
    DestroyWindow(Window);
    Drain();
  }

  TApplication App;
  App.Initialize();
  App.Title = kApplicationTitle;
  // (b)
  if (!LatencyOnly) {
    TForm Form(nullptr);
    auto* Tab = new TPelkWinTab(&Form);
    unsigned Handled = 0;
    Tab->OnPacket = [&Handled](TObject*, HWND, HWND, const TTabletPacket&) { ++Handled; };
    Tab->SetActive(true);
    Drain();
    Rows[1].Handled = &Handled;
    Measure(Sim, Rows[1], FullCount, SteadyCount);
    // Switched off before the block ends, because OnPacket refers to Handled, which is destroyed
    // before Form.
    Tab->SetActive(false);
  }
  // (c)
  double RefreshMs = 0, RefreshFloorMs = 0;
  Latency At1000, At200;
  std::vector<std::pair<std::string, double>> Steps;
  {
    App.CreateForm(fmMain);
    fmMain->Show();
    App.ProcessMessages();
    fmMain->spbtStart->Click();
    App.ProcessMessages();
    // The pen over the paint area, so every packet draws a dot.
    SetCursorPos(fmMain->Left() + 240 + 5 + 150, fmMain->Top() + 78 + 25 + 150);
    unsigned Handled = 0;
    // The window's own handler is kept and called from the wrapper, so the real work is still done
    // between the two time stamps.
    auto Packet = fmMain->PelkWinTab->OnPacket;
    fmMain->PelkWinTab->OnPacket = [&Handled, Packet](TObject* S, HWND A, HWND B,
                                                      const TTabletPacket& P) {
      ++Handled;
      const double Began = Now();
      Packet(S, A, B, P);
      const long Index = static_cast<long>(P.pkX) - static_cast<long>(kTemplateX);
      if (Index >= 0 && Index < static_cast<long>(g_Probe.DotAt.size())) {
        g_Probe.HandlerAt[Index] = Began;
        // Read after the handler has returned, so the dot time covers everything the handler does
        // and not just the drawing.
        g_Probe.DotAt[Index] = Now();
        // The first HWND argument carries the packet's serial number, not a window; LatencyRun
        // asks the driver for the post time with it.
        g_Probe.Serial[Index] = static_cast<UINT>(reinterpret_cast<UINT_PTR>(A));
      }
    };
    // Done once the form is shown, as the bar's window must exist. SetWindowLongPtr returns the
    // procedure it replaces, which ProbeBarProc needs in order to pass messages on.
    g_Probe.Bar = fmMain->statBar->WindowHandle();
    g_Probe.BarProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(g_Probe.Bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ProbeBarProc)));
    Rows[2].Handled = &Handled;
    // Goes through the application's own message handling instead of a bare DispatchMessage, so
    // what that adds for each message is part of the main window's figures.
    Rows[2].Dispatch = [&App](MSG& M) { App.ProcessMessage(M); };
    if (!LatencyOnly) Measure(Sim, Rows[2], FullCount, SteadyCount);
    App.ProcessMessages();
    // Both rates stream for about 3 s: 3000 packets at 1000/s here, 600 at 200/s next.
    At1000 = MeasureLatency(Sim, 3000, 1000, Handled, Rows[2].Dispatch);
    At200 = MeasureLatency(Sim, 600, 200, Handled, Rows[2].Dispatch);
    App.ProcessMessages();
    if (LatencyOnly) {
      for (const auto& [Rate, L] : {std::pair{200, &At200}, std::pair{1000, &At1000}})
        std::printf("latency at %4d/s: dot p99 %s, text p99 %s ms\n", Rate,
                    L->DotP99.Text("%.2f").c_str(), L->TextP99.Text("%.2f").c_str());
      return 0;
    }

    // Where a packet's time goes: each step of the handler alone.
    {
      // Cheap steps are repeated 2000 times, those that paint or set the bar's texts directly
      // mostly 200 times, to keep the benchmark short.
      const int N = 2000;
      POINT P;
      RECT R;
      int I = 0;
      HWND Bar = g_Probe.Bar;
      // TimeIt answers in milliseconds; the steps are kept in microseconds, so 0.05 becomes 50.
      auto Step = [&Steps](const char* Name, double Ms) { Steps.emplace_back(Name, Ms * 1000); };
      GetCursorPos(&P);
      Step("GetCursorPos, still", TimeIt(N, [&] { GetCursorPos(&P); }));
      Step("GetCursorPos, moving", TimeIt(N, [&] {
             SetCursorPos(P.x + (I++ & 1), P.y);
             GetCursorPos(&P);
           }));
      Step("SetCursorPos", TimeIt(N, [&] { SetCursorPos(P.x + (I++ & 1), P.y); }));
      Step("window position", TimeIt(N, [&] { GetWindowRect(fmMain->Handle(), &R); }));
      Step("ellipse", TimeIt(N, [&] {
             fmMain->paintBox->Canvas.Ellipse(100 + I % 50, 100, 120 + I % 50, 120);
             ++I;
           }));
      Step("packet view texts", TimeIt(N, [&] {
             // The volatile result keeps the compiler from dropping the call as unused.
             volatile auto V = packetview::View({1, 2, 3, I++, 5, 6}).Gauge;
             (void)V;
           }));
      Step("gauge progress", TimeIt(N, [&] { fmMain->gauge->SetProgress(I++ % 1000); }));
      // The 2001 messages stay below the system's default limit of 10000 posted messages, and
      // ProcessMessages clears them before the next step is timed.
      Step("PostMessage", TimeIt(N, [&] { PostMessageA(fmMain->Handle(), WM_NULL, 0, 0); }));
      App.ProcessMessages();
      // Talks to the control directly, past the program's SetPanelText, and uses a new text each
      // time so that no call sets what is already there.
      auto SetText = [&](int K) {
        const std::string Text = "Pressure: " + std::to_string(I++);
        SendMessageA(Bar, SB_SETTEXTA, K, reinterpret_cast<LPARAM>(Text.c_str()));
      };
      Step("one SB_SETTEXT", TimeIt(200, [&] { SetText(1); }));
      Step("five SB_SETTEXT", TimeIt(200, [&] {
             for (int K = 1; K < 6; ++K) SetText(K);
           }));
      Step("five SB_SETTEXT, redraw off", TimeIt(200, [&] {
             SendMessageA(Bar, WM_SETREDRAW, FALSE, 0);
             for (int K = 1; K < 6; ++K) SetText(K);
             SendMessageA(Bar, WM_SETREDRAW, TRUE, 0);
           }));
      Step("status-bar paint, whole bar", TimeIt(200, [&] {
             // InvalidateRect only marks the area; UpdateWindow then paints at once, which brings
             // the paint inside the timed call.
             InvalidateRect(Bar, nullptr, TRUE);
             UpdateWindow(Bar);
           }));
      Step("status-bar paint, panel 1", TimeIt(200, [&] {
             RECT Panel;
             SendMessageA(Bar, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&Panel));
             InvalidateRect(Bar, &Panel, TRUE);
             UpdateWindow(Bar);
           }));
      Step("status-bar drawing alone (WM_PRINTCLIENT)", TimeIt(200, [&] {
             HDC Screen = GetDC(Bar);
             HDC Memory = CreateCompatibleDC(Screen);
             RECT Client;
             GetClientRect(Bar, &Client);
             // Made compatible with the window's DC. A new memory DC holds a one-pixel monochrome
             // bitmap, and a bitmap made to match that would be monochrome as well.
             HBITMAP Bitmap = CreateCompatibleBitmap(Screen, Client.right, Client.bottom);
             HGDIOBJ Old = SelectObject(Memory, Bitmap);
             SendMessageA(Bar, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(Memory), PRF_CLIENT);
             // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
             // first.
             SelectObject(Memory, Old);
             DeleteObject(Bitmap);
             DeleteDC(Memory);
             ReleaseDC(Bar, Screen);
           }));
      Step("program's five panel texts", TimeIt(N, [&] {
             for (int K = 1; K < 6; ++K)
               fmMain->statBar->SetPanelText(K, "Pressure: " + std::to_string(I++));
           }));
      App.ProcessMessages();
      // The same five texts as the step before, now with the flush; the difference between the two
      // is what the flush costs.
      Step("program's status-bar flush", TimeIt(200, [&] {
             for (int K = 1; K < 6; ++K)
               fmMain->statBar->SetPanelText(K, "Pressure: " + std::to_string(I++));
             fmMain->statBar->Flush();
           }));
      TTabletPacket Pk{};
      Pk.pkButtons = 1;
      // Calls the form's method itself and not OnPacket, so the probe's wrapper and its time
      // stamps are left out. Pressure and pkX change each time to give the window something new to
      // show.
      Step("whole handler", TimeIt(N, [&] {
             Pk.pkNormalPressure = I++ % 1000;
             Pk.pkX = I;
             fmMain->PelkWinTabPacket(fmMain, nullptr, nullptr, Pk);
           }));
      App.ProcessMessages();
    }

    // The refresh and its floor, each with the repaint it causes: the
    // same items inserted into a bare tree of the same size, redraw off.
    const HWND Form = fmMain->Handle();
    RefreshMs = TimeIt(20, [Form] {
      fmMain->btRefreshClick(fmMain);
      // Carries out the pending paints now, so the repaint falls inside the measured time instead
      // of waiting for the message loop.
      RedrawWindow(Form, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    });
    std::vector<TreeItem> Items;
    const HWND Real = fmMain->treeView->WindowHandle();
    ReadTree(Real, reinterpret_cast<HTREEITEM>(SendMessageA(Real, TVM_GETNEXTITEM, TVGN_ROOT, 0)),
             -1, Items);
    RECT Place;
    GetWindowRect(Real, &Place);
    // Treats the rectangle as two points and turns screen coordinates into the form's client
    // coordinates, which a child window is placed by.
    MapWindowPoints(nullptr, Form, reinterpret_cast<POINT*>(&Place), 2);
    HWND Tree =
        CreateWindowExA(WS_EX_CLIENTEDGE, WC_TREEVIEWA, "",
                        WS_CHILD | WS_VISIBLE | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT,
                        Place.left, Place.top, Place.right - Place.left, Place.bottom - Place.top,
                        Form, nullptr, nullptr, nullptr);
    SetWindowPos(Tree, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // The font decides the row height, so with the same font and size the bare tree shows as many
    // rows as the real one.
    SendMessageA(Tree, WM_SETFONT, SendMessageA(Real, WM_GETFONT, 0, 0), FALSE);
    RefreshFloorMs = TimeIt(20, [Tree, Form, &Items] {
      SendMessageA(Tree, WM_SETREDRAW, FALSE, 0);
      SendMessageA(Tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
      std::vector<HTREEITEM> Made;
      for (const TreeItem& Item : Items) {
        TVINSERTSTRUCTA Insert{};
        // Made grows in step with Items, so the handle of a parent is already there when its child
        // is inserted.
        Insert.hParent = Item.Parent < 0 ? TVI_ROOT : Made[Item.Parent];
        Insert.hInsertAfter = TVI_LAST;
        Insert.item.mask = TVIF_TEXT | TVIF_STATE;
        Insert.item.state = Item.Expanded ? TVIS_EXPANDED : 0;
        Insert.item.stateMask = TVIS_EXPANDED;
        Insert.item.pszText = const_cast<char*>(Item.Text.c_str());
        Made.push_back(reinterpret_cast<HTREEITEM>(
            SendMessageA(Tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&Insert))));
      }
      SendMessageA(Tree, WM_SETREDRAW, TRUE, 0);
      // Redraw was off during the inserts, so the whole tree is marked for painting here; the
      // update of the form on the next line then paints it within the timed call.
      RedrawWindow(Tree, nullptr, nullptr,
                   RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
      RedrawWindow(Form, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    });
    DestroyWindow(Tree);
    std::printf("  refresh: %zu tree items\n", Items.size());
  }

  // Start-up: from launch to the first painted window of the program.
  double StartupMs = 0;
  {
    STARTUPINFOA Startup{sizeof(Startup)};
    PROCESS_INFORMATION Process{};
    char Command[] = "PelkWinTabDemo.exe";
    const double Start = Now();
    // If the program cannot be started, StartupMs stays 0 and is reported as that.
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

  std::printf("steps of one packet (us):\n");
  for (const auto& [Name, Us] : Steps) std::printf("  %-30s %8.1f\n", Name.c_str(), Us);

  // Medians of three runs, [lowest-highest].
  const double Floor = Rows[0].UsPerPacket.Median;
  // Cost relative to the bare window: a floor of 10 us and a subject at 25 us give 2.50. Zero
  // stands for a floor that was not measured.
  auto Ratio = [Floor](const Subject& S) { return Floor > 0 ? S.UsPerPacket.Median / Floor : 0; };
  std::printf("%-36s %-20s %-6s %-12s %-16s %-16s\n", "medians of 3 [spread]", "us/packet", "ratio",
              "lost (full)", "lost 1000/s q8", "lost 1000/s q32");
  for (const Subject& S : Rows)
    std::printf("%-36s %-20s %-6.2f %-12s %-16s %-16s\n", S.Name,
                S.UsPerPacket.Text("%.1f").c_str(), Ratio(S), S.LostFull.Text("%.0f").c_str(),
                S.LostQ8.Text("%.0f").c_str(), S.LostQ32.Text("%.0f").c_str());
  const std::pair<unsigned, const Latency*> Rates[] = {{200, &At200}, {1000, &At1000}};
  for (const auto& [Rate, L] : Rates) {
    std::printf("latency at %4u/s, dot  p50 %s  p99 %s  max %s ms\n", Rate,
                L->DotP50.Text("%.2f").c_str(), L->DotP99.Text("%.2f").c_str(),
                L->DotMax.Text("%.2f").c_str());
    std::printf("latency at %4u/s, text p50 %s  p99 %s  max %s ms%s\n", Rate,
                L->TextP50.Text("%.2f").c_str(), L->TextP99.Text("%.2f").c_str(),
                L->TextMax.Text("%.2f").c_str(),
                L->LastShown ? "" : "  (the last packet's texts were NOT shown)");
  }
  std::printf("refresh (tree from the driver, with its repaint)   %8.2f ms\n", RefreshMs);
  std::printf("refresh floor (same items, redraw off, repaint)     %8.2f ms   ratio %.2f\n",
              RefreshFloorMs, RefreshFloorMs > 0 ? RefreshMs / RefreshFloorMs : 0);
  std::printf("start-up to first painted window                   %8.1f ms\n", StartupMs);
  const double BenchSeconds = Now() - BenchStart;
  std::printf("benchmark time                                     %8.1f s\n", BenchSeconds);

  if (FILE* Json = std::fopen(JsonPath, "w")) {
    // Writes one number with a comma after it, so a Key call must never be the last entry of the
    // object; the "spread" and "steps_us" objects that follow close it properly. Format must take
    // one double.
    auto Key = [Json](const std::string& Name, double Value, const char* Format = "%.3f") {
      std::fprintf(Json, "  \"%s\": ", Name.c_str());
      std::fprintf(Json, Format, Value);
      std::fprintf(Json, ",\n");
    };
    std::fprintf(Json, "{\n");
    Key("floor_us", Floor, "%.2f");
    Key("component_us", Rows[1].UsPerPacket.Median, "%.2f");
    Key("window_us", Rows[2].UsPerPacket.Median, "%.2f");
    Key("component_ratio", Ratio(Rows[1]));
    Key("window_ratio", Ratio(Rows[2]));
    Key("floor_pps", Rows[0].PacketsPerSecond.Median, "%.0f");
    Key("component_pps", Rows[1].PacketsPerSecond.Median, "%.0f");
    Key("window_pps", Rows[2].PacketsPerSecond.Median, "%.0f");
    Key("lost_full_speed", Rows[2].LostFull.Median, "%.0f");
    Key("lost_full_speed_floor", Rows[0].LostFull.Median, "%.0f");
    Key("lost_full_speed_component", Rows[1].LostFull.Median, "%.0f");
    // As before: the driver's queue at 32.
    Key("lost_at_1000", Rows[2].LostQ32.Median, "%.0f");
    Key("lost_at_1000_floor", Rows[0].LostQ32.Median, "%.0f");
    Key("lost_at_1000_component", Rows[1].LostQ32.Median, "%.0f");
    // In the order of Rows. The main window has no suffix, so R = 2 writes "lost_at_1000_q8" and R
    // = 0 "lost_at_1000_q8_floor".
    const char* Who[] = {"_floor", "_component", ""};
    for (int R = 2; R >= 0; --R) {
      Key(std::string("lost_at_1000_q8") + Who[R], Rows[R].LostQ8.Median, "%.0f");
      Key(std::string("lost_at_1000_q32") + Who[R], Rows[R].LostQ32.Median, "%.0f");
    }
    // The figures at 1000/s have the plain names, those at 200/s end in "_200". Both the medians
    // and the spreads are named from this table.
    const std::pair<std::string, const Latency*> Suffixes[] = {{"", &At1000}, {"_200", &At200}};
    for (const auto& [Suffix, L] : Suffixes) {
      Key("latency_dot_p50_ms" + Suffix, L->DotP50.Median);
      Key("latency_dot_p99_ms" + Suffix, L->DotP99.Median);
      Key("latency_dot_max_ms" + Suffix, L->DotMax.Median);
      Key("latency_text_p50_ms" + Suffix, L->TextP50.Median);
      Key("latency_text_p99_ms" + Suffix, L->TextP99.Median);
      Key("latency_text_max_ms" + Suffix, L->TextMax.Median);
    }
    Key("refresh_ms", RefreshMs);
    Key("refresh_floor_ms", RefreshFloorMs);
    Key("refresh_ratio", RefreshFloorMs > 0 ? RefreshMs / RefreshFloorMs : 0);
    Key("startup_ms", StartupMs, "%.1f");
    Key("bench_s", BenchSeconds, "%.1f");
    std::fprintf(Json, "  \"latency_last_packet_shown\": %s,\n",
                 At1000.LastShown && At200.LastShown ? "true" : "false");
    // Lowest and highest of the three runs behind each median.
    std::vector<std::pair<std::string, const Three*>> Spreads = {
        {"floor_us", &Rows[0].UsPerPacket},
        {"component_us", &Rows[1].UsPerPacket},
        {"window_us", &Rows[2].UsPerPacket}};
    for (int R = 2; R >= 0; --R) {
      // Spreads holds pointers into Rows, At1000 and At200, which stay in place until main
      // returns. The names repeat those given to Key, so a reader can match a spread to its
      // median.
      Spreads.emplace_back(std::string("lost_at_1000_q8") + Who[R], &Rows[R].LostQ8);
      Spreads.emplace_back(std::string("lost_at_1000_q32") + Who[R], &Rows[R].LostQ32);
    }
    for (const auto& [Suffix, L] : Suffixes) {
      Spreads.emplace_back("latency_dot_p50_ms" + Suffix, &L->DotP50);
      Spreads.emplace_back("latency_dot_p99_ms" + Suffix, &L->DotP99);
      Spreads.emplace_back("latency_dot_max_ms" + Suffix, &L->DotMax);
      Spreads.emplace_back("latency_text_p50_ms" + Suffix, &L->TextP50);
      Spreads.emplace_back("latency_text_p99_ms" + Suffix, &L->TextP99);
      Spreads.emplace_back("latency_text_max_ms" + Suffix, &L->TextMax);
    }
    std::fprintf(Json, "  \"spread\": {\n");
    // JSON allows no comma after the last entry, so it is left out there. The names are written as
    // they are, without escaping, so step names must stay free of quotes and backslashes.
    for (std::size_t I = 0; I < Spreads.size(); ++I)
      std::fprintf(Json, "    \"%s\": [%.3f, %.3f]%s\n", Spreads[I].first.c_str(),
                   Spreads[I].second->Min, Spreads[I].second->Max,
                   I + 1 < Spreads.size() ? "," : "");
    std::fprintf(Json, "  },\n  \"steps_us\": {\n");
    for (std::size_t I = 0; I < Steps.size(); ++I)
      std::fprintf(Json, "    \"%s\": %.1f%s\n", Steps[I].first.c_str(), Steps[I].second,
                   I + 1 < Steps.size() ? "," : "");
    std::fprintf(Json, "  }\n}\n");
    std::fclose(Json);
  }
  return 0;
}
