// Rendering of driver values as text.
#include <gtest/gtest.h>

#include "InfoText.h"

namespace {

TEST(InfoText, Numbers) {
  EXPECT_EQ(infotext::Unsigned(0), "0");
  EXPECT_EQ(infotext::Unsigned(4294967295u), "4294967295");
  EXPECT_EQ(infotext::Signed(-1), "-1");
  // The literal 2147483648 does not fit in a 32-bit int, so the smallest value is reached by
  // subtraction.
  EXPECT_EQ(infotext::Signed(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(infotext::Signed(100), "100");
}

// The second-lowest byte comes before the dot and the lowest after it, each in decimal: 0x010A
// gives 1 and 10, "1.10". The upper 16 bits are ignored, so 0x12340105 reads as 1.5.
TEST(InfoText, Versions) {
  struct {
    std::uint32_t Word;
    const char* Text;
  } const Cases[] = {{0x0100, "1.0"}, {0x0101, "1.1"},     {0x0104, "1.4"},    {0x010A, "1.10"},
                     {0x0000, "0.0"}, {0xFFFF, "255.255"}, {0x12340105, "1.5"}};
  for (const auto& C : Cases) EXPECT_EQ(infotext::Version(C.Word), C.Text) << C.Word;
}

TEST(InfoText, TextStopsAtFirstZeroOrEnd) {
  const char Names[] = {'P', 'e', 'n', 0, 'E', 'r', 0, 0};
  EXPECT_EQ(infotext::Text(Names, sizeof(Names)), "Pen");
  // The length ends the text before any zero is reached, so the input needs no terminator.
  EXPECT_EQ(infotext::Text(Names, 2), "Pe");
  EXPECT_EQ(infotext::Text(Names, 0), "");
  EXPECT_EQ(infotext::Text(nullptr, 5), "");
  const char Zero[] = {0, 'x'};
  EXPECT_EQ(infotext::Text(Zero, 2), "");
}

TEST(InfoText, LowDwordIsLittleEndianAndZeroFilled) {
  // The fifth byte lies past the low dword and must not change the result. Two bytes give 0x78 +
  // (0x56 << 8) = 0x5678.
  const unsigned char Bytes[] = {0x78, 0x56, 0x34, 0x12, 0xAA};
  EXPECT_EQ(infotext::LowDword(Bytes, 5), 0x12345678u);
  EXPECT_EQ(infotext::LowDword(Bytes, 4), 0x12345678u);
  EXPECT_EQ(infotext::LowDword(Bytes, 2), 0x5678u);
  EXPECT_EQ(infotext::LowDword(Bytes, 1), 0x78u);
  EXPECT_EQ(infotext::LowDword(Bytes, 0), 0u);
  EXPECT_EQ(infotext::LowDword(nullptr, 4), 0u);
}

}  // namespace
