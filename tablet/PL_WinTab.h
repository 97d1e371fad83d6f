// The tablet component: loads the Wintab driver, opens one system context on
// its owner form's window and turns the driver's messages into events.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Component.h"
#include "Form.h"
#include "GuardedBuffer.h"
#include "WintabDriver.h"
#include "WintabEntryPoints.h"
#include "WintabTypes.h"

// What the inactive component answers for its text identity properties.
inline constexpr char kNoActiveTablet[] = "No active Tablet found";

enum TInfoKind : std::uint8_t { ikUnsigned = 0, ikString = 1, ikVersion = 2, ikSigned = 3 };

// The first device's normal-pressure axis, laid out as AXIS.
struct TPressureRange {
  std::int32_t Min;
  std::int32_t Max;
  std::uint32_t Units;
  FIX32 Resolution;
};
static_assert(sizeof(TPressureRange) == sizeof(AXIS));

using TPacketEvent = std::function<void(TObject* Sender, HWND PacketSerial, HWND Handle,
                                        const TTabletPacket& Packet)>;
using TCTXEvent = std::function<void(TObject* Sender, UINT_PTR CTXHandle, std::uint32_t Flags)>;
using TProximityEvent = std::function<void(TObject* Sender, HWND CTXHandle, bool Enter)>;
using TInfoChangedEvent = std::function<void(TObject* Sender, HWND ManagerHandle,
                                             std::uint32_t Category, std::uint32_t Index)>;

class TPelkWinTab : public TComponent, private TMessageHook {
 public:
  // The owner must be a form; its window is fetched here, once.
  explicit TPelkWinTab(TComponent* AOwner);
  ~TPelkWinTab() override;

  bool Active() const { return IsActive; }
  void SetActive(bool Value);
  bool Enabled();
  void SetEnabled(bool Value);
  std::string WinTabId();
  void SetWinTabId(const std::string& Value) { WinTabIdText = Value; }
  std::string SpecVersion();
  std::string ImplVersion();
  std::uint32_t NDevices();
  std::uint32_t NCursors();
  std::uint32_t NContexts();
  std::uint32_t Contexts();
  std::uint32_t PktRate();
  std::string DeviceName();
  std::string CursorName();
  std::string ExtensionName();

  TNotifyEvent OnStart;
  TNotifyEvent OnStop;
  TPacketEvent OnPacket;
  TPacketEvent OnCSRChange;
  TCTXEvent OnContextOpen;
  TCTXEvent OnContextClose;
  TCTXEvent OnContextUpdate;
  TCTXEvent OnContextOverlap;
  TProximityEvent OnProximity;
  TInfoChangedEvent OnInfoChange;

  // Information queries that test the active flag themselves.
  std::string InfoAsText(std::uint32_t Category, std::uint32_t Index, TInfoKind Kind);
  // The raw item, exactly as many bytes as the driver reported; empty while
  // inactive or when the driver has no such item.
  std::vector<std::uint8_t> InfoBuffer(std::uint32_t Category, std::uint32_t Index);
  // Left untouched while inactive or when the driver reports fewer than 16 bytes.
  void GetPressureRange(TPressureRange& Range);

  // Direct driver reads; callers test the active flag first.
  std::string InfoString(std::uint32_t Category, std::uint32_t Index);
  std::uint32_t InfoCardinal(std::uint32_t Category, std::uint32_t Index);
  std::int32_t InfoInteger(std::uint32_t Category, std::uint32_t Index);
  std::string InfoVersion(std::uint32_t Category, std::uint32_t Index);

  // Whether the owner window's messages come here now.
  bool HookedToOwner() const { return OwnerForm && OwnerForm->HasMessageHook(this); }

  // The context record the context was opened with (as the driver last filled it).
  const LOGCONTEXTA& ContextRecord() const { return Context; }
  // The packet fields the driver granted the open context (read back with
  // WTGetA at switch-on); 0 while inactive or where the driver did not say.
  // Packets are read as the fixed record this program is built on, so
  // fields granted otherwise are read wrongly: the report names them.
  WTPKT GrantedPacketData() const { return Granted; }

  // Driver calls that raised a fault the driver did not handle itself, since
  // construction. Such a call counts as failed; the operation that made it
  // finishes and then reports it with an error (a packet's fault only once
  // per switch-on: the packet is skipped and later ones are just counted).
  unsigned DriverFaults() const { return Faults; }

  // Whether the driver (the one switched on, or else the one a switch-on
  // would load) is Wine's own wintab32 rather than the file it was found as.
  bool WineBuiltinDriver() const;

 private:
  bool IsActive = false;
  HWND OwnerHandle = nullptr;
  TForm* OwnerForm = nullptr;  // whose window's messages come here while active
  LOGCONTEXTA Context{};
  TTabletPacket PacketBuffer{};
  wintabdriver::TGuardedBuffer PacketGuard;  // what WTPacket writes into
  WTPKT Granted = 0;
  std::string WinTabIdText;
  HMODULE LibHandle = nullptr;
  HCTX CtxHandle = nullptr;
  unsigned Faults = 0;
  std::string PendingFaults;  // entry points that faulted since the last report
  bool PacketFaultReported = false;

  void BindEntryPoints();
  void LoadDefaultContext(LOGCONTEXTA& Record);
  void OpenContext(LOGCONTEXTA Record, bool Enable);
  void CloseContext();
  void ReadGrant();
  void EnableContext(bool Value);
  bool EnlargeQueue();
  bool EnsureQueue();
  int QueueAnswer = 0;  // what WTQueueSizeGet said after every size was refused
  template <class R, class F>
  R CallDriver(const char* Name, R Failed, F&& Call);
  void NoteFault(const char* Name);
  void PendFault(const char* Name);
  void ReportFaults();
  void TabletWndProc(UINT Msg, WPARAM wParam, LPARAM lParam);
  void HookMessage(UINT Msg, WPARAM wParam, LPARAM lParam) override;
  void HookDetached() override {}
  void Unhook();
  void TearDown();
  UINT DriverInfo(std::uint32_t Category, std::uint32_t Index, void* Output);
  std::vector<std::uint8_t> ReadItem(std::uint32_t Category, std::uint32_t Index);
  std::uint32_t ReadDword(std::uint32_t Category, std::uint32_t Index);
};
