// What the tests need on top of the recording library's JSON reader: a value
// by path, a scalar as text, and a parse of the tool's whole output.
#pragma once

#include <string>
#include <string_view>

#include "RecordingJson.h"

// "a.b.0.c": object keys and array indexes; null when there is no such value.
inline const recording::TJson* JsonAt(const recording::TJson& Root, std::string_view Path) {
  const recording::TJson* Node = &Root;
  for (std::size_t From = 0; Node;) {
    const std::size_t Dot = Path.find('.', From);
    const std::string_view Part =
        Path.substr(From, Dot == std::string_view::npos ? Dot : Dot - From);
    const recording::TJson* Next = nullptr;
    if (Node->Kind == recording::TJson::Object) {
      Next = Node->Find(Part);
    } else if (Node->Kind == recording::TJson::Array && !Part.empty() &&
               Part.find_first_not_of("0123456789") == std::string_view::npos) {
      std::size_t Index = 0;
      for (const char C : Part) Index = Index > Node->Items.size() ? Index : Index * 10 + (C - '0');
      if (Index < Node->Items.size()) Next = &Node->Items[Index];
    }
    Node = Next;
    if (Dot == std::string_view::npos) break;
    From = Dot + 1;
  }
  return Node;
}

// A number as written, a string's value, "true" or "false"; empty otherwise.
inline std::string JsonText(const recording::TJson& Node) {
  if (Node.Kind == recording::TJson::Bool) return Node.Truth ? "true" : "false";
  return Node.Kind == recording::TJson::Number || Node.Kind == recording::TJson::String
             ? Node.Text
             : std::string();
}

// JSON text is UTF-8, and the reader passes a string's bytes through as they
// are, so the text is checked for it first: no stray continuation byte, no
// overlong form, surrogate or code point past U+10FFFF.
inline bool Utf8Valid(std::string_view T, std::size_t& Bad) {
  for (std::size_t I = 0; I < T.size();) {
    const auto C = static_cast<unsigned char>(T[I]);
    const std::size_t More = C < 0x80   ? 0
                             : C < 0xC2 ? 9
                             : C < 0xE0 ? 1
                             : C < 0xF0 ? 2
                             : C < 0xF5 ? 3
                                        : 9;
    unsigned char Low = 0x80, High = 0xBF;  // the range of the second byte
    if (C == 0xE0) Low = 0xA0;
    if (C == 0xED) High = 0x9F;
    if (C == 0xF0) Low = 0x90;
    if (C == 0xF4) High = 0x8F;
    bool Ok = More < 9 && I + More < T.size();
    for (std::size_t K = 1; Ok && K <= More; ++K) {
      const auto B = static_cast<unsigned char>(T[I + K]);
      Ok = K == 1 ? B >= Low && B <= High : (B & 0xC0) == 0x80;
    }
    if (!Ok) return Bad = I, false;
    I += 1 + More;
  }
  return true;
}

// Limits that take the tool's whole dumps: 64 levels of nesting, and as many
// values as the text has bytes, since each takes at least one.
inline bool ReadJson(std::string_view Text, recording::TJson& Out, std::string& Error) {
  std::size_t Bad = 0;
  if (!Utf8Valid(Text, Bad)) {
    Error = "not UTF-8 at byte " + std::to_string(Bad + 1);
    return false;
  }
  recording::TJsonLimits Limits;
  Limits.MaxDepth = 64;
  Limits.MaxNodes = Text.size() + 1;
  std::string Key;
  if (recording::ParseJson(Text, Out, Error, Key, Limits)) return true;
  if (!Key.empty()) Error += " in \"" + Key + "\"";
  return false;
}
