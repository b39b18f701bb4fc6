// Hex numbers as port addresses and the kernel's files write them, read in
// one place. Everything here is constexpr and noexcept on string_view and
// allocates nothing: the preload library reads its environment with it
// before the program's main, inside the program's process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

constexpr int HexDigit(char C) noexcept {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// The hex digits Text starts with, as many as there are: how many were
// read, with their number in Value; 0, Value untouched, when Text starts
// with none or their number is above Max.
constexpr std::size_t ReadHex(std::string_view Text, std::uint64_t& Value,
                              std::uint64_t Max = UINT64_MAX) noexcept {
  std::uint64_t V = 0;
  std::size_t N = 0;
  for (; N < Text.size(); ++N) {
    const int D = HexDigit(Text[N]);
    if (D < 0) break;
    const auto Digit = static_cast<std::uint64_t>(D);
    if (Digit > Max || V > (Max - Digit) / 16) return 0;
    V = V * 16 + Digit;
  }
  if (N > 0) Value = V;
  return N;
}

// Text whole as a hex number, "0x" or "0X" before it or not, as sysfs
// writes a class or a resource: "0x070100", "3bc". Nothing else may be in
// it, and the number may not pass Max.
constexpr std::optional<std::uint64_t> ParseHex(std::string_view Text, std::uint64_t Max = UINT64_MAX) noexcept {
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) Text.remove_prefix(2);
  std::uint64_t Value = 0;
  if (Text.empty() || ReadHex(Text, Value, Max) != Text.size()) return std::nullopt;
  return Value;
}

// An I/O address, always hex as port addresses are written: "0x378",
// "378h", "378"; four digits at most.
constexpr bool ParseAddress(std::string_view Text, std::uint16_t& Address) noexcept {
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) Text.remove_prefix(2);
  else if (!Text.empty() && (Text.back() == 'h' || Text.back() == 'H')) Text.remove_suffix(1);
  std::uint64_t Value = 0;
  if (Text.empty() || Text.size() > 4 || ReadHex(Text, Value, 0xFFFF) != Text.size()) return false;
  Address = static_cast<std::uint16_t>(Value);
  return true;
}

// The base a program's own in and out instructions reach the port at
// (dalvoctl run's --base, and the DALVO_VPORT_IO_BASE it hands the preload
// library): an address as ParseAddress reads it, a multiple of 4 from
// 0x100 up, with the ECP registers at base + 0x400 to 0x402 inside the I/O
// space.
constexpr std::optional<std::uint16_t> ParseIoBase(std::string_view Text) noexcept {
  std::uint16_t Base = 0;
  if (!ParseAddress(Text, Base) || Base < 0x100 || Base % 4 != 0 || Base + 0x402 > 0xFFFF) return std::nullopt;
  return Base;
}
