/*
 * Turns raw driver values into display strings: numbers, version words, fixed-point values, bit
 * masks and axis units. The functions keep no state; those for masks take their names from
 * constant tables, passed as pointer and count. Mask builds on BitNames, and both use Hex, so a
 * bit without a name still shows in the output.
 */
#include "InfoText.h"

#include <cstdio>
#include <cstring>

#include "WintabTypes.h"

namespace infotext {

std::string Unsigned(std::uint32_t Value) { return std::to_string(Value); }

std::string Signed(std::int32_t Value) { return std::to_string(Value); }

// The minor byte is printed as a plain number without padding, so 0x0104 gives "1.4". Bits above
// the low 16 are ignored.
std::string Version(std::uint32_t Word) {
  return std::to_string((Word >> 8) & 0xFFu) + "." + std::to_string(Word & 0xFFu);
}

std::string Text(const void* Bytes, std::size_t Size) {
  if (!Bytes || Size == 0) return {};
  const char* Chars = static_cast<const char*>(Bytes);
  const void* Zero = std::memchr(Chars, 0, Size);
  // An item filled to its last byte may have no terminator; all Size bytes are then the text.
  return std::string(Chars, Zero ? static_cast<const char*>(Zero) - Chars : Size);
}

std::uint32_t LowDword(const void* Bytes, std::size_t Size) {
  const auto* Data = static_cast<const unsigned char*>(Bytes);
  std::uint32_t Value = 0;
  // The null test sits in the loop condition, so a null pointer gives 0 whatever Size says.
  // Shifting single bytes needs no alignment and does not depend on the host's byte order: 34 12
  // gives 0x1234.
  for (std::size_t I = 0; Bytes && I < Size && I < 4; ++I)
    Value |= std::uint32_t{Data[I]} << (8 * I);
  return Value;
}

std::string Hex(std::uint32_t Value) {
  char Buffer[16];
  // The longest result, "0x" with eight digits and the terminator, takes 11 of the 16 characters.
  // 0xFFFF still prints with four digits, 0x10000 as 0x00010000.
  std::snprintf(Buffer, sizeof(Buffer), Value > 0xFFFF ? "0x%08X" : "0x%04X",
                static_cast<unsigned>(Value));
  return Buffer;
}

// Scaled counts ten-thousandths; adding 32768, half of 65536, rounds to the nearest, and 64 bits
// hold the product. 0x00018000 scales to 15000 and prints "1.5". The value is taken as unsigned,
// so 0xFFFF0000 prints 65535.
std::string Fix32(std::uint32_t Value) {
  // Rounded to four places in integers: no floating-point formatting.
  const std::uint64_t Scaled = (std::uint64_t{Value} * 10000 + 32768) >> 16;
  std::string Text = std::to_string(Scaled / 10000);
  std::uint64_t Fraction = Scaled % 10000;
  if (Fraction == 0) return Text;
  // Places drops with each trailing zero removed. The loop needs the early return above: a zero
  // Fraction would keep it running forever.
  int Places = 4;
  while (Fraction % 10 == 0) Fraction /= 10, --Places;
  std::string Digits = std::to_string(Fraction);
  // Restores the leading zeros that to_string loses: 0x00010CCD scales to 10500, Fraction 500
  // shrinks to 5 with Places 2, and one zero is put back for "1.05".
  return Text + "." + std::string(Places - Digits.size(), '0') + Digits;
}

namespace {

// An entry must hold exactly one bit, because BitNames compares it with a single flag; a combined
// value would never match. The order of entries does not affect the output.
constexpr TBitName kPacketData[] = {
    {PK_CONTEXT, "CONTEXT"},
    {PK_STATUS, "STATUS"},
    {PK_TIME, "TIME"},
    {PK_CHANGED, "CHANGED"},
    {PK_SERIAL_NUMBER, "SERIAL_NUMBER"},
    {PK_CURSOR, "CURSOR"},
    {PK_BUTTONS, "BUTTONS"},
    {PK_X, "X"},
    {PK_Y, "Y"},
    {PK_Z, "Z"},
    {PK_NORMAL_PRESSURE, "NORMAL_PRESSURE"},
    {PK_TANGENT_PRESSURE, "TANGENT_PRESSURE"},
    {PK_ORIENTATION, "ORIENTATION"},
    {PK_ROTATION, "ROTATION"},
};
constexpr TBitName kContextOptions[] = {
    {CXO_SYSTEM, "SYSTEM"},       {CXO_PEN, "PEN"},
    {CXO_MESSAGES, "MESSAGES"},   {CXO_CSRMESSAGES, "CSRMESSAGES"},
    {CXO_MGNINSIDE, "MGNINSIDE"}, {CXO_MARGIN, "MARGIN"},
};
constexpr TBitName kContextStatus[] = {
    {CXS_DISABLED, "DISABLED"}, {CXS_OBSCURED, "OBSCURED"}, {CXS_ONTOP, "ONTOP"}};
constexpr TBitName kContextLocks[] = {{CXL_INSIZE, "INSIZE"},
                                      {CXL_INASPECT, "INASPECT"},
                                      {CXL_SENSITIVITY, "SENSITIVITY"},
                                      {CXL_MARGIN, "MARGIN"},
                                      {CXL_SYSOUT, "SYSOUT"}};
constexpr TBitName kHardware[] = {{HWC_INTEGRATED, "INTEGRATED"},
                                  {HWC_TOUCH, "TOUCH"},
                                  {HWC_HARDPROX, "HARDPROX"},
                                  {HWC_PHYSID_CURSORS, "PHYSID_CURSORS"}};
constexpr TBitName kCursorCapabilities[] = {
    {CRC_MULTIMODE, "MULTIMODE"}, {CRC_AGGREGATE, "AGGREGATE"}, {CRC_INVERT, "INVERT"}};
constexpr TBitName kPacketStatus[] = {{TPS_PROXIMITY, "PROXIMITY"},
                                      {TPS_QUEUE_ERR, "QUEUE_ERR"},
                                      {TPS_MARGIN, "MARGIN"},
                                      {TPS_GRAB, "GRAB"},
                                      {TPS_INVERT, "INVERT"}};

// Takes the count from the array's type, so a table can grow without a second edit. The result
// only points at the array, which must outlive it.
template <std::size_t N>
constexpr TBitNames Table(const TBitName (&Names)[N]) {
  return {Names, N};
}

}  // namespace

// A const at namespace scope is local to its source file by default; the extern declarations in
// the header make these visible elsewhere.
const TBitNames kPacketDataBits = Table(kPacketData);
const TBitNames kContextOptionBits = Table(kContextOptions);
const TBitNames kContextStatusBits = Table(kContextStatus);
const TBitNames kContextLockBits = Table(kContextLocks);
const TBitNames kHardwareBits = Table(kHardware);
const TBitNames kCursorCapabilityBits = Table(kCursorCapabilities);
const TBitNames kPacketStatusBits = Table(kPacketStatus);

std::string BitNames(std::uint32_t Value, const TBitNames& Names) {
  std::string Text;
  for (int Bit = 0; Bit < 32; ++Bit) {
    const std::uint32_t Flag = std::uint32_t{1} << Bit;
    if (!(Value & Flag)) continue;
    const char* Name = nullptr;
    // The search runs to the end of the table, so if a bit were listed twice the later name would
    // win.
    for (std::size_t I = 0; I < Names.Count; ++I)
      if (Names.Names[I].Bit == Flag) Name = Names.Names[I].Name;
    if (!Text.empty()) Text += '|';
    // For example, 0x9 with kContextStatusBits gives "DISABLED|0x0008".
    Text += Name ? std::string(Name) : Hex(Flag);
  }
  return Text;
}

std::string Mask(std::uint32_t Value, const TBitNames& Names) {
  const std::string Set = BitNames(Value, Names);
  // Zero has no names, so it gives "0x0000" without a trailing space.
  return Set.empty() ? Hex(Value) : Hex(Value) + " " + Set;
}

std::string Units(std::uint32_t Value) {
  switch (Value) {
    case TU_NONE:
      return "none";
    case TU_INCHES:
      return "inches";
    case TU_CENTIMETERS:
      return "centimeters";
    case TU_CIRCLE:
      return "circle";
    default:
      return "unit " + std::to_string(Value);
  }
}

// The pieces join into one string, so each but the last must end with its own space.
const char kWineBuiltinNote[] =
    "Wine's own wintab32 answered, not the vendor's driver, whatever file the path names: it "
    "reports only a tablet the X server lists as an input device (an X tablet), and otherwise no "
    "device, so its answers are mostly zeros. For the vendor's driver to answer instead, put its "
    "wintab32.dll in the program's folder or the prefix's system folder and start the program "
    "with WINEDLLOVERRIDES=wintab32=n.";

}  // namespace infotext
