// Numbers with their units, as every face prints them: a period, a rate or a
// length of time reads the same in a capture's summary, its file's header
// and a message, because it is written here and nowhere else; and a count
// or a size a user writes ("100k", "8M") is read here, by every face.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Value in Unit with the SI prefix (n, u, m, k, M, G) that brings it to 1 or
// more and under 1000, to Digits significant digits: "1.002 ms", "20 MHz".
// Without Multiples, nothing above the bare unit is used ("1200 s", not
// "1.2 ks"). Zero keeps the bare unit.
std::string Quantity(double Value, std::string_view Unit, int Digits = 4, bool Multiples = true);

// A length of time given in nanoseconds: "10 us", "1.5 ms", "3600 s".
std::string Duration(std::int64_t Ns, int Digits = 4);

// A time given in nanoseconds as seconds to the nanosecond, without the
// unit, as a record's time column and an edge's line write it:
// "1.500000000", "0.000000250", "-2.000000000". AppendSeconds puts it at the
// end of Out, as a file's rows are gathered.
void AppendSeconds(std::string& Out, std::int64_t Ns);
std::string Seconds(std::int64_t Ns);

// A rate given in events per second: "1 kHz", "2.5 MHz".
std::string Rate(double Hz, int Digits = 4);

// A size of memory in the binary units it is given in (--memory 64k):
// "64 kB", "256 MB", "1 GB", else "100000 bytes".
std::string MemorySize(std::uint64_t Bytes);

// A whole number in decimal digits alone ("4096", "020"): no sign, no
// space, no unit. Empty for any other text or a value past Max, so a
// number too large is refused rather than wrapped.
std::optional<std::uint64_t> ReadWhole(std::string_view Text, std::uint64_t Max = UINT64_MAX);

// A count or a size as people write it: digits, then k, M or G in any case
// ("100k", "2M", "4096"); spaces and tabs around it and before the unit
// are taken. Binary: the units are 1024s (sizes in memory), and B or iB may
// follow one ("8MiB", "4kB"); else 1000s (counts). Empty for any other
// text or a value past 2^64 - 1.
std::optional<std::uint64_t> ReadCount(std::string_view Text, bool Binary);
