/*
 * Turns arbitrary bytes into printable text by walking them one character at a time: Utf8Length
 * judges the bytes at the current position, and ShownText then copies that character or writes an
 * escape for it.
 */
#include "ShownText.h"

#include <cstdio>

namespace recording {

std::size_t Utf8Length(std::string_view T) {
  const auto C = static_cast<unsigned char>(T[0]);
  if (C < 0x80) return 1;
  // 0x80 to 0xC1 cannot lead a character: they are continuation bytes or, for 0xC0 and 0xC1, could
  // start only overlong forms.
  const std::size_t More = C < 0xC2 ? 0 : C < 0xE0 ? 1 : C < 0xF0 ? 2 : C < 0xF5 ? 3 : 0;
  if (More == 0 || T.size() <= More) return 0;
  unsigned char Low = 0x80, High = 0xBF;  // the second byte's range
  if (C == 0xE0) Low = 0xA0;
  if (C == 0xED) High = 0x9F;
  if (C == 0xF0) Low = 0x90;
  if (C == 0xF4) High = 0x8F;
  const auto Second = static_cast<unsigned char>(T[1]);
  if (Second < Low || Second > High) return 0;
  for (std::size_t K = 2; K <= More; ++K)
    if ((static_cast<unsigned char>(T[K]) & 0xC0) != 0x80) return 0;
  return More + 1;
}

std::string ShownText(std::string_view Utf8) {
  std::string Out;
  Out.reserve(Utf8.size());
  const auto Escape = [&](unsigned Code) {
    char Text[8];
    std::snprintf(Text, sizeof(Text), "\\x%02X", Code);
    Out += Text;
  };
  for (std::size_t At = 0; At < Utf8.size();) {
    const auto C = static_cast<unsigned char>(Utf8[At]);
    const std::size_t Length = Utf8Length(Utf8.substr(At));
    if (Length == 0) {
      Escape(C);
      // Skips one byte only, so a good character right after a broken one is still found: E2 41
      // gives \xE2 and then A.
      ++At;
    } else if (C < 0x20 || C == 0x7F) {
      Escape(C);
      ++At;
    } else if (C == 0xC2 && static_cast<unsigned char>(Utf8[At + 1]) < 0xA0) {
      Escape(static_cast<unsigned char>(Utf8[At + 1]));  // U+0080 to U+009F
      At += 2;
    } else {
      Out.append(Utf8.substr(At, Length));
      At += Length;
    }
  }
  return Out;
}

}  // namespace recording
