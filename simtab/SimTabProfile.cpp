// The default profile of the simulated tablet, and the item store that
// WTInfoA answers from.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "SimTabState.h"

namespace simtab {

namespace {

// Hardware, cursor capability and unit numbers a real device reports.
constexpr std::uint32_t kHwcHardProx = 0x0004;
constexpr std::uint32_t kHwcPhysIdCursors = 0x0008;
constexpr std::uint32_t kCrcMultiMode = 0x0001;
constexpr std::uint32_t kCrcInvert = 0x0004;
constexpr std::uint32_t kTuCentimeters = 2;
constexpr std::uint32_t kTuCircle = 3;
// Fixed point with the whole part in the high word, so Fix(1000) is 0x03E80000. A whole of 65536
// or more would lose its high bits.
constexpr FIX32 Fix(std::uint32_t whole) { return whole << 16; }

constexpr std::int32_t kTabletWidth = 30480;   // 30.48 cm at 1000 lines per cm
constexpr std::int32_t kTabletHeight = 19050;  // 19.05 cm
constexpr std::uint32_t kPressureMax = 8191;
constexpr std::uint32_t kPktRate = 200;
// The low fourteen PK_ bits without z, 0x3DFF, which agrees with the empty DVC_Z axis below.
constexpr WTPKT kDevicePktData = 0x3FFF & ~PK_Z;
constexpr WTPKT kDigitizingPktData = PK_CONTEXT | PK_STATUS | PK_TIME | PK_CHANGED |
                                     PK_SERIAL_NUMBER | PK_CURSOR | PK_BUTTONS | PK_X | PK_Y |
                                     PK_NORMAL_PRESSURE;
constexpr WTPKT kSystemPktData = PK_BUTTONS | PK_X | PK_Y;

// Copies the value's memory as it stands, so T has to be trivially copyable. An array binds as a
// whole: three AXIS values of 16 bytes give one item of 48.
template <typename T>
std::vector<std::uint8_t> Bytes(const T& value) {
  std::vector<std::uint8_t> out(sizeof(T));
  std::memcpy(out.data(), &value, sizeof(T));
  return out;
}

// The terminator is stored and so counts in the item's size: a text of seven characters makes an
// item of 8 bytes.
std::vector<std::uint8_t> Text(std::string_view text) {
  std::vector<std::uint8_t> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

}  // namespace

// Each of the two per-device ranges is the base and the 99 categories after it. Index 0 of a
// category accepted here stands for a whole LOGCONTEXTA, which Get assembles from the fields.
bool IsContextCategory(UINT category) {
  return category == WTI_DEFCONTEXT || category == WTI_DEFSYSCTX ||
         (category >= WTI_DDCTXS && category < WTI_DDCTXS + 100) ||
         (category >= WTI_DSCTXS && category < WTI_DSCTXS + 100);
}

// A full reset: earlier edits and removal marks go, the context counts return to 0 and the cursors
// to WTI_CURSORS + 0 and + 1. Renumbering with NumberCursorsFrom therefore has to come after it.
void Profile::LoadDefaults() {
  Items.clear();
  WholeRecordRemoved.clear();
  auto put = [this](UINT category, UINT index, std::vector<std::uint8_t> data) {
    Items[MakeKey(category, index)] = std::move(data);
  };
  // The helper chosen fixes the stored length, 4, 2 or 1 bytes, and Get hands back just that many.
  // SetU32IfPresent later changes only items that are 4 bytes long.
  auto u32 = [&put](UINT category, UINT index, std::uint32_t value) {
    put(category, index, Bytes(value));
  };
  auto u16 = [&put](UINT category, UINT index, std::uint16_t value) {
    put(category, index, Bytes(value));
  };
  auto u8 = [&put](UINT category, UINT index, std::uint8_t value) {
    put(category, index, {value});
  };

  // Interface.
  put(WTI_INTERFACE, IFC_WINTABID, Text("Pelk Simulated Tablet Driver 1.0"));
  // Major version in the high byte and minor in the low one, so this is 1.4.
  u16(WTI_INTERFACE, IFC_SPECVERSION, 0x0104);
  u16(WTI_INTERFACE, IFC_IMPLVERSION, 0x0100);
  u32(WTI_INTERFACE, IFC_NDEVICES, 1);
  u32(WTI_INTERFACE, IFC_NCURSORS, 2);
  u32(WTI_INTERFACE, IFC_NCONTEXTS, 16);
  u32(WTI_INTERFACE, IFC_CTXOPTIONS,
      CXO_SYSTEM | CXO_PEN | CXO_MESSAGES | CXO_CSRMESSAGES | CXO_MGNINSIDE | CXO_MARGIN);
  u32(WTI_INTERFACE, IFC_CTXSAVESIZE, 204);
  u32(WTI_INTERFACE, IFC_NEXTENSIONS, 1);
  u32(WTI_INTERFACE, IFC_NMANAGERS, 4);

  // Status: the context counts follow WTOpenA and WTClose.
  u32(WTI_STATUS, STA_CONTEXTS, 0);
  u32(WTI_STATUS, STA_SYSCTXS, 0);
  u32(WTI_STATUS, STA_PKTRATE, kPktRate);
  u32(WTI_STATUS, STA_PKTDATA, 0);
  u32(WTI_STATUS, STA_MANAGERS, 0);
  u32(WTI_STATUS, STA_SYSTEM, TRUE);
  u32(WTI_STATUS, STA_BUTTONUSE, 0x7);
  u32(WTI_STATUS, STA_SYSBTNUSE, 0x7);

  // Contexts: digitizing ones report tablet counts, system ones the screen.
  const std::int32_t screenX = std::max(1, GetSystemMetrics(SM_CXSCREEN));
  // GetSystemMetrics gives 0 when it fails; the floor of 1 keeps the screen extents of the
  // contexts from being empty.
  const std::int32_t screenY = std::max(1, GetSystemMetrics(SM_CYSCREEN));
  auto context = [&](UINT category, const char* name, bool system) {
    LOGCONTEXTA c{};
    // The record starts zeroed and the last byte of lcName is never written, so a name cut here
    // still ends in a zero.
    std::strncpy(c.lcName, name, LCNAMELEN - 1);
    c.lcOptions = system ? CXO_SYSTEM : 0;
    c.lcMsgBase = WT_DEFBASE;
    c.lcPktRate = kPktRate;
    c.lcPktData = system ? kSystemPktData : kDigitizingPktData;
    // Copied from the line above, so it has to stay after it.
    c.lcMoveMask = c.lcPktData;
    c.lcBtnDnMask = 0xFFFFFFFF;
    c.lcBtnUpMask = 0xFFFFFFFF;
    c.lcInExtX = kTabletWidth;
    c.lcInExtY = kTabletHeight;
    // A digitizing context maps input to output one to one. A system context scales to pixels: on
    // a screen 1920 wide, 30480 counts make 15.875 counts a pixel.
    c.lcOutExtX = system ? screenX : kTabletWidth;
    c.lcOutExtY = system ? screenY : kTabletHeight;
    c.lcSensX = c.lcSensY = c.lcSensZ = Fix(1);
    c.lcSysExtX = screenX;
    c.lcSysExtY = screenY;
    c.lcSysSensX = c.lcSysSensY = Fix(1);
    // Stored field by field, so that a single CTX_ item can be changed or removed and the whole
    // record still follows it.
    SplitContextRecord(category, c);
  };
  context(WTI_DEFCONTEXT, "Pelk Digitizing Context", false);
  context(WTI_DEFSYSCTX, "Pelk System Context", true);
  context(WTI_DDCTXS, "PTZ-630 Digitizing", false);
  context(WTI_DSCTXS, "PTZ-630 System", true);

  // The device.
  const UINT dvc = WTI_DEVICES;
  put(dvc, DVC_NAME, Text("Pelk Sim Tablet PTZ-630"));
  u32(dvc, DVC_HARDWARE, kHwcHardProx | kHwcPhysIdCursors);
  u32(dvc, DVC_NCSRTYPES, 2);
  u32(dvc, DVC_FIRSTCSR, 0);
  u32(dvc, DVC_PKTRATE, kPktRate);
  u32(dvc, DVC_PKTDATA, kDevicePktData);
  u32(dvc, DVC_PKTMODE, 0);
  u32(dvc, DVC_CSRDATA, PK_TANGENT_PRESSURE | PK_ROTATION);
  u32(dvc, DVC_XMARGIN, 0);
  u32(dvc, DVC_YMARGIN, 0);
  u32(dvc, DVC_ZMARGIN, 0);
  put(dvc, DVC_X, Bytes(AXIS{0, kTabletWidth, kTuCentimeters, Fix(1000)}));
  put(dvc, DVC_Y, Bytes(AXIS{0, kTabletHeight, kTuCentimeters, Fix(1000)}));
  put(dvc, DVC_Z, Bytes(AXIS{0, 0, 0, 0}));
  put(dvc, DVC_NPRESSURE, Bytes(AXIS{0, static_cast<std::int32_t>(kPressureMax), 0, 0}));
  put(dvc, DVC_TPRESSURE, Bytes(AXIS{0, 1023, 0, 0}));
  // With 3600 units to the circle each unit is a tenth of a degree, so the second axis runs from
  // -90 to 90 degrees.
  const AXIS tilt[3] = {{0, 3600, kTuCircle, Fix(3600)},
                        {-900, 900, kTuCircle, Fix(3600)},
                        {0, 3600, kTuCircle, Fix(3600)}};
  put(dvc, DVC_ORIENTATION, Bytes(tilt));
  const AXIS rotation[3] = {{0, 3600, kTuCircle, Fix(3600)},
                            {0, 3600, kTuCircle, Fix(3600)},
                            {0, 3600, kTuCircle, Fix(3600)}};
  put(dvc, DVC_ROTATION, Bytes(rotation));
  put(dvc, DVC_PNPID, Text("PLK0630"));

  // The two ends of one pen: the same physical id, the eraser inverted.
  auto cursor = [&](UINT category, const char* name, std::string_view buttonNames,
                    std::uint32_t mode, std::uint32_t capabilities, std::uint32_t type) {
    put(category, CSR_NAME, Text(name));
    u32(category, CSR_ACTIVE, TRUE);
    u32(category, CSR_PKTDATA, kDevicePktData);
    u8(category, CSR_BUTTONS, 3);
    u8(category, CSR_BUTTONBITS, 3);
    // The names are a list with a zero after each and one more at the end, 27 bytes for the
    // stylus. Copying by the view's length keeps the inner zeros, which Text(const char*) would
    // stop at; the callers need the sv suffix for the same reason.
    put(category, CSR_BTNNAMES, std::vector<std::uint8_t>(buttonNames.begin(), buttonNames.end()));
    std::vector<std::uint8_t> map(32, 0), sysMap(32, 0);
    for (std::uint8_t i = 0; i < 32; ++i) map[i] = i;
    sysMap[0] = 3;  // left drag
    sysMap[1] = 4;  // right click
    sysMap[2] = 7;  // middle click
    put(category, CSR_BUTTONMAP, map);
    put(category, CSR_SYSBTNMAP, sysMap);
    u8(category, CSR_NPBUTTON, 0);
    const UINT npMarks[2] = {60, 120};
    put(category, CSR_NPBTNMARKS, Bytes(npMarks));
    UINT response[8];
    // A straight line in eight points: 0, 1170, 2340 and so on to 8191. Multiplying before
    // dividing makes the last point exact; 8191 / 7 taken first would end at 8190.
    for (UINT i = 0; i < 8; ++i) response[i] = i * kPressureMax / 7;
    put(category, CSR_NPRESPONSE, Bytes(response));
    u8(category, CSR_TPBUTTON, 0);
    const UINT tpMarks[2] = {0, 0};
    put(category, CSR_TPBTNMARKS, Bytes(tpMarks));
    const UINT tpResponse[2] = {0, 1023};
    put(category, CSR_TPRESPONSE, Bytes(tpResponse));
    u32(category, CSR_PHYSID, 0x0A1B2C3D);
    u32(category, CSR_MODE, mode);
    u32(category, CSR_MINPKTDATA, PK_BUTTONS | PK_X | PK_Y | PK_NORMAL_PRESSURE);
    u32(category, CSR_MINBUTTONS, 1);
    u32(category, CSR_CAPABILITIES, capabilities);
    u32(category, CSR_TYPE, type);
  };
  using namespace std::string_view_literals;
  cursor(WTI_CURSORS + 0, "Pressure Stylus", "Tip\0Lower Side\0Upper Side\0\0"sv, 0,
         kCrcMultiMode | kCrcInvert, 0x0822);
  cursor(WTI_CURSORS + 1, "Eraser", "Eraser Tip\0Lower Side\0Upper Side\0\0"sv, 1,
         kCrcMultiMode | kCrcInvert, 0x082A);

  // One extension.
  const UINT ext = WTI_EXTENSIONS;
  put(ext, EXT_NAME, Text("Pelk Function Keys"));
  u32(ext, EXT_TAG, 1);
  u32(ext, EXT_MASK, 0x00008000);
  const UINT extSize[2] = {4, 0};
  put(ext, EXT_SIZE, Bytes(extSize));
  put(ext, EXT_AXES, Bytes(AXIS{0, 15, 0, 0}));
  put(ext, EXT_DEFAULT, {0, 0, 0, 0});
  put(ext, EXT_DEFCONTEXT, {0, 0, 0, 0});
  put(ext, EXT_DEFSYSCTX, {0, 0, 0, 0});
  put(ext, EXT_CURSORS, {0, 0, 0, 0, 0, 0, 0, 0});
}

// Field offsets of LOGCONTEXTA in CTX_ item order; the name is item 1.
namespace {
// Entry i belongs to item CTX_OPTIONS + i, and both SplitContextRecord and BuildContextRecord
// index by that. Every field listed is 4 bytes long, which both of them rely on.
constexpr std::size_t kContextFieldOffsets[] = {
    offsetof(LOGCONTEXTA, lcOptions),   offsetof(LOGCONTEXTA, lcStatus),
    offsetof(LOGCONTEXTA, lcLocks),     offsetof(LOGCONTEXTA, lcMsgBase),
    offsetof(LOGCONTEXTA, lcDevice),    offsetof(LOGCONTEXTA, lcPktRate),
    offsetof(LOGCONTEXTA, lcPktData),   offsetof(LOGCONTEXTA, lcPktMode),
    offsetof(LOGCONTEXTA, lcMoveMask),  offsetof(LOGCONTEXTA, lcBtnDnMask),
    offsetof(LOGCONTEXTA, lcBtnUpMask), offsetof(LOGCONTEXTA, lcInOrgX),
    offsetof(LOGCONTEXTA, lcInOrgY),    offsetof(LOGCONTEXTA, lcInOrgZ),
    offsetof(LOGCONTEXTA, lcInExtX),    offsetof(LOGCONTEXTA, lcInExtY),
    offsetof(LOGCONTEXTA, lcInExtZ),    offsetof(LOGCONTEXTA, lcOutOrgX),
    offsetof(LOGCONTEXTA, lcOutOrgY),   offsetof(LOGCONTEXTA, lcOutOrgZ),
    offsetof(LOGCONTEXTA, lcOutExtX),   offsetof(LOGCONTEXTA, lcOutExtY),
    offsetof(LOGCONTEXTA, lcOutExtZ),   offsetof(LOGCONTEXTA, lcSensX),
    offsetof(LOGCONTEXTA, lcSensY),     offsetof(LOGCONTEXTA, lcSensZ),
    offsetof(LOGCONTEXTA, lcSysMode),   offsetof(LOGCONTEXTA, lcSysOrgX),
    offsetof(LOGCONTEXTA, lcSysOrgY),   offsetof(LOGCONTEXTA, lcSysExtX),
    offsetof(LOGCONTEXTA, lcSysExtY),   offsetof(LOGCONTEXTA, lcSysSensX),
    offsetof(LOGCONTEXTA, lcSysSensY)};
// Catches a missing or extra entry, but not two that have changed places.
static_assert(std::size(kContextFieldOffsets) == CTX_SYSSENSY - CTX_NAME);
}  // namespace

// Replaces all the CTX_ items of the category with the fields of the record.
void Profile::SplitContextRecord(UINT category, const LOGCONTEXTA& record) {
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&record);
  // The search stops one short of the array's end, so a name without a terminator is cut to
  // LCNAMELEN - 1 characters before the zero is added.
  const std::size_t nameLength = static_cast<std::size_t>(
      std::find(record.lcName, record.lcName + LCNAMELEN - 1, '\0') - record.lcName);
  // Reads from the start of the record, which holds because lcName is its first member.
  std::vector<std::uint8_t> name(raw, raw + nameLength);
  name.push_back(0);
  Items[MakeKey(category, CTX_NAME)] = std::move(name);
  for (UINT i = 0; i < std::size(kContextFieldOffsets); ++i) {
    const std::uint8_t* field = raw + kContextFieldOffsets[i];
    Items[MakeKey(category, CTX_OPTIONS + i)] = std::vector<std::uint8_t>(field, field + 4);
  }
  // Get looks for a stored item first, so an old item 0 would hide the new fields. Clearing the
  // mark lets the whole record be answered again.
  Items.erase(MakeKey(category, 0));
  WholeRecordRemoved.erase(category);
}

// An item that is absent leaves its field zero. The result is false only when the category has no
// CTX_ item at all, and the record is zeroed even then.
bool Profile::BuildContextRecord(UINT category, LOGCONTEXTA& record) const {
  record = LOGCONTEXTA{};
  auto* raw = reinterpret_cast<std::uint8_t*>(&record);
  bool any = false;
  for (UINT index = CTX_NAME; index <= CTX_SYSSENSY; ++index) {
    auto it = Items.find(MakeKey(category, index));
    if (it == Items.end()) continue;
    any = true;
    const auto& data = it->second;
    if (index == CTX_NAME) {
      // Items may have been set to any length. A long name is cut so that the zero at the end of
      // lcName survives.
      std::memcpy(record.lcName, data.data(), std::min<std::size_t>(data.size(), LCNAMELEN - 1));
    } else {
      // A longer item is cut to its first 4 bytes; a shorter one fills the low bytes and leaves
      // the rest zero, so two bytes holding 0x0104 read as 0x00000104.
      std::memcpy(raw + kContextFieldOffsets[index - CTX_OPTIONS], data.data(),
                  std::min<std::size_t>(data.size(), 4));
    }
  }
  return any;
}

// Null data is accepted with size 0 and stores an empty item, which Get then finds with no bytes;
// that differs from a removed item.
bool Profile::Set(UINT category, UINT index, const void* data, UINT size) {
  if (category == 0 || (size > 0 && !data)) return false;
  // Only a record of the exact size is split. Item 0 of another size is stored as given, and Get
  // then answers it in place of the assembled record.
  if (index == 0 && IsContextCategory(category) && size == sizeof(LOGCONTEXTA)) {
    LOGCONTEXTA record;
    // Copied out because the caller's bytes need not be aligned for a LOGCONTEXTA.
    std::memcpy(&record, data, sizeof(record));
    SplitContextRecord(category, record);
    return true;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  Items[MakeKey(category, index)] = std::vector<std::uint8_t>(bytes, bytes + size);
  if (index == 0) WholeRecordRemoved.erase(category);
  return true;
}

// True when something that could be answered was taken away. Removing item 0 of a context category
// leaves its fields and only marks the whole record as gone: the first call on a default context
// returns true, a second one false.
bool Profile::Remove(UINT category, UINT index) {
  const bool had = Items.erase(MakeKey(category, index)) > 0;
  if (index == 0 && IsContextCategory(category)) {
    LOGCONTEXTA unused;
    const bool built = BuildContextRecord(category, unused);
    // Inserted ahead of the return, since inside that expression a true "had" would skip it and
    // the assembled record would still be answered.
    const bool newlyRemoved = WholeRecordRemoved.insert(category).second;
    return had || (built && newlyRemoved);
  }
  return had;
}

// A stored item wins over an assembled record. When the result is false, out is left as it was.
bool Profile::Get(UINT category, UINT index, std::vector<std::uint8_t>& out) const {
  auto it = Items.find(MakeKey(category, index));
  if (it != Items.end()) {
    out = it->second;
    return true;
  }
  if (index == 0 && IsContextCategory(category) && !WholeRecordRemoved.count(category)) {
    LOGCONTEXTA record;
    if (!BuildContextRecord(category, record)) return false;
    out = Bytes(record);
    return true;
  }
  return false;
}

// An assembled record is not among the items, so it is counted separately while some context
// category can still answer it. In the defaults the largest stored item is 48 bytes, and the
// LOGCONTEXTA of 172 decides.
UINT Profile::LargestSize() const {
  std::size_t largest = 0;
  std::set<UINT> contextCategories;
  for (const auto& [key, data] : Items) {
    largest = std::max(largest, data.size());
    // Relies on the key holding the category in its high 32 bits and the index in the low ones.
    const UINT category = static_cast<UINT>(key >> 32);
    if (IsContextCategory(category) && !WholeRecordRemoved.count(category))
      contextCategories.insert(category);
  }
  if (!contextCategories.empty()) largest = std::max(largest, sizeof(LOGCONTEXTA));
  return static_cast<UINT>(largest);
}

// An item that was removed, or set to another length, stays that way; a counter update does not
// bring it back.
void Profile::SetU32IfPresent(UINT category, UINT index, std::uint32_t value) {
  auto it = Items.find(MakeKey(category, index));
  if (it != Items.end() && it->second.size() == sizeof(value))
    std::memcpy(it->second.data(), &value, sizeof(value));
}

// Adds first to the present category numbers, so it expects the numbering LoadDefaults leaves:
// with first = 2 the cursors move from + 0 and + 1 to + 2 and + 3. The moved items wait in a map
// of their own, because put straight back under higher keys they could overwrite the next cursor
// or be met again by the loop.
void Profile::NumberCursorsFrom(UINT first) {
  std::map<ItemKey, std::vector<std::uint8_t>> moved;
  for (auto it = Items.begin(); it != Items.end();) {
    const UINT category = static_cast<UINT>(it->first >> 32);
    if (category >= WTI_CURSORS && category < WTI_CURSORS + 100) {
      moved[MakeKey(category + first, static_cast<UINT>(it->first))] = std::move(it->second);
      // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
      it = Items.erase(it);
    } else {
      ++it;
    }
  }
  // merge does not overwrite a key that is already there. The loop has emptied the cursor range,
  // so only an item stored beyond that range could be in the way.
  Items.merge(moved);
  // The device has to name the same first cursor as the categories now do.
  SetU32IfPresent(WTI_DEVICES, DVC_FIRSTCSR, first);
}

}  // namespace simtab
