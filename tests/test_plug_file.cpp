// The plug file and the cable presets: each preset's pins against the
// cable's facts, the example plug files of data/plugs, pin names in every
// spelling, paths taken from the plug file's folder, flash images made
// erased, and every refusal with the file's line in its message.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "error.h"
#include "pins.h"
#include "plugfile.h"
#include "hd44780.h"
#include "jtag.h"
#include "printer.h"
#include "spiflash.h"
#include "presets.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A preset's lines as plug show prints a device's: "tck=D2 tms=D1 ...",
// in the order of the kind's roles.
std::string PresetWiring(const TPreset& P) {
  // The outer loop runs over the kind's roles and the inner one looks for the preset's line for
  // that role, so the text keeps the kind's order however the preset lists its lines. A role the
  // preset leaves out adds nothing, and one listed twice would show up twice.
  std::string Text;
  for (const TRole& R : KindOf(KindId(P.Kind)).Roles)
    for (const TPresetRole& Line : P.Roles)
      if (Line.Role == R.Name) Text += (Text.empty() ? "" : " ") + std::string(R.Name) + "=" + RoleWireText(Line.Wire);
  return Text;
}

// Prints each wire as end=start in the order given, so a wire from D6 to nFault reads "nFault=D6".
// Order matters to the callers, which compare the whole text.
std::string WiresText(std::span<const TPlugWire> Wires) {
  std::string Text;
  for (const TPlugWire& W : Wires) {
    Text += (Text.empty() ? "" : " ") + std::string(PinSignal(W.To)) + "=";
    // A From of 0 means that no pin drives the wire and Level holds it instead, which gives
    // "nFault=low". The braces fill the role wire by position, as pin, inverted, held and level,
    // so reordering those fields would change the text here.
    Text += W.From ? RoleWireText({W.From, W.Inverted, 0, 0}) : RoleWireText({0, 0, 1, W.Level});
  }
  return Text;
}

// ---- presets

struct TPresetCase {
  // Used both to look the preset up and as the suffix of the test's name, so it must be unique
  // among the rows of every kind and hold only characters googletest accepts in a test name.
  const char* Name;
  std::string_view Kind;
  // The expected text of PresetWiring, in the order of the kind's roles and not of the preset's
  // own lines. A held level stands in place of a pin, as in "rw=low".
  const char* Wiring;
  // The expected text of WiresText for the loops inside the cable's plug, empty for a cable
  // without loops.
  const char* Wires;
  TCableGate Gate;
};
// googletest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing row would be shown as raw bytes and not by its name.
void PrintTo(const TPresetCase& C, std::ostream* Os) { *Os << C.Name; }

class PlugPresetTest : public ::testing::TestWithParam<TPresetCase> {};

// The facts each row restates come from the tools that drive the cable
// (presets.cpp cites them); a pin moved in the table fails its row.
TEST_P(PlugPresetTest, WiresEachLineWhereTheCableHasIt) {
  const TPresetCase& C = GetParam();
  const TPreset* P = FindPreset(C.Kind, C.Name);
  // An assertion and not an expectation, because the lines below dereference P.
  ASSERT_NE(P, nullptr);
  // Comparing whole texts also catches a line that is extra or missing, which a check pin by pin
  // could let through.
  EXPECT_EQ(PresetWiring(*P), C.Wiring);
  EXPECT_EQ(WiresText(P->Wires), C.Wires);
  EXPECT_EQ(P->Gate, C.Gate);
}

// A preset has to be added here by hand to get its pins checked; the table test below walks
// Presets() itself and picks up a new one without help, but knows only the general rules. Where
// two loops start at one pin, as D6 does for dlc5, each loop has an entry of its own.
INSTANTIATE_TEST_SUITE_P(
    Cables, PlugPresetTest,
    ::testing::Values(
        TPresetCase{"wiggler", "jtag", "tck=D2 tms=D1 tdi=D3 trst=D4 tdo=Busy", "nFault=D6", {}},
        TPresetCase{"dlc5", "jtag", "tck=D1 tms=D2 tdi=D0 tdo=Select", "Busy=D6 PError=D6", {6, 1, 0, 1}},
        TPresetCase{"byteblaster", "jtag", "tck=D0 tms=D1 tdi=D6 tdo=Busy", "nAck=D5 PError=D7 nFault=low",
                    {14, 0, 1, 0}},
        TPresetCase{"byteblastermv", "jtag", "tck=D0 tms=D1 tdi=D6 tdo=Busy",
                    "nAck=D5 PError=D7 nFault=low", {14, 0, 1, 0}},
        TPresetCase{"rayer", "spi-flash", "cs=D5 sck=D6 mosi=D7 miso=nAck", "", {}},
        TPresetCase{"4bit", "hd44780", "rs=D4 rw=low e=D6 e2=D7 d4=D0 d5=D1 d6=D2 d7=D3", "", {}},
        TPresetCase{"8bit", "hd44780",
                    "rs=nStrobe rw=nAutoFd e=nInit d0=D0 d1=D1 d2=D2 d3=D3 d4=D4 d5=D5 d6=D6 d7=D7", "", {}},
        TPresetCase{"winamp", "hd44780",
                    "rs=nInit rw=nAutoFd e=nStrobe e2=nSelectIn d0=D0 d1=D1 d2=D2 d3=D3 d4=D4 d5=D5 d6=D6 d7=D7", "", {}},
        TPresetCase{"centronics", "printer",
                    "strobe=nStrobe d0=D0 d1=D1 d2=D2 d3=D3 d4=D4 d5=D5 d6=D6 d7=D7 init=nInit selectin=nSelectIn "
                    "autofd=nAutoFd ack=nAck busy=Busy perror=PError select=Select fault=nFault",
                    "", {}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Every line of every preset is a role of its kind, on a pin the port can
// serve that way, once; every loop starts at a port output and ends on a
// status pin. What the plug file's checks refuse, a preset never has.
TEST(PresetTableTest, EveryPresetIsOneThePlugFileWouldTake) {
  for (const TPreset& P : Presets()) {
    // Adds the preset's name to each failure in this round of the loop, since the checks below
    // print at most the role.
    SCOPED_TRACE(std::string(P.Name));
    // Indexes of the roles met so far in this preset, kept to find a role that is wired twice.
    std::vector<int> Seen;
    for (const TPresetRole& Line : P.Roles) {
      const int Role = FindRoleIn(KindOf(KindId(P.Kind)).Roles, Line.Role);
      // Must stop the test here: a negative index means the kind has no such role, and the index
      // is used on Roles just below.
      ASSERT_GE(Role, 0) << Line.Role;
      EXPECT_EQ(std::count(Seen.begin(), Seen.end(), Role), 0) << Line.Role << " twice";
      Seen.push_back(Role);
      const TRole& R = KindOf(KindId(P.Kind)).Roles[static_cast<std::size_t>(Role)];
      // A held line has a level and no pin, so the pin checks are skipped for it. Only a role the
      // device listens to can be held, because an output of the device sets its own level.
      if (Line.Wire.Held) {
        EXPECT_TRUE(R.Input) << Line.Role;
        continue;
      }
      // Stops before PinOf is asked about a pin outside 1 to LastSignalPin; the pins above are no
      // signals, as the refusal of pin 20 as ground shows.
      ASSERT_TRUE(Line.Wire.Pin >= 1 && Line.Wire.Pin <= LastSignalPin) << Line.Role;
      const TRegister Register = PinOf(Line.Wire.Pin).Register;
      // Input and Output are seen from the device. An input needs a pin the port can drive, which
      // a status pin is not. The two checks are separate because a role may be both, and then has
      // to pass both, which leaves it the data pins.
      if (R.Input) {
        EXPECT_NE(Register, TRegister::Status) << Line.Role;
      }
      // An output needs a pin the port can read without driving it, so the control pins are out.
      // Data pins pass, and the 8bit display has its d0 to d7 there.
      if (R.Output) {
        EXPECT_NE(Register, TRegister::Control) << Line.Role;
      }
    }
    for (const TPlugWire& W : P.Wires) {
      EXPECT_EQ(PinOf(W.To).Register, TRegister::Status);
      // A From of 0 is a wire held at a level, such as the byteblaster's "nFault=low", and has no
      // starting pin to check.
      if (W.From) {
        EXPECT_NE(PinOf(W.From).Register, TRegister::Status);
      }
    }
    // A Pin of 0 means the cable has no gate. Otherwise the gate has to hang on a pin the port
    // drives.
    if (P.Gate.Pin) {
      EXPECT_NE(PinOf(P.Gate.Pin).Register, TRegister::Status);
    }
  }
  // The names come in table order, and the same list ends the message for an unknown cable, so
  // adding or moving a JTAG preset changes this line and the UnknownCable row too.
  EXPECT_EQ(PresetNames("jtag"), "wiggler, dlc5, byteblaster, byteblastermv");
  // Compares pointers, so both spellings must lead to the same table entry and not merely to equal
  // ones.
  EXPECT_EQ(FindPreset("jtag", "WIGGLER"), FindPreset("jtag", "wiggler")) << "any case";
  EXPECT_EQ(FindPreset("spi-flash", "wiggler"), nullptr) << "a JTAG cable is no flash's";
}

// ---- plug files

class PlugFileTest : public ::testing::Test {
protected:
  // Writes the text to a real file and reads that, so the errors carry a path and a line. Each
  // call overwrites plug.toml, and a refusal leaves as an exception, which the refusal tests
  // catch.
  TPlugSpec Read(const std::string& Text) {
    Dir.Write("plug.toml", Text);
    return ReadPlugFile(Dir / "plug.toml");
  }
  // Exactly Size bytes of Byte.
  void Image(const std::string& Name, std::size_t Size, char Byte = '\xff') {
    // The count comes first in this constructor; swapped arguments would still compile and give a
    // file of the wrong size.
    Dir.Write(Name, std::string(Size, Byte));
  }
  // googletest builds a new fixture for each test, so files made by one test aren't there for the
  // next.
  TTempDir Dir;
};

// The counterpart of PresetWiring for a device that was read from a plug file, in the same format,
// so that both can be compared with the same kind of text.
std::string Wiring(const TDeviceSpec& D) {
  std::string Text;
  const std::span<const TRole> Roles = KindOf(D.Kind).Roles;
  // D.Wiring.Roles runs parallel to the kind's roles: entry R is the wire of role R. An unwired
  // role gives an empty text and is left out.
  for (std::size_t R = 0; R < Roles.size(); ++R) {
    const std::string Line = RoleWireText(D.Wiring.Roles[R]);
    if (!Line.empty()) Text += (Text.empty() ? "" : " ") + std::string(Roles[R].Name) + "=" + Line;
  }
  return Text;
}

// The example plug files, as shipped: each story parses to its devices.
TEST(ExamplePlugFileTest, OpenOcdWithAWigglerAndTwoTaps) {
  // The path starts at the source folder given by the build, so the test doesn't depend on the
  // folder it is run from.
  const TPlugSpec S = ReadPlugFile(std::string(DALVO_SOURCE_DIR) + "/data/plugs/openocd-wiggler.toml");
  ASSERT_EQ(S.Devices.size(), 1u);
  const TDeviceSpec& D = S.Devices[0];
  EXPECT_EQ(D.Kind, KindId("jtag"));
  EXPECT_EQ(D.Cable, "wiggler");
  const TJtagConfig& C = D.ConfigAs<TJtagConfig>();
  // Guards the two entries read below. The order of the taps matters, as entry 0 is the one
  // nearest TDO.
  ASSERT_EQ(C.TapCount, 2u);
  EXPECT_EQ(C.Taps[0].Idcode, 0x05045093u);  // XCF02S, nearest TDO
  EXPECT_EQ(C.Taps[0].IrLength, 8);
  // An opcode must fit its instruction register and must not be all ones, which is BYPASS: 0xFE is
  // 11111110 in 8 bits, one bit away from 0xFF.
  EXPECT_EQ(C.Taps[0].IdcodeOpcode, 0xFEu);
  EXPECT_EQ(C.Taps[1].Idcode, 0x01414093u);  // XC3S200
  EXPECT_EQ(C.Taps[1].IrLength, 6);
  EXPECT_EQ(C.Taps[1].BoundaryLength, 599);
  EXPECT_EQ(C.Taps[1].IdcodeOpcode, 0x09u);
  EXPECT_EQ(JtagCheck(C).Problem, TJtagProblem::None);
  // The plug file has to name no [[wire]] for this: the loop nFault=D6 comes in with the preset.
  ASSERT_EQ(S.Wires.size(), 1u) << "the Wiggler's detect loop";
}

TEST(ExamplePlugFileTest, AW25Q64OnARayerCable) {
  const std::string Folder = std::string(DALVO_SOURCE_DIR) + "/data/plugs";
  const TPlugSpec S = ReadPlugFile(Folder + "/rayer-w25q64.toml");
  ASSERT_EQ(S.Devices.size(), 1u);
  const TSpiFlashConfig& C = S.Devices[0].ConfigAs<TSpiFlashConfig>();
  // 8 shifted left by 20 is 8388608 bytes, or 8 MiB.
  EXPECT_EQ(C.SizeBytes, 8u << 20);
  EXPECT_EQ(C.JedecId, (std::array<std::uint8_t, 3>{0xEF, 0x40, 0x17}));
  // The expected path is normalised because the source folder may itself hold parts such as "..",
  // which the reader resolves.
  EXPECT_EQ(S.Devices[0].Path, fs::path(Folder + "/w25q64.bin").lexically_normal().string());
  EXPECT_EQ(Wiring(S.Devices[0]), "cs=D5 sck=D6 mosi=D7 miso=nAck");
}

TEST(ExamplePlugFileTest, ALcdOf20x4OnTheFourBitWiring) {
  const TPlugSpec S = ReadPlugFile(std::string(DALVO_SOURCE_DIR) + "/data/plugs/lcd-20x4.toml");
  ASSERT_EQ(S.Devices.size(), 1u);
  const THd44780Config& C = S.Devices[0].ConfigAs<THd44780Config>();
  EXPECT_EQ(C.Columns, 20);
  EXPECT_EQ(C.Rows, 4);
  // The display's table calls its preset "wiring" and not "cable", yet the name lands in the same
  // field.
  EXPECT_EQ(S.Devices[0].Cable, "4bit");
}

TEST(ExamplePlugFileTest, APrinter) {
  const std::string Folder = std::string(DALVO_SOURCE_DIR) + "/data/plugs";
  const TPlugSpec S = ReadPlugFile(Folder + "/printer.toml");
  ASSERT_EQ(S.Devices.size(), 1u);
  EXPECT_EQ(S.Devices[0].Kind, KindId("printer"));
  EXPECT_EQ(S.Devices[0].Cable, "centronics") << "the printer cable unless one is named";
  EXPECT_EQ(S.Devices[0].Path, fs::path(Folder + "/printout.bin").lexically_normal().string());
}

// A signal name in any case, a number, "pin N", an inverter, a held level;
// a preset's line changed by a line of its own.
TEST_F(PlugFileTest, PinsInEverySpellingAndAPresetsLineChanged) {
  // Pins 2 to 9 are D0 to D7, so "pin 3" is D1 and " 5 " is D3 once its spaces are dropped. Both
  // chains listen on D2, D1 and D3, which is allowed as the port drives those; their tdo lines
  // must differ, here Busy and !Select, since a status pin takes one driver. The second chain
  // replaces the preset's trst=D4 and tdo=Busy and keeps the rest.
  const TPlugSpec S = Read(
      "[[jtag]]\n"
      "tck = \"d2\"\n"
      "tms = \"pin 3\"\n"
      "tdi = \" 5 \"\n"
      "trst = \"!nInit\"\n"
      "tdo = \"BUSY\"\n"
      "taps = [{ ir = 4 }]\n"
      "[[jtag]]\n"
      "cable = \"WIGGLER\"\n"
      "trst = \"high\"\n"
      "tdo = \"!Select\"\n"
      "taps = [{ ir = 4 }]\n");
  ASSERT_EQ(S.Devices.size(), 2u);
  EXPECT_EQ(Wiring(S.Devices[0]), "tck=D2 tms=D1 tdi=D3 trst=!nInit tdo=Busy");
  EXPECT_EQ(Wiring(S.Devices[1]), "tck=D2 tms=D1 tdi=D3 trst=high tdo=!Select");
  // The preset's own spelling is kept, not the one in the file.
  EXPECT_EQ(S.Devices[1].Cable, "wiggler");
}

TEST_F(PlugFileTest, DevicesKeepTheOrderOfTheFile) {
  // 4096 bytes match the "4k" below; another length would be refused before the order could be
  // checked.
  Image("a.bin", 4096);
  // The three devices can share the plug because they drive different status pins: the flash has
  // nAck, and the dlc5 has Select for tdo and Busy and PError for its loops.
  const TPlugSpec S = Read(
      "[[spi-flash]]\ncable = \"rayer\"\nsize = \"4k\"\nimage = \"a.bin\"\n"
      "[[jtag]]\ncable = \"dlc5\"\ntaps = [{ ir = 4 }]\n"
      "[[hd44780]]\nwiring = \"4bit\"\n");
  ASSERT_EQ(S.Devices.size(), 3u);
  EXPECT_EQ(S.Devices[0].Kind, KindId("spi-flash"));
  EXPECT_EQ(S.Devices[1].Kind, KindId("jtag"));
  EXPECT_EQ(S.Devices[2].Kind, KindId("hd44780"));
  EXPECT_EQ(S.Devices[1].Line, 5);
}

TEST_F(PlugFileTest, WiresAndTheLoopback) {
  // The second wire has a level at its start and a bare number at its end: pin 15 is nFault, so it
  // prints as "nFault=low".
  const TPlugSpec S = Read("[[wire]]\nfrom = \"!nStrobe\"\nto = \"busy\"\n[[wire]]\nfrom = \"low\"\nto = \"15\"\n");
  EXPECT_EQ(WiresText(S.Wires), "Busy=!nStrobe nFault=low");
  const TPlugSpec L = Read("[[loopback]]\n");
  // The one-word table must give the same wires, in the same order, as the built-in loopback plug.
  // The line below spells them out, so a change made to both at once is still seen.
  EXPECT_EQ(L.Wires, LoopbackPlugSpec().Wires);
  EXPECT_EQ(WiresText(L.Wires), "nFault=D0 Select=D1 PError=D2 nAck=D3 Busy=D4");
  EXPECT_TRUE(Read("").Devices.empty() && Read("# nothing\n").Wires.empty()) << "an empty plug";
}

// A path is taken from the plug file's folder, however the plug file was
// named, and kept absolute.
TEST_F(PlugFileTest, PathsAreTakenFromThePlugFilesFolder) {
  Image("sub/flash.bin", 4096);
  // Only the folder is made. ParsePlug gets the text and a name, and the name serves to find the
  // folder, so no plug.toml has to exist there.
  std::filesystem::create_directories(Dir.Path / "plugs");
  const std::string Text = "[[spi-flash]]\ncable = \"rayer\"\nsize = 4096\nimage = \"../sub/flash.bin\"\n"
                           "[[printer]]\noutput = \"out/../printed.bin\"\nack = \"none\"\n";
  // Names the plug file relative to the current folder, the case in which a path taken as it
  // stands would come out relative too.
  const fs::path Relative = fs::relative(Dir.Path / "plugs" / "plug.toml", fs::current_path());
  ASSERT_TRUE(Relative.is_relative());
  const TPlugSpec S = ParsePlug(Text, Relative.string());
  EXPECT_EQ(S.File, (Dir.Path / "plugs" / "plug.toml").string());
  EXPECT_EQ(S.Devices[0].Path, (Dir.Path / "sub" / "flash.bin").string());
  EXPECT_FALSE(S.Devices[0].CreateImage);
  // The folder "out" doesn't exist, so "out/.." has to be resolved in the text of the path and not
  // by asking the file system.
  EXPECT_EQ(S.Devices[1].Path, (Dir.Path / "plugs" / "printed.bin").string());
  const TPlugSpec A = Read("[[printer]]\noutput = \"" + (Dir / "abs.bin") + "\"\n");
  EXPECT_EQ(A.Devices[0].Path, Dir / "abs.bin");
}

// A missing image is made erased, whole, when the plug goes in, and found
// the next time; one that is there is kept as it is.
TEST_F(PlugFileTest, AMissingFlashImageIsMadeErased) {
  // The image name has no folder, so the file is expected next to plug.toml; "64k" is 65536 bytes.
  const std::string Text = "[[spi-flash]]\ncable = \"rayer\"\nsize = \"64k\"\nimage = \"new.bin\"\n";
  const TPlugSpec S = Read(Text);
  // Reading only marks the image as missing; CreateMissingImages acts on the mark. The assertion
  // comes first because the rest of the test needs a marked device.
  ASSERT_TRUE(S.Devices[0].CreateImage);
  EXPECT_FALSE(fs::exists(Dir / "new.bin")) << "reading the plug file changes nothing";
  CreateMissingImages(S);
  std::ifstream In(Dir / "new.bin", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as the declaration
  // of a function.
  const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Bytes, std::string(65536, '\xff'));
  EXPECT_FALSE(Read(Text).Devices[0].CreateImage);
  // S was read while the image was missing and still carries its mark, so the second call meets a
  // file that came in between. Filling it with 'x' tells a kept image from one made erased again.
  Image("new.bin", 65536, 'x');
  CreateMissingImages(S);
  std::ifstream Again(Dir / "new.bin", std::ios::binary);
  EXPECT_EQ(Again.get(), 'x') << "an image that appeared meanwhile is kept";
  // rfind with position 0 matches only at the start of the name, so npos means that the name
  // doesn't begin with the temporary prefix.
  for (const auto& Entry : fs::directory_iterator(Dir.Path))
    EXPECT_EQ(Entry.path().filename().string().rfind(".dalvo-flash", 0), std::string::npos) << "no temporary left";
}

TEST_F(PlugFileTest, AMissingPlugFileSaysSo) {
  try {
    // FAIL is reached only when nothing is thrown. An exception of another type isn't caught here
    // and fails the test through googletest.
    ReadPlugFile(Dir / "none.toml");
    FAIL() << "read";
  } catch (const Exception& E) {
    // There is no line to name when the file can't be opened, so the message is checked for the
    // full path and the reason alone.
    EXPECT_NE(std::string(E.what()).find(Dir / "none.toml"), std::string::npos) << E.what();
    EXPECT_NE(std::string(E.what()).find("can't be read"), std::string::npos) << E.what();
  }
}

// ---- refusals: each names the file and the line, and says what is wrong

struct TRefusalCase {
  const char* Name;
  // A std::string and not a char pointer, so that rows can be put together from Wiggler and more
  // text.
  std::string Text;
  // Counted from 1. It is the line of the key that is wrong, or of the table's header when a key
  // is missing or the trouble comes from a preset's line.
  int Line;
  // A part of the message that must appear somewhere after the file and line.
  const char* Says;
};
void PrintTo(const TRefusalCase& C, std::ostream* Os) { *Os << C.Name; }

// PlugFileTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PlugRefusalTest : public PlugFileTest, public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(PlugRefusalTest, NamesTheFileAndTheLine) {
  const TRefusalCase& C = GetParam();
  // Made for every row, though only ImageOfTheWrongSize and ImageIsAFolder name these two. Neither
  // may be called like a file that another row expects to be missing.
  Image("small.bin", 100);
  std::filesystem::create_directories(Dir.Path / "folder");
  try {
    Read(C.Text);
    FAIL() << "taken";
  } catch (const Exception& E) {
    const std::string Message = E.what();
    // A result of 0 from rfind with position 0 means that the message starts with path, line and
    // ": ". The slash binds before the plus, so the path is joined first.
    EXPECT_EQ(Message.rfind(Dir / "plug.toml" + ":" + std::to_string(C.Line) + ": ", 0), 0u) << Message;
    EXPECT_NE(Message.find(C.Says), std::string::npos) << Message;
  }
}

const std::string Wiggler = "[[jtag]]\ncable = \"wiggler\"\ntaps = [{ ir = 4 }]\n";  // lines 1-3

// Adding a line to a row's text moves its expected number. The wrapped sizes are chosen to look
// valid after losing their high bits: -4294967276 is 20 less 2^32, 4294967300 is 4 more than 2^32,
// and 18446744073709555712 is 4096 more than 2^64. In OpcodesShared only idcode is given an
// opcode, so the one it collides with is a default. 0x40 needs 7 bits, one more than ir = 6 has.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlugRefusalTest,
    ::testing::Values(
        TRefusalCase{"NotToml", "[[jtag]\n", 1, "this is not TOML"},
        TRefusalCase{"UnknownKind", "\n[[jtga]]\n", 2, "a plug has no [[jtga]]"},
        TRefusalCase{"KindNotAList", "[jtag]\ncable = \"wiggler\"\n", 1, "write [[jtag]]"},
        TRefusalCase{"UnknownKey", Wiggler + "tkc = \"D2\"\n", 4, "[[jtag]] takes no 'tkc'"},
        TRefusalCase{"UnknownLoopbackKey", "[[loopback]]\nplug = 1\n", 2, "[[loopback]] takes no 'plug'"},
        TRefusalCase{"CableNotAString", "[[jtag]]\ncable = 5\n", 2, "cable must be a string"},
        TRefusalCase{"UnknownCable", "[[jtag]]\ncable = \"wigglr\"\n", 2,
                     "cable = \"wigglr\" is unknown; there are wiggler, dlc5, byteblaster, byteblastermv"},
        TRefusalCase{"UnknownWiring", "[[hd44780]]\nwiring = \"rayer\"\n", 2, "there are 4bit, 8bit, winamp"},
        TRefusalCase{"RoleNotAString", "[[jtag]]\ntck = 2\n", 2, "tck must be a string"},
        TRefusalCase{"NotAPin", "[[jtag]]\ntck = \"D9\"\n", 2, "tck = \"D9\" is not a pin"},
        TRefusalCase{"InvertedLevel", "[[jtag]]\ntck = \"!low\"\n", 2, "is not a pin"},
        TRefusalCase{"GroundPin", "[[jtag]]\ntck = \"pin 20\"\n", 2, "pin 20 is ground"},
        TRefusalCase{"InputOnAStatusPin", "[[jtag]]\ncable = \"wiggler\"\ntck = \"nAck\"\n", 3,
                     "pin 10 (nAck) is an input of the port, which can't drive the device's tck"},
        TRefusalCase{"OutputOnAControlPin", "[[jtag]]\ncable = \"wiggler\"\n\ntdo = \"nSelectIn\"\n", 4,
                     "the port drives pin 17 (nSelectIn), so the device's tdo can't drive it"},
        TRefusalCase{"DataLineOnAControlPin", "[[hd44780]]\nwiring = \"4bit\"\nd4 = \"nInit\"\n", 3,
                     "the port drives pin 16 (nInit)"},
        TRefusalCase{"OutputHeld", "[[jtag]]\ncable = \"wiggler\"\ntdo = \"high\"\n", 3, "tdo is an output of the device"},
        TRefusalCase{"NothingWired", "[[hd44780]]\nsize = \"16x2\"\n", 1, "[[hd44780]] is wired to nothing"},
        TRefusalCase{"TwoDevicesOnAStatusPin",
                     Wiggler + "[[spi-flash]]\ncable = \"rayer\"\nsize = 4096\nmiso = \"Busy\"\nimage = \"f.bin\"\n", 7,
                     "pin 11 (Busy) would be driven twice: by the tdo of [[jtag]] at line 1 and by the miso of "
                     "[[spi-flash]] at line 7"},
        TRefusalCase{"AWireOnADrivenPin", Wiggler + "[[wire]]\nfrom = \"low\"\nto = \"nFault\"\n", 4,
                     "pin 15 (nFault) would be driven twice: by a wire at line 1 and by a wire at line 4"},
        TRefusalCase{"TwoDevicesOnTheDataLines", "[[hd44780]]\nwiring = \"8bit\"\n[[hd44780]]\nwiring = \"winamp\"\n", 3,
                     "pin 2 (D0) would be driven twice: by the d0 of [[hd44780]] at line 1"},
        TRefusalCase{"TwoOutputsOfOneDevice", "[[jtag]]\ncable = \"dlc5\"\ntdo = \"PError\"\ntaps = [{ ir = 4 }]\n", 3,
                     "pin 12 (PError) would be driven twice"},
        TRefusalCase{"NoTaps", "[[jtag]]\ncable = \"wiggler\"\n", 1, "the JTAG chain has no TAP"},
        TRefusalCase{"EmptyTaps", "[[jtag]]\ncable = \"wiggler\"\ntaps = []\n", 3, "the JTAG chain has no TAP"},
        TRefusalCase{"TapsNotTables", "[[jtag]]\ncable = \"wiggler\"\ntaps = [6]\n", 3, "taps must be a list of tables"},
        TRefusalCase{"TapWithoutIr", "[[jtag]]\ncable = \"wiggler\"\ntaps = [\n  { idcode = 0x01414093 },\n]\n", 4,
                     "taps needs ir"},
        TRefusalCase{"TapUnknownKey", "[[jtag]]\ncable = \"wiggler\"\ntaps = [\n  { ir = 6, irlen = 6 },\n]\n", 4,
                     "taps takes no 'irlen'"},
        TRefusalCase{"IrTooShort", "[[jtag]]\ncable = \"wiggler\"\ntaps = [{ ir = 1 }]\n", 3,
                     "ir = 1 is out of range: 2 to 32"},
        TRefusalCase{"BoundaryTooLong", "[[jtag]]\ncable = \"wiggler\"\ntaps = [{ ir = 4, bsr = 5000 }]\n", 3,
                     "bsr = 5000 is out of range: 0 to 4096"},
        TRefusalCase{"IdcodeBit0", "[[jtag]]\ncable = \"wiggler\"\ntaps = [{ ir = 6, idcode = 0x01414092 }]\n", 3,
                     "idcode = 0x1414092 ends in a 0 bit"},
        TRefusalCase{"OpcodeTooWide", "[[jtag]]\ncable = \"wiggler\"\n[[jtag.taps]]\nir = 6\nopcodes = { idcode = 0x40 }\n", 5,
                     "opcode idcode = 0x40 has more bits than ir = 6"},
        TRefusalCase{"OpcodeIsBypass", "[[jtag]]\ncable = \"wiggler\"\ntaps = [{ ir = 6, opcodes = { sample = 0x3f } }]\n",
                     3, "opcode sample = 0x3f is all ones, which is BYPASS"},
        TRefusalCase{"OpcodesShared",
                     "[[jtag]]\ncable = \"wiggler\"\ntaps = [\n  { ir = 6, idcode = 0x01414093, opcodes = { idcode = 1 }, bsr = 10 },\n]\n",
                     4, "two instructions of this TAP share an opcode"},
        TRefusalCase{"TooManyChains", Wiggler + "[[jtag]]\ncable = \"dlc5\"\ntaps = [{ ir = 4 }]\n" +
                                          "[[jtag]]\ntck = \"D7\"\ntaps = [{ ir = 4 }]\n",
                     7, "a plug holds at most 2 [[jtag]]"},
        TRefusalCase{"FlashSizeNotAPowerOfTwo", "[[spi-flash]]\ncable = \"rayer\"\nsize = \"3M\"\nimage = \"f.bin\"\n", 3,
                     "size = \"3M\" is not a flash size"},
        TRefusalCase{"FlashTooBig", "[[spi-flash]]\ncable = \"rayer\"\nsize = \"32M\"\nimage = \"f.bin\"\n", 3,
                     "is not a flash size"},
        TRefusalCase{"FlashWithoutImage", "[[spi-flash]]\ncable = \"rayer\"\n", 1, "[[spi-flash]] needs image"},
        TRefusalCase{"ImageOfTheWrongSize", "[[spi-flash]]\ncable = \"rayer\"\nsize = \"4k\"\nimage = \"small.bin\"\n", 4,
                     "holds 100 bytes, not the 4096 of size = \"4k\""},
        TRefusalCase{"ImageIsAFolder", "[[spi-flash]]\ncable = \"rayer\"\nsize = \"4k\"\nimage = \"folder\"\n", 4,
                     "can't be used: it is not a plain file"},
        TRefusalCase{"ImageInNoFolder", "[[spi-flash]]\ncable = \"rayer\"\nsize = \"4k\"\nimage = \"none/f.bin\"\n", 4,
                     "is missing, and its folder can't take a new one"},
        TRefusalCase{"JedecTooWide", "[[spi-flash]]\ncable = \"rayer\"\njedec = 0x1000000\nimage = \"f.bin\"\n", 3,
                     "jedec = 0x1000000 is out of range: 0x0 to 0xffffff"},
        TRefusalCase{"DisplaySize", "[[hd44780]]\nwiring = \"4bit\"\nsize = \"20x3\"\n", 3,
                     "size = \"20x3\" is not a display size"},
        // Numbers that wrap to 20 and 4 in 32 bits.
        TRefusalCase{"DisplayColumnsWrapped", "[[hd44780]]\nwiring = \"4bit\"\nsize = \"-4294967276x4\"\n", 3,
                     "size = \"-4294967276x4\" is not a display size"},
        TRefusalCase{"DisplayRowsWrapped", "[[hd44780]]\nwiring = \"4bit\"\nsize = \"20x4294967300\"\n", 3,
                     "size = \"20x4294967300\" is not a display size"},
        TRefusalCase{"FlashSizeWrapped", "[[spi-flash]]\ncable = \"rayer\"\nsize = \"18446744073709555712\"\nimage = \"f.bin\"\n",
                     3, "is not a flash size"},
        TRefusalCase{"FlashSizeNotASize", "[[spi-flash]]\ncable = \"rayer\"\nsize = true\nimage = \"f.bin\"\n", 3,
                     "size must be a quoted size or a number of bytes, such as \"8M\""},
        TRefusalCase{"ControlCharactersShownEscaped", "[[jtag]]\ncable = \"\\u001b[2J\"\n", 2,
                     "cable = \"\\x1B[2J\" is unknown"},
        TRefusalCase{"Backlight", "[[hd44780]]\nwiring = \"4bit\"\nbacklight = \"red\"\n", 3,
                     "backlight = \"red\" is not one of yellow-green, blue"},
        TRefusalCase{"PrinterWithoutOutput", "\n[[printer]]\n", 2, "[[printer]] needs output"},
        TRefusalCase{"PrinterOutputInNoFolder", "[[printer]]\noutput = \"none/out.bin\"\n", 2,
                     "the printer's output"},
        TRefusalCase{"PrinterFlagNotBoolean", "[[printer]]\noutput = \"p.bin\"\noffline = 1\n", 3,
                     "offline must be true or false"},
        TRefusalCase{"TwoPrinters", "[[printer]]\noutput = \"p.bin\"\n[[printer]]\noutput = \"q.bin\"\n", 3,
                     "a plug holds at most 1 [[printer]]"},
        TRefusalCase{"WireToAPortOutput", "[[wire]]\nfrom = \"D0\"\nto = \"D1\"\n", 3, "a wire ends at a status pin"},
        TRefusalCase{"WireFromAStatusPin", "[[wire]]\nfrom = \"Busy\"\nto = \"nAck\"\n", 2,
                     "a wire starts at an output of the port"},
        TRefusalCase{"WireWithoutTo", "[[wire]]\nfrom = \"D0\"\n", 1, "[[wire]] needs to"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- a flash image that the plug's processes can't share

// What the mapping in each process refuses (sharedimage.h), the plug file
// refuses when the plug goes in, saying why: such an image used to pass,
// then was never mapped, so the flash read 0xFF and dropped every write.
struct TImageCase {
  const char* Name;
  // A plain function pointer, which a lambda converts to only while it captures nothing; so each
  // Make gets the folder as its argument.
  void (*Make)(const TTempDir& Dir);  // puts img.bin in Dir
  bool AsRoot;                        // Make gives a file away
  // The whole end of the message, compared exactly, unlike Says in TRefusalCase.
  const char* Says;
};
void PrintTo(const TImageCase& C, std::ostream* Os) { *Os << C.Name; }

// The size matches the "4k" of the plug files below, so the mode, the owner or the kind of file is
// the only thing left to refuse.
void Image4k(const TTempDir& Dir, const std::string& Name, mode_t Mode) {
  Dir.Write(Name, std::string(4096, '\xff'));
  // The mode is set after writing because the umask trims the mode of a new file: under 022, a
  // file asked for with 0660 would come out as 0640. An assertion here leaves only this helper,
  // not the test that called it.
  ASSERT_EQ(::chmod((Dir / Name).c_str(), Mode), 0);
}

class PlugImageRuleTest : public PlugFileTest, public ::testing::WithParamInterface<TImageCase> {};

TEST_P(PlugImageRuleTest, IsRefusedWhenThePlugGoesIn) {
  const TImageCase& C = GetParam();
  // Skips before Make runs, since chown to another user fails without root and the row would then
  // fail for the wrong reason.
  if (C.AsRoot && ::geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
  C.Make(Dir);
  try {
    Read("[[spi-flash]]\ncable = \"rayer\"\nsize = \"4k\"\nimage = \"img.bin\"\n");
    FAIL() << "taken";
  } catch (const Exception& E) {
    EXPECT_EQ(std::string(E.what()), Dir / "plug.toml" + ":4: the flash image " + Dir / "img.bin" + " can't be used: " + C.Says);
  }
}

// Each row breaks one rule and keeps the others, so that its message can have only one cause. 0660
// and 0602 let the group or others write, while 0400 takes writing from the owner. ALinkToNothing
// makes sure a dangling link isn't taken for a missing image that may be created.
INSTANTIATE_TEST_SUITE_P(
    Images, PlugImageRuleTest,
    ::testing::Values(
        TImageCase{"GroupMayWrite", [](const TTempDir& D) { Image4k(D, "img.bin", 0660); }, false,
                   "others may write it; take that away (chmod go-w)"},
        TImageCase{"OthersMayWrite", [](const TTempDir& D) { Image4k(D, "img.bin", 0602); }, false,
                   "others may write it; take that away (chmod go-w)"},
        TImageCase{"OwnerMayNotWrite", [](const TTempDir& D) { Image4k(D, "img.bin", 0400); }, false,
                   "its owner may not read and write it (chmod u+rw)"},
        TImageCase{"ALinkToYourOwnImage",
                   [](const TTempDir& D) {
                     // The target would be accepted under its own name, so the refusal is due to
                     // the link alone.
                     Image4k(D, "real.bin", 0600);
                     ASSERT_EQ(::symlink((D / "real.bin").c_str(), (D / "img.bin").c_str()), 0);
                   },
                   false, "it is a symbolic link; name the file itself"},
        TImageCase{"ALinkToNothing",
                   [](const TTempDir& D) { ASSERT_EQ(::symlink((D / "none.bin").c_str(), (D / "img.bin").c_str()), 0); },
                   false, "it is a symbolic link; name the file itself"},
        TImageCase{"AFifo", [](const TTempDir& D) { ASSERT_EQ(::mkfifo((D / "img.bin").c_str(), 0600), 0); }, false,
                   "it is not a plain file"},
        TImageCase{"AnotherUsersImage",
                   [](const TTempDir& D) {
                     // Mode and size are in order, which leaves the owner as the only reason. As
                     // the row runs as root, any user id but 0 is another user.
                     Image4k(D, "img.bin", 0600);
                     ASSERT_EQ(::chown((D / "img.bin").c_str(), 65534, 65534), 0);
                   },
                   true, "it belongs to another user; an image must be your own file"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Your own image that only you may write is taken as it is, read-only for
// the others or not.
TEST_F(PlugFileTest, YourOwnImageThatOnlyYouMayWriteIsTaken) {
  // In all three modes the owner may read and write and nobody else may write; they differ only in
  // who else may read.
  for (const mode_t Mode : {0600, 0644, 0640}) {
    // Each round rewrites the same file, which works for any user because every mode in the list
    // leaves the owner the right to write.
    Image4k(Dir, "img.bin", Mode);
    const TPlugSpec S = Read("[[spi-flash]]\ncable = \"rayer\"\nsize = \"4k\"\nimage = \"img.bin\"\n");
    // Prints the mode in octal on failure, as it is written in the list above.
    EXPECT_EQ(S.Devices[0].Path, Dir / "img.bin") << std::oct << Mode;
    EXPECT_FALSE(S.Devices[0].CreateImage);
  }
}

}  // namespace
