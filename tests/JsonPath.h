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

// Limits that take the tool's whole dumps: 64 levels of nesting, and as many
// values as the text has bytes, since each takes at least one.
inline bool ReadJson(std::string_view Text, recording::TJson& Out, std::string& Error) {
  recording::TJsonLimits Limits;
  Limits.MaxDepth = 64;
  Limits.MaxNodes = Text.size() + 1;
  std::string Key;
  if (recording::ParseJson(Text, Out, Error, Key, Limits)) return true;
  if (!Key.empty()) Error += " in \"" + Key + "\"";
  return false;
}
