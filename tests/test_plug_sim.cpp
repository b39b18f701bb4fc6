// The plug on the shared simulated port: devices answer each write at once
// in every process on the port (two register files mapped in one process,
// and forked processes), a process killed while it holds the plug lock
// leaves a flash whose pages are each either as before or fully
// programmed, a new plug takes the place of the old one whole, and a
// printer's nAck pulse is counted as the port's interrupt.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "clock.h"
#include "plugfile.h"
#include "hd44780.h"
#include "jtag.h"
#include "printer.h"
#include "spiflash.h"
#include "plugload.h"
#include "show.h"
#include "sim.h"
#include "simplug.h"
#include "temp_dir.h"

namespace {

constexpr std::uint16_t Base = 0x378;
constexpr std::uint16_t Status = Base + 1, Control = Base + 2;

// A shared port of its own in a fresh folder, with a plug file beside it.
class PlugOnSim : public ::testing::Test {
protected:
  void SetUp() override { InstallPlugs(); }
  std::string SimFile() const { return Dir / "port"; }
  std::string Write(const std::string& Name, const std::string& Text) const {
    const std::string Path = Dir / Name;
    std::ofstream(Path) << Text;
    return Path;
  }
  TPlugSpec Spec(const std::string& Text) const { return ReadPlugFile(Write("plug.toml", Text)); }
  TTempDir Dir;
};

// JTAG on D0 (TCK), D1 (TMS), D2 (TDI), TDO on Busy.
const char* const Chain = R"([[jtag]]
tck = "D0"
tms = "D1"
tdi = "D2"
tdo = "Busy"
taps = [ { idcode = 0x4f1f0f0f, ir = 4 }, { idcode = 0x0a0b0c0d, ir = 5 } ]
)";

// One TCK cycle as a bit-banging tool makes it: TCK low with TMS and TDI,
// TDO read (through Reader, another process's view of the port), TCK high.
int Clock(TIoSpace& Writer, TIoSpace& Reader, int Tms, int Tdi) {
  const auto Data = static_cast<std::uint8_t>(Tms << 1 | Tdi << 2);
  Writer.Out(Base, Data);
  const int Tdo = (Reader.In(Status) & 0x80) ? 0 : 1;  // Busy is inverted in the register
  Writer.Out(Base, Data | 1);
  return Tdo;
}

TEST_F(PlugOnSim, TwoViewsOfThePortSeeOneChainAnsweringEachEdge) {
  TSimIoSpace A({Base}, SimFile()), B({Base}, SimFile());
  LoadPlug(A, Base, Spec(Chain));
  EXPECT_NE(B.PlugGeneration(Base), 0u);
  for (int I = 0; I < 5; ++I) Clock(A, B, 1, 0);  // Test-Logic-Reset
  Clock(B, A, 0, 0);                              // Run-Test/Idle, clocked by the other view
  Clock(A, B, 1, 0);                              // Select-DR-Scan
  Clock(B, A, 0, 0);                              // Capture-DR
  Clock(A, B, 0, 0);                              // Shift-DR
  std::uint64_t Bits = 0;
  for (int I = 0; I < 64; ++I) Bits |= static_cast<std::uint64_t>(Clock(I % 2 ? A : B, I % 2 ? B : A, I == 63, 0)) << I;
  EXPECT_EQ(Bits & 0xFFFFFFFF, 0x4f1f0f0fu) << "the TAP nearest TDO first";
  EXPECT_EQ(Bits >> 32, 0x0a0b0c0du);
  const std::unique_ptr<TPlugImage> Seen = SnapshotPlug(B, Base);
  ASSERT_TRUE(Seen);
  EXPECT_NE(DescribePlug(*Seen, static_cast<std::uint64_t>(MonotonicNs())).find("state Exit1-DR"), std::string::npos)
      << DescribePlug(*Seen, static_cast<std::uint64_t>(MonotonicNs()));
}

TEST_F(PlugOnSim, AForkedProcessDrivesTheChainTheParentSees) {
  TSimIoSpace Port({Base}, SimFile());
  LoadPlug(Port, Base, Spec(Chain));
  const pid_t Child = ::fork();
  if (Child == 0) {
    TSimIoSpace Own({Base}, SimFile());
    for (int I = 0; I < 5; ++I) Clock(Own, Own, 1, 0);
    for (int Tms : {0, 1, 1, 0, 0}) Clock(Own, Own, Tms, 0);  // to Shift-IR
    ::_exit(0);
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  // The IR's capture pattern, ...01 per TAP, shifts out here.
  int First = Clock(Port, Port, 0, 0), Second = Clock(Port, Port, 0, 0);
  EXPECT_EQ(First, 1);
  EXPECT_EQ(Second, 0);
}

TEST_F(PlugOnSim, ANewPlugReplacesTheOldWholeAndClearBringsTheLoopbackBack) {
  TSimIoSpace A({Base}, SimFile()), B({Base}, SimFile());
  LoadPlug(A, Base, Spec(Chain));
  const std::uint32_t First = A.PlugGeneration(Base);
  B.Out(Base, 0x00);  // B maps the first plug
  // Now only a wire: nFault follows D5, every other status pin floats high.
  LoadPlug(A, Base, Spec("[[wire]]\nfrom = \"D5\"\nto = \"nFault\"\n"));
  EXPECT_FALSE(std::filesystem::exists(PlugFilePath(SimFile(), Base, First))) << "the old plug's file is gone";
  B.Out(Base, 0x20);
  EXPECT_EQ(B.In(Status) & 0xF8, 0x78) << "Busy high (register bit 0), the others high, nFault from D5";
  B.Out(Base, 0x00);
  EXPECT_EQ(B.In(Status) & 0xF8, 0x70);
  ClearPlug(A, Base);
  EXPECT_EQ(B.PlugGeneration(Base), 0u);
  B.Out(Base, 0x1F);
  EXPECT_EQ(B.In(Status), TSimIoSpace::LoopbackStatus(0x1F));
}

// A child programs pages over and over and is killed at random moments,
// perhaps in the middle of a page's commit with the lock held; whoever
// takes the lock next finishes the commit, and each page of the image is
// either erased or whole. (A child killed in the middle of a page's data
// leaves the chip selected: the next rise of /CS would program the bytes
// it received, as a chip does. So after each kill the lock is taken
// without a write, the image checked, and the chip powered up afresh.)
TEST_F(PlugOnSim, AProcessKilledMidProgramLeavesEveryPageWhole) {
  const std::string Image = Dir / "flash.bin";
  TSimIoSpace Port({Base}, SimFile());
  const TPlugSpec Flash = Spec("[[spi-flash]]\ncs = \"D0\"\nsck = \"D1\"\nmosi = \"D2\"\nmiso = \"Busy\"\nsize = \"64k\"\n"
                               "image = \"flash.bin\"\n");
  const auto CheckPages = [&](int Round) {
    std::ifstream In(Image, std::ios::binary);
    std::vector<char> Bytes((std::istreambuf_iterator<char>(In)), {});
    ASSERT_EQ(Bytes.size(), 64u << 10);
    for (std::size_t Page = 0; Page < 256; ++Page) {
      const auto Begin = Bytes.begin() + static_cast<long>(Page * 256);
      const bool Erased = std::all_of(Begin, Begin + 256, [](char C) { return static_cast<std::uint8_t>(C) == 0xFF; });
      const bool Whole = std::all_of(Begin, Begin + 256, [&](char C) { return static_cast<std::uint8_t>(C) == (Page ^ 0x5A); });
      EXPECT_TRUE(Erased || Whole) << "page " << Page << " after kill " << Round;
    }
  };
  LoadPlug(Port, Base, Flash);
  std::mt19937 Random(7);
  for (int Round = 0; Round < 12; ++Round) {
    const pid_t Child = ::fork();
    if (Child == 0) {
      TSimIoSpace Own({Base}, SimFile());
      const auto Byte = [&](std::uint8_t V) {
        for (int Bit = 7; Bit >= 0; --Bit) {
          const std::uint8_t Mosi = ((V >> Bit) & 1) << 2;
          Own.Out(Base, Mosi);
          Own.Out(Base, Mosi | 0x02);
        }
      };
      for (std::uint32_t Page = 0;; Page = (Page + 1) % 256) {
        Own.Out(Base, 0x01);  // /CS high
        Own.Out(Base, 0x00);
        Byte(0x06);  // WREN
        Own.Out(Base, 0x01);
        Own.Out(Base, 0x00);
        Byte(0x02);  // PP
        Byte(0), Byte(static_cast<std::uint8_t>(Page)), Byte(0);
        for (int I = 0; I < 256; ++I) Byte(static_cast<std::uint8_t>(Page ^ 0x5A));
        Own.Out(Base, 0x01);  // /CS rises: the page is programmed
        for (std::uint8_t Wip = 1; Wip & 1;) {  // RDSR until the chip is done
          Own.Out(Base, 0x00);
          Byte(0x05);
          for (int Bit = 0; Bit < 8; ++Bit) {
            Own.Out(Base, 0x00);
            Wip = static_cast<std::uint8_t>(Wip << 1 | ((Own.In(Status) & 0x80) ? 0 : 1));
            Own.Out(Base, 0x02);
          }
          Own.Out(Base, 0x01);
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + Random() % 20000));
    ::kill(Child, SIGKILL);
    ::waitpid(Child, nullptr, 0);
    ASSERT_TRUE(SnapshotPlug(Port, Base));  // the lock, taken over from the dead
    CheckPages(Round);
    LoadPlug(Port, Base, Flash);
  }
}

TEST_F(PlugOnSim, APrintersAckPulseIsThePortsInterruptAndItsBytesReachTheFile) {
  TSimIoSpace Port({Base}, SimFile());
  LoadPlug(Port, Base, Spec("[[printer]]\noutput = \"out.bin\"\n"));
  Port.Out(Control, 0x04);  // nInit high: out of reset
  std::uint32_t Before = 0, After = 0;
  ASSERT_TRUE(Port.AckRises(Base, Before));
  const std::int64_t Until = MonotonicNs() + 5'000'000'000;
  for (const char C : std::string("Hi\n")) {
    while (!(Port.In(Status) & 0x80) && MonotonicNs() < Until) {  // wait while Busy (inverted in the register)
    }
    Port.Out(Base, static_cast<std::uint8_t>(C));
    Port.Out(Control, 0x05);  // nStrobe low
    Port.Out(Control, 0x04);
  }
  while (MonotonicNs() < Until && (!Port.AckRises(Base, After) || After - Before < 3)) (void)Port.In(Status);
  EXPECT_EQ(After - Before, 3u) << "one nAck rising edge per byte";
  EXPECT_EQ(DrainPrinters(Port, Base), 3u);
  std::ifstream In(Dir / "out.bin");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(In)), {}), "Hi\n");
}

// A printer whose buffer filled holds Busy until its bytes are written to
// the file; then it takes the next byte at once.
TEST_F(PlugOnSim, AFullPrinterTakesMoreOnceItsBytesAreInTheFile) {
  TSimIoSpace Port({Base}, SimFile());
  LoadPlug(Port, Base, Spec("[[printer]]\noutput = \"out.bin\"\n"));
  Port.Out(Control, 0x04);
  const auto Ready = [&] {
    for (const std::int64_t Until = MonotonicNs() + 50'000'000; MonotonicNs() < Until;)
      if (Port.In(Status) & 0x80) return true;
    return false;
  };
  const auto Strobe = [&](std::uint8_t Byte) {
    Port.Out(Base, Byte);
    Port.Out(Control, 0x05);
    Port.Out(Control, 0x04);
  };
  std::string Sent;
  while (Ready()) {
    Sent += static_cast<char>('a' + Sent.size() % 26);
    Strobe(static_cast<std::uint8_t>(Sent.back()));
    ASSERT_LT(Sent.size(), 100'000u) << "the printer never filled";
  }
  EXPECT_EQ(Sent.size(), static_cast<std::size_t>(PrinterRingBytes)) << "Busy holds once the buffer is full";
  EXPECT_EQ(DrainPrinters(Port, Base), Sent.size());
  ASSERT_TRUE(Ready()) << "the printer takes more once its bytes are in the file";
  Strobe('!');
  Sent += '!';
  ASSERT_TRUE(Ready());
  EXPECT_EQ(DrainPrinters(Port, Base), 1u);
  std::ifstream In(Dir / "out.bin");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(In)), {}), Sent);
}

}  // namespace
