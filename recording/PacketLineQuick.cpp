// The quick road for ordinary packet lines: their fields read in the order
// the recorder writes them, without a JSON tree. It gives up, to the full
// reader, on anything it does not take, so every refusal is worded there.
#include <cstring>

#include "RecordingFile.h"

namespace recording {
namespace {

// The fields of a packet line, in the order the recorder writes them.
enum TPacketKey : int {
  kKeyType,
  kKeyT,
  kKeySerial,
  kKeyFound,
  kKeyStatus,
  kKeyCursor,
  kKeyButtons,
  kKeyX,
  kKeyY,
  kKeyPressure,
  kKeyTangent,
  kKeyOrientation,
  kKeyRotation,
  kKeyRaw,
  kKeyCount
};
constexpr std::string_view kPacketKeys[kKeyCount] = {
    "type", "t", "serial",   "found",   "status",      "cursor",   "buttons",
    "x",    "y", "pressure", "tangent", "orientation", "rotation", "raw"};
constexpr unsigned kNotFoundKeys =
    1u << kKeyType | 1u << kKeyT | 1u << kKeySerial | 1u << kKeyFound;
constexpr unsigned kAllKeys = (1u << kKeyCount) - 1;

// A cursor over one line for QuickPacketLine: each reader takes only what the
// JSON grammar and the field's range allow, and gives up on anything else.
struct TScan {
  const char* At;
  const char* End;

  void Space() {
    while (At < End && (*At == ' ' || *At == '\t' || *At == '\n' || *At == '\r')) ++At;
  }
  bool Eat(char C) {
    Space();
    if (At == End || *At != C) return false;
    ++At;
    return true;
  }
  // A string up to its first quote, for a key or the type: it is only ever
  // compared with this format's own words, which hold no escape or control
  // character, so a string with either never matches. By hand: the strings
  // are short, and a library call per string costs more than the scan.
  bool Plain(std::string_view& Out) {
    Space();
    if (At == End || *At != '"') return false;
    const char* From = ++At;
    while (At < End && *At != '"') ++At;
    if (At == End) return false;
    Out = std::string_view(From, static_cast<std::size_t>(At - From));
    ++At;
    return true;
  }
  // Digits without a leading zero, at most Max. What follows must be a
  // delimiter, which the caller checks: a fraction or exponent is refused there.
  bool Digits(std::uint64_t& Out, std::uint64_t Max) {
    const char* From = At;
    std::uint64_t Value = 0;
    // 19 digits cannot overflow; every field's range is far below that.
    while (At < End && *At >= '0' && *At <= '9' && At - From < 19)
      Value = Value * 10 + static_cast<std::uint64_t>(*At++ - '0');
    if (At == From || (*From == '0' && At - From > 1) || Value > Max) return false;
    if (At != End && *At >= '0' && *At <= '9') return false;
    Out = Value;
    return true;
  }
  bool Unsigned(std::uint64_t& Out, std::uint64_t Max) {
    Space();
    std::uint64_t Value = 0;
    if (!Digits(Value, Max)) return false;
    Out = Value;
    return true;
  }
  bool U32(std::uint32_t& Out) {
    std::uint64_t Value = 0;
    if (!Unsigned(Value, UINT32_MAX)) return false;
    Out = static_cast<std::uint32_t>(Value);
    return true;
  }
  bool I32(std::int32_t& Out) {
    Space();
    const bool Negative = At < End && *At == '-';
    if (Negative) ++At;
    std::uint64_t Value = 0;
    if (!Digits(Value, Negative ? 0x80000000u : INT32_MAX)) return false;
    Out = static_cast<std::int32_t>(Negative ? -static_cast<std::int64_t>(Value)
                                             : static_cast<std::int64_t>(Value));
    return true;
  }
  bool Triple(std::int32_t* Out) {
    return Eat('[') && I32(Out[0]) && Eat(',') && I32(Out[1]) && Eat(',') && I32(Out[2]) &&
           Eat(']');
  }
  bool Bool(bool& Out) {
    Space();
    const std::size_t Left = static_cast<std::size_t>(End - At);
    if (Left >= 4 && std::memcmp(At, "true", 4) == 0) {
      At += 4;
      Out = true;
      return true;
    }
    if (Left >= 5 && std::memcmp(At, "false", 5) == 0) {
      At += 5;
      Out = false;
      return true;
    }
    return false;
  }
  // Hex digit pairs, at most Max bytes, decoded as they are checked.
  bool Hex(std::uint8_t* Out, std::size_t Max, std::uint8_t& Size) {
    Space();
    if (At == End || *At != '"') return false;
    ++At;
    std::size_t N = 0;
    while (At < End && *At != '"') {
      // A closing quote in place of the low digit: an odd length.
      if (End - At < 2 || N == Max) return false;
      const int High = HexDigit(At[0]), Low = HexDigit(At[1]);
      if (High < 0 || Low < 0) return false;
      Out[N++] = static_cast<std::uint8_t>(High * 16 + Low);
      At += 2;
    }
    if (At == End) return false;
    ++At;
    Size = static_cast<std::uint8_t>(N);
    return true;
  }
  static bool Equal(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I)
      if (A[I] != B[I]) return false;
    return true;
  }
  // The key's place in kPacketKeys, trying the recorder's order first; -1: no packet field.
  int Key(int Expected) {
    std::string_view Name;
    if (!Plain(Name) || !Eat(':')) return -1;
    if (Expected < kKeyCount && Equal(Name, kPacketKeys[Expected])) return Expected;
    for (int K = 0; K < kKeyCount; ++K)
      if (Equal(Name, kPacketKeys[K])) return K;
    return -1;
  }
};

}  // namespace

bool QuickPacketLine(std::string_view Text, TEvent& E) {
  TScan S{Text.data(), Text.data() + Text.size()};
  E = TEvent{};
  unsigned Seen = 0;
  if (!S.Eat('{')) return false;
  for (int Expected = 0;; ++Expected) {
    const int K = S.Key(Expected);
    if (K < 0 || (Seen & (1u << K))) return false;
    Seen |= 1u << K;
    Expected = K;
    bool Ok = false;
    switch (K) {
      case kKeyType: {
        std::string_view Type;
        Ok = S.Plain(Type) && TScan::Equal(Type, "packet");
        break;
      }
      case kKeyT:
        Ok = S.Unsigned(E.TimeUs, kMaxTimeUs);
        break;
      case kKeySerial:
        Ok = S.U32(E.Serial);
        break;
      case kKeyFound:
        Ok = S.Bool(E.Found);
        break;
      case kKeyStatus:
        Ok = S.U32(E.Status);
        break;
      case kKeyCursor:
        Ok = S.U32(E.Cursor);
        break;
      case kKeyButtons:
        Ok = S.U32(E.Buttons);
        break;
      case kKeyX:
        Ok = S.I32(E.X);
        break;
      case kKeyY:
        Ok = S.I32(E.Y);
        break;
      case kKeyPressure:
        Ok = S.U32(E.Pressure);
        break;
      case kKeyTangent:
        Ok = S.U32(E.Tangent);
        break;
      case kKeyOrientation:
        Ok = S.Triple(E.Orientation);
        break;
      case kKeyRotation:
        Ok = S.Triple(E.Rotation);
        break;
      case kKeyRaw:
        Ok = S.Hex(E.Raw.data(), kMaxPacketBytes, E.RawSize);
        break;
      default:
        break;
    }
    if (!Ok) return false;
    if (S.Eat(',')) continue;
    if (!S.Eat('}')) return false;
    break;
  }
  S.Space();
  if (S.At != S.End) return false;
  // A found packet has every field, one no longer in the queue only the first four.
  return Seen == (E.Found ? kAllKeys : kNotFoundKeys);
}

}  // namespace recording
