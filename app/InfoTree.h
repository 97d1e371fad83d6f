// The information tree as data: eight groups and their rows, and the rule
// that adds one node. Plain C++: no Windows header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace infotree {

// Where a row's value comes from: one of the component's properties, or an
// information item rendered by kind.
enum class TSource : std::uint8_t {
  WinTabId,
  SpecVersion,
  ImplVersion,
  NDevices,
  NCursors,
  NContexts,
  Contexts,
  PktRate,
  DeviceName,
  CursorName,
  ExtensionName,
  Item,
};

struct TRow {
  const char* Caption;
  TSource Source;
  std::uint32_t Index;  // item index, for TSource::Item
  std::uint8_t Kind;    // 0 unsigned, 1 text, 2 version, 3 signed
  const char* Suffix;   // appended to the value
};

struct TGroup {
  const char* Caption;
  std::uint32_t Category;  // of its items
  const TRow* Rows;
  std::size_t RowCount;
};

extern const TGroup kGroups[];
extern const std::size_t kGroupCount;
// Groups plus rows: the nodes one fill adds.
std::size_t NodeCount();

// The value that makes a row a group node.
inline constexpr char kGroupValue[] = "root";

// Adds one node: a value of exactly "root" appends a group node at the top
// level and makes it current; any other value appends "Caption: Value"
// under the current group, or at the top level when there is none.
// Tree needs Node (null when empty), AddTop(text) and AddChild(node, text).
template <class Tree>
void AddNode(Tree& T, typename Tree::Node& Current, const std::string& Caption,
             const std::string& Value) {
  if (Value == kGroupValue) {
    Current = T.AddTop(Caption);
    return;
  }
  const std::string Text = Caption + ": " + Value;
  if (Current)
    T.AddChild(Current, Text);
  else
    T.AddTop(Text);
}

}  // namespace infotree
