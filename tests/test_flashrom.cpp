// Debian's flashrom, a program that does its own port I/O (ioperm, then
// inb and outb on the RayeR SPIPGM cable), unmodified under dalvoctl run on
// a simulated port with an SPI flash on its plug: the probe finds the chip
// by its JEDEC ID, a read gives the chip's file, a write is verified and
// then held by the file, an erase leaves it all ones. A small chip (a
// Winbond W25X10, 128 KiB) keeps every run to seconds: each bit is a
// trapped access.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "shell.h"
#include "temp_dir.h"

namespace {

constexpr std::size_t ChipBytes = 128 << 10;

std::vector<char> Random(unsigned Seed) {
  std::mt19937 R(Seed);
  std::vector<char> Bytes(ChipBytes);
  for (char& B : Bytes) B = static_cast<char>(R());
  return Bytes;
}

void Put(const std::string& Path, const std::vector<char>& Bytes) {
  std::ofstream(Path, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

std::vector<char> Get(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(In)), {});
}

// Where the preload library is built with the sanitizers, flashrom (built
// without them) needs their runtime loaded first.
std::string Preloads() {
#ifdef DALVO_ASAN_RUNTIME
  return "env LD_PRELOAD=" DALVO_ASAN_RUNTIME " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 ";
#else
  return "";
#endif
}

class Flashrom : public ::testing::Test {
protected:
  void SetUp() override {
    if (!Have("flashrom")) GTEST_SKIP() << "flashrom is not installed (make deps installs it)";
    ::setenv("XDG_RUNTIME_DIR", Dir.Path.c_str(), 1);
    Dir.Write("plug.toml", "[[spi-flash]]\ncable = \"rayer\"\njedec = 0xef3011\nsize = \"128k\"\nimage = \"chip.bin\"\n");
    Put(Dir / "chip.bin", Random(1));
  }
  // flashrom on this test's port, with the plug on it; its output and status.
  TShell Run(const std::string& Arguments) const {
    return Shell(Preloads() + DALVOCTL " --io=sim@flashrom run --plug " + Dir / "plug.toml" + " -- flashrom -p rayer_spi " +
                 Arguments);
  }
  TTempDir Dir;
};

TEST_F(Flashrom, FindsReadsWritesAndErasesTheChip) {
  const TShell Probe = Run("");
  EXPECT_EQ(Probe.Status, 0) << Probe.Output;
  EXPECT_NE(Probe.Output.find("Found Winbond flash chip \"W25X10\" (128 kB, SPI)"), std::string::npos) << Probe.Output;

  const TShell Read = Run("-r " + Dir / "read.bin");
  ASSERT_EQ(Read.Status, 0) << Read.Output;
  EXPECT_TRUE(Get(Dir / "read.bin") == Get(Dir / "chip.bin")) << "the read is the chip's file";

  Put(Dir / "new.bin", Random(2));
  const TShell Write = Run("-w " + Dir / "new.bin");
  ASSERT_EQ(Write.Status, 0) << Write.Output;
  EXPECT_NE(Write.Output.find("VERIFIED"), std::string::npos) << Write.Output;
  EXPECT_TRUE(Get(Dir / "chip.bin") == Get(Dir / "new.bin")) << "the chip's file holds what was written";

  const TShell Erase = Run("-E");
  ASSERT_EQ(Erase.Status, 0) << Erase.Output;
  const std::vector<char> Erased = Get(Dir / "chip.bin");
  EXPECT_EQ(Erased.size(), ChipBytes);
  EXPECT_TRUE(std::all_of(Erased.begin(), Erased.end(), [](char B) { return static_cast<unsigned char>(B) == 0xFF; }));
}

// Without the flash the cable finds nothing, as on hardware with no chip.
TEST_F(Flashrom, FindsNoChipOnTheLoopbackPlug) {
  const TShell Probe = Shell(Preloads() + DALVOCTL " --io=sim@flashrom-empty run -- flashrom -p rayer_spi");
  EXPECT_NE(Probe.Status, 0);
  EXPECT_NE(Probe.Output.find("No EEPROM/flash device found"), std::string::npos) << Probe.Output;
}

}  // namespace
