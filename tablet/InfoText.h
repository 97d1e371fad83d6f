// Rendering driver information as text. Plain C++: no Windows header, so it
// builds natively for sanitizers and the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace infotext {

std::string Unsigned(std::uint32_t Value);
std::string Signed(std::int32_t Value);
// A Wintab version word: high byte major, low byte minor, "major.minor".
std::string Version(std::uint32_t Word);
// Bytes up to the first zero byte, never past Size.
std::string Text(const void* Bytes, std::size_t Size);
// The 32-bit little-endian value in the first bytes of an item; an item of
// fewer than four bytes fills only the low-order bytes.
std::uint32_t LowDword(const void* Bytes, std::size_t Size);

// "0x" and four hexadecimal digits, upper case; eight above 0xFFFF.
std::string Hex(std::uint32_t Value);
// A 16.16 fixed-point value as a decimal, at most four places, no trailing zeros.
std::string Fix32(std::uint32_t Value);

// One named bit of a mask.
struct TBitName {
  std::uint32_t Bit;
  const char* Name;
};
struct TBitNames {
  const TBitName* Names;
  std::size_t Count;
};
// Bit tables of the Wintab masks.
extern const TBitNames kPacketDataBits;
extern const TBitNames kContextOptionBits;
extern const TBitNames kContextStatusBits;
extern const TBitNames kContextLockBits;
extern const TBitNames kHardwareBits;
extern const TBitNames kCursorCapabilityBits;
extern const TBitNames kPacketStatusBits;

// The set bits' names joined with "|", in bit order; a bit without a name
// shows as its hexadecimal value. Empty for zero.
std::string BitNames(std::uint32_t Value, const TBitNames& Names);
// The hexadecimal value, then its names: "0x3DE3 CONTEXT|STATUS|...".
std::string Mask(std::uint32_t Value, const TBitNames& Names);
// An axis unit's name; unknown units by number.
std::string Units(std::uint32_t Value);

// Said wherever Wine's own wintab32 answered in place of a driver's file:
// why its answers may be all zeros and how to have the vendor's driver answer.
extern const char kWineBuiltinNote[];

}  // namespace infotext
