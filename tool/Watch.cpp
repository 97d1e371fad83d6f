#include "Watch.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "DriverCalls.h"
#include "Handles.h"
#include "InfoText.h"
#include "Output.h"
#include "PacketTaker.h"
#include "RecordingFile.h"
#include "WatchStats.h"
#include "WintabDriver.h"

namespace infotool {
namespace {

using recording::TPacketFields;
using recording::TPacketRules;
using recording::TPenState;

constexpr char kWindowClass[] = "PelkWinTabInfoWatch";
constexpr char kWindowTitle[] = "PelkWinTabInfo watch";
constexpr char kContextName[] = "PelkWinTabInfo watch";
// At most this many messages between two looks at the clock: a driver
// that floods the queue cannot keep the lines from coming.
constexpr int kMessagesPerRound = 2000;
// Five seconds of packets at 200 a second.
constexpr int kWantedQueueSize = 1024;
// How often a guide's view is brought up to date.
constexpr double kGuideTickS = 0.1;
// The system ends a process about five seconds after the console's close,
// log-off or shut-down event (and after WM_ENDSESSION returns): the end is
// written within this, and the context is closed only after it.
constexpr DWORD kEndWithinMs = 4000;
constexpr int kExitFailedInside = 7;
// The watch's pause: once this many packets have come, the context is
// disabled for a quarter second, then its queue made this small and left
// unread for as many packets again (or a second and a half at most).
constexpr std::uint64_t kPauseAfterPackets = 100;
constexpr double kDisabledS = 0.25, kUnreadAtMostS = 1.5;
constexpr int kPauseQueue = 8;
// Posted to the watch window once a driver call of the pause has returned:
// a packet message behind it in the queue was posted after the call.
constexpr UINT kPauseMark = WM_APP + 1;

constexpr int kExitNoDriver = 2, kExitNoContext = 3;

// For the console handler, which runs on a thread of its own: the window to
// ask, and the event set once the watch's end is written.
std::atomic<HWND> g_WatchWindow{nullptr};
HANDLE g_Ended = nullptr;

// A second, or a guide's tick, as the clock says.
double SecondsSince(LONGLONG Start, LONGLONG Frequency) {
  LARGE_INTEGER Now;
  QueryPerformanceCounter(&Now);
  return static_cast<double>(Now.QuadPart - Start) / static_cast<double>(Frequency);
}

// The device's orientation axes, if it reports any, as degrees per count.
TTiltScale ReadTiltScale(std::uint32_t Device) {
  TTiltScale Tilt;
  const TItemRead Item = ReadInfo(WTI_DEVICES + Device, DVC_ORIENTATION,
                                  "WTI_DEVICES+" + std::to_string(Device) + ", DVC_ORIENTATION");
  if (Item.Result != TItemRead::Answered || Item.Bytes.size() < 2 * sizeof(AXIS)) return Tilt;
  AXIS Axes[2];
  std::memcpy(Axes, Item.Bytes.data(), sizeof(Axes));
  return TiltScale(Axes[0], Axes[1]);
}

// A watch from its opening to its end: it opens a context on a window of its
// own, runs the window's messages and a line a second, and ends in one
// order (below, End). Whatever ends it (the time, the window closed, Ctrl+C,
// the console closed, log-off) only asks it to end.
class TWatchSession {
 public:
  explicit TWatchSession(const TWatchOptions& Options)
      : Options(Options), Observer(Options.Observer), Guide(Options.Guide) {}
  ~TWatchSession() {
    // Past End, or never opened: the window goes, the class's procedure
    // finds no session.
    g_WatchWindow = nullptr;
    if (Window) SetWindowLongPtrA(Window.Get(), GWLP_USERDATA, 0);
  }
  TWatchSession(const TWatchSession&) = delete;
  TWatchSession& operator=(const TWatchSession&) = delete;

  int Run() {
    const int Opening = Open();
    if (Opening != 0) return Opening;
    try {
      Loop();
    } catch (...) {
      // Out of memory between messages: the end is written all the same.
      FailedInside = true;
    }
    End();
    return FailedInside ? kExitFailedInside : 0;
  }

  static LRESULT CALLBACK WindowProc(HWND Window, UINT Msg, WPARAM wParam, LPARAM lParam) noexcept {
    if (Msg == WM_NCCREATE) {
      const auto* Create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      SetWindowLongPtrA(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Create->lpCreateParams));
    }
    auto* Self = reinterpret_cast<TWatchSession*>(GetWindowLongPtrA(Window, GWLP_USERDATA));
    if (!Self) return DefWindowProcA(Window, Msg, wParam, lParam);
    // No exception crosses user32's frames: the watch ends instead, and
    // its end is written as for any other end.
    try {
      return Self->Handle(Window, Msg, wParam, lParam);
    } catch (...) {
      Self->FailedInside = true;
      Self->Closed = true;
      return Msg == WM_QUERYENDSESSION ? TRUE : 0;
    }
  }

 private:
  int Open();
  void Loop();
  void End();
  LRESULT Handle(HWND Window, UINT Msg, WPARAM wParam, LPARAM lParam);
  void OnPacket(WPARAM Serial, LPARAM Handle);
  bool TakePacket(UINT Serial, LPARAM Handle, std::uint32_t* Status = nullptr);
  void BeginPause();
  void PauseTick(double Now);
  void StartUnread(double Now);
  void FinishUnread();
  void EndPause();
  void SetQueueSize(int Size);
  std::vector<recording::TRule> PauseRules() const;
  bool Paused() const { return Pause.Phase == TPause::Disabled || Pause.Phase == TPause::Unread; }
  double Now() const { return SecondsSince(Begin.QuadPart, Frequency.QuadPart); }
  void LearnCursor(std::uint32_t Cursor);
  void MakeFonts();
  void Paint(HDC DC, RECT R) const;
  void WriteSummary(double Seconds);
  void SayGrant(const LOGCONTEXTA& Asked);

  const TWatchOptions& Options;
  TWatchObserver* const Observer;
  TWatchGuide* const Guide;
  TWatchGuide::TView View;
  std::optional<TWatchStats> Stats;
  TPacketRules Rules;
  TPenState Pen;
  std::bitset<TPacketRules::kMaxCursors> CursorsAsked;
  TUniqueFont Font, BigFont;  // the guide's, from the system's message font
  TUniqueWindow Window;
  HCTX Context = nullptr;
  std::string DeviceName, Pad;  // Pad: what the window says without a guide
  TPacketTaker Taker;
  int QueueSize = 0;
  // Once a session, while packets come: the context disabled a moment (no
  // packet may come), then its queue made small and left unread past its
  // size (the driver must say it overflowed). The recording marks the pause,
  // so that what the watch did is not taken for the tablet's doing.
  struct TPause {
    enum TPhase : std::uint8_t { Waiting, Disabled, Unread, Done } Phase = Waiting;
    double Since = 0;
    bool Marked = false;  // the mark after the phase's driver call has come
    std::uint64_t WhileDisabled = 0;
    std::string EnableNot;   // why disabling was not measured
    std::vector<UINT> Left;  // the serials left unread
    std::string QueueNot;    // why the full queue was not measured
    bool KeptKnown = false, Flagged = false, AnyTaken = false;
    UINT Kept = 0;
    std::uint64_t Announced = 0;
  } Pause;
  LARGE_INTEGER Frequency{}, Begin{};
  bool Closed = false;  // asked to end
  bool Ended = false;   // End has run: nothing touches the context or the observer
  bool FailedInside = false;
};

int TWatchSession::Open() {
  if (!WinTab.WTOpenA || !WinTab.WTClose || !WinTab.WTPacket) {
    ErrorLine(
        "no Wintab driver found (wintab32.dll): the library lacks WTOpenA, WTClose or "
        "WTPacket, which watching needs");
    return kExitNoDriver;
  }
  LOGCONTEXTA Log{};
  // Without an answer the context opens from a blank record: the driver
  // fills in its defaults.
  const TItemRead Default = ReadInfo(WTI_DEFCONTEXT, 0, "WTI_DEFCONTEXT, 0");
  std::memcpy(&Log, Default.Bytes.data(), std::min(Default.Bytes.size(), sizeof(Log)));
  std::strncpy(Log.lcName, kContextName, LCNAMELEN - 1);
  Log.lcName[LCNAMELEN - 1] = 0;
  Log.lcOptions |= CXO_SYSTEM | CXO_MESSAGES | CXO_CSRMESSAGES;
  const std::uint32_t Device = Log.lcDevice < 16 ? Log.lcDevice : 0;
  const std::string DeviceWhere = "WTI_DEVICES+" + std::to_string(Device);
  // The tablet's own clock and serial numbers as well, where the device
  // reports them: its timing is judged on its clock, not on when packets
  // reached this program.
  const TItemRead DeviceData =
      ReadInfo(WTI_DEVICES + Device, DVC_PKTDATA, DeviceWhere + ", DVC_PKTDATA");
  const std::optional<std::uint32_t> Reported =
      DeviceData.Result == TItemRead::Answered
          ? recording::DevicePacketData(DeviceData.Bytes.data(), DeviceData.Bytes.size())
          : std::nullopt;
  WTPKT Extra = PK_TIME | PK_SERIAL_NUMBER;
  if (Reported) Extra &= *Reported;
  Log.lcPktData = kPacketDataMask | Extra;
  Log.lcPktMode = 0;  // every item absolute: buttons come as a bit field
  Log.lcMoveMask = Log.lcPktData;
  Log.lcBtnDnMask = Log.lcBtnUpMask = 0xFFFFFFFF;
  Log.lcMsgBase = WT_DEFBASE;
  Rules.SetDevice(Reported);

  const TItemRead Name = ReadInfo(WTI_DEVICES + Device, DVC_NAME, DeviceWhere + ", DVC_NAME");
  DeviceName = infotext::Text(Name.Bytes.data(), std::min<std::size_t>(Name.Bytes.size(), 256));
  const TTiltScale Tilt = ReadTiltScale(Device);
  Stats.emplace(Tilt);
  if (Guide) MakeFonts();
  Pad = std::string("Move the pen over this pad.\n\nWatching ") +
        (DeviceName.empty() ? std::string("the tablet") : DeviceName) + " for " +
        std::to_string(Options.Seconds) +
        " s; close this window or press Ctrl+C in the console to stop early.";

  WNDCLASSA Class{};
  Class.lpfnWndProc = &TWatchSession::WindowProc;
  Class.hInstance = GetModuleHandleA(nullptr);
  Class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_CROSS));
  Class.lpszClassName = kWindowClass;
  RegisterClassA(&Class);  // a second watch in the process finds it registered
  Window.Reset(CreateWindowExA(WS_EX_TOPMOST, kWindowClass, kWindowTitle,
                               WS_OVERLAPPEDWINDOW | WS_VISIBLE, 80, 80, 560, 380, nullptr, nullptr,
                               Class.hInstance, this));
  if (!Window) {
    // Not 1, which says the arguments were wrong: there is nothing to open a context on.
    ErrorLine("cannot create the watch window (error " + std::to_string(GetLastError()) +
              "), so no context to watch the tablet with");
    return kExitNoContext;
  }
  ShowWindow(Window.Get(), SW_SHOWNORMAL);
  SetForegroundWindow(Window.Get());
  UpdateWindow(Window.Get());

  auto OpenContext = [&] { Context = WinTab.WTOpenA(Window.Get(), &Log, TRUE); };
  if (!CallDriver("WTOpenA", OpenContext) || !Context) {
    Context = nullptr;
    ErrorLine("the driver opened no context on the watch window");
    return kExitNoContext;
  }
  auto Queue = [&] { QueueSize = WinTab.WTQueueSizeGet ? WinTab.WTQueueSizeGet(Context) : 0; };
  CallDriver("WTQueueSizeGet", Queue);
  // A queue that outlasts a stall of the machine, so that its load is not
  // measured as packets the tablet lost. A refused size leaves the context
  // without a queue, so the request steps down; refused every time, the
  // context is opened anew with the driver's default, and the watch goes on
  // with whatever the driver answers then (some drivers' queue calls are
  // stubs that refuse everything and answer 0, and deliver all the same).
  if (WinTab.WTQueueSizeSet && QueueSize < kWantedQueueSize) {
    bool Granted = false;
    for (int Size = kWantedQueueSize; Size > 0 && !Granted;) {
      auto Set = [&] { Granted = WinTab.WTQueueSizeSet(Context, Size) != FALSE; };
      CallDriver("WTQueueSizeSet", Set);
      // Halves, but tries the size the context had before going below it.
      Size = Size > QueueSize && Size / 2 < QueueSize ? QueueSize : Size / 2;
    }
    if (!Granted) {
      auto Close = [&] { WinTab.WTClose(Context); };
      CallDriver("WTClose", Close);
      Context = nullptr;
      if (!CallDriver("WTOpenA", OpenContext) || !Context) {
        Context = nullptr;
        ErrorLine("the driver opened no context on the watch window the second time");
        return kExitNoContext;
      }
    }
    CallDriver("WTQueueSizeGet", Queue);
  }
  // What the driver granted is the layout of every packet: read it back.
  LOGCONTEXTA Granted{};
  BOOL GrantRead = FALSE;
  auto Get = [&] { GrantRead = WinTab.WTGetA ? WinTab.WTGetA(Context, &Granted) : FALSE; };
  if (!CallDriver("WTGetA", Get)) GrantRead = FALSE;
  if (!GrantRead) Granted = Log;
  Rules.SetContext(Granted.lcPktData, Granted.lcPktMode, sizeof(HCTX), GrantRead != FALSE);
  // On top of the context order, so no other program's context takes the packets.
  BOOL OnTop = FALSE;
  auto Overlap = [&] { OnTop = WinTab.WTOverlap ? WinTab.WTOverlap(Context, TRUE) : FALSE; };
  CallDriver("WTOverlap", Overlap);
  if (!g_Ended) g_Ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_WatchWindow = Window.Get();
  if (Observer) Observer->Opened(Context, Log, Granted, GrantRead != FALSE, QueueSize);
  // The guide's clock starts with the pen's packets, not before.
  if (Guide && !Guide->Tick(View)) Closed = true;

  const std::string Where = std::string("move the pen over the window \"") + kWindowTitle + "\"";
  const TValue DeviceText = TValue::Str(ToUtf8(DeviceName));
  if (Options.Json) {
    TValue Start = TValue::MakeObject();
    Start.Add("type", "", TValue::Str("start"));
    Start.Add("seconds", "", TValue::Unsigned(Options.Seconds));
    Start.Add("device", "", DeviceText);
    Start.Add("queueSize", "", TValue::Unsigned(static_cast<unsigned>(std::max(QueueSize, 0))));
    Start.Add("onTop", "", TValue::Boolean(OnTop != FALSE));
    Start.Add("tiltReported", "", TValue::Boolean(Tilt.Reported));
    Start.Add("pktDataAsked", "", TValue::Unsigned(Log.lcPktData));
    Start.Add("pktDataGranted", "",
              GrantRead ? TValue::Unsigned(Granted.lcPktData) : TValue::Null_("-"));
    DataLine(RenderJson(Start, true));
    ErrorLine("watching for " + std::to_string(Options.Seconds) + " s: " + Where);
  } else {
    DataLine("Watching " + (DeviceName.empty() ? std::string("the tablet") : DeviceText.Text()) +
             " for " + std::to_string(Options.Seconds) + " s: " + Where + ".");
    DataLine("Driver queue: " +
             (QueueSize > 0 ? std::to_string(QueueSize) + " packets"
                            : "the driver answers " + std::to_string(QueueSize) +
                                  " (WTQueueSizeGet); watching whether packets arrive") +
             "; context " + (OnTop ? "on top" : "not brought to the top") + "; tilt " +
             (Tilt.Reported ? "reported" : "not reported") + ".");
  }
  SayGrant(Log);

  QueryPerformanceFrequency(&Frequency);
  QueryPerformanceCounter(&Begin);
  // A driver that hangs mid-watch still gets its summary of what came before.
  SetTimeoutReport([this](const std::string&) {
    WriteSummary(SecondsSince(Begin.QuadPart, Frequency.QuadPart));
  });
  return 0;
}

// Where the driver granted other fields than asked, or did not say.
void TWatchSession::SayGrant(const LOGCONTEXTA& Asked) {
  if (!Rules.Granted()) {
    ErrorLine(
        "the driver did not say which packet fields it granted (WTGetA failed); packets are "
        "read as asked");
    return;
  }
  if (Rules.Mask() == Asked.lcPktData) return;
  std::string Line = "the driver granted the packet fields " +
                     infotext::Mask(Rules.Mask(), infotext::kPacketDataBits) + " of " +
                     infotext::Mask(Asked.lcPktData, infotext::kPacketDataBits);
  if (const WTPKT Missing = Asked.lcPktData & ~Rules.Mask())
    Line += "; not granted: " + infotext::BitNames(Missing, infotext::kPacketDataBits);
  if (const WTPKT Added = Rules.Mask() & ~Asked.lcPktData)
    Line += "; added: " + infotext::BitNames(Added, infotext::kPacketDataBits);
  ErrorLine(Line + "; packets are read as granted");
}

void TWatchSession::Loop() {
  unsigned Lines = 0;
  double LastLine = 0, LastTick = 0;
  while (!Closed && Lines < Options.Seconds) {
    const double Elapsed = SecondsSince(Begin.QuadPart, Frequency.QuadPart);
    if (Guide && Elapsed - LastTick >= kGuideTickS) {
      LastTick = Elapsed;
      TWatchGuide::TView Next;
      if (!Guide->Tick(Next)) Closed = true;
      if (Next.Step != View.Step || Next.Instruction != View.Instruction ||
          Next.Progress != View.Progress || Next.Now != View.Now || Next.Seen != View.Seen) {
        View = std::move(Next);
        InvalidateRect(Window.Get(), nullptr, FALSE);
      }
      continue;
    }
    double Due = Lines + 1.0;
    if (Elapsed >= Due) {
      ++Lines;
      const TValue Line = Stats->TakeInterval(Elapsed - LastLine, Lines);
      LastLine = Elapsed;
      DataLine(Options.Json ? RenderJson(Line, true) : TWatchStats::TextLine(Line));
      continue;
    }
    if (Guide) Due = std::min(Due, LastTick + kGuideTickS);
    if (Paused()) {
      PauseTick(Elapsed);
      Due = std::min(Due, Elapsed + 0.01);
    }
    const DWORD Wait = static_cast<DWORD>((Due - Elapsed) * 1000.0) + 1;
    MsgWaitForMultipleObjectsEx(0, nullptr, Wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG Msg;
    // Once asked to end (or ended from inside a message), no more messages:
    // what is queued would reach a context about to close.
    for (int I = 0;
         I < kMessagesPerRound && !Closed && !Ended && PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE);
         ++I) {
      if (Msg.message == WM_QUIT) {
        Closed = true;
        break;
      }
      TranslateMessage(&Msg);
      DispatchMessageA(&Msg);
    }
  }
}

// The one end, in this order: no more messages taken; the summary and what
// the caller finishes (a recording completed and renamed), flushed; the
// close handler let go; only then the context closed, so a driver whose
// WTClose blocks (its service stopping at log-off) cannot cost the file.
void TWatchSession::End() {
  if (Ended) return;
  Ended = Closed = true;
  g_WatchWindow = nullptr;
  const double Total = SecondsSince(Begin.QuadPart, Frequency.QuadPart);
  SetTimeoutReport(nullptr);
  try {
    WriteSummary(Total);
    if (Paused() && Observer) Observer->Pause(false);
    if (Observer) {
      std::vector<recording::TRule> Judged = Taker.Judged(Rules);
      for (recording::TRule& R : PauseRules()) Judged.push_back(std::move(R));
      Observer->Rules(Judged);
    }
  } catch (...) {
    FailedInside = true;
  }
  if (Options.OnEnd) {
    try {
      Options.OnEnd();
    } catch (...) {
      FailedInside = true;
    }
  }
  if (FailedInside)
    ErrorLine("the watch failed inside (out of memory?) and ended; what came before is kept");
  FlushOutput(kEndWithinMs / 2);
  if (g_Ended) SetEvent(g_Ended);
  const HCTX Closing = std::exchange(Context, nullptr);
  auto Close = [&] { WinTab.WTClose(Closing); };
  CallDriver("WTClose", Close);
}

void TWatchSession::WriteSummary(double Seconds) {
  const TValue Summary = Stats->Summary(Seconds);
  DataLine(Options.Json ? RenderJson(Summary, true) : TWatchStats::TextLine(Summary));
  if (Taker.Faults())
    ErrorLine("the driver faulted " + std::to_string(Taker.Faults()) +
              " times while handing out packets");
  if (Taker.Overruns())
    ErrorLine("the driver wrote past the packet's " + std::to_string(Rules.PacketSize()) +
              " bytes " + std::to_string(Taker.Overruns()) + " times (WTPacket)");
}

LRESULT TWatchSession::Handle(HWND Hwnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  const bool Tablet = Msg >= WT_PACKET && Msg <= WT_PACKETEXT;
  // Past the end the context is closed and the observer finished.
  if ((Tablet || Msg == kPauseMark) && Ended) return 0;
  if (Observer && Tablet && Msg != WT_PACKET)
    Observer->Message(Msg - WT_DEFBASE, static_cast<std::uint64_t>(wParam),
                      static_cast<std::int64_t>(lParam));
  switch (Msg) {
    case WT_PACKET:
      OnPacket(wParam, lParam);
      return 0;
    case kPauseMark:
      Pause.Marked = true;
      return 0;
    case WT_PROXIMITY:
      if (reinterpret_cast<HCTX>(wParam) == Context) {
        const bool In = LOWORD(lParam) != 0;
        Stats->Proximity(In);
        Pen.Proximity(In);
        if (Guide) Guide->Proximity(In);
      }
      return 0;
    case WM_PAINT: {
      const TPaintDC DC(Hwnd);
      RECT R;
      GetClientRect(Hwnd, &R);
      Paint(DC.Get(), R);
      return 0;
    }
    case WM_KEYDOWN:
      if (Guide && (wParam == VK_RETURN || wParam == VK_SPACE)) {
        Guide->Skip();
        return 0;
      }
      return DefWindowProcA(Hwnd, Msg, wParam, lParam);
    case WM_CLOSE:
      Closed = true;
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // A program with windows gets no log-off or shut-down event in its
      // console handler, only this, and the system may end the process as
      // soon as it returns: the watch ends here, in its one order.
      if (wParam) End();
      return 0;
    default:
      return DefWindowProcA(Hwnd, Msg, wParam, lParam);
  }
}

void TWatchSession::OnPacket(WPARAM Serial, LPARAM Handle) {
  if (Pause.Phase == TPause::Unread && Pause.Marked) {
    // Left in the queue; taken, in order, once the queue has overflowed.
    Pause.Left.push_back(static_cast<UINT>(Serial));
    return;
  }
  if (Pause.Phase == TPause::Disabled && Pause.Marked) ++Pause.WhileDisabled;
  TakePacket(static_cast<UINT>(Serial), Handle);
  if (Options.TryDriver && Pause.Phase == TPause::Waiting && Taker.Taken() >= kPauseAfterPackets)
    BeginPause();
}

bool TWatchSession::TakePacket(UINT Serial, LPARAM Handle, std::uint32_t* Status) {
  const std::size_t Size = Rules.PacketSize();
  const bool Found = Taker.Take(Context, Serial, Handle, Rules);
  const std::uint8_t* Raw = Taker.Bytes();
  TPacketFields F;
  if (Found) Rules.Decode(Raw, Size, F);
  if (Found && Status) *Status = F.Status;
  if (Found && Rules.Has(PK_CURSOR)) LearnCursor(F.Cursor);
  const TPenState::TFacts P = Found ? Pen.Packet(Rules, F) : TPenState::TFacts{};
  // In the pause the packets are recorded (marked as the pause's), not
  // counted as the tablet's nor shown to the guide.
  if (!Paused())
    Stats->Packet({Serial, static_cast<std::uint32_t>(GetMessageTime()), Found, F.Status, F.Cursor,
                   P.Down, F.Pressure, F.Orientation[0], F.Orientation[1], P.Touching});
  if (Observer) Observer->Packet(Serial, Found, F, Raw, Found ? Size : 0);
  if (Guide && !Paused()) Guide->Packet(Found, F, P);
  return Found;
}

void TWatchSession::BeginPause() {
  Pause.Phase = TPause::Disabled;
  Pause.Since = Now();
  Pause.Marked = false;
  if (Observer) Observer->Pause(true);
  BOOL Off = FALSE;
  auto Disable = [&] { Off = WinTab.WTEnable(Context, FALSE); };
  if (!WinTab.WTEnable)
    Pause.EnableNot = "WTEnable is not exported";
  else if (!CallDriver("WTEnable", Disable))
    Pause.EnableNot = "the driver faulted in WTEnable(FALSE)";
  else if (!Off)
    Pause.EnableNot = "WTEnable(FALSE) answered 0";
  if (!Pause.EnableNot.empty()) {
    StartUnread(Pause.Since);
    return;
  }
  // A queue too full to take the mark: what comes next is taken as after the call.
  if (!PostMessageA(Window.Get(), kPauseMark, 0, 0)) Pause.Marked = true;
}

void TWatchSession::PauseTick(double At) {
  if (Pause.Phase == TPause::Disabled && Pause.Marked && At - Pause.Since >= kDisabledS) {
    BOOL On = FALSE;
    auto Enable = [&] { On = WinTab.WTEnable(Context, TRUE); };
    // Asked twice before giving up: without it the watch sees no more packets.
    if (!(CallDriver("WTEnable", Enable) && On)) CallDriver("WTEnable", Enable);
    if (!On) ErrorLine("the driver did not enable the context again (WTEnable answered 0)");
    StartUnread(At);
  } else if (Pause.Phase == TPause::Unread &&
             (Pause.Left.size() >= 2 * static_cast<std::size_t>(kPauseQueue) ||
              At - Pause.Since >= kUnreadAtMostS)) {
    FinishUnread();
  }
}

void TWatchSession::StartUnread(double At) {
  Pause.Phase = TPause::Unread;
  Pause.Since = At;
  Pause.Marked = false;
  if (!WinTab.WTQueueSizeSet || !WinTab.WTQueueSizeGet) {
    Pause.QueueNot = "WTQueueSizeSet or WTQueueSizeGet is not exported";
  } else if (QueueSize <= kPauseQueue) {
    Pause.QueueNot = "the queue holds " + std::to_string(QueueSize) + " packets, too few to try";
  } else {
    BOOL Set = FALSE;
    int Got = 0;
    auto Small = [&] { Set = WinTab.WTQueueSizeSet(Context, kPauseQueue); };
    auto Get = [&] { Got = WinTab.WTQueueSizeGet(Context); };
    if (!CallDriver("WTQueueSizeSet", Small) || !Set || !CallDriver("WTQueueSizeGet", Get) ||
        Got != kPauseQueue) {
      Pause.QueueNot = "the queue could not be made " + std::to_string(kPauseQueue) +
                       " packets to fill (WTQueueSizeSet)";
      SetQueueSize(QueueSize);
    }
  }
  if (!Pause.QueueNot.empty()) {
    EndPause();
    return;
  }
  // A queue too full to take the mark: what comes next is taken as after the call.
  if (!PostMessageA(Window.Get(), kPauseMark, 0, 0)) Pause.Marked = true;
}

void TWatchSession::FinishUnread() {
  UINT Old = 0, New = 0;
  BOOL Range = FALSE;
  auto Ask = [&] { Range = WinTab.WTQueuePacketsEx(Context, &Old, &New); };
  if (WinTab.WTQueuePacketsEx && CallDriver("WTQueuePacketsEx", Ask) && Range) {
    Pause.KeptKnown = true;
    Pause.Kept = New - Old + 1;
  }
  // The packets left unread, taken as their messages named them: the first
  // one the queue still has is where it must say that it overflowed.
  for (const UINT Serial : std::exchange(Pause.Left, {})) {
    std::uint32_t Status = 0;
    if (TakePacket(Serial, reinterpret_cast<LPARAM>(Context), &Status) && !Pause.AnyTaken) {
      Pause.AnyTaken = true;
      Pause.Flagged = (Status & TPS_QUEUE_ERR) != 0;
    }
    ++Pause.Announced;
  }
  SetQueueSize(QueueSize);
  EndPause();
}

void TWatchSession::EndPause() {
  Pause.Phase = TPause::Done;
  Stats->Resume();
  if (Observer) Observer->Pause(false);
}

// The queue back to its size, stepping down where the driver refuses it, as
// at the start; the watch goes on with what the driver answers.
void TWatchSession::SetQueueSize(int Size) {
  BOOL Set = FALSE;
  for (; Size > 0 && !Set; Size /= 2) {
    auto Call = [&] { Set = WinTab.WTQueueSizeSet(Context, Size); };
    if (!CallDriver("WTQueueSizeSet", Call)) Set = FALSE;
  }
  if (!Set) ErrorLine("the driver refused every queue size after the watch's pause");
}

std::vector<recording::TRule> TWatchSession::PauseRules() const {
  const auto N = [](std::uint64_t V) { return std::to_string(V); };
  const auto Row = [](const char* Key, const char* Rule, const char* Verdict, std::string Seen,
                      const char* Interface, const char* Hurts) {
    return recording::TRule{Key, Rule, Verdict, std::move(Seen), Interface, Hurts};
  };
  const bool Began = Pause.Phase != TPause::Waiting;
  const std::string Never =
      !Options.TryDriver ? "tried only by the check and by --record with --driver-check"
      : Pause.Phase == TPause::Waiting ? "the watch ended before " + N(kPauseAfterPackets) +
                                             " packets had come, when it tries this"
                                       : "the watch ended inside its pause";
  std::vector<recording::TRule> Out;
  const bool EnableDone = Began && Pause.EnableNot.empty() && Pause.Phase != TPause::Disabled;
  Out.push_back(
      Row("pen.enable", "A disabled context gets no packets",
          !EnableDone           ? "not measured"
          : Pause.WhileDisabled ? "deviates"
                                : "ok",
          EnableDone ? N(Pause.WhileDisabled) + " packets came in " +
                           std::to_string(static_cast<int>(kDisabledS * 1000)) +
                           " ms after WTEnable(FALSE) returned"
          : !Pause.EnableNot.empty() ? Pause.EnableNot
                                     : Never,
          "after WTEnable(FALSE) the context gets no packets until it is enabled again",
          "programs that disable their context while a window is inactive still get its packets"));
  const bool QueueDone = Began && Pause.QueueNot.empty() && Pause.Phase == TPause::Done;
  std::string Kept = Pause.KeptKnown ? "WTQueuePacketsEx: the queue kept " + N(Pause.Kept)
                                     : std::string("what it kept was not told (WTQueuePacketsEx)");
  const bool Filled = Pause.Announced > static_cast<std::uint64_t>(kPauseQueue);
  Out.push_back(
      Row("pen.queuefull", "A full queue says so",
          !QueueDone || !Filled ? "not measured"
          : Pause.Flagged       ? "ok"
                                : "deviates",
          !Pause.QueueNot.empty() ? Pause.QueueNot
          : !QueueDone            ? Never
          : !Filled ? N(Pause.Announced) + " packets came while the queue of " + N(kPauseQueue) +
                          " was left unread, too few to fill it"
                    : "a queue of " + N(kPauseQueue) + " left unread while " + N(Pause.Announced) +
                          " packets were announced; " + Kept + "; the first packet taken " +
                          (!Pause.AnyTaken ? std::string("none: the queue gave none")
                           : Pause.Flagged ? std::string("has TPS_QUEUE_ERR")
                                           : std::string("has no TPS_QUEUE_ERR")),
          "a queue that overflows says so: the next packet taken has TPS_QUEUE_ERR in pkStatus",
          "programs never learn that packets were lost, and strokes jump"));
  return Out;
}

// Which button is this cursor's tip: asked once per cursor, the first time
// it brings a packet (a recording keeps the answer too).
void TWatchSession::LearnCursor(std::uint32_t Cursor) {
  if (Cursor >= CursorsAsked.size() || CursorsAsked[Cursor]) return;
  CursorsAsked[Cursor] = true;
  const TItemRead Map = ReadInfo(WTI_CURSORS + Cursor, CSR_BUTTONMAP,
                                 "WTI_CURSORS+" + std::to_string(Cursor) + ", CSR_BUTTONMAP");
  if (Map.Result == TItemRead::Answered)
    Rules.SetButtonMap(Cursor, Map.Bytes.data(), Map.Bytes.size());
}

// The system's message font, and one twice its height for the instruction.
void TWatchSession::MakeFonts() {
  NONCLIENTMETRICSA Metrics{};
  Metrics.cbSize = sizeof(Metrics);
  if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(Metrics), &Metrics, 0)) return;
  Font.Reset(CreateFontIndirectA(&Metrics.lfMessageFont));
  LOGFONTA Big = Metrics.lfMessageFont;
  Big.lfHeight *= 2;
  Big.lfWeight = FW_SEMIBOLD;
  BigFont.Reset(CreateFontIndirectA(&Big));
}

// The pad, or the guide's view: the step, its instruction in large type, a
// progress bar with the seconds left, and what the pen does and has shown.
void TWatchSession::Paint(HDC DC, RECT R) const {
  FillRect(DC, &R, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  InflateRect(&R, -16, -16);
  FrameRect(DC, &R, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  InflateRect(&R, -8, -8);
  SetBkMode(DC, TRANSPARENT);
  const HGDIOBJ Normal = Font ? static_cast<HGDIOBJ>(Font.Get()) : GetStockObject(DEFAULT_GUI_FONT);
  const TSelectObject Selected(DC, Normal);
  if (!Guide) {
    DrawTextA(DC, Pad.c_str(), -1, &R, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    return;
  }
  TEXTMETRICA Metrics{};
  GetTextMetricsA(DC, &Metrics);
  const int Line = Metrics.tmHeight + Metrics.tmExternalLeading;
  auto Text = [&](const std::string& S, COLORREF Color) {
    SetTextColor(DC, Color);
    RECT Box = R;
    const int Height =
        DrawTextA(DC, S.c_str(), -1, &Box, DT_LEFT | DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    Box.left = R.left;
    Box.right = R.right;
    DrawTextA(DC, S.c_str(), -1, &Box, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    R.top += Height;
  };
  const COLORREF Grey = RGB(96, 96, 96), Black = RGB(0, 0, 0);
  Text(View.Step, Grey);
  R.top += Line / 2;
  if (BigFont) SelectObject(DC, BigFont.Get());
  Text(View.Instruction, Black);
  SelectObject(DC, Normal);
  R.top += Line;
  // The bar: a frame, and the part of the step gone by filled.
  RECT Bar{R.left, R.top, R.right, R.top + Line};
  FrameRect(DC, &Bar, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  RECT Done = Bar;
  InflateRect(&Done, -2, -2);
  Done.right =
      Done.left + static_cast<LONG>((Done.right - Done.left) * std::clamp(View.Progress, 0.0, 1.0));
  if (Done.right > Done.left) FillRect(DC, &Done, GetSysColorBrush(COLOR_HIGHLIGHT));
  R.top = Bar.bottom + Line / 4;
  Text(std::to_string(View.SecondsLeft) + " s left. Enter or Space skips this step.", Grey);
  R.top += Line;
  Text("Now: " + View.Now, Black);
  Text("Seen so far: " + (View.Seen.empty() ? std::string("nothing yet") : View.Seen), Black);
}

// Runs on a thread of its own. It only asks the watch to end; when the
// console is closed the process ends as soon as this returns, so it waits
// (within the system's time) until the watch's end is written. Log-off and
// shut-down reach a program with windows as WM_ENDSESSION instead.
BOOL WINAPI OnConsoleControl(DWORD Event) noexcept {
  if (HWND Window = g_WatchWindow.load()) PostMessageA(Window, WM_CLOSE, 0, 0);
  if (Event == CTRL_CLOSE_EVENT || Event == CTRL_LOGOFF_EVENT || Event == CTRL_SHUTDOWN_EVENT) {
    if (g_Ended) WaitForSingleObject(g_Ended, kEndWithinMs);
    FlushOutput(kEndWithinMs / 4);
  }
  return TRUE;
}

}  // namespace

int RunWatch(const TWatchOptions& Options) {
  int Code = 0;
  {
    TWatchSession Session(Options);
    if (g_Ended) ResetEvent(g_Ended);
    SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
    Code = Session.Run();
    // Whatever ended the watch, a close handler waiting for it may now let go.
    if (g_Ended) SetEvent(g_Ended);
    // The handler stays until the end is written: removing it waits for a
    // handler that is running, and that one waits for the end.
    SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
  }
  return Code;
}

}  // namespace infotool
