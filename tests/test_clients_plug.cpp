// Programs nobody here wrote driving the devices on the simulated port's
// plug through dalvoctl run, each test on a port of its own: OpenOCD and
// urjtag finding a JTAG chain through the cables whose pins the presets
// copy (and finding nothing through the wrong ones), flashrom's RayeR
// driver by its own port I/O and a pyparallel script bit-banging the SPI
// flash, an HD44780 LCD written on lcdproc's wiring as dalvoctl plug show
// prints and draws it, a printer fed through ppdev's write(2), sigrok-cli
// decoding the records; and the faults: two processes taking one chain in
// turn or at once, and a plug swapped under a program scanning in a loop.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lcdpicture.h"
#include "shell.h"
#include "temp_dir.h"

namespace {

std::string Bytes(std::size_t Count, std::uint32_t Seed) {
  std::mt19937 Random(Seed);
  std::string B(Count, '\0');
  for (char& C : B) C = static_cast<char>(Random() & 0xFF);
  return B;
}

void WriteFile(const std::string& Path, const std::string& Data) {
  std::ofstream(Path, std::ios::binary) << Data;
}

bool Has(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

class PlugClients : public ::testing::Test {
protected:
  void SetUp() override {
    // The simulated port of this test alone: its own runtime folder.
    ::setenv("XDG_RUNTIME_DIR", Dir.Path.c_str(), 1);
  }
  // dalvoctl on this test's port.
  std::string Ctl() const { return std::string(DALVOCTL) + " --io=sim@plugclients"; }
  // dalvoctl run on that port, ended if it runs away. Where the preload
  // library is built with the sanitizers, a client built without them
  // needs their runtime loaded first and told not to insist on coming
  // first; a client doing its own port I/O also keeps the runtime's SIGSEGV
  // handler out of the way of the trap's. The clients' leaks are theirs.
  std::string Run(const std::string& Options = "", bool DirectIo = false) const {
    std::string Env;
#ifdef DALVO_ASAN_RUNTIME
    Env = std::string("env LD_PRELOAD=" DALVO_ASAN_RUNTIME " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0") +
          (DirectIo ? ":handle_segv=0 " : " ");
#else
    (void)DirectIo;
#endif
    return "timeout -k 10 240 " + Env + Ctl() + " run " + Options + " --";
  }
  static bool HavePyparallel() {
    return ::access("/usr/bin/python3", X_OK) == 0 && Shell("/usr/bin/python3 -c 'import parallel'").Status == 0;
  }
  std::string Script(const std::string& Name, const std::string& Text) const {
    Dir.Write(Name, Text);
    return "/usr/bin/python3 " + Dir / Name;
  }
  // An example plug file of data/plugs, copied here (its images and
  // printouts are made beside it), with the first From put To.
  std::string Example(const std::string& Name, const std::string& From = "", const std::string& To = "") const {
    std::string Text = Slurp(std::string(DALVO_SOURCE_DIR) + "/data/plugs/" + Name);
    if (!From.empty()) Text.replace(Text.find(From), From.size(), To);
    const std::string Path = Dir / Name;
    WriteFile(Path, Text);
    return Path;
  }
  // The example's two-TAP chain on the cable Cable.
  std::string Chain(const std::string& Cable) const {
    return Example("openocd-wiggler.toml", "cable = \"wiggler\"", "cable = \"" + Cable + "\"");
  }
  std::string In() const { return "cd " + Dir.Path.string() + " && "; }
  TTempDir Dir;
};

#define NEED(Program)                                                                        \
  do {                                                                                       \
    if (!Have(Program)) GTEST_SKIP() << Program " is not installed (make deps installs it)"; \
  } while (0)
#define NEED_PYPARALLEL()                                                                                \
  do {                                                                                                   \
    if (!HavePyparallel()) GTEST_SKIP() << "python3-parallel is not installed (make deps installs it)"; \
  } while (0)

// ---- OpenOCD's parport driver

struct TOpenOcdCase {
  const char* Name;
  const char* PlugCable;    // the preset on the plug
  const char* OpenOcdCable; // parport cable: OpenOCD 0.12's table of pins
  bool Finds;
};

// OpenOCD's wiggler, wiggler2 (the same pins and an LED on D5) and dlc5
// drive the lines the presets name; a driver for another cable finds
// nothing, and wiggler_ntrst_inverted holds the chain in reset through
// the Wiggler's nTRST (D4, driven low while it means TRST released).
const TOpenOcdCase OpenOcdCases[] = {
    {"Wiggler", "wiggler", "wiggler", true},
    {"Wiggler2OnAWiggler", "wiggler", "wiggler2", true},
    {"Dlc5", "dlc5", "dlc5", true},
    {"WigglerOnADlc5", "dlc5", "wiggler", false},
    {"Dlc5OnAWiggler", "wiggler", "dlc5", false},
    {"NtrstInvertedHoldsTheChainInReset", "wiggler", "wiggler_ntrst_inverted", false},
};

class OpenOcd : public PlugClients, public ::testing::WithParamInterface<TOpenOcdCase> {};

// scan_chain's table: index, name, enabled, IDCODE, expected, IR length.
std::vector<std::pair<std::string, int>> ScanChainRows(const std::string& Output) {
  static const std::regex Row(R"(\n\s*\d+\s+\S+\s+[YN]\s+(0x[0-9a-f]{8})\s+0x[0-9a-f]{8}\s+(\d+)\s)");
  std::vector<std::pair<std::string, int>> Rows;
  for (std::sregex_iterator I(Output.begin(), Output.end(), Row), End; I != End; ++I)
    Rows.push_back({(*I)[1].str(), std::stoi((*I)[2].str())});
  return Rows;
}

TEST_P(OpenOcd, ScanChainFindsBothTapsThroughTheMatchingCableOnly) {
  NEED("openocd");
  const TOpenOcdCase& C = GetParam();
  const std::string Plug = Chain(C.PlugCable);
  const TShell R = Shell(In() + Run("--plug " + Plug) + " openocd -c 'adapter driver parport' -c 'parport cable " +
                         C.OpenOcdCable + "' -c 'parport port 0' -c 'adapter speed 1000' -c 'transport select jtag'"
                         " -c init -c scan_chain -c shutdown");
  ASSERT_TRUE(Has(R.Output, "shutdown command invoked")) << R.Output;
  const auto Rows = ScanChainRows(R.Output);
  if (C.Finds) {
    EXPECT_TRUE(Has(R.Output, "tap/device found: 0x05045093 (mfg: 0x049 (Xilinx), part: 0x5045")) << R.Output;
    EXPECT_TRUE(Has(R.Output, "tap/device found: 0x01414093 (mfg: 0x049 (Xilinx), part: 0x1414")) << R.Output;
    // Nearest TDO first: the platform flash's 8-bit IR, the FPGA's 6-bit.
    EXPECT_EQ(Rows, (std::vector<std::pair<std::string, int>>{{"0x05045093", 8}, {"0x01414093", 6}})) << R.Output;
  } else {
    EXPECT_FALSE(Has(R.Output, "tap/device found")) << R.Output;
    EXPECT_TRUE(Has(R.Output, "JTAG scan chain interrogation failed")) << R.Output;
    EXPECT_TRUE(Rows.empty()) << R.Output;
  }
}

INSTANTIATE_TEST_SUITE_P(Cables, OpenOcd, ::testing::ValuesIn(OpenOcdCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- urjtag

struct TUrjtagCase {
  const char* UrjtagCable;
  const char* PlugCable;
};
const TUrjtagCase UrjtagCases[] = {{"DLC5", "dlc5"}, {"WIGGLER", "wiggler"}};

class Urjtag : public PlugClients, public ::testing::WithParamInterface<TUrjtagCase> {};

TEST_P(Urjtag, DetectNamesTheChainAndItsFirstPartFromItsDatabase) {
  NEED("jtag");
  const TUrjtagCase& C = GetParam();
  const std::string Plug = Chain(C.PlugCable);
  // Debian's urjtag 0.10 (r2007) dies of SIGSEGV or SIGBUS on reading any
  // file through its include path, and detect includes each part's file
  // after printing its name: a urjtag that can include an empty file
  // must name both parts and exit 0; one that can't is held to what it
  // prints before it reads the first part's file.
  Dir.Write("empty.jtag", "# nothing\n");
  Dir.Write("include.jtag", "include " + Dir / "empty.jtag" + "\nquit\n");
  const bool IncludeWorks = Shell("cd " + Dir.Path.string() + " && timeout 60 jtag -n -q include.jtag").Status == 0;

  Dir.Write("detect.jtag", std::string("cable ") + C.UrjtagCable + " ppdev /dev/parport0\ndetect\nquit\n");
  const TShell R = Shell(In() + Run("--plug " + Plug) + " jtag -n -q detect.jtag");
  EXPECT_TRUE(Has(R.Output, "Chain length: 2")) << R.Output;
  EXPECT_TRUE(Has(R.Output, "IR length: 14")) << R.Output;  // 8 + 6
  EXPECT_TRUE(Has(R.Output, "Device Id: 00000101000001000101000010010011 (0x05045093)")) << R.Output;
  EXPECT_TRUE(std::regex_search(R.Output, std::regex(R"(Manufacturer: Xilinx \(0x093\)\n\s*Part\(0\):\s+xcf02s )")))
      << R.Output;
  if (IncludeWorks) {
    EXPECT_EQ(R.Status, 0) << R.Output;
    EXPECT_TRUE(Has(R.Output, "(0x01414093)")) << R.Output;
    EXPECT_TRUE(std::regex_search(R.Output, std::regex(R"(Part\(1\):\s+xc3s200 )"))) << R.Output;
  }
}

INSTANTIATE_TEST_SUITE_P(Cables, Urjtag, ::testing::ValuesIn(UrjtagCases),
                         [](const auto& Info) { return std::string(Info.param.UrjtagCable); });

// ---- JTAG through ppdev's ioctls, from Python

// The Wiggler's lines driven through ppdev's ioctls with nothing else
// written (pyparallel's Parallel() writes 0 to the data lines on opening,
// which asserts the Wiggler's nTRST). TDO is on Busy, read inverted.
constexpr const char* WigglerPy = R"(
import fcntl, os
from parallel.parallelppdev import PPCLAIM, PPRELEASE, PPWDATA, PPRSTATUS
TCK, TMS, TDI, NTRST = 0x04, 0x02, 0x08, 0x10
class Wiggler:
    def __init__(self):
        self.fd = os.open('/dev/parport0', os.O_RDWR)
    def claim(self):
        fcntl.ioctl(self.fd, PPCLAIM)
    def release(self):
        fcntl.ioctl(self.fd, PPRELEASE)
    def clock(self, tms, tdi=1):
        # TCK low with the new TMS and TDI, TDO read, TCK high.
        d = NTRST | (TMS if tms else 0) | (TDI if tdi else 0)
        fcntl.ioctl(self.fd, PPWDATA, bytes([d]))
        tdo = fcntl.ioctl(self.fd, PPRSTATUS, b'\0')[0] >> 7 ^ 1
        fcntl.ioctl(self.fd, PPWDATA, bytes([d | TCK]))
        return tdo
    def shift(self, n):
        return sum(self.clock(0) << i for i in range(n))
    def to_shift_dr(self):
        for tms in (1, 1, 1, 1, 1, 0, 1, 0, 0):  # reset, idle, select, capture, shift
            self.clock(tms)
    def to_idle(self):
        for tms in (1, 1, 0):  # exit1, update, idle
            self.clock(tms)
    def idcodes(self):
        # After reset each TAP's DR is its IDCODE; ones shifted in follow them.
        self.to_shift_dr()
        words = []
        while len(words) < 8:
            w = self.shift(32)
            if w == 0xffffffff:
                break
            words.append(w)
        self.to_idle()
        return ' '.join('%#010x' % w for w in words)
)";

TEST_F(PlugClients, TwoProcessesTakingTheChainInTurnFindItWhereTheOtherLeftIt) {
  NEED_PYPARALLEL();
  Dir.Write("wiggler.py", WigglerPy);
  ASSERT_EQ(Shell(Ctl() + " plug load " + Example("openocd-wiggler.toml")).Status, 0);
  // The first takes the chain into Shift-DR and leaves with 16 bits shifted
  // out; the second shifts the other 48 without resetting the chain.
  const TShell First = Shell(Run() + " " + Script("first.py", R"(
from wiggler import Wiggler
w = Wiggler()
w.claim()
w.to_shift_dr()
print('low %#06x' % w.shift(16))
)"));
  ASSERT_EQ(First.Status, 0) << First.Output;
  const TShell Between = Shell(Ctl() + " plug show");
  EXPECT_TRUE(std::regex_search(Between.Output, std::regex(R"(tap 0\t.*state Shift-DR\t)"))) << Between.Output;
  EXPECT_TRUE(std::regex_search(Between.Output, std::regex(R"(tap 1\t.*state Shift-DR\t)"))) << Between.Output;
  const TShell Second = Shell(Run() + " " + Script("second.py", R"(
from wiggler import Wiggler
w = Wiggler()
w.claim()
print('high %#014x' % w.shift(48))
w.to_idle()
)"));
  ASSERT_EQ(Second.Status, 0) << Second.Output;
  const auto Low = First.Output.find("low 0x");
  const auto High = Second.Output.find("high 0x");
  ASSERT_NE(Low, std::string::npos) << First.Output;
  ASSERT_NE(High, std::string::npos) << Second.Output;
  const std::uint64_t Dr = std::stoull(First.Output.substr(Low + 4, 6), nullptr, 16) |
                           std::stoull(Second.Output.substr(High + 5, 14), nullptr, 16) << 16;
  EXPECT_EQ(Dr, 0x0141409305045093u) << First.Output << Second.Output;
  const TShell After = Shell(Ctl() + " plug show");
  EXPECT_TRUE(std::regex_search(After.Output, std::regex(R"(tap 1\t.*state Run-Test/Idle\t)"))) << After.Output;
}

TEST_F(PlugClients, TwoProgramsScanningAtOnceEachUnderItsClaimAlwaysFindTheWholeChain) {
  NEED_PYPARALLEL();
  Dir.Write("wiggler.py", WigglerPy);
  ASSERT_EQ(Shell(Ctl() + " plug load " + Example("openocd-wiggler.toml")).Status, 0);
  const std::string Scanner = Script("scan.py", R"(
import sys
from wiggler import Wiggler
w = Wiggler()
for i in range(40):
    w.claim()
    print(sys.argv[1], w.idcodes(), flush=True)
    w.release()
)");
  const TShell R = Shell(Run() + " " + Scanner + " a > " + Dir / "a.txt" + " & a=$!; " + Run() + " " + Scanner +
                         " b > " + Dir / "b.txt" + "; wait $a");
  EXPECT_EQ(R.Status, 0) << R.Output;
  for (const char* Who : {"a", "b"}) {
    const std::string Lines = Slurp(Dir / (std::string(Who) + ".txt"));
    std::string Expected;
    for (int I = 0; I < 40; ++I) Expected += std::string(Who) + " 0x05045093 0x01414093\n";
    EXPECT_EQ(Lines, Expected) << R.Output;
  }
}

// A plug swapped while a program scans in a loop: the swapper takes the
// port's claim around each dalvoctl plug load, so every scan runs on one
// plug, and finds that plug's chain whole, never TAPs of both or the old
// chain's state on the new wiring.
TEST_F(PlugClients, APlugSwappedUnderAScanningProgramIsSeenWholeByEveryScan) {
  NEED_PYPARALLEL();
  Dir.Write("wiggler.py", WigglerPy);
  const std::string Two = Example("openocd-wiggler.toml");
  const std::string One = Dir / "one.toml";
  WriteFile(One, "[[jtag]]\ncable = \"wiggler\"\ntaps = [ { idcode = 0x59604093, ir = 8 } ]\n");
  ASSERT_EQ(Shell(Ctl() + " plug load " + Two).Status, 0);
  const std::string Count = Dir / "count", Done = Dir / "done";
  const std::string Scanner = Script("scan.py", R"(
import os, sys
from wiggler import Wiggler
w = Wiggler()
n = 0
while not os.path.exists(sys.argv[2]):
    w.claim()
    print(w.idcodes(), flush=True)
    w.release()
    n += 1
    with open(sys.argv[1] + '.new', 'w') as f: f.write(str(n))
    os.replace(sys.argv[1] + '.new', sys.argv[1])
)");
  const std::string Swapper = Script("swap.py", R"(
import fcntl, os, subprocess, sys, time
from parallel.parallelppdev import PPCLAIM, PPRELEASE
count, done, plugs, ctl = sys.argv[1], sys.argv[2], sys.argv[3:5], sys.argv[5:]
env = dict(os.environ)
env.pop('LD_PRELOAD', None)
def scans():
    try:
        return int(open(count).read())
    except (FileNotFoundError, ValueError):
        return 0
fd = os.open('/dev/parport0', os.O_RDWR)
for i in range(12):
    seen = scans()
    deadline = time.monotonic() + 60
    while scans() <= seen and time.monotonic() < deadline:
        time.sleep(0.01)
    fcntl.ioctl(fd, PPCLAIM)
    subprocess.run(ctl + ['plug', 'load', plugs[i % 2]], check=True, env=env, stdout=subprocess.DEVNULL)
    fcntl.ioctl(fd, PPRELEASE)
seen = scans()
deadline = time.monotonic() + 60
while scans() <= seen and time.monotonic() < deadline:
    time.sleep(0.01)
open(done, 'w').close()
)");
  // The scanner stops once the swapper is done, whether it did its part.
  const TShell R = Shell(Run() + " " + Scanner + " " + Count + " " + Done + " > " + Dir / "scans.txt" + " & s=$!; " +
                         Run() + " " + Swapper + " " + Count + " " + Done + " " + One + " " + Two + " " + Ctl() +
                         "; w=$?; touch " + Done + "; wait $s && exit $w");
  EXPECT_EQ(R.Status, 0) << R.Output;
  const std::string Scans = Slurp(Dir / "scans.txt");
  std::map<std::string, int> Seen;
  std::istringstream Lines(Scans);
  for (std::string Line; std::getline(Lines, Line);) ++Seen[Line];
  std::set<std::string> Kinds;
  for (const auto& [Line, N] : Seen) Kinds.insert(Line);
  EXPECT_EQ(Kinds, (std::set<std::string>{"0x05045093 0x01414093", "0x59604093"})) << Scans;
  // Twelve swaps, each after a scan of the plug before.
  EXPECT_GE(Seen["0x59604093"], 6) << Scans;
  EXPECT_GE(Seen["0x05045093 0x01414093"], 6) << Scans;
}

// A program killed at any moment of its scans, the claim and perhaps the
// plug's lock held: the next program finds the chain whole (OpenOCD
// resets it through TMS, as it must after any earlier user).
TEST_F(PlugClients, AScannerKilledMidScanLeavesTheChainToTheNextProgram) {
  NEED_PYPARALLEL();
  NEED("openocd");
  Dir.Write("wiggler.py", WigglerPy);
  ASSERT_EQ(Shell(Ctl() + " plug load " + Example("openocd-wiggler.toml")).Status, 0);
  const std::string Pid = Dir / "pid", Going = Dir / "going";
  const std::string Scanner = Script("scan.py", R"(
import os, sys
from wiggler import Wiggler
open(sys.argv[1], 'w').write(str(os.getpid()))
w = Wiggler()
w.claim()
n = 0
while w.idcodes() == '0x05045093 0x01414093':
    n += 1
    if n == 20:
        open(sys.argv[2], 'w').close()
print('wrong chain')
)");
  const TShell K = Shell(Run() + " " + Scanner + " " + Pid + " " + Going + " & s=$!; for i in $(seq 600); do [ -e " +
                         Going + " ] && break; sleep 0.1; done; kill -9 $(cat " + Pid + "); wait $s");
  EXPECT_FALSE(Has(K.Output, "wrong chain")) << K.Output;
  ASSERT_TRUE(std::filesystem::exists(Going)) << K.Output;
  const TShell R = Shell(In() + Run() + " openocd -c 'adapter driver parport' -c 'parport cable wiggler'"
                         " -c 'parport port 0' -c 'adapter speed 1000' -c 'transport select jtag'"
                         " -c init -c scan_chain -c shutdown");
  EXPECT_EQ(ScanChainRows(R.Output), (std::vector<std::pair<std::string, int>>{{"0x05045093", 8}, {"0x01414093", 6}}))
      << R.Output;
}

// ---- The SPI flash on RayeR's cable, bit-banged from Python

// RayeR's SPIPGM: /CS D5, SCK D6, MOSI D7, MISO nAck. Mode 0, MISO read
// while SCK is low, before the rising edge that takes MOSI (so a record
// of the reads holds each bit before the edge the decoder samples on).
constexpr const char* RayerSessionPy = R"(
import sys, time, parallel
CS, SCK, MOSI = 0x20, 0x40, 0x80
p = parallel.Parallel()
p.setData(CS)
def xfer(out, n_in=0):
    p.setData(0)
    got = bytearray()
    for b in list(out) + [0] * n_in:
        r = 0
        for i in range(7, -1, -1):
            d = MOSI if b >> i & 1 else 0
            p.setData(d)
            r = r << 1 | int(p.getInAcknowledge())
            p.setData(d | SCK)
        got.append(r)
    p.setData(CS)
    return bytes(got[len(out):])
def at(a): return [a >> 16 & 255, a >> 8 & 255, a & 255]
def status(): return xfer([0x05], 1)[0]
def wait_ready():
    deadline = time.monotonic() + 30
    while status() & 1:
        if time.monotonic() > deadline: sys.exit('WIP never cleared')
print('rdid', xfer([0x9f], 3).hex())
print('status', '%#04x' % status())
page = bytes(range(256))
before = xfer([0x03] + at(0x1000), 16)
xfer([0x02] + at(0x1000) + list(page))
print('unarmed program', 'ignored' if xfer([0x03] + at(0x1000), 16) == before else 'taken')
xfer([0x06])
print('armed status', '%#04x' % status())
xfer([0x20] + at(0x1000))
wait_ready()
print('after erase', '%#04x' % status(), xfer([0x03] + at(0x1000), 16).hex())
xfer([0x06])
xfer([0x02] + at(0x1000) + list(page))
wait_ready()
print('read back', 'same' if xfer([0x03] + at(0x1000), 256) == page else 'different')
)";

class SpiFlash : public PlugClients {
protected:
  // The example plug's W25Q64 with an image of random bytes; the session
  // run on it, recorded into Record when given.
  TShell Session(const std::string& Record = "") {
    Image = Bytes(8 << 20, 7);
    WriteFile(Dir / "w25q64.bin", Image);
    return Shell(In() + Run("--plug " + Example("rayer-w25q64.toml") + (Record.empty() ? "" : " --record " + Record)) +
                 " " + Script("session.py", RayerSessionPy));
  }
  std::string Image;
};

TEST_F(SpiFlash, PyparallelIdentifiesErasesProgramsAndReadsBackAndTheImageHoldsWhatItWrote) {
  NEED_PYPARALLEL();
  const TShell R = Session();
  EXPECT_EQ(R.Status, 0) << R.Output;
  const auto At = R.Output.find("rdid");
  ASSERT_NE(At, std::string::npos) << R.Output;
  EXPECT_EQ(R.Output.substr(At),
            "rdid ef4017\nstatus 0x00\nunarmed program ignored\narmed status 0x02\n"
            "after erase 0x00 ffffffffffffffffffffffffffffffff\nread back same\n");
  // The 4 KiB sector erased, its first page programmed, the rest as it was.
  std::string Expected = Image;
  Expected.replace(0x1000, 0x1000, std::string(0x1000, '\xff'));
  for (int I = 0; I < 256; ++I) Expected[0x1000 + I] = static_cast<char>(I);
  const std::string After = Slurp(Dir / "w25q64.bin");
  ASSERT_EQ(After.size(), Expected.size());
  EXPECT_TRUE(After == Expected) << "the image differs from what the session wrote";
}

TEST_F(SpiFlash, SigroksSpiFlashDecoderReadsTheSessionsCommandsFromTheRecord) {
  NEED_PYPARALLEL();
  NEED("sigrok-cli");
  const std::string Record = Dir / "spi.vcd";
  ASSERT_EQ(Session(Record).Status, 0);
  const TShell D = Shell("timeout 120 sigrok-cli -I vcd:compress=1000 -i " + Record +
                         " -P spi:clk=D6:mosi=D7:miso=nAck:cs=D5,spiflash -A spiflash");
  ASSERT_EQ(D.Status, 0) << D.Output;
  std::string Page;
  for (int I = 0; I < 256; ++I) {
    char B[4];
    std::snprintf(B, sizeof B, "%s%02x", I ? " " : "", I);
    Page += B;
  }
  for (const std::string& Line :
       {std::string("Command: Read identification (RDID)"), std::string("Manufacturer ID: 0xef"),
        std::string("Memory type: 0x40"), std::string("Device ID: 0x17"), std::string("Command: Write enable (WREN)"),
        std::string("Erase sector 4096 (0x001000)"),
        std::string("Read data (addr 0x001000, 16 bytes): ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff"),
        "Page program (addr 0x001000, 256 bytes): " + Page, "Read data (addr 0x001000, 256 bytes): " + Page})
    EXPECT_TRUE(Has(D.Output, "spiflash-1: " + Line + "\n")) << Line << "\n" << D.Output;
}

// ---- sigrok's JTAG decoder on OpenOCD's record

TEST_F(PlugClients, SigroksJtagDecoderShiftsBothIdcodesOutOfOpenOcdsRecord) {
  NEED("openocd");
  NEED("sigrok-cli");
  const std::string Record = Dir / "jtag.vcd";
  const TShell R = Shell(In() + Run("--plug " + Example("openocd-wiggler.toml") + " --record " + Record) +
                         " openocd -c 'adapter driver parport' -c 'parport cable wiggler' -c 'parport port 0'"
                         " -c 'adapter speed 1000' -c 'transport select jtag' -c init -c shutdown");
  ASSERT_TRUE(Has(R.Output, "tap/device found: 0x01414093")) << R.Output;
  const TShell D = Shell("timeout 120 sigrok-cli -I vcd:compress=1000 -i " + Record +
                         " -P jtag:tdi=D3:tck=D2:tms=D1:tdo=Busy -A jtag=bitstrings-tdo");
  ASSERT_EQ(D.Status, 0) << D.Output;
  // OpenOCD's first DR scan after reset: the two IDCODEs, then the ones it
  // shifted in; its IR scan: each TAP's capture value (01), 8 and 6 bits.
  EXPECT_TRUE(std::regex_search(D.Output, std::regex(R"(DR TDO: 1+00000001010000010100000010010011)"
                                                     R"(00000101000001000101000010010011 \(0x[f]*0141409305045093\))")))
      << D.Output;
  EXPECT_TRUE(std::regex_search(D.Output, std::regex(R"(IR TDO: 1*00000100000001 \()"))) << D.Output;
}

// ---- The LCD on lcdproc's 4-bit wiring

constexpr const char* LcdPy = R"(
import sys, time, parallel
# D0-D3 to the module's D4-D7, RS D4, E D6, RW grounded: no busy flag to
# read, so each instruction is given well over its execution time.
RS, E = 0x10, 0x40
p = parallel.Parallel()
def nibble(n, rs):
    p.setData(n | rs); p.setData(n | rs | E); p.setData(n | rs)
def write(b, rs=0, wait=0.001):
    nibble(b >> 4, rs); nibble(b & 15, rs); time.sleep(wait)
time.sleep(0.05)
for n in (3, 3, 3, 2):
    nibble(n, 0); time.sleep(0.005)
for i in (0x28, 0x08, 0x01, 0x06, 0x0c):  # 2 lines, off, clear, entry, on
    write(i, wait=0.005)
for addr, text in ((0x00, sys.argv[1]), (0x40, sys.argv[2])):
    write(0x80 | addr)
    for c in text.encode():
        write(c, RS)
)";

struct TPng {
  unsigned Width = 0, Height = 0;
  std::vector<std::uint8_t> Rgb;
  std::string Error;
};

TPng ReadPng(const std::string& Path) {
  TPng P;
  png_image Image{};
  Image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&Image, Path.c_str())) {
    P.Error = Image.message;
    return P;
  }
  Image.format = PNG_FORMAT_RGB;
  P.Width = Image.width;
  P.Height = Image.height;
  P.Rgb.resize(PNG_IMAGE_SIZE(Image));
  if (!png_image_finish_read(&Image, nullptr, P.Rgb.data(), 0, nullptr)) P.Error = Image.message;
  return P;
}

TEST_F(PlugClients, AnLcdWrittenOnLcdprocsWiringShowsItsLinesInPlugShowAndItsPicture) {
  NEED_PYPARALLEL();
  const std::array<std::string, 4> Lines = {"Hello, Dalvo", "4-bit: lcdproc's", "", ""};
  const TShell R = Shell(In() + Run("--plug " + Example("lcd-20x4.toml")) + " " + Script("lcd.py", LcdPy) + " '" +
                         Lines[0] + "' \"" + Lines[1] + "\"");
  ASSERT_EQ(R.Status, 0) << R.Output;
  const TShell Show = Shell(Ctl() + " plug show --png " + Dir / "lcd.png");
  ASSERT_EQ(Show.Status, 0) << Show.Output;
  for (const std::string& Line : Lines)
    EXPECT_TRUE(Has(Show.Output, "\n  │" + Line + std::string(20 - Line.size(), ' ') + "│\n"))
        << Line << "\n" << Show.Output;
  EXPECT_TRUE(Has(Show.Output, "display on")) << Show.Output;

  // The picture: 20x4 cells of 5x8 dots, lit where a character is.
  const TPng Png = ReadPng(Dir / "lcd.png");
  ASSERT_EQ(Png.Error, "");
  const unsigned CellWidth = 5 * LcdDotSize + 4 * LcdDotGap, CellHeight = 8 * LcdDotSize + 7 * LcdDotGap;
  EXPECT_EQ(Png.Width, 2 * LcdMargin + 20 * CellWidth + 19 * LcdCellGapX);
  EXPECT_EQ(Png.Height, 2 * LcdMargin + 4 * CellHeight + 3 * LcdCellGapY);
  ASSERT_EQ(Png.Rgb.size(), std::size_t{Png.Width} * Png.Height * 3);
  const TLcdPalette Palette = LcdPalette(THd44780Backlight::YellowGreen);
  for (unsigned Row = 0; Row < 4; ++Row)
    for (unsigned Column = 0; Column < 20; ++Column) {
      int Lit = 0, Unlit = 0;
      for (unsigned Y = 0; Y < 8; ++Y)
        for (unsigned X = 0; X < 5; ++X) {
          const TLcdPoint O = LcdDotOrigin(Row, Column, Y, X);
          const std::uint8_t* Pixel = &Png.Rgb[(std::size_t{O.Y} * Png.Width + O.X) * 3];
          const TRgb Colour{Pixel[0], Pixel[1], Pixel[2]};
          Lit += Colour == Palette.Lit;
          Unlit += Colour == Palette.Unlit;
        }
      const bool Character = Column < Lines[Row].size() && Lines[Row][Column] != ' ';
      EXPECT_EQ(Lit + Unlit, 40) << "row " << Row << " column " << Column;
      EXPECT_EQ(Lit > 0, Character) << "row " << Row << " column " << Column;
    }
}

// ---- The printer

TEST_F(PlugClients, CatToTheDeviceFailsAsOnPpdevForItNeverClaimsThePort) {
  const std::string Plug = Example("printer.toml");
  Dir.Write("page.txt", "a page\n");
  const TShell R = Shell(In() + Run("--plug " + Plug) + " sh -c 'cat page.txt > /dev/parport0'");
  EXPECT_NE(R.Status, 0) << R.Output;
  EXPECT_TRUE(Has(R.Output, "Invalid argument")) << R.Output;
  EXPECT_EQ(Slurp(Dir / "printout.bin"), "");
}

TEST_F(PlugClients, APrintClientsWriteLandsWholeInThePrintersOutputFile) {
  const std::string Plug = Example("printer.toml");
  std::string Page = "Every byte value, twice, then a line of text:\n";
  for (int Twice = 0; Twice < 2; ++Twice)
    for (int B = 0; B < 256; ++B) Page += static_cast<char>(B);
  Page += "\fthe end\r\n";
  WriteFile(Dir / "page.bin", Page);
  const TShell R = Shell(In() + Run("--plug " + Plug) + " " PRINT_CLIENT " /dev/parport0 page.bin");
  EXPECT_EQ(R.Status, 0) << R.Output;
  EXPECT_TRUE(Has(R.Output, "printed " + std::to_string(Page.size()) + " bytes")) << R.Output;
  EXPECT_TRUE(Slurp(Dir / "printout.bin") == Page) << "printout.bin differs from page.bin";
  const TShell Show = Shell(Ctl() + " plug show");
  EXPECT_TRUE(Has(Show.Output, "printed " + std::to_string(Page.size()) + " bytes\twaiting 0\tbusy no")) << Show.Output;
}

// With no dalvoctl run to drain it, the printer keeps what it took until
// plug show writes it out.
TEST_F(PlugClients, PlugShowDrainsBytesStrobedWithNoRunServerAround) {
  ASSERT_EQ(Shell(Ctl() + " plug load " + Example("printer.toml")).Status, 0);
  // nInit high (out of reset), then each byte on D0-D7 and a strobe, with
  // far more than the printer's busy time between steps.
  std::string Commands = "set 16=1 1=1\nsleep 1ms\n";
  for (const char C : std::string("Hi!\n")) {
    Commands += "set";
    for (int B = 0; B < 8; ++B) Commands += " " + std::to_string(2 + B) + "=" + std::to_string(C >> B & 1);
    Commands += "\nsleep 1ms\nset 1=0\nsleep 1ms\nset 1=1\nsleep 1ms\n";
  }
  Dir.Write("strobe.txt", Commands + "exit\n");
  const TShell S = Shell(Ctl() + " set -i < " + Dir / "strobe.txt");
  ASSERT_EQ(S.Status, 0) << S.Output;
  EXPECT_EQ(Slurp(Dir / "printout.bin"), "");
  const TShell Show = Shell(Ctl() + " plug show");
  EXPECT_TRUE(Has(Show.Output, "printed 4 bytes\twaiting 0")) << Show.Output;
  EXPECT_EQ(Slurp(Dir / "printout.bin"), "Hi!\n");
}

// ---- plug set and plug show --json, as a script uses them

struct TSetCase {
  const char* Name;
  const char* Arguments;  // after plug set
  int Status;
  const char* Said;
  bool PaperOut = false;  // PError high after it
};
void PrintTo(const TSetCase& C, std::ostream* Os) { *Os << C.Name; }

class PlugSetCommand : public PlugClients, public ::testing::WithParamInterface<TSetCase> {};

TEST_P(PlugSetCommand, SetsWhatAUserSetsByHandOrSaysWhy) {
  const TSetCase& C = GetParam();
  ASSERT_EQ(Shell(Ctl() + " plug load " + Example("printer.toml")).Status, 0);
  Dir.Write("init.txt", "set 16=1\nexit\n");
  ASSERT_EQ(Shell(Ctl() + " set -i < " + Dir / "init.txt").Status, 0) << "nInit high";
  const TShell R = Shell(Ctl() + " plug set " + C.Arguments);
  EXPECT_EQ(R.Status, C.Status) << R.Output;
  EXPECT_TRUE(Has(R.Output, C.Said)) << R.Output;
  // PError (pin 12) as every program on the port reads it now.
  const TShell Pin = Shell(Ctl() + " get 12");
  EXPECT_EQ(Pin.Output, C.PaperOut ? "12=1\n" : "12=0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlugSetCommand,
    ::testing::Values(
        TSetCase{"PaperOut", "printer0.paper-out=on", 0, "printer0.paper-out is now on", true},
        TSetCase{"PaperOutByItsOwnWord", "printer0.paper-out=out", 0, "printer0.paper-out is now on", true},
        TSetCase{"TwoAtOnce", "printer0.offline=offline printer0.error=1", 0, "printer0.error is now on"},
        TSetCase{"NoSuchDevice", "printer7.paper-out=on", 2, "no device on the plug is called printer7"},
        TSetCase{"NoSuchSetting", "printer0.jammed=on", 2, "printer0 has no setting jammed; it has paper-out, offline, error"},
        TSetCase{"SettingNotNamed", "printer0=on", 2, "printer0 has several settings: name one"},
        TSetCase{"NotALevel", "printer0.paper-out=maybe", 2, "printer0.paper-out takes on, off, out, in, not \"maybe\""},
        TSetCase{"NoValue", "printer0.paper-out", 2, "is not NAME=VALUE"},
        // Each item is checked before any is set.
        TSetCase{"OneBadItemSetsNone", "printer0.paper-out=on printer0.jammed=on", 2, "no setting jammed"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(PlugClients, PlugShowJsonIsReadByAScript) {
  ASSERT_EQ(Shell(Ctl() + " plug load " + Example("lcd-20x4.toml")).Status, 0);
  const std::string Read = Script("read.py",
                                  "import json, sys\n"
                                  "d = json.load(sys.stdin)\n"
                                  "x = d['devices'][0]\n"
                                  "print(x['kind'], x['name'], len(x['lines']), x['display'], d['loopback'])\n");
  const TShell R = Shell(Ctl() + " plug show --json | " + Read);
  EXPECT_EQ(R.Status, 0) << R.Output;
  EXPECT_EQ(R.Output, "hd44780 hd44780-0 4 False False\n");
  ASSERT_EQ(Shell(Ctl() + " plug clear").Status, 0);
  EXPECT_EQ(Shell(Ctl() + " plug show --json | " + Read).Status, 1) << "no device on the loopback";
  EXPECT_EQ(Shell(Ctl() + " plug set lp=on").Status, 2) << "nothing to set on the loopback";
  EXPECT_EQ(Shell(Ctl() + " plug load " + Example("lcd-20x4.toml") + " --json").Status, 2)
      << "--json goes with show";
}

// ---- flashrom's RayeR driver: its own port I/O (ioperm, inb, outb)

// The shipped example as it stands (reading, writing and erasing a chip
// are test_flashrom.cpp's, on a smaller one).
TEST_F(PlugClients, FlashromProbesTheExamplesW25q64ByItsJedecId) {
  NEED("flashrom");
  const TShell R = Shell(In() + Run("--plug " + Example("rayer-w25q64.toml"), true) + " flashrom -p rayer_spi");
  EXPECT_TRUE(Has(R.Output, "Using RayeR SPIPGM pinout.")) << R.Output;
  EXPECT_TRUE(Has(R.Output, "Found Winbond flash chip \"W25Q64BV/W25Q64CV/W25Q64FV\" (8192 kB, SPI) on rayer_spi."))
      << R.Output;
  // A fresh image is made erased.
  EXPECT_TRUE(Slurp(Dir / "w25q64.bin") == std::string(8 << 20, '\xff')) << "w25q64.bin is not 8 MiB of 0xFF";
}

}  // namespace
