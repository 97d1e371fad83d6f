/*
 * Asks the driver for its information items and builds a tree in which a value carries both its
 * data and the text to show. Constant tables say which items a category has and how their bytes
 * are decoded. ReadDriverReport walks the categories, ReadGroup goes through a table, and
 * ReadValue fetches one item and picks the decoder for it. Trouble with an item becomes a mark in
 * its place, mostly with a line in the notes, and the reading goes on. The tree grows inside the
 * report object, so Document can give a partial result at a time when the reading has not
 * finished.
 */
#include "DriverReport.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "InfoText.h"
#include "DriverCalls.h"
#include "Output.h"
#include "WintabDriver.h"

namespace infotool {
namespace {

// Picks the decoder in ReadValue. Unsigned to Fix32 are decoded from the item's low DWORD alone;
// the other kinds work on the whole byte buffer.
enum class TKind : std::uint8_t {
  Text,
  Unsigned,
  Signed,
  Bool,
  Version,
  Hex,
  Mask,
  Fix32,
  Axis,
  Axes,
  ByteList,
  UintList,
  Names,
  Bytes,
};

// One row of a table. Index goes to the driver, Key names the member in the tree, and Label with
// Constant makes the heading that is shown.
struct TItem {
  std::uint32_t Index;
  const char* Key;
  const char* Label;
  const char* Constant;
  TKind Kind;
  // Must be set for K::Mask, since ReadValue dereferences it without a check; the other kinds
  // leave it null.
  const infotext::TBitNames* Bits = nullptr;
  // May stay null: AxesValue then names the axes by number.
  const char* const* AxisNames = nullptr;  // three names, for Axes
};

using infotext::kContextLockBits;
using infotext::kContextOptionBits;
using infotext::kContextStatusBits;
using infotext::kCursorCapabilityBits;
using infotext::kHardwareBits;
using infotext::kPacketDataBits;
using K = TKind;

// Matched by position with the AXIS records of the item. AxesValue reads up to three entries, so
// both arrays need at least three.
constexpr const char* kOrientationAxes[] = {"azimuth", "altitude", "twist"};
constexpr const char* kRotationAxes[] = {"pitch", "roll", "yaw"};

// The order of the rows is the order in which the driver is asked and in which the report shows
// the items. This holds for the tables below too.
const TItem kInterface[] = {
    {IFC_WINTABID, "wintabid", "WinTab ID", "IFC_WINTABID", K::Text},
    {IFC_SPECVERSION, "specversion", "Specification version", "IFC_SPECVERSION", K::Version},
    {IFC_IMPLVERSION, "implversion", "Implementation version", "IFC_IMPLVERSION", K::Version},
    {IFC_NDEVICES, "ndevices", "Devices", "IFC_NDEVICES", K::Unsigned},
    {IFC_NCURSORS, "ncursors", "Cursors", "IFC_NCURSORS", K::Unsigned},
    {IFC_NCONTEXTS, "ncontexts", "Contexts", "IFC_NCONTEXTS", K::Unsigned},
    {IFC_CTXOPTIONS, "ctxoptions", "Context options", "IFC_CTXOPTIONS", K::Mask,
     &kContextOptionBits},
    {IFC_CTXSAVESIZE, "ctxsavesize", "Context save size", "IFC_CTXSAVESIZE", K::Unsigned},
    {IFC_NEXTENSIONS, "nextensions", "Extensions", "IFC_NEXTENSIONS", K::Unsigned},
    {IFC_NMANAGERS, "nmanagers", "Managers", "IFC_NMANAGERS", K::Unsigned},
};

const TItem kStatus[] = {
    {STA_CONTEXTS, "contexts", "Contexts open", "STA_CONTEXTS", K::Unsigned},
    {STA_SYSCTXS, "sysctxs", "System contexts open", "STA_SYSCTXS", K::Unsigned},
    {STA_PKTRATE, "pktrate", "Packet rate (Hz)", "STA_PKTRATE", K::Unsigned},
    {STA_PKTDATA, "pktdata", "Packet data", "STA_PKTDATA", K::Mask, &kPacketDataBits},
    {STA_MANAGERS, "managers", "Managers open", "STA_MANAGERS", K::Unsigned},
    {STA_SYSTEM, "system", "System pointing", "STA_SYSTEM", K::Bool},
    {STA_BUTTONUSE, "buttonuse", "Buttons in use", "STA_BUTTONUSE", K::Hex},
    {STA_SYSBTNUSE, "sysbtnuse", "System buttons in use", "STA_SYSBTNUSE", K::Hex},
};

// Serves both the default digitizing context and the default system context, so the two groups
// have the same keys and can be compared member by member.
const TItem kContext[] = {
    {CTX_NAME, "name", "Name", "CTX_NAME", K::Text},
    {CTX_OPTIONS, "options", "Options", "CTX_OPTIONS", K::Mask, &kContextOptionBits},
    {CTX_STATUS, "status", "Status", "CTX_STATUS", K::Mask, &kContextStatusBits},
    {CTX_LOCKS, "locks", "Locks", "CTX_LOCKS", K::Mask, &kContextLockBits},
    {CTX_MSGBASE, "msgbase", "Message base", "CTX_MSGBASE", K::Hex},
    {CTX_DEVICE, "device", "Device", "CTX_DEVICE", K::Unsigned},
    {CTX_PKTRATE, "pktrate", "Packet rate (Hz)", "CTX_PKTRATE", K::Unsigned},
    {CTX_PKTDATA, "pktdata", "Packet data", "CTX_PKTDATA", K::Mask, &kPacketDataBits},
    {CTX_PKTMODE, "pktmode", "Packet mode (relative)", "CTX_PKTMODE", K::Mask, &kPacketDataBits},
    {CTX_MOVEMASK, "movemask", "Move mask", "CTX_MOVEMASK", K::Mask, &kPacketDataBits},
    {CTX_BTNDNMASK, "btndnmask", "Button down mask", "CTX_BTNDNMASK", K::Hex},
    {CTX_BTNUPMASK, "btnupmask", "Button up mask", "CTX_BTNUPMASK", K::Hex},
    {CTX_INORGX, "inorgx", "Input origin X", "CTX_INORGX", K::Signed},
    {CTX_INORGY, "inorgy", "Input origin Y", "CTX_INORGY", K::Signed},
    {CTX_INORGZ, "inorgz", "Input origin Z", "CTX_INORGZ", K::Signed},
    {CTX_INEXTX, "inextx", "Input extent X", "CTX_INEXTX", K::Signed},
    {CTX_INEXTY, "inexty", "Input extent Y", "CTX_INEXTY", K::Signed},
    {CTX_INEXTZ, "inextz", "Input extent Z", "CTX_INEXTZ", K::Signed},
    {CTX_OUTORGX, "outorgx", "Output origin X", "CTX_OUTORGX", K::Signed},
    {CTX_OUTORGY, "outorgy", "Output origin Y", "CTX_OUTORGY", K::Signed},
    {CTX_OUTORGZ, "outorgz", "Output origin Z", "CTX_OUTORGZ", K::Signed},
    {CTX_OUTEXTX, "outextx", "Output extent X", "CTX_OUTEXTX", K::Signed},
    {CTX_OUTEXTY, "outexty", "Output extent Y", "CTX_OUTEXTY", K::Signed},
    {CTX_OUTEXTZ, "outextz", "Output extent Z", "CTX_OUTEXTZ", K::Signed},
    {CTX_SENSX, "sensx", "Sensitivity X", "CTX_SENSX", K::Fix32},
    {CTX_SENSY, "sensy", "Sensitivity Y", "CTX_SENSY", K::Fix32},
    {CTX_SENSZ, "sensz", "Sensitivity Z", "CTX_SENSZ", K::Fix32},
    {CTX_SYSMODE, "sysmode", "System cursor relative", "CTX_SYSMODE", K::Bool},
    {CTX_SYSORGX, "sysorgx", "Screen origin X", "CTX_SYSORGX", K::Signed},
    {CTX_SYSORGY, "sysorgy", "Screen origin Y", "CTX_SYSORGY", K::Signed},
    {CTX_SYSEXTX, "sysextx", "Screen extent X", "CTX_SYSEXTX", K::Signed},
    {CTX_SYSEXTY, "sysexty", "Screen extent Y", "CTX_SYSEXTY", K::Signed},
    {CTX_SYSSENSX, "syssensx", "Screen sensitivity X", "CTX_SYSSENSX", K::Fix32},
    {CTX_SYSSENSY, "syssensy", "Screen sensitivity Y", "CTX_SYSSENSY", K::Fix32},
};

// The rows with axis names pass nullptr for Bits first, because the fields are filled by position.
const TItem kDevice[] = {
    {DVC_NAME, "name", "Name", "DVC_NAME", K::Text},
    {DVC_HARDWARE, "hardware", "Hardware", "DVC_HARDWARE", K::Mask, &kHardwareBits},
    {DVC_NCSRTYPES, "ncsrtypes", "Cursor types", "DVC_NCSRTYPES", K::Unsigned},
    {DVC_FIRSTCSR, "firstcsr", "First cursor", "DVC_FIRSTCSR", K::Unsigned},
    {DVC_PKTRATE, "pktrate", "Packet rate (Hz)", "DVC_PKTRATE", K::Unsigned},
    {DVC_PKTDATA, "pktdata", "Packet data", "DVC_PKTDATA", K::Mask, &kPacketDataBits},
    {DVC_PKTMODE, "pktmode", "Packet mode (relative)", "DVC_PKTMODE", K::Mask, &kPacketDataBits},
    {DVC_CSRDATA, "csrdata", "Cursor-dependent data", "DVC_CSRDATA", K::Mask, &kPacketDataBits},
    {DVC_XMARGIN, "xmargin", "Margin X", "DVC_XMARGIN", K::Signed},
    {DVC_YMARGIN, "ymargin", "Margin Y", "DVC_YMARGIN", K::Signed},
    {DVC_ZMARGIN, "zmargin", "Margin Z", "DVC_ZMARGIN", K::Signed},
    {DVC_X, "x", "X axis", "DVC_X", K::Axis},
    {DVC_Y, "y", "Y axis", "DVC_Y", K::Axis},
    {DVC_Z, "z", "Z axis", "DVC_Z", K::Axis},
    {DVC_NPRESSURE, "npressure", "Normal pressure", "DVC_NPRESSURE", K::Axis},
    {DVC_TPRESSURE, "tpressure", "Tangential pressure", "DVC_TPRESSURE", K::Axis},
    {DVC_ORIENTATION, "orientation", "Orientation", "DVC_ORIENTATION", K::Axes, nullptr,
     kOrientationAxes},
    {DVC_ROTATION, "rotation", "Rotation", "DVC_ROTATION", K::Axes, nullptr, kRotationAxes},
    {DVC_PNPID, "pnpid", "Plug and Play ID", "DVC_PNPID", K::Text},
};

const TItem kCursor[] = {
    {CSR_NAME, "name", "Name", "CSR_NAME", K::Text},
    {CSR_ACTIVE, "active", "Active", "CSR_ACTIVE", K::Bool},
    {CSR_PKTDATA, "pktdata", "Packet data", "CSR_PKTDATA", K::Mask, &kPacketDataBits},
    {CSR_BUTTONS, "buttons", "Buttons", "CSR_BUTTONS", K::Unsigned},
    {CSR_BUTTONBITS, "buttonbits", "Button bits", "CSR_BUTTONBITS", K::Unsigned},
    {CSR_BTNNAMES, "btnnames", "Button names", "CSR_BTNNAMES", K::Names},
    {CSR_BUTTONMAP, "buttonmap", "Button map", "CSR_BUTTONMAP", K::ByteList},
    {CSR_SYSBTNMAP, "sysbtnmap", "System button map", "CSR_SYSBTNMAP", K::ByteList},
    {CSR_NPBUTTON, "npbutton", "Normal pressure button", "CSR_NPBUTTON", K::Unsigned},
    {CSR_NPBTNMARKS, "npbtnmarks", "Normal pressure marks", "CSR_NPBTNMARKS", K::UintList},
    {CSR_NPRESPONSE, "npresponse", "Normal pressure response", "CSR_NPRESPONSE", K::UintList},
    {CSR_TPBUTTON, "tpbutton", "Tangential pressure button", "CSR_TPBUTTON", K::Unsigned},
    {CSR_TPBTNMARKS, "tpbtnmarks", "Tangential pressure marks", "CSR_TPBTNMARKS", K::UintList},
    {CSR_TPRESPONSE, "tpresponse", "Tangential pressure response", "CSR_TPRESPONSE", K::UintList},
    {CSR_PHYSID, "physid", "Physical ID", "CSR_PHYSID", K::Hex},
    {CSR_MODE, "mode", "Mode", "CSR_MODE", K::Unsigned},
    {CSR_MINPKTDATA, "minpktdata", "Minimum packet data", "CSR_MINPKTDATA", K::Mask,
     &kPacketDataBits},
    {CSR_MINBUTTONS, "minbuttons", "Minimum buttons", "CSR_MINBUTTONS", K::Unsigned},
    {CSR_CAPABILITIES, "capabilities", "Capabilities", "CSR_CAPABILITIES", K::Mask,
     &kCursorCapabilityBits},
    {CSR_TYPE, "type", "Type", "CSR_TYPE", K::Hex},
};

// EXT_AXES has no axis names, since their meaning depends on the extension; they come out as axis
// 0, axis 1 and so on. Items of kind Bytes are shown raw for the same reason.
const TItem kExtension[] = {
    {EXT_NAME, "name", "Name", "EXT_NAME", K::Text},
    {EXT_TAG, "tag", "Tag", "EXT_TAG", K::Unsigned},
    {EXT_MASK, "mask", "Packet mask", "EXT_MASK", K::Mask, &kPacketDataBits},
    {EXT_SIZE, "size", "Packet sizes (absolute, relative)", "EXT_SIZE", K::UintList},
    {EXT_AXES, "axes", "Axes", "EXT_AXES", K::Axes},
    {EXT_DEFAULT, "default", "Default data", "EXT_DEFAULT", K::Bytes},
    {EXT_DEFCONTEXT, "defcontext", "Default digitizing context data", "EXT_DEFCONTEXT", K::Bytes},
    {EXT_DEFSYSCTX, "defsysctx", "Default system context data", "EXT_DEFSYSCTX", K::Bytes},
    {EXT_CURSORS, "cursors", "Cursor data", "EXT_CURSORS", K::Bytes},
};

// Writes two digits a byte, high half first: the bytes 10 and 255 give "0A FF". After
// kMaxListElements bytes the text ends in " ...". With Size 0 the pointer is never read, so the
// data pointer of an empty vector will do.
std::string HexBytes(const std::uint8_t* Bytes, std::size_t Size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string Text;
  for (std::size_t I = 0; I < Size && I < kMaxListElements; ++I) {
    if (I) Text += ' ';
    Text += kDigits[Bytes[I] >> 4];
    Text += kDigits[Bytes[I] & 15];
  }
  if (Size > kMaxListElements) Text += " ...";
  return Text;
}

// The size member tells the full length even where the hex text was cut, so a reader can see how
// much is left out.
TValue BytesValue(const std::vector<std::uint8_t>& B) {
  TValue V = TValue::MakeObject();
  V.Add("size", "size", TValue::Unsigned(B.size()));
  V.Add("hex", "hex", TValue::Str(HexBytes(B.data(), B.size())));
  V.SetText(std::to_string(B.size()) + " bytes: " + HexBytes(B.data(), B.size()));
  return V;
}

// Keeps the number, the list of names and the shown text side by side. A value for which BitNames
// gives an empty text gets an empty names array.
TValue MaskValue(std::uint32_t Value, const infotext::TBitNames& Bits) {
  TValue V = TValue::MakeObject();
  V.Add("value", "value", TValue::Unsigned(Value));
  TValue& Names = V.Add("names", "names", TValue::MakeArray());
  const std::string All = infotext::BitNames(Value, Bits);
  for (std::size_t At = 0; At < All.size();) {
    // Without a further bar find gives npos, and min turns that into the end of the text. For
    // "A|BC" the first round takes "A" and sets At to 2; the second finds no bar, takes "BC" up to
    // 4 and sets At to 5, which ends the loop.
    const std::size_t End = std::min(All.find('|', At), All.size());
    Names.Push({}, TValue::Str(All.substr(At, End - At)));
    At = End + 1;
  }
  V.SetText(infotext::Mask(Value, Bits));
  return V;
}

TValue TextValue(const std::vector<std::uint8_t>& B) {
  std::string Text = infotext::Text(B.data(), B.size());
  // The limit counts the driver's bytes, so it is applied before the conversion to UTF-8.
  if (Text.size() > kMaxTextBytes) Text.resize(kMaxTextBytes);
  return TValue::Str(ToUtf8(Text));
}

// Splits the item into unsigned elements of Width bytes; Width must not be 0, as the size is
// divided by it. Ten bytes at width 4 give two elements, from offsets 0 and 4, and the two bytes
// left over show up as "(odd size 10)" in the text but not in the array.
TValue ListValue(const std::vector<std::uint8_t>& B, std::size_t Width) {
  TValue V = TValue::MakeArray();
  std::string Text;
  const std::size_t Count = B.size() / Width;
  for (std::size_t I = 0; I < Count && I < kMaxListElements; ++I) {
    const std::uint32_t Element = infotext::LowDword(B.data() + I * Width, Width);
    V.Push({}, TValue::Unsigned(Element));
    Text.append(I ? " " : "").append(std::to_string(Element));
  }
  // The array is cut at the same limit as the text, and this remark in the text is what tells the
  // true count.
  if (Count > kMaxListElements) Text += " ... (" + std::to_string(Count) + " in all)";
  if (B.size() % Width)
    Text.append(Text.empty() ? "" : " ")
        .append("(odd size ")
        .append(std::to_string(B.size()))
        .append(")");
  // Text is empty here for an item of no bytes; one shorter than a single element already has the
  // odd size remark.
  V.SetText(Text.empty() ? "(empty)" : Text);
  return V;
}

// Reads names that follow one another, each ended by a zero byte, with an empty name closing the
// list. For "Tip", zero, "Eraser", zero, zero the names start at 0 and 4, and At then stands at
// 11, on the closing zero.
TValue NamesValue(const std::vector<std::uint8_t>& B) {
  TValue V = TValue::MakeArray();
  std::string Text;
  std::size_t At = 0, Count = 0;
  while (At < B.size() && B[At] != 0 && Count < kMaxListElements) {
    const std::size_t Left = B.size() - At;
    // The search is bounded by the bytes left, so a last name without its zero is taken up to the
    // end of the buffer. At then passes the size by one, which the loop's first test catches
    // before B is indexed.
    const void* Zero = std::memchr(B.data() + At, 0, Left);
    const std::size_t Length =
        Zero ? static_cast<const std::uint8_t*>(Zero) - (B.data() + At) : Left;
    std::string Name(reinterpret_cast<const char*>(B.data() + At), std::min(Length, kMaxTextBytes));
    TValue Item = TValue::Str(ToUtf8(Name));
    // The text has to be taken before the next line moves Item away.
    Text += (Count ? ", " : "") + Item.Text();
    V.Push({}, std::move(Item));
    // Steps over the full length, not the one cut to kMaxTextBytes; otherwise the rest of a long
    // name would be read as a name of its own.
    At += Length + 1;
    ++Count;
  }
  V.SetText(Text.empty() ? "(none)" : Text);
  return V;
}

// Takes whole AXIS records and leaves out a shorter remainder. An orientation of three records
// gives azimuth, altitude and twist; a fourth record would be called "axis 3", as the name arrays
// end at three.
TValue AxesValue(const std::vector<std::uint8_t>& B, const char* const* Names) {
  TValue V = TValue::MakeArray();
  // At most eight axes are shown, whatever size the driver gave.
  const std::size_t Count = std::min<std::size_t>(B.size() / sizeof(AXIS), 8);
  for (std::size_t I = 0; I < Count; ++I)
    V.Push(Names && I < 3 ? Names[I] : "axis " + std::to_string(I),
           AxisValue(B.data() + I * sizeof(AXIS), sizeof(AXIS)));
  if (Count == 0)
    V.SetText(std::string("(").append(std::to_string(B.size())).append(" bytes, no whole axis)"));
  return V;
}

// One item, whatever the driver does: no answer, a fault, an absurd size,
// a size and then no data.
TValue ReadValue(std::uint32_t Category, const TItem& Item, const std::string& Where,
                 TValue& Notes) {
  const TItemRead R = ReadInfo(Category, Item.Index, Where + ", " + Item.Constant);
  const std::string Name = Where + " " + Item.Constant;
  // The cases that bring no usable bytes return from this switch, so the decoding below runs for
  // an answered item alone.
  switch (R.Result) {
    case TItemRead::NoItem:
      // No note here: an item the driver does not have is an ordinary answer, and the mark in its
      // place is enough.
      return TValue::Null_("(no answer)");
    case TItemRead::FetchFailed:
      // The mark is the same as for a missing item, and ReadGroup treats both as silence, so the
      // note is the one place that tells them apart.
      Notes.Push({}, TValue::Str(Name + ": the driver reported " + std::to_string(R.Reported) +
                                 " bytes, then copied none"));
      return TValue::Null_("(no answer)");
    case TItemRead::ImpossibleSize:
      Notes.Push({}, TValue::Str(Name + ": the driver reports an impossible size"));
      return TValue::Null_("(impossible size)");
    case TItemRead::Fault:
      // Overrun separates a driver that wrote past its own size from one that faulted in another
      // way. The mark in the tree is the same for both.
      Notes.Push({}, TValue::Str(Name + (R.Overrun ? ": the driver wrote past the " +
                                                         std::to_string(R.Reported) +
                                                         " bytes it gave as the item's size"
                                                   : ": the driver faulted")));
      return TValue::Null_("(driver fault)");
    case TItemRead::Answered:
      break;
  }
  const std::vector<std::uint8_t>& B = R.Bytes;
  const std::uint32_t Low = infotext::LowDword(B.data(), B.size());
  switch (Item.Kind) {
    case K::Text:
      return TextValue(B);
    case K::Unsigned:
      return TValue::Unsigned(Low);
    case K::Signed:
      // The same 32 bits read as a signed number: 0xFFFFFFFF becomes -1, as origins, extents and
      // margins may be negative.
      return TValue::Signed(static_cast<std::int32_t>(Low));
    case K::Bool:
      return TValue::Boolean(Low != 0);
    case K::Version:
      return TValue::Str(infotext::Version(Low));
    case K::Hex:
      // The value stays a number in the tree; SetText changes just what is shown.
      return TValue::Unsigned(Low).SetText(infotext::Hex(Low));
    case K::Mask:
      return MaskValue(Low, *Item.Bits);
    case K::Fix32:
      return TValue::Decimal(infotext::Fix32(Low), infotext::Fix32(Low));
    case K::Axis:
      // AxisValue fills missing bytes with zeros, which would look like real limits, so a short
      // item is shown as bytes instead.
      if (B.size() < sizeof(AXIS)) return BytesValue(B);
      return AxisValue(B.data(), B.size());
    case K::Axes:
      return AxesValue(B, Item.AxisNames);
    case K::ByteList:
      return ListValue(B, 1);
    case K::UintList:
      return ListValue(B, 4);
    case K::Names:
      return NamesValue(B);
    case K::Bytes:
      // Leaves the switch for the raw form below.
      break;
  }
  return BytesValue(B);
}

// Filled in place, so that a report cut short by a hung driver holds every
// item read before it.
template <std::size_t N>
void ReadGroup(TValue& Group, std::uint32_t Category, const TItem (&Items)[N],
               const std::string& Where, TValue& Notes, bool OneLineWhenSilent = false) {
  // Tells whether at least one item of the table gave something other than silence. Members that
  // the caller put into Group before do not count.
  bool Any = false;
  for (const TItem& Item : Items) {
    // The placeholder goes in before the driver is asked. If that call hangs, the partial report
    // shows "(reading)" at the very item where it stopped.
    TValue& V = Group.Add(Item.Key, std::string(Item.Label) + " (" + Item.Constant + ")",
                          TValue::Null_("(reading)"));
    // V points into Group and is written after the read. That works because ReadValue adds to
    // Notes and never to Group.
    V = ReadValue(Category, Item, Where, Notes);
    // The type alone would not do, since faults and impossible sizes are null values too.
    // Comparing the text makes them count, so a group full of faults keeps its rows.
    Any = Any || V.Type() != TValue::Null || V.Text() != "(no answer)";
  }
  // One line for the whole group rather than a column of the same mark:
  // cursor numbers that answer nothing are common (Wine's cursor 0).
  if (!Any && OneLineWhenSilent) Group.SetText("(no item answers)");
}

// Gives the category the way the code computes it: "WTI_DEVICES" and 2 make "WTI_DEVICES+2".
std::string Category(const char* Name, std::uint32_t Number) {
  return std::string(Name) + "+" + std::to_string(Number);
}

std::uint32_t ReadCount(std::uint32_t Index, const char* Constant) {
  return ReadInfoDword(WTI_INTERFACE, Index, std::string("WTI_INTERFACE, ") + Constant);
}

// A name that cannot be read counts as no extension, just like an empty one. The walk in
// ReadDriverReport ends at the first false, so extensions after such a gap are not looked for.
bool ExtensionPresent(std::uint32_t Number) {
  const TItemRead Name = ReadInfo(WTI_EXTENSIONS + Number, EXT_NAME,
                                  Category("WTI_EXTENSIONS", Number) + ", EXT_NAME");
  return Name.Result == TItemRead::Answered &&
         !infotext::Text(Name.Bytes.data(), Name.Bytes.size()).empty();
}

// A cursor answers when the driver gives a size for its name or its
// packet data: probing needs no fetch, so a driver that faults on fetches
// cannot hide a cursor.
bool CursorAnswers(std::uint32_t Number) {
  const std::string Where = Category("WTI_CURSORS", Number);
  for (const auto& [Index, Constant] :
       {std::pair{CSR_NAME, "CSR_NAME"}, {CSR_PKTDATA, "CSR_PKTDATA"}}) {
    // The try stands inside the loop, so a failure on the name still leaves the packet data to be
    // asked. If both fail or give size 0, the cursor counts as not answering.
    try {
      // Lives for one probe, so the name query and the packet data query run under descriptions of
      // their own.
      const TDriverCallScope Scope("WTInfoA(" + Where + ", " + Constant + ", size query)");
      if (wintabdriver::Info(WTI_CURSORS + Number, Index, nullptr) > 0) return true;
    } catch (const std::exception&) {
    }
  }
  return false;
}

// Either number may be the larger: a limit can show fewer than reported, while cursors found by
// probing can show more, as in "2 reported, 3 shown".
TValue CountValue(std::uint32_t Reported, std::uint32_t Shown) {
  TValue V = TValue::MakeObject();
  V.Add("reported", "reported", TValue::Unsigned(Reported));
  V.Add("shown", "shown", TValue::Unsigned(Shown));
  V.SetText(std::to_string(Reported) + " reported, " + std::to_string(Shown) + " shown");
  return V;
}

// The cursors a device says are its own: DVC_NCSRTYPES of them from DVC_FIRSTCSR.
struct TDeviceCursors {
  // Both numbers come from the driver as 32 bits. Held in 64, their sum cannot wrap round when it
  // is compared with kMaxCursors.
  std::uint64_t First = 0, Count = 0;
  // Subtracts after the first test has ruled out a negative result. First 2 with Count 3 holds
  // cursors 2, 3 and 4; Count 0 holds none.
  bool Holds(std::uint32_t Cursor) const { return Cursor >= First && Cursor - First < Count; }
};

}  // namespace

// Copies no more than one AXIS and leaves the fields beyond Size at zero. The copy also means that
// Bytes needs no particular alignment, which matters for records inside a byte buffer.
TValue AxisValue(const void* Bytes, std::size_t Size) {
  AXIS A{};
  std::memcpy(&A, Bytes, std::min(Size, sizeof(A)));
  TValue V = TValue::MakeObject();
  V.Add("min", "min", TValue::Signed(A.axMin));
  V.Add("max", "max", TValue::Signed(A.axMax));
  V.Add("units", "units", TValue::Unsigned(A.axUnits));
  V.Add("unitsName", "units name", TValue::Str(infotext::Units(A.axUnits)));
  const std::string Resolution = infotext::Fix32(A.axResolution);
  V.Add("resolution", "resolution", TValue::Decimal(Resolution, Resolution));
  V.SetText("min " + std::to_string(A.axMin) + ", max " + std::to_string(A.axMax) + ", units " +
            infotext::Units(A.axUnits) + ", resolution " + Resolution);
  return V;
}

// Works on copies, so it can be called at any stage of the reading without changing the report.
// Until Done is set the notes are not yet in Root, and they are added here with LastNote at their
// end. Afterwards Root has its own notes and LastNote is ignored.
TValue TDriverReport::Document(const std::string& LastNote) const {
  TValue Out = Root;
  if (!Done) {
    TValue All = Notes;
    if (!LastNote.empty()) All.Push({}, TValue::Str(LastNote));
    if (All.Entries().empty()) All.SetText("(none)");
    Out.Add("notes", "Notes", std::move(All));
  }
  return Out;
}

// Fills Report step by step instead of returning it, so that its holder has something to show if a
// driver call never comes back. Earlier contents are replaced, and Done stays false until the last
// line.
void ReadDriverReport(TDriverReport& Report, const std::string& ProgramVersion,
                      const std::string& LibraryPath) {
  TValue& Root = Report.Root = TValue::MakeObject();
  // Kept apart from Root while the groups are read: notes arrive all the way through, and a
  // reference to a member of Root would not survive the members added after it.
  TValue& Notes = Report.Notes = TValue::MakeArray();
  Report.Done = false;
  Root.Add("program", "Program", TValue::Str("PelkWinTabInfo"));
  Root.Add("version", "Version", TValue::Str(ProgramVersion));
  Root.Add("library", "Driver library", TValue::Str(LibraryPath));
  // The path alone misleads under Wine: it names the file Wine found, while
  // Wine may have loaded its own module in its place.
  const bool Builtin = wintabdriver::WineBuiltin(wintabdriver::BoundModule());
  // The value stays a plain yes or no for programs; the longer explanation is in the shown text
  // alone.
  Root.Add("wineBuiltin", "Wine's built-in driver", TValue::Boolean(Builtin))
      .SetText(Builtin ? std::string("yes. ") + infotext::kWineBuiltinNote : "no");

  // The reference that Add returns is used up within the call, before the next member goes into
  // Root. The groups below follow the same pattern.
  ReadGroup(Root.Add("interface", "Interface (WTI_INTERFACE)", TValue::MakeObject()), WTI_INTERFACE,
            kInterface, "WTI_INTERFACE", Notes);
  ReadGroup(Root.Add("status", "Status (WTI_STATUS)", TValue::MakeObject()), WTI_STATUS, kStatus,
            "WTI_STATUS", Notes);
  ReadGroup(Root.Add("defaultContext", "Default digitizing context (WTI_DEFCONTEXT)",
                     TValue::MakeObject()),
            WTI_DEFCONTEXT, kContext, "WTI_DEFCONTEXT", Notes);
  ReadGroup(Root.Add("defaultSystemContext", "Default system context (WTI_DEFSYSCTX)",
                     TValue::MakeObject()),
            WTI_DEFSYSCTX, kContext, "WTI_DEFSYSCTX", Notes);

  // Asked through ReadInfo and not ReadCount, because the kind of answer is needed as well as the
  // number.
  const TItemRead DeviceCount =
      ReadInfo(WTI_INTERFACE, IFC_NDEVICES, "WTI_INTERFACE, IFC_NDEVICES");
  // No such item is no device; a size without contents, a fault or an
  // absurd size leaves the count unknown.
  Report.DevicesAnswered =
      DeviceCount.Result == TItemRead::Answered || DeviceCount.Result == TItemRead::NoItem;
  const std::uint32_t Devices = Report.Devices =
      infotext::LowDword(DeviceCount.Bytes.data(), DeviceCount.Bytes.size());
  const std::uint32_t Cursors = ReadCount(IFC_NCURSORS, "IFC_NCURSORS");
  // Bounds the loop below, so that an absurd count from the driver does not lead to as many
  // queries.
  const std::uint32_t DevicesShown = std::min(Devices, kMaxDevices);
  if (Devices > DevicesShown)
    Notes.Push(
        {}, TValue::Str("the driver reports " + std::to_string(Devices) + " devices; the first " +
                        std::to_string(DevicesShown) + " are shown"));
  if (Cursors > kMaxCursors)
    Notes.Push(
        {}, TValue::Str("the driver reports " + std::to_string(Cursors) + " cursors; the first " +
                        std::to_string(kMaxCursors) + " are shown"));

  TValue& DeviceList = Root.Add("devices", "Devices", TValue::MakeArray());
  std::vector<TDeviceCursors> Owned;
  for (std::uint32_t I = 0; I < DevicesShown; ++I) {
    const std::string Where = Category("WTI_DEVICES", I);
    ReadGroup(
        DeviceList.Push("Device " + std::to_string(I) + " (" + Where + ")", TValue::MakeObject()),
        WTI_DEVICES + I, kDevice, Where, Notes);
    TDeviceCursors D;
    // Asked again although ReadGroup has just read both items, since the tree keeps them as values
    // to show and not as plain numbers.
    D.First = ReadInfoDword(WTI_DEVICES + I, DVC_FIRSTCSR, Where + ", DVC_FIRSTCSR");
    D.Count = ReadInfoDword(WTI_DEVICES + I, DVC_NCSRTYPES, Where + ", DVC_NCSRTYPES");
    // A count of 0 is left out because the last cursor is written as First + Count - 1. With First
    // 2 and Count 3 that is cursor 4, and the note appears if kMaxCursors is below 5.
    if (D.Count > 0 && D.First + D.Count > kMaxCursors)
      Notes.Push(
          {}, TValue::Str("device " + std::to_string(I) + " declares cursors " +
                          std::to_string(D.First) + " to " + std::to_string(D.First + D.Count - 1) +
                          "; those from " + std::to_string(kMaxCursors) + " on are not shown"));
    // Pushed even when the device declares no cursors, because the position in Owned serves as the
    // device number further down.
    Owned.push_back(D);
  }
  // Before the next member is added, which moves the list.
  if (DeviceList.Entries().empty()) DeviceList.SetText("(none)");

  // Every cursor within the reported count, every one a device declares,
  // and every other that answers: some drivers (Wine's) number cursors from
  // 1 and report one fewer than they answer to.
  TValue& CursorList = Root.Add("cursors", "Cursors", TValue::MakeArray());
  std::uint32_t CursorsShown = 0, Beyond = 0;
  // Goes through the whole range instead of stopping at the first silent number, as cursors may
  // lie beyond a gap.
  for (std::uint32_t I = 0; I < kMaxCursors; ++I) {
    TValue DeclaredBy = TValue::MakeArray();
    // Within the loop this name means the list of device numbers as text and hides the device
    // count, which the counts at the end use again.
    std::string Devices;
    // Does not stop at the first match: ranges of two devices may overlap, and the cursor then
    // lists both.
    for (std::size_t D = 0; D < Owned.size(); ++D)
      if (Owned[D].Holds(I)) {
        DeclaredBy.Push({}, TValue::Unsigned(D));
        Devices.append(Devices.empty() ? "" : ", ").append(std::to_string(D));
      }
    const bool Reported = I < Cursors;
    // The probe stands last, so the driver is asked just about numbers that are neither reported
    // nor declared. With 2 reported and one device holding 1 to 3, cursors 0 to 3 are shown
    // without a probe, 2 and 3 of them as beyond the count, and probing starts at 4.
    if (!Reported && Devices.empty() && !CursorAnswers(I)) continue;
    const std::string Where = Category("WTI_CURSORS", I);
    TValue& Cursor =
        CursorList.Push("Cursor " + std::to_string(I) + " (" + Where + ")" +
                            (Reported ? "" : ", beyond the reported count") +
                            (Reported || Devices.empty() ? "" : ", of device " + Devices),
                        TValue::MakeObject());
    ++CursorsShown;
    Cursor.Add("index", "Index", TValue::Unsigned(I));
    Cursor.Add("beyondReported", "Beyond IFC_NCURSORS", TValue::Boolean(!Reported));
    // Moving is fine here, as DeclaredBy is made anew for the next cursor. The text comes from
    // Devices, which lists the same numbers.
    Cursor.Add("declaredBy", "Declared by devices", std::move(DeclaredBy))
        .SetText(Devices.empty() ? "(none)" : Devices);
    // The last argument turns on the single line for a silent group; cursors are the one category
    // where that is asked for.
    ReadGroup(Cursor, WTI_CURSORS + I, kCursor, Where, Notes, true);
    if (!Reported) {
      ++Beyond;
      Notes.Push({}, TValue::Str("cursor " + std::to_string(I) +
                                 (Devices.empty() ? " answers" : ", of device " + Devices + ",") +
                                 " beyond the " + std::to_string(Cursors) +
                                 " cursors the driver reports (IFC_NCURSORS)"));
    }
  }
  if (CursorList.Entries().empty()) CursorList.SetText("(none)");
  // Extensions are walked until one has no name, whatever count the driver gives.
  TValue& ExtensionList = Root.Add("extensions", "Extensions", TValue::MakeArray());
  std::uint32_t Extensions = 0;
  // The limit is tested first, so the walk itself makes no query past it. Afterwards Extensions is
  // the number shown.
  for (; Extensions < kMaxExtensions && ExtensionPresent(Extensions); ++Extensions) {
    const std::string Where = Category("WTI_EXTENSIONS", Extensions);
    ReadGroup(ExtensionList.Push("Extension " + std::to_string(Extensions) + " (" + Where + ")",
                                 TValue::MakeObject()),
              WTI_EXTENSIONS + Extensions, kExtension, Where, Notes);
  }
  // One query past the limit tells a driver with exactly kMaxExtensions from one with more;
  // without it the note would appear for both.
  if (Extensions == kMaxExtensions && ExtensionPresent(kMaxExtensions))
    Notes.Push({}, TValue::Str("more than " + std::to_string(kMaxExtensions) +
                               " extensions answer; the first " + std::to_string(kMaxExtensions) +
                               " are shown"));
  if (ExtensionList.Entries().empty()) ExtensionList.SetText("(none)");

  TValue& Counts = Root.Add("counts", "Counts", TValue::MakeObject());
  Counts.Add("devices", "Devices", CountValue(Devices, DevicesShown));
  // This reference is finished with before the extensions are added to Counts, which could move
  // the member it points to.
  TValue& CursorCount = Counts.Add("cursors", "Cursors", CountValue(Cursors, CursorsShown));
  CursorCount.Add("beyondReported", "beyond the reported count", TValue::Unsigned(Beyond));
  // Extends the text that CountValue made, for instance to "2 reported, 3 shown, 1 beyond the
  // reported count".
  if (Beyond)
    CursorCount.SetText(CursorCount.Text() + ", " + std::to_string(Beyond) +
                        " beyond the reported count");
  // The driver's own count is used here for comparison alone; the walk above did not depend on it.
  Counts.Add("extensions", "Extensions",
             CountValue(ReadCount(IFC_NEXTENSIONS, "IFC_NEXTENSIONS"), Extensions));
  // Comes after the last reading, when no more notes can arrive. Root then gets a copy, and
  // Report.Notes keeps its own.
  if (Notes.Entries().empty()) Notes.SetText("(none)");
  Root.Add("notes", "Notes", Notes);
  // Must follow the line above: once Done is set, Document relies on Root to hold the notes.
  Report.Done = true;
}

}  // namespace infotool
