// The window's screen-free parts: the packet view and the node rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InfoTree.h"
#include "PacketView.h"

namespace {

using packetview::TFields;

// The last five rows show what the status does. Buttons 3 with status 10 keeps its own 0xAF67E0,
// while status 11 replaces it with 0xC8EECD. The status compares as unsigned, so 0x80000000 counts
// as large and not as negative. Buttons outside 1 to 9, INT32_MIN among them, give black as long
// as the status stays low.
TEST(PacketView, ButtonColoursAndStatusOverride) {
  struct {
    std::int32_t Buttons;
    std::uint32_t Status;
    std::uint32_t Colour;
  } const Cases[] = {
      {0, 0, 0x000000},
      {1, 0, 0xFBAD60},
      {2, 0, 0xFFFFFF},
      {3, 0, 0xAF67E0},
      {4, 0, 0x91DFA5},
      {5, 0, 0x80FFFF},
      {6, 0, 0x60609B},
      {7, 0, 0x60609B},
      {8, 0, 0x60609B},
      {9, 0, 0x60609B},
      {10, 0, 0x000000},
      {1000, 0, 0x000000},
      {-1, 0, 0x000000},
      {INT32_MIN, 0, 0x000000},
      {3, 10, 0xAF67E0},
      {3, 11, 0xC8EECD},
      {0, 16, 0xC8EECD},
      {1, 0x80000000u, 0xC8EECD},
      {-5, 0xFFFFFFFFu, 0xC8EECD},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(packetview::Colour(C.Buttons, C.Status), C.Colour) << C.Buttons << "/" << C.Status;
}

TEST(PacketView, PanelTextsGaugeAndCircleFlag) {
  // The third to sixth fields are button, X, Y and pressure, as the panel texts below show.
  // Setting the top bit of the first two proves that context and status print unsigned, while
  // button and position keep their minus signs.
  const TFields P{0x80000000u, 0x80000000u, -3, -12, -7, 4000};
  const packetview::TView V = packetview::View(P);
  EXPECT_EQ(V.Panels[0], "-12:-7");
  EXPECT_EQ(V.Panels[1], "Pressure: 4000");
  EXPECT_EQ(V.Panels[2], "Button: -3");
  EXPECT_EQ(V.Panels[3], "Context: 2147483648");
  EXPECT_EQ(V.Panels[4], "Status: 2147483648");
  EXPECT_EQ(V.Gauge, 4000);
  EXPECT_EQ(V.Colour, 0xC8EECDu);
  EXPECT_FALSE(V.DrawsCircle);
  // The two calls differ in the third field alone: button 1 draws a circle and button 0 does not.
  EXPECT_TRUE(packetview::View({1, 0, 1, 0, 0, 0}).DrawsCircle);
  EXPECT_FALSE(packetview::View({1, 0, 0, 0, 0, 0}).DrawsCircle);
  // A pressure beyond INT32_MAX reaches the gauge as a negative number; the
  // gauge limits it.
  EXPECT_EQ(packetview::View({1, 0, 0, 0, 0, 0xFFFFFFFFu}).Gauge, -1);
}

TEST(PacketView, CircleRadiusAndPlace) {
  // The radius is the pressure divided by 25 with the remainder dropped, so 49 gives 1 and 1023
  // gives 40. Pressure 0 is a case of its own and gives 5, more than pressures 1 to 24, which give
  // 0.
  struct {
    std::uint32_t Pressure;
    std::int32_t Radius;
  } const Radii[] = {{0, 5}, {1, 0}, {24, 0}, {25, 1}, {49, 1}, {50, 2}, {500, 20}, {1023, 40}};
  // The cursor at 395, 225 in the client area and the paint area at 240, 78:
  // the centre is the cursor's pixel, 155, 147 in the paint area, and the
  // filled pixels run radius pixels to either side of it.
  for (const auto& C : Radii) {
    const packetview::TRect R = packetview::Circle(C.Pressure, {395, 225}, {240, 78}, 96);
    // Right and bottom are exclusive, hence the + 1. Radius 0 still covers one pixel, 155 to 156
    // across and 147 to 148 down.
    EXPECT_EQ(R, (packetview::TRect{155 - C.Radius, 147 - C.Radius, 155 + C.Radius + 1,
                                    147 + C.Radius + 1}))
        << C.Pressure;
  }
  // Far-off positions do not overflow.
  const packetview::TRect Far =
      packetview::Circle(0xFFFFFFFFu, {INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}, 96);
  // The true centre is near -4294967295 across and +4294967295 down, outside 32 bits. The edges
  // must stop at the limits and not wrap round.
  EXPECT_EQ(Far.Left, INT32_MIN);
  EXPECT_EQ(Far.Bottom, INT32_MAX);
}

TEST(PacketView, CircleRadiusScalesWithDensity) {
  // Pressure sets the radius first, and the density scales the result with rounding: pressure 25
  // at 144 is 1 * 1.5, rounded to 2, and pressure 0 is 5 * 1.5, rounded to 8. A density of zero or
  // below counts as 96.
  struct {
    std::int32_t Dpi;
    std::uint32_t Pressure;
    std::int32_t Radius;
  } const Cases[] = {{96, 500, 20}, {120, 500, 25}, {144, 500, 30}, {192, 500, 40},
                     {96, 0, 5},    {120, 0, 6},    {144, 0, 8},    {192, 0, 10},
                     {144, 25, 2},  {120, 24, 0},   {0, 500, 20},   {-5, 500, 20}};
  for (const auto& C : Cases) {
    const packetview::TRect R = packetview::Circle(C.Pressure, {100, 100}, {0, 0}, C.Dpi);
    EXPECT_EQ(R,
              (packetview::TRect{100 - C.Radius, 100 - C.Radius, 101 + C.Radius, 101 + C.Radius}))
        << C.Dpi << "/" << C.Pressure;
  }
}

// A plain tree of text nodes for the node rule.
struct ListTree {
  // Parent holds the handle of the node above, or 0 for an entry at the top level.
  struct Entry {
    int Parent;
    std::string Text;
  };
  using Node = int;  // 0: none; otherwise index + 1
  // Entries are appended and never removed, so a handle of index + 1 stays valid for the life of
  // the tree.
  std::vector<Entry> Entries;
  Node AddTop(const std::string& Text) {
    Entries.push_back({0, Text});
    return static_cast<Node>(Entries.size());
  }
  void AddChild(Node Parent, const std::string& Text) { Entries.push_back({Parent, Text}); }
};

TEST(InfoTree, NodeRule) {
  ListTree T;
  ListTree::Node Current = 0;
  infotree::AddNode(T, Current, "Orphan", "1");
  // The value "root" makes a group: the node gets the bare caption without a value, and Current
  // moves to its handle, 2, since the orphan took 1.
  infotree::AddNode(T, Current, "Group", "root");
  infotree::AddNode(T, Current, "Row", "x");
  infotree::AddNode(T, Current, "Empty", "");
  infotree::AddNode(T, Current, "Not a group", "Root");
  infotree::AddNode(T, Current, "Also not", "root ");
  // Stops here on a wrong count, because the lines below index the entries directly.
  ASSERT_EQ(T.Entries.size(), 6u);
  EXPECT_EQ(T.Entries[0].Parent, 0);
  EXPECT_EQ(T.Entries[0].Text, "Orphan: 1") << "no current group: the top level";
  EXPECT_EQ(T.Entries[1].Text, "Group");
  // Current is still 2 after four more nodes, so neither "Root" nor "root " opened a group: the
  // match is exact in case and length.
  EXPECT_EQ(Current, 2);
  EXPECT_EQ(T.Entries[2].Parent, 2);
  EXPECT_EQ(T.Entries[2].Text, "Row: x");
  EXPECT_EQ(T.Entries[3].Text, "Empty: ");
  EXPECT_EQ(T.Entries[4].Text, "Not a group: Root");
  EXPECT_EQ(T.Entries[5].Text, "Also not: root ");
}

TEST(InfoTree, EightGroupsOf148Rows) {
  // Fatal on a mismatch, as the loops below run to a fixed 8.
  ASSERT_EQ(infotree::kGroupCount, 8u);
  const std::size_t Rows[] = {10, 8, 34, 34, 34, 12, 13, 3};
  const std::uint32_t Categories[] = {1, 2, 4, 400, 500, 100, 200, 300};
  std::size_t Total = 0;
  for (std::size_t G = 0; G < 8; ++G) {
    EXPECT_EQ(infotree::kGroups[G].RowCount, Rows[G]) << infotree::kGroups[G].Caption;
    EXPECT_EQ(infotree::kGroups[G].Category, Categories[G]);
    Total += infotree::kGroups[G].RowCount;
  }
  EXPECT_EQ(Total, 148u);
  // Group nodes count too: 148 rows + 8 groups = 156.
  EXPECT_EQ(infotree::NodeCount(), 156u);
  // Only the status group's packet rate has a suffix.
  int Suffixes = 0;
  for (std::size_t G = 0; G < 8; ++G)
    for (std::size_t R = 0; R < infotree::kGroups[G].RowCount; ++R)
      if (*infotree::kGroups[G].Rows[R].Suffix) {
        ++Suffixes;
        EXPECT_STREQ(infotree::kGroups[G].Caption, "Status information");
      }
  EXPECT_EQ(Suffixes, 1);
}

}  // namespace
