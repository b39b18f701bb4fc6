// The composed plug stepped as the simulated port steps it: the status byte
// with the hardware's inversions (Busy) from wires, held lines and devices;
// the loopback plug as io/sim.cpp has it; a real JTAG chain read through
// each cable, its buffer enable included; an LCD driving the turned-around
// data lines; a printer's timed handshake; only the devices whose lines
// changed stepped; and the image working as plain bytes wherever it lies.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pins.h"
#include "plugfile.h"
#include "hd44780.h"
#include "jtag.h"
#include "printer.h"
#include "spiflash.h"
#include "sim.h"
#include "temp_dir.h"

namespace {

class PlugTest : public ::testing::Test {
protected:
  void Put(const std::string& Text) { ComposePlug(ParsePlug(Text, Dir / "plug.toml"), *Image); }
  // A register write at the next microsecond: what the port reads after it.
  TPlugLines Write(std::uint8_t Data, std::uint8_t Control) {
    Now += 1000;
    return StepPlug(*Image, Data, Control, Now, Memories);
  }
  TTempDir Dir;
  std::unique_ptr<TPlugImage> Image = std::make_unique<TPlugImage>();
  std::vector<TDeviceMemory> Memories;
  std::uint64_t Now = 1'000'000;
};

// ---- the status byte from wires and held lines

struct TStatusCase {
  const char* Name;
  const char* Plug;
  std::uint8_t Data;
  std::uint8_t Control;
  std::uint8_t Status;
};
void PrintTo(const TStatusCase& C, std::ostream* Os) { *Os << C.Name; }

class PlugStatusTest : public PlugTest, public ::testing::WithParamInterface<TStatusCase> {};

// Bits 0 to 2 read 1; Busy's bit 7 is its pin inverted; a line nobody
// drives reads high. The expected bytes are worked out by hand from the
// SPP's register layout.
TEST_P(PlugStatusTest, ReadsAsTheRegisterShowsThePins) {
  const TStatusCase& C = GetParam();
  Put(C.Plug);
  EXPECT_EQ(Write(C.Data, C.Control).Status, C.Status);
}

INSTANTIATE_TEST_SUITE_P(
    Wires, PlugStatusTest,
    ::testing::Values(
        TStatusCase{"NothingPlugged", "", 0x00, 0x00, 0x7F},
        TStatusCase{"BusyHigh", "[[wire]]\nfrom = \"D0\"\nto = \"Busy\"\n", 0x01, 0x00, 0x7F},
        TStatusCase{"BusyLow", "[[wire]]\nfrom = \"D0\"\nto = \"Busy\"\n", 0xFE, 0x00, 0xFF},
        TStatusCase{"ThroughAnInverter", "[[wire]]\nfrom = \"!D0\"\nto = \"Busy\"\n", 0x01, 0x00, 0xFF},
        TStatusCase{"HeldLow", "[[wire]]\nfrom = \"low\"\nto = \"nAck\"\n", 0xFF, 0x00, 0x3F},
        TStatusCase{"PErrorFollowsD7", "[[wire]]\nfrom = \"D7\"\nto = \"PError\"\n", 0x7F, 0x00, 0x5F},
        TStatusCase{"SelectFollowsnStrobe", "[[wire]]\nfrom = \"nStrobe\"\nto = \"Select\"\n", 0x00, 0x01, 0x6F},
        TStatusCase{"SelectFollowsnStrobeHigh", "[[wire]]\nfrom = \"nStrobe\"\nto = \"Select\"\n", 0x00, 0x00, 0x7F},
        TStatusCase{"nFaultFollowsnInit", "[[wire]]\nfrom = \"nInit\"\nto = \"nFault\"\n", 0xFF, 0x00, 0x77},
        TStatusCase{"TurnedAroundLinesFloatHigh", "[[wire]]\nfrom = \"D0\"\nto = \"Busy\"\n", 0x00, DataInputBit, 0x7F}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The loopback plug reads as io/sim.cpp's own table, every byte, the data
// lines driven or turned around.
TEST_F(PlugTest, TheLoopbackPlugReadsAsTheSimulatedPortsOwn) {
  ComposePlug(LoopbackPlugSpec(), *Image);
  EXPECT_TRUE(PlugIsLoopback(*Image));
  for (unsigned D = 0; D < 256; ++D) {
    const auto Data = static_cast<std::uint8_t>(D);
    ASSERT_EQ(Write(Data, 0).Status, TSimIoSpace::LoopbackStatus(Data)) << D;
    const TPlugLines Around = Write(Data, DataInputBit);
    ASSERT_EQ(Around.Status, TSimIoSpace::LoopbackStatus(0xFF)) << D;
    ASSERT_EQ(Around.Data, 0xFF);
    ASSERT_EQ(Around.DataDriven, 0);
  }
}

TEST_F(PlugTest, OnlyTheLoopbackAloneIsTheLoopbackPlug) {
  Put("[[loopback]]\n");
  EXPECT_TRUE(PlugIsLoopback(*Image));
  Put("");
  EXPECT_FALSE(PlugIsLoopback(*Image)) << "an empty connector";
  Put("[[loopback]]\n[[hd44780]]\nwiring = \"4bit\"\n");
  EXPECT_FALSE(PlugIsLoopback(*Image));
}

// ---- a JTAG chain read through its cable

// Two TAPs, the flash nearest TDO: a DR scan from Test-Logic-Reset reads
// their IDCODEs in that order.
const char* Taps = "taps = [{ idcode = 0x05045093, ir = 8 }, { idcode = 0x01414093, ir = 6 }]\n";

// A cable's data bits and where its TDO is read.
struct TCable {
  const char* Name;
  std::uint8_t Tck, Tms, Tdi, Always;  // Always: bits the tool keeps set (nTRST, PROG)
  std::uint8_t Control;                // the control register while it runs
  std::uint8_t TdoBit;                 // status bit
  bool TdoInverted;                    // by the hardware (Busy)
};
void PrintTo(const TCable& C, std::ostream* Os) { *Os << C.Name; }

class PlugCableTest : public PlugTest, public ::testing::WithParamInterface<TCable> {
protected:
  // As OpenOCD's bitbang driver clocks a bit: TCK low with TMS and TDI,
  // read TDO, TCK high.
  int Clock(bool Tms, bool Tdi) {
    const TCable& C = GetParam();
    const std::uint8_t Bits = static_cast<std::uint8_t>(C.Always | (Tms ? C.Tms : 0) | (Tdi ? C.Tdi : 0));
    const TPlugLines Low = Write(Bits, C.Control);
    Write(static_cast<std::uint8_t>(Bits | C.Tck), C.Control);
    return ((Low.Status & C.TdoBit) != 0) != C.TdoInverted ? 1 : 0;
  }
  // Test-Logic-Reset, then 64 bits of Shift-DR.
  std::uint64_t ReadIdcodes() {
    for (int I = 0; I < 5; ++I) Clock(true, false);
    for (bool Tms : {false, true, false, false}) Clock(Tms, false);
    std::uint64_t Bits = 0;
    for (int I = 0; I < 64; ++I) Bits |= static_cast<std::uint64_t>(Clock(I == 63, false)) << I;
    return Bits;
  }
};

TEST_P(PlugCableTest, ReadsTheChainsIdcodes) {
  Put(std::string("[[jtag]]\ncable = \"") + GetParam().Name + "\"\n" + Taps);
  EXPECT_EQ(ReadIdcodes(), 0x0141409305045093u);
}

INSTANTIATE_TEST_SUITE_P(
    Cables, PlugCableTest,
    ::testing::Values(TCable{"wiggler", 0x04, 0x02, 0x08, 0x10, 0x00, 0x80, true},
                      TCable{"dlc5", 0x02, 0x04, 0x01, 0x10, 0x00, 0x10, false},
                      TCable{"byteblaster", 0x01, 0x02, 0x40, 0x00, 0x02, 0x80, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The ByteBlaster's buffer is shut until nAutoFd goes low: the chain sees
// nothing and TDO floats high, while the detect loops work regardless.
TEST_F(PlugTest, TheByteBlastersBufferEnable) {
  Put(std::string("[[jtag]]\ncable = \"byteblaster\"\n") + Taps);
  const TPlugLines Shut = Write(0x00, 0x00);
  EXPECT_EQ(Shut.Status & 0x80, 0) << "TDO floats: Busy high";
  EXPECT_EQ(Shut.Status & 0x08, 0) << "nFault grounded";
  EXPECT_EQ(Shut.Status & 0x40, 0) << "nAck follows D5";
  EXPECT_EQ(Write(0x20, 0x00).Status & 0x40, 0x40);
  EXPECT_EQ(Write(0x80, 0x00).Status & 0x20, 0x20) << "PError follows D7";
  // Clocked with the buffer shut, the chain never leaves Test-Logic-Reset.
  for (int I = 0; I < 8; ++I) {
    Write(0x00, 0x00);
    Write(0x01, 0x00);
  }
  EXPECT_EQ(StateOf<TJtagState>(*Image, 0)->Controller, static_cast<std::uint8_t>(TJtagController::TestLogicReset));
}

// The Parallel Cable III holds Select low while D4 is low; D6 drives both
// Busy and PError.
TEST_F(PlugTest, TheParallelCableIIIsGateAndLoops) {
  Put(std::string("[[jtag]]\ncable = \"dlc5\"\n") + Taps);
  EXPECT_EQ(Write(0x00, 0x00).Status & 0x10, 0) << "D4 low: Select low";
  EXPECT_EQ(Write(0x10, 0x00).Status & 0x10, 0x10) << "D4 high: TDO, high outside a shift";
  EXPECT_EQ(Write(0x50, 0x00).Status & 0xA0, 0x20) << "D6 high: Busy high (bit 7 clear), PError high";
  EXPECT_EQ(Write(0x10, 0x00).Status & 0xA0, 0x80);
}

// ---- an LCD driving the data lines

// lcdproc's 8-bit wiring: RS on nStrobe, RW on nAutoFd, E on nInit.
constexpr std::uint8_t LcdControl(bool Rs, bool Rw, bool E, bool Around) {
  return static_cast<std::uint8_t>((Rs ? 0 : 0x01) | (Rw ? 0 : 0x02) | (E ? 0x04 : 0) | (Around ? DataInputBit : 0));
}

TEST_F(PlugTest, AnLcdDrivesTheLinesOnlyWhenThePortTurnsThemAround) {
  Put("[[hd44780]]\nwiring = \"8bit\"\nsize = \"20x4\"\n");
  for (bool E : {false, true, false}) Write('A', LcdControl(true, false, E, false));
  EXPECT_EQ(StateOf<THd44780State>(*Image, 0)->Controllers[0].Ddram[0], 'A');
  Now += 100'000;  // the write's 37 us are over
  Write(0x00, LcdControl(false, true, false, true));
  const TPlugLines Read = Write(0x00, LcdControl(false, true, true, true));
  EXPECT_EQ(Read.DataDriven, 0xFF);
  EXPECT_EQ(Read.Data, 0x01) << "not busy, address 1";
  const TPlugLines Fight = Write(0x5A, LcdControl(false, true, true, false));
  EXPECT_EQ(Fight.DataDriven, 0) << "the port drives its own lines";
  EXPECT_EQ(Fight.Data, 0x5A);
}

// ---- a printer's handshake in time

TEST_F(PlugTest, APrintersAckComesWhenItsTimeComes) {
  Put("[[printer]]\noutput = \"p.bin\"\n");
  const std::uint8_t Idle = 0x04, Strobe = 0x05;  // nInit high; nStrobe low
  EXPECT_EQ(Write(0x55, Idle).Status, 0xDF) << "ready: Busy low, nAck, Select and nFault high";
  EXPECT_EQ(Write(0x55, Strobe).Status, 0x5F) << "busy";
  const std::uint64_t Due = PlugNextChangeNs(*Image);
  EXPECT_EQ(Due, Now + 5000);
  EXPECT_EQ(Write(0x55, Idle).Status, 0x5F);
  EXPECT_EQ(StepPlug(*Image, 0x55, Idle, Due - 1, Memories).Status, 0x5F) << "not yet";
  EXPECT_EQ(StepPlug(*Image, 0x55, Idle, Due, Memories).Status, 0x1F) << "nAck low";
  const std::uint64_t End = PlugNextChangeNs(*Image);
  EXPECT_EQ(End, Due + 5000);
  EXPECT_EQ(StepPlug(*Image, 0x55, Idle, End, Memories).Status, 0xDF) << "nAck up, Busy down";
  EXPECT_EQ(PlugNextChangeNs(*Image), 0u);
  std::array<std::uint8_t, 4> Printed{};
  ASSERT_EQ(TakePrinted(*StateOf<TPrinterState>(*Image, 0), Printed), 1u);
  EXPECT_EQ(Printed[0], 0x55);
}

// ---- stepping only what changed

TEST_F(PlugTest, OnlyTheDevicesWhoseLinesChangedAreStepped) {
  Put("[[printer]]\noutput = \"p.bin\"\n[[hd44780]]\nwiring = \"4bit\"\n");
  const TPlugLines First = Write(0x00, 0x04);
  const std::uint64_t Both = Now;
  const auto& Lcd = *StateOf<THd44780State>(*Image, 1);
  const auto& Printer = *StateOf<TPrinterState>(*Image, 0);
  EXPECT_EQ(Lcd.LastNs, Both);
  EXPECT_EQ(Printer.LastStepNs, Both);
  EXPECT_EQ(Write(0x00, 0x04), First);
  EXPECT_EQ(Printer.LastStepNs, Both) << "the same registers again step nothing";
  Write(0x00, 0x06);  // nAutoFd: the printer's only
  EXPECT_EQ(Printer.LastStepNs, Now);
  EXPECT_EQ(Lcd.LastNs, Both);
  Write(0x20, 0x06);  // D5: wired to neither on the 4-bit LCD, but to the printer
  EXPECT_EQ(Lcd.LastNs, Both);
  Write(0x21, 0x06);  // D0: both
  EXPECT_EQ(Lcd.LastNs, Now);
  EXPECT_EQ(Printer.LastStepNs, Now);
}

// ---- the image as bytes

// Copied byte for byte elsewhere (as into another process's mapping), the
// image steps the same and leaves the original alone.
TEST_F(PlugTest, TheImageIsPlainBytes) {
  Put(std::string("[[jtag]]\ncable = \"wiggler\"\n") + Taps);
  Write(0x12, 0x00);
  const auto Copy = std::make_unique<TPlugImage>();
  std::memcpy(static_cast<void*>(Copy.get()), Image.get(), sizeof(TPlugImage));
  const auto Before = std::make_unique<TPlugImage>();
  std::memcpy(static_cast<void*>(Before.get()), Image.get(), sizeof(TPlugImage));
  for (std::uint8_t Data : {0x16, 0x12, 0x16, 0x10, 0x14}) {
    Now += 1000;
    const TPlugLines A = StepPlug(*Copy, Data, 0, Now, Memories);
    const TPlugLines B = StepPlug(*Image, Data, 0, Now, Memories);
    EXPECT_EQ(A, B);
  }
  EXPECT_EQ(std::memcmp(Copy.get(), Image.get(), sizeof(TPlugImage)), 0);
  EXPECT_NE(std::memcmp(Before.get(), Image.get(), sizeof(TPlugImage)), 0) << "stepping changed the chain";
  EXPECT_EQ(Image->Magic, PlugImageMagic);
  EXPECT_EQ(Image->Bytes, sizeof(TPlugImage));
}

// ---- a flash through its memory, and the devices as plug show lists them

class PlugFlashTest : public PlugTest {
protected:
  // RayeR's SPIPGM: /CS D5, SCK D6, MOSI D7, MISO nAck. As flashrom's
  // bitbang_spi.c: MOSI with SCK low, SCK high, read MISO.
  std::uint8_t Byte(std::uint8_t Out) {
    std::uint8_t In = 0;
    for (int Bit = 7; Bit >= 0; --Bit) {
      const std::uint8_t Mosi = (Out >> Bit) & 1 ? 0x80 : 0;
      Write(Mosi, 0);
      const TPlugLines L = Write(static_cast<std::uint8_t>(Mosi | 0x40), 0);
      In = static_cast<std::uint8_t>(In << 1 | ((L.Status & 0x40) ? 1 : 0));
    }
    return In;
  }
  std::vector<std::uint8_t> Command(std::vector<std::uint8_t> Out, std::size_t Answer) {
    Write(0x20, 0);  // deselected
    Write(0x00, 0);  // /CS low
    for (std::uint8_t B : Out) Byte(B);
    std::vector<std::uint8_t> In;
    for (std::size_t I = 0; I < Answer; ++I) In.push_back(Byte(0xFF));
    Write(0x20, 0);
    return In;
  }
};

TEST_F(PlugFlashTest, AFlashReadsItsOwnMemoryByItsNumber) {
  Dir.Write("flash.bin", std::string(4096, '\xff'));
  Put(std::string("[[jtag]]\ncable = \"wiggler\"\n") + Taps +
      "[[spi-flash]]\ncable = \"rayer\"\nsize = \"4k\"\nimage = \"flash.bin\"\n"
      "[[hd44780]]\nwiring = \"4bit\"\n");
  std::vector<std::uint8_t> Contents(4096, 0xFF), Other(4096, 0x00);
  Contents[0x123] = 0xA5;
  Memories = {TDeviceMemory(Other), TDeviceMemory(Contents), TDeviceMemory(Other)};
  EXPECT_EQ(Command({0x9F}, 3), (std::vector<std::uint8_t>{0xEF, 0x40, 0x17}));
  EXPECT_EQ(Command({0x03, 0x00, 0x01, 0x23}, 2), (std::vector<std::uint8_t>{0xA5, 0xFF}));

  const std::vector<TPlugDeviceView> Views = PlugDevices(*Image);
  ASSERT_EQ(Views.size(), 3u);
  EXPECT_EQ(Views[0].Kind, KindId("jtag"));
  EXPECT_EQ(Views[0].Cable, "wiggler");
  EXPECT_EQ(Views[0].Wiring, "tck=D2 tms=D1 tdi=D3 trst=D4 tdo=Busy");
  EXPECT_EQ(Views[1].Kind, KindId("spi-flash"));
  EXPECT_EQ(Views[1].Number, 1u);
  EXPECT_EQ(Views[1].Index, 0u);
  EXPECT_EQ(Views[1].Wiring, "cs=D5 sck=D6 mosi=D7 miso=nAck");
  EXPECT_EQ(Views[1].Path, Dir / "flash.bin");
  EXPECT_EQ(Views[2].Kind, KindId("hd44780"));
  EXPECT_EQ(Views[2].Wiring, "rs=D4 rw=low e=D6 e2=D7 d4=D0 d5=D1 d6=D2 d7=D3");
  EXPECT_EQ(PlugWiresText(*Image), "nFault=D6");
}

}  // namespace
