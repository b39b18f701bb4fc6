// The prefixes run from nano to giga: enough for a port that is read at up
// to a few MHz over captures of hours.
#include "units.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "text.h"

namespace {

// A row of the table Quantity scans from the top, stopping at the first Scale that brings the
// value to 1 or more.
struct TPrefix {
  double Scale;
  const char* Name;
};
// Largest first.
constexpr std::array<TPrefix, 7> Prefixes = {{
    {1e9, "G"}, {1e6, "M"}, {1e3, "k"}, {1, ""}, {1e-3, "m"}, {1e-6, "u"}, {1e-9, "n"},
}};

}  // namespace

std::string Quantity(double Value, std::string_view Unit, int Digits, bool Multiples) {
  const double Size = std::fabs(Value);
  // Index 3 is the bare unit, which zero, infinities and NaN keep because they skip the scan;
  // reordering the table breaks this.
  const TPrefix* Chosen = &Prefixes[3];
  if (Size > 0 && std::isfinite(Size)) {
    for (const TPrefix& P : Prefixes) {
      if (!Multiples && P.Scale > 1) continue;
      // Set before the test, so a value too small for every prefix ends on the last one: 1e-12 s
      // prints as "0.001 ns".
      Chosen = &P;
      // Taken as printed: 999999 Hz to 4 digits is 1 MHz, not 1000 kHz.
      char Probe[64];
      std::snprintf(Probe, sizeof Probe, "%.*g", Digits, Size / P.Scale);
      if (std::strtod(Probe, nullptr) >= 1) break;
    }
  }
  char Text[96];
  // The unit's length goes in as a precision because a string_view need not end in a null.
  std::snprintf(Text, sizeof Text, "%.*g %s%.*s", Digits, Value / Chosen->Scale, Chosen->Name,
                static_cast<int>(Unit.size()), Unit.data());
  return Text;
}

std::string Duration(std::int64_t Ns, int Digits) {
  return Quantity(static_cast<double>(Ns) / 1e9, "s", Digits, false);
}

void AppendSeconds(std::string& Out, std::int64_t Ns) {
  // The magnitude in unsigned arithmetic: the most negative time has none
  // in 64 signed bits.
  const std::uint64_t Magnitude = Ns < 0 ? 0 - static_cast<std::uint64_t>(Ns) : static_cast<std::uint64_t>(Ns);
  // The longest text is 21 characters: a sign, 10 digits of seconds, the point and 9 decimals.
  char Text[32];
  char* At = Text;
  if (Ns < 0) *At++ = '-';
  At = std::to_chars(At, Text + sizeof Text, Magnitude / 1'000'000'000).ptr;
  *At++ = '.';
  std::uint64_t Fraction = Magnitude % 1'000'000'000;
  // Filled from the last place backwards, all nine places, so leading zeros survive: 250 becomes
  // "000000250".
  for (int Digit = 8; Digit >= 0; --Digit, Fraction /= 10) At[Digit] = static_cast<char>('0' + Fraction % 10);
  Out.append(Text, At + 9);
}

std::string Seconds(std::int64_t Ns) {
  std::string Text;
  AppendSeconds(Text, Ns);
  return Text;
}

std::string Rate(double Hz, int Digits) { return Quantity(Hz, "Hz", Digits); }

std::string MemorySize(std::uint64_t Bytes) {
  static constexpr std::pair<std::uint64_t, const char*> Units[] = {{1ull << 30, " GB"}, {1ull << 20, " MB"}, {1ull << 10, " kB"}};
  // The largest unit that divides the size exactly wins, so nothing is rounded: 1572864 gives
  // "1536 kB", and 1537 stays in bytes.
  for (const auto& [Size, Name] : Units)
    if (Bytes >= Size && Bytes % Size == 0) return std::to_string(Bytes / Size) + Name;
  return std::to_string(Bytes) + (Bytes == 1 ? " byte" : " bytes");
}

std::optional<std::uint64_t> ReadWhole(std::string_view Text, std::uint64_t Max) {
  if (Text.empty()) return std::nullopt;
  std::uint64_t Value = 0;
  for (char C : Text) {
    if (C < '0' || C > '9') return std::nullopt;
    const auto Digit = static_cast<std::uint64_t>(C - '0');
    // Tested before multiplying, so the value is refused before it can pass the limit. With Max
    // 255, "256" stops at its last digit: 25 is more than (255 - 6) / 10 = 24.
    if (Value > (Max - Digit) / 10) return std::nullopt;
    Value = Value * 10 + Digit;
  }
  return Value;
}

std::optional<std::uint64_t> ReadCount(std::string_view Text, bool Binary) {
  const auto Blank = [](char C) { return C == ' ' || C == '\t'; };
  while (!Text.empty() && Blank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && Blank(Text.back())) Text.remove_suffix(1);
  std::size_t Digits = 0;
  while (Digits < Text.size() && Text[Digits] >= '0' && Text[Digits] <= '9') ++Digits;
  std::string_view Unit = Text.substr(Digits);
  while (!Unit.empty() && Blank(Unit.front())) Unit.remove_prefix(1);
  // A unit without digits, such as "k", fails here, since ReadWhole refuses empty text.
  const std::optional<std::uint64_t> Value = ReadWhole(Text.substr(0, Digits));
  if (!Value) return std::nullopt;
  if (Unit.empty()) return Value;
  const std::uint64_t K = Binary ? 1024 : 1000;
  const char Prefix = AsciiLower(Unit.front());
  // Zero marks an unknown prefix, so "5B" is refused even when Binary is set.
  const std::uint64_t Scale = Prefix == 'k' ? K : Prefix == 'm' ? K * K : Prefix == 'g' ? K * K * K : 0;
  const std::string Rest = Lowered(Unit.substr(1));
  if (Scale == 0 || !(Rest.empty() || (Binary && (Rest == "b" || Rest == "ib")))) return std::nullopt;
  // Dividing keeps the check itself from overflowing; in binary units 17179869183G is the largest
  // count with a G that passes.
  if (*Value > UINT64_MAX / Scale) return std::nullopt;
  return *Value * Scale;
}
