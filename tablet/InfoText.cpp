#include "InfoText.h"

#include <cstring>

namespace infotext {

std::string Unsigned(std::uint32_t Value) { return std::to_string(Value); }

std::string Signed(std::int32_t Value) { return std::to_string(Value); }

std::string Version(std::uint32_t Word) {
  return std::to_string((Word >> 8) & 0xFFu) + "." + std::to_string(Word & 0xFFu);
}

std::string Text(const void* Bytes, std::size_t Size) {
  if (!Bytes || Size == 0) return {};
  const char* Chars = static_cast<const char*>(Bytes);
  const void* Zero = std::memchr(Chars, 0, Size);
  return std::string(Chars, Zero ? static_cast<const char*>(Zero) - Chars : Size);
}

std::uint32_t LowDword(const void* Bytes, std::size_t Size) {
  const auto* Data = static_cast<const unsigned char*>(Bytes);
  std::uint32_t Value = 0;
  for (std::size_t I = 0; Bytes && I < Size && I < 4; ++I)
    Value |= std::uint32_t{Data[I]} << (8 * I);
  return Value;
}

}  // namespace infotext
