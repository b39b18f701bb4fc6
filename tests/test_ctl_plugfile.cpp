// dalvoctl itself on plug files wrong in every way a file can be: values
// TOML can't read (unquoted, malformed, too large), bytes that are no text,
// nesting without end, a device kind no ASCII bare key can name, and paths
// that are no plain file (a folder, /proc/self/mem, a FIFO with no writer,
// a device). Through plug load and run --plug alike, each ends with exit
// status 2 and a message naming the file, the line and what the key takes,
// and the plug already on the port stays. (A TOML error once aborted the
// statically linked program without a word, and a folder was taken as an
// empty plug file.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "shell.h"
#include "temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class CtlPlugFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The simulated port of this test alone, with an LCD on its plug.
    ::setenv("XDG_RUNTIME_DIR", Dir.Path.c_str(), 1);
    Dir.Write("lcd.toml", "[[hd44780]]\nwiring = \"4bit\"\nsize = \"20x4\"\n");
    const TShell Load = Ctl("plug load " + Dir / "lcd.toml");
    ASSERT_EQ(Load.Status, 0) << Load.Output;
  }
  // dalvoctl on this test's port, in English, ended should it hang.
  static TShell Ctl(const std::string& Command) {
    return Shell("env -u LANGUAGE LC_ALL=C timeout -k 5 60 " DALVOCTL " --io=sim@plugfile " + Command + " </dev/null");
  }
  // Refuses File through both commands, with Message said; the LCD stays.
  void ExpectRefused(const std::string& File, const std::string& Message) {
    for (const std::string& Command : {"plug load " + File, "run --plug " + File + " -- true"}) {
      SCOPED_TRACE(Command);
      const TShell R = Ctl(Command);
      EXPECT_EQ(R.Status, 2) << R.Output;
      EXPECT_THAT(R.Output, StartsWith("dalvoctl: " + Message)) << "one message, first";
      EXPECT_EQ(R.Output.find('\n'), R.Output.size() - 1) << R.Output;
    }
    const TShell Show = Ctl("plug show");
    EXPECT_THAT(Show.Output, StartsWith("hd44780 0 (4bit)")) << "the plug on the port is kept";
  }
  TTempDir Dir;
};

// ---- plug files that are no TOML, or not the TOML a key takes

struct TBadFile {
  const char* Name;
  std::string Text;
  int Line;
  std::string Says;
};
void PrintTo(const TBadFile& C, std::ostream* Os) { *Os << C.Name; }

class CtlBadPlugFileTest : public CtlPlugFileTest, public ::testing::WithParamInterface<TBadFile> {};

TEST_P(CtlBadPlugFileTest, ExitsWith2NamingTheLineAndWhatTheKeyTakes) {
  const TBadFile& C = GetParam();
  Dir.Write("bad.toml", C.Text);
  ExpectRefused(Dir / "bad.toml", Dir / "bad.toml" + ":" + std::to_string(C.Line) + ": " + C.Says);
}

const std::string Flash = "[[spi-flash]]\ncable = \"rayer\"\n";  // lines 1-2
const std::string Lcd = "[[hd44780]]\nwiring = \"4bit\"\n";      // lines 1-2
const std::string Chain = "[[jtag]]\ncable = \"wiggler\"\n";     // lines 1-2
const std::string QuotedSize = "size takes a quoted size such as \"8M\" (this is not TOML: ";
const std::string Deep = "tables and lists are nested more than 32 deep here";

// 5000 levels of Open around a value, or of dots in a name: under the
// plug file's bound of 64 kB.
std::string Nested(const std::string& Open, const std::string& Inner, const std::string& Close) {
  std::string Text;
  for (int I = 0; I < 5000; ++I) Text += Open;
  Text += Inner;
  for (int I = 0; I < 5000; ++I) Text += Close;
  return Text;
}

INSTANTIATE_TEST_SUITE_P(
    Values, CtlBadPlugFileTest,
    ::testing::Values(
        TBadFile{"UnquotedFlashSize", Flash + "size = 8M\n", 3, QuotedSize + "Error while parsing decimal integer"},
        TBadFile{"UnquotedWiring", "[[hd44780]]\nwiring = 4bit\n", 2,
                 "wiring takes a quoted string such as \"4bit\" (this is not TOML: "},
        TBadFile{"UnquotedDisplaySize", Lcd + "size = 20x4\n", 3,
                 "size takes a quoted string such as \"20x4\" (this is not TOML: "},
        TBadFile{"LeadingZero", Flash + "size = 07\n", 3, QuotedSize + "Error while parsing decimal integer: leading zero"},
        TBadFile{"TwoDots", Flash + "size = 1.2.3\n", 3, QuotedSize},
        TBadFile{"HexWithoutDigits", Flash + "jedec = 0x\n", 3,
                 "jedec takes a whole number such as 0xef4017 (this is not TOML: "},
        TBadFile{"SignAlone", Flash + "device-id = +\n", 3, "device-id takes a whole number such as 0x16"},
        TBadFile{"HugeInteger", Chain + "taps = [{ ir = 99999999999999999999999 }]\n", 3,
                 "ir takes a whole number such as 6 (this is not TOML: Error while parsing decimal integer: "
                 "'99999999999999999999999' is not representable in 64 bits)"},
        TBadFile{"ATapsKeyInATableOfItsOwn", Chain + "[[jtag.taps]]\nir = 6\nbsr = 5k\n", 5,
                 "bsr takes a whole number such as 599"},
        TBadFile{"APinUnquoted", Chain + "tck = D2\n", 3, "tck takes a quoted string such as \"D2\""},
        TBadFile{"PrinterFlagMisspelt", "[[printer]]\noutput = \"p.bin\"\noffline = yes\n", 3,
                 "offline takes true or false (this is not TOML: "},
        TBadFile{"NulByte", Chain + std::string("tdo = \"Bu\0sy\"\n", 14), 3,
                 "tdo takes a quoted string such as \"D2\" (this is not TOML: "},
        TBadFile{"BadUtf8", Chain + "cable = \"wig\xff\xfegler\"\n", 3,
                 "cable takes a quoted string such as \"wiggler\" (this is not TOML: Encountered invalid utf-8"},
        TBadFile{"BadUtf8InAKind", "\n[[jt\xc3\x28g]]\n", 2, "a plug has no [[jt\\xC3(g]]; it takes [[jtag]], "},
        TBadFile{"NonAsciiKind", "\n[[jt\xc3\xa4g]]\n", 2, "a plug has no [[jt\xc3\xa4g]]; it takes [[jtag]], "},
        // toml++ asserted here, aborting a build without NDEBUG.
        TBadFile{"AHeaderNoKeyCanStart", "[[$spi-flash]]\n", 1, "a plug has no [[$spi-flash]]; it takes [[jtag]], "},
        TBadFile{"UnknownKeyUnquoted", Chain + "speed = fast\n", 3,
                 "[[jtag]] takes no 'speed'; it takes cable, taps, name, tck, tms, tdi, trst, tdo"},
        TBadFile{"UnknownKeyInATap", Chain + "taps = [{ irlen = 6x }]\n", 3, "this is not TOML: "},
        TBadFile{"DeepLists", "\n\na = " + Nested("[", "", "]") + "\n", 3, Deep},
        TBadFile{"DeepInlineTables", "a = " + Nested("{ b = ", "1", " }") + "\n", 1, Deep},
        TBadFile{"DeepDottedKey", "a" + Nested(".a", " = 1", "") + "\n", 1, Deep},
        TBadFile{"DeepHeader", Chain + "[x" + Nested(".x", "]", "") + "\n", 3, Deep},
        TBadFile{"DeepListOfTables", "a = " + Nested("[{ b = ", "1", " }]") + "\n", 1, Deep}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- paths that are no plain file

struct TBadPath {
  const char* Name;
  std::string (*Make)(const TTempDir& Dir);  // the path, made
  std::string Says;                          // after "PATH: the plug file "
};
void PrintTo(const TBadPath& C, std::ostream* Os) { *Os << C.Name; }

class CtlBadPlugPathTest : public CtlPlugFileTest, public ::testing::WithParamInterface<TBadPath> {};

TEST_P(CtlBadPlugPathTest, ExitsWith2AndKeepsThePlug) {
  const TBadPath& C = GetParam();
  const std::string Path = C.Make(Dir);
  ExpectRefused(Path, Path + ": the plug file " + C.Says);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CtlBadPlugPathTest,
    ::testing::Values(
        TBadPath{"AFolder", [](const TTempDir& D) { return D.Path.string(); }, "can't be read (not a plain file)"},
        TBadPath{"AFifoNobodyWrites",
                 [](const TTempDir& D) {
                   const std::string F = D / "fifo.toml";
                   if (::mkfifo(F.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo";
                   return F;
                 },
                 "can't be read (not a plain file)"},
        TBadPath{"ADevice", [](const TTempDir&) { return std::string("/dev/null"); }, "can't be read (not a plain file)"},
        TBadPath{"ProcSelfMem", [](const TTempDir&) { return std::string("/proc/self/mem"); },
                 "can't be read (Input/output error)"},
        TBadPath{"ALinkToAFolder",
                 [](const TTempDir& D) {
                   const std::string L = D / "link.toml";
                   if (::symlink(D.Path.c_str(), L.c_str()) != 0) ADD_FAILURE() << "symlink";
                   return L;
                 },
                 "can't be read (not a plain file)"},
        TBadPath{"Missing", [](const TTempDir& D) { return D / "none.toml"; }, "can't be read (No such file or directory)"},
        TBadPath{"LargerThanAPlugFile",
                 [](const TTempDir& D) {
                   D.Write("big.toml", std::string(64 << 10, '#') + "\n");
                   return D / "big.toml";
                 },
                 "holds more than 64 kB"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A link to a plug file is the plug file.
TEST_F(CtlPlugFileTest, ALinkToAPlugFileIsRead) {
  Dir.Write("lcd2.toml", "[[hd44780]]\nwiring = \"winamp\"\n");
  ASSERT_EQ(::symlink((Dir / "lcd2.toml").c_str(), (Dir / "link.toml").c_str()), 0);
  const TShell R = Ctl("plug load " + Dir / "link.toml");
  EXPECT_EQ(R.Status, 0) << R.Output;
  EXPECT_THAT(Ctl("plug show").Output, StartsWith("hd44780 0 (winamp)"));
}

}  // namespace
