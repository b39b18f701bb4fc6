// The kinds of device as rows: every row is whole and every kind at its
// most fits the image; relays and LEDs, the kinds that prove a kind is one
// file and one row; what a user sets by hand (plug set); lines that only
// inputs share; `plug show --json` read by a real JSON reader; and an
// image with bytes scribbled into it, which no view or step may follow out
// of bounds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <random>
#include <string>

#include "clock.h"
#include "plugfile.h"
#include "hd44780.h"
#include "jtag.h"
#include "printer.h"
#include "spiflash.h"
#include "plugload.h"
#include "relay.h"
#include "show.h"
#include "sim.h"
#include "simplug.h"
#include "temp_dir.h"

namespace {

// Base is where the PC parallel port's three registers start. The tests write the data lines at
// Base, read the status lines at Base + 1 and write the control lines at Base + 2.
constexpr std::uint16_t Base = 0x378;
constexpr std::uint16_t Status = Base + 1;

// ---- the rows

class KindRowTest : public ::testing::TestWithParam<std::size_t> {};

// The parameter is an index into Kinds(), cast to a TKindId, so a row's place in the table is its
// id. Looking the row up by its own name must lead back to the same id, which also catches two
// rows sharing a name, since at least one of them would then get the other's id.
TEST_P(KindRowTest, IsWhole) {
  const TKind& K = KindOf(static_cast<TKindId>(GetParam()));
  SCOPED_TRACE(std::string(K.Name));
  EXPECT_FALSE(K.Name.empty());
  EXPECT_EQ(FindKind(K.Name), static_cast<TKindId>(GetParam()));
  EXPECT_LE(K.Roles.size(), MaxRoles);
  EXPECT_GE(K.Max, 1);
  // This is an ASSERT because a row lacking one of these functions is no use to a plug, and the
  // rest of the checks would tell nothing more.
  ASSERT_TRUE(K.Model.Reset && K.Model.Step && K.Model.NextChangeNs && K.Read && K.Describe && K.Json);
  EXPECT_GT(K.Model.ConfigBytes, 0u);
  EXPECT_GT(K.Model.StateBytes, 0u);
  // A row names a file key exactly when it uses a file; either one without the other fails.
  EXPECT_EQ(K.FileUse == TDeviceFileUse::None, K.FileKey.empty());
  if (K.FileUse == TDeviceFileUse::Memory) {
    EXPECT_TRUE(K.MemoryBytes);
  }
  if (K.FileUse == TDeviceFileUse::Output) {
    EXPECT_TRUE(K.PeekOutput && K.DropOutput && K.OutputDone) << "a printer's bytes are drained";
  }
  // Settings, Set and Get come together: a kind with no settings leaves both functions null, and a
  // kind that lists settings must have both.
  EXPECT_EQ(K.Settings.empty(), K.Set == nullptr);
  EXPECT_EQ(K.Settings.empty(), K.Get == nullptr);
  for (const TRole& R : K.Roles) {
    EXPECT_TRUE(R.Input || R.Output) << R.Name;
    if (!R.DrivesWhile.empty()) {
      // DrivesWhile names another role of the same kind, the line that enables this role's driver.
      // It has to resolve within the row, and to an input, since the device must read that line to
      // know whether it may drive.
      const int E = FindRoleIn(K.Roles, R.DrivesWhile);
      ASSERT_GE(E, 0) << R.Name << " drives while " << R.DrivesWhile;
      EXPECT_TRUE(K.Roles[static_cast<std::size_t>(E)].Input);
    }
  }
  // Its own keys never shadow a role or the keys every kind takes.
  for (const TKey& Key : K.Keys) {
    // FindRoleIn gives a negative number for a name it does not find, so below zero means the key
    // is free. A key equal to a role's name would make one line of a plug file mean two things.
    EXPECT_LT(FindRoleIn(K.Roles, Key.Name), 0) << Key.Name;
    EXPECT_NE(Key.Name, "name");
    EXPECT_NE(Key.Name, K.PresetKey);
  }
}

// Range leaves out its upper end, so the ids run from 0 to Kinds().size() - 1, and a new row is
// tested without touching this line.
INSTANTIATE_TEST_SUITE_P(EveryKind, KindRowTest, ::testing::Range<std::size_t>(0, Kinds().size()));

TEST(KindTableTest, EveryKindAtItsMostFitsOnePlug) {
  std::vector<TKindId> All;
  for (std::size_t K = 0; K < Kinds().size(); ++K)
    for (std::size_t N = 0; N < KindOf(static_cast<TKindId>(K)).Max; ++N) All.push_back(static_cast<TKindId>(K));
  // All holds each kind's id Max times over. Raising a Max, enlarging a kind's state or adding a
  // kind can break either limit: the count of device slots or the bytes of the pool their configs
  // and states share.
  EXPECT_LE(All.size(), PlugMaxDevices);
  EXPECT_LE(PoolBytesOf(All), PlugPoolBytes);
}

// ---- on a shared simulated port

class KindsOnSim : public ::testing::Test {
protected:
  void SetUp() override { InstallPlugs(); }
  std::string SimFile() const { return Dir / "port"; }
  // The temporary stream is destroyed at the end of its statement, which flushes and closes the
  // file before ReadPlugFile opens it. Each call overwrites the same plug.toml, and a plug that is
  // refused surfaces as an Exception from here.
  TPlugSpec Spec(const std::string& Text) const {
    const std::string Path = Dir / "plug.toml";
    std::ofstream(Path) << Text;
    return ReadPlugFile(Path);
  }
  TTempDir Dir;
};

const char* const Board = R"([[relay]]
name = "pump"
pin = "D0"

[[relay]]
pin = "D1"
active = "low"

[[led]]
name = "ready"
pin = "nStrobe"
)";

TEST_F(KindsOnSim, RelaysAndLedsFollowTheirLinesAndCountTheirSwitchings) {
  TSimIoSpace Port({Base}, SimFile());
  LoadPlug(Port, Base, Spec(Board));
  Port.Out(Base, 0x00);
  Port.Out(Base + 2, 0x00);  // nStrobe's bit clear: the line high
  for (int I = 0; I < 3; ++I) {
    Port.Out(Base, 0x01);
    Port.Out(Base, 0x00);
  }
  // One write raises D0 and D1 together. D0 has made three pulses, 3 x 2 = 6 switchings, and this
  // rise is the seventh. D1 was low until now, which is on for an active low relay, so it turns
  // off here for its single switching; coming up on at load is not counted.
  Port.Out(Base, 0x03);
  const std::unique_ptr<TPlugImage> Image = SnapshotPlug(Port, Base);
  ASSERT_TRUE(Image);
  // StateOf takes the device's place in the plug file, across kinds, so the LED is index 2. It
  // shares the relay's state type. The references reach into Image, which must outlive them.
  const TRelayState& Pump = *StateOf<TRelayState>(*Image, 0);
  const TRelayState& Second = *StateOf<TRelayState>(*Image, 1);
  const TRelayState& Ready = *StateOf<TRelayState>(*Image, 2);
  EXPECT_EQ(Pump.On, 1);
  EXPECT_EQ(Pump.Switchings, 7u) << "three pulses and the last rise";
  EXPECT_EQ(Second.On, 0) << "active low: D1 high is off";
  EXPECT_EQ(Second.Switchings, 1u);
  EXPECT_EQ(Ready.On, 1) << "nStrobe high";
  const std::string Text = DescribePlug(*Image, 0);
  // The text numbers devices within their kind, so the third device of the plug reads as led 0. A
  // name appears only where the plug file gave one, as the unnamed second relay shows.
  EXPECT_NE(Text.find("relay 0 \"pump\"\tpin=D0\n  on\tswitchings 7\tactive high\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("relay 1\tpin=D1\n  off\tswitchings 1\tactive low\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("led 0 \"ready\"\tpin=nStrobe\n  on"), std::string::npos) << Text;
}

// What a real JSON reader makes of `plug show --json`: Python's, asked
// for the fields scripts read.
std::string ReadJson(const std::string& Json, const std::string& Expression) {
  TTempDir Dir;
  const std::string Data = Dir / "plug.json", Script = Dir / "read.py";
  std::ofstream(Data) << Json;
  // Expression is pasted in as Python source over d, and print writes the result in Python's own
  // notation. Expected strings therefore say True and None where the JSON has true and null.
  std::ofstream(Script) << "import json, sys\nd = json.load(open(sys.argv[1]))\nprint(" << Expression << ")\n";
  // Errors are folded into the output, so a JSON text that Python rejects shows its traceback in
  // the failed comparison instead of an empty string.
  const std::string Command = "/usr/bin/python3 " + Script + " " + Data + " 2>&1";
  std::string Out;
  if (std::FILE* P = ::popen(Command.c_str(), "r")) {
    char B[512];
    while (std::fgets(B, sizeof B, P)) Out += B;
    ::pclose(P);
  }
  // Only the newline that print adds is removed; if Python could not be started, Out is empty and
  // the comparison fails.
  if (!Out.empty() && Out.back() == '\n') Out.pop_back();
  return Out;
}

struct TJsonCase {
  const char* Name;
  const char* Plug;
  const char* Expression;  // of d, the JSON read
  const char* Expected;
};
// GoogleTest finds this by the argument's type and prints the case's name in place of the struct's
// raw bytes.
void PrintTo(const TJsonCase& C, std::ostream* Os) { *Os << C.Name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one KindsOnSim already has.
class PlugJsonTest : public KindsOnSim, public ::testing::WithParamInterface<TJsonCase> {};

TEST_P(PlugJsonTest, GivesEachKindsStateToAJsonReader) {
  const TJsonCase& C = GetParam();
  TSimIoSpace Port({Base}, SimFile());
  LoadPlug(Port, Base, Spec(C.Plug));
  // D0 goes high for all cases, but the relay and LED case depends on it: the relay on D0 reads on
  // with one switching, the LED on D1 stays off with none.
  Port.Out(Base, 0x01);
  const std::unique_ptr<TPlugImage> Image = SnapshotPlug(Port, Base);
  ASSERT_TRUE(Image);
  const std::string Json = PlugJson(Image.get(), static_cast<std::uint64_t>(MonotonicNs()));
  EXPECT_EQ(ReadJson(Json, C.Expression), C.Expected) << Json;
}

// Numbers written in hex in the plug come back in decimal: jedec 0xef4017 is 15679511 and idcode
// 0x4f1f0f0f is 1327435535. After reset a JTAG tap holds its IDCODE instruction if it has one,
// here 14, and otherwise BYPASS, which is all ones: 31 for a 5-bit register. The case names become
// test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, PlugJsonTest,
    ::testing::Values(
        TJsonCase{"Jtag",
                  "[[jtag]]\ncable = \"wiggler\"\ntaps = [{ idcode = 0x4f1f0f0f, ir = 4 }, { ir = 5 }]\n",
                  "[(d['devices'][0]['kind'], d['devices'][0]['name'], t['state'], t['instruction'], t['idcode']) "
                  "for t in d['devices'][0]['taps']]",
                  "[('jtag', 'jtag0', 'Test-Logic-Reset', 14, 1327435535), "
                  "('jtag', 'jtag0', 'Test-Logic-Reset', 31, None)]"},
        TJsonCase{"SpiFlash", "[[spi-flash]]\ncable = \"rayer\"\nsize = \"4k\"\nimage = \"f.bin\"\njedec = 0xef4017\n",
                  "(d['devices'][0]['kind'], d['devices'][0]['jedec'], d['devices'][0]['status'], "
                  "d['devices'][0]['last-command'])",
                  "('spi-flash', 15679511, 0, None)"},
        TJsonCase{"Lcd", "[[hd44780]]\nname = \"front\"\nwiring = \"4bit\"\nsize = \"16x2\"\n",
                  "(d['devices'][0]['name'], d['devices'][0]['lines'], d['devices'][0]['display'], "
                  "d['devices'][0]['cursor'])",
                  "('front', ['                ', '                '], False, None)"},
        // Out of paper, it is busy too (IEEE 1284: not ready).
        TJsonCase{"Printer", "[[printer]]\noutput = \"p.bin\"\npaper-out = true\n",
                  "[d['devices'][0][k] for k in ('printed', 'busy', 'paper-out', 'offline', 'error')]",
                  "[0, True, True, False, False]"},
        TJsonCase{"RelayAndLed", "[[relay]]\npin = \"D0\"\n[[led]]\npin = \"D1\"\n",
                  "[(x['kind'], x['name'], x['on'], x['switchings']) for x in d['devices']]",
                  "[('relay', 'relay0', True, 1), ('led', 'led0', False, 0)]"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(KindsOnSim, TheLoopbackIsAnEmptyListOfDevices) {
  // A null image stands for a port with no plug, and must still give a complete JSON object.
  EXPECT_EQ(ReadJson(PlugJson(nullptr, 0), "(d['devices'], d['loopback'])"), "([], True)");
}

// A printer's front panel, set by hand: the status lines follow at once.
TEST_F(KindsOnSim, PlugSetFlipsAPrintersPaperOutAndItsLinesFollow) {
  // Both objects open the same simulated port file. Setting through one and reading through the
  // other shows that the change lives in the shared port and not in the object that made it.
  TSimIoSpace Port({Base}, SimFile()), Other({Base}, SimFile());
  LoadPlug(Port, Base, Spec("[[printer]]\noutput = \"p.bin\"\n"));
  Port.Out(Base + 2, 0x04);  // nInit high
  EXPECT_EQ(Other.In(Status) & 0x20, 0) << "paper in: PError low";
  EXPECT_EQ(SetOnPlug(Port, Base, "printer0", "paper-out", true), TSetOutcome::Done);
  // The mask 0x28 takes PError (0x20) and nFault (0x08) together. Paper out must give 0x20, the
  // first high and the second low; with paper back the same mask gives 0x08.
  EXPECT_EQ(Other.In(Status) & 0x28, 0x20) << "paper out: PError high, nFault low";
  EXPECT_EQ(SetOnPlug(Port, Base, "printer0", "paper-out", false), TSetOutcome::Done);
  EXPECT_EQ(Other.In(Status) & 0x28, 0x08);
  // The three refusals are told apart: an unknown device, an unknown setting, and an empty setting
  // name, which is not enough when the kind has several to choose from.
  EXPECT_EQ(SetOnPlug(Port, Base, "printer1", "paper-out", true), TSetOutcome::NoDevice);
  EXPECT_EQ(SetOnPlug(Port, Base, "printer0", "jammed", true), TSetOutcome::NoSetting);
  EXPECT_EQ(SetOnPlug(Port, Base, "printer0", "", true), TSetOutcome::NoSetting) << "three settings: name one";
}

// A printer whose output can't be written keeps its bytes; clearing the
// plug (or loading another) puts them in a file of their own and says
// where, instead of dropping them.
TEST_F(KindsOnSim, UnwrittenPrintedBytesAreKeptWhenThePlugGoes) {
  TSimIoSpace Port({Base}, SimFile());
  std::filesystem::create_directory(Dir / "out");
  LoadPlug(Port, Base, Spec("[[printer]]\nname = \"lp\"\noutput = \"out/page.txt\"\nbusy-ns = 0\nack-ns = 0\n"));
  const std::string Text = "kept, not lost\n";
  Port.Out(Base + 2, 0x04);
  for (char C : Text) {
    // Busy (bit 7 clear) passes with the next access: its times are 0.
    for (int Wait = 0; Wait < 1000 && (Port.In(Status) & 0x80) == 0; ++Wait) {
    }
    // The byte must be on the data lines before the strobe. Control 0x05 sets bit 0, which pulls
    // nStrobe low, and 0x04 lets it rise again; bit 2 stays set in both so that nInit remains high
    // and the printer is not reset.
    Port.Out(Base, static_cast<std::uint8_t>(C));
    Port.Out(Base + 2, 0x05);
    Port.Out(Base + 2, 0x04);
  }
  // The output's folder taken away: nothing can be written there now.
  std::filesystem::remove_all(Dir / "out");
  // The failed drain must leave the bytes in the plug, because ClearPlug below still has to find
  // them.
  EXPECT_THROW(DrainPrinters(Port, Base), Exception);
  std::vector<TKeptBytes> Kept;
  ClearPlug(Port, Base, &Kept);
  EXPECT_EQ(Port.PlugGeneration(Base), 0u) << "the plug comes off all the same";
  ASSERT_EQ(Kept.size(), 1u);
  EXPECT_EQ(Kept[0].Bytes, Text.size());
  // The plug file said out/page.txt, and the path reported is resolved against the folder of that
  // plug file.
  EXPECT_EQ(Kept[0].Output, Dir / "out/page.txt");
  std::ifstream In(Kept[0].Kept, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), {}), Text);
}

// ---- lines shared

struct TShareCase {
  const char* Name;
  const char* Plug;
  // A piece of the message to look for, not the whole of it.
  const char* Refusal;  // empty: accepted
};
void PrintTo(const TShareCase& C, std::ostream* Os) { *Os << C.Name; }

class LineShareTest : public KindsOnSim, public ::testing::WithParamInterface<TShareCase> {};

TEST_P(LineShareTest, OnlyDriversThatCanDriveAtOnceAreRefused) {
  const TShareCase& C = GetParam();
  // Lines are checked while the plug file is read, so Spec alone decides the case and no port is
  // opened.
  if (std::string(C.Refusal).empty()) {
    EXPECT_NO_THROW(Spec(C.Plug));
    return;
  }
  try {
    Spec(C.Plug);
    // ADD_FAILURE records the failure and goes on without throwing an Exception, so the handler
    // below does not swallow it.
    ADD_FAILURE() << "accepted";
  } catch (const Exception& E) {
    EXPECT_NE(std::string(E.what()).find(C.Refusal), std::string::npos) << E.what();
  }
}

// Sharing is judged by whether two drivers could be enabled together. Two LCDs reading on one RW
// line are refused even with an E each, since both E lines may be high at once; with rw inverted
// on one of them, no level of the line lets both read. Likewise a flash with cs fixed high is
// never selected, while chip selects on two separate pins could both be low.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineShareTest,
    ::testing::Values(
        // lcdproc's two displays: one data bus, an E each, RW grounded.
        TShareCase{"TwoLcdsOnOneBusWithTheirOwnE",
                   "[[hd44780]]\nwiring = \"4bit\"\n[[hd44780]]\nwiring = \"4bit\"\ne = \"D5\"\ne2 = \"none\"\n", ""},
        TShareCase{"TwoLcdsReadingOnOneRwLine",
                   "[[hd44780]]\nwiring = \"8bit\"\n[[hd44780]]\nwiring = \"8bit\"\ne = \"nSelectIn\"\n",
                   "would be driven twice: by the d0 of [[hd44780]]"},
        TShareCase{"ReadersOnOppositeLevelsOfOneRwLine",
                   "[[hd44780]]\nwiring = \"8bit\"\n[[hd44780]]\nwiring = \"8bit\"\ne = \"nSelectIn\"\nrw = \"!nAutoFd\"\n",
                   ""},
        TShareCase{"AFlashWhoseCsIsHeldHighNeverDrives",
                   "[[spi-flash]]\ncable = \"rayer\"\nimage = \"a.bin\"\nsize = \"4k\"\n"
                   "[[spi-flash]]\ncable = \"rayer\"\nimage = \"b.bin\"\nsize = \"4k\"\ncs = \"high\"\n",
                   ""},
        TShareCase{"TwoFlashesSelectedByTwoPinsCanAnswerAtOnce",
                   "[[spi-flash]]\ncable = \"rayer\"\nimage = \"a.bin\"\nsize = \"4k\"\n"
                   "[[spi-flash]]\ncable = \"rayer\"\nimage = \"b.bin\"\nsize = \"4k\"\ncs = \"D4\"\n",
                   "would be driven twice: by the miso of [[spi-flash]]"},
        TShareCase{"RelaysOnTheLinesOfAJtagCable",
                   "[[jtag]]\ncable = \"wiggler\"\ntaps = [{ ir = 4 }]\n[[relay]]\npin = \"D2\"\n[[led]]\npin = \"D2\"\n", ""},
        TShareCase{"ADuplicateName", "[[relay]]\nname = \"x\"\npin = \"D0\"\n[[led]]\nname = \"x\"\npin = \"D1\"\n",
                   "the name x is taken by the device at line 1"},
        TShareCase{"ANameTakenByADefault", "[[relay]]\npin = \"D0\"\n[[led]]\nname = \"relay0\"\npin = \"D1\"\n",
                   "the name relay0 is taken"},
        TShareCase{"ANameWithADot", "[[relay]]\nname = \"a.b\"\npin = \"D0\"\n", "name = \"a.b\" is not a name"},
        TShareCase{"ARelayOnAStatusPin", "[[relay]]\npin = \"Busy\"\n", "pin = \"Busy\""},
        TShareCase{"ARelayActiveSideways", "[[relay]]\npin = \"D0\"\nactive = \"sideways\"\n",
                   "active = \"sideways\" is not one of high, low"},
        TShareCase{"ARelayWiredToNothing", "[[relay]]\nname = \"x\"\n", "[[relay]] is wired to nothing"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- a damaged image

// Bytes scribbled over a composed image, as another process could: the
// check refuses what it must, and whatever it lets through, every view and
// every step stays inside the image (ASan watches the runs under it).
TEST_F(KindsOnSim, ScribbledImagesAreRefusedOrStayInBounds) {
  // The order of the devices matters below: Board gives 0 to 2, then come jtag 3, spi-flash 4,
  // hd44780 5 and printer 6. The printer's lines are set to none so that it doesn't drive status
  // lines the other devices already use.
  const TPlugSpec Plug = Spec(std::string(Board) +
                              "[[jtag]]\ncable = \"wiggler\"\ntaps = [{ ir = 4 }, { ir = 6, bsr = 30 }]\n"
                              "[[spi-flash]]\ncable = \"rayer\"\nimage = \"f.bin\"\nsize = \"4k\"\n"
                              "[[hd44780]]\nwiring = \"8bit\"\nsize = \"40x4\"\n[[printer]]\noutput = \"p.bin\"\n"
                              "cable = \"centronics\"\nd0 = \"none\"\nstrobe = \"none\"\nbusy = \"none\"\n"
                              "ack = \"none\"\nperror = \"none\"\nselect = \"none\"\nfault = \"none\"\n");
  auto Clean = std::make_unique<TPlugImage>();
  ComposePlug(Plug, *Clean);
  ASSERT_TRUE(ValidPlugImage(*Clean));
  auto Image = std::make_unique<TPlugImage>();
  // The seed is fixed, so each run scribbles the same bytes and a failing round can be repeated.
  std::mt19937 Random(29);
  // The header and the devices: where counts, kinds and offsets lie.
  const std::size_t Front = offsetof(TPlugImage, Wires) + sizeof(TPlugImage::Wires);
  std::array<std::uint8_t, 4096> Memory{};
  std::array<TDeviceMemory, PlugMaxDevices> Memories{};
  // Slot 4 is the flash's place in the plug, and 4096 bytes match its size of 4k. The other slots
  // stay empty. Moving a device in the plug text above means moving this index too.
  Memories[4] = TDeviceMemory(Memory.data(), Memory.size());
  int Refused = 0;
  for (int Round = 0; Round < 400; ++Round) {
    // Each round starts from the clean image again, so damage does not pile up from one round to
    // the next.
    std::memcpy(static_cast<void*>(Image.get()), Clean.get(), sizeof(TPlugImage));
    auto* Bytes = reinterpret_cast<std::uint8_t*>(Image.get());
    for (int Hit = 0; Hit < 4; ++Hit) {
      // Two hits may fall on one byte, or write the value already there, and some fields accept
      // many values. A round can thus leave a valid image, which is why the end asks only that
      // some rounds were refused.
      const std::size_t At = Random() % Front;
      Bytes[At] = static_cast<std::uint8_t>(Random());
    }
    if (!ValidPlugImage(*Image)) ++Refused;
    // The views and the steps run either way: the bytes may change after
    // the check.
    const std::string Text = DescribePlug(*Image, 0) + PlugJson(Image.get(), 0);
    EXPECT_FALSE(Text.empty());
    // The steps see the data lines all low, all high and mixed. They run on one image without a
    // reset between them, so each starts from whatever the step before made of the damaged state.
    for (std::uint8_t Data : {0x00, 0xFF, 0x5A}) StepPlug(*Image, Data, 0x04, 1'000'000, Memories);
    RecoverPlug(*Image, Memories);
  }
  EXPECT_GT(Refused, 0) << "no damage was seen";
}

TEST_F(KindsOnSim, AnImageOfAnotherLayoutIsRefused) {
  auto Image = std::make_unique<TPlugImage>();
  ComposePlug(Spec(Board), *Image);
  // One named way to damage an image; the name tells in a failure which damage got past the check.
  struct TDamage {
    const char* What;
    std::function<void(TPlugImage&)> Do;
  };
  // Each entry spoils one field and leaves the others whole, so a check that is dropped can't hide
  // behind another. The counts go just one past their limits. The state offset of PlugPoolBytes -
  // 8 itself lies inside the pool, so comparing the offset alone would pass it; the size of the
  // state has to be added. Filling the name with x leaves no terminating zero.
  const TDamage Damages[] = {
      {"magic", [](TPlugImage& I) { I.Magic ^= 1; }},
      {"version", [](TPlugImage& I) { ++I.Version; }},
      {"size", [](TPlugImage& I) { I.Bytes -= 8; }},
      {"device count", [](TPlugImage& I) { I.DeviceCount = PlugMaxDevices + 1; }},
      {"kind", [](TPlugImage& I) { I.Devices[1].Kind = 200; }},
      {"state offset", [](TPlugImage& I) { I.Devices[0].StateAt = PlugPoolBytes - 8; }},
      {"unaligned offset", [](TPlugImage& I) { I.Devices[2].ConfigAt += 1; }},
      {"pin", [](TPlugImage& I) { I.Devices[0].Wiring.Roles[0].Pin = 40; }},
      {"unterminated name", [](TPlugImage& I) { I.Devices[0].Name.fill('x'); }},
      {"wire count", [](TPlugImage& I) { I.WireCount = PlugMaxWires + 1; }},
  };
  for (const TDamage& D : Damages) {
    // A fresh copy per damage keeps the refusals independent of each other.
    auto Copy = std::make_unique<TPlugImage>(*Image);
    D.Do(*Copy);
    EXPECT_FALSE(ValidPlugImage(*Copy)) << D.What;
  }
  // The undamaged image still passes, so the refusals above come from the damage and not from the
  // way the image was composed.
  EXPECT_TRUE(ValidPlugImage(*Image));
}

}  // namespace
