// The printer model against the host the virtual port's write(2) is: the
// kernel's parport_ieee1284_write_compat (wait for Busy low and nFault
// high, give up when the printer is upset, data, strobe low for 1 µs,
// strobe high). Time passes as the port lets it: the device is stepped at
// each NextChangeNs. The handshake's order and timing, the status lines,
// nInit, and a full ring that holds Busy without losing a byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printer.h"

namespace {

class PrinterFixture : public ::testing::Test {
public:
  TPrinterConfig Config;
  TPrinterState St{};
  std::uint64_t Now = 1'000'000;
  bool Strobe = true, Init = true, SelectIn = false, AutoFd = true;
  std::uint8_t Data = 0;
  TDeviceOutputs Out;

  void SetUp() override {
    Reset(Config, St);
    Apply();
  }

  TRoleLevels Inputs() const {
    TRoleLevels L = 0;
    if (Strobe) L |= RoleBit(TPrinterRole::Strobe);
    if (Init) L |= RoleBit(TPrinterRole::Init);
    if (SelectIn) L |= RoleBit(TPrinterRole::SelectIn);
    if (AutoFd) L |= RoleBit(TPrinterRole::AutoFd);
    for (unsigned Bit = 0; Bit < 8; ++Bit)
      if ((Data >> Bit) & 1) L |= RoleBit(static_cast<unsigned>(TPrinterRole::D0) + Bit);
    return L;
  }
  void Apply() { Out = Step(Config, St, Inputs(), Now, {}); }

  // Lets Ns pass as the port does: the device is stepped at each change it
  // announces, in order.
  void Wait(std::uint64_t Ns) {
    const std::uint64_t To = Now + Ns;
    for (int Steps = 0;; ++Steps) {
      ASSERT_LT(Steps, 1000) << "NextChangeNs never settles";
      const std::uint64_t Due = NextChangeNs(Config, St);
      if (Due == 0 || Due > To) break;
      Now = std::max(Now, Due);
      Apply();
    }
    Now = To;
  }

  bool Level(TPrinterRole R) const { return RoleLevel(Out.Levels, R); }
  bool Busy() const { return Level(TPrinterRole::Busy); }
  bool AckLow() const { return !Level(TPrinterRole::Ack); }

  // One byte of parport_ieee1284_write_compat; false where the kernel stops
  // (the printer upset, or not ready within Timeout).
  bool WriteCompat(std::uint8_t Byte, std::uint64_t TimeoutNs = 35'000'000) {
    for (std::uint64_t Waited = 0; Busy() || !Level(TPrinterRole::Fault); Waited += 1'000) {
      if (Level(TPrinterRole::PError) || !Level(TPrinterRole::Select) || !Level(TPrinterRole::Fault)) return false;
      if (Waited >= TimeoutNs) return false;
      Wait(1'000);
    }
    Data = Byte;
    Apply();
    Wait(1'000);
    Strobe = false;
    Apply();
    Wait(1'000);
    Strobe = true;
    Apply();
    Wait(1'000);
    return true;
  }

  // A strobe made without looking at Busy.
  void RawStrobe(std::uint8_t Byte) {
    Data = Byte;
    Apply();
    Strobe = false;
    Apply();
    Now += 500;
    Strobe = true;
    Apply();
  }

  std::string TakeAll() {
    std::string S;
    std::uint8_t Buffer[1000];
    while (std::size_t N = TakePrinted(St, Buffer)) S.append(reinterpret_cast<const char*>(Buffer), N);
    return S;
  }
};

TEST_F(PrinterFixture, BytesWrittenAsTheKernelDoesArriveInOrder) {
  const std::string Text("Hello, printer\r\n\x00\xFF", 18);
  for (char C : Text) ASSERT_TRUE(WriteCompat(static_cast<std::uint8_t>(C)));
  EXPECT_EQ(Show(Config, St).Printed, Text.size());
  EXPECT_EQ(TakeAll(), Text);
  EXPECT_EQ(Show(Config, St).Waiting, 0u);
  EXPECT_EQ(Show(Config, St).Refused, 0u);
}

struct TTiming {
  std::uint64_t BusyNs;
  std::uint64_t AckNs;
};
void PrintTo(const TTiming& T, std::ostream* Os) { *Os << T.BusyNs << "/" << T.AckNs; }

class PrinterTiming : public PrinterFixture, public ::testing::WithParamInterface<TTiming> {};

TEST_P(PrinterTiming, BusyRisesAtTheStrobeThenNAckPulsesAndBusyFallsAsItRises) {
  Config.BusyNs = GetParam().BusyNs;
  Config.AckNs = GetParam().AckNs;
  const std::uint64_t Pulse = std::max<std::uint64_t>(Config.AckNs, 1);
  Data = 0x41;
  Apply();
  EXPECT_FALSE(Busy());
  EXPECT_EQ(NextChangeNs(Config, St), 0u) << "idle";
  const std::uint64_t T = Now;
  Strobe = false;
  Apply();
  EXPECT_TRUE(Busy()) << "Busy rises with the strobe's falling edge";
  EXPECT_FALSE(AckLow());
  EXPECT_EQ(NextChangeNs(Config, St), std::max<std::uint64_t>(T + Config.BusyNs, 1));
  if (Config.BusyNs > 0) {
    Now = T + Config.BusyNs - 1;
    Apply();
    EXPECT_FALSE(AckLow()) << "nAck early";
  }
  Now = T + Config.BusyNs;
  Apply();
  EXPECT_TRUE(AckLow());
  EXPECT_TRUE(Busy()) << "Busy stays high through the nAck pulse";
  EXPECT_EQ(NextChangeNs(Config, St), T + Config.BusyNs + Pulse);
  Now = T + Config.BusyNs + Pulse - 1;
  Strobe = true;  // the host lets go of the strobe meanwhile; nothing changes for it
  Apply();
  EXPECT_TRUE(AckLow()) << "nAck pulse too short";
  Now = T + Config.BusyNs + Pulse;
  Apply();
  EXPECT_FALSE(AckLow());
  EXPECT_FALSE(Busy()) << "Busy falls as nAck rises, in the same step";
  EXPECT_EQ(NextChangeNs(Config, St), 0u);
  EXPECT_EQ(TakeAll(), "A");
}

INSTANTIATE_TEST_SUITE_P(Timings, PrinterTiming,
                         ::testing::Values(TTiming{5'000, 5'000}, TTiming{500, 12'000}, TTiming{0, 1},
                                           TTiming{2'000, 0}));

TEST_F(PrinterFixture, ALateStepStillShowsTheWholeNAckPulse) {
  const std::uint64_t T = Now;
  RawStrobe(0x42);
  Now = T + Config.BusyNs + Config.AckNs + 100'000;  // the port was late
  Apply();
  EXPECT_TRUE(AckLow()) << "a pulse nobody could see";
  EXPECT_EQ(NextChangeNs(Config, St), Now + Config.AckNs);
  Wait(Config.AckNs);
  EXPECT_FALSE(AckLow());
  EXPECT_FALSE(Busy());
}

TEST_F(PrinterFixture, AStrobeWhileBusyIsRefusedAndCounted) {
  RawStrobe(0x01);
  RawStrobe(0x02);  // still within the busy time
  Wait(1'000'000);
  RawStrobe(0x03);
  Wait(1'000'000);
  EXPECT_EQ(TakeAll(), "\x01\x03");
  EXPECT_EQ(Show(Config, St).Refused, 1u);
}

struct TLinesCase {
  const char* Name;
  bool PaperOut, Offline, Error;
  bool PError, Select, Fault;
};
void PrintTo(const TLinesCase& C, std::ostream* Os) { *Os << C.Name; }

class PrinterLines : public PrinterFixture, public ::testing::WithParamInterface<TLinesCase> {};

TEST_P(PrinterLines, StatusLinesAndAKernelWriteThatStops) {
  const TLinesCase& C = GetParam();
  Config.PaperOut = C.PaperOut;
  Config.Offline = C.Offline;
  Config.Error = C.Error;
  Reset(Config, St);
  Apply();
  const bool Ready = !C.PaperOut && !C.Offline && !C.Error;
  EXPECT_EQ(Level(TPrinterRole::PError), C.PError);
  EXPECT_EQ(Level(TPrinterRole::Select), C.Select);
  EXPECT_EQ(Level(TPrinterRole::Fault), C.Fault);
  EXPECT_EQ(Busy(), !Ready) << "a printer not ready is busy";
  EXPECT_EQ(WriteCompat('x'), Ready);
  Wait(1'000'000);
  RawStrobe('y');  // a host that does not look
  Wait(1'000'000);
  EXPECT_EQ(TakeAll(), Ready ? "xy" : "");
  EXPECT_EQ(Show(Config, St).Refused, Ready ? 0u : 1u);
  EXPECT_EQ(Out.Driven, RoleBit(TPrinterRole::Ack) | RoleBit(TPrinterRole::Busy) | RoleBit(TPrinterRole::PError) |
                            RoleBit(TPrinterRole::Select) | RoleBit(TPrinterRole::Fault));
}

INSTANTIATE_TEST_SUITE_P(Conditions, PrinterLines,
                         ::testing::Values(TLinesCase{"Ready", false, false, false, false, true, true},
                                           TLinesCase{"PaperOut", true, false, false, true, true, false},
                                           TLinesCase{"Offline", false, true, false, false, false, true},
                                           TLinesCase{"Error", false, false, true, false, true, false},
                                           TLinesCase{"Everything", true, true, true, true, false, false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(PrinterFixture, PaperLoadedAgainMakesItDueToDropBusy) {
  Config.PaperOut = 1;
  Apply();
  EXPECT_TRUE(Busy());
  Config.PaperOut = 0;
  EXPECT_NE(NextChangeNs(Config, St), 0u);
  EXPECT_LE(NextChangeNs(Config, St), Now) << "due now, not later";
  Wait(0);
  EXPECT_FALSE(Busy());
  EXPECT_TRUE(Level(TPrinterRole::Fault));
  EXPECT_EQ(NextChangeNs(Config, St), 0u);
}

TEST_F(PrinterFixture, NInitLowResetsTheHandshakeAndKeepsTheBytesTaken) {
  const std::uint64_t T = Now;
  RawStrobe('a');
  Now = T + Config.BusyNs;
  Apply();
  ASSERT_TRUE(AckLow());
  Init = false;
  Apply();
  EXPECT_FALSE(AckLow()) << "reset ends the nAck pulse";
  EXPECT_TRUE(Busy()) << "busy while nInit is low";
  EXPECT_TRUE(Show(Config, St).Resetting);
  EXPECT_EQ(NextChangeNs(Config, St), 0u);
  RawStrobe('b');
  EXPECT_EQ(Show(Config, St).Refused, 1u);
  Wait(1'000'000);
  EXPECT_TRUE(Busy());
  Init = true;
  Apply();
  EXPECT_FALSE(Busy());
  ASSERT_TRUE(WriteCompat('c'));
  EXPECT_EQ(TakeAll(), "ac");
}

TEST_F(PrinterFixture, AFullRingHoldsBusyAndLosesNothing) {
  auto Pattern = [](std::size_t I) { return static_cast<std::uint8_t>(I * 31 + 7 + I / 256); };
  std::size_t Written = 0;
  for (; Written < PrinterRingBytes; ++Written) ASSERT_TRUE(WriteCompat(Pattern(Written))) << Written;
  Wait(1'000'000);
  EXPECT_TRUE(Busy()) << "full, and yet ready";
  EXPECT_EQ(NextChangeNs(Config, St), 0u);
  EXPECT_FALSE(WriteCompat(0xEE, 2'000'000)) << "the kernel's write must time out, not be taken";
  RawStrobe(0xEE);
  EXPECT_EQ(Show(Config, St).Refused, 1u);

  std::vector<std::uint8_t> Got(100);
  ASSERT_EQ(TakePrinted(St, Got), 100u);
  EXPECT_NE(NextChangeNs(Config, St), 0u) << "room made: the printer must be stepped to drop Busy";
  Wait(0);
  EXPECT_FALSE(Busy());
  for (; Written < PrinterRingBytes + 100; ++Written) ASSERT_TRUE(WriteCompat(Pattern(Written))) << Written;
  EXPECT_TRUE(Busy());

  std::vector<std::uint8_t> Rest(PrinterRingBytes + 50);
  const std::size_t N = TakePrinted(St, Rest);
  ASSERT_EQ(N, PrinterRingBytes);
  Got.insert(Got.end(), Rest.begin(), Rest.begin() + static_cast<std::ptrdiff_t>(N));
  ASSERT_EQ(Got.size(), Written);
  for (std::size_t I = 0; I < Written; ++I) ASSERT_EQ(Got[I], Pattern(I)) << "byte " << I;
  EXPECT_EQ(Show(Config, St).Printed, Written);
}

TEST_F(PrinterFixture, PeekLeavesTheBytesUntilDropped) {
  for (char C : std::string("abc")) ASSERT_TRUE(WriteCompat(static_cast<std::uint8_t>(C)));
  std::uint8_t Buffer[2];
  ASSERT_EQ(PeekPrinted(St, Buffer), 2u);
  EXPECT_EQ(Buffer[0], 'a');
  ASSERT_EQ(PeekPrinted(St, Buffer), 2u);
  EXPECT_EQ(Buffer[0], 'a') << "a drainer killed before dropping finds them again";
  DropPrinted(St, 1);
  DropPrinted(St, 100);  // never past what was printed
  EXPECT_EQ(Show(Config, St).Waiting, 0u);
  ASSERT_TRUE(WriteCompat('d'));
  EXPECT_EQ(TakeAll(), "d");
}

TEST_F(PrinterFixture, ShowFollowsTheHostLines) {
  AutoFd = false;
  SelectIn = false;
  Apply();
  TPrinterShow S = Show(Config, St);
  EXPECT_TRUE(S.AutoFd);
  EXPECT_TRUE(S.Selected);
  EXPECT_FALSE(S.Busy);
  ASSERT_TRUE(WriteCompat(0x7E));
  AutoFd = true;
  SelectIn = true;
  Apply();
  S = Show(Config, St);
  EXPECT_FALSE(S.AutoFd);
  EXPECT_FALSE(S.Selected);
  EXPECT_EQ(S.LastByte, 0x7E);
  EXPECT_EQ(TakeAll(), "\x7E") << "nAutoFd low adds no line feed: the bytes are kept as sent";
}

TEST(PrinterRoles, TheTableFollowsTheEnum) {
  EXPECT_EQ(PrinterRoles[static_cast<unsigned>(TPrinterRole::Strobe)].Name, "strobe");
  EXPECT_EQ(PrinterRoles[static_cast<unsigned>(TPrinterRole::D7)].Name, "d7");
  EXPECT_EQ(PrinterRoles[static_cast<unsigned>(TPrinterRole::Fault)].Name, "fault");
  for (unsigned R = 0; R < PrinterRoles.size(); ++R) {
    EXPECT_EQ(PrinterRoles[R].Output, R >= static_cast<unsigned>(TPrinterRole::Ack)) << PrinterRoles[R].Name;
    EXPECT_NE(PrinterRoles[R].Input, PrinterRoles[R].Output) << PrinterRoles[R].Name;
  }
}

}  // namespace
