#include "Watch.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DriverCalls.h"
#include "InfoText.h"
#include "Output.h"
#include "RecordingFile.h"
#include "WatchStats.h"
#include "WintabDriver.h"

namespace infotool {
namespace {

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

struct TWatch {
  HWND Window = nullptr;
  HCTX Context = nullptr;
  TWatchStats Stats;
  bool Closed = false;
  std::string Pad;  // what the window says
  std::uint64_t Faults = 0;
  TWatchObserver* Observer = nullptr;
  TWatchGuide* Guide = nullptr;
  TWatchGuide::TView View;
  HFONT Font = nullptr, BigFont = nullptr;  // the guide's, from the system's message font
  // Closes the context and writes the summary and the end, once; the
  // session's end runs it from inside the window procedure.
  std::function<void()> End;

  explicit TWatch(TTiltScale Tilt) : Stats(Tilt) {}

  void OnPacket(WPARAM Serial, LPARAM Handle) {
    if (reinterpret_cast<HCTX>(Handle) != Context) return;
    // Room past the largest packet any mask gives, for a driver that writes more.
    std::uint8_t Raw[2 * recording::kMaxPacketBytes] = {};
    BOOL Found = FALSE;
    auto Call = [&] { Found = WinTab.WTPacket(Context, static_cast<UINT>(Serial), Raw); };
    if (!CallDriver("WTPacket", Call)) {
      ++Faults;
      Found = FALSE;
    }
    // The fields where the mask asked for them to be: the driver packs only those.
    recording::TPacketFields F;
    const std::size_t Size = recording::PacketBytes(Mask, sizeof(HCTX));
    if (Found) recording::DecodePacket(Raw, Size, Mask, sizeof(HCTX), F);
    TTabletPacket Packet{};
    Packet.pkContext = Context;
    Packet.pkStatus = F.Status;
    Packet.pkCursor = F.Cursor;
    Packet.pkButtons = static_cast<std::int32_t>(F.Buttons);
    Packet.pkX = F.X;
    Packet.pkY = F.Y;
    Packet.pkNormalPressure = F.Pressure;
    Packet.pkTangentPressure = F.Tangent;
    Packet.pkOrientation = {F.Orientation[0], F.Orientation[1], F.Orientation[2]};
    Packet.pkRotation = {F.Rotation[0], F.Rotation[1], F.Rotation[2]};
    const bool Touching = recording::PenTouching(ButtonsReported, F.Buttons & 1, F.Pressure);
    Stats.Packet({static_cast<std::uint32_t>(Serial), static_cast<std::uint32_t>(GetMessageTime()),
                  Found != FALSE, F.Status, F.Cursor, F.Buttons, F.Pressure, F.Orientation[0],
                  F.Orientation[1], Touching});
    if (Observer)
      Observer->Packet(static_cast<std::uint32_t>(Serial), Found != FALSE, Packet, Raw,
                       Found ? Size : 0);
    if (Guide) Guide->Packet(Found != FALSE, Packet, Touching);
  }

  WTPKT Mask = kPacketDataMask;  // what the context was opened with
  bool ButtonsReported = true;
};

TWatch* g_Watch = nullptr;  // for the window procedure, on the watch's thread
// For the console handler, which runs on a thread of its own.
std::atomic<HWND> g_WatchWindow{nullptr};
// Set once the watch has ended and written its summary: a console being
// closed waits for it.
HANDLE g_Ended = nullptr;
// How long the close handler waits: the system ends the process about five
// seconds after a close, log-off or shut-down event.
constexpr DWORD kCloseWaitMs = 4000;

// The guide's view: the step, its instruction in large type, a progress bar
// with the seconds left, and what the pen does and has shown so far.
void PaintGuide(HDC DC, RECT R, const TWatch& W) {
  const TWatchGuide::TView& V = W.View;
  SetBkMode(DC, TRANSPARENT);
  const HGDIOBJ Old = SelectObject(DC, W.Font ? W.Font : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICA Metrics{};
  GetTextMetricsA(DC, &Metrics);
  const int Line = Metrics.tmHeight + Metrics.tmExternalLeading;
  auto Text = [&](const std::string& S, UINT Format, COLORREF Color) {
    SetTextColor(DC, Color);
    RECT Box = R;
    const int Height =
        DrawTextA(DC, S.c_str(), -1, &Box, Format | DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    Box.left = R.left;
    Box.right = R.right;
    DrawTextA(DC, S.c_str(), -1, &Box, Format | DT_WORDBREAK | DT_NOPREFIX);
    R.top += Height;
  };
  const COLORREF Grey = RGB(96, 96, 96), Black = RGB(0, 0, 0);
  Text(V.Step, DT_LEFT, Grey);
  R.top += Line / 2;
  if (W.BigFont) SelectObject(DC, W.BigFont);
  Text(V.Instruction, DT_LEFT, Black);
  SelectObject(DC, W.Font ? W.Font : GetStockObject(DEFAULT_GUI_FONT));
  R.top += Line;
  // The bar: a frame, and the part of the step gone by filled.
  RECT Bar{R.left, R.top, R.right, R.top + Line};
  FrameRect(DC, &Bar, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  RECT Done = Bar;
  InflateRect(&Done, -2, -2);
  Done.right =
      Done.left + static_cast<LONG>((Done.right - Done.left) * std::clamp(V.Progress, 0.0, 1.0));
  if (Done.right > Done.left) FillRect(DC, &Done, GetSysColorBrush(COLOR_HIGHLIGHT));
  R.top = Bar.bottom + Line / 4;
  Text(std::to_string(V.SecondsLeft) + " s left. Enter or Space skips this step.", DT_LEFT, Grey);
  R.top += Line;
  Text("Now: " + V.Now, DT_LEFT, Black);
  Text("Seen so far: " + (V.Seen.empty() ? std::string("nothing yet") : V.Seen), DT_LEFT, Black);
  SelectObject(DC, Old);
}

// The system's message font, and one twice its height for the instruction.
void MakeGuideFonts(TWatch& W) {
  NONCLIENTMETRICSA Metrics{};
  Metrics.cbSize = sizeof(Metrics);
  if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(Metrics), &Metrics, 0)) return;
  W.Font = CreateFontIndirectA(&Metrics.lfMessageFont);
  LOGFONTA Big = Metrics.lfMessageFont;
  Big.lfHeight *= 2;
  Big.lfWeight = FW_SEMIBOLD;
  W.BigFont = CreateFontIndirectA(&Big);
}

LRESULT CALLBACK WindowProc(HWND Window, UINT Msg, WPARAM wParam, LPARAM lParam) {
  TWatch* W = g_Watch;
  if (W && W->Observer && Msg > WT_PACKET && Msg <= WT_PACKETEXT)
    W->Observer->Message(Msg - WT_DEFBASE, static_cast<std::uint64_t>(wParam),
                         static_cast<std::int64_t>(lParam));
  if (W && Msg == WT_PACKET) {
    W->OnPacket(wParam, lParam);
    return 0;
  }
  if (W && Msg == WT_PROXIMITY) {
    if (reinterpret_cast<HCTX>(wParam) == W->Context) {
      W->Stats.Proximity(LOWORD(lParam) != 0);
      if (W->Guide) W->Guide->Proximity(LOWORD(lParam) != 0);
    }
    return 0;
  }
  switch (Msg) {
    case WM_PAINT: {
      PAINTSTRUCT Paint;
      HDC DC = BeginPaint(Window, &Paint);
      RECT R;
      GetClientRect(Window, &R);
      FillRect(DC, &R, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      InflateRect(&R, -16, -16);
      FrameRect(DC, &R, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
      InflateRect(&R, -8, -8);
      if (W && W->Guide)
        PaintGuide(DC, R, *W);
      else if (W)
        DrawTextA(DC, W->Pad.c_str(), -1, &R, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
      EndPaint(Window, &Paint);
      return 0;
    }
    case WM_KEYDOWN:
      if (W && W->Guide && (wParam == VK_RETURN || wParam == VK_SPACE)) {
        W->Guide->Skip();
        return 0;
      }
      return DefWindowProcA(Window, Msg, wParam, lParam);
    case WM_CLOSE:
      if (W) W->Closed = true;
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // A program with windows gets no log-off or shut-down event in its
      // console handler, only this; the system may end the process as soon
      // as it returns, so the watch is finished here.
      if (wParam && W) {
        W->Closed = true;
        if (W->End) W->End();
        FlushOutput(kCloseWaitMs);
      }
      return 0;
    default:
      return DefWindowProcA(Window, Msg, wParam, lParam);
  }
}

// Runs on a thread of its own. For Ctrl+C and Ctrl+Break the watch ends by
// itself; when the console is closed the process ends as soon as this
// returns, so it waits until the summary is written and the context closed.
// (Log-off and shut-down reach this program as WM_ENDSESSION instead.)
BOOL WINAPI OnConsoleControl(DWORD Event) {
  if (HWND Window = g_WatchWindow.load()) PostMessageA(Window, WM_CLOSE, 0, 0);
  if (Event == CTRL_CLOSE_EVENT || Event == CTRL_LOGOFF_EVENT || Event == CTRL_SHUTDOWN_EVENT) {
    WaitForSingleObject(g_Ended, kCloseWaitMs);
    FlushOutput(kCloseWaitMs / 4);
  }
  return TRUE;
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

HWND MakeWindow() {
  WNDCLASSA Class{};
  Class.lpfnWndProc = &WindowProc;
  Class.hInstance = GetModuleHandleA(nullptr);
  Class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_CROSS));
  Class.lpszClassName = kWindowClass;
  RegisterClassA(&Class);
  HWND Window =
      CreateWindowExA(WS_EX_TOPMOST, kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                      80, 80, 560, 380, nullptr, nullptr, Class.hInstance, nullptr);
  if (!Window) return nullptr;
  ShowWindow(Window, SW_SHOWNORMAL);
  SetForegroundWindow(Window);
  UpdateWindow(Window);
  return Window;
}

double SecondsSince(LONGLONG Start, LONGLONG Frequency) {
  LARGE_INTEGER Now;
  QueryPerformanceCounter(&Now);
  return static_cast<double>(Now.QuadPart - Start) / static_cast<double>(Frequency);
}

}  // namespace

namespace {

int Watch(const TWatchOptions& Options) {
  if (!WinTab.WTOpenA || !WinTab.WTClose || !WinTab.WTPacket) {
    ErrorLine(
        "no Wintab driver found (wintab32.dll): the library lacks WTOpenA, WTClose or "
        "WTPacket, which watching needs");
    return 2;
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
  // The tablet's own clock and serial numbers as well, where the device
  // reports them: its timing is judged on its clock, not on when packets
  // reached this program.
  const TItemRead DeviceData = ReadInfo(WTI_DEVICES + Device, DVC_PKTDATA,
                                        "WTI_DEVICES+" + std::to_string(Device) + ", DVC_PKTDATA");
  std::optional<std::uint32_t> Reported;
  if (DeviceData.Result == TItemRead::Answered && DeviceData.Bytes.size() >= 4)
    Reported = infotext::LowDword(DeviceData.Bytes.data(), DeviceData.Bytes.size());
  WTPKT Extra = PK_TIME | PK_SERIAL_NUMBER;
  if (Reported) Extra &= *Reported;
  Log.lcPktData = kPacketDataMask | Extra;
  Log.lcPktMode = 0;  // every item absolute: buttons come as a bit field
  Log.lcMoveMask = Log.lcPktData;
  Log.lcBtnDnMask = Log.lcBtnUpMask = 0xFFFFFFFF;
  Log.lcMsgBase = WT_DEFBASE;

  const TItemRead Name = ReadInfo(WTI_DEVICES + Device, DVC_NAME,
                                  "WTI_DEVICES+" + std::to_string(Device) + ", DVC_NAME");
  const std::string DeviceName =
      infotext::Text(Name.Bytes.data(), std::min<std::size_t>(Name.Bytes.size(), 256));

  const TTiltScale Tilt = ReadTiltScale(Device);
  TWatch W(Tilt);
  W.Observer = Options.Observer;
  W.Guide = Options.Guide;
  W.Mask = Log.lcPktData;
  W.ButtonsReported = recording::ReportsButtons(Reported);
  if (W.Guide) MakeGuideFonts(W);
  W.Pad = std::string("Move the pen over this pad.\n\nWatching ") +
          (DeviceName.empty() ? std::string("the tablet") : DeviceName) + " for " +
          std::to_string(Options.Seconds) +
          " s; close this window or press Ctrl+C in the console to stop early.";
  g_Watch = &W;
  W.Window = MakeWindow();
  if (!W.Window) {
    // Not 1, which says the arguments were wrong: there is nothing to open a context on.
    const DWORD Error = GetLastError();
    g_Watch = nullptr;
    ErrorLine("cannot create the watch window (error " + std::to_string(Error) +
              "), so no context to watch the tablet with");
    return 3;
  }
  auto Open = [&] { W.Context = WinTab.WTOpenA(W.Window, &Log, TRUE); };
  if (!CallDriver("WTOpenA", Open) || !W.Context) {
    DestroyWindow(W.Window);
    g_Watch = nullptr;
    ErrorLine("the driver opened no context on the watch window");
    return 3;
  }
  int QueueSize = 0;
  auto Queue = [&] { QueueSize = WinTab.WTQueueSizeGet ? WinTab.WTQueueSizeGet(W.Context) : 0; };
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
      auto Set = [&] { Granted = WinTab.WTQueueSizeSet(W.Context, Size) != FALSE; };
      CallDriver("WTQueueSizeSet", Set);
      // Halves, but tries the size the context had before going below it.
      Size = Size > QueueSize && Size / 2 < QueueSize ? QueueSize : Size / 2;
    }
    if (!Granted) {
      auto Close = [&] { WinTab.WTClose(W.Context); };
      CallDriver("WTClose", Close);
      W.Context = nullptr;
      if (!CallDriver("WTOpenA", Open) || !W.Context) {
        DestroyWindow(W.Window);
        g_Watch = nullptr;
        ErrorLine("the driver opened no context on the watch window the second time");
        return 3;
      }
    }
    CallDriver("WTQueueSizeGet", Queue);
  }
  // On top of the context order, so no other program's context takes the packets.
  BOOL OnTop = FALSE;
  auto Overlap = [&] { OnTop = WinTab.WTOverlap ? WinTab.WTOverlap(W.Context, TRUE) : FALSE; };
  CallDriver("WTOverlap", Overlap);
  if (!g_Ended) g_Ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_WatchWindow = W.Window;
  if (W.Observer) W.Observer->Opened(W.Context, Log, QueueSize);
  // The guide's clock starts with the pen's packets, not before.
  if (W.Guide && !W.Guide->Tick(W.View)) W.Closed = true;
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);

  const std::string Where = std::string("move the pen over the window \"") + kWindowTitle + "\"";
  TValue Start = TValue::MakeObject();
  Start.Add("type", "", TValue::Str("start"));
  Start.Add("seconds", "", TValue::Unsigned(Options.Seconds));
  const TValue DeviceText = TValue::Str(ToUtf8(DeviceName));
  Start.Add("device", "", DeviceText);
  Start.Add("queueSize", "", TValue::Unsigned(static_cast<unsigned>(std::max(QueueSize, 0))));
  Start.Add("onTop", "", TValue::Boolean(OnTop != FALSE));
  Start.Add("tiltReported", "", TValue::Boolean(Tilt.Reported));
  if (Options.Json) {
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

  LARGE_INTEGER Frequency, Begin;
  QueryPerformanceFrequency(&Frequency);
  QueryPerformanceCounter(&Begin);
  const auto WriteSummary = [&](double Seconds) {
    const TValue Summary = W.Stats.Summary(Seconds);
    DataLine(Options.Json ? RenderJson(Summary, true) : TWatchStats::TextLine(Summary));
    if (W.Faults)
      ErrorLine("the driver faulted " + std::to_string(W.Faults) +
                " times while handing out packets");
  };
  // A driver that hangs mid-watch still gets its summary of what came before.
  SetTimeoutReport(
      [&](const std::string&) { WriteSummary(SecondsSince(Begin.QuadPart, Frequency.QuadPart)); });
  bool Ended = false;
  W.End = [&] {
    if (Ended) return;
    Ended = true;
    const double Total = SecondsSince(Begin.QuadPart, Frequency.QuadPart);
    auto Close = [&] { WinTab.WTClose(W.Context); };
    CallDriver("WTClose", Close);
    SetTimeoutReport(nullptr);
    g_WatchWindow = nullptr;
    WriteSummary(Total);
    if (Options.OnEnd) Options.OnEnd();
    SetEvent(g_Ended);
  };
  unsigned Lines = 0;
  double LastLine = 0, LastTick = 0;
  while (!W.Closed && Lines < Options.Seconds) {
    const double Elapsed = SecondsSince(Begin.QuadPart, Frequency.QuadPart);
    if (W.Guide && Elapsed - LastTick >= kGuideTickS) {
      LastTick = Elapsed;
      TWatchGuide::TView View;
      if (!W.Guide->Tick(View)) W.Closed = true;
      if (View.Step != W.View.Step || View.Instruction != W.View.Instruction ||
          View.Progress != W.View.Progress || View.Now != W.View.Now || View.Seen != W.View.Seen) {
        W.View = std::move(View);
        InvalidateRect(W.Window, nullptr, FALSE);
      }
      continue;
    }
    double Due = Lines + 1.0;
    if (Elapsed >= Due) {
      ++Lines;
      const TValue Line = W.Stats.TakeInterval(Elapsed - LastLine, Lines);
      LastLine = Elapsed;
      DataLine(Options.Json ? RenderJson(Line, true) : TWatchStats::TextLine(Line));
      continue;
    }
    if (W.Guide) Due = std::min(Due, LastTick + kGuideTickS);
    const DWORD Wait = static_cast<DWORD>((Due - Elapsed) * 1000.0) + 1;
    MsgWaitForMultipleObjectsEx(0, nullptr, Wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG Msg;
    for (int I = 0; I < kMessagesPerRound && PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE); ++I) {
      if (Msg.message == WM_QUIT) {
        W.Closed = true;
        break;
      }
      TranslateMessage(&Msg);
      DispatchMessageA(&Msg);
    }
  }
  W.End();
  g_Watch = nullptr;
  DestroyWindow(W.Window);
  if (W.Font) DeleteObject(W.Font);
  if (W.BigFont) DeleteObject(W.BigFont);
  // The handler stays until the end is written: removing it waits for a
  // handler that is running, and that one waits for the end.
  SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
  return 0;
}

}  // namespace

int RunWatch(const TWatchOptions& Options) {
  const int Code = Watch(Options);
  // Whatever ended the watch, a close handler waiting for it may now let go.
  if (g_Ended) SetEvent(g_Ended);
  return Code;
}

}  // namespace infotool
