// The rules every reader of packets shares: serial gaps, the tip button, the
// buttons held, touching and in range, and decoding by the granted layout.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PacketFacts.h"
#include "WatchStats.h"

namespace {

using recording::TPacketFields;
using recording::TPacketRules;
using recording::TPenState;

// Gaps are counted modulo 2^32. From 0xFFFFFFFE to 1 is a distance of 3, so two serials,
// 0xFFFFFFFF and 0, went missing. A distance of 2^24 or more, which a step back also gives in
// unsigned arithmetic, counts as no loss.
TEST(PacketFacts, SerialGaps) {
  const struct {
    std::uint32_t Last, Now, Gap;
    const char* What;
  } kCases[] = {
      {7, 8, 0, "the next serial"},
      {7, 10, 2, "two skipped"},
      {0xFFFFFFFFu, 0, 0, "the wrap is one step"},
      {0xFFFFFFFEu, 1, 2, "two skipped across the wrap"},
      {7, 7, 0, "a repeat"},
      {7, 3, 0, "a step back: the driver started over"},
      {7, 7 + (1u << 24), 0, "too far to be packets lost"},
      {7, 7 + (1u << 24) - 1, (1u << 24) - 2, "just within the limit"},
  };
  for (const auto& C : kCases) EXPECT_EQ(recording::SerialGap(C.Last, C.Now), C.Gap) << C.What;
}

// The watch's lost count follows the same rule, across the wrap too.
TEST(PacketFacts, WatchCountsLostSerialsByTheSameRule) {
  infotool::TWatchStats Stats{infotool::TTiltScale{}};
  std::uint32_t Time = 1000;
  // Time is raised before it is used, so the nine packets carry 1005 to 1045 and only the serials
  // are irregular.
  for (const std::uint32_t Serial :
       {0xFFFFFFFEu, 0xFFFFFFFFu, 0u, 3u, 4u, 2u, 3u, 3u + (1u << 25), 4u + (1u << 25)})
    Stats.Packet({Serial, Time += 5, true, 0, 0, 0, 0, 0, 0, false});
  const infotool::TValue Summary = Stats.Summary(1.0);
  const infotool::TValue* Lost = Summary.Find("lost");
  // The pointer is dereferenced below, so a missing "lost" entry has to end the test here.
  ASSERT_NE(Lost, nullptr);
  // 0 to 3 skips two, right after the wrap; the step back from 4 to 2, the
  // wrap itself and a jump too far to be packets skip none.
  EXPECT_EQ(Lost->Scalar(), "2");
}

TEST(PacketFacts, TipButtonFromTheCursorsMap) {
  // Entries not listed are zero. The answers expected below follow the first entry, and an entry
  // of 40 falls back to 0 because no bit of a 32-bit button mask matches it.
  const std::uint8_t Identity[32] = {0, 1, 2, 3};
  const std::uint8_t Wine[32] = {1, 2, 3, 4};
  const std::uint8_t Bad[2] = {40, 0};
  EXPECT_EQ(recording::TipButton(Identity, sizeof(Identity)), 0u);
  EXPECT_EQ(recording::TipButton(Wine, sizeof(Wine)), 1u);
  EXPECT_EQ(recording::TipButton(Bad, sizeof(Bad)), 0u) << "past the 32 buttons";
  EXPECT_EQ(recording::TipButton(nullptr, 0), 0u);

  TPacketRules R;
  R.SetButtonMap(1, Wine, sizeof(Wine));
  EXPECT_EQ(R.Tip(1), 1u);
  EXPECT_EQ(R.Tip(0), 0u) << "a cursor that does not say: bit 0";
  // A cursor number far beyond any map set must fall back to bit 0 as well, not index past the
  // stored maps.
  EXPECT_EQ(R.Tip(100000), 0u);
}

TEST(PacketFacts, DevicePacketDataNeedsAWholeMask) {
  const std::uint8_t Four[4] = {0x40, 0, 0, 0};
  EXPECT_EQ(recording::DevicePacketData(Four, 4), 0x40u);
  // The first byte alone would give 0x40, so a short answer must be refused and not padded with
  // zeros.
  EXPECT_FALSE(recording::DevicePacketData(Four, 2)) << "two bytes are no WTPKT";
  EXPECT_FALSE(recording::DevicePacketData(nullptr, 0));
}

// Touching, tip and buttons held, packet by packet.
TEST(PacketFacts, TouchingByTheOneRule) {
  const std::uint8_t Wine[32] = {1, 2, 3};
  // Buttons and Pressure go in; Tip, Touching and Down are what must come out.
  struct TStep {
    std::uint32_t Buttons, Pressure;
    bool Tip, Touching;
    std::uint32_t Down;
  };
  // In relative mode the low word is a button number and the high word its change: 2 down, 1 up, 0
  // none. The third case thus goes from 1 to 3, stays at 3, and drops to 2 when button 0 is
  // released. Pressure decides touching only where buttons are not reported or not granted;
  // elsewhere 300 with the tip bit clear is no touch.
  const struct {
    const char* What;
    WTPKT Mask;
    std::uint32_t Mode;
    std::optional<std::uint32_t> Device;
    bool WineMap;
    std::vector<TStep> Steps;
  } kCases[] = {
      {"absolute, tip at bit 0",
       kPacketDataMask,
       0,
       std::nullopt,
       false,
       {{1, 300, true, true, 1}, {2, 300, false, false, 2}, {0, 0, false, false, 0}}},
      {"absolute, the cursor maps the tip to bit 1 (Wine)",
       kPacketDataMask,
       0,
       std::nullopt,
       true,
       {{2, 300, true, true, 2}, {1, 0, false, false, 1}, {6, 900, true, true, 6}}},
      {"relative: button number and change",
       kPacketDataMask,
       PK_BUTTONS,
       std::nullopt,
       false,
       {{(2u << 16) | 0, 200, true, true, 1},
        {(2u << 16) | 1, 200, true, true, 3},
        {(0u << 16) | 0, 200, true, true, 3},
        {(1u << 16) | 0, 0, false, false, 2}}},
      {"relative, tip at button 1",
       kPacketDataMask,
       PK_BUTTONS,
       std::nullopt,
       true,
       {{(2u << 16) | 1, 200, true, true, 2}, {(1u << 16) | 1, 0, false, false, 0}}},
      {"the device reports no buttons: pressure",
       kPacketDataMask,
       0,
       std::optional<std::uint32_t>(PK_X | PK_Y | PK_NORMAL_PRESSURE),
       false,
       {{0, 300, false, true, 0}, {1, 0, true, false, 1}}},
      {"buttons not granted: pressure",
       kPacketDataMask & ~PK_BUTTONS,
       0,
       std::nullopt,
       false,
       {{1, 0, false, false, 0}, {0, 50, false, true, 0}}},
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.What);
    TPacketRules R;
    R.SetContext(C.Mask, C.Mode, 8, true);
    R.SetDevice(C.Device);
    // The packets below leave their cursor unset, and the map for cursor 0 is the one that applies
    // to them.
    if (C.WineMap) R.SetButtonMap(0, Wine, sizeof(Wine));
    // One pen state serves all steps of a case, since relative packets carry only changes; a new
    // one per case keeps held buttons from leaking into the next.
    TPenState Pen;
    for (const TStep& S : C.Steps) {
      TPacketFields F;
      F.Buttons = S.Buttons;
      F.Pressure = S.Pressure;
      const TPenState::TFacts P = Pen.Packet(R, F);
      EXPECT_EQ(P.Tip, S.Tip) << "buttons " << S.Buttons;
      EXPECT_EQ(P.Touching, S.Touching) << "buttons " << S.Buttons;
      EXPECT_EQ(P.Down, S.Down) << "buttons " << S.Buttons;
    }
  }
}

TEST(PacketFacts, InRangeNeedsProximityAndTheContext) {
  EXPECT_TRUE(recording::InRange(true, 0));
  // Despite its name, the status bit is set when the pen has left the context, so it must be clear
  // for the pen to be in range.
  EXPECT_FALSE(recording::InRange(true, TPS_PROXIMITY)) << "out of the context";
  EXPECT_FALSE(recording::InRange(false, 0));
}

// A packet as a driver writes it for a narrower grant: read by the grant,
// the pressure is the pressure; read by what was asked, it is a neighbour.
TEST(PacketFacts, DecodedByTheGrantedLayout) {
  const WTPKT Asked = kPacketDataMask | PK_TIME | PK_SERIAL_NUMBER;
  // The serial number precedes the pressure and the tangent pressure follows it. Without them the
  // orientation sits where the asked layout expects the pressure, so a reader using Asked would
  // get 450 instead of 8000.
  const WTPKT Granted = Asked & ~(PK_SERIAL_NUMBER | PK_TANGENT_PRESSURE);
  TPacketFields Written;
  Written.Time = 5000;
  Written.Buttons = 1;
  Written.X = 1234;
  Written.Y = 567;
  Written.Pressure = 8000;
  Written.Orientation[0] = 450;
  Written.Orientation[1] = 600;
  const std::vector<std::uint8_t> Raw = recording::EncodePacket(Written, Granted, 8);
  TPacketRules R;
  // The mask and the 8 must be those given to EncodePacket, or the field offsets would not match
  // the bytes.
  R.SetContext(Granted, 0, 8, true);
  TPacketFields Read;
  ASSERT_TRUE(R.Decode(Raw.data(), Raw.size(), Read));
  EXPECT_EQ(Read.Pressure, 8000u);
  EXPECT_EQ(Read.X, 1234);
  EXPECT_EQ(Read.Orientation[1], 600);
  // The size worked out from the granted mask must equal what the encoder wrote.
  EXPECT_EQ(R.PacketSize(), Raw.size());

  recording::TEvent E;
  E.RawSize = static_cast<std::uint8_t>(Raw.size());
  std::memcpy(E.Raw.data(), Raw.data(), Raw.size());
  E.Pressure = 450;  // what a recorder that read by the asked layout wrote
  EXPECT_EQ(recording::FieldsOf(R, E).Pressure, 8000u) << "the raw bytes are the packet";
  // Only the size is cleared and the bytes stay in Raw, so the choice must rest on RawSize.
  E.RawSize = 0;
  EXPECT_EQ(recording::FieldsOf(R, E).Pressure, 450u) << "without raw bytes, the line's fields";
}

}  // namespace
