// A packet as a context asks for it: the fields its lcPktData selects, in
// the order of their PK_ bits, each at its own size and with no padding, and
// the buttons as a change where its lcPktMode asks for them relative.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "../tablet/WintabTypes.h"

namespace simtab {

// A decoded pen state as the driver queues it, with what a packet adds to it.
struct PenSample {
  const TTabletPacket& Pen;
  UINT Serial;
  DWORD Time;  // milliseconds
};

// Relative button codes, in the high word of a relative pkButtons.
constexpr std::uint32_t kButtonNone = 0;
constexpr std::uint32_t kButtonUp = 1;
constexpr std::uint32_t kButtonDown = 2;

// Bytes of one packet with these fields.
std::size_t PacketSize(WTPKT data);

// Writes PacketSize(context.lcPktData) bytes. previous: the pen state of the
// packet before this one on the context (all zero for the first), which
// relative buttons and the changed-fields mask are measured from.
void BuildPacket(const LOGCONTEXTA& context, const PenSample& sample, const TTabletPacket& previous,
                 std::uint8_t* out);

}  // namespace simtab
