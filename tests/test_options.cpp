// The command line: our long options, Qt's options passed through with their
// values, and every way a command line can be wrong.
#include <gtest/gtest.h>

#include <algorithm>

#include "core_fakes.h"
#include "options.h"

namespace {

using TArgs = std::vector<std::string>;

// Feeds whole command lines to ParseOptions and compares what comes back: accepted lines by their
// back end, ports, log, flags and the arguments left for Qt, refused lines by a piece of the error
// text. A row holds only what follows the program name; the test body puts a name in front and
// parses, so a new case is one more row. Private port names, exclusive use and address maps have
// no field in these rows and are checked by the later tests, which loop over local tables or look
// maps up in the parsed options.
struct TGoodCase {
  TArgs Args;  // after the program name
  TBackEndKind BackEnd;
  std::vector<std::uint16_t> SimPorts;
  std::string IoLog;
  bool Help, Version;
  TArgs Qt;  // after the program name
};

// The separator goes in only once Text holds something, so {"-platform", "offscreen"} becomes
// "-platform_offscreen" with no underscore in front, and an empty command line stays an empty text
// before ParamName gets it.
std::string Joined(const TArgs& Args) {
  std::string Text;
  for (const std::string& A : Args) Text += (Text.empty() ? "" : "_") + A;
  return ParamName(Text);
}

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// TGoodCase; without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const TGoodCase& C, std::ostream* Os) { *Os << Joined(C.Args); }

class GoodOptionsTest : public ::testing::TestWithParam<TGoodCase> {};

TEST_P(GoodOptionsTest, Parses) {
  const TGoodCase& C = GetParam();
  // A full path on purpose: the parser has to hand element 0 on to Qt as it stands and must not
  // take it for an argument.
  TArgs Args{"/usr/bin/dalvo"};
  Args.insert(Args.end(), C.Args.begin(), C.Args.end());
  const TParseResult R = ParseOptions(Args);
  // ASSERT ends the test on a refused line, so the comparisons below run only on options that were
  // accepted.
  ASSERT_TRUE(R.Ok) << R.Error;
  EXPECT_EQ(R.Error, "");
  EXPECT_EQ(R.Options.BackEnd, C.BackEnd);
  // Order counts in this comparison: sim:3BCh,278,0X378 must give 0x3BC, 0x278, 0x378 as written,
  // while a repeated 0x278 must appear once.
  EXPECT_EQ(R.Options.SimPorts, C.SimPorts);
  EXPECT_EQ(R.Options.IoLog, C.IoLog);
  EXPECT_EQ(R.Options.Help, C.Help);
  EXPECT_EQ(R.Options.Version, C.Version);
  TArgs Qt{"/usr/bin/dalvo"};  // Qt gets the program name first
  Qt.insert(Qt.end(), C.Qt.begin(), C.Qt.end());
  // Comparing the whole list shows that our own options are taken out and Qt's keep their order. A
  // joined value comes back split: -geometry=400x300 turns into -geometry and 400x300.
  // --platform=offscreen also loses a dash on the way, but --platform followed by a separate value
  // keeps both.
  EXPECT_EQ(R.Options.QtArguments, Qt);
}

// Expected in every row that gives no addresses, whichever back end is chosen; sim:none is what
// asks for an empty list.
const std::vector<std::uint16_t> Lpt1{0x378};
constexpr auto Auto = TBackEndKind::Auto;
constexpr auto Sim = TBackEndKind::Sim;

// Addresses are read as hexadecimal with a 0x prefix, an h suffix or neither. 0xd010 is taken as
// an interface here because the same line maps 0x378 to it; alone it is refused in the table of
// bad lines. A later --io replaces the ports of an earlier one and does not add to them.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, GoodOptionsTest,
    ::testing::Values(
        TGoodCase{{}, Auto, Lpt1, "", false, false, {}},
        TGoodCase{{"--io=auto"}, Auto, Lpt1, "", false, false, {}},
        TGoodCase{{"--io=ppdev"}, TBackEndKind::Ppdev, Lpt1, "", false, false, {}},
        TGoodCase{{"--io=direct"}, TBackEndKind::Direct, Lpt1, "", false, false, {}},
        TGoodCase{{"--io=sim"}, Sim, Lpt1, "", false, false, {}},
        TGoodCase{{"--io=sim:0x378,0x3bc"}, Sim, {0x378, 0x3BC}, "", false, false, {}},
        TGoodCase{{"--io=sim:3BCh,278,0X378"}, Sim, {0x3BC, 0x278, 0x378}, "", false, false, {}},
        TGoodCase{{"--io=sim:0x278,0x278"}, Sim, {0x278}, "", false, false, {}},
        TGoodCase{{"--io=sim:0xd010", "--map=0x378=0xd010"}, Sim, {0xD010}, "", false, false, {}},
        TGoodCase{{"--io=sim:none"}, Sim, {}, "", false, false, {}},
        TGoodCase{{"--io=sim:none", "--io=sim"}, Sim, Lpt1, "", false, false, {}},  // the last one counts
        TGoodCase{{"--io-log=/tmp/io.log"}, Auto, Lpt1, "/tmp/io.log", false, false, {}},
        TGoodCase{{"--help"}, Auto, Lpt1, "", true, false, {}},
        TGoodCase{{"-h"}, Auto, Lpt1, "", true, false, {}},
        TGoodCase{{"--version"}, Auto, Lpt1, "", false, true, {}},
        TGoodCase{{"-platform", "offscreen"}, Auto, Lpt1, "", false, false, {"-platform", "offscreen"}},
        TGoodCase{{"--platform=offscreen"}, Auto, Lpt1, "", false, false, {"-platform", "offscreen"}},
        TGoodCase{{"--platform", "offscreen"}, Auto, Lpt1, "", false, false, {"--platform", "offscreen"}},
        TGoodCase{{"-reverse"}, Auto, Lpt1, "", false, false, {"-reverse"}},
        // A Qt value that looks like one of our options is still Qt's.
        TGoodCase{{"-style", "--io=direct"}, Auto, Lpt1, "", false, false, {"-style", "--io=direct"}},
        TGoodCase{{"--io=sim:0x3bc", "-platform", "offscreen", "--io-log=log", "-geometry=400x300"},
                  Sim,
                  {0x3BC},
                  "log",
                  false,
                  false,
                  {"-platform", "offscreen", "-geometry", "400x300"}}));

struct TBadCase {
  TArgs Args;
  // Matched as a substring, so a row can quote just the telling words. It must not be empty,
  // because an empty text is found in any error.
  std::string Says;  // a part of the error
};

void PrintTo(const TBadCase& C, std::ostream* Os) { *Os << Joined(C.Args); }

class BadOptionsTest : public ::testing::TestWithParam<TBadCase> {};

TEST_P(BadOptionsTest, IsRefusedWithAReason) {
  TArgs Args{"dalvo"};
  Args.insert(Args.end(), GetParam().Args.begin(), GetParam().Args.end());
  const TParseResult R = ParseOptions(Args);
  // EXPECT and not ASSERT, so that a line wrongly accepted still goes on to print what Error
  // holds.
  EXPECT_FALSE(R.Ok);
  EXPECT_NE(R.Error.find(GetParam().Says), std::string::npos) << "error: " << R.Error;
}

// Neighbouring rows mark the limits. 0x10378 does not fit in sixteen bits and is no address, while
// 0x300 fits but is not standard. 0x279 lies within 0x278 to 0x27a, the three registers at 0x278,
// hence the overlap. The map without an interface is tried with --io=sim before and after it:
// while the map is being read, the back end may not be known yet, so this check has to wait for
// the end of the line.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, BadOptionsTest,
    ::testing::Values(TBadCase{{"--io=sim:0x300"}, "0x300 is not a standard address (0x378, 0x278, 0x3bc)"},
                      TBadCase{{"--io=sim:0x378,0x300"}, "0x300 is not a standard address"},
                      TBadCase{{"--io=sim:"}, "'' is not an address"},
                      TBadCase{{"--io=sim:0x378,"}, "'' is not an address"},
                      TBadCase{{"--io=sim:lpt1"}, "'lpt1' is not an address"},
                      TBadCase{{"--io=sim:0x10378"}, "'0x10378' is not an address"},
                      TBadCase{{"--io=sim:0x"}, "'0x' is not an address"},
                      TBadCase{{"--io=usb"}, "unknown back end 'usb'"},
                      TBadCase{{"--io="}, "unknown back end ''"},
                      TBadCase{{"--io"}, "--io needs a value"},
                      TBadCase{{"--io-log"}, "--io-log needs a value"},
                      TBadCase{{"--io-log="}, "--io-log: a file name is needed"},
                      TBadCase{{"--foo"}, "unknown option '--foo'"},
                      TBadCase{{"-foo"}, "unknown option '-foo'"},
                      TBadCase{{"--help=1"}, "unknown option '--help=1'"},
                      TBadCase{{"-platform"}, "option '-platform' needs a value"},
                      TBadCase{{"-reverse=1"}, "option '-reverse' takes no value"},
                      TBadCase{{"lpt1"}, "unexpected argument 'lpt1'"},
                      TBadCase{{"--io=sim", "extra"}, "unexpected argument 'extra'"},
                      TBadCase{{"-"}, "unexpected argument '-'"},
                      TBadCase{{"--map=0x300=0xd010"}, "--map: 0x300 is not a standard address"},
                      TBadCase{{"--map=0x378"}, "write it as CANDIDATE=TARGET"},
                      TBadCase{{"--map"}, "--map needs a value"},
                      TBadCase{{"--map=lpt1=0xd010"}, "'lpt1' is not an address"},
                      TBadCase{{"--map=0x378=0xzz"}, "'0xzz' is neither a card's base address"},
                      TBadCase{{"--map=0x378="}, "'' is neither a card's base address"},
                      TBadCase{{"--map=0x378=0xfffe"}, "'0xfffe' is neither"},
                      TBadCase{{"--map=0x378=0x279"}, "0x279 overlaps the registers of the standard address 0x278"},
                      TBadCase{{"--map=0x378=0x3bc"}, "overlaps the registers of the standard address 0x3bc"},
                      TBadCase{{"--map=0x378=0xd010", "--map=0x378=0xe800"}, "0x378 is mapped twice"},
                      TBadCase{{"--io=direct", "--map=0x378=/dev/parport2"}, "a device target needs --io=ppdev"},
                      TBadCase{{"--io=sim:0xd010"}, "0xd010 is not a standard address"},
                      TBadCase{{"--io=sim@"}, "'' is not a usable name"},
                      TBadCase{{"--io=sim@../x"}, "'../x' is not a usable name"},
                      TBadCase{{"--io=sim@a/b"}, "'a/b' is not a usable name"},
                      TBadCase{{"--io=sim@a..b"}, "'a..b' is not a usable name"},
                      TBadCase{{"--io=sim@a b"}, "'a b' is not a usable name"},
                      TBadCase{{"--io=sim@" + std::string(65, 'a')}, "is not a usable name"},
                      TBadCase{{"--io=sim:0x378@x"}, "the name goes before the addresses"},
                      TBadCase{{"--io=sim@x:0x300"}, "0x300 is not a standard address"},
                      TBadCase{{"--io=simx"}, "unknown back end 'simx'"},
                      TBadCase{{"--io=direct", "--exclusive"}, "--exclusive is for ppdev"},
                      TBadCase{{"--io=sim", "--exclusive"}, "--exclusive is for ppdev"},
                      // A map on the simulated port that leads where it has no interface.
                      TBadCase{{"--io=sim", "--map=0x378=0xd010"},
                               "--map=0x378=0xd010: the simulated port has no interface at 0xd010, so 0x378 would reach "
                               "nothing (put one there: --io=sim:0xd010)"},
                      TBadCase{{"--map=0x378=0xd010", "--io=sim"}, "no interface at 0xd010"},
                      TBadCase{{"--io=sim:0x378", "--map=0x378=0x378", "--map=0x278=0xd010"}, "no interface at 0xd010"}));

// A simulated port's private name, with or without addresses; the last --io
// counts, name and all.
TEST(Options, APrivateSimulatedPortKeepsItsNameAndAddresses) {
  const struct {
    TArgs Args;
    std::string Name;
    std::vector<std::uint16_t> Ports;
    // Accepted with ppdev and also with no --io at all; the table of bad lines has it refused with
    // direct and sim.
    bool Exclusive;
  } Cases[] = {
      {{"--io=sim@test1"}, "test1", {0x378}, false},
      {{"--io=sim@a.b-C_9:0x278,0x3bc"}, "a.b-C_9", {0x278, 0x3BC}, false},
      {{"--io=sim@x:none"}, "x", {}, false},
      {{"--io=sim@x", "--io=sim"}, "", {0x378}, false},
      {{"--io=ppdev", "--exclusive"}, "", {0x378}, true},
      {{"--exclusive"}, "", {0x378}, true},
  };
  for (const auto& C : Cases) {
    TArgs Args{"dalvo"};
    Args.insert(Args.end(), C.Args.begin(), C.Args.end());
    const TParseResult R = ParseOptions(Args);
    // ASSERT leaves the whole test and not just this pass of the loop, so the cases after a
    // refused one are not tried.
    ASSERT_TRUE(R.Ok) << R.Error;
    // There is no parameter name in a plain loop, so each check carries its command line to show
    // which case failed.
    EXPECT_EQ(R.Options.SimName, C.Name) << Joined(C.Args);
    EXPECT_EQ(R.Options.SimPorts, C.Ports) << Joined(C.Args);
    EXPECT_EQ(R.Options.Exclusive, C.Exclusive) << Joined(C.Args);
  }
}

TEST(Options, MapsKeepTheirCandidateAndTarget) {
  const TParseResult R =
      ParseOptions({"dalvo", "--map=0x378=0xD010", "--map=3bch=/dev/parport2", "--map=0x278=0x278"});
  ASSERT_TRUE(R.Ok) << R.Error;
  // Three and not two: the map of 0x278 to itself changes no address but must still be kept.
  ASSERT_EQ(R.Options.Maps.size(), 3u);
  EXPECT_EQ(TargetAddress(R.Options, 0x378), 0xD010);
  EXPECT_EQ(TargetAddress(R.Options, 0x278), 0x278);
  EXPECT_EQ(TargetAddress(R.Options, 0x3BC), 0x3BC) << "a device map leaves the address alone";
  // The next check reads Device through this pointer, so a null one has to end the test here.
  ASSERT_NE(FindMap(R.Options, 0x3BC), nullptr);
  EXPECT_EQ(FindMap(R.Options, 0x3BC)->Device, "/dev/parport2");
}

// A map on the simulated port must lead to one of its interfaces; the fix
// the refusal offers is taken, and with it the map's address reaches that
// interface (the window and dalvoctl parse maps alike).
TEST(Options, AMapOnTheSimulatedPortLeadsToAnInterfaceAsTheFixSays) {
  const struct {
    TArgs Args;
    // The --io the refusal should offer. It keeps the port's name and the interfaces no map
    // leaves, then adds the targets: with 0x378 and 0x278 present, 0x378 mapped to 0xd010 and
    // 0x3bc to 0xe800, 0x378 drops out and 0x278,0xd010,0xe800 remains.
    std::string Fix;
  } Cases[] = {
      {{"--io=sim", "--map=0x378=0xd010"}, "--io=sim:0xd010"},
      {{"--io=sim@t:0x278", "--map=0x3bc=0xe800"}, "--io=sim@t:0x278,0xe800"},
      {{"--io=sim:0x378,0x278", "--map=0x378=0xd010", "--map=0x3bc=0xe800"}, "--io=sim:0x278,0xd010,0xe800"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(Joined(C.Args));
    TArgs Args{"dalvo"};
    Args.insert(Args.end(), C.Args.begin(), C.Args.end());
    const TParseResult Refused = ParseOptions(Args);
    EXPECT_FALSE(Refused.Ok);
    // The closing parenthesis is part of the text searched for, so a hint that lists further ports
    // after the expected ones fails.
    EXPECT_NE(Refused.Error.find("(put one there: " + C.Fix + ")"), std::string::npos) << Refused.Error;
    // Added behind the refused --io, which stays on the line; this works because the last --io
    // replaces the ports of the earlier one.
    Args.push_back(C.Fix);
    const TParseResult Fixed = ParseOptions(Args);
    ASSERT_TRUE(Fixed.Ok) << Fixed.Error;
    // Address is dereferenced without a check, so the rows above must map to addresses and not to
    // device paths.
    for (const TPortMap& M : Fixed.Options.Maps)
      EXPECT_NE(std::find(Fixed.Options.SimPorts.begin(), Fixed.Options.SimPorts.end(), *M.Address),
                Fixed.Options.SimPorts.end())
          << HexAddress(M.Candidate) << " reaches no interface";
  }
}

// Qt needs at least one element in argv, so the parser has to supply a name when it is given none.
TEST(Options, AnEmptyCommandLineStillNamesTheProgramForQt) {
  const TParseResult R = ParseOptions({});
  ASSERT_TRUE(R.Ok);
  EXPECT_EQ(R.Options.QtArguments, TArgs{"dalvo"});
}

TEST(Options, UsageNamesTheProgramAndEveryOption) {
  const std::string Usage = UsageText("./dalvo");
  // Searching backwards from position 0 can match only at the very start, which makes this a test
  // for a prefix: 0 if it is there, npos if not.
  EXPECT_EQ(Usage.rfind("Usage: ./dalvo ", 0), 0u) << Usage;
  for (const char* O : {"--io=auto", "--io=ppdev", "--io=direct", "--io=sim", "sim@NAME", "--map=CANDIDATE=TARGET",
                        "--exclusive", "--io-log=FILE", "--help", "--version"})
    EXPECT_NE(Usage.find(O), std::string::npos) << O;
  // The newline belongs to the prefix, so the first line must end right after the number.
  EXPECT_EQ(VersionText().rfind("Dalvo 1.0\n", 0), 0u);
}

}  // namespace
