#include "PL_WinTab.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "DriverCall.h"
#include "Form.h"
#include "InfoText.h"

namespace {

// Options, packet items, button masks and message base this component's
// context is opened with.
constexpr std::uint32_t kContextOptions = CXO_SYSTEM | CXO_MESSAGES | CXO_CSRMESSAGES;
constexpr std::uint32_t kButtonMask = 0xFF;

HMODULE LoadDriverLibrary() { return wintabdriver::LoadDriver(); }

// Drivers give a new context a small queue, often 8 packets: at 1000 packets
// a second any stall of the window longer than 8 ms loses packets. A bigger
// queue is asked for; drivers cap it, and a refused size leaves the context
// without a queue, so the request steps down until one is granted.
constexpr int kWantedQueueSize = 128;

bool CalledEntryPointsPresent() {
  return WinTab.WTInfoA && WinTab.WTOpenA && WinTab.WTClose && WinTab.WTPacket && WinTab.WTEnable &&
         WinTab.WTGetA;
}

}  // namespace

TPelkWinTab::TPelkWinTab(TComponent* AOwner) : TComponent(AOwner) {
  auto* Form = dynamic_cast<TForm*>(AOwner);
  if (!Form) throw std::invalid_argument("TPelkWinTab must be owned by a form");
  OwnerForm = Form;
  OwnerHandle = Form->Handle();
}

// Every driver call the component makes goes through here: a fault the
// driver does not handle itself makes the call answer Failed, and the
// operation under way reports it once it is done.
template <class R, class F>
R TPelkWinTab::CallDriver(const char* Name, R Failed, F&& Call) {
  R Result = Failed;
  if (drivercall::Guarded([&] { Result = Call(); })) return Result;
  NoteFault(Name);
  return Failed;
}

void TPelkWinTab::NoteFault(const char* Name) {
  ++Faults;
  PendFault(Name);
}

void TPelkWinTab::PendFault(const char* Name) {
  if (PendingFaults.find(Name) != std::string::npos) return;
  if (!PendingFaults.empty()) PendingFaults += ", ";
  PendingFaults += Name;
}

void TPelkWinTab::ReportFaults() {
  if (PendingFaults.empty()) return;
  const std::string Text = "The tablet driver failed in " + PendingFaults + ".";
  PendingFaults.clear();
  throw std::runtime_error(Text);
}

TPelkWinTab::~TPelkWinTab() {
  if (IsActive) TearDown();
  if (LibHandle) {
    FreeLibrary(LibHandle);
    LibHandle = nullptr;
  }
}

void TPelkWinTab::SetActive(bool Value) {
  PendingFaults.clear();
  if (Value) {
    if (IsActive) return;
    LibHandle = LoadDriverLibrary();
    if (!LibHandle) return;
    BindEntryPoints();
    // A driver without one of the calls this component makes is treated as
    // no driver at all; so is a window that no longer exists.
    if (!CalledEntryPointsPresent() || !OwnerForm->HandleAllocated()) {
      FreeLibrary(LibHandle);
      LibHandle = nullptr;
      return;
    }
    OwnerForm->AddMessageHook(this);
    IsActive = true;
    PacketFaultReported = false;
    LoadDefaultContext(Context);
    Context.lcOptions |= kContextOptions;
    Context.lcPktData = kPacketDataMask;
    Context.lcBtnDnMask = kButtonMask;
    Context.lcBtnUpMask = kButtonMask;
    Context.lcMsgBase = WT_DEFBASE;
    OpenContext(Context, true);
    ReadGrant();
    // Some drivers' queue calls are stubs that refuse every size and answer 0
    // while packets come all the same: the tablet stays on, the report says
    // what the driver answered, and the packets show whether any arrive.
    std::string QueueNote;
    if (!EnsureQueue())
      QueueNote =
          "The tablet driver refused every packet queue size for the tablet's context, "
          "and after the context was opened again it answers that its queue holds " +
          std::to_string(QueueAnswer) +
          " packets. The tablet stays on: the status bar shows whether packets arrive.";
    if (OnStart) OnStart(this);
    if (!QueueNote.empty()) {
      if (!PendingFaults.empty())
        QueueNote += " The tablet driver also failed in " + PendingFaults + ".";
      PendingFaults.clear();
      throw std::runtime_error(QueueNote);
    }
  } else {
    if (IsActive) TearDown();
    if (LibHandle) {
      FreeLibrary(LibHandle);
      LibHandle = nullptr;
    }
    if (OnStop) OnStop(this);
  }
  ReportFaults();
}

bool TPelkWinTab::WineBuiltinDriver() const {
  if (LibHandle) return wintabdriver::WineBuiltin(LibHandle);
  // Off, or a switch-on that failed (as Wine's own driver does without an X
  // tablet): the driver a switch-on would load.
  HMODULE Module = wintabdriver::LoadDriver();
  const bool Builtin = wintabdriver::WineBuiltin(Module);
  if (Module) FreeLibrary(Module);
  return Builtin;
}

// Asks for a bigger queue; false when every size down to 1 was refused,
// which by Wintab's convention leaves the context without a queue.
bool TPelkWinTab::EnlargeQueue() {
  if (!WinTab.WTQueueSizeSet) return true;
  const int Current =
      WinTab.WTQueueSizeGet
          ? CallDriver("WTQueueSizeGet", 0, [&] { return WinTab.WTQueueSizeGet(CtxHandle); })
          : 0;
  if (Current >= kWantedQueueSize) return true;
  for (int Size = kWantedQueueSize; Size > 0;) {
    if (CallDriver("WTQueueSizeSet", FALSE, [&] { return WinTab.WTQueueSizeSet(CtxHandle, Size); }))
      return true;
    // Halves, but tries the size the context had before going below it.
    Size = Size > Current && Size / 2 < Current ? Current : Size / 2;
  }
  return false;
}

// True when the open context has a queue (or there is no context, as when
// the driver refused the open). A context left without one is opened anew,
// which gives it the driver's default queue back.
bool TPelkWinTab::EnsureQueue() {
  QueueAnswer = 0;
  if (!CtxHandle || EnlargeQueue()) return true;
  CloseContext();
  OpenContext(Context, true);
  ReadGrant();
  if (!CtxHandle) return true;  // no context: the open's own report says so
  if (!WinTab.WTQueueSizeGet) return true;
  QueueAnswer = CallDriver("WTQueueSizeGet", 0, [&] { return WinTab.WTQueueSizeGet(CtxHandle); });
  return QueueAnswer > 0;
}

// Disables and closes the context and unhooks the window; the library stays.
void TPelkWinTab::TearDown() {
  EnableContext(false);
  CloseContext();
  Unhook();
  IsActive = false;
  Granted = 0;
}

void TPelkWinTab::Unhook() { OwnerForm->RemoveMessageHook(this); }

bool TPelkWinTab::Enabled() {
  if (!IsActive) return false;
  // A driver that faults half way through leaves the record as it was.
  LOGCONTEXTA Record = Context;
  const BOOL Read = CallDriver("WTGetA", FALSE, [&] { return WinTab.WTGetA(CtxHandle, &Record); });
  if (Read) Context = Record;
  ReportFaults();
  return Read != FALSE;
}

void TPelkWinTab::SetEnabled(bool Value) {
  if (!IsActive) return;
  EnableContext(Value);
  ReportFaults();
}

void TPelkWinTab::EnableContext(bool Value) {
  // The answer is ignored: there is nothing to do about a refusal.
  CallDriver("WTEnable", FALSE, [&] { return WinTab.WTEnable(CtxHandle, Value ? TRUE : FALSE); });
}

void TPelkWinTab::BindEntryPoints() { wintabdriver::BindEntryPoints(LibHandle); }

// Read at its reported size, so a driver whose record is larger cannot
// write past ours; a failed read leaves what the record held.
void TPelkWinTab::LoadDefaultContext(LOGCONTEXTA& Record) {
  try {
    const std::vector<std::uint8_t> Item = ReadItem(WTI_DEFCONTEXT, 0);
    if (!Item.empty()) std::memcpy(&Record, Item.data(), std::min(Item.size(), sizeof(Record)));
  } catch (const std::runtime_error&) {
    // A fault (counted by ReadItem): the open goes on, and the switch-on reports it.
    PendFault("WTInfoA");
  } catch (...) {
    // not looked at, as WTInfoA's result is not: the open goes on
  }
}

void TPelkWinTab::OpenContext(LOGCONTEXTA Record, bool Enable) {
  if (!IsActive) return;
  CtxHandle = CallDriver("WTOpenA", HCTX{}, [&] {
    return WinTab.WTOpenA(OwnerHandle, &Record, Enable ? TRUE : FALSE);
  });
}

void TPelkWinTab::ReadGrant() {
  Granted = 0;
  LOGCONTEXTA Record{};
  if (CtxHandle && CallDriver("WTGetA", FALSE, [&] { return WinTab.WTGetA(CtxHandle, &Record); }))
    Granted = Record.lcPktData;
}

void TPelkWinTab::CloseContext() {
  CallDriver("WTClose", FALSE, [&] { return WinTab.WTClose(CtxHandle); });
  CtxHandle = nullptr;
}

void TPelkWinTab::HookMessage(UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (Msg >= WT_PACKET && Msg <= WT_CSRCHANGE) TabletWndProc(Msg, wParam, lParam);
}

void TPelkWinTab::TabletWndProc(UINT Msg, WPARAM wParam, LPARAM lParam) {
  // Only the low 32 bits of lParam carry the two 16-bit halves.
  const auto Low = static_cast<std::uint32_t>(static_cast<DWORD_PTR>(lParam) & 0xFFFFu);
  const auto High = static_cast<std::uint32_t>((static_cast<DWORD_PTR>(lParam) >> 16) & 0xFFFFu);
  switch (Msg) {
    case WT_PACKET:
    case WT_CSRCHANGE: {
      const TPacketEvent& Event = Msg == WT_PACKET ? OnPacket : OnCSRChange;
      if (!Event) break;
      const unsigned FaultsBefore = Faults;
      // Into guarded room: a driver that writes past the record is a fault of
      // the driver, never damage to the component.
      if (!PacketGuard.Arm(kPacketDataSize)) break;
      BOOL Got = CallDriver("WTPacket", FALSE, [&] {
        return WinTab.WTPacket(reinterpret_cast<HCTX>(lParam), static_cast<UINT>(wParam),
                               PacketGuard.Data());
      });
      if (Got && PacketGuard.Overrun()) {
        NoteFault("WTPacket");
        Got = FALSE;
      }
      if (Got) std::memcpy(&PacketBuffer, PacketGuard.Data(), kPacketDataSize);
      if (!Got) {
        // A faulting driver faults on every packet, often: one report a switch-on.
        if (Faults != FaultsBefore && !PacketFaultReported) {
          PacketFaultReported = true;
          ReportFaults();
        }
        PendingFaults.clear();
        break;
      }
      Event(this, reinterpret_cast<HWND>(wParam), reinterpret_cast<HWND>(lParam), PacketBuffer);
      break;
    }
    case WT_CTXOPEN:
    case WT_CTXCLOSE:
    case WT_CTXUPDATE:
    case WT_CTXOVERLAP: {
      const TCTXEvent* Events[] = {&OnContextOpen, &OnContextClose, &OnContextUpdate,
                                   &OnContextOverlap};
      const TCTXEvent& Event = *Events[Msg - WT_CTXOPEN];
      if (Event) Event(this, static_cast<UINT_PTR>(wParam), static_cast<std::uint32_t>(lParam));
      break;
    }
    case WT_PROXIMITY:
      if (OnProximity) OnProximity(this, reinterpret_cast<HWND>(wParam), Low != 0);
      break;
    case WT_INFOCHANGE:
      if (OnInfoChange) OnInfoChange(this, reinterpret_cast<HWND>(wParam), Low, High);
      break;
    default:
      break;
  }
}

// ---- information queries

UINT TPelkWinTab::DriverInfo(std::uint32_t Category, std::uint32_t Index, void* Output) {
  return wintabdriver::Info(Category, Index, Output);
}

// The driver layer raises std::runtime_error for a fault in WTInfoA (and
// only for that); it is counted here and passed on.
std::vector<std::uint8_t> TPelkWinTab::ReadItem(std::uint32_t Category, std::uint32_t Index) {
  try {
    return wintabdriver::ReadItem(Category, Index);
  } catch (const std::runtime_error&) {
    ++Faults;
    throw;
  }
}

std::uint32_t TPelkWinTab::ReadDword(std::uint32_t Category, std::uint32_t Index) {
  try {
    return wintabdriver::ReadDword(Category, Index);
  } catch (const std::runtime_error&) {
    ++Faults;
    throw;
  }
}

std::string TPelkWinTab::InfoString(std::uint32_t Category, std::uint32_t Index) {
  const std::vector<std::uint8_t> Buffer = ReadItem(Category, Index);
  return infotext::Text(Buffer.data(), Buffer.size());
}

std::uint32_t TPelkWinTab::InfoCardinal(std::uint32_t Category, std::uint32_t Index) {
  return ReadDword(Category, Index);
}

std::int32_t TPelkWinTab::InfoInteger(std::uint32_t Category, std::uint32_t Index) {
  return static_cast<std::int32_t>(ReadDword(Category, Index));
}

std::string TPelkWinTab::InfoVersion(std::uint32_t Category, std::uint32_t Index) {
  return infotext::Version(ReadDword(Category, Index));
}

std::string TPelkWinTab::InfoAsText(std::uint32_t Category, std::uint32_t Index, TInfoKind Kind) {
  if (!IsActive) return {};
  try {
    switch (Kind) {
      case ikString:
        return InfoString(Category, Index);
      case ikVersion:
        return InfoVersion(Category, Index);
      case ikSigned:
        return infotext::Signed(InfoInteger(Category, Index));
      default:
        return infotext::Unsigned(InfoCardinal(Category, Index));
    }
  } catch (...) {
    return {};
  }
}

std::vector<std::uint8_t> TPelkWinTab::InfoBuffer(std::uint32_t Category, std::uint32_t Index) {
  if (!IsActive) return {};
  return ReadItem(Category, Index);
}

void TPelkWinTab::GetPressureRange(TPressureRange& Range) {
  if (!IsActive) return;
  const std::vector<std::uint8_t> Buffer = InfoBuffer(WTI_DEVICES, DVC_NPRESSURE);
  if (Buffer.size() < sizeof(AXIS)) return;
  AXIS Axis;
  std::memcpy(&Axis, Buffer.data(), sizeof(Axis));
  Range.Min = Axis.axMin;
  Range.Max = Axis.axMax;
  Range.Units = Axis.axUnits;
  Range.Resolution = Axis.axResolution;
}

std::string TPelkWinTab::WinTabId() {
  return IsActive ? InfoString(WTI_INTERFACE, IFC_WINTABID) : kNoActiveTablet;
}
std::string TPelkWinTab::SpecVersion() {
  return IsActive ? InfoVersion(WTI_INTERFACE, IFC_SPECVERSION) : "0";
}
std::string TPelkWinTab::ImplVersion() {
  return IsActive ? InfoVersion(WTI_INTERFACE, IFC_IMPLVERSION) : "0";
}
std::uint32_t TPelkWinTab::NDevices() {
  return IsActive ? InfoCardinal(WTI_INTERFACE, IFC_NDEVICES) : 0;
}
std::uint32_t TPelkWinTab::NCursors() {
  return IsActive ? InfoCardinal(WTI_INTERFACE, IFC_NCURSORS) : 0;
}
std::uint32_t TPelkWinTab::NContexts() {
  return IsActive ? InfoCardinal(WTI_INTERFACE, IFC_NCONTEXTS) : 0;
}
std::uint32_t TPelkWinTab::Contexts() {
  return IsActive ? InfoCardinal(WTI_STATUS, STA_CONTEXTS) : 0;
}
std::uint32_t TPelkWinTab::PktRate() {
  return IsActive ? InfoCardinal(WTI_STATUS, STA_PKTRATE) : 0;
}
std::string TPelkWinTab::DeviceName() {
  return IsActive ? InfoString(WTI_DEVICES, DVC_NAME) : kNoActiveTablet;
}
std::string TPelkWinTab::CursorName() {
  return IsActive ? InfoString(WTI_CURSORS, CSR_NAME) : kNoActiveTablet;
}
std::string TPelkWinTab::ExtensionName() {
  return IsActive ? InfoString(WTI_EXTENSIONS, EXT_NAME) : kNoActiveTablet;
}
