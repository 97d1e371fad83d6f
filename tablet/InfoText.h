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

}  // namespace infotext
