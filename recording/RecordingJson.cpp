/*
 * Parses one JSON text into a TJson tree by recursive descent, in a single pass over a shared byte
 * position. ParseJson builds a fresh reader; its Document takes one value and allows only
 * whitespace around it. Value picks the method from the first byte, and arrays and objects call it
 * again one level deeper, so the depth and node limits need checking in that one place. The first
 * failure fixes the message and its position, and false then passes up through the callers.
 * Numbers stay text until Unsigned or Signed converts them within a caller's range.
 */
#include "RecordingJson.h"

#include <unordered_set>

#include "ShownText.h"

namespace recording {
namespace {

// The check runs before the new member is added, so the seventeenth name is the first to go
// through the set.
constexpr std::size_t kDirectKeyCompare = 16;

class TReader {
 public:
  TReader(std::string_view Text, const TJsonLimits& Limits) : Text(Text), Limits(Limits) {}

  bool Document(TJson& Out) {
    Space();
    if (!Value(Out, 0)) return false;
    Space();
    if (At != Text.size()) return Fail("text after the end of the JSON value");
    return true;
  }

  // Key is the last member name that passed the duplicate check. It is not put back when a nested
  // object closes, and it stays set after success.
  std::string Error, Key;

 private:
  std::string_view Text;
  TJsonLimits Limits;
  // Nodes counts the values of the whole document, containers included: "[1,2]" makes three.
  std::size_t At = 0, Nodes = 0;

  // Later failures leave the first message alone. Positions are told from 1, so a fault at the
  // very first byte reads "at byte 1".
  bool Fail(const std::string& Message) {
    if (Error.empty()) Error = Message + " (at byte " + std::to_string(At + 1) + ")";
    return false;
  }
  void Space() {
    while (At < Text.size() &&
           (Text[At] == ' ' || Text[At] == '\t' || Text[At] == '\n' || Text[At] == '\r'))
      ++At;
  }
  bool Literal(std::string_view Word) {
    // substr clips at the end of the text, so a cut-off "tru" compares unequal instead of being
    // read past its end.
    if (Text.substr(At, Word.size()) != Word) return Fail("not valid JSON");
    At += Word.size();
    return true;
  }

  bool Value(TJson& Out, std::size_t Depth) {
    // The root is at depth 0 and scalars count as a level, so a MaxDepth of 4 allows five levels.
    // Testing before descending also bounds the recursion on the call stack.
    if (Depth > Limits.MaxDepth) return Fail("nested too deeply");
    if (++Nodes > Limits.MaxNodes) return Fail("too many values");
    if (At >= Text.size()) return Fail("the text ends where a value should be");
    const char C = Text[At];
    if (C == '{') return ObjectValue(Out, Depth);
    if (C == '[') return ArrayValue(Out, Depth);
    if (C == '"') {
      Out.Kind = TJson::String;
      return StringValue(Out.Text);
    }
    if (C == 't' || C == 'f') {
      Out.Kind = TJson::Bool;
      Out.Truth = C == 't';
      return Literal(C == 't' ? "true" : "false");
    }
    if (C == 'n') {
      Out.Kind = TJson::Null;
      return Literal("null");
    }
    if (C == '-' || (C >= '0' && C <= '9')) return NumberValue(Out);
    if (C == 'N' || C == 'I') return Fail("not a number (NaN and Infinity are not JSON)");
    return Fail("not valid JSON");
  }

  // False when no digit was there, which is what refuses "1." and "2e".
  bool Digits() {
    const std::size_t From = At;
    while (At < Text.size() && Text[At] >= '0' && Text[At] <= '9') ++At;
    return At > From;
  }

  bool NumberValue(TJson& Out) {
    const std::size_t From = At;
    if (Text[At] == '-') ++At;
    if (At < Text.size() && (Text[At] == 'N' || Text[At] == 'I'))
      return Fail("not a number (NaN and Infinity are not JSON)");
    // A leading zero stands alone: of "012" only the 0 is taken, and the caller then fails on the
    // 1, where it wants a separator or the end.
    if (At < Text.size() && Text[At] == '0')
      ++At;
    else if (!Digits())
      return Fail("not a valid number");
    if (At < Text.size() && Text[At] == '.') {
      ++At;
      if (!Digits()) return Fail("not a valid number");
    }
    if (At < Text.size() && (Text[At] == 'e' || Text[At] == 'E')) {
      ++At;
      if (At < Text.size() && (Text[At] == '+' || Text[At] == '-')) ++At;
      if (!Digits()) return Fail("not a valid number");
    }
    if (At - From > 64) return Fail("a number of more than 64 characters");
    Out.Kind = TJson::Number;
    // Kept exactly as written, so 1e3 and 1000 remain different texts, and Unsigned accepts only
    // the second.
    Out.Text.assign(Text.substr(From, At - From));
    return true;
  }

  // The lead byte tells the length and each byte after it carries six bits: 0x20AC becomes E2 82
  // AC. StringValue refuses lone surrogates beforehand, and a pair gives at most 0x10FFFF, so four
  // bytes are enough.
  static void PutUtf8(std::string& Out, std::uint32_t Code) {
    if (Code < 0x80) {
      Out += static_cast<char>(Code);
    } else if (Code < 0x800) {
      Out += static_cast<char>(0xC0 | (Code >> 6));
      Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
      Out += static_cast<char>(0xE0 | (Code >> 12));
      Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else {
      Out += static_cast<char>(0xF0 | (Code >> 18));
      Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
      Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (Code & 0x3F));
    }
  }

  // Expects At just past the 'u' and shifts in four bits per digit: "00e9" gives 0xE9.
  bool Hex4(std::uint32_t& Code) {
    if (Text.size() - At < 4) return Fail("a \\u escape needs four hex digits");
    Code = 0;
    for (int I = 0; I < 4; ++I) {
      const int Digit = HexDigit(Text[At++]);
      if (Digit < 0) return Fail("a \\u escape needs four hex digits");
      Code = (Code << 4) | static_cast<std::uint32_t>(Digit);
    }
    return true;
  }

  bool StringValue(std::string& Out) {
    ++At;  // the opening quote
    Out.clear();
    for (;;) {
      if (At >= Text.size()) return Fail("a string without its closing quote");
      const char C = Text[At++];
      if (C == '"') return true;
      if (static_cast<unsigned char>(C) < 0x20) return Fail("a control character in a string");
      if (static_cast<unsigned char>(C) >= 0x80) {
        // At is already past the lead byte, hence At - 1 here and Length - 1 below. The sequence
        // is copied whole, so its later bytes are not looked at as characters of their own.
        const std::size_t Length = Utf8Length(Text.substr(At - 1));
        if (Length == 0) {
          // Steps back so that the message points at the bad byte, not the one after it.
          --At;
          return Fail("a string that is not UTF-8");
        }
        Out.append(Text.substr(At - 1, Length));
        At += Length - 1;
        continue;
      }
      if (C != '\\') {
        Out += C;
        continue;
      }
      if (At >= Text.size()) return Fail("a string without its closing quote");
      const char E = Text[At++];
      switch (E) {
        case '"':
        case '\\':
        case '/':
          Out += E;
          break;
        case 'b':
          Out += '\b';
          break;
        case 'f':
          Out += '\f';
          break;
        case 'n':
          Out += '\n';
          break;
        case 'r':
          Out += '\r';
          break;
        case 't':
          Out += '\t';
          break;
        case 'u': {
          std::uint32_t Code = 0;
          if (!Hex4(Code)) return false;
          if (Code >= 0xD800 && Code < 0xDC00 && Text.substr(At, 2) == "\\u") {
            At += 2;
            std::uint32_t Low = 0;
            if (!Hex4(Low)) return false;
            if (Low >= 0xDC00 && Low < 0xE000)
              Code = 0x10000 + ((Code - 0xD800) << 10) + (Low - 0xDC00);
            else
              return Fail("an unpaired surrogate in a \\u escape");
          } else if (Code >= 0xD800 && Code < 0xE000) {
            return Fail("an unpaired surrogate in a \\u escape");
          }
          PutUtf8(Out, Code);
          break;
        }
        default:
          return Fail("an unknown escape in a string");
      }
    }
  }

  bool ArrayValue(TJson& Out, std::size_t Depth) {
    Out.Kind = TJson::Array;
    ++At;
    Space();
    // The empty array is settled before the loop, so a value is required after each comma and
    // "[1,]" fails in Value.
    if (At < Text.size() && Text[At] == ']') {
      ++At;
      return true;
    }
    for (;;) {
      Space();
      Out.Items.emplace_back();
      if (!Value(Out.Items.back(), Depth + 1)) return false;
      Space();
      if (At >= Text.size()) return Fail("an array without its closing bracket");
      if (Text[At] == ']') {
        ++At;
        return true;
      }
      if (Text[At] != ',') return Fail("expected ',' or ']' in an array");
      ++At;
    }
  }

  bool ObjectValue(TJson& Out, std::size_t Depth) {
    Out.Kind = TJson::Object;
    std::unordered_set<std::string> Seen;
    ++At;
    Space();
    if (At < Text.size() && Text[At] == '}') {
      ++At;
      return true;
    }
    for (;;) {
      Space();
      if (At >= Text.size() || Text[At] != '"') return Fail("expected a member name in quotes");
      std::string Name;
      if (!StringValue(Name)) return false;
      // A few members are compared directly; past that a set keeps a
      // million-member object from costing a million squared comparisons.
      if (Out.Members.size() < kDirectKeyCompare) {
        for (const auto& M : Out.Members)
          if (M.Key == Name) return Fail("the member \"" + Name + "\" appears twice");
      } else {
        // On first use the set takes in the members compared directly so far, so a repeat of one
        // of those is still caught.
        if (Seen.empty())
          for (const auto& M : Out.Members) Seen.insert(M.Key);
        if (!Seen.insert(Name).second) return Fail("the member \"" + Name + "\" appears twice");
      }
      // Copied before Name is moved into the member below, so that an error inside the value can
      // name it.
      Key = Name;
      Space();
      if (At >= Text.size() || Text[At] != ':') return Fail("expected ':' after a member name");
      ++At;
      Space();
      Out.Members.push_back({std::move(Name), TJson{}});
      if (!Value(Out.Members.back().Value, Depth + 1)) return false;
      Space();
      if (At >= Text.size()) return Fail("an object without its closing brace");
      if (Text[At] == '}') {
        ++At;
        return true;
      }
      if (Text[At] != ',') return Fail("expected ',' or '}' in an object");
      ++At;
    }
  }
};

}  // namespace

// The pointer leads into Members and holds only while that vector is unchanged. A value without
// members gives null.
const TJson* TJson::Find(std::string_view Name) const {
  for (const auto& M : Members)
    if (M.Key == Name) return &M.Value;
  return nullptr;
}

std::optional<std::uint64_t> TJson::Unsigned(std::uint64_t Max) const {
  // UINT64_MAX has 20 digits, so nothing longer needs trying.
  if (Kind != Number || Text.empty() || Text.size() > 20) return std::nullopt;
  std::uint64_t Value = 0;
  for (const char C : Text) {
    // Turns away signs, points and exponents alike, even where the value is whole: "-0", "5.0" and
    // "1e2" give nothing.
    if (C < '0' || C > '9') return std::nullopt;
    const std::uint64_t Digit = static_cast<std::uint64_t>(C - '0');
    // Tested before multiplying, since unsigned overflow wraps silently. After 1844674407370955161
    // a digit 5 still passes, reaching UINT64_MAX exactly, while a 6 lowers the bound to
    // 1844674407370955160 and is refused.
    if (Value > (UINT64_MAX - Digit) / 10) return std::nullopt;
    Value = Value * 10 + Digit;
  }
  if (Value > Max) return std::nullopt;
  return Value;
}

std::optional<std::int64_t> TJson::Signed(std::int64_t Min, std::int64_t Max) const {
  if (Kind != Number || Text.empty()) return std::nullopt;
  const bool Negative = Text[0] == '-';
  TJson Magnitude;
  Magnitude.Kind = Number;
  Magnitude.Text = Negative ? Text.substr(1) : Text;
  // Capping the magnitude at INT64_MAX keeps the negation below from overflowing. INT64_MIN is
  // therefore not returned, even if Min allows it.
  const auto Value = Magnitude.Unsigned(static_cast<std::uint64_t>(INT64_MAX));
  if (!Value) return std::nullopt;
  const std::int64_t Result =
      Negative ? -static_cast<std::int64_t>(*Value) : static_cast<std::int64_t>(*Value);
  if (Result < Min || Result > Max) return std::nullopt;
  return Result;
}

// Out is cleared first, so a reused tree keeps nothing old. After false it may hold the part read
// before the error; use it only on true. Error is empty after success.
bool ParseJson(std::string_view Text, TJson& Out, std::string& Error, std::string& Key,
               const TJsonLimits& Limits) {
  TReader Reader(Text, Limits);
  Out = TJson{};
  const bool Ok = Reader.Document(Out);
  Error = Reader.Error;
  Key = Reader.Key;
  return Ok;
}

}  // namespace recording
