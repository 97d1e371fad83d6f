/*
 * Holds a tree of values and renders it either as indented text for people or as JSON. A leaf
 * carries two forms, a scalar for JSON and a text for reading, set together when it is made.
 * Callers build the tree with Add for members and Push for elements, then pass the root to
 * RenderText or RenderJson, which walk the entries in the order they were added.
 */
#include "Document.h"

#include <cstdio>

#include "ShownText.h"

namespace infotool {

TValue TValue::Leaf(TType Type, std::string Scalar, std::string Text) {
  TValue V;
  V.FType = Type;
  V.FScalar = std::move(Scalar);
  V.FText = std::move(Text);
  return V;
}

TValue TValue::Boolean(bool Value) {
  return Leaf(Bool, Value ? "true" : "false", Value ? "yes" : "no");
}

TValue TValue::Unsigned(std::uint64_t Value) {
  const std::string Digits = std::to_string(Value);
  return Leaf(Number, Digits, Digits);
}

TValue TValue::Signed(std::int64_t Value) {
  const std::string Digits = std::to_string(Value);
  return Leaf(Number, Digits, Digits);
}

// Json is written out unquoted and unchecked, so the caller must pass a valid JSON number; Text
// may be worded freely.
TValue TValue::Decimal(std::string Json, std::string Text) {
  return Leaf(Number, std::move(Json), std::move(Text));
}

// The scalar keeps the raw string for JsonString to escape; only the readable form is escaped
// here. It is made first, as Value is moved from afterwards.
TValue TValue::Str(std::string Value) {
  std::string Text = recording::ShownText(Value);
  return Leaf(String, std::move(Value), std::move(Text));
}

// Keys are not checked for duplicates: a second entry with the same key is kept and rendered too,
// but Find returns the first.
TValue& TValue::Add(const std::string& Key, const std::string& Label, TValue Value) {
  FEntries.push_back({Key, Label, std::move(Value)});
  return FEntries.back().Value;
}

TValue& TValue::Push(const std::string& Label, TValue Value) {
  FEntries.push_back({{}, Label, std::move(Value)});
  return FEntries.back().Value;
}

const TValue* TValue::Find(const std::string& Key) const {
  for (const TEntry& E : FEntries)
    if (E.Key == Key) return &E.Value;
  return nullptr;
}

namespace {

bool IsContainer(const TValue& V) {
  return V.Type() == TValue::Object || V.Type() == TValue::Array;
}

void TextLines(const TValue& V, int Depth, std::string& Out) {
  for (const TValue::TEntry& E : V.Entries()) {
    Out.append(static_cast<std::size_t>(Depth) * 2, ' ');
    // A container with a text of its own is summed up on one line and its entries are left out;
    // JSON still has them in full.
    const bool Heads = IsContainer(E.Value) && E.Value.Text().empty();
    if (Heads) {
      Out += E.Label + "\n";
      TextLines(E.Value, Depth + 1, Out);
    } else if (E.Label.empty()) {
      Out += E.Value.Text() + "\n";
    } else {
      Out += E.Label + ": " + E.Value.Text() + "\n";
    }
  }
}

void Json(const TValue& V, bool Compact, int Depth, std::string& Out) {
  const auto NewLine = [&](int D) {
    if (Compact) return;
    Out += '\n';
    Out.append(static_cast<std::size_t>(D) * 2, ' ');
  };
  switch (V.Type()) {
    case TValue::String:
      Out += JsonString(V.Scalar());
      return;
    case TValue::Object:
    case TValue::Array: {
      const bool IsObject = V.Type() == TValue::Object;
      Out += IsObject ? '{' : '[';
      bool First = true;
      for (const TValue::TEntry& E : V.Entries()) {
        if (!First) Out += ',';
        First = false;
        NewLine(Depth + 1);
        if (IsObject) Out += JsonString(E.Key) + (Compact ? ":" : ": ");
        Json(E.Value, Compact, Depth + 1, Out);
      }
      // Skipped when there were no entries, so an empty container stays on one line as {} or [].
      if (!First) NewLine(Depth);
      Out += IsObject ? '}' : ']';
      return;
    }
    default:
      Out += V.Scalar();
      return;
  }
}

}  // namespace

// The root's own label and text are not shown, only its entries, so a bare leaf gives an empty
// string.
std::string RenderText(const TValue& Root) {
  std::string Out;
  TextLines(Root, 0, Out);
  return Out;
}

std::string RenderJson(const TValue& Root, bool Compact) {
  std::string Out;
  Json(Root, Compact, 0, Out);
  return Out;
}

std::string JsonString(const std::string& Utf8) {
  std::string Out = "\"";
  const auto Escape = [&](unsigned Code) {
    char Text[8];
    std::snprintf(Text, sizeof(Text), "\\u%04x", Code);
    Out += Text;
  };
  for (std::size_t At = 0; At < Utf8.size(); ++At) {
    const char C = Utf8[At];
    const auto U = static_cast<unsigned char>(C);
    switch (C) {
      case '"':
        Out += "\\\"";
        break;
      case '\\':
        Out += "\\\\";
        break;
      case '\n':
        Out += "\\n";
        break;
      case '\r':
        Out += "\\r";
        break;
      case '\t':
        Out += "\\t";
        break;
      default:
        if (U < 0x20 || U == 0x7F) {
          Escape(U);
        } else if (U == 0xC2 && At + 1 < Utf8.size() &&
                   (static_cast<unsigned char>(Utf8[At + 1]) & 0xE0) == 0x80) {
          // C1 controls are legal in JSON as they are, but a terminal obeys them.
          Escape(static_cast<unsigned char>(Utf8[++At]));
        } else {
          Out += C;
        }
    }
  }
  return Out + "\"";
}

}  // namespace infotool
