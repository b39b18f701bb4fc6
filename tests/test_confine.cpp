// Direct port I/O confined to parallel ports, on fake /proc and sysfs
// trees; and the one opening of a port that every face of the program uses:
// what it asks for, in which order, and what it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "confine.h"
#include "error.h"
#include "fake_system.h"
#include "open.h"
#include "ppdev.h"
#include "sim.h"

namespace {

using ::testing::HasSubstr;
using ::testing::ElementsAre;

// What every refusal says about finding a card's real address.
const std::vector<std::string> HowToFindTheCard = {"/proc/sys/dev/parport/*/base-addr", "lspci -v", "parport_pc",
                                                   "parport_serial"};

// A machine with an on-board port at 0x378, a PCIe card the kernel lists at
// 0xd010, a PCI parallel card at 0xe800 whose driver is not loaded, a
// multi-I/O card the kernel has not registered, and other devices' ranges.
class ConfineTest : public ::testing::Test {
protected:
  void SetUp() override {
    System.Parport(0, "888\t1912\n");
    System.Parport(1, "53264\t53272\n");  // 0xd010, high base 0xd018
    System.PciDevice("0000:05:00.0", 0x070102, {{0xE800, 0xE807, TFakeSystem::IoBar}, {0xE400, 0xE407, TFakeSystem::IoBar}});
    System.PciDevice("0000:06:00.0", 0x078000, {{0xC000, 0xC007, TFakeSystem::IoBar}});
    System.PciDevice("0000:00:1f.3", 0x0C0500, {{0xF000, 0xF01F, TFakeSystem::IoBar}});  // SMBus
    System.PciDevice("0000:07:00.0", 0x070100, {{0xB000, 0xB007, TFakeSystem::MemoryBar}});
  }
  std::string Refusal(std::uint16_t Base) const { return DirectRefusal(Base, System.Proc(), System.Sys()); }
  TFakeSystem System;
};

TEST_F(ConfineTest, OnlyTheRegistersOfAParallelPortAreLetThrough) {
  const struct {
    std::uint16_t Base;
    std::string Says;  // empty: let through
  } Cases[] = {
      {0x378, ""},
      {0x278, ""},  // standard, though the kernel lists no port there
      {0x3BC, ""},
      {0x778, ""},   // a high base the kernel lists
      {0xD010, ""},  // a card the kernel lists
      {0xD018, ""},
      {0xE800, ""},  // inside an I/O BAR of a PCI parallel port
      {0xE805, ""},  // its last register 0xe807 is the BAR's last
      {0xE404, ""},
      {0xE806, "its registers 0xe806-0xe808 run past the end of the I/O range 0xe800-0xe807 of the PCI parallel "
               "port 0000:05:00.0"},
      {0xC000, "it lies in the I/O range 0xc000-0xc007 of the PCI device 0000:06:00.0 (a multi-I/O card), on which "
               "the kernel has registered no parallel port"},
      {0x60, "it is no parallel port's address"},   // keyboard controller
      {0x64, "it is no parallel port's address"},   // its command port: 0xfe resets the machine
      {0x70, "it is no parallel port's address"},   // RTC and CMOS
      {0xCF8, "it is no parallel port's address"},  // PCI configuration
      {0xF000, "it is no parallel port's address"},  // an I/O range, but of an SMBus controller
      {0xB000, "it is no parallel port's address"},  // a parallel port's memory BAR: not I/O space
      {0x379, "it is no parallel port's address"},  // a register of a port, not its base
      {0xFFFE, "its registers would run past the end of the I/O space at 0xffff"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(HexAddress(C.Base));
    const std::string Why = Refusal(C.Base);
    if (C.Says.empty()) {
      EXPECT_EQ(Why, "");
      continue;
    }
    EXPECT_THAT(Why, HasSubstr("direct port I/O at " + HexAddress(C.Base) + " refused: " + C.Says));
    for (const std::string& Fact : HowToFindTheCard) EXPECT_THAT(Why, HasSubstr(Fact));
  }
}

// A multi-I/O card is reached once its driver has registered the port.
TEST_F(ConfineTest, AMultiIoCardIsLetThroughOnceTheKernelListsIt) {
  EXPECT_NE(Refusal(0xC000), "");
  System.Parport(2, "49152\t0\n");
  EXPECT_EQ(Refusal(0xC000), "");
  EXPECT_NE(Refusal(0xC003), "") << "the base the kernel lists, not any address of the card";
}

TEST_F(ConfineTest, PciIoRangesComeFromClassAndResource) {
  System.Write("sys/bus/pci/devices/0000:08:00.0/class", "garbage\n");  // skipped, not misread
  System.Write("sys/bus/pci/devices/0000:08:00.0/resource", "0x0000000000000060 0x0000000000000064 0x0000000000040101\n");
  const std::vector<TPciIoRange> Ranges = ScanPciIoRanges(System.Sys());
  ASSERT_EQ(Ranges.size(), 4u);
  EXPECT_EQ(Ranges[0].Device, "0000:00:1f.3");
  EXPECT_EQ(Ranges[1].Device, "0000:05:00.0");
  EXPECT_EQ(Ranges[1].Class, 0x070102u);
  EXPECT_EQ(Ranges[1].First, 0xE400);  // in address order within a device
  EXPECT_EQ(Ranges[2].First, 0xE800);
  EXPECT_EQ(Ranges[2].Last, 0xE807);
  EXPECT_EQ(Ranges[3].Device, "0000:06:00.0");
  EXPECT_TRUE(ScanPciIoRanges(System / "nowhere").empty());
}

TEST(ConfineAnyAddress, OnlyRealRootMayPassIt) {
  EXPECT_EQ(AnyAddressRefusal(0, false), "");
  EXPECT_THAT(AnyAddressRefusal(1000, true), HasSubstr("from file capabilities or setuid"));
  EXPECT_THAT(AnyAddressRefusal(0, true), HasSubstr("from file capabilities or setuid"));
  EXPECT_THAT(AnyAddressRefusal(1000, false), HasSubstr("root only"));
}

// ---- the opening of a port

// Counts what ppdev opens; every node is missing.
class TMissingPpdev : public TPpdevSystem {
public:
  int Open(const std::string& Path) override {
    Opened.push_back(Path);
    errno = ENOENT;
    return -1;
  }
  bool IsParportDevice(const std::string&) override {
    errno = ENOENT;
    return false;
  }
  std::vector<std::string> Opened;
};

class OpenIoTest : public ConfineTest {
protected:
  TIoEnvironment Environment() {
    TIoEnvironment E;
    E.ProcRoot = System.Proc();
    E.DevRoot = System.Dev();
    E.SysRoot = System.Sys();
    E.PpdevSystem = &Ppdev;
    E.SimDir = System.Path.string();
    E.Privileged = &Privileges;
    return E;
  }
  static TOptions Options(std::vector<std::string> Args) {
    Args.insert(Args.begin(), "dalvo");
    const TParseResult R = ParseOptions(Args);
    EXPECT_TRUE(R.Ok) << R.Error;
    return R.Options;
  }
  TFakePrivileges Privileges;
  TMissingPpdev Ppdev;
};

struct TOpenCase {
  const char* Name;
  std::vector<std::string> Args;
  unsigned Uid;
  bool Secure;
  std::vector<std::string> Calls;  // what was asked for, in order
  bool Refused;
  std::string Says;  // in the line
};

void PrintTo(const TOpenCase& C, std::ostream* Os) { *Os << C.Name; }

class OpenIoCaseTest : public OpenIoTest, public ::testing::WithParamInterface<TOpenCase> {};

// Permission is asked for only at addresses that pass, and always before the
// drop; a refusal still drops every privilege and asks for nothing.
TEST_P(OpenIoCaseTest, AsksForPortPermissionOnlyWhereItMay) {
  const TOpenCase& C = GetParam();
  Privileges.Uid = C.Uid;
  Privileges.Secure = C.Secure;
  const TIoChoice Choice = OpenIo(Options(C.Args), Environment());
  EXPECT_EQ(Privileges.Calls, C.Calls);
  EXPECT_EQ(Choice.Refused, C.Refused);
  EXPECT_THAT(Choice.Line, HasSubstr(C.Says));
  if (C.Refused) {
    EXPECT_EQ(Choice.Space, nullptr);
    EXPECT_TRUE(Ppdev.Opened.empty()) << "nothing is opened after a refusal";
  }
  EXPECT_EQ(Choice.Warning, "") << "no --any-address reached beyond a parallel port";
}

const std::vector<std::string> Standard = {"acquire 0x378 0x278 0x3bc", "drop"};
const std::vector<std::string> DropOnly = {"drop"};

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenIoCaseTest,
    ::testing::Values(
        TOpenCase{"DirectAtTheStandardAddresses", {"--io=direct"}, 1000, true, Standard, false,
                  "--io=direct: port I/O needs CAP_SYS_RAWIO"},
        TOpenCase{"AutoAsksToo", {}, 1000, true, Standard, false, "direct: port I/O needs CAP_SYS_RAWIO"},
        TOpenCase{"MapToACardTheKernelLists", {"--io=direct", "--map=0x378=0xd010"}, 1000, true,
                  {"acquire 0xd010 0x278 0x3bc", "drop"}, false, "--io=direct"},
        TOpenCase{"MapIntoAPciParallelBar", {"--io=direct", "--map=0x278=0xe804"}, 1000, true,
                  {"acquire 0x378 0xe804 0x3bc", "drop"}, false, "--io=direct"},
        TOpenCase{"MapToTheKeyboardController", {"--io=direct", "--map=0x378=0x64"}, 1000, true, DropOnly, true,
                  "direct port I/O at 0x64 refused: it is no parallel port's address"},
        TOpenCase{"AutoMapToTheRtc", {"--map=0x3bc=0x70"}, 1000, true, DropOnly, true, "direct port I/O at 0x70 refused"},
        TOpenCase{"MapToPciConfiguration", {"--io=direct", "--map=0x378=0xcf8"}, 0, false, DropOnly, true,
                  "direct port I/O at 0xcf8 refused"},
        TOpenCase{"MapAcrossABarsEnd", {"--io=direct", "--map=0x378=0xe806"}, 1000, true, DropOnly, true,
                  "run past the end of the I/O range 0xe800-0xe807"},
        TOpenCase{"UnregisteredMultiIoCard", {"--io=direct", "--map=0x378=0xc000"}, 1000, true, DropOnly, true,
                  "on which the kernel has registered no parallel port"},
        TOpenCase{"PpdevNeverAsksForPortPermission", {"--io=ppdev", "--map=0x378=0x64"}, 1000, true, DropOnly,
                  false, "--io=ppdev: no parallel port reachable"},
        TOpenCase{"AnyAddressUnderFileCapabilities", {"--io=direct", "--any-address", "--map=0x378=0x64"}, 1000,
                  true, DropOnly, true, "--any-address refused: this program has its privilege from file capabilities"},
        TOpenCase{"AnyAddressAsAUser", {"--io=direct", "--any-address", "--map=0x378=0x64"}, 1000, false, DropOnly,
                  true, "--any-address is for root only"},
        TOpenCase{"AnyAddressIsRefusedWhateverTheBackEnd", {"--io=ppdev", "--any-address"}, 1000, true, DropOnly,
                  true, "--any-address refused"},
        TOpenCase{"AnyAddressAsRealRoot", {"--io=direct", "--any-address", "--map=0x378=0x64"}, 0, false,
                  {"acquire 0x64 0x278 0x3bc", "drop"}, false, "--io=direct: port I/O needs CAP_SYS_RAWIO"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Real root's --any-address warns once direct port I/O goes beyond a
// parallel port, and only then.
TEST_F(OpenIoTest, RealRootsAnyAddressWarns) {
  Privileges.Uid = 0;
  Privileges.Secure = false;
  Privileges.Grant = true;
  TIoChoice Choice = OpenIo(Options({"--io=direct", "--any-address", "--map=0x378=0x64"}), Environment());
  ASSERT_NE(Choice.Space, nullptr) << Choice.Line;
  EXPECT_EQ(Choice.Kind, TBackEndKind::Direct);
  EXPECT_THAT(Choice.Warning, HasSubstr("warning: --any-address: direct port I/O at 0x64, which nothing shows to be a "
                                        "parallel port"));
  EXPECT_EQ(Choice.Space->In(0x378), 0xFF) << "the stand-in holds no real permission";

  Choice = OpenIo(Options({"--io=direct", "--any-address", "--map=0x378=0xd010"}), Environment());
  ASSERT_NE(Choice.Space, nullptr) << Choice.Line;
  EXPECT_EQ(Choice.Warning, "");
}

// The access log and the simulated port's file are the user's: they are
// opened only once every privilege is gone.
TEST_F(OpenIoTest, UserNamedFilesAreOpenedAfterTheDrop) {
  const std::string Log = System / "io.log";
  const std::string Sim = SimFilePath(System.Path.string(), "");
  bool ExistedAtDrop = true;
  Privileges.AtDrop = [&] { ExistedAtDrop = std::filesystem::exists(Log) || std::filesystem::exists(Sim); };
  TIoChoice Choice = OpenIo(Options({"--io=sim", "--io-log=" + Log}), Environment());
  ASSERT_NE(Choice.Space, nullptr) << Choice.Line;
  EXPECT_FALSE(ExistedAtDrop);
  EXPECT_TRUE(std::filesystem::exists(Log));
  EXPECT_TRUE(std::filesystem::exists(Sim));
}

// A privilege that can't be given up ends it: nothing is chosen or opened.
TEST_F(OpenIoTest, APrivilegeThatStaysEndsItBeforeAnythingIsOpened) {
  Privileges.DropFails = true;
  const std::string Log = System / "io.log";
  const TIoChoice Choice = OpenIo(Options({"--io-log=" + Log}), Environment());
  EXPECT_TRUE(Choice.PrivilegesKept);
  EXPECT_EQ(Choice.Space, nullptr);
  EXPECT_EQ(Choice.Line, "cannot drop capabilities: Operation not permitted");
  EXPECT_TRUE(Ppdev.Opened.empty());
  EXPECT_FALSE(std::filesystem::exists(Log));
}

// `ports`: direct port I/O is asked for and given back, whatever the back
// end, and no port is opened.
TEST_F(OpenIoTest, PermissionOnlyOpensNoPort) {
  TIoEnvironment E = Environment();
  E.PermissionOnly = true;
  for (const bool Grant : {false, true}) {
    Privileges.Calls.clear();
    Privileges.Grant = Grant;
    const TIoChoice Choice = OpenIo(Options({"--io=ppdev"}), E);
    EXPECT_EQ(Privileges.Calls, Standard);
    EXPECT_EQ(Choice.Space, nullptr);
    EXPECT_EQ(Choice.DirectProblem, Grant ? "" : "port I/O needs CAP_SYS_RAWIO");
  }
  EXPECT_TRUE(Ppdev.Opened.empty());
  const TIoChoice Refused = OpenIo(Options({"--map=0x378=0x64"}), E);
  EXPECT_TRUE(Refused.Refused);
}

}  // namespace
