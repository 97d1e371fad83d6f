// What the window shows of one packet, computed from the packet and three
// positions. Plain C++: no Windows header.
#pragma once

#include <cstdint>
#include <string>

namespace packetview {

struct TFields {
  std::uint64_t Context;  // the context handle, at its native width
  std::uint32_t Status;
  std::int32_t Buttons;
  std::int32_t X;
  std::int32_t Y;
  std::uint32_t NormalPressure;
};

struct TPoint {
  std::int32_t X;
  std::int32_t Y;
};

struct TRect {
  std::int32_t Left, Top, Right, Bottom;
  bool operator==(const TRect&) const = default;
};

// Panels 1 to 5, the gauge value and the colour (0x00BBGGRR).
struct TView {
  std::string Panels[5];
  std::int32_t Gauge;
  std::uint32_t Colour;
  bool DrawsCircle;  // a button is down
};

inline constexpr std::uint32_t kBackgroundColour = 0xC8EECD;

// The button state's colour, or the background colour for a status above 10.
std::uint32_t Colour(std::int32_t Buttons, std::uint32_t Status);
TView View(const TFields& Packet);
// The circle centred on the cursor's pixel, in paint-area coordinates.
// Cursor is in the window's client coordinates, PaintBox is the paint
// area's place there; the radius is in pixels of the 96-DPI design and
// scales with Dpi. The rectangle's right and bottom are exclusive, so the
// filled pixels run from centre - radius to centre + radius.
TRect Circle(std::uint32_t NormalPressure, TPoint Cursor, TPoint PaintBox, std::int32_t Dpi);

}  // namespace packetview
