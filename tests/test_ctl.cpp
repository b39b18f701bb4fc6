// dalvoctl: the shared parsing of pins, levels, periods, options and ports,
// and each subcommand's exact register accesses on the recording back end.
#include <gtest/gtest.h>

#include "ctl_fixture.h"
#include "get.h"
#include "temp_dir.h"

namespace {

using TArgs = std::vector<std::string>;

std::string Joined(const TArgs& Args) {
  std::string Text;
  for (const std::string& A : Args) Text += (Text.empty() ? "" : " ") + A;
  return Text;
}

// Pins, levels and periods.

TEST(CtlParse, PinsByNumberOrSignalNameInAnyCase) {
  const std::pair<const char*, int> Good[] = {
      {"1", 1},      {"17", 17},       {"10", 10},      {"D0", 2},        {"d7", 9},      {"nStrobe", 1},
      {"NSTROBE", 1}, {"nautofd", 14},  {"nInit", 16},   {"nSelectIn", 17}, {"nAck", 10},   {"busy", 11},
      {"PError", 12}, {"select", 13},   {"nFault", 15},
  };
  for (const auto& [Text, Pin] : Good) EXPECT_EQ(ParsePin(Text), Pin) << Text;
  const std::pair<const char*, const char*> Bad[] = {
      {"0", "there is no pin 0"}, {"26", "there is no pin 26"},  {"18", "pin 18 is ground"},
      {"25", "pin 25 is ground"}, {"-1", "there is no pin -1"},   {"D8", "'D8' is not a pin: give its number"},
      {"", "'' is not a pin"},    {"10x", "'10x' is not a pin"}, {"Strobe", "(nStrobe, D0, D1"},
  };
  for (const auto& [Text, Says] : Bad) {
    try {
      ParsePin(Text);
      ADD_FAILURE() << Text << " was taken";
    } catch (const TUsageError& E) {
      EXPECT_NE(std::string(E.what()).find(Says), std::string::npos) << E.what();
    }
  }
}

TEST(CtlParse, LevelsInEveryConventionalSpelling) {
  for (const char* High : {"1", "high", "HIGH", "on", "On", "true", "TRUE"}) EXPECT_EQ(ParseLevel(High), 1) << High;
  for (const char* Low : {"0", "low", "off", "OFF", "false", "False"}) EXPECT_EQ(ParseLevel(Low), 0) << Low;
  for (const char* Bad : {"", "2", "yes", "active", "hi", "01"}) EXPECT_THROW(ParseLevel(Bad), TUsageError) << Bad;
}

TEST(CtlParse, PeriodsAreMillisecondsUnlessAUnitSaysOtherwise) {
  const std::pair<const char*, std::int64_t> Good[] = {
      {"0", 0},
      {"1", 1'000'000},
      {"250", 250'000'000},
      {"250us", 250'000},
      {"20ms", 20'000'000},
      {"2s", 2'000'000'000},
      {"1m", 60'000'000'000},
      {"86400s", 86'400'000'000'000},
  };
  for (const auto& [Text, Ns] : Good) EXPECT_EQ(ParsePeriod(Text, "-p"), Ns) << Text;
  const std::pair<const char*, const char*> Bad[] = {
      {"", "'' is not a period"},         {"ms", "'ms' is not a period"},   {"10 ms", "is not a period"},
      {"-5", "'-5' is not a period"},     {"1.5s", "'1.5s' is not a period"}, {"10h", "'10h' is not a period"},
      {"5ns", "is not a period"},         {"86401s", "longer than a day"},  {"99999999999999999999", "is not a period"},
      {"1441m", "longer than a day"},
  };
  for (const auto& [Text, Says] : Bad) {
    try {
      ParsePeriod(Text, "--hold-period");
      ADD_FAILURE() << Text << " was taken";
    } catch (const TUsageError& E) {
      EXPECT_EQ(std::string(E.what()).rfind("--hold-period: ", 0), 0u) << E.what();
      EXPECT_NE(std::string(E.what()).find(Says), std::string::npos) << E.what();
    }
  }
  EXPECT_EQ(ParsePeriods("200ms,800ms,0", "-t"), (std::vector<std::int64_t>{200'000'000, 800'000'000, 0}));
  EXPECT_THROW(ParsePeriods("200ms,", "-t"), TUsageError);
}

// The levels of every pin from raw register bytes, and the raw bits with -a.
TEST(CtlParse, PinLevelsUndoTheHardwareInversionsFromThePinTable) {
  const struct {
    int Pin;
    std::uint8_t Register;
    int Level, AsIs;
  } Cases[] = {
      {2, 0x01, 1, 1},  {2, 0xFE, 0, 0},  {9, 0x80, 1, 1},  {1, 0x01, 0, 1},  {1, 0x00, 1, 0},
      {14, 0x02, 0, 1}, {16, 0x04, 1, 1}, {17, 0x08, 0, 1}, {17, 0x00, 1, 0}, {11, 0x80, 0, 1},
      {11, 0x00, 1, 0}, {10, 0x40, 1, 1}, {15, 0x08, 1, 1}, {13, 0x10, 1, 1}, {12, 0x20, 1, 1},
  };
  for (const auto& C : Cases) {
    const TPinBit Bit = PinBit(C.Pin);
    EXPECT_EQ(PinLevel(Bit, C.Register, false), C.Level) << "pin " << C.Pin << " " << Hex2(C.Register);
    EXPECT_EQ(PinLevel(Bit, C.Register, true), C.AsIs) << "pin " << C.Pin << " " << Hex2(C.Register);
  }
}

// --port.

TEST(CtlPort, EachWayOfNamingAPortReachesThatOnePort) {
  TTempDir Proc;
  Proc.Write("sys/dev/parport/parport0/base-addr", "632\t1656\n");  // as under QEMU: 0x278 first
  Proc.Write("sys/dev/parport/parport1/base-addr", "888\t1912\n");
  Proc.Write("sys/dev/parport/parport2/base-addr", "53264\t53272\n");
  const struct {
    TBackEndKind Kind;
    std::string Spec;
    std::vector<std::uint16_t> Addresses;
    std::string Device;  // mapped for the one address, if any
  } Cases[] = {
      {TBackEndKind::Auto, "", {0x378}, ""},  // the first standard address the kernel knows
      {TBackEndKind::Auto, "LPT2", {0x278}, ""},
      {TBackEndKind::Auto, "lpt3", {0x3BC}, ""},
      {TBackEndKind::Auto, "0x378", {0x378}, ""},
      {TBackEndKind::Auto, "0xd010", {0xD010}, ""},
      {TBackEndKind::Direct, "e800", {0xE800}, ""},
      {TBackEndKind::Auto, "/dev/parport2", {0xD010}, "/dev/parport2"},
      {TBackEndKind::Ppdev, "/dev/parport9", {0x378}, "/dev/parport9"},  // unknown to /proc: opened all the same
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Spec);
    TOptions Io;
    Io.BackEnd = C.Kind;
    ApplyPortSpec(C.Spec, Io, Proc.Path.string());
    EXPECT_EQ(Io.Addresses, C.Addresses);
    const TPortMap* Map = FindMap(Io, C.Addresses.front());
    EXPECT_EQ(Map ? Map->Device : "", C.Device);
  }
  TOptions Bare;
  ApplyPortSpec("", Bare, (Proc.Path / "nowhere").string());
  EXPECT_EQ(Bare.Addresses, std::vector<std::uint16_t>{0x378}) << "no port known: 0x378 through direct I/O";
  TOptions Sim;
  Sim.BackEnd = TBackEndKind::Sim;
  Sim.SimPorts = {0x3BC, 0x378};
  ApplyPortSpec("", Sim, Proc.Path.string());
  EXPECT_EQ(Sim.Addresses, std::vector<std::uint16_t>{0x3BC}) << "the first simulated port";
}

TEST(CtlPort, APortThatCantBeNamedIsRefusedWithTheFix) {
  const struct {
    TBackEndKind Kind;
    std::string Spec;
    bool Usage;  // a usage error (exit 2), else a port error (exit 1)
    std::string Says;
  } Cases[] = {
      {TBackEndKind::Auto, "LPT4", true, "'LPT4' is not a port: write 0x378, LPT1 to LPT3"},
      {TBackEndKind::Auto, "0x0", true, "'0x0' is not a port"},
      {TBackEndKind::Auto, "0xzz", true, "'0xzz' is not a port"},
      {TBackEndKind::Auto, "0xfffe", true, "'0xfffe' is not a port"},
      {TBackEndKind::Sim, "LPT2", true, "the simulated port has no interface at 0x278 (put one there: --io=sim:0x278)"},
      {TBackEndKind::Direct, "/dev/parport0", true, "a device needs --io=ppdev or auto"},
      {TBackEndKind::Auto, "/dev/usb/lp0", false, "/dev/usb/lp0 is a USB printer adapter"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Spec);
    TOptions Io;
    Io.BackEnd = C.Kind;
    try {
      ApplyPortSpec(C.Spec, Io, "/nonexistent");
      ADD_FAILURE() << "taken";
    } catch (const TUsageError& E) {
      EXPECT_TRUE(C.Usage);
      EXPECT_NE(std::string(E.what()).find(C.Says), std::string::npos) << E.what();
    } catch (const Exception& E) {
      EXPECT_FALSE(C.Usage);
      EXPECT_NE(std::string(E.what()).find(C.Says), std::string::npos) << E.what();
    }
  }
}

// Options of a subcommand, the global ones among them, and what is wrong.

TEST(CtlOptions, GlobalOptionsAreTakenAnywhereAndTheRestIsLeftInOrder) {
  TInvocation I;
  I.Command = "get";
  I.Arguments = {"--io=sim@t:0x278", "-P", "LPT2", "--names", "10", "--io-log", "/tmp/l", "-a", "--", "-3"};
  const TArguments A = ParseArguments(I, {{"names", 0, false}, {"as-is", 'a', false}});
  EXPECT_EQ(I.Io.BackEnd, TBackEndKind::Sim);
  EXPECT_EQ(I.Io.SimName, "t");
  EXPECT_EQ(I.Io.SimPorts, std::vector<std::uint16_t>{0x278});
  EXPECT_EQ(I.Io.IoLog, "/tmp/l");
  EXPECT_EQ(I.PortSpec, "LPT2");
  EXPECT_EQ(A.Options, (std::vector<std::pair<std::string, std::string>>{{"names", ""}, {"as-is", ""}}));
  EXPECT_EQ(A.Operands, (TArgs{"10", "-3"}));

  TInvocation J;
  J.Arguments = {"-p10ms", "-qe", "rising", "--period=2ms", "-p", "3"};
  const TArguments B =
      ParseArguments(J, {{"debounce-period", 'p', true}, {"quiet", 'q', false}, {"edges", 'e', true}, {"period", 0, true}});
  EXPECT_EQ(B.Value("debounce-period"), "3") << "the last one counts";
  EXPECT_EQ(B.Value("edges"), "rising");
  EXPECT_EQ(B.Value("period"), "2ms");
  EXPECT_TRUE(B.Has("quiet"));
  EXPECT_FALSE(B.Value("nothing"));
}

TEST(CtlOptions, WrongOptionsAreUsageErrors) {
  const struct {
    TArgs Args;
    std::string Says;
  } Cases[] = {
      {{"--nope"}, "get: unknown option '--nope'"},
      {{"-x"}, "get: unknown option '-x'"},
      {{"--names=1"}, "--names takes no value"},
      {{"--port"}, "--port needs a value"},
      {{"-P"}, "-P needs a value"},
      {{"--io=usb"}, "unknown back end 'usb'"},
      {{"--io=sim@../x"}, "is not a usable name"},
      {{"--map=0x378"}, "write it as CANDIDATE=TARGET"},
      {{"--io-log="}, "a file name is needed"},
      {{"--io=direct", "--exclusive"}, "--exclusive is for ppdev"},
      {{"--io=sim", "--map=0x378=/dev/parport1"}, "a device target needs --io=ppdev"},
  };
  for (const auto& C : Cases) {
    TInvocation I;
    I.Command = "get";
    I.Arguments = C.Args;
    try {
      ParseArguments(I, {{"names", 0, false}});
      ADD_FAILURE() << Joined(C.Args) << " was taken";
    } catch (const TUsageError& E) {
      EXPECT_NE(std::string(E.what()).find(C.Says), std::string::npos) << E.what();
    }
  }
}

// get: exactly the reads it needs, once each, in register order; never a
// write, except the direction that --input turns around and back.

struct TGetCase {
  TArgs Args;
  std::string Out;
  std::vector<TAccess> Accesses;
};

void PrintTo(const TGetCase& C, std::ostream* Os) { *Os << Joined(C.Args); }

class CtlGetTest : public CtlTest, public ::testing::WithParamInterface<TGetCase> {};

TEST_P(CtlGetTest, ReadsOnlyWhatThePinsNeed) {
  Io.Image[0x378] = 0xA5;  // D0, D2, D5, D7 high
  Io.Image[0x379] = 0x5F;  // nAck, Select, nFault high; PError low; Busy high (its bit clear)
  Io.Image[0x37A] = 0x0A;  // nStrobe high, nAutoFd low, nInit low, nSelectIn low
  const TCtlRun R = Run(RunGet, "get", GetParam().Args);
  EXPECT_EQ(R.Status, ExitOk) << R.Err;
  EXPECT_EQ(R.Out, GetParam().Out + "\n");
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(Io.Accesses, GetParam().Accesses) << FormatAccesses(Io.Accesses);
}

const std::vector<TAccess> AllThree = {R(0x378, 0xA5), R(0x379, 0x5F), R(0x37A, 0x0A)};

INSTANTIATE_TEST_SUITE_P(
    Shapes, CtlGetTest,
    ::testing::Values(
        TGetCase{{}, "1=1 2=1 3=0 4=1 5=0 6=0 7=1 8=0 9=1 10=1 11=1 12=0 13=1 14=0 15=1 16=0 17=0", AllThree},
        TGetCase{{"--numeric"}, "1 1 0 1 0 0 1 0 1 1 1 0 1 0 1 0 0", AllThree},
        TGetCase{{"-a", "--numeric"}, "0 1 0 1 0 0 1 0 1 1 0 0 1 1 1 0 1", AllThree},
        TGetCase{{"--names", "10", "11", "2"}, "nAck=1 Busy=1 D0=1", {R(0x378, 0xA5), R(0x379, 0x5F)}},
        TGetCase{{"busy", "NACK"}, "11=1 10=1", {R(0x379, 0x5F)}},
        TGetCase{{"--as-is", "11"}, "11=0", {R(0x379, 0x5F)}},
        TGetCase{{"17", "1", "17"}, "17=0 1=1 17=0", {R(0x37A, 0x0A)}},
        TGetCase{{"9", "D0"}, "9=1 2=1", {R(0x378, 0xA5)}},
        // --input: the direction bit set, the data pins read, the control
        // byte found put back; no second read of control.
        TGetCase{{"--input", "2", "9"},
                 "2=1 9=1",
                 {R(0x37A, 0x0A), W(0x37A, 0x2A), R(0x378, 0xA5), W(0x37A, 0x0A)}},
        TGetCase{{"--input", "2", "1", "10"},
                 "2=1 1=1 10=1",
                 {R(0x37A, 0x0A), W(0x37A, 0x2A), R(0x378, 0xA5), W(0x37A, 0x0A), R(0x379, 0x5F)}},
        TGetCase{{"--input", "10"}, "10=1", {R(0x379, 0x5F)}}));  // no data pin: nothing to turn around

TEST_F(CtlTest, GetRefusesWrongArgumentsBeforeOpeningThePort) {
  const struct {
    TArgs Args;
    std::string Says;
  } Cases[] = {
      {{"--names", "--numeric"}, "--names and --numeric exclude each other"},
      {{"0"}, "there is no pin 0"},
      {{"20"}, "pin 20 is ground"},
      {{"--bogus"}, "unknown option '--bogus'"},
  };
  for (const auto& C : Cases) {
    const TCtlRun R = Run(RunGet, "get", C.Args);
    EXPECT_EQ(R.Status, ExitUsage) << Joined(C.Args);
    EXPECT_NE(R.Err.find(C.Says), std::string::npos) << R.Err;
    EXPECT_EQ(R.Err.rfind("dalvoctl: ", 0), 0u) << R.Err;
  }
  EXPECT_EQ(Opened, 0);
  EXPECT_TRUE(Io.Accesses.empty());
}

// --input only where the kernel lists TRISTATE among the port's modes, read
// from a fake /proc tree; refused with the reason before any access.
TEST_F(CtlTest, GetInputIsRefusedWithoutTristate) {
  TTempDir Proc;
  const struct {
    const char* Modes;  // null: no modes file
    int Status;
    std::string Says;
  } Cases[] = {
      {"PCSPP,TRISTATE,COMPAT,EPP,ECP\n", ExitOk, ""},
      {"PCSPP,COMPAT\n", ExitPort, "get --input: this port's modes (PCSPP,COMPAT) do not list TRISTATE"},
      {nullptr, ExitPort, "get --input: the kernel shows no modes for this port"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Modes ? C.Modes : "no modes");
    std::filesystem::remove_all(Proc.Path / "sys");
    Proc.Write("sys/dev/parport/parport0/base-addr", "888\t1912\n");
    if (C.Modes) Proc.Write("sys/dev/parport/parport0/modes", C.Modes);
    Modes = PortModes(TOptions{}, 0x378, Proc.Path.string());
    Io.Accesses.clear();
    Io.Image[0x378] = 0x01;
    const TCtlRun R = Run(RunGet, "get", {"--input", "2"});
    EXPECT_EQ(R.Status, C.Status) << R.Err;
    if (C.Status == ExitOk) {
      EXPECT_EQ(R.Out, "2=1\n");
    } else {
      EXPECT_NE(R.Err.find(C.Says), std::string::npos) << R.Err;
      EXPECT_TRUE(Io.Accesses.empty()) << FormatAccesses(Io.Accesses);
    }
  }
}

}  // namespace
