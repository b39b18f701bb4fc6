// The SPI flash model driven the way its users drive it: bit by bit, one
// line change per port write, in flashrom's order (SCK low, SCK high, read
// MISO) and in two orders simple scripts use. Identification, the status
// register and WEL, page programs and their wrap, erases, the busy time,
// reads, and the commit that a killed process leaves half done.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "spiflash.h"

namespace {

enum class TStyle {
  Flashrom,        // bitbang_spi.c: SCK low, MOSI, SCK high; reads right after the rising edge
  ReadWhileHigh,   // a script: MOSI, SCK high, read, SCK low
  ReadBeforeRise,  // a script: MOSI, read, SCK high, SCK low
};

std::ostream& operator<<(std::ostream& Os, TStyle S) {
  const char* Names[] = {"Flashrom", "ReadWhileHigh", "ReadBeforeRise"};
  return Os << Names[static_cast<int>(S)];
}

constexpr std::uint8_t Rdid = 0x9F, Rdsr = 0x05, Wrsr = 0x01, Wren = 0x06, Wrdi = 0x04, Read = 0x03,
                       FastRead = 0x0B, Pp = 0x02, Res = 0xAB, Rems = 0x90;

// A small chip with short, distinct busy times, so a test can tell which
// one was used.
TSpiFlashConfig SmallChip() {
  TSpiFlashConfig C;
  C.SizeBytes = 128u << 10;
  C.JedecId = {0xEF, 0x40, 0x11};
  C.DeviceId = 0x10;
  C.ProgramNs = 20'000;
  C.SectorEraseNs = 300'000;
  C.Block32EraseNs = 400'000;
  C.Block64EraseNs = 500'000;
  C.ChipEraseNs = 900'000;
  C.WriteStatusNs = 100'000;
  return C;
}

class SpiFlashFixture : public ::testing::Test {
public:
  TSpiFlashConfig Config = SmallChip();
  TSpiFlashState OwnState{};
  std::vector<std::uint8_t> OwnImage;
  TSpiFlashState* St = &OwnState;
  TDeviceMemory Mem;
  std::uint64_t Now = 1'000'000;
  TStyle Style = TStyle::Flashrom;
  bool Cs = true, Sck = false, Mosi = false;
  TDeviceOutputs Out;
  bool EverDrivenBeforeAnswer = false;

  void SetUp() override { PowerOn(); }

  void PowerOn(std::uint8_t Fill = 0xFF) {
    OwnImage.assign(Config.SizeBytes, Fill);
    Mem = OwnImage;
    Reset(Config, *St);
    Cs = true, Sck = false, Mosi = false;
    Apply();
  }

  // One port write: each takes 50 ns.
  void Apply() {
    Now += 50;
    TRoleLevels In = 0;
    if (Cs) In |= RoleBit(TSpiFlashRole::Cs);
    if (Sck) In |= RoleBit(TSpiFlashRole::Sck);
    if (Mosi) In |= RoleBit(TSpiFlashRole::Mosi);
    Out = Step(Config, *St, In, Now, Mem);
    EXPECT_EQ(Out.Driven & ~RoleBit(TSpiFlashRole::Miso), 0u) << "drives a line that is not its output";
    if (Cs) {
      EXPECT_EQ(Out.Driven, 0u) << "MISO driven while deselected";
    }
  }
  void SetCs(bool V) { Cs = V, Apply(); }
  void SetSck(bool V) { Sck = V, Apply(); }
  void SetMosi(bool V) { Mosi = V, Apply(); }
  bool MisoDriven() const { return (Out.Driven & RoleBit(TSpiFlashRole::Miso)) != 0; }
  // What the port reads: an undriven line is pulled up.
  bool Miso() const { return !MisoDriven() || (Out.Levels & RoleBit(TSpiFlashRole::Miso)) != 0; }

  void Select() {
    SetSck(false);
    SetCs(false);
  }
  void Deselect() {
    SetSck(false);
    SetCs(true);
  }

  void WriteBit(bool Bit) {
    if (Style == TStyle::Flashrom) {
      SetSck(false);
      SetMosi(Bit);
      SetSck(true);
    } else {
      SetMosi(Bit);
      SetSck(true);
      SetSck(false);
    }
  }
  bool ReadBit() {
    bool Bit = false;
    switch (Style) {
      case TStyle::Flashrom:
        SetSck(false);
        SetSck(true);
        Bit = Miso();
        break;
      case TStyle::ReadWhileHigh:
        SetSck(true);
        Bit = Miso();
        SetSck(false);
        break;
      case TStyle::ReadBeforeRise:
        Bit = Miso();
        SetSck(true);
        SetSck(false);
        break;
    }
    return Bit;
  }
  void WriteByte(std::uint8_t V) {
    for (int I = 7; I >= 0; --I) WriteBit(((V >> I) & 1) != 0);
  }
  std::uint8_t ReadByte() {
    std::uint8_t V = 0;
    for (int I = 0; I < 8; ++I) V = static_cast<std::uint8_t>(V << 1 | (ReadBit() ? 1 : 0));
    return V;
  }

  // One transaction: Write sent, then Count bytes read.
  std::vector<std::uint8_t> Command(const std::vector<std::uint8_t>& Write, std::size_t Count = 0) {
    Select();
    for (std::uint8_t B : Write) WriteByte(B);
    std::vector<std::uint8_t> Got;
    for (std::size_t I = 0; I < Count; ++I) Got.push_back(ReadByte());
    Deselect();
    return Got;
  }
  static std::vector<std::uint8_t> WithAddress(std::uint8_t Op, std::uint32_t Address) {
    return {Op, static_cast<std::uint8_t>(Address >> 16), static_cast<std::uint8_t>(Address >> 8),
            static_cast<std::uint8_t>(Address)};
  }
  std::uint8_t ReadStatus() { return Command({Rdsr}, 1)[0]; }
  // Polls WIP like flashrom, letting time pass between polls.
  void WaitReady() {
    for (int I = 0; I < 100000 && (ReadStatus() & SpiFlashWip) != 0; ++I) Now += 10'000;
    ASSERT_EQ(ReadStatus() & SpiFlashWip, 0) << "never ready";
  }
  void Program(std::uint32_t Address, const std::vector<std::uint8_t>& Data) {
    Command({Wren});
    std::vector<std::uint8_t> W = WithAddress(Pp, Address);
    W.insert(W.end(), Data.begin(), Data.end());
    Command(W);
  }
  std::vector<std::uint8_t> ReadMemory(std::uint32_t Address, std::size_t Count) {
    return Command(WithAddress(Read, Address), Count);
  }
  TSpiFlashOutcome Outcome() const { return Show(Config, *St, Now).LastOutcome; }
};

// --- Identification, in every way of clocking ---

class SpiFlashStyles : public SpiFlashFixture, public ::testing::WithParamInterface<TStyle> {};

TEST_P(SpiFlashStyles, RdidAnswersTheJedecIdThenRepeatsIt) {
  Style = GetParam();
  EXPECT_EQ(Command({Rdid}, 4), (std::vector<std::uint8_t>{0xEF, 0x40, 0x11, 0xEF}));
}

TEST_P(SpiFlashStyles, ReadAnswersFromTheFirstBitAfterTheAddress) {
  Style = GetParam();
  PowerOn(0x00);
  OwnImage[0x1234] = 0xA5;  // 1010 0101: a first bit of 1 after a run of 0s
  OwnImage[0x1235] = 0x5A;
  EXPECT_EQ(ReadMemory(0x1234, 3), (std::vector<std::uint8_t>{0xA5, 0x5A, 0x00}));
}

INSTANTIATE_TEST_SUITE_P(BitBang, SpiFlashStyles,
                         ::testing::Values(TStyle::Flashrom, TStyle::ReadWhileHigh, TStyle::ReadBeforeRise));

TEST_F(SpiFlashFixture, MisoFloatsWhileTheCommandComesAndDrivesFromTheFallingEdgeAfterIt) {
  Select();
  WriteByte(Rdid);
  EXPECT_FALSE(MisoDriven()) << "an answer before the falling edge that shifts it";
  SetSck(false);
  EXPECT_TRUE(MisoDriven());
  EXPECT_TRUE(Miso()) << "bit 7 of 0xEF";
  SetSck(true);
  EXPECT_TRUE(Miso()) << "the rising edge must not shift";
  SetSck(false);
  EXPECT_TRUE(Miso()) << "bit 6 of 0xEF";
  SetSck(true);
  SetSck(false);
  EXPECT_TRUE(Miso()) << "bit 5 of 0xEF";
  SetSck(true);
  SetSck(false);
  EXPECT_FALSE(Miso()) << "bit 4 of 0xEF";
  SetCs(true);
  EXPECT_FALSE(MisoDriven()) << "MISO floats once /CS is high";
}

// --- The status register and the write enable latch ---

struct TWelCase {
  const char* Name;
  std::vector<std::vector<std::uint8_t>> Commands;  // one transaction each
  std::uint8_t Status;                               // after them, once ready
  TSpiFlashOutcome Outcome;                          // of the last one
};
void PrintTo(const TWelCase& C, std::ostream* Os) { *Os << C.Name; }

class SpiFlashLatch : public SpiFlashFixture, public ::testing::WithParamInterface<TWelCase> {};

TEST_P(SpiFlashLatch, StatusAfterTheSequence) {
  EXPECT_EQ(ReadStatus(), 0x00) << "power-on status";
  for (const std::vector<std::uint8_t>& C : GetParam().Commands) Command(C);
  const TSpiFlashOutcome Last = Outcome();
  Now += 10'000'000;
  EXPECT_EQ(ReadStatus(), GetParam().Status);
  EXPECT_EQ(Last, GetParam().Outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, SpiFlashLatch,
    ::testing::Values(TWelCase{"Wren", {{Wren}}, SpiFlashWel, TSpiFlashOutcome::Done},
                      TWelCase{"WrenWrdi", {{Wren}, {Wrdi}}, 0x00, TSpiFlashOutcome::Done},
                      TWelCase{"WrenWithAByteTooMany", {{Wren, 0x00}}, 0x00, TSpiFlashOutcome::CutShort},
                      TWelCase{"UnknownOpcodeLeavesWel", {{Wren}, {0x35}}, SpiFlashWel, TSpiFlashOutcome::Unknown},
                      TWelCase{"PageProgramClearsWel", {{Wren}, {Pp, 0, 1, 0, 0}}, 0x00, TSpiFlashOutcome::Done},
                      TWelCase{"WrsrStoresTheProtectionBits", {{Wren}, {Wrsr, 0x1C}}, 0x1C, TSpiFlashOutcome::Done},
                      TWelCase{"WrsrCannotSetWipOrWel", {{Wren}, {Wrsr, 0xFF}}, 0xFC, TSpiFlashOutcome::Done},
                      TWelCase{"WrsrWithoutWren", {{Wrsr, 0x1C}}, 0x00, TSpiFlashOutcome::IgnoredNoWel},
                      TWelCase{"WrsrWithoutItsByte", {{Wren}, {Wrsr}}, SpiFlashWel, TSpiFlashOutcome::CutShort}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(SpiFlashFixture, AWrenCutMidByteIsNoCommand) {
  Select();
  for (int I = 7; I >= 1; --I) WriteBit(((Wren >> I) & 1) != 0);
  Deselect();
  EXPECT_EQ(ReadStatus(), 0x00);
  EXPECT_EQ(Show(Config, *St, Now).LastOpcode, Rdsr) << "seven bits are no opcode";
  Command({Wren});
  EXPECT_EQ(ReadStatus(), SpiFlashWel) << "the next transaction starts clean";
}

TEST_F(SpiFlashFixture, StatusShowsWipAndWelWhileBusyAndRdsrStreamsItLive) {
  Program(0x200, {0x12});
  const std::uint64_t Ready = Now + Config.ProgramNs;  // /CS rose at the last step
  Select();
  WriteByte(Rdsr);
  EXPECT_EQ(ReadByte(), SpiFlashWip | SpiFlashWel);
  Now = Ready;
  // Each byte is taken when the one before it ends: this one still busy,
  // the next one not.
  EXPECT_EQ(ReadByte(), SpiFlashWip | SpiFlashWel);
  EXPECT_EQ(ReadByte(), 0x00) << "a continued RDSR must show WIP fall";
  Deselect();
  EXPECT_EQ(SpiFlashStatus(*St, Ready - 1), SpiFlashWip | SpiFlashWel);
  EXPECT_EQ(SpiFlashStatus(*St, Ready), 0x00);
}

// --- Page program ---

struct TProgramCase {
  std::uint32_t Address;
  std::size_t Length;
};
void PrintTo(const TProgramCase& C, std::ostream* Os) { *Os << std::hex << C.Address << " +" << std::dec << C.Length; }

class SpiFlashProgram : public SpiFlashFixture, public ::testing::WithParamInterface<TProgramCase> {};

TEST_P(SpiFlashProgram, WritesInsideOnePageWrappingAtItsEnd) {
  const TProgramCase C = GetParam();
  PowerOn(0xFF);
  std::vector<std::uint8_t> Data(C.Length);
  for (std::size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<std::uint8_t>(I * 7 + 3);
  // The chip's page buffer: offsets wrap inside the page, a later byte
  // replaces an earlier one at the same offset.
  std::vector<std::uint8_t> Expected = OwnImage;
  const std::uint32_t Page = (C.Address % Config.SizeBytes) & ~0xFFu;
  for (std::size_t I = 0; I < Data.size(); ++I) Expected[Page + (C.Address + I) % 256] = Data[I];
  Program(C.Address, Data);
  WaitReady();
  EXPECT_EQ(Outcome(), TSpiFlashOutcome::Done);
  const auto Diff = std::mismatch(OwnImage.begin(), OwnImage.end(), Expected.begin());
  EXPECT_EQ(Diff.first, OwnImage.end()) << "first difference at 0x" << std::hex << (Diff.first - OwnImage.begin());
  EXPECT_EQ(ReadMemory(C.Address, 1)[0], Expected[C.Address % Config.SizeBytes]);
}

INSTANTIATE_TEST_SUITE_P(Pages, SpiFlashProgram,
                         ::testing::Values(TProgramCase{0x1234, 4},     // inside a page
                                           TProgramCase{0x1200, 256},   // a whole page
                                           TProgramCase{0x12F0, 32},    // wraps to the page's start
                                           TProgramCase{0x1200, 300},   // more than a page: the last 256 win
                                           TProgramCase{0x1FFFF, 2},    // the chip's last byte, then its page's first
                                           TProgramCase{0x21234, 4}));  // address bits above the chip ignored

TEST_F(SpiFlashFixture, ProgrammingOnlyClearsBits) {
  OwnImage[0x40] = 0xF0;
  OwnImage[0x41] = 0x0F;
  Program(0x40, {0x3C, 0xFF});
  WaitReady();
  EXPECT_EQ(OwnImage[0x40], 0x30);
  EXPECT_EQ(OwnImage[0x41], 0x0F) << "0xFF programs nothing";
  Program(0x40, {0xFF});
  WaitReady();
  EXPECT_EQ(OwnImage[0x40], 0x30) << "programming cannot set bits back";
}

TEST_F(SpiFlashFixture, ProgramWithoutWrenOrCutShortChangesNothing) {
  Command({Pp, 0x00, 0x01, 0x00, 0x00, 0x00});
  EXPECT_EQ(Outcome(), TSpiFlashOutcome::IgnoredNoWel);
  EXPECT_EQ(ReadStatus(), 0x00) << "an ignored program leaves the chip idle";
  Command({Wren});
  Select();
  for (std::uint8_t B : {Pp, std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{0}, std::uint8_t{0}}) WriteByte(B);
  for (int I = 0; I < 3; ++I) WriteBit(false);  // /CS rises mid-byte
  Deselect();
  EXPECT_EQ(Outcome(), TSpiFlashOutcome::CutShort);
  EXPECT_EQ(ReadStatus(), SpiFlashWel) << "a command not run keeps WEL";
  EXPECT_TRUE(std::all_of(OwnImage.begin(), OwnImage.end(), [](std::uint8_t B) { return B == 0xFF; }));
}

// --- Erase ---

struct TEraseCase {
  std::vector<std::uint8_t> Bytes;  // after WREN
  std::uint32_t Start;
  std::uint32_t Length;
  std::uint64_t TSpiFlashConfig::*BusyNs;
};
void PrintTo(const TEraseCase& C, std::ostream* Os) {
  for (std::uint8_t B : C.Bytes) *Os << std::hex << int(B) << ' ';
}

class SpiFlashErase : public SpiFlashFixture, public ::testing::WithParamInterface<TEraseCase> {};

TEST_P(SpiFlashErase, ErasesTheAlignedBlockAroundTheAddressAndNothingElse) {
  const TEraseCase& C = GetParam();
  PowerOn(0x00);
  Command({Wren});
  Command(C.Bytes);
  const std::uint64_t Started = Now;
  EXPECT_EQ(Outcome(), TSpiFlashOutcome::Done);
  for (std::uint32_t A = 0; A < Config.SizeBytes; ++A) {
    const bool Inside = A >= C.Start && A - C.Start < C.Length;
    if (OwnImage[A] != (Inside ? 0xFF : 0x00)) {
      ADD_FAILURE() << "byte 0x" << std::hex << A << " is 0x" << int(OwnImage[A]);
      break;
    }
  }
  const std::uint64_t Busy = Config.*C.BusyNs;
  EXPECT_NE(SpiFlashStatus(*St, Started + Busy - 1) & SpiFlashWip, 0) << "busy for its own time";
  EXPECT_EQ(SpiFlashStatus(*St, Started + Busy) & SpiFlashWip, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SpiFlashErase,
    ::testing::Values(TEraseCase{{0x20, 0x00, 0x12, 0x34}, 0x1000, 0x1000, &TSpiFlashConfig::SectorEraseNs},
                      TEraseCase{{0x20, 0x01, 0xFF, 0xFF}, 0x1F000, 0x1000, &TSpiFlashConfig::SectorEraseNs},
                      TEraseCase{{0x20, 0x02, 0x12, 0x34}, 0x1000, 0x1000, &TSpiFlashConfig::SectorEraseNs},
                      TEraseCase{{0x52, 0x00, 0x9A, 0xBC}, 0x8000, 0x8000, &TSpiFlashConfig::Block32EraseNs},
                      TEraseCase{{0xD8, 0x01, 0xAB, 0xCD}, 0x10000, 0x10000, &TSpiFlashConfig::Block64EraseNs},
                      TEraseCase{{0x60}, 0, 128u << 10, &TSpiFlashConfig::ChipEraseNs},
                      TEraseCase{{0xC7}, 0, 128u << 10, &TSpiFlashConfig::ChipEraseNs}));

TEST_F(SpiFlashFixture, EraseWithAByteTooManyIsNotRun) {
  PowerOn(0x00);
  Command({Wren});
  Command({0x20, 0x00, 0x10, 0x00, 0x00});
  Command({Wren});
  Command({0x60, 0x00});
  EXPECT_EQ(Outcome(), TSpiFlashOutcome::CutShort);
  EXPECT_TRUE(std::all_of(OwnImage.begin(), OwnImage.end(), [](std::uint8_t B) { return B == 0x00; }));
}

// --- The busy time ---

TEST_F(SpiFlashFixture, WhileBusyEveryCommandButRdsrIsIgnored) {
  OwnImage[0x300] = 0x42;
  Program(0x100, {0x11});
  const std::uint64_t Ready = Now + Config.ProgramNs;
  EXPECT_EQ(Command({Rdid}, 3), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Outcome(), TSpiFlashOutcome::IgnoredBusy);
  EXPECT_EQ(ReadMemory(0x300, 1)[0], 0xFF) << "READ while busy must float";
  Command({Wren});
  Now = Ready - 5'000;  // RDSR's opcode is in 1.2 µs later
  EXPECT_EQ(ReadStatus(), SpiFlashWip | SpiFlashWel);
  Now = Ready;
  EXPECT_EQ(ReadStatus(), 0x00) << "the WREN sent while busy was lost";
  EXPECT_EQ(ReadMemory(0x300, 1)[0], 0x42);
  EXPECT_EQ(Command({Rdid}, 3), (std::vector<std::uint8_t>{0xEF, 0x40, 0x11}));
}

TEST_F(SpiFlashFixture, AProgramThatDoesNotPollWipLosesItsNextPage) {
  Program(0x000, {0x01, 0x02});
  Program(0x100, {0x03, 0x04});  // at once, as a program that never reads the status
  WaitReady();
  EXPECT_EQ(ReadMemory(0x000, 2), (std::vector<std::uint8_t>{0x01, 0x02}));
  EXPECT_EQ(ReadMemory(0x100, 2), (std::vector<std::uint8_t>{0xFF, 0xFF}));

  Program(0x200, {0x05});
  WaitReady();
  Program(0x300, {0x06});
  WaitReady();
  EXPECT_EQ(ReadMemory(0x200, 1)[0], 0x05);
  EXPECT_EQ(ReadMemory(0x300, 1)[0], 0x06) << "polling WIP between them, both are written";
}

// --- Reads ---

TEST_F(SpiFlashFixture, ReadPastTheEndWrapsToZero) {
  const std::uint32_t End = Config.SizeBytes;
  OwnImage[End - 2] = 0x01;
  OwnImage[End - 1] = 0x02;
  OwnImage[0] = 0x03;
  OwnImage[1] = 0x04;
  EXPECT_EQ(ReadMemory(End - 2, 4), (std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0x04}));
  EXPECT_EQ(ReadMemory(End + 1, 1)[0], 0x04) << "address bits above the chip are ignored";
}

TEST_F(SpiFlashFixture, FastReadAnswersAfterItsDummyByte) {
  for (std::uint32_t I = 0; I < 8; ++I) OwnImage[0x500 + I] = static_cast<std::uint8_t>(0x10 + I);
  std::vector<std::uint8_t> W = WithAddress(FastRead, 0x500);
  W.push_back(0x00);  // dummy
  EXPECT_EQ(Command(W, 3), (std::vector<std::uint8_t>{0x10, 0x11, 0x12}));
  EXPECT_EQ(Command(WithAddress(FastRead, 0x500), 2)[1], 0x10) << "the dummy byte's slot must not carry data";
}

// --- RES and REMS, where the chip has them ---

struct TIdCase {
  const char* Name;
  std::uint32_t Commands;
  std::vector<std::uint8_t> Write;
  std::vector<std::uint8_t> Answer;
};
void PrintTo(const TIdCase& C, std::ostream* Os) { *Os << C.Name; }

class SpiFlashIds : public SpiFlashFixture, public ::testing::WithParamInterface<TIdCase> {};

TEST_P(SpiFlashIds, Answers) {
  Config.Commands = GetParam().Commands;
  PowerOn();
  EXPECT_EQ(Command(GetParam().Write, GetParam().Answer.size()), GetParam().Answer);
}

constexpr std::uint32_t NoRes = SpiFlashAllCommands & ~SpiFlashCommandBit(TSpiFlashCommand::Res);
constexpr std::uint32_t NoRems = SpiFlashAllCommands & ~SpiFlashCommandBit(TSpiFlashCommand::Rems);

INSTANTIATE_TEST_SUITE_P(
    Chips, SpiFlashIds,
    ::testing::Values(TIdCase{"Res", SpiFlashAllCommands, {Res, 0, 0, 0}, {0x10, 0x10}},
                      TIdCase{"RemsManufacturerFirst", SpiFlashAllCommands, {Rems, 0, 0, 0}, {0xEF, 0x10, 0xEF, 0x10}},
                      TIdCase{"RemsDeviceFirst", SpiFlashAllCommands, {Rems, 0, 0, 1}, {0x10, 0xEF, 0x10}},
                      TIdCase{"ResMissing", NoRes, {Res, 0, 0, 0}, {0xFF, 0xFF}},
                      TIdCase{"RemsMissing", NoRems, {Rems, 0, 0, 0}, {0xFF, 0xFF}},
                      TIdCase{"RemsMissingLeavesRes", NoRems, {Res, 0, 0, 0}, {0x10}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(SpiFlashFixture, ShowNamesTheLastCommand) {
  Command({Rdid}, 3);
  TSpiFlashShow S = Show(Config, *St, Now);
  EXPECT_EQ(S.LastOpcode, Rdid);
  EXPECT_STREQ(S.LastName, "RDID");
  EXPECT_EQ(S.LastOutcome, TSpiFlashOutcome::Done);
  EXPECT_FALSE(S.Selected);
  Program(0x0, {0x00});
  S = Show(Config, *St, Now);
  EXPECT_STREQ(S.LastName, "PP");
  EXPECT_TRUE(S.Busy);
  EXPECT_EQ(S.Status, SpiFlashWip | SpiFlashWel);
  EXPECT_EQ(S.BusyLeftNs, Config.ProgramNs);
  Now += Config.ProgramNs;
  Command({0x35}, 1);
  S = Show(Config, *St, Now);
  EXPECT_EQ(S.LastName, nullptr);
  EXPECT_EQ(S.LastOutcome, TSpiFlashOutcome::Unknown);
}

TEST(SpiFlashConfig, ValidSizesAndMemory) {
  TSpiFlashConfig C;
  EXPECT_TRUE(ValidSpiFlashConfig(C)) << "the default chip";
  for (std::uint32_t Size : {0u, 1000u, 2048u, 3u << 20, 32u << 20}) {
    C.SizeBytes = Size;
    EXPECT_FALSE(ValidSpiFlashConfig(C)) << Size;
  }
  C.SizeBytes = 64u << 10;
  std::vector<std::uint8_t> Image(64u << 10);
  EXPECT_TRUE(SpiFlashMemoryFits(C, Image));
  EXPECT_FALSE(SpiFlashMemoryFits(C, TDeviceMemory(Image).first(4096)));
}

TEST_F(SpiFlashFixture, AnImageOfTheWrongSizeReadsErasedAndIsNeverWritten) {
  std::vector<std::uint8_t> Short(4096, 0x00);
  Mem = Short;
  EXPECT_EQ(ReadMemory(0x10, 2), (std::vector<std::uint8_t>{0xFF, 0xFF}));
  Program(0x10, {0x00});
  Command({Wren});
  Command({0x60});
  EXPECT_TRUE(std::all_of(Short.begin(), Short.end(), [](std::uint8_t B) { return B == 0x00; }));
}

// --- A commit left half done ---

struct THalfCase {
  const char* Name;
  TSpiFlashCommit Kind;
};
void PrintTo(const THalfCase& C, std::ostream* Os) { *Os << C.Name; }

class SpiFlashRecover : public SpiFlashFixture, public ::testing::WithParamInterface<THalfCase> {};

TEST_P(SpiFlashRecover, FinishesWhatAKilledProcessLeftHalfApplied) {
  PowerOn(0x5A);
  const std::vector<std::uint8_t> Before = OwnImage;
  std::vector<std::uint8_t> Expected = OwnImage;
  const bool Program = GetParam().Kind == TSpiFlashCommit::Program;
  const std::uint32_t Base = Program ? 0x1300 : 0x3000;
  const std::uint32_t Length = Program ? 256 : 4096;
  // What Step had stored when the process died: the page, the target, the
  // flag up; and half the image changed.
  for (std::uint32_t I = 0; I < 256; ++I) St->Page[I] = static_cast<std::uint8_t>(I);
  St->CommitAddress = Base;
  St->CommitLength = Program ? 0 : Length;
  St->Committing = static_cast<std::uint8_t>(GetParam().Kind);
  for (std::uint32_t I = 0; I < Length; ++I) Expected[Base + I] = Program ? (0x5A & St->Page[I]) : 0xFF;
  std::copy_n(Expected.begin() + Base, Length / 2, OwnImage.begin() + Base);

  Recover(Config, *St, Mem);
  EXPECT_EQ(St->Committing, 0);
  EXPECT_TRUE(OwnImage == Expected) << "the rest of the commit is applied, nothing outside it";
  Recover(Config, *St, Mem);
  EXPECT_TRUE(OwnImage == Expected) << "a second recovery changes nothing";
  EXPECT_FALSE(OwnImage == Before);
}

TEST_P(SpiFlashRecover, StepFinishesItWhenNobodyRecovered) {
  const bool Program = GetParam().Kind == TSpiFlashCommit::Program;
  const std::uint32_t Base = Program ? 0x2200 : 0x2000;
  const std::uint32_t Length = Program ? 256 : 4096;
  PowerOn(Program ? 0xFF : 0x00);
  St->Page.fill(0x00);
  St->CommitAddress = Base;
  St->CommitLength = Program ? 0 : Length;
  St->Committing = static_cast<std::uint8_t>(GetParam().Kind);
  EXPECT_EQ(ReadMemory(Base + Length - 1, 1)[0], Program ? 0x00 : 0xFF);
  EXPECT_EQ(St->Committing, 0);
}

INSTANTIATE_TEST_SUITE_P(Commits, SpiFlashRecover,
                         ::testing::Values(THalfCase{"Program", TSpiFlashCommit::Program},
                                           THalfCase{"Erase", TSpiFlashCommit::Erase}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The real thing: a process erasing the chip under a robust lock in shared
// memory dies in the middle of the erase, holding the lock; the next owner
// of the lock sees EOWNERDEAD and recovers. The process is stopped at that
// point, not by luck: the second half of the chip is read-only in its own
// mapping, so the erase's writes fault there (SIGSEGV, the default
// action) with the first half erased and the second not. After recovery
// every byte must be erased.
struct TShared {
  pthread_mutex_t Lock;
  TSpiFlashState State;
};

TEST_F(SpiFlashFixture, AProcessKilledMidEraseLeavesNothingHalfErased) {
  Config.SizeBytes = 4u << 20;
  const std::size_t Page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t Front = (sizeof(TShared) + Page - 1) / Page * Page;  // the chip starts on a page
  const std::size_t Bytes = Front + Config.SizeBytes;
  void* Map = ::mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(Map, MAP_FAILED);
  auto* Shared = new (Map) TShared;
  pthread_mutexattr_t Attr;
  pthread_mutexattr_init(&Attr);
  pthread_mutexattr_setpshared(&Attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&Attr, PTHREAD_MUTEX_ROBUST);
  ASSERT_EQ(pthread_mutex_init(&Shared->Lock, &Attr), 0);
  pthread_mutexattr_destroy(&Attr);
  St = &Shared->State;
  Mem = TDeviceMemory(static_cast<std::uint8_t*>(Map) + Front, Config.SizeBytes);
  std::fill(Mem.begin(), Mem.end(), std::uint8_t{0x00});
  Reset(Config, *St);

  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    std::signal(SIGSEGV, SIG_DFL);  // die of the fault, as a killed process would, sanitizers or not
    ::mprotect(Mem.data() + Mem.size() / 2, Mem.size() / 2, PROT_READ);
    pthread_mutex_lock(&Shared->Lock);
    Command({Wren});
    Command({0xC7});
    ::_exit(0);  // not reached: the erase faults halfway
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGSEGV) << "the erase was not cut short: " << Status;
  EXPECT_EQ(Mem[0], 0xFF) << "the first half was erased";
  EXPECT_EQ(Mem[Mem.size() - 1], 0x00) << "the second half was not";
  ASSERT_EQ(pthread_mutex_lock(&Shared->Lock), EOWNERDEAD);
  EXPECT_NE(St->Committing, 0) << "the flag is up: the commit was cut short";
  Recover(Config, *St, Mem);
  pthread_mutex_consistent(&Shared->Lock);
  EXPECT_EQ(St->Committing, 0);
  const auto Bad = std::find_if(Mem.begin(), Mem.end(), [](std::uint8_t B) { return B != 0xFF; });
  EXPECT_EQ(Bad, Mem.end()) << "byte 0x" << std::hex << (Bad - Mem.begin()) << " left unerased";
  pthread_mutex_unlock(&Shared->Lock);
  pthread_mutex_destroy(&Shared->Lock);
  ::munmap(Map, Bytes);
}

}  // namespace
