/*
 * Turns what a driver said about a context into rules for reading its packets, and applies them
 * packet by packet. RulesOf fills a TPacketRules from a recording's context, device item and
 * button maps; FieldsOf uses it to get an event's fields, from the raw bytes or the named values.
 * TPenState::Packet then derives tip and touch. It carries the held buttons from one call to the
 * next, so packets must reach it in the order they came.
 */
#include "PacketFacts.h"

#include <cstring>

namespace recording {

std::optional<std::uint32_t> DevicePacketData(const std::uint8_t* Bytes, std::size_t Size) {
  // A WTPKT is four bytes; fewer is no answer to read a mask from.
  if (!Bytes || Size < sizeof(std::uint32_t)) return std::nullopt;
  std::uint32_t Value = 0;
  // Copied rather than read through a cast, since Bytes need not be aligned for a 32-bit value.
  std::memcpy(&Value, Bytes, sizeof(Value));
  return Value;
}

unsigned TipButton(const std::uint8_t* Map, std::size_t Size) {
  // TPenState::Packet shifts 1u by this number, and a shift by 32 or more is undefined in C++.
  if (!Map || Size == 0 || Map[0] >= 32) return 0;
  return Map[0];
}

std::uint32_t SerialGap(std::uint32_t Last, std::uint32_t Now) {
  const std::uint32_t Step = Now - Last;  // modulo 2^32: the wrap is one step
  // From 0xFFFFFFFF to 1 the step is 2, so one serial was skipped; from 5 back to 4 it is
  // 0xFFFFFFFF, which the upper bound turns into 0.
  return Step > 1 && Step < (1u << 24) ? Step - 1 : 0;
}

void TPacketRules::SetContext(WTPKT Mask, std::uint32_t Mode, std::size_t HandleBytes,
                              bool Granted) {
  Mask_ = Mask;
  Mode_ = Mode;
  HandleBytes_ = HandleBytes;
  Granted_ = Granted;
}

void TPacketRules::SetDevice(const std::optional<std::uint32_t>& DevicePktData) {
  ButtonsReported_ = !DevicePktData || (*DevicePktData & PK_BUTTONS) != 0;
}

void TPacketRules::SetButtonMap(std::uint32_t Cursor, const std::uint8_t* Map, std::size_t Size) {
  if (Cursor >= kMaxCursors || !Map || Size == 0) return;
  // Stored one higher, so that button 0 differs from a cursor without a map; Tip takes the one off
  // again.
  Tips_[Cursor] = static_cast<std::uint8_t>(TipButton(Map, Size) + 1);
}

bool TPacketRules::HasButtonMap(std::uint32_t Cursor) const {
  return Cursor < kMaxCursors && Tips_[Cursor] != 0;
}

unsigned TPacketRules::Tip(std::uint32_t Cursor) const {
  return HasButtonMap(Cursor) ? Tips_[Cursor] - 1u : 0u;
}

bool TPacketRules::Decode(const std::uint8_t* Raw, std::size_t Size, TPacketFields& Out) const {
  return DecodePacket(Raw, Size, Mask_, HandleBytes_, Out);
}

TPacketRules RulesOf(const TRecording& Rec) {
  TPacketRules R;
  std::uint32_t Device = 0;
  if (Rec.Context) {
    const LOGCONTEXTA& Log = Rec.Context->Log;
    R.SetContext(Log.lcPktData, Log.lcPktMode, Rec.Header.Bits / 8, Rec.Context->Granted);
    Device = Log.lcDevice < 16 ? Log.lcDevice : 0;
  } else {
    // With an empty mask PacketSize is 0, so FieldsOf falls back to the named fields and touch is
    // read from pressure.
    R.SetContext(0, 0, Rec.Header.Bits / 8, false);
  }
  const TItem* Data = Rec.FindItem(WTI_DEVICES + Device, DVC_PKTDATA);
  R.SetDevice(Data ? DevicePacketData(Data->Bytes.data(), Data->Bytes.size()) : std::nullopt);
  // A later non-empty map for the same cursor replaces the earlier one, while FindItem above takes
  // the first match.
  for (const TItem& I : Rec.Items)
    if (I.Index == CSR_BUTTONMAP && I.Category >= WTI_CURSORS &&
        I.Category < WTI_CURSORS + TPacketRules::kMaxCursors)
      R.SetButtonMap(I.Category - WTI_CURSORS, I.Bytes.data(), I.Bytes.size());
  return R;
}

void NameFields(const TPacketFields& F, TEvent& E) {
  E.Status = F.Status;
  E.Cursor = F.Cursor;
  E.Buttons = F.Buttons;
  E.X = F.X;
  E.Y = F.Y;
  E.Pressure = F.Pressure;
  E.Tangent = F.Tangent;
  std::memcpy(E.Orientation, F.Orientation, sizeof(E.Orientation));
  std::memcpy(E.Rotation, F.Rotation, sizeof(E.Rotation));
}

TPacketFields NamedFields(const TEvent& E) {
  TPacketFields F;
  F.Status = E.Status;
  F.Cursor = E.Cursor;
  F.Buttons = E.Buttons;
  F.X = E.X;
  F.Y = E.Y;
  F.Pressure = E.Pressure;
  F.Tangent = E.Tangent;
  std::memcpy(F.Orientation, E.Orientation, sizeof(F.Orientation));
  std::memcpy(F.Rotation, E.Rotation, sizeof(F.Rotation));
  return F;
}

TPacketFields FieldsOf(const TPacketRules& Rules, const TEvent& E) {
  TPacketFields F;
  // Raw bytes of another size are not this layout's packet.
  if (E.RawSize && E.RawSize == Rules.PacketSize() && Rules.Decode(E.Raw.data(), E.RawSize, F))
    return F;
  F = NamedFields(E);
  F.Serial = E.Serial;
  return F;
}

TPenState::TFacts TPenState::Packet(const TPacketRules& Rules, const TPacketFields& F) {
  TFacts Out;
  Out.TipBit = 1u << Rules.Tip(F.Cursor);
  // A relative report carries one change, so Down keeps its other bits: 0x00020001 sets bit 1 and
  // leaves the rest.
  if (Rules.RelativeButtons()) {
    // The button number in the low word, what it did in the high word.
    const std::uint32_t Button = F.Buttons & 0xFFFF, Change = F.Buttons >> 16;
    if (Button < 32) {
      if (Change == 2) Down |= 1u << Button;     // pressed
      if (Change == 1) Down &= ~(1u << Button);  // released
    }
  } else if (Rules.Has(PK_BUTTONS)) {
    Down = F.Buttons;
  } else {
    Down = 0;
  }
  Out.Down = Down;
  Out.Tip = (Down & Out.TipBit) != 0;
  Out.Touching = Rules.TouchByButtons() ? Out.Tip : F.Pressure > 0;
  return Out;
}

}  // namespace recording
