/*
 * Turns one tablet packet into status texts, a gauge value, a colour and, on request, the
 * rectangle of a circle. The window calls View for each packet and goes on to Circle only when
 * DrawsCircle is set and it has a cursor position. Nothing is kept between calls.
 */
#include "PacketView.h"

#include <cstdint>
#include <iterator>

namespace packetview {
namespace {

// Colours for button states 0 to 9; any other state is black.
constexpr std::uint32_t kButtonColours[] = {
    0x000000, 0xFBAD60, 0xFFFFFF, 0xAF67E0, 0x91DFA5,
    0x80FFFF, 0x60609B, 0x60609B, 0x60609B, 0x60609B,
};

}  // namespace

std::uint32_t Colour(std::int32_t Buttons, std::uint32_t Status) {
  // Status is tested first, so it overrides the button colour: status 11 with button 1 gives the
  // background.
  if (Status > 10) return kBackgroundColour;
  if (Buttons < 0 || Buttons >= static_cast<std::int32_t>(std::size(kButtonColours))) return 0;
  return kButtonColours[Buttons];
}

TView View(const TFields& Packet) {
  TView V;
  V.Panels[0] = std::to_string(Packet.X) + ":" + std::to_string(Packet.Y);
  V.Panels[1] = "Pressure: " + std::to_string(Packet.NormalPressure);
  V.Panels[2] = "Button: " + std::to_string(Packet.Buttons);
  V.Panels[3] = "Context: " + std::to_string(Packet.Context);
  V.Panels[4] = "Status: " + std::to_string(Packet.Status);
  V.Gauge = static_cast<std::int32_t>(Packet.NormalPressure);
  V.Colour = Colour(Packet.Buttons, Packet.Status);
  V.DrawsCircle = Packet.Buttons > 0;
  return V;
}

TRect Circle(std::uint32_t NormalPressure, TPoint Cursor, TPoint PaintBox, std::int32_t Dpi) {
  // 64-bit intermediate: positions far off screen cannot overflow.
  const std::int64_t X = std::int64_t{Cursor.X} - PaintBox.X;
  const std::int64_t Y = std::int64_t{Cursor.Y} - PaintBox.Y;
  // Whole-number division: pressures 1 to 24 give radius 0, which still covers one pixel.
  const std::int64_t Design = NormalPressure == 0 ? 5 : NormalPressure / 25;
  // Rounded to the nearest pixel, as the layout is.
  const std::int64_t Density = Dpi > 0 ? Dpi : 96;
  // Adding 48, half of 96, rounds to nearest: pressure 75 gives 3, and at 144 DPI (432 + 48) / 96
  // = 5.
  const std::int64_t R = (Design * Density + 48) / 96;
  auto Clamp = [](std::int64_t V) {
    return static_cast<std::int32_t>(V < INT32_MIN ? INT32_MIN : V > INT32_MAX ? INT32_MAX : V);
  };
  return {Clamp(X - R), Clamp(Y - R), Clamp(X + R + 1), Clamp(Y + R + 1)};
}

}  // namespace packetview
