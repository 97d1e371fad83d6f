// Fuzzes the screen-free code that turns driver bytes into texts and a
// packet into what the window shows. Built natively with clang, libFuzzer,
// AddressSanitizer and UndefinedBehaviorSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "InfoText.h"
#include "InfoTree.h"
#include "PacketView.h"

namespace {

template <class T>
T Take(const std::uint8_t*& Data, std::size_t& Size) {
  T Value{};
  const std::size_t N = Size < sizeof(T) ? Size : sizeof(T);
  if (N) std::memcpy(&Value, Data, N);
  Data += N;
  Size -= N;
  return Value;
}

// A tree of text nodes for the node rule.
struct CountingTree {
  using Node = int;
  int Nodes = 0;
  Node AddTop(const std::string&) { return ++Nodes; }
  void AddChild(Node Parent, const std::string&) {
    if (Parent <= 0 || Parent > Nodes) __builtin_trap();
    ++Nodes;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  // The whole input as a driver item: text, number and version.
  const std::string Text = infotext::Text(Data, Size);
  if (Text.size() > Size || std::memchr(Text.data(), 0, Text.size())) __builtin_trap();
  const std::uint32_t Low = infotext::LowDword(Data, Size);
  (void)infotext::Unsigned(Low);
  (void)infotext::Signed(static_cast<std::int32_t>(Low));
  (void)infotext::Version(Low);

  // The node rule with the item's text as a value.
  CountingTree Tree;
  CountingTree::Node Current = 0;
  infotree::AddNode(Tree, Current, "Caption", Text);
  infotree::AddNode(Tree, Current, "Caption", Text);

  // The input as a packet and three positions.
  const std::uint8_t* P = Data;
  std::size_t Left = Size;
  packetview::TFields Fields;
  Fields.Context = Take<std::uint64_t>(P, Left);
  Fields.Status = Take<std::uint32_t>(P, Left);
  Fields.Buttons = Take<std::int32_t>(P, Left);
  Fields.X = Take<std::int32_t>(P, Left);
  Fields.Y = Take<std::int32_t>(P, Left);
  Fields.NormalPressure = Take<std::uint32_t>(P, Left);
  const packetview::TView View = packetview::View(Fields);
  if (View.Colour > 0xFFFFFF) __builtin_trap();
  const packetview::TPoint Cursor{Take<std::int32_t>(P, Left), Take<std::int32_t>(P, Left)};
  const packetview::TPoint Box{Take<std::int32_t>(P, Left), Take<std::int32_t>(P, Left)};
  const std::int32_t Dpi = Take<std::int32_t>(P, Left);
  const packetview::TRect R = packetview::Circle(Fields.NormalPressure, Cursor, Box, Dpi);
  if (R.Left > R.Right || R.Top > R.Bottom) __builtin_trap();
  return 0;
}
