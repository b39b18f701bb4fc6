// The pin table and the decoding of the registers: levels from raw bytes
// and bits from levels for every pin, the inversions, the window's rows,
// register addresses and the idle values.
#include <gtest/gtest.h>

#include <set>

#include "core_fakes.h"
#include "pins.h"

namespace {

// Holds the pin table and the functions that decode it against values written out by hand. One
// parameterised test puts a status byte into a fake I/O image, runs ReadStatus and checks the
// levels, the recorded accesses and the untouched previous levels. The others need no I/O: they
// follow pin numbers through OutputIndex and PinOf to a register, a bit and an inversion, and
// check that LevelOf or DecodeInput and RegisterBit undo each other. The connector is listed a
// second time here, so a slip in the table cannot confirm itself.
struct TStatusCase {
  std::uint8_t Status;
  std::array<std::uint8_t, 5> Levels;  // pins 15, 13, 12, 10, 11
};

void PrintTo(const TStatusCase& C, std::ostream* Os) { *Os << Hex2(C.Status); }

// TestWithParam already derives from ::testing::Test, so the second base must not bring it in
// again, or the conversion to it would be ambiguous.
class ReadStatusTest : public ::testing::TestWithParam<TStatusCase>, public TInterfaceFixture {};

TEST_P(ReadStatusTest, DecodesFiveLevelsFromOneRead) {
  const TStatusCase& C = GetParam();
  Levels.fill(7);  // every entry must be rewritten with exactly 0 or 1
  // No row expects this pattern in Levels, so copying the new levels over it would show for every
  // status byte.
  PrevLevels = {1, 0, 1, 0, 1};
  // This is the status register itself, 0x278 + 1; ReadStatus is given that address and not the
  // base.
  Io.Image[0x279] = C.Status;
  ReadStatus(0x279);
  EXPECT_EQ(Levels, C.Levels) << "status byte 0x" << std::hex << int(C.Status);
  // The whole list is compared, so a second read or a stray write fails. With one read the five
  // levels belong to the same moment.
  EXPECT_EQ(Io.Accesses, (std::vector<TAccess>{R(0x279, C.Status)})) << FormatAccesses(Io.Accesses);
  EXPECT_EQ(PrevLevels, (std::array<std::uint8_t, 5>{1, 0, 1, 0, 1})) << "copying to PrevLevels is the tick's job";
}

// Worked through for 0xA5, binary 1010 0101: bits 3 and 4 are clear, bit 5 is set, bit 6 is clear,
// and bit 7 is set but inverted, which gives {0, 0, 1, 0, 0}. Its bits 0 and 2 change nothing.
INSTANTIATE_TEST_SUITE_P(StatusBytes, ReadStatusTest,
                         ::testing::Values(TStatusCase{0x00, {0, 0, 0, 0, 1}},  // Busy reads inverted
                                           TStatusCase{0xFF, {1, 1, 1, 1, 0}},
                                           TStatusCase{0x78, {1, 1, 1, 1, 1}},
                                           TStatusCase{0x87, {0, 0, 0, 0, 0}},
                                           TStatusCase{0x07, {0, 0, 0, 0, 1}},  // bits 0-2 ignored
                                           TStatusCase{0x08, {1, 0, 0, 0, 1}},
                                           TStatusCase{0x10, {0, 1, 0, 0, 1}},
                                           TStatusCase{0x20, {0, 0, 1, 0, 1}},
                                           TStatusCase{0x40, {0, 0, 0, 1, 1}},
                                           TStatusCase{0x80, {0, 0, 0, 0, 0}},
                                           TStatusCase{0xA5, {0, 0, 1, 0, 0}}));

TEST(PinTables, RegisterBitIsTheHardwareSideOfDecodeInput) {
  for (const TInputPin& P : InputPins)
    for (std::uint8_t Level : {0, 1}) {
      const std::uint8_t Bit = RegisterBit(PinOf(P.Pin), Level);
      // Masking out the pin's own bit must leave nothing. Pin 11 on bit 7 gives 0x80 for level 0
      // and 0x00 for level 1, and both pass.
      EXPECT_EQ(Bit & ~(1u << P.Bit), 0u) << "pin " << int(P.Pin) << " touches another bit";
      EXPECT_EQ(DecodeInput(P, Bit), Level) << "pin " << int(P.Pin);
      // Every other bit of the byte must not matter.
      EXPECT_EQ(DecodeInput(P, static_cast<std::uint8_t>(Bit | ~(1u << P.Bit))), Level) << "pin " << int(P.Pin);
    }
}

TEST(PinTables, OutputPinsAreTheTwelveConnectorPinsEachWithItsOwnBit) {
  std::set<std::pair<TRegister, std::uint8_t>> Bits;
  for (std::size_t I = 0; I < OutputPins.size(); ++I) {
    const TOutputPin& P = OutputPins[I];
    EXPECT_EQ(OutputIndex(P.Pin), static_cast<int>(I));
    // The insertion reports false for a pair already in the set. Register and weight count
    // together, so pins 1 and 2 may both have weight 0x01, one in the control and one in the data
    // register.
    EXPECT_TRUE(Bits.insert({P.Register, P.Weight}).second) << "pin " << int(P.Pin) << " shares a bit";
    EXPECT_NE(P.Register, TRegister::Status);
  }
  // Inputs, ground pins and numbers off the connector all give -1. Test for it before using the
  // result as a subscript, since the cast to size_t would make it a huge number.
  for (int NotOutput : {0, 10, 11, 12, 13, 15, 18, 25, -1}) EXPECT_EQ(OutputIndex(NotOutput), -1) << NotOutput;
  // Data pins 2..9 are D0..D7; the control lines 1, 14 and 17 are inverted.
  for (int Pin = 2; Pin <= 9; ++Pin) {
    const TOutputPin& P = OutputPins[static_cast<std::size_t>(OutputIndex(Pin))];
    EXPECT_EQ(P.Register, TRegister::Data);
    // Weight is the value of the bit and not its number: pin 2 gives 1 << 0 = 0x01 and pin 9 gives
    // 1 << 7 = 0x80.
    EXPECT_EQ(P.Weight, 1u << (Pin - 2));
    EXPECT_FALSE(PinOf(Pin).Inverted);
  }
  struct {
    int Pin;
    std::uint8_t Weight;
    bool Inverted;
  } const Control[] = {{1, 0x01, true}, {14, 0x02, true}, {16, 0x04, false}, {17, 0x08, true}};
  for (const auto& C : Control) {
    const TOutputPin& P = OutputPins[static_cast<std::size_t>(OutputIndex(C.Pin))];
    EXPECT_EQ(P.Register, TRegister::Control) << C.Pin;
    EXPECT_EQ(P.Weight, C.Weight) << C.Pin;
    EXPECT_EQ(PinOf(C.Pin).Inverted, C.Inverted) << C.Pin;
  }
}

TEST(PinTables, InputChannelsAndTraceRows) {
  // Channel order 15, 13, 12, 10, 11 on status bits 3..7; rows 5 down to 1.
  const int Pins[] = {15, 13, 12, 10, 11};
  // One index gives all three columns: C = 0 is pin 15 on bit 3 in row 5, and C = 4 is pin 11 on
  // bit 7 in row 1, the only inverted input.
  for (std::size_t C = 0; C < InputPins.size(); ++C) {
    EXPECT_EQ(InputPins[C].Pin, Pins[C]);
    EXPECT_EQ(InputPins[C].Bit, C + 3);
    EXPECT_EQ(InputPins[C].TraceRow, 5 - C);
    EXPECT_EQ(PinOf(InputPins[C].Pin).Inverted, C == 4);
  }
}

// The SPP connector as the hardware wires it, written out apart from the
// table: each pin's register, bit and inversion. Every byte of its register
// must give the pin's level through LevelOf, and RegisterBit must give the
// bit back, whatever the other pins' bits.
struct TWiringRow {
  int Pin;
  TRegister Register;
  std::uint8_t Mask;
  bool Inverted;
  const char* Signal;
};

void PrintTo(const TWiringRow& R, std::ostream* Os) { *Os << "pin " << R.Pin << " " << R.Signal; }

class PinWiringTest : public ::testing::TestWithParam<TWiringRow> {};

TEST_P(PinWiringTest, OneRowGivesTheLevelFromEveryByteAndTheBitBack) {
  const TWiringRow& W = GetParam();
  const TPin& P = PinOf(W.Pin);
  EXPECT_EQ(P.Pin, W.Pin);
  EXPECT_EQ(P.Register, W.Register);
  EXPECT_EQ(P.Mask, W.Mask);
  EXPECT_EQ(P.Inverted, W.Inverted);
  // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
  EXPECT_STREQ(P.Signal, W.Signal);
  EXPECT_EQ(FindPin(W.Signal), W.Pin);
  for (int Byte = 0; Byte < 256; ++Byte) {
    // The comparison with 0 brings the masked byte down to 0 or 1. Without it pin 10 would give
    // 0x40, which never equals a level.
    const int High = (Byte & W.Mask) != 0;
    // ASSERT stops at the first wrong byte, since one wrong mask could otherwise report a failure
    // for many of the 256.
    ASSERT_EQ(LevelOf(P, static_cast<std::uint8_t>(Byte)), W.Inverted ? !High : High) << Hex2(static_cast<std::uint8_t>(Byte));
  }
  // For pin 1, inverted with mask 0x01, level 1 is the cleared bit and level 0 is 0x01; for pin 10
  // it is 0x40 and 0.
  EXPECT_EQ(RegisterBit(P, 1), W.Inverted ? 0 : W.Mask);
  EXPECT_EQ(RegisterBit(P, 0), W.Inverted ? W.Mask : 0);
  EXPECT_EQ(RegisterBit(P, 7), RegisterBit(P, 1)) << "any level but 0 is high";
}

// Pins 1 to 17 without a gap: eight data, five status and four control lines.
INSTANTIATE_TEST_SUITE_P(
    Connector, PinWiringTest,
    ::testing::Values(TWiringRow{1, TRegister::Control, 0x01, true, "nStrobe"}, TWiringRow{2, TRegister::Data, 0x01, false, "D0"},
                      TWiringRow{3, TRegister::Data, 0x02, false, "D1"}, TWiringRow{4, TRegister::Data, 0x04, false, "D2"},
                      TWiringRow{5, TRegister::Data, 0x08, false, "D3"}, TWiringRow{6, TRegister::Data, 0x10, false, "D4"},
                      TWiringRow{7, TRegister::Data, 0x20, false, "D5"}, TWiringRow{8, TRegister::Data, 0x40, false, "D6"},
                      TWiringRow{9, TRegister::Data, 0x80, false, "D7"}, TWiringRow{10, TRegister::Status, 0x40, false, "nAck"},
                      TWiringRow{11, TRegister::Status, 0x80, true, "Busy"},
                      TWiringRow{12, TRegister::Status, 0x20, false, "PError"},
                      TWiringRow{13, TRegister::Status, 0x10, false, "Select"},
                      TWiringRow{14, TRegister::Control, 0x02, true, "nAutoFd"},
                      TWiringRow{15, TRegister::Status, 0x08, false, "nFault"},
                      TWiringRow{16, TRegister::Control, 0x04, false, "nInit"},
                      TWiringRow{17, TRegister::Control, 0x08, true, "nSelectIn"}));

TEST(PinTables, TheInterruptPinIsNAck) {
  EXPECT_EQ(InterruptPin().Pin, 10);
  EXPECT_EQ(&InterruptPin(), &PinOf(10)) << "a row of the one table, not a copy";
  EXPECT_EQ(&SignalPin("Busy"), &PinOf(11));
}

TEST(PinTables, IdleValuesPutEveryOutputLow) {
  EXPECT_EQ(IdleValue(TRegister::Data), 0x00);
  // 0x01 | 0x02 | 0x08: pins 1, 14 and 17 are inverted, so a set bit puts them low. Pin 16 is not
  // inverted and is low with its bit 0x04 clear.
  EXPECT_EQ(IdleValue(TRegister::Control), 0x0B);
}

TEST(PinTables, RegisterAddressesAreSixteenBitSums) {
  EXPECT_EQ(RegisterAddress(0x3BC, TRegister::Data), 0x3BC);
  EXPECT_EQ(RegisterAddress(0x3BC, TRegister::Status), 0x3BD);
  EXPECT_EQ(RegisterAddress(0x3BC, TRegister::Control), 0x3BE);
  // 0xFFFF + 2 is 0x10001, and cutting it to sixteen bits leaves 0x0001: the sum wraps and reports
  // no error.
  EXPECT_EQ(RegisterAddress(0xFFFF, TRegister::Control), 0x0001);
  EXPECT_EQ(RegisterAddress(0, TRegister::Status), 0x0001);
}

}  // namespace
