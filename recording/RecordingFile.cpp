/*
 * Writes a recording's parts as JSON lines and converts packets between a driver's packed bytes
 * and named fields. The line functions build their text through TLine, which places commas and
 * quotes, and return it without a line end. DecodePacket and EncodePacket walk the same table,
 * FieldPlaces, so both follow one layout, and PacketBytes gives that layout's size. Nothing here
 * keeps state between calls; the order of lines in a file is up to the caller.
 */
#include "RecordingFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <memory>

namespace recording {
namespace {

// The position in this table is the message's offset, so the order must stay. Offset 0 has no
// name: packets get lines of their own in EventLine.
constexpr const char* kMessageNames[] = {nullptr,      "ctxopen",    "ctxclose",
                                         "ctxupdate",  "ctxoverlap", "proximity",
                                         "infochange", "csrchange",  "packetext"};
constexpr std::uint32_t kMessageCount = sizeof(kMessageNames) / sizeof(kMessageNames[0]);

std::string Quoted(std::string_view Text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string Out = "\"";
  for (const char C : Text) {
    const auto U = static_cast<unsigned char>(C);
    if (C == '"' || C == '\\') {
      Out += '\\';
      Out += C;
    } else if (U < 0x20) {
      Out += "\\u00";
      Out += kDigits[U >> 4];
      Out += kDigits[U & 15];
    } else {
      Out += C;
    }
  }
  return Out + "\"";
}

std::string Hex(const std::uint8_t* Bytes, std::size_t Size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string Out;
  Out.reserve(Size * 2);
  for (std::size_t I = 0; I < Size; ++I) {
    Out += kDigits[Bytes[I] >> 4];
    Out += kDigits[Bytes[I] & 15];
  }
  return Out;
}

// Appends ,"key":value.
struct TLine {
  std::string Text = "{";
  // Value must already be valid JSON, and Key is written without escaping. Text starts as the
  // brace alone, so a size above 1 means a field is already there and a comma is due.
  TLine& Raw(const char* Key, const std::string& Value) {
    if (Text.size() > 1) Text += ',';
    Text.append("\"").append(Key).append("\":").append(Value);
    return *this;
  }
  TLine& Str(const char* Key, std::string_view Value) { return Raw(Key, Quoted(Value)); }
  TLine& U(const char* Key, std::uint64_t Value) { return Raw(Key, std::to_string(Value)); }
  TLine& S(const char* Key, std::int64_t Value) { return Raw(Key, std::to_string(Value)); }
  TLine& B(const char* Key, bool Value) { return Raw(Key, Value ? "true" : "false"); }
  TLine& List(const char* Key, const std::int32_t* V, std::size_t Count) {
    // This local Text hides the member of the same name; the line itself only grows through Raw.
    std::string Text(1, '[');
    for (std::size_t I = 0; I < Count; ++I) Text.append(I ? "," : "").append(std::to_string(V[I]));
    return Raw(Key, Text.append("]"));
  }
  TLine& Triple(const char* Key, const std::int32_t* V) { return List(Key, V, 3); }
  std::string Done() { return Text + "}"; }
};

}  // namespace

// Mask bits above PK_ROTATION add nothing. The sizes must agree with FieldPlaces, because
// DecodePacket checks its input against this sum and then copies by that table. Context, X, Y and
// orientation with an 8-byte handle take 8 + 4 + 4 + 12 = 28 bytes.
std::size_t PacketBytes(WTPKT Mask, std::size_t HandleBytes) {
  std::size_t Size = 0;
  for (WTPKT Bit = 1; Bit <= PK_ROTATION; Bit <<= 1) {
    if (!(Mask & Bit)) continue;
    if (Bit == PK_CONTEXT)
      Size += HandleBytes;
    else if (Bit == PK_ORIENTATION || Bit == PK_ROTATION)
      Size += 12;
    else
      Size += 4;
  }
  return Size;
}

namespace {

// Where each packet field lives in TPacketFields, in the order of the mask's
// bits from PK_STATUS (the context handle comes first and is no field).
template <class TFields>
auto FieldPlaces(TFields& F) {
  using TByte = std::conditional_t<std::is_const_v<TFields>, const std::uint8_t, std::uint8_t>;
  // The places are byte pointers into the caller's F, good only while it lives. For a const F they
  // are const too, which lets EncodePacket share the table.
  const auto P = [](auto& Field) { return reinterpret_cast<TByte*>(&Field); };
  struct TPlace {
    WTPKT Bit;
    TByte* At;
    std::size_t Size;
  };
  // Decoding and encoding advance through the packed bytes in this order, so a row out of place
  // would shift the fields after it.
  return std::array<TPlace, 13>{{{PK_STATUS, P(F.Status), 4},
                                 {PK_TIME, P(F.Time), 4},
                                 {PK_CHANGED, P(F.Changed), 4},
                                 {PK_SERIAL_NUMBER, P(F.Serial), 4},
                                 {PK_CURSOR, P(F.Cursor), 4},
                                 {PK_BUTTONS, P(F.Buttons), 4},
                                 {PK_X, P(F.X), 4},
                                 {PK_Y, P(F.Y), 4},
                                 {PK_Z, P(F.Z), 4},
                                 {PK_NORMAL_PRESSURE, P(F.Pressure), 4},
                                 {PK_TANGENT_PRESSURE, P(F.Tangent), 4},
                                 {PK_ORIENTATION, P(F.Orientation), 12},
                                 {PK_ROTATION, P(F.Rotation), 12}}};
}

}  // namespace

bool DecodePacket(const std::uint8_t* Raw, std::size_t Size, WTPKT Mask, std::size_t HandleBytes,
                  TPacketFields& Out) {
  // On failure Out keeps what it held. A larger Size is accepted, and the bytes past the layout
  // are not read.
  if (Size < PacketBytes(Mask, HandleBytes)) return false;
  // Cleared first, so a field missing from the mask reads 0 and not an earlier packet's value.
  Out = {};
  if (Mask & PK_CONTEXT) Raw += HandleBytes;
  for (const auto& Place : FieldPlaces(Out)) {
    if (!(Mask & Place.Bit)) continue;
    std::memcpy(Place.At, Raw, Place.Size);
    Raw += Place.Size;
  }
  Out.HasTime = (Mask & PK_TIME) != 0;
  Out.HasSerial = (Mask & PK_SERIAL_NUMBER) != 0;
  return true;
}

std::vector<std::uint8_t> EncodePacket(const TPacketFields& F, WTPKT Mask,
                                       std::size_t HandleBytes) {
  // The zero fill is what leaves the context handle zero, as the loop starts behind it.
  std::vector<std::uint8_t> Out(PacketBytes(Mask, HandleBytes), 0);
  std::uint8_t* At = Out.data() + ((Mask & PK_CONTEXT) ? HandleBytes : 0);
  for (const auto& Place : FieldPlaces(F)) {
    if (!(Mask & Place.Bit)) continue;
    std::memcpy(At, Place.At, Place.Size);
    At += Place.Size;
  }
  return Out;
}

const char* MessageName(std::uint32_t Offset) {
  return Offset < kMessageCount ? kMessageNames[Offset] : nullptr;
}

const TItem* TRecording::FindItem(std::uint32_t Category, std::uint32_t Index) const {
  // The first match in file order wins. The pointer leads into Items, so adding to that vector may
  // leave it dangling.
  for (const TItem& I : Items)
    if (I.Category == Category && I.Index == Index) return &I;
  return nullptr;
}

std::string HeaderLine(const THeader& H) {
  TLine L;
  L.Str("format", kFormatName).U("version", H.Version);
  L.Str("program", H.Program).Str("programVersion", H.ProgramVersion).Str("os", H.Os);
  // An empty Wine means not under Wine and is written as null, not as an empty string.
  if (H.Wine.empty())
    L.Raw("wine", "null");
  else
    L.Str("wine", H.Wine);
  return L.U("bits", H.Bits).Str("date", H.Date).U("packetLimit", H.PacketLimit).Done();
}

std::string LibraryLine(const char* Type, const TLibraryFile& F) {
  TLine L;
  L.Str("type", Type).Str("path", F.Path).U("size", F.Size);
  if (F.FileVersion.empty())
    L.Raw("fileVersion", "null");
  else
    L.Str("fileVersion", F.FileVersion);
  return L.B("wineBuiltin", F.WineBuiltin).Done();
}

std::string MonitorLine(const TMonitor& M) {
  TLine L;
  L.Str("type", "monitor").S("left", M.Left).S("top", M.Top).S("right", M.Right);
  L.S("bottom", M.Bottom).U("dpi", M.Dpi).B("primary", M.Primary);
  return L.Str("name", M.Name).Done();
}

std::string ItemLine(const TItem& I) {
  TLine L;
  L.Str("type", "item").U("category", I.Category).U("index", I.Index);
  if (I.SizeKnown) L.U("reported", I.Reported);
  // Whether "reported" came before tells the two faults apart: with it the fetch faulted, without
  // it the size query did. A faulted item ends here, without bytes.
  if (I.Faulted) return L.B("fault", true).Done();
  if (I.TooLarge) return L.B("tooLarge", true).Done();
  // An item reported at 40 bytes of which 12 were copied gets reported 40, fetched 12 and 24 hex
  // digits.
  if (I.ShortFetch) L.U("fetched", I.Fetched);
  return L.Str("bytes", Hex(I.Bytes.data(), I.Bytes.size())).Done();
}

std::string ContextLine(const TContext& C) {
  const LOGCONTEXTA& G = C.Log;
  TLine L;
  L.Str("type", "context").U("t", C.TimeUs).U("handle", C.Handle).U("queueSize", C.QueueSize);
  L.B("granted", C.Granted);
  // Left out when not known, so that it cannot be taken for a mask of 0.
  if (C.Asked) L.U("asked", *C.Asked);
  L.U("options", G.lcOptions).U("device", G.lcDevice).U("pktData", G.lcPktData);
  L.U("pktMode", G.lcPktMode);
  const std::int32_t In[] = {G.lcInOrgX, G.lcInOrgY, G.lcInOrgZ};
  const std::int32_t InExt[] = {G.lcInExtX, G.lcInExtY, G.lcInExtZ};
  const std::int32_t Out[] = {G.lcOutOrgX, G.lcOutOrgY, G.lcOutOrgZ};
  const std::int32_t OutExt[] = {G.lcOutExtX, G.lcOutExtY, G.lcOutExtZ};
  L.Triple("inOrg", In).Triple("inExt", InExt).Triple("outOrg", Out).Triple("outExt", OutExt);
  const std::int32_t Sys[] = {G.lcSysOrgX, G.lcSysOrgY, G.lcSysExtX, G.lcSysExtY};
  L.List("sys", Sys, 4);
  // The whole record in its memory layout; the readable numbers before it repeat some of its
  // fields.
  return L.Str("log", Hex(reinterpret_cast<const std::uint8_t*>(&G), sizeof(G))).Done();
}

std::string EventLine(const TEvent& E) {
  TLine L;
  // Pause counts only when IsPacket is false, and it is tested before the message branch, which
  // would otherwise write the pause as a message.
  if (!E.IsPacket && E.Pause)
    return L.Str("type", "pause").U("t", E.TimeUs).B("begin", E.Pause == 1).Done();
  if (!E.IsPacket) {
    const char* Name = MessageName(E.Message);
    // MessageName returns null for offset 0 and for offsets past its table, and a string_view must
    // not be built from null.
    L.Str("type", "message").U("t", E.TimeUs).Str("message", Name ? Name : "unknown");
    return L.U("wParam", E.WParam).S("lParam", E.LParam).Done();
  }
  L.Str("type", "packet").U("t", E.TimeUs).U("serial", E.Serial).B("found", E.Found);
  // A packet the driver no longer had ends after these four keys, the exact set QuickPacketLine
  // requires when found is false.
  if (!E.Found) return L.Done();
  // The keys follow the order of kPacketKeys, so QuickPacketLine matches them at the first try;
  // another order would still be read, but with a search for the key.
  L.U("status", E.Status).U("cursor", E.Cursor).U("buttons", E.Buttons).S("x", E.X).S("y", E.Y);
  L.U("pressure", E.Pressure).U("tangent", E.Tangent);
  L.Triple("orientation", E.Orientation).Triple("rotation", E.Rotation);
  // Raw is a fixed array, so only its first RawSize bytes belong to the packet.
  return L.Str("raw", Hex(E.Raw.data(), E.RawSize)).Done();
}

std::string LimitLine(std::uint64_t TimeUs, std::uint64_t Packets) {
  TLine L;
  L.Str("type", "limit").U("t", TimeUs).U("packets", Packets);
  return L.Str("note", "packet limit reached: later packets are counted, not recorded").Done();
}

const char* StepOutcomeName(TStep::TOutcome O) {
  switch (O) {
    case TStep::Skipped:
      return "skipped";
    case TStep::Nothing:
      return "nothing";
    default:
      return "done";
  }
}

// Written as the step ends: its t is the step's end, so the line keeps the file's order.
std::string StepLine(const TStep& S) {
  TLine L;
  L.Str("type", "step").U("t", S.EndUs).U("step", S.Number).U("begin", S.BeginUs);
  return L.Str("outcome", StepOutcomeName(S.Outcome)).Done();
}

std::string RuleLine(const TRule& R) {
  TLine L;
  L.Str("type", "rule").Str("key", R.Key).Str("rule", R.Rule).Str("verdict", R.Verdict);
  return L.Str("seen", R.Seen).Str("interface", R.Interface).Str("hurts", R.Hurts).Done();
}

std::string RuleCountsText(std::size_t Ok, std::size_t Deviate, std::size_t NotMeasured) {
  // Only a count of exactly 1 takes "deviates"; 0 reads "0 deviate".
  return std::to_string(Ok) + " ok, " + std::to_string(Deviate) +
         (Deviate == 1 ? " deviates, " : " deviate, ") + std::to_string(NotMeasured) +
         " not measured";
}

std::string RuleCountsText(const std::vector<TRule>& Rules) {
  std::size_t N[3] = {};
  // A verdict other than "ok" or "deviates" counts as not measured, so the three counts add up to
  // the number of rules.
  for (const TRule& R : Rules) ++N[R.Verdict == "ok" ? 0 : R.Verdict == "deviates" ? 1 : 2];
  return RuleCountsText(N[0], N[1], N[2]);
}

std::string EndLine(const TEnd& E) {
  TLine L;
  L.Str("type", "end").U("t", E.TimeUs).U("packets", E.Packets).U("messages", E.Messages);
  L.U("notRecorded", E.NotRecorded);
  // The key appears only when a driver call never returned; a session that ended normally has no
  // "hung".
  if (!E.Hung.empty()) L.Str("hung", E.Hung);
  return L.Done();
}

}  // namespace recording
