// The one reader of hex numbers (lpt/hex.h): addresses as the command line
// writes them, sysfs numbers, the digits of a list, and the base of a
// program's own port I/O, which dalvoctl run checks and the preload library
// reads again from its environment by the same rule.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hex.h"

namespace {

// The preload library reads its environment before the program's main.
static_assert(ParseIoBase("0x278") == 0x278 && !ParseIoBase("0x279"), "usable at compile time");

struct TAddressCase {
  const char* Text;
  std::optional<std::uint16_t> Address;  // none: refused
  std::optional<std::uint16_t> IoBase;   // as --base
};
void PrintTo(const TAddressCase& C, std::ostream* Os) { *Os << "'" << C.Text << "'"; }

class Addresses : public ::testing::TestWithParam<TAddressCase> {};

TEST_P(Addresses, AreHexByOneRuleAndABaseByAStricterOne) {
  const TAddressCase& C = GetParam();
  std::uint16_t Address = 0xBEEF;
  EXPECT_EQ(ParseAddress(C.Text, Address), C.Address.has_value());
  EXPECT_EQ(Address, C.Address.value_or(0xBEEF)) << "a refused text leaves the address alone";
  EXPECT_EQ(ParseIoBase(C.Text), C.IoBase);
}

constexpr std::nullopt_t No = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Hex, Addresses,
    ::testing::Values(
        TAddressCase{"0x378", 0x378, 0x378}, TAddressCase{"0X278", 0x278, 0x278}, TAddressCase{"3BCh", 0x3BC, 0x3BC},
        TAddressCase{"3bcH", 0x3BC, 0x3BC},
        // Bare digits are hex too: the strtoul(..., 0) the library had read
        // "888" as decimal, a port other than run's.
        TAddressCase{"888", 0x888, 0x888}, TAddressCase{"0378", 0x378, 0x378}, TAddressCase{"ffff", 0xFFFF, No},
        TAddressCase{"0", 0, No}, TAddressCase{"0x100", 0x100, 0x100}, TAddressCase{"0xFBFC", 0xFBFC, 0xFBFC},
        // The ECP registers of a base past 0xFBFC would leave the I/O space.
        TAddressCase{"0xFC00", 0xFC00, No},
        // Below 0x100, or not a multiple of 4: the library had taken 0x379.
        TAddressCase{"0xFC", 0xFC, No}, TAddressCase{"0x379", 0x379, No}, TAddressCase{"0x37A", 0x37A, No},
        // Signs and spaces, which strtoul skips or wraps: "-1" was 0xFFFF.
        TAddressCase{"-1", No, No}, TAddressCase{"+378", No, No}, TAddressCase{" 0x278", No, No},
        TAddressCase{"0x278 ", No, No}, TAddressCase{"0x-378", No, No},
        // Five digits, both marks, or neither digits nor marks.
        TAddressCase{"0x10378", No, No}, TAddressCase{"00378", No, No}, TAddressCase{"0x378h", No, No},
        TAddressCase{"0x", No, No}, TAddressCase{"h", No, No}, TAddressCase{"", No, No},
        TAddressCase{"lpt1", No, No}, TAddressCase{"37g", No, No}));

TEST(Hex, SysfsNumbersAreWholeAndInRange) {
  EXPECT_EQ(ParseHex("0x070100"), 0x070100u);
  EXPECT_EQ(ParseHex("0x0000000000003000"), 0x3000u) << "leading zeros, as resource lines have them";
  EXPECT_EQ(ParseHex("3bc"), 0x3BCu);
  EXPECT_EQ(ParseHex("0xffffffffffffffff"), UINT64_MAX);
  EXPECT_EQ(ParseHex("0x10000000000000000"), std::nullopt) << "past 64 bits, not wrapped";
  EXPECT_EQ(ParseHex("0x10000", 0xFFFF), std::nullopt);
  EXPECT_EQ(ParseHex("0xffff", 0xFFFF), 0xFFFFu);
  for (const char* Bad : {"", "0x", "garbage", "0x12 ", "12\n", "-1"}) EXPECT_EQ(ParseHex(Bad), std::nullopt) << Bad;
}

// The rights list "378-37a,80-80" is read digits first, up to what follows.
TEST(Hex, DigitsAtTheStartAreReadAsFarAsTheyGo) {
  std::uint64_t Value = 7;
  EXPECT_EQ(ReadHex("378-37a", Value, 0xFFFF), 3u);
  EXPECT_EQ(Value, 0x378u);
  EXPECT_EQ(ReadHex("37a", Value, 0xFFFF), 3u);
  EXPECT_EQ(Value, 0x37Au);
  Value = 7;
  EXPECT_EQ(ReadHex("-378", Value), 0u);
  EXPECT_EQ(ReadHex("", Value), 0u);
  EXPECT_EQ(ReadHex("10000-10001", Value, 0xFFFF), 0u) << "a port past the I/O space is no port";
  EXPECT_EQ(Value, 7u) << "nothing read, nothing set";
}

}  // namespace
