// A strict reader of JSON text for the tests: it accepts exactly the
// grammar of RFC 8259 and keeps what it read for lookups by path.
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// Turns JSON text into a tree of nodes by recursive descent and looks values up in that tree by a
// dotted path. One position moves forward through the text: Value picks a reader from the next
// character, and the object and array readers call Value again for what they hold. A false from
// Value ends the whole parse, with the position left for the error message. Parsing adds to the
// node it is given and clears nothing, so pass a fresh one; after a failure it may hold part of
// the tree.
struct JsonNode {
  enum Kind { Null, Bool, Number, String, Object, Array } Type = Null;
  std::string Text;  // a number as written, a string's value, "true" or "false"
  std::vector<std::pair<std::string, JsonNode>> Members;
  std::vector<JsonNode> Items;

  // "a.b.0.c": object keys and array indexes; null when there is no such value.
  const JsonNode* At(const std::string& Path) const {
    const JsonNode* Node = this;
    std::size_t From = 0;
    // The end of the path still counts as a start, so a closing dot leaves one empty part to look
    // up: "a." asks for the member named "" inside a.
    while (Node && From <= Path.size()) {
      const std::size_t Dot = Path.find('.', From);
      const std::string Part =
          Path.substr(From, Dot == std::string::npos ? std::string::npos : Dot - From);
      const JsonNode* Next = nullptr;
      if (Node->Type == Object) {
        // The search runs on past a match, so of several members with the same key the last one is
        // found.
        for (const auto& M : Node->Members)
          if (M.first == Part) Next = &M.second;
      } else if (Node->Type == Array && !Part.empty() &&
                 Part.find_first_not_of("0123456789") == std::string::npos) {
        const std::size_t Index = std::strtoul(Part.c_str(), nullptr, 10);
        if (Index < Node->Items.size()) Next = &Node->Items[Index];
      }
      Node = Next;
      if (Dot == std::string::npos) break;
      From = Dot + 1;
    }
    return Node;
  }
};

class JsonReader {
 public:
  // False, with where it stopped, for anything that is not one JSON value.
  static bool Parse(const std::string& Text, JsonNode& Out, std::string& Error) {
    JsonReader R(Text);
    R.Space();
    if (!R.Value(Out, 0)) {
      Error = "invalid JSON at offset " + std::to_string(R.At);
      return false;
    }
    R.Space();
    // Only white space may follow the value: "1 2" stops here at offset 2.
    if (R.At != Text.size()) {
      Error = "text after the JSON value at offset " + std::to_string(R.At);
      return false;
    }
    return true;
  }

 private:
  explicit JsonReader(const std::string& Text) : S(Text) {}
  const std::string& S;
  std::size_t At = 0;

  void Space() {
    while (At < S.size() && (S[At] == ' ' || S[At] == '\t' || S[At] == '\n' || S[At] == '\r')) ++At;
  }
  // Moves on only when the whole word matches, so Value can try the next word from the same place.
  bool Literal(const char* Word) {
    const std::string W = Word;
    if (S.compare(At, W.size(), W) != 0) return false;
    At += W.size();
    return true;
  }
  bool Value(JsonNode& N, int Depth) {
    // The outermost value has depth 0, so a value at depth 64 is still read and one at 65 is
    // refused, which bounds the recursion.
    if (Depth > 64 || At >= S.size()) return false;
    const char C = S[At];
    if (C == '{') return ObjectValue(N, Depth);
    if (C == '[') return ArrayValue(N, Depth);
    if (C == '"') {
      N.Type = JsonNode::String;
      return StringValue(N.Text);
    }
    if (Literal("true")) return N.Type = JsonNode::Bool, N.Text = "true", true;
    if (Literal("false")) return N.Type = JsonNode::Bool, N.Text = "false", true;
    if (Literal("null")) return N.Type = JsonNode::Null, true;
    return NumberValue(N);
  }
  bool Digits() {
    const std::size_t From = At;
    while (At < S.size() && S[At] >= '0' && S[At] <= '9') ++At;
    return At > From;
  }
  bool NumberValue(JsonNode& N) {
    const std::size_t From = At;
    if (At < S.size() && S[At] == '-') ++At;
    // A leading zero stands alone: in 01 the number ends after the 0, and the 1 left over makes
    // the caller fail.
    if (At < S.size() && S[At] == '0') {
      ++At;
    } else if (!Digits()) {
      return false;
    }
    if (At < S.size() && S[At] == '.') {
      ++At;
      if (!Digits()) return false;
    }
    if (At < S.size() && (S[At] == 'e' || S[At] == 'E')) {
      ++At;
      if (At < S.size() && (S[At] == '+' || S[At] == '-')) ++At;
      if (!Digits()) return false;
    }
    N.Type = JsonNode::Number;
    N.Text = S.substr(From, At - From);
    return true;
  }
  bool StringValue(std::string& Out) {
    ++At;  // the opening quote
    while (At < S.size()) {
      // Unsigned, so that bytes from 0x80 up do not turn negative and fall under the control
      // character test below.
      const auto C = static_cast<unsigned char>(S[At++]);
      if (C == '"') return Utf8Valid(Out);
      if (C < 0x20) return false;
      if (C != '\\') {
        Out += static_cast<char>(C);
        continue;
      }
      if (At >= S.size()) return false;
      const char E = S[At++];
      switch (E) {
        case '"':
          Out += '"';
          break;
        case '\\':
          Out += '\\';
          break;
        case '/':
          Out += '/';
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
          if (At + 4 > S.size()) return false;
          // strtoul would also take a sign, white space or "0x", so each of the four characters is
          // checked first.
          for (int I = 0; I < 4; ++I)
            if (!std::isxdigit(static_cast<unsigned char>(S[At + I]))) return false;
          const unsigned Code = std::strtoul(S.substr(At, 4).c_str(), nullptr, 16);
          At += 4;
          if (Code < 0x80)
            Out += static_cast<char>(Code);
          else
            Out += '?';
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  static bool Utf8Valid(const std::string& T) {
    for (std::size_t I = 0; I < T.size();) {
      const auto C = static_cast<unsigned char>(T[I]);
      // The top bits of the lead byte tell how many bytes follow: 0xC3 >> 5 is 6, so one; 0xE2 >>
      // 4 is 14, so two. A continuation byte in this place gives -1.
      const int More = C < 0x80         ? 0
                       : (C >> 5) == 6  ? 1
                       : (C >> 4) == 14 ? 2
                       : (C >> 3) == 30 ? 3
                                        : -1;
      // I + More is the index of the sequence's last byte, so a sequence cut short by the end of
      // the string fails.
      if (More < 0 || I + More >= T.size()) return false;
      for (int K = 1; K <= More; ++K)
        if ((static_cast<unsigned char>(T[I + K]) >> 6) != 2) return false;
      I += 1 + More;
    }
    return true;
  }
  bool ObjectValue(JsonNode& N, int Depth) {
    N.Type = JsonNode::Object;
    ++At;
    Space();
    // The empty object is settled before the loop, because the loop insists on a key after a
    // comma: {"a":1,} fails.
    if (At < S.size() && S[At] == '}') return ++At, true;
    for (;;) {
      Space();
      if (At >= S.size() || S[At] != '"') return false;
      std::string Key;
      if (!StringValue(Key)) return false;
      Space();
      if (At >= S.size() || S[At] != ':') return false;
      ++At;
      Space();
      JsonNode Member;
      if (!Value(Member, Depth + 1)) return false;
      N.Members.emplace_back(Key, std::move(Member));
      Space();
      if (At < S.size() && S[At] == ',') {
        ++At;
        continue;
      }
      if (At < S.size() && S[At] == '}') return ++At, true;
      return false;
    }
  }
  bool ArrayValue(JsonNode& N, int Depth) {
    N.Type = JsonNode::Array;
    ++At;
    Space();
    if (At < S.size() && S[At] == ']') return ++At, true;
    for (;;) {
      Space();
      JsonNode Item;
      // A value must follow a comma: in [1,] Value meets the bracket, finds no number there and
      // fails.
      if (!Value(Item, Depth + 1)) return false;
      N.Items.push_back(std::move(Item));
      Space();
      if (At < S.size() && S[At] == ',') {
        ++At;
        continue;
      }
      if (At < S.size() && S[At] == ']') return ++At, true;
      return false;
    }
  }
};
