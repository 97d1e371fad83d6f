// A small JSON reader for files that come from other people: bounded depth
// and size, numbers kept as their text so nothing is lost or rounded, and
// errors that say where. Plain C++: no Windows header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace recording {

struct TJson {
  enum TKind : std::uint8_t { Null, Bool, Number, String, Array, Object };
  TKind Kind = Null;
  bool Truth = false;
  // A number's literal, or a string's UTF-8 bytes. A control character
  // stands in the file only escaped ("\u001b"), as JSON has it; decoded, it
  // is here as itself, for ShownText to show.
  std::string Text;
  std::vector<TJson> Items;
  struct TMember;
  std::vector<TMember> Members;

  const TJson* Find(std::string_view Key) const;
  // A whole number written without sign, fraction or exponent, at most Max.
  std::optional<std::uint64_t> Unsigned(std::uint64_t Max = UINT64_MAX) const;
  // A whole number, optionally negative, within the range.
  std::optional<std::int64_t> Signed(std::int64_t Min, std::int64_t Max) const;
};

struct TJson::TMember {
  std::string Key;
  TJson Value;
};

struct TJsonLimits {
  std::size_t MaxDepth = 32;
  std::size_t MaxNodes = 1u << 20;
};

// Parses one whole document; false with a message (and the member key the
// error was found in, if any) when the text is not valid JSON or exceeds the limits.
// A hexadecimal digit's value; -1 for any other character.
inline int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

bool ParseJson(std::string_view Text, TJson& Out, std::string& Error, std::string& Key,
               const TJsonLimits& Limits = {});

}  // namespace recording
