/*
 * Holds the information tree as constant tables: each row names a caption, a value source, and how
 * to render it, and each group pairs a row table with the category its items are read from. The
 * window's FillInfoTree walks kGroups in order, adds a group node, then one node per row, so table
 * order is display order. Rows marked Item are looked up by the group's category plus the row's
 * index; the others read a property of the tablet component and ignore both.
 */
#include "InfoTree.h"

namespace infotree {
namespace {

// Values for TRow::Kind. FillInfoTree casts them to TInfoKind, so the numbers must stay in step
// with that enumeration. Kind 2 has no short name because no row here uses it.
constexpr std::uint8_t U = 0, S = 1, I = 3;
constexpr TSource Item = TSource::Item;

constexpr TRow kInterface[] = {
    {"WinTab ID", TSource::WinTabId, 0, S, ""},
    {"Specification version", TSource::SpecVersion, 0, S, ""},
    {"Implementation version", TSource::ImplVersion, 0, S, ""},
    {"Devices", TSource::NDevices, 0, U, ""},
    {"Cursors", TSource::NCursors, 0, U, ""},
    {"Contexts", TSource::NContexts, 0, U, ""},
    {"CTX Options", Item, 7, U, ""},
    {"CTX Save Size", Item, 8, U, ""},
    {"Extensions", Item, 9, U, ""},
    {"Managers", Item, 10, U, ""},
};

// The suffix is joined to the value as it stands, so " Hz" carries its own leading space: a rate
// of 200 shows as "200 Hz".
constexpr TRow kStatus[] = {
    {"Contexts opened", TSource::Contexts, 0, U, ""},
    {"System contexts opened", Item, 2, U, ""},
    {"Max. packet rate", TSource::PktRate, 0, U, " Hz"},
    {"Packet Data Mask", Item, 4, U, ""},
    {"Managers", Item, 5, U, ""},
    {"System", Item, 6, U, ""},
    {"Button Use", Item, 7, I, ""},
    {"System Button Use", Item, 8, I, ""},
};

// Shown unsigned or signed whatever the item's own type: origins as large
// numbers when negative, sensitivities as their raw 32 bits.
constexpr TRow kContext[] = {
    {"Context name", Item, 1, S, ""},
    {"Context options", Item, 2, U, ""},
    {"Context status", Item, 3, U, ""},
    {"Context locks", Item, 4, U, ""},
    {"Context message base", Item, 5, U, ""},
    {"Context device", Item, 6, U, ""},
    {"Context packet rate", Item, 7, U, ""},
    {"Context packet data mask", Item, 8, U, ""},
    {"Context packet mode", Item, 9, U, ""},
    {"Context move mask", Item, 10, U, ""},
    {"Context button down mask", Item, 11, I, ""},
    {"Context button up mask", Item, 12, I, ""},
    {"Context origin input area X", Item, 13, U, ""},
    {"Context origin input area Y", Item, 14, U, ""},
    {"Context origin input area Z", Item, 15, U, ""},
    {"Context extent input area X", Item, 16, U, ""},
    {"Context extent input area Y", Item, 17, U, ""},
    {"Context extent input area Z", Item, 18, U, ""},
    {"Context origin output area X", Item, 19, U, ""},
    {"Context origin output area Y", Item, 20, U, ""},
    {"Context origin output area Z", Item, 21, U, ""},
    {"Context extent output area X", Item, 22, U, ""},
    {"Context extent output area Y", Item, 23, U, ""},
    {"Context extent output area Z", Item, 24, U, ""},
    {"Context sensitivity X", Item, 25, U, ""},
    {"Context sensitivity Y", Item, 26, U, ""},
    {"Context sensitivity Z", Item, 27, U, ""},
    {"Default system cursor mode", Item, 28, U, ""},
    {"System origin X", Item, 29, U, ""},
    {"System origin Y", Item, 30, U, ""},
    {"System size X", Item, 31, U, ""},
    {"System size Y", Item, 32, U, ""},
    {"System sensitivity X", Item, 33, U, ""},
    {"System sensitivity Y", Item, 34, U, ""},
};

// Indexes jump from 11 to 19, so each row spells out its own; a row's position in the table says
// nothing about its index.
constexpr TRow kDevice[] = {
    {"Device name", TSource::DeviceName, 0, S, ""},
    {"Hardware flags", Item, 2, U, ""},
    {"Cursor types", Item, 3, U, ""},
    {"First cursor type", Item, 4, U, ""},
    {"Max. packet rate", Item, 5, U, ""},
    {"Packet data", Item, 6, U, ""},
    {"Packet mode", Item, 7, U, ""},
    {"Cursor mask", Item, 8, U, ""},
    {"Tablet margin X", Item, 9, U, ""},
    {"Tablet margin Y", Item, 10, U, ""},
    {"Tablet margin Z", Item, 11, U, ""},
    {"Plug & Play ID", Item, 19, S, ""},
};

constexpr TRow kCursor[] = {
    {"Cursor name", TSource::CursorName, 0, S, ""},
    {"Now connected", Item, 2, U, ""},
    {"Packet data", Item, 3, U, ""},
    {"Buttons count", Item, 4, U, ""},
    {"Button data bits", Item, 5, U, ""},
    {"Button names", Item, 6, S, ""},
    {"Btn physical No. normal press.", Item, 9, U, ""},
    {"Btn physical No. tangent press.", Item, 12, U, ""},
    {"Manufacturer specific ID", Item, 15, I, ""},
    {"Cursor mode", Item, 16, U, ""},
    {"Minimum set of data", Item, 17, U, ""},
    {"Minimum buttons", Item, 18, U, ""},
    {"Capabilities flag", Item, 19, U, ""},
};

constexpr TRow kExtension[] = {
    {"Extension name", TSource::ExtensionName, 0, S, ""},
    {"Unique ext. identifier", Item, 2, U, ""},
    {"Extension mask", Item, 3, U, ""},
};

// Taking the array by reference lets N be deduced, so RowCount follows when a row is added or
// removed. The group keeps only a pointer to Rows, so the table must outlive it, as the
// namespace-level arrays above do.
template <std::size_t N>
constexpr TGroup Group(const char* Caption, std::uint32_t Category, const TRow (&Rows)[N]) {
  return {Caption, Category, Rows, N};
}

}  // namespace

// kContext serves three groups, which is why the category sits in the group and not in the row:
// index 1 is read from 4, 400 and 500 in turn. A new row there appears three times in the tree.
const TGroup kGroups[] = {
    Group("Interface", 1, kInterface),
    Group("Status information", 2, kStatus),
    Group("Default system context", 4, kContext),
    Group("Default contexts", 400, kContext),
    Group("Default system contexts", 500, kContext),
    Group("Device information", 100, kDevice),
    Group("Cursors information", 200, kCursor),
    Group("Extensions", 300, kExtension),
};
// Computed here, where the array's size is known; the header declares kGroups without a bound, so
// other files cannot use sizeof on it.
const std::size_t kGroupCount = sizeof(kGroups) / sizeof(kGroups[0]);

std::size_t NodeCount() {
  std::size_t Count = 0;
  // The 1 is the group's own node. With these tables the rows come to 10 + 8 + 3 * 34 + 12 + 13 +
  // 3 = 148, and the 8 groups make 156.
  for (std::size_t G = 0; G < kGroupCount; ++G) Count += 1 + kGroups[G].RowCount;
  return Count;
}

}  // namespace infotree
