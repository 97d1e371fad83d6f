#include "SimTabPacketBuilder.h"

#include <cstring>
#include <iterator>

namespace simtab {

namespace {

// Every packet field a context can ask for, in bit order; sizes as a driver
// of this build's width writes them (the context handle at its native width).
struct Field {
  WTPKT Bit;
  std::size_t Size;
};
constexpr Field kFields[] = {
    {PK_CONTEXT, sizeof(HCTX)},
    {PK_STATUS, 4},
    {PK_TIME, 4},
    {PK_CHANGED, 4},
    {PK_SERIAL_NUMBER, 4},
    {PK_CURSOR, 4},
    {PK_BUTTONS, 4},
    {PK_X, 4},
    {PK_Y, 4},
    {PK_Z, 4},
    {PK_NORMAL_PRESSURE, 4},
    {PK_TANGENT_PRESSURE, 4},
    {PK_ORIENTATION, sizeof(ORIENTATION)},
    {PK_ROTATION, sizeof(ROTATION)},
};

// The lowest button whose state differs, as Wintab's relative report: its
// number in the low word, up or down in the high word. One change per packet;
// a second simultaneous change shows in no packet.
std::uint32_t RelativeButtons(std::int32_t Now, std::int32_t Before) {
  const auto Changed = static_cast<std::uint32_t>(Now ^ Before);
  if (!Changed) return kButtonNone << 16;
  std::uint32_t Button = 0;
  while (!(Changed & (1u << Button))) ++Button;
  const bool Down = (static_cast<std::uint32_t>(Now) >> Button) & 1u;
  return Button | ((Down ? kButtonDown : kButtonUp) << 16);
}

// The fields whose values differ from the previous packet's.
WTPKT ChangedFields(const TTabletPacket& Now, const TTabletPacket& Before) {
  WTPKT Changed = 0;
  auto Mark = [&Changed](WTPKT Bit, bool Differs) {
    if (Differs) Changed |= Bit;
  };
  Mark(PK_CONTEXT, Now.pkContext != Before.pkContext);
  Mark(PK_STATUS, Now.pkStatus != Before.pkStatus);
  Mark(PK_CURSOR, Now.pkCursor != Before.pkCursor);
  Mark(PK_BUTTONS, Now.pkButtons != Before.pkButtons);
  Mark(PK_X, Now.pkX != Before.pkX);
  Mark(PK_Y, Now.pkY != Before.pkY);
  Mark(PK_NORMAL_PRESSURE, Now.pkNormalPressure != Before.pkNormalPressure);
  Mark(PK_TANGENT_PRESSURE, Now.pkTangentPressure != Before.pkTangentPressure);
  Mark(PK_ORIENTATION,
       std::memcmp(&Now.pkOrientation, &Before.pkOrientation, sizeof(ORIENTATION)) != 0);
  Mark(PK_ROTATION, std::memcmp(&Now.pkRotation, &Before.pkRotation, sizeof(ROTATION)) != 0);
  // Time and serial number change with every packet.
  return Changed | PK_TIME | PK_SERIAL_NUMBER;
}

}  // namespace

std::size_t PacketSize(WTPKT data) {
  std::size_t Size = 0;
  for (const Field& F : kFields)
    if (data & F.Bit) Size += F.Size;
  return Size;
}

void BuildPacket(const LOGCONTEXTA& context, const PenSample& sample, const TTabletPacket& previous,
                 std::uint8_t* out) {
  const TTabletPacket& Pen = sample.Pen;
  const WTPKT Data = context.lcPktData;
  const std::uint32_t Buttons = (context.lcPktMode & PK_BUTTONS)
                                    ? RelativeButtons(Pen.pkButtons, previous.pkButtons)
                                    : static_cast<std::uint32_t>(Pen.pkButtons);
  // Only the fields asked for count as changed.
  const WTPKT Changed = ChangedFields(Pen, previous) & Data;
  const std::int32_t NoZ = 0;  // the simulated pen has no height axis
  // Where each field of kFields comes from, in the same order.
  const void* const Sources[] = {&Pen.pkContext,
                                 &Pen.pkStatus,
                                 &sample.Time,
                                 &Changed,
                                 &sample.Serial,
                                 &Pen.pkCursor,
                                 &Buttons,
                                 &Pen.pkX,
                                 &Pen.pkY,
                                 &NoZ,
                                 &Pen.pkNormalPressure,
                                 &Pen.pkTangentPressure,
                                 &Pen.pkOrientation,
                                 &Pen.pkRotation};
  static_assert(std::size(Sources) == std::size(kFields));
  for (std::size_t I = 0; I < std::size(kFields); ++I) {
    if (!(Data & kFields[I].Bit)) continue;
    std::memcpy(out, Sources[I], kFields[I].Size);
    out += kFields[I].Size;
  }
}

}  // namespace simtab
