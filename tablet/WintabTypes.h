// Our own declarations of the Wintab interface: numbers, records and the
// packet layout this program asks for. No Windows header is needed, so the
// screen-free code and native Linux builds can use it too.
#pragma once

#include <cstddef>
#include <cstdint>

// Opaque handle types; pointer-sized, as a driver writes them.
struct HCTX__ {
  // The member is never read; a separate struct for each handle keeps the compiler from accepting
  // an HMGR where an HCTX is due.
  int unused;
};
using HCTX = HCTX__*;
struct HMGR__ {
  int unused;
};
using HMGR = HMGR__*;
struct HWTHOOK__ {
  int unused;
};
using HWTHOOK = HWTHOOK__*;

using FIX32 = std::uint32_t;
using WTPKT = std::uint32_t;

// Information categories.
constexpr std::uint32_t WTI_INTERFACE = 1;
constexpr std::uint32_t WTI_STATUS = 2;
// Read with index 0, which asks for the whole LOGCONTEXTA instead of one field; LoadDefaultContext
// relies on that.
constexpr std::uint32_t WTI_DEFCONTEXT = 3;
constexpr std::uint32_t WTI_DEFSYSCTX = 4;
// From here on a category is a base to which a device, cursor or extension number is added: 100 is
// the first device, 101 the second. The component passes the bare bases, so it describes the first
// of each.
constexpr std::uint32_t WTI_DEVICES = 100;
constexpr std::uint32_t WTI_CURSORS = 200;
constexpr std::uint32_t WTI_EXTENSIONS = 300;
constexpr std::uint32_t WTI_DDCTXS = 400;
constexpr std::uint32_t WTI_DSCTXS = 500;

// WTI_INTERFACE items.
constexpr std::uint32_t IFC_WINTABID = 1;
constexpr std::uint32_t IFC_SPECVERSION = 2;
constexpr std::uint32_t IFC_IMPLVERSION = 3;
constexpr std::uint32_t IFC_NDEVICES = 4;
constexpr std::uint32_t IFC_NCURSORS = 5;
constexpr std::uint32_t IFC_NCONTEXTS = 6;
constexpr std::uint32_t IFC_CTXOPTIONS = 7;
constexpr std::uint32_t IFC_CTXSAVESIZE = 8;
constexpr std::uint32_t IFC_NEXTENSIONS = 9;
constexpr std::uint32_t IFC_NMANAGERS = 10;

// WTI_STATUS items.
constexpr std::uint32_t STA_CONTEXTS = 1;
constexpr std::uint32_t STA_SYSCTXS = 2;
constexpr std::uint32_t STA_PKTRATE = 3;
constexpr std::uint32_t STA_PKTDATA = 4;
constexpr std::uint32_t STA_MANAGERS = 5;
constexpr std::uint32_t STA_SYSTEM = 6;
constexpr std::uint32_t STA_BUTTONUSE = 7;
constexpr std::uint32_t STA_SYSBTNUSE = 8;

// Context items, in the order of the LOGCONTEXTA fields.
constexpr std::uint32_t CTX_NAME = 1;
// Item n, from 2 up, is the field at byte 40 + 4 * (n - 2) of the record: CTX_PKTDATA, 8, gives 64
// and CTX_SYSSENSY, 34, gives 168, as the assertions on LOGCONTEXTA confirm.
constexpr std::uint32_t CTX_OPTIONS = 2;
constexpr std::uint32_t CTX_STATUS = 3;
constexpr std::uint32_t CTX_LOCKS = 4;
constexpr std::uint32_t CTX_MSGBASE = 5;
constexpr std::uint32_t CTX_DEVICE = 6;
constexpr std::uint32_t CTX_PKTRATE = 7;
constexpr std::uint32_t CTX_PKTDATA = 8;
constexpr std::uint32_t CTX_PKTMODE = 9;
constexpr std::uint32_t CTX_MOVEMASK = 10;
constexpr std::uint32_t CTX_BTNDNMASK = 11;
constexpr std::uint32_t CTX_BTNUPMASK = 12;
constexpr std::uint32_t CTX_INORGX = 13;
constexpr std::uint32_t CTX_INORGY = 14;
constexpr std::uint32_t CTX_INORGZ = 15;
constexpr std::uint32_t CTX_INEXTX = 16;
constexpr std::uint32_t CTX_INEXTY = 17;
constexpr std::uint32_t CTX_INEXTZ = 18;
constexpr std::uint32_t CTX_OUTORGX = 19;
constexpr std::uint32_t CTX_OUTORGY = 20;
constexpr std::uint32_t CTX_OUTORGZ = 21;
constexpr std::uint32_t CTX_OUTEXTX = 22;
constexpr std::uint32_t CTX_OUTEXTY = 23;
constexpr std::uint32_t CTX_OUTEXTZ = 24;
constexpr std::uint32_t CTX_SENSX = 25;
constexpr std::uint32_t CTX_SENSY = 26;
constexpr std::uint32_t CTX_SENSZ = 27;
constexpr std::uint32_t CTX_SYSMODE = 28;
constexpr std::uint32_t CTX_SYSORGX = 29;
constexpr std::uint32_t CTX_SYSORGY = 30;
constexpr std::uint32_t CTX_SYSEXTX = 31;
constexpr std::uint32_t CTX_SYSEXTY = 32;
constexpr std::uint32_t CTX_SYSSENSX = 33;
constexpr std::uint32_t CTX_SYSSENSY = 34;

// WTI_DEVICES items.
constexpr std::uint32_t DVC_NAME = 1;
constexpr std::uint32_t DVC_HARDWARE = 2;
constexpr std::uint32_t DVC_NCSRTYPES = 3;
constexpr std::uint32_t DVC_FIRSTCSR = 4;
constexpr std::uint32_t DVC_PKTRATE = 5;
constexpr std::uint32_t DVC_PKTDATA = 6;
constexpr std::uint32_t DVC_PKTMODE = 7;
constexpr std::uint32_t DVC_CSRDATA = 8;
constexpr std::uint32_t DVC_XMARGIN = 9;
constexpr std::uint32_t DVC_YMARGIN = 10;
constexpr std::uint32_t DVC_ZMARGIN = 11;
constexpr std::uint32_t DVC_X = 12;
constexpr std::uint32_t DVC_Y = 13;
constexpr std::uint32_t DVC_Z = 14;
// Answers with one AXIS, which GetPressureRange copies out; a shorter answer leaves the caller's
// range alone.
constexpr std::uint32_t DVC_NPRESSURE = 15;
constexpr std::uint32_t DVC_TPRESSURE = 16;
constexpr std::uint32_t DVC_ORIENTATION = 17;
constexpr std::uint32_t DVC_ROTATION = 18;
constexpr std::uint32_t DVC_PNPID = 19;

// WTI_CURSORS items.
constexpr std::uint32_t CSR_NAME = 1;
constexpr std::uint32_t CSR_ACTIVE = 2;
constexpr std::uint32_t CSR_PKTDATA = 3;
constexpr std::uint32_t CSR_BUTTONS = 4;
constexpr std::uint32_t CSR_BUTTONBITS = 5;
constexpr std::uint32_t CSR_BTNNAMES = 6;
constexpr std::uint32_t CSR_BUTTONMAP = 7;
constexpr std::uint32_t CSR_SYSBTNMAP = 8;
constexpr std::uint32_t CSR_NPBUTTON = 9;
constexpr std::uint32_t CSR_NPBTNMARKS = 10;
constexpr std::uint32_t CSR_NPRESPONSE = 11;
constexpr std::uint32_t CSR_TPBUTTON = 12;
constexpr std::uint32_t CSR_TPBTNMARKS = 13;
constexpr std::uint32_t CSR_TPRESPONSE = 14;
constexpr std::uint32_t CSR_PHYSID = 15;
constexpr std::uint32_t CSR_MODE = 16;
constexpr std::uint32_t CSR_MINPKTDATA = 17;
constexpr std::uint32_t CSR_MINBUTTONS = 18;
constexpr std::uint32_t CSR_CAPABILITIES = 19;
constexpr std::uint32_t CSR_TYPE = 20;

// WTI_EXTENSIONS items.
constexpr std::uint32_t EXT_NAME = 1;
constexpr std::uint32_t EXT_TAG = 2;
constexpr std::uint32_t EXT_MASK = 3;
constexpr std::uint32_t EXT_SIZE = 4;
constexpr std::uint32_t EXT_AXES = 5;
constexpr std::uint32_t EXT_DEFAULT = 6;
constexpr std::uint32_t EXT_DEFCONTEXT = 7;
constexpr std::uint32_t EXT_DEFSYSCTX = 8;
constexpr std::uint32_t EXT_CURSORS = 9;

// Window messages, numbered from the context's message base.
constexpr unsigned WT_DEFBASE = 0x7FF0;
// These fixed numbers fit only a context whose lcMsgBase is WT_DEFBASE, which SetActive sets. With
// another base the driver's messages would fall outside the range HookMessage tests.
constexpr unsigned WT_PACKET = WT_DEFBASE + 0;
// The four context messages must stay consecutive and in this order, because TabletWndProc uses
// Msg - WT_CTXOPEN as an array index: WT_CTXUPDATE gives 2, the slot of OnContextUpdate.
constexpr unsigned WT_CTXOPEN = WT_DEFBASE + 1;
constexpr unsigned WT_CTXCLOSE = WT_DEFBASE + 2;
constexpr unsigned WT_CTXUPDATE = WT_DEFBASE + 3;
constexpr unsigned WT_CTXOVERLAP = WT_DEFBASE + 4;
constexpr unsigned WT_PROXIMITY = WT_DEFBASE + 5;
constexpr unsigned WT_INFOCHANGE = WT_DEFBASE + 6;
// Upper end of the range HookMessage lets through. It carries a packet serial and a context like
// WT_PACKET, so both share one branch that fetches the packet.
constexpr unsigned WT_CSRCHANGE = WT_DEFBASE + 7;
// One past that range, so HookMessage does not pass it on.
constexpr unsigned WT_PACKETEXT = WT_DEFBASE + 8;

// Context options.
constexpr std::uint32_t CXO_SYSTEM = 0x0001;
constexpr std::uint32_t CXO_PEN = 0x0002;
// Without this bit the driver posts no packet messages and OnPacket would stay silent. Together
// with CXO_SYSTEM and CXO_CSRMESSAGES it makes 0x000D, which is ORed into the driver's default
// options, so bits already set there survive.
constexpr std::uint32_t CXO_MESSAGES = 0x0004;
constexpr std::uint32_t CXO_CSRMESSAGES = 0x0008;
constexpr std::uint32_t CXO_MGNINSIDE = 0x4000;
constexpr std::uint32_t CXO_MARGIN = 0x8000;

// Context status bits.
constexpr std::uint32_t CXS_DISABLED = 0x0001;
constexpr std::uint32_t CXS_OBSCURED = 0x0002;
constexpr std::uint32_t CXS_ONTOP = 0x0004;

// Packet data items.
constexpr WTPKT PK_CONTEXT = 0x0001;
constexpr WTPKT PK_STATUS = 0x0002;
constexpr WTPKT PK_TIME = 0x0004;
constexpr WTPKT PK_CHANGED = 0x0008;
// Not in kPacketDataMask. Asking for it would put four more bytes between pkStatus and pkCursor
// and shift all that follows.
constexpr WTPKT PK_SERIAL_NUMBER = 0x0010;
constexpr WTPKT PK_CURSOR = 0x0020;
constexpr WTPKT PK_BUTTONS = 0x0040;
constexpr WTPKT PK_X = 0x0080;
constexpr WTPKT PK_Y = 0x0100;
constexpr WTPKT PK_Z = 0x0200;
constexpr WTPKT PK_NORMAL_PRESSURE = 0x0400;
constexpr WTPKT PK_TANGENT_PRESSURE = 0x0800;
constexpr WTPKT PK_ORIENTATION = 0x1000;
constexpr WTPKT PK_ROTATION = 0x2000;

// Context lock bits.
constexpr std::uint32_t CXL_INSIZE = 0x0001;
constexpr std::uint32_t CXL_INASPECT = 0x0002;
constexpr std::uint32_t CXL_SENSITIVITY = 0x0004;
constexpr std::uint32_t CXL_MARGIN = 0x0008;
constexpr std::uint32_t CXL_SYSOUT = 0x0010;

// Device hardware capabilities.
constexpr std::uint32_t HWC_INTEGRATED = 0x0001;
constexpr std::uint32_t HWC_TOUCH = 0x0002;
constexpr std::uint32_t HWC_HARDPROX = 0x0004;
constexpr std::uint32_t HWC_PHYSID_CURSORS = 0x0008;

// Cursor capabilities.
constexpr std::uint32_t CRC_MULTIMODE = 0x0001;
constexpr std::uint32_t CRC_AGGREGATE = 0x0002;
constexpr std::uint32_t CRC_INVERT = 0x0004;

// Axis units.
constexpr std::uint32_t TU_NONE = 0;
constexpr std::uint32_t TU_INCHES = 1;
constexpr std::uint32_t TU_CENTIMETERS = 2;
constexpr std::uint32_t TU_CIRCLE = 3;

// Packet status bits.
constexpr std::uint32_t TPS_PROXIMITY = 0x0001;
constexpr std::uint32_t TPS_QUEUE_ERR = 0x0002;
constexpr std::uint32_t TPS_MARGIN = 0x0004;
constexpr std::uint32_t TPS_GRAB = 0x0008;
constexpr std::uint32_t TPS_INVERT = 0x0010;

constexpr std::size_t LCNAMELEN = 40;

// The driver reads and writes this record by position, so order and widths are fixed: a 40-byte
// name and 33 four-byte fields, 40 + 132 = 172. SetActive fills it from the driver's defaults,
// overrides a few fields and opens the context with a copy; Enabled refreshes it through WTGetA.
struct LOGCONTEXTA {
  char lcName[LCNAMELEN];
  std::uint32_t lcOptions;
  std::uint32_t lcStatus;
  std::uint32_t lcLocks;
  std::uint32_t lcMsgBase;
  std::uint32_t lcDevice;
  std::uint32_t lcPktRate;
  // Decides which items a packet holds and so its layout; it must agree with TTabletPacket.
  WTPKT lcPktData;
  // A set bit makes that item relative instead of absolute; the component keeps the driver's
  // default.
  WTPKT lcPktMode;
  WTPKT lcMoveMask;
  // One bit per button; the component's 0xFF admits the lowest eight.
  std::uint32_t lcBtnDnMask;
  std::uint32_t lcBtnUpMask;
  std::int32_t lcInOrgX;
  std::int32_t lcInOrgY;
  std::int32_t lcInOrgZ;
  std::int32_t lcInExtX;
  std::int32_t lcInExtY;
  std::int32_t lcInExtZ;
  std::int32_t lcOutOrgX;
  std::int32_t lcOutOrgY;
  std::int32_t lcOutOrgZ;
  std::int32_t lcOutExtX;
  std::int32_t lcOutExtY;
  std::int32_t lcOutExtZ;
  // FIX32 is 16.16 fixed point, so 0x00010000 means 1.0.
  FIX32 lcSensX;
  FIX32 lcSensY;
  FIX32 lcSensZ;
  std::int32_t lcSysMode;
  std::int32_t lcSysOrgX;
  std::int32_t lcSysOrgY;
  std::int32_t lcSysExtX;
  std::int32_t lcSysExtY;
  FIX32 lcSysSensX;
  FIX32 lcSysSensY;
};
// WTGetA is given no size, so a record shorter than the driver's would be written past its end.
static_assert(sizeof(LOGCONTEXTA) == 172, "LOGCONTEXTA is 172 bytes");
static_assert(offsetof(LOGCONTEXTA, lcOptions) == 40);
static_assert(offsetof(LOGCONTEXTA, lcPktData) == 64);
static_assert(offsetof(LOGCONTEXTA, lcBtnDnMask) == 76);
static_assert(offsetof(LOGCONTEXTA, lcSysSensY) == 168);

// TPressureRange must keep the same size; its own assertion checks that.
struct AXIS {
  std::int32_t axMin;
  std::int32_t axMax;
  std::uint32_t axUnits;
  FIX32 axResolution;
};
static_assert(sizeof(AXIS) == 16);

struct ORIENTATION {
  std::int32_t orAzimuth;
  std::int32_t orAltitude;
  std::int32_t orTwist;
};
struct ROTATION {
  std::int32_t roPitch;
  std::int32_t roRoll;
  std::int32_t roYaw;
};

// The packet data mask this program opens its context with; the packet
// record below is its layout, items in ascending order of their bits.
constexpr WTPKT kPacketDataMask = PK_CONTEXT | PK_STATUS | PK_CURSOR | PK_BUTTONS | PK_X | PK_Y |
                                  PK_NORMAL_PRESSURE | PK_TANGENT_PRESSURE | PK_ORIENTATION |
                                  PK_ROTATION;
// The low items add up to 0x1E3, the two pressures add 0xC00, orientation and rotation 0x3000.
static_assert(kPacketDataMask == 0x3DE3);

// WTPacket writes straight into this record and is told no size, so a bit added to kPacketDataMask
// needs its member here, at the place its bit value gives it. Otherwise later members would read
// wrong values and the driver could write past the end.
struct TTabletPacket {
  HCTX pkContext;  // a driver writes the handle at its native width
  std::uint32_t pkStatus;
  std::uint32_t pkCursor;
  std::int32_t pkButtons;
  std::int32_t pkX;
  std::int32_t pkY;
  std::uint32_t pkNormalPressure;
  std::uint32_t pkTangentPressure;
  ORIENTATION pkOrientation;
  ROTATION pkRotation;
};

// Bytes a driver writes for one packet: the record without tail padding.
constexpr std::size_t kPacketDataSize = offsetof(TTabletPacket, pkRotation) + sizeof(ROTATION);

static_assert(offsetof(TTabletPacket, pkStatus) == sizeof(HCTX));
static_assert(offsetof(TTabletPacket, pkButtons) == sizeof(HCTX) + 8);
static_assert(offsetof(TTabletPacket, pkNormalPressure) == sizeof(HCTX) + 20);
static_assert(offsetof(TTabletPacket, pkOrientation) == sizeof(HCTX) + 28);
// Seven four-byte items make 28 bytes, orientation and rotation 12 each: 52 after the handle.
static_assert(kPacketDataSize == sizeof(HCTX) + 52);
#if UINTPTR_MAX == 0xFFFFFFFFu
// With a 4-byte handle there is no tail padding: 4 + 52 = 56, the same as kPacketDataSize.
static_assert(sizeof(TTabletPacket) == 56, "the 32-bit packet record is 56 bytes");
static_assert(offsetof(TTabletPacket, pkRotation) == 44);
#else
// 8 + 52 = 60, while the 8-byte alignment of the handle rounds sizeof up to 64; hence the check on
// kPacketDataSize and not on sizeof.
static_assert(kPacketDataSize == 60, "a 64-bit driver writes 60 bytes");
static_assert(offsetof(TTabletPacket, pkRotation) == 48);
#endif
