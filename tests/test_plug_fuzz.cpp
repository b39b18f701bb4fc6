// ParsePlug on plug files damaged at random from a fixed seed, so that a
// failure comes back the same: the example plug files truncated, with bytes
// flipped, lines cut, doubled and swapped, values replaced by odd ones and
// TOML's punctuation let in; random text; nesting in every form TOML has,
// at 10 MB and just under the plug file's bound; every character where
// whitespace may stand. Each must give a plug or a clean refusal
// (plug_fuzz.h), never another exception, a crash or a hang. The slowest
// case is recorded, not asserted: make fuzz runs the coverage-guided search
// with its one-second limit.
// DALVO_PLUG_FUZZ_TRACE=1 prints each case before it runs, for a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "plug_fuzz.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Values a key may be given by mistake, or by malice.
const char* const OddValues[] = {
    "8M", "4bit", "20x4", "07", "1.2.3", "0x", "+", "-", "99999999999999999999999", "-9223372036854775808",
    "9223372036854775807", "0xffffffffffffffff", "\"\"", "\"-4294967276x4\"", "\"20x4294967300\"", "\"18446744073709555712\"",
    "\"8MiB\"", "\"0\"", "\"16M\"", "\"pin 99\"", "\"!\"", "\"!!D0\"", "\"none\"", "\"\\u0000\"", "\"\\u001b[2J\"",
    "\"\xff\xfe\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xc2\x85\"", "\"/proc/self/mem\"", "\"/dev/zero\"", "\"/\"",
    "\"../../../../../../tmp\"", "[]", "{}", "[[]]", "[{}]", "[{ ir = 4 }]", "{ idcode = 1 }", "true", "nan", "-inf",
    "1979-05-27T07:32:00Z", "07:32:00", "'''x'''", "\"\"\"x\"\"\"\"\"", "[1, \"a\", [2]]", "{ a.b.c = 1 }",
    "[ # open\n", "\"\\", "'"};

// Bytes that change what TOML sees.
const char* const Fragments[] = {"[[jtag]]\n", "[[jtag.taps]]\n", "[[spi-flash]]\n", "[[hd44780]]\n", "[[printer]]\n",
                                 "[[wire]]\n", "[[loopback]]\n", "[jtag]\n", "[", "]", "{", "}", "=", ",", ".", "\"",
                                 "'", "'''", "\"\"\"", "#", "\n", "\\", "\r", "\t", "" /* a NUL */,
                                 "\xff", "\xc3", "taps = [", "a.b.c = ", "x = 1\n", " = 1\n"};

class PlugFuzzTest : public ::testing::Test {
protected:
  // Text through ParsePlug; a fault fails the test with What.
  TPlugParse Try(const std::string& Text, const std::string& What) {
    if (Trace) std::fprintf(stderr, "case %zu: %s (%zu bytes)\n", Cases, What.c_str(), Text.size());
    const auto Start = std::chrono::steady_clock::now();
    TPlugParse R = TryPlug(Text, Path);
    Slowest = std::max(Slowest, std::chrono::steady_clock::now() - Start);
    ++Cases;
    if (!R.Fault.empty()) ADD_FAILURE() << What << ": " << R.Fault.substr(0, 2000);
    return R;
  }
  void TearDown() override {
    RecordProperty("cases", static_cast<int>(Cases));
    RecordProperty("slowest_us", static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(Slowest).count()));
  }
  TTempDir Dir;
  const std::string Path = Dir / "plug.toml";
  const bool Trace = std::getenv("DALVO_PLUG_FUZZ_TRACE") != nullptr;
  std::size_t Cases = 0;
  std::chrono::steady_clock::duration Slowest{};
};

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> L;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) L.push_back(Line + "\n");
  return L;
}

std::string Joined(const std::vector<std::string>& L) {
  std::string Text;
  for (const std::string& Line : L) Text += Line;
  return Text;
}

// One random damage to Text, named in What.
std::string Damaged(std::string Text, std::mt19937& Random, std::string& What) {
  const auto Below = [&](std::size_t N) { return N == 0 ? 0 : static_cast<std::size_t>(Random() % N); };
  std::vector<std::string> L = Lines(Text);
  switch (Random() % 7) {
    case 0: {
      const std::size_t At = Below(Text.size() + 1);
      What += " cut at " + std::to_string(At);
      return Text.substr(0, At);
    }
    case 1: {
      const std::size_t Flips = 1 + Below(8);
      for (std::size_t I = 0; I < Flips && !Text.empty(); ++I) Text[Below(Text.size())] = static_cast<char>(Random());
      What += " " + std::to_string(Flips) + " bytes flipped";
      return Text;
    }
    case 2:
      if (!L.empty()) L.erase(L.begin() + static_cast<std::ptrdiff_t>(Below(L.size())));
      What += " a line cut";
      return Joined(L);
    case 3:
      if (!L.empty()) {
        const std::size_t I = Below(L.size());
        L.insert(L.begin() + static_cast<std::ptrdiff_t>(I), L[I]);
      }
      What += " a line doubled";
      return Joined(L);
    case 4:
      if (!L.empty()) std::swap(L[Below(L.size())], L[Below(L.size())]);
      What += " two lines swapped";
      return Joined(L);
    case 5: {
      // The value of a key = value line replaced.
      std::vector<std::size_t> Keyed;
      for (std::size_t I = 0; I < L.size(); ++I)
        if (L[I].find('=') != std::string::npos) Keyed.push_back(I);
      const std::string Value = OddValues[Below(std::size(OddValues))];
      if (!Keyed.empty()) {
        std::string& Line = L[Keyed[Below(Keyed.size())]];
        Line = Line.substr(0, Line.find('=') + 1) + " " + Value + "\n";
      }
      What += " a value made " + Value;
      return Joined(L);
    }
    default: {
      std::string Fragment = Fragments[Below(std::size(Fragments))];
      if (Fragment.empty()) Fragment.assign(1, '\0');
      Text.insert(Below(Text.size() + 1), Fragment);
      What += " a fragment let in";
      return Text;
    }
  }
}

TEST_F(PlugFuzzTest, TheExamplesDamagedAtRandom) {
  std::vector<fs::path> Examples;
  for (const auto& Entry : fs::directory_iterator(std::string(DALVO_SOURCE_DIR) + "/data/plugs"))
    if (Entry.path().extension() == ".toml") Examples.push_back(Entry.path());
  std::sort(Examples.begin(), Examples.end());
  ASSERT_FALSE(Examples.empty());
  std::mt19937 Random(20240611);
  std::size_t Taken = 0;
  for (const fs::path& Example : Examples) {
    std::ifstream In(Example, std::ios::binary);
    const std::string Original((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(Try(Original, Example.filename().string()).Taken) << "each example is a plug as shipped";
    for (int Case = 0; Case < 500; ++Case) {
      std::string What = Example.filename().string() + " #" + std::to_string(Case);
      std::string Text = Original;
      for (std::size_t Damages = 1 + Random() % 3; Damages > 0; --Damages) Text = Damaged(Text, Random, What);
      Taken += Try(Text, What).Taken ? 1 : 0;
    }
  }
  EXPECT_GT(Taken, 0u) << "some damage leaves a plug: the damage is not all refused at the first byte";
}

TEST_F(PlugFuzzTest, RandomText) {
  std::mt19937 Random(7);
  const std::string Alphabet = "[]{}=,.\"'#\n\\ \tabcjtagwire0123456789xM-+_!";
  for (int Case = 0; Case < 1500; ++Case) {
    std::string Text(Random() % 400, ' ');
    for (char& C : Text) C = Random() % 8 == 0 ? static_cast<char>(Random()) : Alphabet[Random() % Alphabet.size()];
    Try(Text, "random text #" + std::to_string(Case));
  }
}

// An error at the end of a file of empty lines: the refusal looks back for
// the header in force, once (it read the file again for each line, 10^9
// bytes here).
TEST_F(PlugFuzzTest, AnErrorAfterAFileOfEmptyLines) {
  const std::string Text = std::string(PlugFileMaxBytes - 16, '\n') + "size = 8M\n";
  const TPlugParse R = Try(Text, "an unquoted value after 64k empty lines");
  EXPECT_NE(R.Message.find("this is not TOML"), std::string::npos) << R.Message;
}

// Every form of nesting TOML has, Levels deep: Open, then Inner, then Close
// as many times.
struct TNestingForm {
  const char* Name;
  const char* Before;
  const char* Open;
  const char* Inner;
  const char* Close;
  bool APlug = false;  // under the bound, a plug file (of comments alone)
};
const TNestingForm NestingForms[] = {
    {"headers", "", "[", "a", "]"},
    {"lists", "a = ", "[", "", "]"},
    {"inline tables", "a = ", "{a=", "1", "}"},
    {"lists of tables", "a = ", "[{a=", "1", "}]"},
    {"a dotted key", "a", ".a", " = 1", ""},
    {"a dotted header", "[a", ".a", "]", ""},
    {"a dotted key in an inline table", "a = { b", ".b", " = 1 }", ""},
    {"taps in taps", "[[jtag]]\ncable = \"wiggler\"\ntaps = ", "[{ ir = 4, opcodes = ", "{}", " }]"},
    {"an open multi-line string", "a = ", "'''[", "", ""},
    {"an open string", "a = \"", "[{", "", ""},
    {"comments", "", "#[{\n", "", "", true},
    {"tables", "", "[[jtag]]\n", "", ""},
};

std::string Nesting(const TNestingForm& F, std::size_t Bytes) {
  const std::size_t Each = std::string_view(F.Open).size() + std::string_view(F.Close).size();
  const std::size_t Levels = (Bytes - std::string_view(F.Before).size() - std::string_view(F.Inner).size()) / Each;
  std::string Text = F.Before;
  Text.reserve(Bytes);
  for (std::size_t I = 0; I < Levels; ++I) Text += F.Open;
  Text += F.Inner;
  for (std::size_t I = 0; I < Levels; ++I) Text += F.Close;
  return Text;
}

// 10 MB of each form, and each just under the plug file's bound, which
// reaches the nesting check and toml++; then each at depths about the
// nesting bound of 32, where toml++ reads it whole.
TEST_F(PlugFuzzTest, NestingOfEveryFormAndSize) {
  for (const TNestingForm& F : NestingForms) {
    for (const std::size_t Bytes : {std::size_t{10} << 20, PlugFileMaxBytes}) {
      const std::string Text = Nesting(F, Bytes);
      const TPlugParse R = Try(Text, std::string(F.Name) + ", " + std::to_string(Text.size()) + " bytes");
      EXPECT_EQ(R.Taken, F.APlug && Text.size() <= PlugFileMaxBytes) << F.Name << ", " << Text.size() << " bytes";
    }
    for (std::size_t Levels = 28; Levels <= 36; ++Levels) {
      const std::size_t Each = std::string_view(F.Open).size() + std::string_view(F.Close).size();
      const std::size_t Bytes = std::string_view(F.Before).size() + std::string_view(F.Inner).size() + Levels * Each;
      Try(Nesting(F, Bytes), std::string(F.Name) + ", " + std::to_string(Levels) + " levels");
    }
  }
}

std::string CodePoint(char32_t C) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "U+%04X", static_cast<unsigned>(C));
  return Text;
}

std::string Utf8(char32_t C) {
  std::string Out;
  if (C < 0x80) return Out += static_cast<char>(C), Out;
  if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
  } else {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
  }
  return Out += static_cast<char>(0x80 | (C & 0x3F)), Out;
}

// Every character of the Basic Multilingual Plane where toml++ asks whether
// it is whitespace: after each line-ending backslash of a multi-line string
// (TOML, many in a file), and after a value (not TOML, a file each, every
// seventh). toml++'s table of whitespace ran into undefined behaviour for
// U+00A1 to U+0499 and U+FC36 to U+FEFE, which UBSan sees.
TEST_F(PlugFuzzTest, EveryCharacterWhereWhitespaceMayStand) {
  for (char32_t First = 0xA0; First <= 0xFFFD; First += 10'000) {
    std::string Text = "[[jtag]]\ncable = \"\"\"\\\n";
    for (char32_t C = First; C < First + 10'000 && C <= 0xFFFD; ++C)
      if (C < 0xD800 || C > 0xDFFF) Text += Utf8(C) + "\\\n";
    Text += "\"\"\"\n";
    const TPlugParse R = Try(Text, "characters from " + CodePoint(First) + " after line-ending backslashes");
    EXPECT_NE(R.Message.find("is unknown; there are"), std::string::npos) << "read to the end: " << R.Message.substr(0, 300);
  }
  for (char32_t C = 0xA0; C <= 0xFFFD; C += 7)
    if (C < 0xD800 || C > 0xDFFF) Try("[[jtag]]\ncable = \"wiggler\"" + Utf8(C) + "\n", CodePoint(C) + " after a value");
}

}  // namespace
