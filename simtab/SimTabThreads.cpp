// The driver's own threads: a packet stream at a fixed rate, and the demo
// pen session that draws strokes across the context's window.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "SimTabState.h"

namespace simtab {

namespace {

// Set while the library unloads; every driver thread stops at once.
std::atomic<bool> g_Unloading{false};

constexpr DWORD kStopTimeoutMs = 5000;
constexpr UINT kPlaybackRate = 200;

bool ShouldStop(const Worker& w) { return w.Stop.load() || g_Unloading.load(); }

// How long Sleep(1) really takes here, in counter ticks.
LONGLONG SleepGranularity(LONGLONG frequency) {
  static std::atomic<LONGLONG> cached{0};
  LONGLONG value = cached.load();
  if (value) return value;
  for (int i = 0; i < 3; ++i) {
    LARGE_INTEGER before, after;
    QueryPerformanceCounter(&before);
    Sleep(1);
    QueryPerformanceCounter(&after);
    value = std::max(value, after.QuadPart - before.QuadPart);
  }
  value = std::max<LONGLONG>(value, frequency / 10000);
  cached.store(value);
  return value;
}

// Evenly spaced deadlines from the high-resolution counter; sleeps while a
// deadline is far off and yields the processor when it is near.
class Pacer {
 public:
  explicit Pacer(UINT rate) : Rate(rate) {
    LARGE_INTEGER f, now;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&now);
    Frequency = f.QuadPart;
    Start = now.QuadPart;
    if (Rate) Granularity = SleepGranularity(Frequency);
  }

  // Waits for the next slot; false when the thread is asked to stop.
  bool Next(const Worker& w) {
    if (!Rate) return !ShouldStop(w);
    const LONGLONG due = Start + static_cast<LONGLONG>(Slot++ * Frequency / Rate);
    for (;;) {
      if (ShouldStop(w)) return false;
      LARGE_INTEGER now;
      QueryPerformanceCounter(&now);
      const LONGLONG remaining = due - now.QuadPart;
      if (remaining <= 0) return true;
      Sleep(remaining > Granularity + Granularity / 2 ? 1 : 0);
    }
  }

  // Lets slots pass without packets.
  bool Skip(unsigned slots, const Worker& w) {
    for (unsigned i = 0; i < slots; ++i)
      if (!Next(w)) return false;
    return true;
  }

 private:
  UINT Rate;
  LONGLONG Frequency = 1, Start = 0, Granularity = 0;
  unsigned long long Slot = 0;
};

DWORD WINAPI StreamMain(LPVOID arg) {
  Worker& w = *static_cast<Worker*>(arg);
  const HMODULE module = w.Module;
  Pacer pacer(w.Rate);
  for (UINT i = 0; i < w.Count; ++i) {
    if (!pacer.Next(w)) break;
    TTabletPacket p = w.Template;
    p.pkX = w.Template.pkX + static_cast<std::int32_t>(i);
    Guard guard;
    Context* c = FindContextLocked(w.Context);
    if (!c) break;
    if (QueuePacketLocked(*c, p, false)) w.Posted.fetch_add(1);
  }
  // The thread holds its own reference so the code stays mapped until here.
  FreeLibraryAndExitThread(module, 0);
}

// What one stroke needs to know about the context, read afresh per stroke.
struct Geometry {
  RECT Area;  // screen rectangle the strokes cover
  LOGCONTEXTA Log;
  std::int32_t PressureMax;
};

bool ReadGeometry(HCTX handle, Geometry& g) {
  HWND window = nullptr;
  {
    Guard guard;
    Context* c = FindContextLocked(handle);
    if (!c) return false;
    window = c->Window;
    g.Log = c->Log;
    g.PressureMax = 1023;
    std::vector<std::uint8_t> axis;
    if (State().Items.Get(WTI_DEVICES, DVC_NPRESSURE, axis) && axis.size() >= sizeof(AXIS)) {
      AXIS a;
      std::memcpy(&a, axis.data(), sizeof(a));
      if (a.axMax > 0) g.PressureMax = a.axMax;
    }
  }
  RECT r{};
  POINT origin{0, 0};
  if (!window || !GetClientRect(window, &r) || r.right - r.left < 12 || r.bottom - r.top < 12 ||
      !ClientToScreen(window, &origin)) {
    r = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    origin = {0, 0};
  }
  const LONG width = r.right - r.left, height = r.bottom - r.top;
  // The right-hand two thirds, from a quarter down to 85 % of the height.
  g.Area = {origin.x + r.left + width / 3, origin.y + r.top + height / 4, origin.x + r.right,
            origin.y + r.top + height * 85 / 100};
  return true;
}

// Screen point to tablet counts of the context, the tablet's y axis upwards.
void ToTablet(const Geometry& g, POINT screen, std::int32_t& x, std::int32_t& y) {
  const LOGCONTEXTA& c = g.Log;
  const double sysW = c.lcSysExtX ? std::abs(c.lcSysExtX) : GetSystemMetrics(SM_CXSCREEN);
  const double sysH = c.lcSysExtY ? std::abs(c.lcSysExtY) : GetSystemMetrics(SM_CYSCREEN);
  const double inW = c.lcInExtX ? c.lcInExtX : 30480, inH = c.lcInExtY ? c.lcInExtY : 19050;
  const double fx = std::clamp((screen.x - c.lcSysOrgX) / std::max(1.0, sysW), 0.0, 1.0);
  const double fy = std::clamp((screen.y - c.lcSysOrgY) / std::max(1.0, sysH), 0.0, 1.0);
  x = c.lcInOrgX + static_cast<std::int32_t>(std::lround(fx * inW));
  y = c.lcInOrgY + static_cast<std::int32_t>(std::lround((1.0 - fy) * inH));
}

constexpr int kStrokes = 6;
constexpr int kStrokeSamples = 121;  // odd: the middle sample is the top pressure
constexpr int kHoverSamples = 20;
constexpr int kEraserStroke = 5;  // last: it wipes the session's drawing
constexpr int kEraserFrom = 40, kEraserTo = 85;
constexpr unsigned kPauseSlots = 100;

bool PostProximity(HCTX handle, bool enter) {
  Guard guard;
  Context* c = FindContextLocked(handle);
  if (!c) return false;
  PostToContext(*c, WT_PROXIMITY - WT_DEFBASE, reinterpret_cast<WPARAM>(handle),
                MAKELPARAM(enter ? 1 : 0, 1));
  return true;
}

void RunPlayback(Worker& w) {
  constexpr double kPi = 3.14159265358979323846;
  Pacer pacer(w.Rate ? w.Rate : kPlaybackRate);
  bool eraser = false;
  for (;;) {
    if (!PostProximity(w.Context, true)) return;
    for (int stroke = 0; stroke < kStrokes; ++stroke) {
      Geometry g;
      if (!ReadGeometry(w.Context, g)) return;
      const double left = g.Area.left, width = g.Area.right - g.Area.left;
      const double band = (g.Area.bottom - g.Area.top) / static_cast<double>(kStrokes);
      const double baseY = g.Area.top + (stroke + 0.5) * band;
      for (int i = -kHoverSamples; i < kStrokeSamples; ++i) {
        if (!pacer.Next(w)) return;
        const bool touching = i >= 0;
        const double t = touching ? i / static_cast<double>(kStrokeSamples - 1) : 0.0;
        POINT at;
        at.x = static_cast<LONG>(std::lround(left + t * width));
        at.y = static_cast<LONG>(
            std::lround(baseY + std::sin(3 * kPi * t) * band * 0.35 + (touching ? 0 : i * 0.5)));
        SetCursorPos(at.x, at.y);

        TTabletPacket p{};
        const bool nowEraser = stroke == kEraserStroke && i >= kEraserFrom && i < kEraserTo;
        const bool cursorChange = nowEraser != eraser;
        eraser = nowEraser;
        p.pkStatus = eraser ? TPS_INVERT : 0;
        p.pkCursor = eraser ? 1 : 0;
        p.pkButtons = touching ? stroke + 1 : 0;
        ToTablet(g, at, p.pkX, p.pkY);
        // Each stroke presses to its own peak: light, firm, mid-range; the
        // eraser's stroke goes to the top of the range only while it erases.
        constexpr double kPeak[kStrokes] = {0.05, 0.12, 0.3, 0.08, 0.15, 1.0};
        constexpr double kSharpness[kStrokes] = {1, 1, 2, 1, 1, 24};
        const double pressure = touching ? g.PressureMax * kPeak[stroke] *
                                               std::pow(std::sin(kPi * t), kSharpness[stroke])
                                         : 0.0;
        p.pkNormalPressure = static_cast<std::uint32_t>(
            std::clamp<long>(std::lround(pressure), 0, static_cast<long>(g.PressureMax)));
        p.pkOrientation = {(stroke * 600 + (i + kHoverSamples) * 10) % 3600,
                           600 + ((i + kHoverSamples) % 20) * 5, 0};
        Guard guard;
        Context* c = FindContextLocked(w.Context);
        if (!c) return;
        if (QueuePacketLocked(*c, p, cursorChange)) w.Posted.fetch_add(1);
      }
    }
    if (!PostProximity(w.Context, false)) return;
    if (!pacer.Skip(kPauseSlots, w)) return;
  }
}

DWORD WINAPI PlaybackMain(LPVOID arg) {
  Worker& w = *static_cast<Worker*>(arg);
  const HMODULE module = w.Module;
  RunPlayback(w);
  FreeLibraryAndExitThread(module, 0);
}

bool Running(const Worker& w) {
  return w.Thread && WaitForSingleObject(w.Thread, 0) == WAIT_TIMEOUT;
}

// Starts the worker's thread holding a reference to this library; false on failure.
bool Launch(Worker& w, LPTHREAD_START_ROUTINE main) {
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&g_Unloading), &w.Module))
    return false;
  w.Thread = CreateThread(nullptr, 0, main, &w, 0, nullptr);
  if (!w.Thread) {
    FreeLibrary(w.Module);
    return false;
  }
  return true;
}

// Stops and waits outside the lock; a thread that does not end in time is
// left its worker rather than have it freed under it.
void Finish(std::unique_ptr<Worker> w) {
  if (!w) return;
  w->Stop.store(true);
  if (w->Thread && WaitForSingleObject(w->Thread, kStopTimeoutMs) != WAIT_OBJECT_0) {
    static_cast<void>(w.release());
  }
}

}  // namespace

Worker::~Worker() {
  if (Thread) CloseHandle(Thread);
}

bool StartStream(UINT count, UINT rate, const TTabletPacket* templ) {
  std::unique_ptr<Worker> previous;
  {
    Guard guard;
    if (State().Stream && Running(*State().Stream)) return false;
    previous = std::move(State().Stream);
    Context* c = CurrentContextLocked();
    if (!c) return false;
    auto w = std::make_unique<Worker>();
    w->Context = c->Handle;
    w->Count = count;
    w->Rate = rate;
    if (templ) w->Template = *templ;
    if (!Launch(*w, &StreamMain)) return false;
    State().Stream = std::move(w);
  }
  Finish(std::move(previous));
  return true;
}

UINT WaitStream(DWORD timeoutMs) {
  HANDLE thread = nullptr;
  {
    Guard guard;
    if (!State().Stream) return 0;
    thread = State().Stream->Thread;
  }
  const bool done = WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0;
  Guard guard;
  Worker* w = State().Stream.get();
  if (!w || w->Thread != thread) return 0;
  const UINT posted = w->Posted.load();
  if (done) State().Stream.reset();
  return posted;
}

void StopStream() {
  std::unique_ptr<Worker> w;
  {
    Guard guard;
    w = std::move(State().Stream);
  }
  Finish(std::move(w));
}

bool StartPlayback(HCTX context) {
  std::unique_ptr<Worker> previous;
  bool started = false;
  {
    Guard guard;
    Worker* current = State().Playback.get();
    if (current && current->Context == context && Running(*current)) return true;
    previous = std::move(State().Playback);
    if (FindContextLocked(context)) {
      auto w = std::make_unique<Worker>();
      w->Context = context;
      w->Rate = State().PlaybackRate;
      if (Launch(*w, &PlaybackMain)) {
        State().Playback = std::move(w);
        started = true;
      }
    }
  }
  Finish(std::move(previous));
  return started;
}

void StopPlayback(HCTX onlyFor) {
  std::unique_ptr<Worker> w;
  {
    Guard guard;
    if (State().Playback && (!onlyFor || State().Playback->Context == onlyFor))
      w = std::move(State().Playback);
  }
  Finish(std::move(w));
}

void SignalWorkers() { g_Unloading.store(true); }

}  // namespace simtab
