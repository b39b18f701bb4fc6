// The HD44780 model driven as programs drive the module: the 4-bit start-up
// sequence from any state the controller may be left in, 8-bit mode on
// every glass size, CGRAM glyphs, entry modes, display and cursor shifts,
// writes lost while busy, busy flag and data read back with RW high, the
// latch on E's falling edge, two controllers on a 40x4, and the picture of
// the glass written as a PNG and read back with libpng.
#include <gtest/gtest.h>
#include <png.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hd44780.h"
#include "lcdpicture.h"
#include "picturefile.h"
#include "temp_dir.h"

namespace {

using enum THd44780Role;

constexpr std::uint64_t Us = 1000;
constexpr std::uint64_t Ms = 1000 * Us;

// A program on the port: each call is one port write, a microsecond after
// the one before. Send waits out each instruction as a delay-timed driver
// does; Put does not wait.
class TLcd {
public:
  explicit TLcd(THd44780Config C = {}) : Config(C) { Reset(Config, State); }

  TDeviceOutputs Set(TRoleLevels Levels) {
    Levels_ = Levels;
    const TDeviceOutputs Out = Step(Config, State, Levels, Now, {});
    Now += Us;
    return Out;
  }

  static TRoleLevels Data(std::uint8_t Byte) { return TRoleLevels{Byte} << static_cast<unsigned>(D0); }

  // One E pulse writing Byte on D7..D0 with RS as given.
  void Pulse(bool Rs, std::uint8_t Byte, THd44780Role Enable = E) {
    const TRoleLevels Base = (Rs ? RoleBit(THd44780Role::Rs) : 0) | Data(Byte);
    Set(Base);
    Set(Base | RoleBit(Enable));
    Set(Base);
  }

  // A nibble on D4..D7, D0..D3 left open (high) as 4-bit wirings do.
  void Nibble(bool Rs, std::uint8_t N, THd44780Role Enable = E) {
    Pulse(Rs, static_cast<std::uint8_t>(N << 4 | 0x0F), Enable);
  }

  void Put(bool Rs, std::uint8_t Byte, THd44780Role Enable = E) {
    if (FourBit) {
      Nibble(Rs, Byte >> 4, Enable);
      Nibble(Rs, Byte & 0x0F, Enable);
    } else {
      Pulse(Rs, Byte, Enable);
    }
  }

  void Send(bool Rs, std::uint8_t Byte, THd44780Role Enable = E) {
    Put(Rs, Byte, Enable);
    const bool Long = !Rs && (Byte == 0x01 || Byte == 0x02 || Byte == 0x03);
    Wait((Long ? Config.ClearHomeNs : Config.InstructionNs) + 3 * Us);
  }
  void Command(std::uint8_t Byte, THd44780Role Enable = E) { Send(false, Byte, Enable); }
  void Text(const std::string& Text, THd44780Role Enable = E) {
    for (const char Ch : Text) Send(true, static_cast<std::uint8_t>(Ch), Enable);
  }

  // The start-up of lcdproc and the datasheet's figure 24: three 0x3
  // nibbles, then 0x2, then the function set proper.
  void InitFourBit(std::uint8_t Function = 0x28) {
    Nibble(false, 0x3);
    Wait(4100 * Us);
    Nibble(false, 0x3);
    Wait(100 * Us);
    Nibble(false, 0x3);
    Wait(Config.InstructionNs + 3 * Us);
    Nibble(false, 0x2);
    Wait(Config.InstructionNs + 3 * Us);
    FourBit = true;
    Command(Function);
    Command(0x08);
    Command(0x01);
    Command(0x06);
    Command(0x0C);
  }

  void InitEightBit(std::uint8_t Function = 0x38) {
    FourBit = false;
    Command(Function);
    Command(0x08);
    Command(0x01);
    Command(0x06);
    Command(0x0C);
  }

  // A read cycle with RW high: what the controller drives while E is high.
  std::vector<TDeviceOutputs> Read(bool Rs, THd44780Role Enable = E) {
    std::vector<TDeviceOutputs> Seen;
    const TRoleLevels Base = RoleBit(Rw) | (Rs ? RoleBit(THd44780Role::Rs) : 0);
    for (int Pulse = 0; Pulse < (FourBit ? 2 : 1); ++Pulse) {
      Set(Base);
      Seen.push_back(Set(Base | RoleBit(Enable)));
      Set(Base);
    }
    Set(0);
    return Seen;
  }

  std::uint8_t ReadByte(bool Rs, THd44780Role Enable = E) {
    const auto Seen = Read(Rs, Enable);
    auto Bits = [](const TDeviceOutputs& O) { return static_cast<std::uint8_t>(O.Levels >> static_cast<unsigned>(D0)); };
    if (!FourBit) return Bits(Seen[0]);
    return static_cast<std::uint8_t>((Bits(Seen[0]) & 0xF0) | Bits(Seen[1]) >> 4);
  }

  void Wait(std::uint64_t Ns) { Now += Ns; }
  std::vector<std::string> Lines() const { return Hd44780Screen(Config, State, Now).Lines; }
  const THd44780Controller& Controller(unsigned K = 0) const { return State.Controllers[K]; }

  THd44780Config Config;
  THd44780State State{};
  std::uint64_t Now = 50 * Ms;
  bool FourBit = false;

private:
  TRoleLevels Levels_ = 0;
};

THd44780Config Glass(unsigned Columns, unsigned Rows) {
  THd44780Config C;
  C.Columns = static_cast<std::uint8_t>(Columns);
  C.Rows = static_cast<std::uint8_t>(Rows);
  return C;
}

std::string Padded(std::string Text, unsigned Columns) {
  Text.resize(Columns, ' ');
  return Text;
}

TEST(Hd44780Roles, TheTableFollowsTheRoleNumbers) {
  EXPECT_EQ(Hd44780Roles[static_cast<unsigned>(Rs)].Name, "rs");
  EXPECT_EQ(Hd44780Roles[static_cast<unsigned>(Rw)].Name, "rw");
  EXPECT_EQ(Hd44780Roles[static_cast<unsigned>(E)].Name, "e");
  EXPECT_EQ(Hd44780Roles[static_cast<unsigned>(E2)].Name, "e2");
  for (unsigned Bit = 0; Bit < 8; ++Bit) {
    const auto& Role = Hd44780Roles[static_cast<unsigned>(D0) + Bit];
    EXPECT_EQ(Role.Name, "d" + std::to_string(Bit));
    EXPECT_TRUE(Role.Input && Role.Output) << Role.Name << " is read and written";
  }
  EXPECT_FALSE(Hd44780Roles[static_cast<unsigned>(Rw)].UnwiredLevel) << "RW left out is tied to ground: write only";
}

// Whatever half of a byte the controller was in the middle of, the
// 0x3,0x3,0x3,0x2 sequence brings it to 4-bit mode at a byte's start.
struct TStartCase {
  const char* Name;
  void (*Before)(TLcd&);
};

class Hd44780FourBitStart : public testing::TestWithParam<TStartCase> {};

TEST_P(Hd44780FourBitStart, InitialisesThenWritesTwoLines) {
  TLcd Lcd;
  GetParam().Before(Lcd);
  Lcd.FourBit = false;
  Lcd.InitFourBit();
  Lcd.Text("Hello, world!");
  Lcd.Command(0xC0);
  Lcd.Text("Dalvo \xDF" "C \x7E");
  EXPECT_EQ(Lcd.Lines(), (std::vector<std::string>{"Hello, world!   ", "Dalvo ﾟC →      "}));
  EXPECT_FALSE(Lcd.Controller().EightBit);
  EXPECT_TRUE(Lcd.Controller().TwoLines);
  EXPECT_FALSE(Lcd.Controller().NibblePending);
}

INSTANTIATE_TEST_SUITE_P(
    FromAnyState, Hd44780FourBitStart,
    testing::Values(TStartCase{"PowerOn", [](TLcd&) {}},
                    TStartCase{"AlreadyFourBit",
                               [](TLcd& L) {
                                 L.InitFourBit();
                                 L.Text("old");
                               }},
                    TStartCase{"HalfAByteIn",
                               [](TLcd& L) {
                                 L.InitFourBit();
                                 L.Nibble(true, 0x4);
                               }},
                    TStartCase{"EightBit", [](TLcd& L) { L.InitEightBit(); }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Every DDRAM cell written in order from address 0 (which runs through the
// lines as the address counter does), then each row of the glass read.
struct TSizeCase {
  unsigned Columns;
  unsigned Rows;
  std::uint8_t Function;
  std::vector<unsigned> RowAddresses;   // the DDRAM address of each row's first cell
};

class Hd44780Sizes : public testing::TestWithParam<TSizeCase> {};

TEST_P(Hd44780Sizes, EightBitWritesLandWhereTheModuleShowsThem) {
  const TSizeCase& Case = GetParam();
  TLcd Lcd(Glass(Case.Columns, Case.Rows));
  Lcd.InitEightBit(Case.Function);
  // 80 codes, 0x21 to 0x70, one per DDRAM cell, in the order written.
  for (unsigned K = 0; K < 80; ++K) Lcd.Send(true, static_cast<std::uint8_t>(0x21 + K));
  const auto Lines = Lcd.Lines();
  ASSERT_EQ(Lines.size(), Case.Rows);
  for (unsigned Row = 0; Row < Case.Rows; ++Row) {
    std::string Expected;
    for (unsigned Column = 0; Column < Case.Columns; ++Column) {
      const unsigned Address = Case.RowAddresses[Row] + Column;
      const unsigned Written = (Case.Function & 0x08) ? (Address >= 0x40 ? 40 + Address - 0x40 : Address) : Address;
      Expected += Hd44780CharText(static_cast<std::uint8_t>(0x21 + Written));
    }
    EXPECT_EQ(Lines[Row], Expected) << "row " << Row;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Glasses, Hd44780Sizes,
    testing::Values(TSizeCase{16, 1, 0x30, {0x00}}, TSizeCase{40, 1, 0x30, {0x00}},
                    TSizeCase{16, 2, 0x38, {0x00, 0x40}}, TSizeCase{20, 2, 0x38, {0x00, 0x40}},
                    TSizeCase{40, 2, 0x38, {0x00, 0x40}}, TSizeCase{16, 4, 0x38, {0x00, 0x40, 0x10, 0x50}},
                    TSizeCase{20, 4, 0x38, {0x00, 0x40, 0x14, 0x54}}),
    [](const auto& Info) {
      return std::to_string(Info.param.Columns) + "x" + std::to_string(Info.param.Rows);
    });

TEST(Hd44780, OneLineModeLeavesTheSecondRowDark) {
  TLcd Lcd(Glass(16, 2));
  Lcd.InitEightBit(0x30);
  Lcd.Command(0x80 | 0x40);  // in 1-line mode 0x40 is the 65th cell of the one line
  Lcd.Text("x");
  Lcd.Command(0x80);
  Lcd.Text("one line");
  EXPECT_EQ(Lcd.Lines(), (std::vector<std::string>{"one line        ", "                "}));
  EXPECT_EQ(Hd44780CellCode(Lcd.Config, Lcd.State, 1, 0), -1);
}

TEST(Hd44780, DisplayOffShowsBlankAndKeepsTheText) {
  TLcd Lcd(Glass(16, 2));
  Lcd.InitEightBit();
  Lcd.Text("kept");
  Lcd.Command(0x08);
  EXPECT_EQ(Lcd.Lines(), (std::vector<std::string>(2, std::string(16, ' '))));
  EXPECT_EQ(Hd44780CellCode(Lcd.Config, Lcd.State, 0, 0), -1);
  EXPECT_FALSE(Hd44780Screen(Lcd.Config, Lcd.State, Lcd.Now).Controllers[0].DisplayOn);
  Lcd.Command(0x0C);
  EXPECT_EQ(Lcd.Lines()[0], Padded("kept", 16));
}

TEST(Hd44780, CgramGlyphDefinedAndShown) {
  TLcd Lcd(Glass(16, 2));
  Lcd.InitFourBit();
  const std::array<std::uint8_t, 8> Heart = {0x00, 0x0A, 0x1F, 0x1F, 0x0E, 0x04, 0x00, 0x00};
  const std::array<std::uint8_t, 8> Bar = {0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};
  Lcd.Command(0x40 | 2 * 8);  // slot 2, then on into slot 3
  for (const std::uint8_t Row : Heart) Lcd.Send(true, Row);
  for (const std::uint8_t Row : Bar) Lcd.Send(true, Row);
  Lcd.Command(0x80);
  Lcd.Text(std::string("I\x02") + "U\x0A\x03");  // 0x0A shows slot 2 again
  const THd44780Screen Screen = Hd44780Screen(Lcd.Config, Lcd.State, Lcd.Now);
  EXPECT_EQ(Screen.Lines[0], Padded("I②U②③", 16 + 3 * 2));
  ASSERT_EQ(Screen.Glyphs.size(), 2u) << "each slot once, by its slot";
  EXPECT_EQ(Screen.Glyphs[0].Slot, 2u);
  EXPECT_EQ(Screen.Glyphs[0].Rows, Heart);
  EXPECT_EQ(Screen.Glyphs[1].Slot, 3u);
  EXPECT_EQ(Screen.Glyphs[1].Rows, Bar);
  EXPECT_EQ(Hd44780GlyphPicture(Heart)[2], "██████████");
  EXPECT_EQ(Hd44780GlyphPicture(Heart)[1], "  ██  ██  ");
  // CGRAM reads back through the same address counter.
  Lcd.Command(0x40 | (2 * 8 + 1));
  EXPECT_EQ(Lcd.ReadByte(true), Heart[1]);
  EXPECT_EQ(Lcd.ReadByte(true), Heart[2]);
}

// Entry mode: the direction of the address counter, and whether the
// display follows each write.
struct TEntryCase {
  const char* Name;
  std::uint8_t Mode;
  std::uint8_t Start;
  const char* Line0;
  std::uint8_t Address;
  std::uint8_t Shift;
};

class Hd44780EntryMode : public testing::TestWithParam<TEntryCase> {};

TEST_P(Hd44780EntryMode, WritesMoveTheCursorAndTheDisplay) {
  const TEntryCase& Case = GetParam();
  TLcd Lcd(Glass(16, 2));
  Lcd.InitEightBit();
  Lcd.Command(Case.Mode);
  Lcd.Command(0x80 | Case.Start);
  Lcd.Text("ABC");
  EXPECT_EQ(Lcd.Lines()[0], Case.Line0);
  EXPECT_EQ(Lcd.Controller().Address, Case.Address);
  EXPECT_EQ(Lcd.Controller().Shift % 40, Case.Shift);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Hd44780EntryMode,
    testing::Values(TEntryCase{"Increment", 0x06, 5, "     ABC        ", 8, 0},
                    TEntryCase{"Decrement", 0x04, 5, "   CBA          ", 2, 0},
                    TEntryCase{"IncrementShiftingLeft", 0x07, 16, "             ABC", 19, 3},
                    TEntryCase{"DecrementShiftingRight", 0x05, 2, "   CBA          ", 0x67, 37},
                    TEntryCase{"DecrementFromLineTwoIntoLineOne", 0x04, 0x41, "                ", 0x26, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Hd44780, ClearPutsTheEntryModeBackToIncrement) {
  TLcd Lcd(Glass(16, 2));
  Lcd.InitEightBit();
  Lcd.Command(0x04);
  Lcd.Command(0x01);
  Lcd.Text("up");
  EXPECT_EQ(Lcd.Lines()[0], Padded("up", 16));
}

// Cursor and display shift instructions after two lines of text.
struct TShiftCase {
  const char* Name;
  std::vector<std::uint8_t> Instructions;
  const char* Line0;
  const char* Line1;
  std::uint8_t Address;
};

class Hd44780Shift : public testing::TestWithParam<TShiftCase> {};

TEST_P(Hd44780Shift, MovesTheWindowOrTheCursor) {
  const TShiftCase& Case = GetParam();
  TLcd Lcd(Glass(16, 2));
  Lcd.InitEightBit();
  Lcd.Text("0123456789ABCDEFGHIJ");
  Lcd.Command(0xC0);
  Lcd.Text("abcdefghij");
  Lcd.Command(0x80 | 0x27);
  Lcd.Text("$");
  Lcd.Command(0x80 | 0x27);
  for (const std::uint8_t I : Case.Instructions) Lcd.Command(I);
  EXPECT_EQ(Lcd.Lines()[0], Case.Line0);
  EXPECT_EQ(Lcd.Lines()[1], Case.Line1);
  EXPECT_EQ(Lcd.Controller().Address, Case.Address);
}

std::vector<std::uint8_t> Times(std::uint8_t I, unsigned N) { return std::vector<std::uint8_t>(N, I); }

INSTANTIATE_TEST_SUITE_P(
    Instructions, Hd44780Shift,
    testing::Values(TShiftCase{"DisplayLeftMovesBothLines", Times(0x18, 2), "23456789ABCDEFGH", "cdefghij        ", 0x27},
                    TShiftCase{"DisplayRightShowsTheLineEnd", {0x1C}, "$0123456789ABCDE", " abcdefghij     ", 0x27},
                    TShiftCase{"DisplayShiftWrapsAtForty", Times(0x1C, 41), "$0123456789ABCDE", " abcdefghij     ", 0x27},
                    TShiftCase{"CursorRightCrossesIntoLineTwo", {0x14}, "0123456789ABCDEF", "abcdefghij      ", 0x40},
                    TShiftCase{"CursorLeft", Times(0x10, 3), "0123456789ABCDEF", "abcdefghij      ", 0x24},
                    TShiftCase{"HomeUndoesTheShift", {0x18, 0x18, 0x02}, "0123456789ABCDEF", "abcdefghij      ", 0x00}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A write during an instruction's execution is lost; one after it is kept.
struct TBusyCase {
  const char* Name;
  std::uint8_t First;       // an instruction, or 0 for the data write 'A'
  std::uint64_t GapNs;      // from the first's E falling to the next one's
  std::uint32_t InstructionNs;
  bool Kept;
};

class Hd44780Busy : public testing::TestWithParam<TBusyCase> {};

TEST_P(Hd44780Busy, AWriteWhileBusyIsLost) {
  const TBusyCase& Case = GetParam();
  THd44780Config Config = Glass(16, 2);
  Config.InstructionNs = Case.InstructionNs;
  for (const bool FourBit : {false, true}) {
    TLcd Lcd(Config);
    if (FourBit) Lcd.InitFourBit();
    else Lcd.InitEightBit();
    Lcd.Wait(2 * Ms);
    if (Case.First) Lcd.Put(false, Case.First);
    else Lcd.Put(true, 'A');
    // Put ends a microsecond after E fell; the next byte falls after 2 (8-bit) or 5 (4-bit) port writes.
    const std::uint64_t Edges = FourBit ? 5 : 2;
    Lcd.Wait(Case.GapNs - (1 + Edges) * Us);
    Lcd.Put(true, 'Z');
    Lcd.Wait(2 * Ms);
    const std::string Shown = Lcd.Lines()[0].substr(0, 2);
    const std::string Expected = Case.First ? (Case.Kept ? "Z " : "  ") : (Case.Kept ? "AZ" : "A ");
    EXPECT_EQ(Shown, Expected) << (FourBit ? "4-bit" : "8-bit");
    EXPECT_FALSE(Lcd.Controller().NibblePending) << "a lost byte still takes both its nibbles";
    Lcd.Command(0x80 | 0x05);  // and the interface stays in step after it
    Lcd.Text("ok");
    EXPECT_EQ(Lcd.Lines()[0].substr(5, 2), "ok");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Times, Hd44780Busy,
    testing::Values(TBusyCase{"DuringClear", 0x01, 1500 * Us, 37'000, false},
                    TBusyCase{"AfterClear", 0x01, 1530 * Us, 37'000, true},
                    TBusyCase{"DuringHome", 0x02, 1000 * Us, 37'000, false},
                    TBusyCase{"DuringDataWrite", 0, 36 * Us, 37'000, false},
                    TBusyCase{"AfterDataWrite", 0, 38 * Us, 37'000, true},
                    TBusyCase{"DuringASlowerModule", 0, 60 * Us, 100'000, false},
                    TBusyCase{"AfterASlowerModule", 0, 101 * Us, 100'000, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Hd44780, BusyFlagAndAddressReadWithRwHigh) {
  for (const bool FourBit : {false, true}) {
    SCOPED_TRACE(FourBit ? "4-bit" : "8-bit");
    TLcd Lcd(Glass(16, 2));
    if (FourBit) Lcd.InitFourBit();
    else Lcd.InitEightBit();
    Lcd.Text("abc");
    EXPECT_EQ(Lcd.ReadByte(false), 0x03) << "not busy, address 3";
    Lcd.Put(false, 0x01);  // clear: 1.52 ms
    const std::uint64_t ClearedAt = Lcd.Now - Us;
    EXPECT_EQ(Lcd.ReadByte(false), 0x80) << "busy, address 0";

    // Holding E high on the flag: it drops at the end of the clear, and the
    // port is told when.
    const TRoleLevels Reading = RoleBit(Rw) | RoleBit(E);
    Lcd.Set(RoleBit(Rw));
    const TDeviceOutputs Busy = Lcd.Set(Reading);
    const TRoleLevels Lines = FourBit ? 0xF0u << static_cast<unsigned>(D0) : 0xFFu << static_cast<unsigned>(D0);
    EXPECT_EQ(Busy.Driven, Lines) << "4-bit mode leaves D0..D3 alone";
    EXPECT_TRUE(RoleLevel(Busy.Levels, D7));
    EXPECT_EQ(NextChangeNs(Lcd.Config, Lcd.State), ClearedAt + 1520 * Us);
    const TDeviceOutputs Idle = Step(Lcd.Config, Lcd.State, Reading, ClearedAt + 1520 * Us, {});
    EXPECT_FALSE(RoleLevel(Idle.Levels, D7));
    EXPECT_EQ(NextChangeNs(Lcd.Config, Lcd.State), 0u);
    Lcd.Now = ClearedAt + 1521 * Us;
    EXPECT_EQ(Lcd.Set(RoleBit(Rw)).Driven, 0u) << "E low: the lines are let go";
    if (FourBit) {  // the second nibble of that read
      Lcd.Set(Reading);
      Lcd.Set(RoleBit(Rw));
    }
    EXPECT_EQ(Lcd.Set(0).Driven, 0u);

    // Data read back: the address counter moves on after each.
    Lcd.Text("xyz");
    Lcd.Command(0x80 | 0x01);
    EXPECT_EQ(Lcd.ReadByte(true), 'y');
    Lcd.Wait(40 * Us);
    EXPECT_EQ(Lcd.ReadByte(true), 'z');
    Lcd.Wait(40 * Us);
    EXPECT_EQ(Lcd.ReadByte(false), 0x03);
  }
}

TEST(Hd44780, DataIsTakenOnEsFallingEdge) {
  TLcd Lcd(Glass(16, 2));
  Lcd.InitEightBit();
  const TRoleLevels Data = RoleBit(Rs);
  // Changed while E is high: the level at the fall counts.
  Lcd.Set(Data | TLcd::Data('a') | RoleBit(E));
  Lcd.Set(Data | TLcd::Data('b') | RoleBit(E));
  Lcd.Set(Data | TLcd::Data('b'));
  Lcd.Wait(40 * Us);
  // Changed in the same write that drops E: the held level counts.
  Lcd.Set(Data | TLcd::Data('c') | RoleBit(E));
  Lcd.Set(Data | TLcd::Data('d'));
  Lcd.Wait(40 * Us);
  // E rising alone takes nothing.
  Lcd.Set(Data | TLcd::Data('e') | RoleBit(E));
  EXPECT_EQ(Lcd.Lines()[0].substr(0, 3), "bc ");
}

TEST(Hd44780, CursorIsReportedWhereTheAddressCounterIs) {
  TLcd Lcd(Glass(16, 2));
  Lcd.InitEightBit();
  Lcd.Command(0x0F);  // underline and blink
  Lcd.Command(0xC3);
  auto Screen = Hd44780Screen(Lcd.Config, Lcd.State, Lcd.Now);
  ASSERT_EQ(Screen.Cursors.size(), 1u);
  EXPECT_EQ(Screen.Cursors[0].Row, 1u);
  EXPECT_EQ(Screen.Cursors[0].Column, 3u);
  EXPECT_TRUE(Screen.Cursors[0].Underline && Screen.Cursors[0].Blink);
  Lcd.Command(0x80 | 0x20);  // past the right edge of a 16-column window
  EXPECT_TRUE(Hd44780Screen(Lcd.Config, Lcd.State, Lcd.Now).Cursors.empty());
  for (int I = 0; I < 20; ++I) Lcd.Command(0x18);  // the window follows it
  Screen = Hd44780Screen(Lcd.Config, Lcd.State, Lcd.Now);
  ASSERT_EQ(Screen.Cursors.size(), 1u);
  EXPECT_EQ(Screen.Cursors[0].Column, 12u);
  Lcd.Command(0x40);
  EXPECT_TRUE(Hd44780Screen(Lcd.Config, Lcd.State, Lcd.Now).Cursors.empty()) << "AC holds a CGRAM address";
  Lcd.Command(0x80);
  Lcd.Command(0x0C);
  EXPECT_TRUE(Hd44780Screen(Lcd.Config, Lcd.State, Lcd.Now).Cursors.empty()) << "cursor and blink off";
}

TEST(Hd44780, FortyByFourIsTwoControllers) {
  TLcd Lcd(Glass(40, 4));
  ASSERT_EQ(Hd44780Controllers(Lcd.Config), 2u);
  Lcd.InitEightBit();
  for (const THd44780Role Enable : {E, E2}) {
    Lcd.Command(0x38, Enable);
    Lcd.Command(0x0C, Enable);
  }
  Lcd.Text("top");
  Lcd.Command(0xC0, E2);
  Lcd.Text("bottom", E2);
  const auto Lines = Lcd.Lines();
  EXPECT_EQ(Lines[0], Padded("top", 40));
  EXPECT_EQ(Lines[1], std::string(40, ' '));
  EXPECT_EQ(Lines[2], std::string(40, ' '));
  EXPECT_EQ(Lines[3], Padded("bottom", 40));
  // Each controller is busy on its own.
  Lcd.Put(false, 0x01, E);
  Lcd.Put(true, '!', E2);
  Lcd.Wait(2 * Ms);
  EXPECT_EQ(Lcd.Lines()[0], std::string(40, ' '));
  EXPECT_EQ(Lcd.Lines()[3], Padded("bottom!", 40));
  // A one-controller glass ignores E2.
  TLcd Small(Glass(20, 4));
  Small.InitEightBit();
  Small.Text("x", E2);
  EXPECT_EQ(Small.Lines()[0], std::string(20, ' '));
}

TEST(Hd44780, CharacterTextOfTheA00Rom) {
  const std::pair<std::uint8_t, const char*> Cases[] = {
      {0x41, "A"}, {0x5C, "¥"}, {0x7E, "→"}, {0x7F, "←"}, {0xA1, "｡"}, {0xB1, "ｱ"}, {0xDD, "ﾝ"},
      {0xDF, "ﾟ"}, {0xE4, "µ"}, {0xF4, "Ω"}, {0xFC, "円"}, {0xFF, "█"}, {0x03, "③"}, {0x0B, "③"},
      {0x10, " "}, {0x90, " "},
  };
  for (const auto& [Code, Text] : Cases) EXPECT_EQ(Hd44780CharText(Code), Text) << int(Code);
}

TEST(Hd44780, RomGlyphsFromTheDatasheetTable) {
  const std::pair<std::uint8_t, std::array<std::uint8_t, 8>> Cases[] = {
      {'A', {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x00}},
      {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F, 0x00}},
      {0xDF, {0x1C, 0x14, 0x1C, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {' ', {}},
      {0xFF, {0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F}},
  };
  THd44780State State;
  Reset(THd44780Config{}, State);
  for (const auto& [Code, Rows] : Cases) EXPECT_EQ(Hd44780Glyph(State.Controllers[0], Code), Rows) << int(Code);
  // Every printable ASCII code has some dot lit, and no row spills past 5 dots.
  for (unsigned Code = 0x21; Code < 0x7F; ++Code) {
    unsigned Any = 0;
    for (const std::uint8_t Row : Hd44780RomA00[Code]) {
      EXPECT_EQ(Row & ~0x1Fu, 0u) << Code;
      Any |= Row;
    }
    EXPECT_NE(Any, 0u) << Code;
  }
}

// Bytes scribbled into the shared page and any levels on the wires: the
// model keeps inside its state, and drives nothing but its data lines.
TEST(Hd44780, ScribbledStateAndNoiseStayInBounds) {
  std::mt19937_64 Random(44780);
  for (int Round = 0; Round < 100; ++Round) {
    THd44780Config Config;
    Config.Columns = static_cast<std::uint8_t>(Random());
    Config.Rows = static_cast<std::uint8_t>(Random());
    Config.Backlight = static_cast<THd44780Backlight>(Random() % 3);
    THd44780State State;
    auto* Bytes = reinterpret_cast<unsigned char*>(&State);
    for (std::size_t I = 0; I < sizeof State; ++I) Bytes[I] = static_cast<unsigned char>(Random());
    std::uint64_t Now = Random() >> 1;
    for (int Write = 0; Write < 500; ++Write) {
      Now += Random() % 50'000;
      const TDeviceOutputs Out = Step(Config, State, static_cast<TRoleLevels>(Random()) & 0xFFF, Now, {});
      EXPECT_EQ(Out.Driven & ~(0xFFu << static_cast<unsigned>(D0)), 0u);
      EXPECT_EQ(Out.Levels & ~Out.Driven, 0u);
    }
    const THd44780Screen Screen = Hd44780Screen(Config, State, Now);
    EXPECT_EQ(Screen.Lines.size(), Hd44780Rows(Config));
    const TLcdPicture Picture = DrawLcd(Config, State, Now);
    EXPECT_EQ(Picture.Rgb.size(), std::size_t{Picture.Width} * Picture.Height * 3);
  }
}

TEST(Hd44780, ABusyControllerNearTheEndOfTimeStaysBusy) {
  TLcd Lcd(Glass(16, 2));
  Lcd.InitEightBit();
  Lcd.Now = UINT64_MAX - 10 * Us;
  Lcd.Put(false, 0x01);
  EXPECT_EQ(Lcd.Controller().BusyUntilNs, UINT64_MAX) << "no wrap to a time long past";
}

// The picture read back from its PNG.
struct TPng {
  png_uint_32 Width = 0;
  png_uint_32 Height = 0;
  std::vector<std::uint8_t> Rgb;
  TRgb At(unsigned X, unsigned Y) const {
    const std::size_t I = (std::size_t{Y} * Width + X) * 3;
    return {Rgb[I], Rgb[I + 1], Rgb[I + 2]};
  }
};

TPng ReadPng(const std::string& Path) {
  png_image Image{};
  Image.version = PNG_IMAGE_VERSION;
  TPng Png;
  if (!png_image_begin_read_from_file(&Image, Path.c_str())) {
    ADD_FAILURE() << Image.message;
    return Png;
  }
  Image.format = PNG_FORMAT_RGB;
  Png.Width = Image.width;
  Png.Height = Image.height;
  Png.Rgb.resize(PNG_IMAGE_SIZE(Image));
  if (!png_image_finish_read(&Image, nullptr, Png.Rgb.data(), 0, nullptr)) ADD_FAILURE() << Image.message;
  return Png;
}

class Hd44780Picture : public testing::TestWithParam<THd44780Backlight> {};

TEST_P(Hd44780Picture, PngShowsTheDotsOfEachCharacter) {
  THd44780Config Config = Glass(16, 2);
  Config.Backlight = GetParam();
  TLcd Lcd(Config);
  Lcd.InitEightBit();
  Lcd.Command(0x40 | 1 * 8);  // slot 1: a dot in the top-right corner only
  for (const std::uint8_t Row : {0x01, 0, 0, 0, 0, 0, 0, 0}) Lcd.Send(true, Row);
  Lcd.Command(0x80);
  Lcd.Text("L\x01");
  Lcd.Command(0x0E);  // underline cursor, now under cell 2
  TTempDir Dir;
  const TLcdPicture Picture = DrawLcd(Lcd.Config, Lcd.State, Lcd.Now);
  ASSERT_EQ(WritePng(Picture, (Dir / "lcd.png").c_str()), 0);
  const TPng Png = ReadPng(Dir / "lcd.png");
  ASSERT_EQ(Png.Width, Picture.Width);
  ASSERT_EQ(Png.Height, Picture.Height);
  EXPECT_EQ(Png.Width, 2 * LcdMargin + 16 * 19 + 15 * LcdCellGapX);
  EXPECT_EQ(Png.Height, 2 * LcdMargin + 2 * 31 + LcdCellGapY);
  const TLcdPalette Palette = LcdPalette(GetParam());
  auto Dot = [&](unsigned Row, unsigned Column, unsigned DotRow, unsigned DotColumn) {
    const TLcdPoint P = LcdDotOrigin(Row, Column, DotRow, DotColumn);
    return Png.At(P.X + 1, P.Y + 1);
  };
  EXPECT_EQ(Dot(0, 0, 0, 0), Palette.Lit) << "L's upright";
  EXPECT_EQ(Dot(0, 0, 6, 4), Palette.Lit) << "L's foot";
  EXPECT_EQ(Dot(0, 0, 0, 4), Palette.Unlit);
  EXPECT_EQ(Dot(0, 1, 0, 4), Palette.Lit) << "the CGRAM glyph";
  EXPECT_EQ(Dot(0, 1, 0, 3), Palette.Unlit);
  EXPECT_EQ(Dot(0, 2, 7, 2), Palette.Lit) << "the underline cursor";
  EXPECT_EQ(Dot(0, 2, 6, 2), Palette.Unlit);
  EXPECT_EQ(Dot(1, 0, 0, 0), Palette.Unlit);
  const TLcdPoint Gap = LcdDotOrigin(0, 0, 0, 0);
  EXPECT_EQ(Png.At(Gap.X + LcdDotSize, Gap.Y), Palette.Glass) << "the gap between two lit dots of L";
  EXPECT_EQ(Png.At(0, 0), Palette.Glass);
}

INSTANTIATE_TEST_SUITE_P(Backlights, Hd44780Picture,
                         testing::Values(THd44780Backlight::YellowGreen, THd44780Backlight::Blue),
                         [](const auto& Info) {
                           return Info.param == THd44780Backlight::Blue ? std::string("Blue") : std::string("YellowGreen");
                         });

TEST(Hd44780, PictureBlinksTheCursorCellAndGoesDarkWhenOff) {
  TLcd Lcd(Glass(16, 2));
  Lcd.InitEightBit();
  Lcd.Command(0x0D);  // blink, no underline
  const TLcdPalette Palette = LcdPalette(Lcd.Config.Backlight);
  auto DotAt = [&](std::uint64_t Now, unsigned DotRow) {
    const TLcdPicture P = DrawLcd(Lcd.Config, Lcd.State, Now);
    const TLcdPoint At = LcdDotOrigin(0, 0, DotRow, 2);
    const std::size_t I = (std::size_t{At.Y} * P.Width + At.X) * 3;
    return TRgb{P.Rgb[I], P.Rgb[I + 1], P.Rgb[I + 2]};
  };
  EXPECT_EQ(DotAt(100 * Ms, 3), Palette.Lit) << "the block, first half of the period";
  EXPECT_EQ(DotAt(500 * Ms, 3), Palette.Unlit) << "the blank cell, second half";
  Lcd.Text("A");
  Lcd.Command(0x80);
  Lcd.Command(0x08);
  EXPECT_EQ(DotAt(100 * Ms, 0), Palette.Unlit) << "display off: neither A nor the block";
}

TEST(Hd44780, PngWriteFailuresComeBackAsErrno) {
  TLcd Lcd(Glass(16, 2));
  const TLcdPicture Picture = DrawLcd(Lcd.Config, Lcd.State, 0);
  TTempDir Dir;
  EXPECT_EQ(WritePng(Picture, (Dir / "no/such/dir.png").c_str()), ENOENT);
  EXPECT_EQ(WritePng(Picture, "/dev/full"), ENOSPC);
  TLcdPicture Torn = Picture;
  Torn.Rgb.pop_back();
  EXPECT_EQ(WritePng(Torn, (Dir / "torn.png").c_str()), EINVAL);
}

}  // namespace
