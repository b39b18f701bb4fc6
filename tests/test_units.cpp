// Numbers with their units: the prefix chosen, the digits kept, and the
// carry of a value that rounds up to the next prefix; counts and sizes read
// as users write them, with nothing that wraps.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "units.h"

namespace {

TEST(Units, DurationsTakeThePrefixThatKeepsThemAtOneOrMore) {
  const struct {
    std::int64_t Ns;
    int Digits;
    const char* Text;
  } Cases[] = {
      {50, 4, "50 ns"},          {10'000, 4, "10 us"},         {999'900, 4, "999.9 us"},
      {1'002'000, 4, "1.002 ms"}, {1'500'000, 4, "1.5 ms"},     {999'999'999, 4, "1 s"},
      {3'600'000'000'000, 4, "3600 s"},  // no kiloseconds
      {1'234'567'890, 6, "1.23457 s"},   {0, 4, "0 s"},
  };
  for (const auto& C : Cases) EXPECT_EQ(Duration(C.Ns, C.Digits), C.Text) << C.Ns;
}

TEST(Units, RatesAndOtherQuantities) {
  EXPECT_EQ(Rate(1000), "1 kHz");
  EXPECT_EQ(Rate(2e7), "20 MHz");
  EXPECT_EQ(Rate(999'999), "1 MHz") << "rounded to 4 digits it is the next prefix's 1";
  EXPECT_EQ(Rate(12.5), "12.5 Hz");
  EXPECT_EQ(Rate(0), "0 Hz");
  EXPECT_EQ(Quantity(1'234'567, "samples/s"), "1.235 Msamples/s");
  EXPECT_EQ(Quantity(-0.0025, "V"), "-2.5 mV");
}

// Times to the nanosecond, as the record's and the capture's rows, the
// record's note and monitor's edges print them.
TEST(Units, SecondsKeepEveryNanosecondAndTheirSign) {
  const std::pair<std::int64_t, const char*> Cases[] = {
      {0, "0.000000000"},
      {250, "0.000000250"},
      {1'500'000'000, "1.500000000"},
      {86'400'000'000'001, "86400.000000001"},
      {-1, "-0.000000001"},  // not "0.-00000001"
      {-2'000'000'000, "-2.000000000"},
      {INT64_MAX, "9223372036.854775807"},
      {INT64_MIN, "-9223372036.854775808"},
  };
  for (const auto& [Ns, Text] : Cases) EXPECT_EQ(Seconds(Ns), Text) << Ns;
  std::string Row = "t=";
  AppendSeconds(Row, 1);
  EXPECT_EQ(Row, "t=0.000000001") << "appended to what is there";
}

// Memory in the binary unit it was given in: --memory 64k is "64 kB".
TEST(Units, MemorySizesInTheUnitTheyWereGivenIn) {
  const std::pair<std::uint64_t, const char*> Cases[] = {
      {1, "1 byte"},          {100'000, "100000 bytes"}, {64 << 10, "64 kB"},  {(64 << 10) + 1, "65537 bytes"},
      {256u << 20, "256 MB"}, {1536u << 20, "1536 MB"},  {1ull << 30, "1 GB"}, {3ull << 30, "3 GB"},
  };
  for (const auto& [Bytes, Text] : Cases) EXPECT_EQ(MemorySize(Bytes), Text) << Bytes;
}

// One reader for the command line's counts (--samples 100k, --memory 64M)
// and the plug file's sizes (size = "8M"): units in any case, B or iB only
// after a unit of bytes, and a value past 64 bits refused, not wrapped.
TEST(Units, CountsAndSizesAsWritten) {
  constexpr std::uint64_t Max = UINT64_MAX;
  const struct {
    const char* Text;
    bool Binary;
    std::optional<std::uint64_t> Value;
  } Cases[] = {
      {"4096", true, 4096},          {"4k", true, 4096},          {"8M", true, 8u << 20},
      {"8m", true, 8u << 20},        {"1G", true, 1ull << 30},    {"100k", false, 100'000},
      {"2M", false, 2'000'000},      {"4K", false, 4000},         {" 8 MiB\t", true, 8u << 20},
      {"4kB", true, 4096},           {"4kib", true, 4096},        {"0", true, 0},
      {"007", false, 7},             {"18446744073709551615", false, Max},
      {"17179869183G", true, Max - (1ull << 30) + 1},
      {"18446744073709551616", false, std::nullopt},  // 2^64
      {"17179869184G", true, std::nullopt},            // 2^64 again
      {"4kB", false, std::nullopt},  {"8Mi", true, std::nullopt}, {"4096B", true, std::nullopt},
      {"", true, std::nullopt},      {"k", true, std::nullopt},   {"-4k", true, std::nullopt},
      {"+4", false, std::nullopt},   {"0x10", false, std::nullopt}, {"4 k b", true, std::nullopt},
      {"1.5M", true, std::nullopt},  {"4T", true, std::nullopt},
  };
  for (const auto& C : Cases) EXPECT_EQ(ReadCount(C.Text, C.Binary), C.Value) << '"' << C.Text << '"' << C.Binary;
}

TEST(Units, WholeNumbersInDigitsAloneUpToTheirBound) {
  EXPECT_EQ(ReadWhole("4294967295", UINT_MAX), 4294967295u);
  EXPECT_EQ(ReadWhole("4294967296", UINT_MAX), std::nullopt) << "one past the bound";
  EXPECT_EQ(ReadWhole("99999999999999999999"), std::nullopt);
  EXPECT_EQ(ReadWhole("020"), 20u);
  for (const char* Bad : {"", "-1", "+1", " 1", "1 ", "1x", "0x1"}) EXPECT_EQ(ReadWhole(Bad), std::nullopt) << Bad;
}

}  // namespace
