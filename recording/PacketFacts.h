// What a packet says, by one set of rules for every reader of packets: the
// watch, the recorder, --diff, the analysis and the check's window. The
// layout is the one the driver granted; the tip is the logical button the
// cursor maps physical button 0 to; a serial gap is counted the same way
// everywhere. Plain C++: no Windows header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "RecordingFile.h"
#include "WintabTypes.h"

namespace recording {

// The device's DVC_PKTDATA: a whole WTPKT, or nothing said.
std::optional<std::uint32_t> DevicePacketData(const std::uint8_t* Bytes, std::size_t Size);

// The logical button a cursor's CSR_BUTTONMAP gives physical button 0, the
// tip; 0 where the map says nothing usable (none, or past the 32 buttons).
unsigned TipButton(const std::uint8_t* Map, std::size_t Size);

// Serials skipped between two packets: serials count up by one, modulo
// 2^32. A repeat or a step back (a driver that started over) skips none,
// nor does a jump too large to be packets lost (2^24 and more).
std::uint32_t SerialGap(std::uint32_t Last, std::uint32_t Now);

// A packet counts as in range while the pen is in proximity (as the last
// WT_PROXIMITY said) and its status does not say it left the context.
inline bool InRange(bool Proximity, std::uint32_t Status) {
  return Proximity && !(Status & TPS_PROXIMITY);
}

// How a context's packets are read.
class TPacketRules {
 public:
  static constexpr std::size_t kMaxCursors = 256;

  // Mask: the granted lcPktData (Granted) or, where the driver did not say
  // what it granted, the one asked for. Mode: lcPktMode.
  void SetContext(WTPKT Mask, std::uint32_t Mode, std::size_t HandleBytes, bool Granted);
  // The device's DVC_PKTDATA where it answered; a device that says nothing
  // is taken to report buttons, as Wintab packets do.
  void SetDevice(const std::optional<std::uint32_t>& DevicePktData);
  void SetButtonMap(std::uint32_t Cursor, const std::uint8_t* Map, std::size_t Size);
  bool HasButtonMap(std::uint32_t Cursor) const;

  WTPKT Mask() const { return Mask_; }
  bool Granted() const { return Granted_; }
  std::size_t HandleBytes() const { return HandleBytes_; }
  std::size_t PacketSize() const { return PacketBytes(Mask_, HandleBytes_); }
  bool Has(WTPKT Field) const { return (Mask_ & Field) != 0; }
  bool RelativeButtons() const { return Has(PK_BUTTONS) && (Mode_ & PK_BUTTONS); }
  // Touching is read from the tip button where the packets carry buttons
  // the device reports, from the pressure otherwise.
  bool TouchByButtons() const { return ButtonsReported_ && Has(PK_BUTTONS); }
  unsigned Tip(std::uint32_t Cursor) const;

  // The packet as the driver wrote it for this layout; false where Size
  // holds less than the layout takes.
  bool Decode(const std::uint8_t* Raw, std::size_t Size, TPacketFields& Out) const;

 private:
  WTPKT Mask_ = 0;
  std::uint32_t Mode_ = 0;
  std::size_t HandleBytes_ = sizeof(void*);
  bool Granted_ = true, ButtonsReported_ = true;
  // Per cursor: the tip's logical button plus one; 0 where the cursor did not say.
  std::array<std::uint8_t, kMaxCursors> Tips_{};
};

// The rules a recording's packets are read by: its context and its items.
TPacketRules RulesOf(const TRecording& Rec);
// The fields a packet line names, to and from a packet's decoded fields
// (the line has no time, serial field or changed mask: those live in raw).
void NameFields(const TPacketFields& F, TEvent& E);
TPacketFields NamedFields(const TEvent& E);
// A recorded packet's fields: from its raw bytes by the granted layout where
// they hold it whole (recorders before version 4 wrote the named fields as
// read by the layout asked for), else as the line names them.
TPacketFields FieldsOf(const TPacketRules& Rules, const TEvent& E);

// One context's pen, packet by packet: which logical buttons are down
// (relative buttons are followed from their changes), the tip among them,
// and whether the pen touches.
class TPenState {
 public:
  struct TFacts {
    bool Tip = false, Touching = false;
    std::uint32_t Down = 0;  // logical buttons held, the tip's bit among them
    std::uint32_t TipBit = 1;
  };
  TFacts Packet(const TPacketRules& Rules, const TPacketFields& F);
  // Out of proximity no button is held.
  void Proximity(bool In) {
    if (!In) Down = 0;
  }

 private:
  std::uint32_t Down = 0;
};

}  // namespace recording
