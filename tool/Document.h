// What the console tool prints, as one tree that renders both as indented
// text and as JSON. Plain C++: no Windows header.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace infotool {

class TValue {
 public:
  enum TType : std::uint8_t { Null, Bool, Number, String, Object, Array };

  TValue() = default;
  static TValue Null_(std::string Text);
  static TValue Boolean(bool Value);
  static TValue Unsigned(std::uint64_t Value);
  static TValue Signed(std::int64_t Value);
  // A number already written as JSON wants it, with its text form.
  static TValue Decimal(std::string Json, std::string Text);
  // UTF-8 text (a driver's text converted once, where it is read); the
  // text form shows control characters as \xNN (recording::ShownText).
  static TValue Str(std::string Value);
  static TValue MakeObject();
  static TValue MakeArray();

  TType Type() const { return FType; }
  // For leaves: the JSON number or literal, or the string's bytes.
  const std::string& Scalar() const { return FScalar; }
  // The text report's form of a leaf; for a container, a one-line form that
  // stands for its members.
  const std::string& Text() const { return FText; }
  TValue& SetText(std::string Text) {
    FText = std::move(Text);
    return *this;
  }

  // Object members: JSON key, text label; returns the value added.
  TValue& Add(const std::string& Key, const std::string& Label, TValue Value);
  // Array items, each with the label the text report heads it with.
  TValue& Push(const std::string& Label, TValue Value);

  struct TEntry;
  const std::vector<TEntry>& Entries() const { return FEntries; }
  const TValue* Find(const std::string& Key) const;

 private:
  static TValue Leaf(TType Type, std::string Scalar, std::string Text);
  TType FType = Null;
  std::string FScalar = "null";
  std::string FText;
  std::vector<TEntry> FEntries;
};

struct TValue::TEntry {
  std::string Key, Label;
  TValue Value;
};

// Defined once TEntry is complete: returning a TValue needs its destructor.
inline TValue TValue::Null_(std::string Text) { return Leaf(Null, "null", std::move(Text)); }
inline TValue TValue::MakeObject() { return Leaf(Object, {}, {}); }
inline TValue TValue::MakeArray() { return Leaf(Array, {}, {}); }

// Indented "Label: text" lines; a container without a text form heads its
// members, indented by two more spaces.
std::string RenderText(const TValue& Root);
// One JSON document on one line when Compact, else indented by two spaces.
std::string RenderJson(const TValue& Root, bool Compact);
// A JSON string literal of UTF-8 text, control characters (C1 too) escaped.
std::string JsonString(const std::string& Utf8);

}  // namespace infotool
