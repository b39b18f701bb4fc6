// dalvoctl: the shared parsing of pins, levels, periods, options and ports,
// and each subcommand's exact register accesses on the recording back end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/ppdev.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "ctl_fixture.h"
#include "fake_system.h"
#include "get.h"
#include "monitor.h"
#include "ports.h"
#include "commands.h"
#include "engine.h"
#include "set.h"
#include "sim.h"
#include "temp_dir.h"

// Edges print as "10 pin 10 rising" in failure messages.
void PrintTo(const TEdge& E, std::ostream* Os) {
  *Os << E.TimeNs << " pin " << E.Pin << (E.Kind == TEdgeKind::Rising ? " rising" : " falling");
}

namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;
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
  for (const auto& [Text, Says] : Bad)
    EXPECT_THAT([&] { ParsePin(Text); }, ThrowsMessage<TUsageError>(HasSubstr(Says))) << Text;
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
  for (const auto& [Text, Says] : Bad)
    EXPECT_THAT([&] { ParsePeriod(Text, "--hold-period"); },
                ThrowsMessage<TUsageError>(AllOf(StartsWith("--hold-period: "), HasSubstr(Says))))
        << Text;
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
  TFakeSystem System;
  System.Parport(0, "632\t1656\n");  // as under QEMU: 0x278 first
  System.Parport(1, "888\t1912\n");
  System.Parport(2, "53264\t53272\n");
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
    ApplyPortSpec(C.Spec, Io, System.Proc());
    EXPECT_EQ(Io.Addresses, C.Addresses);
    const TPortMap* Map = FindMap(Io, C.Addresses.front());
    EXPECT_EQ(Map ? Map->Device : "", C.Device);
  }
  TOptions Bare;
  ApplyPortSpec("", Bare, System / "nowhere");
  EXPECT_EQ(Bare.Addresses, std::vector<std::uint16_t>{0x378}) << "no port known: 0x378 through direct I/O";
  TOptions Sim;
  Sim.BackEnd = TBackEndKind::Sim;
  Sim.SimPorts = {0x3BC, 0x378};
  ApplyPortSpec("", Sim, System.Proc());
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
      {TBackEndKind::Sim, "0x379", true, "overlaps the registers of the standard port 0x378 (name that port: -P 0x378)"},
      {TBackEndKind::Sim, "0xd010", true, "(put a card there: --io=sim:0xd010 --map=0x378=0xd010)"},
      {TBackEndKind::Direct, "/dev/parport0", true, "a device needs --io=ppdev or auto"},
      {TBackEndKind::Auto, "/dev/usb/lp0", false, "/dev/usb/lp0 is a USB printer adapter"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Spec);
    TOptions Io;
    Io.BackEnd = C.Kind;
    const auto Apply = [&] { ApplyPortSpec(C.Spec, Io, "/nonexistent"); };
    if (C.Usage)
      EXPECT_THAT(Apply, ThrowsMessage<TUsageError>(HasSubstr(C.Says)));
    else
      EXPECT_THAT(Apply, ThrowsMessage<Exception>(HasSubstr(C.Says)));
  }
}

// -P and --map reach direct port I/O alike: an address that is no parallel
// port's is refused as a wrong command line (exit 2) before any port
// permission is asked for, and every privilege is dropped all the same.
TEST(CtlPort, DirectPortIoReachesParallelPortsOnlyWhicheverWayTheAddressCame) {
  TFakeSystem System;
  System.Parport(0, "53264\t53272\n");  // a PCIe card at 0xd010
  System.PciDevice("0000:05:00.0", 0x070102, {{0xE800, 0xE807, TFakeSystem::IoBar}});
  const struct {
    std::vector<std::string> Args;
    std::string Acquired;  // empty: refused before any port permission
    std::string Says;
  } Cases[] = {
      {{"-P", "0x64"}, "", "direct port I/O at 0x64 refused: it is no parallel port's address"},
      {{"--map=0x378=0x64"}, "", "direct port I/O at 0x64 refused"},
      {{"-P", "0x70"}, "", "direct port I/O at 0x70 refused"},
      {{"--map=0x378=0x70"}, "", "direct port I/O at 0x70 refused"},
      {{"-P", "0xcf8"}, "", "direct port I/O at 0xcf8 refused"},
      {{"-P", "0xe806"}, "", "run past the end of the I/O range 0xe800-0xe807"},
      {{"--map=0x278=0xe806", "-P", "LPT2"}, "", "run past the end of the I/O range 0xe800-0xe807"},
      {{"--any-address", "-P", "0x64"}, "", "--any-address refused: this program has its privilege from file capabilities"},
      {{"-P", "0xd010"}, "acquire 0xd010", "--io=direct: port I/O needs CAP_SYS_RAWIO"},
      {{"--map=0x378=0xd010"}, "acquire 0xd010", "--io=direct: port I/O needs CAP_SYS_RAWIO"},
      {{"-P", "0xe804"}, "acquire 0xe804", "--io=direct: port I/O needs CAP_SYS_RAWIO"},
      {{"--map=0x278=0xe800", "-P", "LPT2"}, "acquire 0xe800", "--io=direct: port I/O needs CAP_SYS_RAWIO"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Args));
    TFakePrivileges Privileges;
    TInvocation I;
    I.Arguments = C.Args;
    I.Arguments.insert(I.Arguments.begin(), "--io=direct");
    I.Environment.ProcRoot = System.Proc();
    I.Environment.SysRoot = System.Sys();
    I.Environment.DevRoot = System.Dev();
    I.Environment.Privileged = &Privileges;
    ParseArguments(I, {});
    const std::vector<std::string> Calls =
        C.Acquired.empty() ? std::vector<std::string>{"drop"} : std::vector<std::string>{C.Acquired, "drop"};
    try {
      OpenPort(I);
      ADD_FAILURE() << "opened";
    } catch (const TUsageError& E) {
      EXPECT_TRUE(C.Acquired.empty()) << E.what();
      EXPECT_THAT(E.what(), ::testing::HasSubstr(C.Says));
      if (C.Says.rfind("--any-address", 0) != 0) {
        EXPECT_THAT(E.what(), ::testing::HasSubstr("lspci -v"));
      }
    } catch (const Exception& E) {
      EXPECT_FALSE(C.Acquired.empty()) << E.what();
      EXPECT_THAT(E.what(), ::testing::HasSubstr(C.Says));
    }
    EXPECT_EQ(Privileges.Calls, Calls);
  }
}

// A refusal of --port on the simulated port offers a fix, and every fix
// offered is taken: the command line with it added opens a port whose
// registers answer (an empty bus reads 0xff and forgets what is written).
TEST(CtlPort, EveryFixOfferedForTheSimulatedPortOpensIt) {
  TTempDir SimDir;
  const struct {
    TArgs Args;
    std::string Says;
    std::string Fix;  // the words the message offers, added to Args
  } Cases[] = {
      {{"--io=sim", "-P", "LPT2"}, "no interface at 0x278", "--io=sim:0x278"},
      {{"--io=sim@t", "-P", "LPT3"}, "no interface at 0x3bc", "--io=sim@t:0x3bc"},
      {{"--io=sim", "-P", "0x379"}, "no interface at 0x379, nor can it have one there", "-P 0x378"},
      {{"--io=sim:0x278", "-P", "0x37a"}, "overlaps the registers of the standard port 0x378", "-P 0x378 --io=sim:0x378"},
      {{"--io=sim", "-P", "0x276"}, "overlaps the registers of the standard port 0x278", "-P 0x278 --io=sim:0x278"},
      {{"--io=sim", "-P", "0xd010"}, "no interface at 0xd010", "--io=sim:0xd010 --map=0x378=0xd010"},
      {{"--io=sim@t:0x278,0xe800", "--map=0x378=0xe800", "-P", "0xd010"}, "no interface at 0xd010",
       "--io=sim@t:0xe800,0xd010 --map=0x278=0xd010"},
      {{"--io=sim:0xd010", "--map=0x378=0xd010", "-P", "LPT2"}, "no interface at 0x278", "--io=sim:0xd010,0x278"},
      {{"--io=sim:0xd010", "--map=0x378=0xd010", "-P", "0x27a"}, "overlaps the registers of the standard port 0x278",
       "-P 0x278 --io=sim:0xd010,0x278"},
      {{"--io=sim", "--map=0x378=0xd010"}, "--map=0x378=0xd010: the simulated port has no interface at 0xd010",
       "--io=sim:0xd010"},
      {{"--io=sim:0x278", "--map=0x378=0xd010", "--map=0x3bc=0xe800", "-P", "LPT3"},
       "--map=0x378=0xd010: the simulated port has no interface at 0xd010", "--io=sim:0x278,0xd010,0xe800"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(Joined(C.Args));
    TFakePrivileges Privileges;
    const auto Open = [&](const TArgs& Args) {
      TInvocation I;
      I.Arguments = Args;
      I.Environment.ProcRoot = SimDir / "proc";
      I.Environment.SimDir = SimDir.Path.string();
      I.Environment.Privileged = &Privileges;
      ParseArguments(I, {});
      return OpenPort(I);
    };
    std::string Said;
    try {
      Open(C.Args);
    } catch (const TUsageError& E) {
      Said = E.what();
    }
    EXPECT_THAT(Said, HasSubstr(C.Says));
    ASSERT_THAT(Said, HasSubstr(": " + C.Fix + ")")) << "the fix, as the message ends";
    TArgs Fixed = C.Args;
    for (std::size_t From = 0; From < C.Fix.size();) {
      const std::size_t Space = std::min(C.Fix.find(' ', From), C.Fix.size());
      Fixed.push_back(C.Fix.substr(From, Space - From));
      From = Space + 1;
    }
    TPort Port;
    ASSERT_NO_THROW(Port = Open(Fixed)) << Joined(Fixed);
    ASSERT_NE(Port.Space, nullptr);
    Port.Space->Out(Port.Base, 0x5A);
    EXPECT_EQ(Port.Space->In(Port.Base), 0x5A) << "no interface answers at " << Port.Base;
  }
}

// What the user reads of a refused port, through the real opening and the
// real printing: the message names the option as it was typed, and only the
// user's text is ever shortened, never the message's own words.
TEST(CtlPort, RefusalsNameWhatWasTypedAndKeepTheirOwnWords) {
  TFakeSystem System;
  TTempDir SimDir;
  const std::string Missing = System.Dev() + "/parport3";
  const std::string Long(300, 'L');
  const struct {
    TArgs Line;
    int Status;
    std::string Err;                    // the whole of it, where given
    std::string Says = {}, Never = {};  // else a part, and what it must not say
  } Cases[] = {
      {{"-P", "LPT4", "get"}, ExitUsage,
       "dalvoctl: --port: 'LPT4' is not a port: write 0x378, LPT1 to LPT3, /dev/parportN or a card's base address in hex\n"},
      {{"-P", Long, "get"}, ExitUsage,
       "dalvoctl: --port: '" + std::string(40, 'L') +
           "... (300 bytes)' is not a port: write 0x378, LPT1 to LPT3, /dev/parportN or a card's base address in hex\n"},
      {{"--io=ppdev", "-P", Missing, "get"}, ExitPort,
       "dalvoctl: --port=" + Missing + ": " + Missing + " does not exist\n"},
      {{"--io=sim", "-P", "0x379", "get"}, ExitUsage, "", "(name that port: -P 0x378)", "--io=sim:0x379"},
      {{"--io=sim", "--map=0x378=0xd010", "get"}, ExitUsage, "", "(put one there: --io=sim:0xd010)", "0x378,"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(Joined(C.Line));
    TFakePrivileges Privileges;
    TCapturedStream Out, Err;
    TInvocation I;
    I.Out = Out.File;
    I.Err = Err.File;
    I.Environment.ProcRoot = System.Proc();
    I.Environment.SysRoot = System.Sys();
    I.Environment.DevRoot = System.Dev();
    I.Environment.SimDir = SimDir.Path.string();
    I.Environment.Privileged = &Privileges;
    I.Open = OpenPort;
    EXPECT_EQ(RunCommandLine(C.Line, I), C.Status);
    EXPECT_EQ(Out.Text(), "");
    const std::string Said = Err.Text();
    if (!C.Err.empty()) {
      EXPECT_EQ(Said, C.Err);
    } else {
      EXPECT_THAT(Said, AllOf(StartsWith("dalvoctl: "), HasSubstr(C.Says), Not(HasSubstr(C.Never))));
    }
    EXPECT_THAT(Said, Not(HasSubstr("--map=0x378=" + Missing))) << "an option never typed";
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

// Every wrong command line is a usage error (exit 2) that says what is
// wrong, before any port is opened.
struct TRefusal {
  TArgs Line;  // after "dalvoctl"
  std::string Says;
};

void PrintTo(const TRefusal& R, std::ostream* Os) { *Os << Joined(R.Line); }

class CtlRefusal : public CtlTest, public ::testing::WithParamInterface<TRefusal> {};

TEST_P(CtlRefusal, IsAUsageErrorBeforeThePortIsOpened) {
  const TCtlRun R = RunLine(GetParam().Line);
  EXPECT_EQ(R.Status, ExitUsage) << R.Err;
  EXPECT_THAT(R.Err, AllOf(StartsWith("dalvoctl: "), HasSubstr(GetParam().Says), EndsWith("\n")));
  EXPECT_LT(R.Err.size(), 400u) << "an error line as long as an argument";
  EXPECT_EQ(R.Out, "");
  EXPECT_EQ(Opened, 0);
  EXPECT_TRUE(Io.Accesses.empty());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, CtlRefusal,
    ::testing::Values(
        // Options, the global ones among them.
        TRefusal{{"get", "--nope"}, "get: unknown option '--nope'"},
        TRefusal{{"get", "-x"}, "get: unknown option '-x'"},
        TRefusal{{"get", "--names=1"}, "--names takes no value"},
        TRefusal{{"get", "--port"}, "--port needs a value"},
        TRefusal{{"get", "-P"}, "-P needs a value"},
        TRefusal{{"get", "--io=usb"}, "unknown back end 'usb'"},
        TRefusal{{"get", "--io=sim@../x"}, "is not a usable name"},
        TRefusal{{"get", "--map=0x378"}, "write it as CANDIDATE=TARGET"},
        TRefusal{{"get", "--io-log="}, "a file name is needed"},
        TRefusal{{"get", "-P", ""}, "--port '' names no port; leave it out for the default port"},
        TRefusal{{"get", "--port="}, "--port '' names no port"},
        TRefusal{{"get", std::string(100'000, 'x')}, "'" + std::string(40, 'x') + "... (100000 bytes)' is not a pin"},
        TRefusal{{"get", "--io=direct", "--exclusive"}, "--exclusive is for ppdev"},
        TRefusal{{"get", "--io=sim", "--map=0x378=/dev/parport1"}, "a device target needs --io=ppdev"},
        TRefusal{{"get", "--io=sim", "--map=0x378=0xd010"},
                 "--map=0x378=0xd010: the simulated port has no interface at 0xd010, so 0x378 would reach nothing (put "
                 "one there: --io=sim:0xd010)"},
        TRefusal{{"--io=sim:0x278", "--map=0x278=0xd010", "set", "2=1"}, "no interface at 0xd010"},
        // get
        TRefusal{{"get", "--names", "--numeric"}, "--names and --numeric exclude each other"},
        TRefusal{{"get", "0"}, "there is no pin 0"},
        TRefusal{{"get", "20"}, "pin 20 is ground"},
        TRefusal{{"get", "--bogus"}, "unknown option '--bogus'"},
        // set
        TRefusal{{"set"}, "set: name the pins to drive"},
        TRefusal{{"set", "2"}, "'2': write PIN=VALUE"},
        TRefusal{{"set", "2=2"}, "'2' is not a level"},
        TRefusal{{"set", "10=1"}, "pin 10 (nAck) is an input; the pins that can be set are 1 to 9, 14, 16 and 17"},
        TRefusal{{"set", "busy=1"}, "pin 11 (Busy) is an input"},
        TRefusal{{"set", "19=1"}, "pin 19 is ground"},
        TRefusal{{"set", "--on-exit=float", "2=1"}, "--on-exit: 'float' is not keep, restore or low"},
        TRefusal{{"set", "-i", "-t", "1s"}, "--interactive goes without --toggle"},
        TRefusal{{"set", "-p", "1x", "2=1"}, "--hold-period: '1x' is not a period"},
        TRefusal{{"set", "-t", "10,x", "2=1"}, "--toggle: 'x' is not a period"},
        TRefusal{{"set", std::string(100'000, 'x')}, "'" + std::string(40, 'x') + "... (100000 bytes)': write PIN=VALUE"},
        TRefusal{{"set", "2=1", "2=0"}, "pin 2 is given twice ('2=1' and '2=0'): give each pin once"},
        TRefusal{{"set", "D0=1", "3=1", "2=0"}, "pin 2 is given twice ('D0=1' and '2=0')"},
        // monitor
        TRefusal{{"monitor", "-e", "up"}, "--edges: 'up' is not rising, falling or both"},
        TRefusal{{"monitor", "-n", "0"}, "--num-events: '0' is not a number of events"},
        TRefusal{{"monitor", "-n", "x"}, "'x' is not a number of events"},
        TRefusal{{"monitor", "--period=0"}, "the shortest polling period is 1us"},
        TRefusal{{"monitor", "-p", "fast"}, "--debounce-period: 'fast' is not a period"},
        TRefusal{{"monitor", "--idle-timeout", "-1"}, "--idle-timeout: '-1' is not a period"},
        TRefusal{{"monitor", "--idle-timeout=0"}, "--idle-timeout=0 would wait for ever; give the longest wait"},
        // capture
        TRefusal{{"capture", "--samples", "10"}, "-o FILE.vcd"},
        TRefusal{{"capture", "-o", "x.txt"}, "--format vcd"},
        TRefusal{{"capture", "-o", "-"}, "--format vcd"},
        TRefusal{{"capture", "-o", "-", "--format", "fst"}, "vcd or csv"},
        TRefusal{{"capture", "-o", "x.vcd", "--rate", "10k", "--period", "1ms"}, "not both"},
        TRefusal{{"capture", "-o", "x.vcd", "--rate", "fast"}, "not a rate"},
        TRefusal{{"capture", "-o", "x.vcd", "--period", "0"}, "no period"},
        TRefusal{{"capture", "-o", "x.vcd", "--duration", "1s", "--samples", "5"}, "not both"},
        TRefusal{{"capture", "-o", "x.vcd", "--samples", "many"}, "not a count"},
        TRefusal{{"capture", "-o", "x.vcd", "--trigger", "10=q"}, "not a trigger condition"},
        TRefusal{{"capture", "-o", "x.vcd", "--trigger", "20=r"}, "pin 20 is ground"},
        TRefusal{{"capture", "-o", "x.vcd", "--pre", "20%", "--samples", "100"}, "give --trigger too"},
        TRefusal{{"capture", "-o", "x.vcd", "--trigger", "10=r", "--pre", "20%"}, "--duration or --samples"},
        TRefusal{{"capture", "-o", "x.vcd", "--trigger", "10=r", "--samples", "9", "--pre", "120%"}, "0% to 100%"},
        TRefusal{{"capture", "-o", "x.vcd", "--pins", "2,25"}, "pin 25 is ground"},
        TRefusal{{"capture", "-o", "x.vcd", "--memory", "lots"}, "256M or 1G"},
        TRefusal{{"capture", "-o", "x.vcd", "--memory", "1"}, "--memory 1 is 1 byte, less than the 64 kB a capture needs"},
        TRefusal{{"capture", "-o", "x.vcd", "--memory", "63k"}, "is 63 kB, less than the 64 kB"},
        TRefusal{{"capture", "-o", "x.vcd", "--trigger", "10=r", "--timeout", "0"}, "--timeout 0 would wait for ever; give the longest wait"},
        TRefusal{{"capture", "-o", "x.vcd", "--pins", ""}, "--pins '' names no pin"},
        TRefusal{{"capture", "-o", "run.vcd", "--format", "csv"}, "the file name run.vcd says vcd but --format says csv: name the file .csv"},
        TRefusal{{"capture", "-o", "x.vcd", "10"}, "--pins"},
        // run and device: wrong before any port or node is made.
        TRefusal{{"run"}, "run: a command to run is needed"},
        TRefusal{{"run", "--as", "parport0", "--", "true"}, "--as needs an absolute device path"},
        TRefusal{{"run", "--record", "r.txt", "--", "true"}, "run: --record r.txt: give a file ending in .vcd or .csv"},
        TRefusal{{"run", "--record=", "--", "true"}, "run: --record needs a file name"},
        TRefusal{{"run", "--record", "-", "--", "true"}, "ending in .vcd or .csv"},
        TRefusal{{"--io=direct", "run", "--", "true"}, "inherit the port's I/O rights"},
        TRefusal{{"device", "parport0"}, "--parport takes a free one"},
        TRefusal{{"device", "../x"}, "is not a node name"},
        TRefusal{{"device", "--parport", "x"}, "not both"},
        TRefusal{{"device", "--mode", "0777"}, "octal mode without execute bits"},
        TRefusal{{"device", "--group", "no-such-group"}, "there is no group"},
        TRefusal{{"device", "--user", "no-such-user"}, "there is no user"},
        TRefusal{{"--io=direct", "device"}, "is not served here"},
        // device reads --record as run does, before the node is made.
        TRefusal{{"device", "--record", "r.txt"}, "device: --record r.txt: give a file ending in .vcd or .csv"},
        TRefusal{{"device", "--record="}, "device: --record needs a file name"},
        TRefusal{{"device", "--record", "-"}, "ending in .vcd or .csv"},
        // The command itself.
        TRefusal{{}, "a command is needed: get, set, monitor, ports, capture, run, device or plug"},
        TRefusal{{"frob"}, "unknown command 'frob' (dalvoctl --help lists them)"},
        TRefusal{{"-P"}, "-P needs a value"},
        TRefusal{{"--io=usb", "get"}, "unknown back end 'usb'"},
        TRefusal{{"ports", "extra"}, "ports takes no arguments"}),
    [](const auto& Info) { return "Row" + std::to_string(Info.index); });

// --help of dalvoctl and of each command: the command's own text with every
// option it takes, then the global options; no port is opened.
TEST_F(CtlTest, EveryCommandHasItsHelpNamingEachOfItsOptions) {
  const TCtlRun Main = RunLine({"--help"});
  EXPECT_EQ(Main.Status, ExitOk);
  for (const TSubcommand& S : Subcommands) {
    EXPECT_THAT(Main.Out, HasSubstr(std::string("  ") + S.Name + " ")) << "dalvoctl --help lists every command";
    for (const char* Help : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(S.Name) + " " + Help);
      const TCtlRun R = Run(S.Name, {Help});
      EXPECT_EQ(R.Status, ExitOk) << R.Err;
      EXPECT_THAT(R.Out, StartsWith(std::string("Usage: dalvoctl ") + S.Name));
      EXPECT_THAT(R.Out, HasSubstr("\nGlobal options:\n" + GlobalOptionsHelp()));
      for (const TOptionSpec& O : S.Options) EXPECT_THAT(R.Out, HasSubstr(std::string("--") + O.Long));
    }
  }
  EXPECT_EQ(Opened, 0);
}

// A global option before the command takes its value from the next word
// only where it takes one, so the command is found after it.
TEST_F(CtlTest, GlobalOptionsBeforeTheCommandReachIt) {
  const struct {
    TArgs Line;
    std::string PortSpec;
  } Cases[] = {
      {{"-P", "LPT2", "get", "10"}, "LPT2"},
      {{"--port", "0x278", "--exclusive", "get", "10"}, "0x278"},
      {{"-PLPT3", "get", "10"}, "LPT3"},
      {{"--io", "ppdev", "get", "-P", "0x3bc", "10"}, "0x3bc"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(Joined(C.Line));
    Io.Image[0x379] = 0x40;
    const TCtlRun R = RunLine(C.Line);
    EXPECT_EQ(R.Status, ExitOk) << R.Err;
    EXPECT_EQ(R.Out, "10=1\n");
    EXPECT_EQ(LastPortSpec, C.PortSpec);
  }
  EXPECT_EQ(Opened, 4);
  EXPECT_TRUE(LastIo.BackEnd == TBackEndKind::Ppdev);
  EXPECT_FALSE(GlobalOptionTakesNextWord("--io=sim"));
  EXPECT_FALSE(GlobalOptionTakesNextWord("--exclusive"));
  EXPECT_TRUE(GlobalOptionTakesNextWord("--io-log"));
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
  const TCtlRun R = Run("get", GetParam().Args);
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

// --input only where the kernel lists TRISTATE among the port's modes, read
// from a fake /proc tree; refused with the reason before any access.
TEST_F(CtlTest, GetInputIsRefusedWithoutTristate) {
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
    TFakeSystem System;
    System.Parport(0, "888\t1912\n", {C.Modes});
    const auto Shown = KernelPort(TOptions{}, 0x378, System.Proc());
    Modes = Shown ? Shown->Modes : std::string();
    Io.Accesses.clear();
    Io.Image[0x378] = 0x01;
    const TCtlRun R = Run("get", {"--input", "2"});
    EXPECT_EQ(R.Status, C.Status) << R.Err;
    if (C.Status == ExitOk) {
      EXPECT_EQ(R.Out, "2=1\n");
    } else {
      EXPECT_THAT(R.Err, HasSubstr(C.Says)) << R.Err;
      EXPECT_TRUE(Io.Accesses.empty()) << FormatAccesses(Io.Accesses);
    }
  }
}

}  // namespace

namespace {

// set: both registers read once at start; then each write is an update of
// the data register, then of the control register, that changes only the
// pins named: the other pins keep the levels the port shows at that moment.

struct TSetCase {
  TArgs Args;
  std::uint8_t Data, Control;   // found on the port
  std::vector<TAccess> After;   // the accesses after the two reads at start
  std::string Input = "";       // for -i
  std::string Out = "";
};

void PrintTo(const TSetCase& C, std::ostream* Os) { *Os << Joined(C.Args); }

// An update: the register read, then written.
std::vector<TAccess> U(std::uint16_t Address, std::uint8_t Old, std::uint8_t New) { return {R(Address, Old), W(Address, New)}; }
std::vector<TAccess> operator+(std::vector<TAccess> A, const std::vector<TAccess>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

class CtlSetTest : public CtlTest, public ::testing::WithParamInterface<TSetCase> {};

TEST_P(CtlSetTest, UpdatesOnlyThePinsNamed) {
  const TSetCase& C = GetParam();
  Io.Image[0x378] = C.Data;
  Io.Image[0x37A] = C.Control;
  const TCtlRun Result = Run("set", C.Args, C.Input);
  EXPECT_EQ(Result.Status, ExitOk) << Result.Err;
  EXPECT_EQ(Result.Out, C.Out);
  std::vector<TAccess> Want = {R(0x378, C.Data), R(0x37A, C.Control)};
  Want.insert(Want.end(), C.After.begin(), C.After.end());
  // -i's get reads the registers in between; only the writes and the first
  // two reads are compared for it.
  std::vector<TAccess> Seen = Io.Accesses;
  if (!C.Input.empty())
    Seen.erase(std::remove_if(Seen.begin() + 2, Seen.end(), [](const TAccess& A) { return A.Kind == TAccess::Read; }),
               Seen.end());
  EXPECT_EQ(Seen, Want) << FormatAccesses(Io.Accesses);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CtlSetTest,
    ::testing::Values(
        TSetCase{{"-p", "0", "2=1"}, 0x00, 0x0B, U(0x378, 0x00, 0x01) + U(0x37A, 0x0B, 0x0B)},
        TSetCase{{"-p0", "D7=on", "3=false"}, 0x03, 0x0B, U(0x378, 0x03, 0x81) + U(0x37A, 0x0B, 0x0B)},
        // Control pins through the inversions; bits 4 to 7 found set are written as 0; data untouched.
        TSetCase{{"-p", "0", "1=1", "14=1", "16=1", "17=1"}, 0x5A, 0xFB, U(0x37A, 0xFB, 0x04)},
        TSetCase{{"-p", "0", "nStrobe=low", "nSelectIn=LOW"}, 0x5A, 0x04, U(0x37A, 0x04, 0x0D)},
        // What is left at exit: only the pins named change.
        TSetCase{{"-p", "0", "--on-exit=keep", "2=1"}, 0x10, 0x0C, U(0x378, 0x10, 0x11) + U(0x37A, 0x0C, 0x0C)},
        TSetCase{{"-p", "0", "--on-exit=restore", "2=1", "1=1"},
                 0x10,
                 0xCC,
                 U(0x378, 0x10, 0x11) + U(0x37A, 0xCC, 0x0C) + U(0x378, 0x11, 0x10) + U(0x37A, 0x0C, 0x0C)},
        TSetCase{{"-p", "0", "--on-exit=low", "9=1"}, 0x10, 0x04,
                 U(0x378, 0x10, 0x90) + U(0x37A, 0x04, 0x04) + U(0x378, 0x90, 0x10) + U(0x37A, 0x04, 0x04)},
        // Toggles: a period, then the pins being set toggle; a last 0 ends it.
        TSetCase{{"-t", "0", "2=1"}, 0x00, 0x0B, U(0x378, 0x00, 0x01) + U(0x37A, 0x0B, 0x0B)},
        TSetCase{{"-t", "1us,1us,0", "2=1", "1=1"},
                 0x00,
                 0x0B,
                 U(0x378, 0x00, 0x01) + U(0x37A, 0x0B, 0x0A) + U(0x378, 0x01, 0x00) + U(0x37A, 0x0A, 0x0B) +
                     U(0x378, 0x00, 0x01) + U(0x37A, 0x0B, 0x0A)},
        TSetCase{{"-p", "1us", "-t", "1us,0", "4=1"}, 0x00, 0x0B,
                 U(0x378, 0x00, 0x04) + U(0x37A, 0x0B, 0x0B) + U(0x378, 0x04, 0x00) + U(0x37A, 0x0B, 0x0B)},
        // Interactive: commands from the input; a wrong one is reported and skipped.
        TSetCase{{"-i", "2=1"},
                 0x00,
                 0x0B,
                 {W(0x378, 0x01), W(0x37A, 0x0B), W(0x378, 0x05), W(0x37A, 0x0B), W(0x378, 0x00), W(0x37A, 0x0B)},
                 "get\nset 4=1\nbogus\n\nget 4 2\ntoggle 2 4\nsleep 1us\nexit\nset 5=1\n",
                 "2=1\n4=1 2=1\n"},
        // No pin was set: nothing to put low.
        TSetCase{{"--interactive", "--on-exit=low"}, 0x22, 0x0B, {}, "get 3\n", "3=1\n"}));

// Another program changes the port between this one's writes: what it set
// stays.
TEST_F(CtlTest, SetKeepsWhatAnotherProgramChangedMeanwhile) {
  Io.Image[0x378] = 0x00;
  Io.Image[0x37A] = 0x0B;
  int Updates = 0;
  Io.OnRead = [&](std::uint16_t A) -> std::uint8_t {
    // Once set has read the port at start, another program sets D7.
    if (A == 0x378 && ++Updates > 1) Io.Image[0x378] |= 0x80;
    return Io.Image[A];
  };
  const TCtlRun Result = Run("set", {"-t", "1us,1us,0", "2=1"});
  ASSERT_EQ(Result.Status, ExitOk) << Result.Err;
  std::vector<std::uint8_t> DataWrites;
  for (const TAccess& A : Io.Accesses)
    if (A.Kind == TAccess::Write && A.Address == 0x378) DataWrites.push_back(A.Value);
  EXPECT_EQ(DataWrites, (std::vector<std::uint8_t>{0x81, 0x80, 0x81})) << FormatAccesses(Io.Accesses);
}

TEST_F(CtlTest, InteractiveReportsAWrongCommandAndGoesOn) {
  Io.Image[0x378] = 0x00;
  Io.Image[0x37A] = 0x0B;
  const TCtlRun Result = Run("set", {"-i"}, "set 10=1\nset\nsleep\nfrobnicate\nhelp\n");
  EXPECT_EQ(Result.Status, ExitOk);
  EXPECT_EQ(Result.Err,
            "dalvoctl: pin 10 (nAck) is an input; the pins that can be set are 1 to 9, 14, 16 and 17\n"
            "dalvoctl: set: write PIN=VALUE..., such as set 2=1 3=0\n"
            "dalvoctl: sleep: write sleep PERIOD, such as sleep 100ms\n"
            "dalvoctl: unknown command 'frobnicate' (help lists them)\n");
  EXPECT_THAT(Result.Out, HasSubstr("toggle [PIN...]")) << Result.Out;
  EXPECT_EQ(Io.Accesses, (std::vector<TAccess>{R(0x378, 0x00), R(0x37A, 0x0B)})) << "nothing written";
}

// A command line past the bound is refused whole, and the next one is done.
TEST_F(CtlTest, InteractiveRefusesAnOverlongLineAndGoesOn) {
  Io.Image[0x378] = 0x00;
  Io.Image[0x37A] = 0x0B;
  for (const std::string& Long : {"set 3=1 " + std::string(5000, ' ') + "\n", std::string(20'000, 'y') + "\n", "set 3=1" + std::string(5000, 'z')}) {
    Io.Accesses.clear();
    const TCtlRun Result = Run("set", {"-i"}, Long + (Long.back() == '\n' ? "set 2=1\n" : ""));
    EXPECT_EQ(Result.Status, ExitOk);
    EXPECT_EQ(Result.Err, "dalvoctl: a command line longer than 4096 bytes is refused, and nothing of it done; write one command per line\n");
    std::vector<TAccess> Writes;
    for (const TAccess& A : Io.Accesses)
      if (A.Kind == TAccess::Write && A.Address == 0x378) Writes.push_back(A);
    EXPECT_EQ(Writes, (Long.back() == '\n' ? std::vector<TAccess>{W(0x378, 0x01)} : std::vector<TAccess>{}))
        << "only the command after the long line";
  }
}

// Messages quote arguments shortened.
TEST(CtlParse, LongArgumentsAreShortenedInMessages) {
  const std::string Long(100'000, 'a');
  const std::string Chinese = std::string(39, 'b') + "\xe4\xb8\xad" + std::string(100, 'c');  // a character across byte 40
  const std::pair<std::string, std::string> Cases[] = {
      {"'2x' is not a level", "'2x' is not a level"},
      {"'" + Long + "' is not a pin", "'" + std::string(40, 'a') + "... (100000 bytes)' is not a pin"},
      {"--port=" + Long + ": a device", std::string("--port=") + std::string(33, 'a') + "... (100007 bytes): a device"},
      {"'" + Chinese + "'", "'" + std::string(39, 'b') + "... (142 bytes)'"},
      {"can't write /a/b c.vcd: No space", "can't write /a/b c.vcd: No space"},
      {"'it''s'", "'it''s'"},
      // The message's own apostrophes are no quotes: none of its words is cut.
      {"--port: 'LPT4' is not a port: write 0x378, LPT1 to LPT3, /dev/parportN or a card's base address in hex",
       "--port: 'LPT4' is not a port: write 0x378, LPT1 to LPT3, /dev/parportN or a card's base address in hex"},
      {"can't take '" + Long + "': the port's and the card's words stay, the user's don't",
       "can't take '" + std::string(40, 'a') + "... (100000 bytes)': the port's and the card's words stay, the user's don't"},
      {"'x' isn't '" + Long + "' nor 'y', it's the port's",
       "'x' isn't '" + std::string(40, 'a') + "... (100000 bytes)' nor 'y', it's the port's"},
      {"'it's " + Long + "' is a user's quote", "'it's " + std::string(35, 'a') + "... (100005 bytes)' is a user's quote"},
  };
  for (const auto& [Message, Shown] : Cases) EXPECT_EQ(ShortenQuoted(Message), Shown);
  // A quote inside the user's text may end the shortening early, never
  // reach into the message's words after it.
  const std::string Hostile = ShortenQuoted("'a' '" + Long + "' b'" + Long + "' is not a pin: the card's words");
  EXPECT_THAT(Hostile, EndsWith("' is not a pin: the card's words"));
  EXPECT_LT(Hostile.size(), 200u) << Hostile;
}

// monitor: the edge finder on scripted status sequences.

constexpr std::uint8_t Idle = 0x87;  // every input low (Busy's bit set)

// One sample of a script: its time, the status byte, the interrupts counted
// since the one before, and the data and control bytes.
struct TScriptSample {
  std::int64_t Time;
  std::uint8_t Status;
  int Interrupts = 0;
  std::uint8_t Data = 0, Control = 0;
};

struct TEdgeCase {
  const char* Name;
  std::vector<int> Pins;
  TEdgeFilter Filter;
  std::int64_t Debounce;
  std::vector<TScriptSample> Samples;  // the first starts
  std::vector<TEdge> Edges;
};

void PrintTo(const TEdgeCase& C, std::ostream* Os) { *Os << C.Name; }

class EdgeFinderTest : public ::testing::TestWithParam<TEdgeCase> {};

TEST_P(EdgeFinderTest, FindsEachEdgeOnce) {
  const TEdgeCase& C = GetParam();
  TEdgeFinder Finder(C.Pins, C.Filter, C.Debounce, false);
  const auto Bytes = [](const TScriptSample& S) { return TRegisterBytes{S.Data, S.Status, S.Control}; };
  Finder.Start(Bytes(C.Samples.front()), C.Samples.front().Time);
  std::vector<TEdge> Seen;
  for (std::size_t I = 1; I < C.Samples.size(); ++I)
    for (const TEdge& E : Finder.Sample(Bytes(C.Samples[I]), C.Samples[I].Time, C.Samples[I].Interrupts)) Seen.push_back(E);
  EXPECT_EQ(Seen, C.Edges);
}

const std::vector<int> AllInputs = {10, 11, 12, 13, 15};
constexpr auto Up = TEdgeKind::Rising;
constexpr auto Down = TEdgeKind::Falling;
constexpr TEdgeFilter Both{};
constexpr std::uint8_t AckHigh = 0xC7;
constexpr std::int64_t Late = TEdgeFinder::LateInterruptNs;

INSTANTIATE_TEST_SUITE_P(
    Scripts, EdgeFinderTest,
    ::testing::Values(
        TEdgeCase{"NoChangeNoEdge", AllInputs, Both, 0, {{0, Idle}, {1, Idle}, {2, Idle}}, {}},
        TEdgeCase{"HighAtStartIsNoEdge", AllInputs, Both, 0, {{0, 0x7F}, {1, 0x7F}}, {}},
        // nAck (bit 6) up, then down; each edge once, at the poll that saw it.
        TEdgeCase{"RiseAndFall", AllInputs, Both, 0, {{0, Idle}, {10, AckHigh}, {20, AckHigh}, {30, Idle}},
                  {{10, 10, Up}, {30, 10, Down}}},
        // Busy is inverted: its bit clearing is the pin rising.
        TEdgeCase{"BusyThroughItsInversion", {11}, Both, 0, {{0, 0x87}, {5, 0x07}, {6, 0x87}}, {{5, 11, Up}, {6, 11, Down}}},
        // Two pins in one poll: both, in the order asked for.
        TEdgeCase{"TwoPinsOnePoll", {15, 13}, Both, 0, {{0, Idle}, {7, Idle | 0x18}}, {{7, 15, Up}, {7, 13, Up}}},
        TEdgeCase{"OnlyTheWatchedPins", {12}, Both, 0, {{0, Idle}, {1, AckHigh}, {2, 0xA7}}, {{2, 12, Up}}},
        TEdgeCase{"RisingOnly", {10}, {true, false}, 0, {{0, Idle}, {1, AckHigh}, {2, Idle}, {3, AckHigh}}, {{1, 10, Up}, {3, 10, Up}}},
        TEdgeCase{"FallingOnly", {10}, {false, true}, 0, {{0, Idle}, {1, AckHigh}, {2, Idle}, {3, AckHigh}}, {{2, 10, Down}}},
        // Outputs from the data and control registers: nSelectIn (17) is
        // inverted, its bit clearing is the pin rising; the status byte
        // changing under them is no edge of theirs.
        TEdgeCase{"OutputsFromTheirRegisters", {2, 17}, Both, 0,
                  {{0, Idle, 0, 0x00, 0x08}, {5, AckHigh, 0, 0x01, 0x08}, {6, Idle, 0, 0x01, 0x00}, {7, Idle, 0, 0x00, 0x08}},
                  {{5, 2, Up}, {6, 17, Up}, {7, 2, Down}, {7, 17, Down}}},
        // Debounce 5: a level counts once it held 5, stamped when first seen.
        TEdgeCase{"DebounceConfirmsAfterThePeriod", {10}, Both, 5,
                  {{0, Idle}, {10, AckHigh}, {12, AckHigh}, {14, AckHigh}, {15, AckHigh}, {16, AckHigh}},
                  {{10, 10, Up}}},
        TEdgeCase{"DebounceDropsAGlitch", {10}, Both, 5, {{0, Idle}, {10, AckHigh}, {12, Idle}, {20, Idle}, {30, Idle}}, {}},
        // A bounce restarts the wait: the time is the start of the last run.
        TEdgeCase{"DebounceRestartsOnABounce", {10}, Both, 5,
                  {{0, Idle}, {10, AckHigh}, {12, Idle}, {13, AckHigh}, {17, AckHigh}, {18, AckHigh}, {30, Idle}, {40, Idle}},
                  {{13, 10, Up}, {30, 10, Down}}},
        // A filtered edge still moves the level: the next rise is a rise.
        TEdgeCase{"FilteredEdgesKeepTheLevel", {10}, {true, false}, 5,
                  {{0, AckHigh}, {1, Idle}, {6, Idle}, {7, AckHigh}, {12, AckHigh}},
                  {{7, 10, Up}}},
        // Interrupts: each a rise of nAck. A pulse between two polls is a
        // rise and a fall at the poll after it.
        TEdgeCase{"InterruptOfAPulseNoPollSaw", AllInputs, Both, 0, {{0, Idle}, {10, Idle, 1}, {20, Idle}},
                  {{10, 10, Up}, {10, 10, Down}}},
        // The rise the poll sees is the interrupt's: printed once.
        TEdgeCase{"InterruptOfTheRiseThePollSaw", {10}, Both, 0, {{0, Idle}, {10, AckHigh, 1}, {20, Idle}},
                  {{10, 10, Up}, {20, 10, Down}}},
        // ... also when the interrupt is taken a poll later, soon after.
        TEdgeCase{"LateInterruptOfASeenRise", {10}, Both, 0, {{0, Idle}, {10, AckHigh}, {11, AckHigh, 1}, {12, Idle}},
                  {{10, 10, Up}, {12, 10, Down}}},
        // Long after, it is a pulse of its own: down and up again unseen.
        TEdgeCase{"InterruptLongAfterASeenRise", {10}, Both, 0, {{0, Idle}, {10, AckHigh}, {10 + Late + 1, AckHigh, 1}},
                  {{10, 10, Up}, {10 + Late + 1, 10, Down}, {10 + Late + 1, 10, Up}}},
        // Three rises between two polls cannot be told apart: one, counted 3.
        TEdgeCase{"ThreeInterruptsAreOneEdgeOfThree", {10}, Both, 0, {{0, Idle}, {10, Idle, 3}},
                  {{10, 10, Up, 3}, {10, 10, Down}}},
        TEdgeCase{"TwoRisesTheLastSeen", {10}, Both, 0, {{0, Idle}, {10, AckHigh, 2}}, {{10, 10, Up, 2}}},
        TEdgeCase{"APulseDownAndUpWhileHigh", {10}, Both, 0, {{0, AckHigh}, {10, AckHigh, 1}},
                  {{10, 10, Down}, {10, 10, Up}}},
        TEdgeCase{"APulseOnTheWayDown", {10}, Both, 0, {{0, AckHigh}, {10, Idle, 1}},
                  {{10, 10, Down}, {10, 10, Up}, {10, 10, Down}}},
        TEdgeCase{"InterruptsUnderTheFilter", {10}, {true, false}, 0, {{0, AckHigh}, {10, Idle, 2}, {20, AckHigh}},
                  {{10, 10, Up, 2}, {20, 10, Up}}},
        // With a debounce period only what the polls confirm counts.
        TEdgeCase{"DebounceTakesNoInterruptAsAnEdge", {10}, Both, 5, {{0, Idle}, {10, Idle, 1}, {20, Idle}}, {}}));

TEST(MonitorFormat, TheDefaultIsGpiomonsAndFormatsExpand) {
  const TEdge Rise{10002'907638045, 10, TEdgeKind::Rising};
  const TEdge Fall{5'000000001, 11, TEdgeKind::Falling};
  const struct {
    const char* Format;
    TEdge Edge;
    const char* Line;
  } Cases[] = {
      {"%S\t%E\t\"%l\"", Rise, "10002.907638045\trising\t\"nAck\""},
      {"%S\t%E\t\"%l\"", Fall, "5.000000001\tfalling\t\"Busy\""},
      {"%e %o %l", Rise, "1 10 nAck"},
      {"%e %o %l", Fall, "2 11 Busy"},
      {"%%E=%E\\t%x\\q", Fall, "%E=falling\t%x\\q"},
      {"tail%", Rise, "tail%"},
      {"", Rise, ""},
  };
  for (const auto& C : Cases) EXPECT_EQ(FormatEdge(C.Format, C.Edge), C.Line) << C.Format;
  EXPECT_EQ(FormatInitial("%S\t%E\t\"%l\"", 1'000000000, 15, 1), "1.000000000\thigh\t\"nFault\"");
  EXPECT_EQ(FormatInitial("%l=%e", 0, 12, 0), "PError=0");
}

TEST(MonitorStats, MeanP99AndMaxOfThePeriods) {
  TPeriodStats S;
  EXPECT_EQ(S.P99Ns(), 0);
  for (int I = 0; I < 990; ++I) S.Add(1'000'000);
  for (int I = 0; I < 9; ++I) S.Add(2'000'000);
  S.Add(250'000'000);  // beyond the histogram: still the max
  EXPECT_EQ(S.Count(), 1000);
  EXPECT_DOUBLE_EQ(S.MeanNs(), (990.0 * 1e6 + 9 * 2e6 + 250e6) / 1000);
  EXPECT_EQ(S.P99Ns(), 1'001'000) << "990 of 1000 polls within the 1 ms bin";
  EXPECT_EQ(S.MaxNs(), 250'000'000);
  S.Add(2'000'000);  // now 991 + 10 = 1001: the 99th percentile moves up
  EXPECT_EQ(S.P99Ns(), 2'001'000);
}

// monitor on the recording back end: nothing but status reads, and each
// edge printed once.
TEST_F(CtlTest, MonitorOnlyReadsTheStatusRegister) {
  int Reads = 0;
  Io.OnRead = [&](std::uint16_t) -> std::uint8_t { return ++Reads < 3 ? Idle : Reads < 5 ? 0xC7 : 0x87; };
  const TCtlRun R = Run("monitor", {"-n", "2", "--period=10us", "-F", "%E %l", "-I", "10"});
  EXPECT_EQ(R.Status, ExitOk) << R.Err;
  EXPECT_EQ(R.Out, "low nAck\nrising nAck\nfalling nAck\n");
  ASSERT_EQ(Io.Accesses.size(), 5u);
  for (const TAccess& A : Io.Accesses) EXPECT_EQ(A.Kind == TAccess::Read && A.Address == 0x379, true) << FormatAccess(A);
}

TEST_F(CtlTest, MonitorEndsAtTheIdleTimeoutWithoutAnEdge) {
  Io.Image[0x379] = Idle;
  const TCtlRun Result = Run("monitor", {"--idle-timeout=2ms", "--period=100us"});
  EXPECT_EQ(Result.Status, ExitOk) << Result.Err;
  EXPECT_EQ(Result.Out, "");
  for (const TAccess& A : Io.Accesses) EXPECT_EQ(A, R(0x379, Idle));
}

// Outputs are read back from their registers, and only the registers the
// watched pins need are read: data and control here, never the status.
TEST_F(CtlTest, MonitorReadsBackOnlyTheRegistersOfTheWatchedOutputs) {
  const struct {
    std::vector<std::string> Args;
    std::string Out;
  } Cases[] = {
      {{"2", "nAutoFd"}, "rising D0\nrising nAutoFd\n"},
      {{"--as-is", "2", "14"}, "rising D0\nfalling nAutoFd\n"},  // nAutoFd's bit, its inversion left in
  };
  for (const auto& C : Cases) {
    int DataReads = 0, ControlReads = 0;
    Io.Accesses.clear();
    Io.OnRead = [&](std::uint16_t A) -> std::uint8_t {
      if (A == 0x378) return ++DataReads < 2 ? 0x00 : 0x01;
      if (A == 0x37A) return ++ControlReads < 3 ? 0x02 : 0x00;  // nAutoFd's bit clears: the pin rises
      return Idle;
    };
    std::vector<std::string> Args = {"-n", "2", "--period=10us", "-F", "%E %l"};
    Args.insert(Args.end(), C.Args.begin(), C.Args.end());
    const TCtlRun Result = Run("monitor", Args);
    EXPECT_EQ(Result.Status, ExitOk) << Result.Err;
    EXPECT_EQ(Result.Out, C.Out);
    ASSERT_EQ(Io.Accesses.size(), 6u);
    for (std::size_t I = 0; I < Io.Accesses.size(); ++I)
      EXPECT_EQ(Io.Accesses[I], R(I % 2 ? 0x37A : 0x378, Io.Accesses[I].Value)) << FormatAccess(Io.Accesses[I]);
  }
}

// Through ppdev the program driving the outputs holds the claim: refused,
// with the reason, before any register is read.
TEST_F(CtlTest, MonitorOfOutputsThroughPpdevIsRefusedBeforeAnySample) {
  Kind = TBackEndKind::Ppdev;
  for (const char* Pin : {"2", "nInit"}) {
    const TCtlRun R = Run("monitor", {"10", Pin});
    EXPECT_EQ(R.Status, ExitPort);
    EXPECT_THAT(R.Err, ::testing::HasSubstr("monitor: pin " + std::to_string(FindPin(Pin)) +
                                            " is an output, watched by reading back the registers of the port; through ppdev"));
    EXPECT_TRUE(Io.Accesses.empty()) << FormatAccess(Io.Accesses.front());
  }
}

// A ppdev node served by the virtual port's engine in this process, as
// dalvoctl run serves one: the descriptor is a pipe's read end, readable
// while interrupts are pending. Hold keeps it quiet, as a monitor that is
// slow to wake would find it.
class TEnginePpdev : public TPpdevSystem {
public:
  explicit TEnginePpdev(TVirtualPort& Port, std::string Node = "/dev/parport0") : Node(std::move(Node)), File(Port) {
    if (::pipe2(Pipe, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    File.OnPending = [this](int N) {
      if (!Hold) Signal(N);
    };
  }
  ~TEnginePpdev() override {
    ::close(Pipe[0]);
    ::close(Pipe[1]);
  }
  void Signal(int Pending) {
    char B = 1;
    if (Pending) {
      if (::write(Pipe[1], &B, 1) != 1) return;
    } else {
      while (::read(Pipe[0], &B, 1) == 1) {
      }
    }
  }
  int Open(const std::string& Path) override {
    if (Path == Node) return Pipe[0];
    errno = ENOENT;
    return -1;
  }
  int Ioctl(int, unsigned long Request, void* Arg) override {
    TPlainMemory Memory;
    const int R = File.Ioctl(Request, Arg, Memory);
    if (R < 0) errno = -R;
    return R < 0 ? -1 : 0;
  }
  void Close(int) override {}
  bool IsParportDevice(const std::string& Path) override { return Path == Node; }

  const std::string Node;
  TPpdevFile File;
  std::atomic<bool> Hold{false};
  int Pipe[2];
};

// The next line of a stream written by another thread, waited for up to 10 s.
std::string NextLine(int Fd) {
  std::string Line;
  char C;
  while (true) {
    pollfd P{Fd, POLLIN, 0};
    if (::poll(&P, 1, 10'000) != 1 || ::read(Fd, &C, 1) != 1 || C == '\n') return Line;
    Line += C;
  }
}

// monitor of nAck through the ppdev back end on a device the kernel does
// not show (a virtual port, whose interrupt is emulated): it waits on the
// interrupt, and two rises counted before it woke are one edge of two, said
// on stderr, with the fall that the level calls for.
TEST(CtlMonitorInterrupt, RisesCountedBeforeAWakeAreOneEdgeSaidToBeTooClose) {
  TSimIoSpace Sim{{0x378}};
  Sim.Out(0x378, 0x00);  // pin 5, nAck through the plug, low
  TVirtualPort Port{Sim, {}};
  TEnginePpdev Device(Port);
  TFakeSystem Tree;
  TFakePrivileges Privileges;
  TCapturedStream Err;
  int Out[2];
  ASSERT_EQ(::pipe(Out), 0);
  TInvocation I;
  I.Out = ::fdopen(Out[1], "w");
  I.Err = Err.File;
  I.Environment.ProcRoot = Tree.Proc();
  I.Environment.DevRoot = Tree.Dev();
  I.Environment.PpdevSystem = &Device;
  I.Environment.Privileged = &Privileges;
  I.Open = OpenPort;
  int Status = -1;
  std::thread Monitor([&] {
    Status = RunCommandLine({"--io=ppdev", "-P", "/dev/parport0", "monitor", "-I", "-n", "2", "--period=10s",
                             "--idle-timeout=20s", "-F", "%E %l", "10"},
                            I);
    std::fclose(I.Out);
  });
  // Started: its first look at the pin is done; now it waits.
  EXPECT_EQ(NextLine(Out[0]), "low nAck");
  Device.Hold = true;
  for (int Rise = 1; Rise <= 2; ++Rise) {
    Sim.Out(0x378, 0x08);
    while (Device.File.Sample() < Rise) std::this_thread::yield();
    Sim.Out(0x378, 0x00);
    Device.File.Sample();
  }
  Device.Hold = false;
  Device.Signal(Device.File.Pending());
  EXPECT_EQ(NextLine(Out[0]), "rising nAck");
  EXPECT_EQ(NextLine(Out[0]), "falling nAck");
  Monitor.join();
  ::close(Out[0]);
  EXPECT_EQ(Status, ExitOk) << Err.Text();
  EXPECT_THAT(Err.Text(), ::testing::HasSubstr("dalvoctl: 2 rising edges of nAck came too close together to be told apart"));
  EXPECT_EQ(Device.File.Pending(), 0) << "the count is taken";
}

// Which ports have an interrupt, from the kernel's /proc tree: the ppdev
// back end offers it to wait on, and the virtual port over the port (a tap)
// emulates it, only where the irq file names one. A device the kernel does
// not show is a virtual port, which emulates its own; the simulated port
// always has one.
TEST(CtlPortIrq, FromTheKernelsIrqFileForPpdevAndForATap) {
  const struct {
    const char* Name;
    const char* IrqFile;  // null: no parport in /proc at all
    bool Waitable, Emulated;
  } Cases[] = {
      {"irq 7", "7\n", true, true},
      {"irq -1", "-1\n", false, false},
      {"irq unreadable", "garbage\n", false, false},
      {"not the kernel's", nullptr, true, false},
  };
  for (const auto& C : Cases) {
    TFakeSystem Tree;
    TSimIoSpace Sim{{0x378}};
    TVirtualPort Stand{Sim, {}};
    TEnginePpdev Device(Stand, Tree.Dev() + "/parport0");
    if (C.IrqFile) Tree.Parport(0, "888\t1912\n", {"PCSPP,TRISTATE\n", C.IrqFile, "none\n"});
    TFakePrivileges Privileges;
    TInvocation I;
    I.Environment.ProcRoot = Tree.Proc();
    I.Environment.DevRoot = Tree.Dev();
    I.Environment.PpdevSystem = &Device;
    I.Environment.Privileged = &Privileges;
    I.Arguments = {"--io=ppdev", "-P", Tree.Dev() + "/parport0"};
    ParseArguments(I, {});
    const TPort Port = OpenPort(I);
    ASSERT_EQ(Port.Kind, TBackEndKind::Ppdev) << C.Name;
    EXPECT_EQ(Port.Space->Interrupt(Port.Base) != nullptr, C.Waitable) << C.Name;
    EXPECT_EQ(EmulatesIrq(Port), C.Emulated) << C.Name;
  }
  TPort Sim;
  Sim.Kind = TBackEndKind::Sim;
  EXPECT_TRUE(EmulatesIrq(Sim));
}

// ports: everything the kernel shows, from a fake tree; no port opened.
TEST(CtlPorts, ListsEachPortWithItsModesHolderAndAccess) {
  TFakeSystem Tree;
  Tree.Parport(0, "888\t1912\n", {"PCSPP,TRISTATE,EPP\n", "7\n", "none\n"});
  Tree.Parport(1, "53264\t53272\n", {"PCSPP\n", "-1\n", "lp\n"});
  Tree.Node("parport0");
  Tree.Node("usb/lp0");
  Tree.Node("usb/hiddev0");
  const std::string Dev = Tree.Dev();
  const std::string Text = DescribePorts(ScanParports(Tree.Proc()), Dev, "port I/O needs CAP_SYS_RAWIO");
  EXPECT_EQ(Text, Dev + "/parport0\tbase 0x378 (LPT1)\tmodes PCSPP,TRISTATE,EPP\tirq 7\theld by none\topen yes\n" +
                      Dev + "/parport1\tbase 0xd010\tmodes PCSPP\tirq none\theld by lp\topen no: " + Dev +
                      "/parport1 does not exist (ppdev not loaded: sudo modprobe ppdev)\n\t" + Dev +
                      "/parport1 is held by the printer driver lp (free it: sudo modprobe -r lp; to keep lp from taking "
                      "it at boot: echo blacklist lp | sudo tee /etc/modprobe.d/no-lp.conf)\n"
                      "direct I/O\tnot available: port I/O needs CAP_SYS_RAWIO\n" +
                      Dev + "/usb/lp0\tUSB printer adapter: no pin access at all (these pass print jobs only)\n");
  EXPECT_EQ(DescribePorts({}, Dev + "/none", ""),
            "no parallel port known to the kernel (no card, or parport_pc not loaded: sudo modprobe parport_pc)\n"
            "direct I/O\tavailable\n");
}

TEST_F(CtlTest, PortsOpensNoPort) {
  const TCtlRun R = Run("ports", {});
  EXPECT_EQ(R.Status, ExitOk) << R.Err;
  EXPECT_THAT(R.Out, HasSubstr("direct I/O\tnot available: port I/O needs CAP_SYS_RAWIO\n"));
  EXPECT_EQ(Privileges.Calls, (std::vector<std::string>{"acquire 0x378 0x278 0x3bc", "drop"}));
  EXPECT_EQ(Opened, 0);
  EXPECT_TRUE(Io.Accesses.empty());
  EXPECT_EQ(Run("ports", {"extra"}).Status, ExitUsage);
  // Asked the way a port is opened: confined to parallel ports.
  const TCtlRun Refused = Run("ports", {"--map=0x378=0x64"});
  EXPECT_EQ(Refused.Status, ExitUsage);
  EXPECT_THAT(Refused.Err, HasSubstr("dalvoctl: direct port I/O at 0x64 refused"));
}

}  // namespace
