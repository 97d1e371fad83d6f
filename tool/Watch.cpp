#include "Watch.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "DriverCall.h"
#include "InfoText.h"
#include "Output.h"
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

// Runs a driver call with faults caught; false when it faulted.
template <class F>
bool Guarded(F& Call) {
  return drivercall::Run([](void* P) { (*static_cast<F*>(P))(); }, &Call);
}

struct TWatch {
  HWND Window = nullptr;
  HCTX Context = nullptr;
  TWatchStats Stats;
  bool Closed = false;
  std::string Pad;  // what the window says
  std::uint64_t Faults = 0;
  TWatchObserver* Observer = nullptr;

  explicit TWatch(TTiltScale Tilt) : Stats(Tilt) {}

  void OnPacket(WPARAM Serial, LPARAM Handle) {
    if (reinterpret_cast<HCTX>(Handle) != Context) return;
    TTabletPacket Packet{};
    BOOL Found = FALSE;
    auto Call = [&] { Found = WinTab.WTPacket(Context, static_cast<UINT>(Serial), &Packet); };
    if (!Guarded(Call)) {
      ++Faults;
      Found = FALSE;
    }
    Stats.Packet({static_cast<std::uint32_t>(Serial), static_cast<std::uint32_t>(GetMessageTime()),
                  Found != FALSE, Packet.pkStatus, Packet.pkCursor,
                  static_cast<std::uint32_t>(Packet.pkButtons), Packet.pkNormalPressure,
                  Packet.pkOrientation.orAzimuth, Packet.pkOrientation.orAltitude});
    if (Observer) Observer->Packet(static_cast<std::uint32_t>(Serial), Found != FALSE, Packet);
  }
};

TWatch* g_Watch = nullptr;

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
    if (reinterpret_cast<HCTX>(wParam) == W->Context) W->Stats.Proximity(LOWORD(lParam) != 0);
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
      if (W) DrawTextA(DC, W->Pad.c_str(), -1, &R, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
      EndPaint(Window, &Paint);
      return 0;
    }
    case WM_CLOSE:
      if (W) W->Closed = true;
      return 0;
    default:
      return DefWindowProcA(Window, Msg, wParam, lParam);
  }
}

BOOL WINAPI OnConsoleControl(DWORD) {
  if (TWatch* W = g_Watch) PostMessageA(W->Window, WM_CLOSE, 0, 0);
  return TRUE;
}

// The device's orientation axes, if it reports any, as degrees per count.
TTiltScale ReadTiltScale(std::uint32_t Device) {
  TTiltScale Tilt;
  std::vector<std::uint8_t> Item;
  try {
    Item = wintabdriver::ReadItem(WTI_DEVICES + Device, DVC_ORIENTATION);
  } catch (const std::exception&) {
    return Tilt;
  }
  if (Item.size() < 2 * sizeof(AXIS)) return Tilt;
  AXIS Axes[2];
  std::memcpy(Axes, Item.data(), sizeof(Axes));
  if (Axes[0].axMax == 0 && Axes[1].axMax == 0) return Tilt;
  Tilt.Reported = true;
  // Units of a circle: the resolution is counts per full turn. Otherwise
  // the usual tenths of a degree.
  auto PerCount = [](const AXIS& A) {
    if (A.axUnits == TU_CIRCLE && A.axResolution > 0) return 360.0 * 65536.0 / A.axResolution;
    return 0.1;
  };
  Tilt.AzimuthDegrees = PerCount(Axes[0]);
  Tilt.AltitudeDegrees = PerCount(Axes[1]);
  return Tilt;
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

int RunWatch(const TWatchOptions& Options) {
  if (!WinTab.WTOpenA || !WinTab.WTClose || !WinTab.WTPacket) {
    ErrorLine(
        "no Wintab driver found (wintab32.dll): the library lacks WTOpenA, WTClose or "
        "WTPacket, which watching needs");
    return 2;
  }
  LOGCONTEXTA Log{};
  try {
    const std::vector<std::uint8_t> Item = wintabdriver::ReadItem(WTI_DEFCONTEXT, 0);
    std::memcpy(&Log, Item.data(), std::min(Item.size(), sizeof(Log)));
  } catch (const std::exception&) {
    // opened from a blank record: the driver fills in its defaults
  }
  std::strncpy(Log.lcName, kContextName, LCNAMELEN - 1);
  Log.lcName[LCNAMELEN - 1] = 0;
  Log.lcOptions |= CXO_SYSTEM | CXO_MESSAGES | CXO_CSRMESSAGES;
  Log.lcPktData = kPacketDataMask;
  Log.lcPktMode = 0;  // every item absolute: buttons come as a bit field
  Log.lcMoveMask = kPacketDataMask;
  Log.lcBtnDnMask = Log.lcBtnUpMask = 0xFFFFFFFF;
  Log.lcMsgBase = WT_DEFBASE;
  const std::uint32_t Device = Log.lcDevice < 16 ? Log.lcDevice : 0;

  std::string DeviceName;
  try {
    const std::vector<std::uint8_t> Name = wintabdriver::ReadItem(WTI_DEVICES + Device, DVC_NAME);
    DeviceName = infotext::Text(Name.data(), std::min<std::size_t>(Name.size(), 256));
  } catch (const std::exception&) {
  }

  const TTiltScale Tilt = ReadTiltScale(Device);
  TWatch W(Tilt);
  W.Observer = Options.Observer;
  W.Pad = std::string("Move the pen over this pad.\n\nWatching ") +
          (DeviceName.empty() ? std::string("the tablet") : DeviceName) + " for " +
          std::to_string(Options.Seconds) +
          " s; close this window or press Ctrl+C in the console to stop early.";
  g_Watch = &W;
  W.Window = MakeWindow();
  if (!W.Window) {
    g_Watch = nullptr;
    ErrorLine("cannot create the watch window (error " + std::to_string(GetLastError()) + ")");
    return 1;
  }
  auto Open = [&] { W.Context = WinTab.WTOpenA(W.Window, &Log, TRUE); };
  if (!Guarded(Open) || !W.Context) {
    DestroyWindow(W.Window);
    g_Watch = nullptr;
    ErrorLine("the driver opened no context on the watch window");
    return 3;
  }
  // On top of the context order, so no other program's context takes the packets.
  BOOL OnTop = FALSE;
  auto Overlap = [&] { OnTop = WinTab.WTOverlap ? WinTab.WTOverlap(W.Context, TRUE) : FALSE; };
  Guarded(Overlap);
  int QueueSize = 0;
  auto Queue = [&] { QueueSize = WinTab.WTQueueSizeGet ? WinTab.WTQueueSizeGet(W.Context) : 0; };
  Guarded(Queue);
  if (W.Observer) W.Observer->Opened(W.Context, Log, QueueSize);
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);

  const std::string Where = std::string("move the pen over the window \"") + kWindowTitle + "\"";
  TValue Start = TValue::MakeObject();
  Start.Add("type", "", TValue::Str("start"));
  Start.Add("seconds", "", TValue::Unsigned(Options.Seconds));
  Start.Add("device", "", TValue::Str(DeviceName));
  Start.Add("queueSize", "", TValue::Unsigned(static_cast<unsigned>(std::max(QueueSize, 0))));
  Start.Add("onTop", "", TValue::Boolean(OnTop != FALSE));
  Start.Add("tiltReported", "", TValue::Boolean(Tilt.Reported));
  if (Options.Json) {
    DataLine(RenderJson(Start, ToUtf8, true));
    ErrorLine("watching for " + std::to_string(Options.Seconds) + " s: " + Where);
  } else {
    DataLine("Watching " + (DeviceName.empty() ? std::string("the tablet") : DeviceName) + " for " +
             std::to_string(Options.Seconds) + " s: " + Where + ".");
    DataLine(
        "Driver queue: " + (QueueSize > 0 ? std::to_string(QueueSize) + " packets" : "unknown") +
        "; context " + (OnTop ? "on top" : "not brought to the top") + "; tilt " +
        (Tilt.Reported ? "reported" : "not reported") + ".");
  }

  LARGE_INTEGER Frequency, Begin;
  QueryPerformanceFrequency(&Frequency);
  QueryPerformanceCounter(&Begin);
  unsigned Lines = 0;
  double LastLine = 0;
  while (!W.Closed && Lines < Options.Seconds) {
    const double Elapsed = SecondsSince(Begin.QuadPart, Frequency.QuadPart);
    const double Due = Lines + 1.0;
    if (Elapsed >= Due) {
      ++Lines;
      const TValue Line = W.Stats.TakeInterval(Elapsed - LastLine, Lines);
      LastLine = Elapsed;
      DataLine(Options.Json ? RenderJson(Line, ToUtf8, true) : TWatchStats::TextLine(Line));
      continue;
    }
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
  const double Total = SecondsSince(Begin.QuadPart, Frequency.QuadPart);
  auto Close = [&] { WinTab.WTClose(W.Context); };
  Guarded(Close);
  SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
  DestroyWindow(W.Window);
  g_Watch = nullptr;
  const TValue Summary = W.Stats.Summary(Total);
  DataLine(Options.Json ? RenderJson(Summary, ToUtf8, true) : TWatchStats::TextLine(Summary));
  if (W.Faults)
    ErrorLine("the driver faulted " + std::to_string(W.Faults) +
              " times while handing out packets");
  return 0;
}

}  // namespace infotool
