// The I/O back ends: the simulated interface with its loopback plug, ppdev on
// a fake /proc tree with stand-in system calls, direct port I/O where the
// kernel refuses it, the access log, and the choice among them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "choose.h"
#include "core_fakes.h"
#include "direct.h"
#include "direction.h"
#include "error.h"
#include "logging.h"
#include "ppdev.h"
#include "remap.h"
#include "sim.h"
#include "fake_system.h"
#include "bounded_child.h"
#include "temp_dir.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& Path) {
  std::ifstream In(Path);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// The simulated interface.

struct TLoopbackCase {
  std::uint8_t Data;
  std::uint8_t Status;  // raw: bits 0-2 unconnected and high, Busy (bit 7) inverted
};

void PrintTo(const TLoopbackCase& C, std::ostream* Os) { *Os << "data_" << Hex2(C.Data); }

class SimLoopbackTest : public ::testing::TestWithParam<TLoopbackCase> {};

TEST_P(SimLoopbackTest, DataPinsTwoToSixDriveTheInputs) {
  TSimIoSpace Sim({0x378});
  Sim.Out(0x378, GetParam().Data);
  EXPECT_EQ(Sim.In(0x379), GetParam().Status) << "data 0x" << std::hex << int(GetParam().Data);
  EXPECT_EQ(TSimIoSpace::LoopbackStatus(GetParam().Data), GetParam().Status);
}

INSTANTIATE_TEST_SUITE_P(Plug, SimLoopbackTest,
                         ::testing::Values(TLoopbackCase{0x00, 0x87},   // every input low, Busy bit set
                                           TLoopbackCase{0x01, 0x8F},   // pin 2 -> pin 15 (bit 3)
                                           TLoopbackCase{0x02, 0x97},   // pin 3 -> pin 13 (bit 4)
                                           TLoopbackCase{0x04, 0xA7},   // pin 4 -> pin 12 (bit 5)
                                           TLoopbackCase{0x08, 0xC7},   // pin 5 -> pin 10 (bit 6)
                                           TLoopbackCase{0x10, 0x07},   // pin 6 -> pin 11 (bit 7, inverted)
                                           TLoopbackCase{0x1F, 0x7F},
                                           TLoopbackCase{0xE0, 0x87},   // pins 7 to 9 are not wired
                                           TLoopbackCase{0xFF, 0x7F}));

TEST(SimIoSpace, ThroughThePinMapEachDataPinShowsOnItsInput) {
  TSimIoSpace Sim({0x278});
  for (const auto& [DataPin, InputPin] : LoopbackPlug) {
    SCOPED_TRACE("pin " + std::to_string(DataPin) + " -> pin " + std::to_string(InputPin));
    Sim.Out(0x278, static_cast<std::uint8_t>(1u << (DataPin - 2)));
    const std::uint8_t Status = Sim.In(0x279);
    for (const TInputPin& P : InputPins) EXPECT_EQ(DecodeInput(P, Status), P.Pin == InputPin ? 1 : 0) << int(P.Pin);
  }
}

TEST(SimIoSpace, RegistersKeepTheirWritesAndEmptyAddressesAreAnEmptyBus) {
  TSimIoSpace Sim({0x378, 0x3BC});
  Sim.Out(0x378, 0x01);
  Sim.Out(0x37A, 0x0B);
  Sim.Out(0x3BC, 0x10);
  Sim.Out(0x379, 0x00);  // the status register ignores writes
  EXPECT_EQ(Sim.In(0x378), 0x01);
  EXPECT_EQ(Sim.In(0x37A), 0x0B);
  EXPECT_EQ(Sim.In(0x379), 0x8F);
  EXPECT_EQ(Sim.In(0x3BC), 0x10) << "each port has its own registers";
  EXPECT_EQ(Sim.In(0x3BD), 0x07);
  for (std::uint16_t Empty : {0x278, 0x279, 0x27A, 0x377, 0x37B, 0x3BB, 0x3BF, 0x0000, 0xFFFF}) {
    Sim.Out(Empty, 0x00);
    EXPECT_EQ(Sim.In(Empty), 0xFF) << "address 0x" << std::hex << Empty;
  }
}

// The shared simulated port.

class SharedSimTest : public ::testing::Test {
protected:
  std::string Path() const { return SimFilePath(Dir.Path.string(), "t"); }
  TTempDir Dir;
};

// Two processes on one port: what one writes, the other reads, loopback
// included; a private name is a port of its own.
TEST_F(SharedSimTest, TwoProcessesSeeTheSameRegisters) {
  TSimIoSpace Mine({0x378, 0x278}, Path());
  Mine.Out(0x278, 0x77);
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    // The child's verdict is its exit status: 0 when all it saw was right.
    int Status = 1;
    try {
      TSimIoSpace Theirs({0x378}, Path());
      if (Theirs.In(0x378) == 0x00 && Theirs.In(0x278) == 0xFF) {
        Theirs.Out(0x378, 0x01);  // pin 2, looped back to pin 15
        Theirs.Out(0x37A, 0x0B);
        Status = 0;
      }
      TSimIoSpace Other({0x378}, SimFilePath(Dir.Path.string(), "other"));
      Other.Out(0x378, 0xAA);
    } catch (...) {
      Status = 2;
    }
    ::_exit(Status);
  }
  int Status = -1;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0) << "the child saw the power-on port at 0x378 and no port at 0x278";
  EXPECT_EQ(Mine.In(0x378), 0x01);
  EXPECT_EQ(Mine.In(0x379), TSimIoSpace::LoopbackStatus(0x01));
  EXPECT_EQ(Mine.In(0x37A), 0x0B);
  EXPECT_EQ(Mine.In(0x278), 0x77);
  TSimIoSpace Later({0x378}, Path());
  EXPECT_EQ(Later.In(0x378), 0x01) << "the registers outlive the processes";
  TSimIoSpace Other({0x378}, SimFilePath(Dir.Path.string(), "other"));
  EXPECT_EQ(Other.In(0x378), 0xAA);
  EXPECT_EQ(::access(Path().c_str(), F_OK), 0);
  struct stat St {};
  ASSERT_EQ(::stat(Path().c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
}

// Processes changing different bits of one register at once: an update of
// one never undoes another's. Each process flips its own data bit and then
// finds it as it left it, every time.
TEST_F(SharedSimTest, UpdatesOfOneRegisterByManyProcessesKeepEachOthersBits) {
  TSimIoSpace Mine({0x378}, Path());
  Mine.Out(0x378, 0x00);
  constexpr int Processes = 4, Rounds = 20000;
  std::vector<pid_t> Children;
  for (int Bit = 0; Bit < Processes; ++Bit) {
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      int Wrong = 0;
      TSimIoSpace Theirs({0x378}, Path());
      const std::uint8_t Mask = static_cast<std::uint8_t>(1u << Bit);
      for (int I = 0; I < Rounds; ++I) {
        const std::uint8_t Want = I % 2 ? 0 : Mask;
        Theirs.Update(0x378, Mask, Want);
        if ((Theirs.In(0x378) & Mask) != Want) ++Wrong;
      }
      ::_exit(Wrong ? 1 : 0);
    }
    Children.push_back(Child);
  }
  // Meanwhile this process holds bit 7 high through updates of its own.
  int Lost = 0;
  for (int I = 0; I < Rounds; ++I) {
    Mine.Update(0x378, 0x80, 0x80);
    if (!(Mine.In(0x378) & 0x80)) ++Lost;
  }
  for (pid_t Child : Children) {
    int Status = -1;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "a process found its bit changed by another";
  }
  EXPECT_EQ(Lost, 0);
  EXPECT_EQ(Mine.In(0x378), 0x80) << "every process left its bit low after an even number of flips";
  EXPECT_EQ(Mine.Update(0x37A, 0x01, 0xFF), 0x00) << "an update returns the byte it found";
  EXPECT_EQ(Mine.In(0x37A), 0x01);
  EXPECT_EQ(Mine.Update(0x379, 0xFF, 0x00), Mine.In(0x379)) << "the status register is read-only";
}

// The file cut short under a running program (its owner can truncate it):
// the next access says the port vanished, instead of a SIGBUS.
// Changes are counted per bit as a read sees them, by whichever space makes
// them, once some space on the port asks: a status pin with its data line,
// the data lines when the direction bit floats them, and nothing for a
// write of the same value.
TEST_F(SharedSimTest, ChangesAreCountedAsReadsSeeThemOnceSomeoneCounts) {
  TSimIoSpace Watcher({0x378}, Path()), Writer({0x378}, Path());
  Writer.Out(0x378, 0x01);  // before anyone counts: not counted
  TIoSpace::TToggleCounts Before{}, After{};
  ASSERT_TRUE(Watcher.CountToggles(0x378, Before));
  Writer.Out(0x378, 0x09);           // D3 rises: nAck (status bit 6) with it
  Writer.Out(0x378, 0x09);           // the same value: no change
  Writer.Update(0x378, 0x01, 0x00);  // D0 falls: nFault (status bit 3) with it
  Writer.Out(0x37A, 0x20);           // the lines float: every low one rises
  Writer.Out(0x378, 0x00);           // the latch moves, the floating lines don't
  ASSERT_TRUE(Watcher.CountToggles(0x378, After));
  const auto Delta = [&](TRegister R, int Bit) {
    return After[static_cast<int>(R)][Bit] - Before[static_cast<int>(R)][Bit];
  };
  // D0: falls, rises with the float; D3: rises, stays; the others rise once.
  const std::uint64_t Data[8] = {2, 1, 1, 1, 1, 1, 1, 1};
  for (int Bit = 0; Bit < 8; ++Bit) EXPECT_EQ(Delta(TRegister::Data, Bit), Data[Bit]) << "D" << Bit;
  EXPECT_EQ(Delta(TRegister::Control, 5), 1u);
  EXPECT_EQ(Delta(TRegister::Control, 0), 0u);
  EXPECT_EQ(Delta(TRegister::Status, 6), 1u) << "nAck follows D3";
  EXPECT_EQ(Delta(TRegister::Status, 3), 2u) << "nFault follows D0";
  EXPECT_EQ(Delta(TRegister::Status, 0), 0u) << "an unconnected status bit never changes";
  TRecordingIoSpace Plain;
  EXPECT_FALSE(Plain.CountToggles(0x378, After)) << "a back end that can't see every change says so";
}

// The same for every access that touches the file: a read, a write that
// raises nAck, the count of its edges and a wait for one.
TEST_F(SharedSimTest, AFileCutShortUnderTheProgramIsReportedNotFatal) {
  const struct {
    const char* Name;
    std::function<void(TSimIoSpace&)> Access;
  } Cases[] = {
      {"read", [](TSimIoSpace& Port) { Port.In(0x379); }},
      {"write raising nAck", [](TSimIoSpace& Port) { Port.Out(0x378, 0x08); }},
      {"count of edges",
       [](TSimIoSpace& Port) {
         std::uint32_t Count = 0;
         Port.AckRises(0x378, Count);
       }},
      {"wait for an edge", [](TSimIoSpace& Port) { Port.WaitAckRise(0x378, 0, 100'000'000); }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      int Status = 1;
      try {
        TSimIoSpace Port({0x378}, Path());
        Port.Out(0x378, 0x01);
        if (::truncate(Path().c_str(), 0) != 0) ::_exit(3);
        C.Access(Port);
      } catch (const Exception& E) {
        Status = std::string(E.what()).find("The simulated port vanished") != std::string::npos ? 0 : 2;
      }
      ::_exit(Status);
    }
    int Status = -1;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status)) << "killed by signal " << WTERMSIG(Status);
    EXPECT_EQ(WEXITSTATUS(Status), 0) << "1: no error, 2: another message, 3: truncate failed";
    // The next program is told what became of the file, and what to do.
    try {
      TSimIoSpace Next({0x378}, Path());
      ADD_FAILURE() << "the file cut short was used";
    } catch (const Exception& E) {
      EXPECT_THAT(E.what(), HasSubstr("it is 0 bytes long instead of " + std::to_string(sizeof(TSimFileImage))));
      EXPECT_THAT(E.what(), HasSubstr("remove the file"));
    }
    fs::remove(Path());
    TSimIoSpace Fresh({0x378}, Path());
    EXPECT_EQ(Fresh.In(0x378), 0x00) << "once removed, the next program gets a fresh port";
  }
}

// A file that is damaged, of another version or not safely ours is never
// used nor replaced (the programs using it would go on with it while new
// ones met on a fresh one): the program is refused with the file's name,
// what is wrong with it and what to do, and the file is left as it was.
struct TDamageCase {
  const char* Name;
  std::function<void(const std::string& Path, const TTempDir& Dir)> Damage;
  std::string Why;
  bool NeedsRoot = false;  // to give the file to another user
};

void PrintTo(const TDamageCase& C, std::ostream* Os) { *Os << C.Name; }

// The register file's bytes at Offset, changed under nobody.
void Patch(const std::string& Path, std::size_t Offset, const void* Bytes, std::size_t Count) {
  std::fstream F(Path, std::ios::in | std::ios::out | std::ios::binary);
  F.seekp(static_cast<std::streamoff>(Offset));
  F.write(static_cast<const char*>(Bytes), static_cast<std::streamsize>(Count));
}
template <class T>
void Patch(const std::string& Path, std::size_t Offset, T Value) {
  Patch(Path, Offset, &Value, sizeof Value);
}
constexpr std::size_t SlotAt(std::size_t N) { return offsetof(TSimFileImage, Slots) + N * sizeof(TSimSlot); }

class SimFileDamageTest : public ::testing::TestWithParam<TDamageCase> {
protected:
  std::string Path() const { return SimFilePath(Dir.Path.string(), "t"); }
  TTempDir Dir;
};

TEST_P(SimFileDamageTest, IsRefusedNamingTheFileWhatIsWrongAndWhatToDo) {
  if (GetParam().NeedsRoot && ::geteuid() != 0) GTEST_SKIP() << "only root gives a file to another user";
  {
    // A port in use at 0x378 and 0x278, with a plug given and taken off.
    TSimIoSpace Sim({0x378, 0x278}, Path());
    Sim.Out(0x378, 0x5A);
    Patch(Path(), SlotAt(0) + offsetof(TSimSlot, Generations), std::uint32_t{3});
  }
  GetParam().Damage(Path(), Dir);
  std::string Before;
  if (fs::is_regular_file(Path())) Before = ReadFile(Path());
  try {
    TSimIoSpace Sim({0x378}, Path());
    FAIL() << "the file was used";
  } catch (const Exception& E) {
    EXPECT_THAT(E.what(), HasSubstr(Path()));
    EXPECT_THAT(E.what(), HasSubstr(GetParam().Why));
    EXPECT_THAT(E.what(), HasSubstr("remove the file"));
  }
  if (!Before.empty()) {
    EXPECT_EQ(ReadFile(Path()), Before) << "the file is left as it was";
  }
  if (fs::is_symlink(Path())) {
    EXPECT_EQ(ReadFile(Dir / "elsewhere"), "not ours to touch");
  }
  fs::remove_all(Path());
  TSimIoSpace Fresh({0x378}, Path());
  EXPECT_EQ(Fresh.In(0x378), 0x00) << "once removed, a fresh port at power-on values";
  EXPECT_EQ(Fresh.In(0x379), TSimIoSpace::LoopbackStatus(0x00));
}

INSTANTIATE_TEST_SUITE_P(
    Files, SimFileDamageTest,
    ::testing::Values(
        TDamageCase{"TooShort", [](const std::string& P, const TTempDir&) { fs::resize_file(P, 6); },
                    "it is 6 bytes long instead of"},
        TDamageCase{"TooLong", [](const std::string& P, const TTempDir&) { fs::resize_file(P, sizeof(TSimFileImage) + 1); },
                    "bytes long instead of"},
        TDamageCase{"Empty", [](const std::string& P, const TTempDir&) { fs::resize_file(P, 0); }, "it is 0 bytes long"},
        TDamageCase{"WrongMagic", [](const std::string& P, const TTempDir&) { Patch(P, 0, std::uint32_t{0x12345678}); },
                    "it does not begin as a register file of Dalvo's"},
        TDamageCase{"OtherVersion", [](const std::string& P, const TTempDir&) { Patch(P, 4, SimFileVersion - 1); },
                    "it is the register file of another version of Dalvo (version " + std::to_string(SimFileVersion - 1) +
                        "; this program's is version " + std::to_string(SimFileVersion) + ")"},
        TDamageCase{"BasePastTheIoSpace",
                    [](const std::string& P, const TTempDir&) { Patch(P, SlotAt(1), std::uint16_t{0xFFFE}); },
                    "its record of port number 2 is damaged"},
        TDamageCase{"TwoSlotsForOnePort",
                    [](const std::string& P, const TTempDir&) { Patch(P, SlotAt(1), std::uint16_t{0x378}); },
                    "its record of port number 2 is damaged"},
        TDamageCase{"APlugNeverGiven",
                    [](const std::string& P, const TTempDir&) {
                      Patch(P, SlotAt(0) + offsetof(TSimSlot, Plug), std::uint32_t{4});
                    },
                    "its record of port number 1 is damaged"},
        TDamageCase{"AFreeSlotWithAPlug",
                    [](const std::string& P, const TTempDir&) {
                      Patch(P, SlotAt(5) + offsetof(TSimSlot, Generations), std::uint32_t{1});
                    },
                    "its record of port number 6 is damaged"},
        TDamageCase{"OthersMayWrite", [](const std::string& P, const TTempDir&) { ::chmod(P.c_str(), 0622); },
                    "others than its owner may write it"},
        TDamageCase{"AnotherUsers",
                    [](const std::string& P, const TTempDir&) { (void)!::chown(P.c_str(), ::getuid() + 1, ::getgid()); },
                    "it belongs to another user", true},
        TDamageCase{"ASymbolicLink",
                    [](const std::string& P, const TTempDir& D) {
                      fs::remove(P);
                      std::ofstream(D / "elsewhere") << "not ours to touch";
                      fs::create_symlink(D / "elsewhere", P);
                    },
                    "it is a symbolic link"},
        TDamageCase{"ADirectory",
                    [](const std::string& P, const TTempDir&) {
                      fs::remove(P);
                      fs::create_directory(P);
                    },
                    std::strerror(EISDIR)}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// What is not damage: a file others may read (nobody else can change it),
// and a file of this version that processes have used, every slot taken.
TEST_F(SharedSimTest, AFileOthersMayOnlyReadAndAFullFileAreUsed) {
  { TSimIoSpace Sim({0x378}, Path()); }
  ::chmod(Path().c_str(), 0644);
  TSimIoSpace Readable({0x378}, Path());
  Readable.Out(0x378, 0x21);
  std::vector<std::uint16_t> Bases;
  for (std::uint16_t B = 0x100; Bases.size() < 15; B += 8) Bases.push_back(B);
  TSimIoSpace Full(Bases, Path());
  TSimIoSpace Again({0x378, 0x100, 0x170}, Path());
  EXPECT_EQ(Again.In(0x378), 0x21);
}

TEST(SimIoSpace, WithTheDataLinesAsInputsTheyFloatHigh) {
  TSimIoSpace Sim({0x378});
  Sim.Out(0x378, 0x00);
  Sim.Out(0x37A, 0x2B);
  EXPECT_EQ(Sim.In(0x378), 0xFF);
  EXPECT_EQ(Sim.In(0x379), TSimIoSpace::LoopbackStatus(0xFF));
  Sim.Out(0x37A, 0x0B);
  EXPECT_EQ(Sim.In(0x378), 0x00) << "the latch kept its value";
}

TEST(SimIoSpace, TheSharedFileLivesInTheUsersOwnDirectory) {
  const char* Saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string Keep = Saved ? Saved : "";
  TTempDir Mine;
  ::chmod(Mine.Path.c_str(), 0700);
  TTempDir Open;
  ::chmod(Open.Path.c_str(), 0777);
  const std::pair<std::string, std::string> Cases[] = {
      {Mine.Path.string(), Mine.Path.string()},
      {Open.Path.string(), "/dev/shm"},  // others could write there
      {"relative/dir", "/dev/shm"},
      {"/no/such/dir", "/dev/shm"},
  };
  for (const auto& [Runtime, Dir] : Cases) {
    ::setenv("XDG_RUNTIME_DIR", Runtime.c_str(), 1);
    EXPECT_EQ(DefaultSimDir(), Dir) << Runtime;
  }
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(DefaultSimDir(), "/dev/shm");
  if (Saved) ::setenv("XDG_RUNTIME_DIR", Keep.c_str(), 1);
  const std::string Uid = std::to_string(::getuid());
  EXPECT_EQ(SimFilePath("/run/user/1000", ""), "/run/user/1000/dalvo-sim-" + Uid);
  EXPECT_EQ(SimFilePath("/dev/shm", "test1"), "/dev/shm/dalvo-sim-" + Uid + "-test1");
}

// nAck's rising edges on the simulated port: counted by the write that makes
// them, whichever process that is, and waited for without polling.

// D3 (pin 5), which the plug ties to nAck; the table's test checks it by
// reading the status register.
constexpr std::uint8_t AckLine = 0x08;

const TInputPin& AckInput() {
  for (const TInputPin& P : InputPins)
    if (P.Pin == FindPin("nAck")) return P;
  throw std::logic_error("no nAck in the pin table");
}

std::uint32_t Rises(TIoSpace& Space, std::uint16_t Base = 0x378) {
  std::uint32_t Count = 0;
  EXPECT_TRUE(Space.AckRises(Base, Count));
  return Count;
}

// The state of a task as /proc shows it ('S': asleep, as in a futex wait).
char TaskState(const std::string& Stat) {
  const std::string Text = ReadFile(Stat);
  const std::size_t Close = Text.rfind(')');
  return Close != std::string::npos && Close + 2 < Text.size() ? Text[Close + 2] : '?';
}
// Waits until the task sleeps; false after 10 s.
bool WaitAsleep(const std::string& Stat) {
  for (int I = 0; I < 10000; ++I) {
    if (TaskState(Stat) == 'S') return true;
    ::usleep(1000);
  }
  return false;
}

double SecondsSince(std::chrono::steady_clock::time_point T0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
}

struct TAckWrite {
  enum { Out, Update } Kind;
  std::uint16_t Address;
  std::uint8_t Value;  // Out: the byte; Update: the mask
  std::uint8_t Bits = 0;
};

struct TAckEdgeCase {
  const char* Name;
  std::vector<TAckWrite> Writes;  // from power-on: data 0x00, control 0x00, nAck low
  std::uint32_t Rises;
  std::uint32_t OtherRises = 0;  // at 0x278
};

void PrintTo(const TAckEdgeCase& C, std::ostream* Os) { *Os << C.Name; }

class SimAckEdgeTest : public ::testing::TestWithParam<TAckEdgeCase> {};

// Every rising edge of nAck is counted, falling ones are not, whichever
// register and primitive makes it; the count agrees with nAck as a read of
// the status register sees it after each write.
TEST_P(SimAckEdgeTest, EveryRisingEdgeIsCountedOnce) {
  TSimIoSpace Sim({0x378, 0x278});
  std::uint32_t Seen = 0;
  bool Ack = DecodeInput(AckInput(), Sim.In(0x379)) != 0;
  ASSERT_FALSE(Ack) << "nAck starts low";
  for (const TAckWrite& W : GetParam().Writes) {
    if (W.Kind == TAckWrite::Out) Sim.Out(W.Address, W.Value);
    else Sim.Update(W.Address, W.Value, W.Bits);
    const bool Now = DecodeInput(AckInput(), Sim.In(0x379)) != 0;
    if (Now && !Ack) ++Seen;
    Ack = Now;
  }
  EXPECT_EQ(Seen, GetParam().Rises) << "the edges as reads after each write see them";
  EXPECT_EQ(Rises(Sim), GetParam().Rises);
  EXPECT_EQ(Rises(Sim, 0x278), GetParam().OtherRises) << "each port counts its own edges";
}

INSTANTIATE_TEST_SUITE_P(
    Writes, SimAckEdgeTest,
    ::testing::Values(
        TAckEdgeCase{"one_rise", {{TAckWrite::Out, 0x378, AckLine}}, 1},
        TAckEdgeCase{"rise_and_fall", {{TAckWrite::Out, 0x378, AckLine}, {TAckWrite::Out, 0x378, 0x00}}, 1},
        TAckEdgeCase{"pulse_train",
                     {{TAckWrite::Out, 0x378, AckLine}, {TAckWrite::Out, 0x378, 0x00},
                      {TAckWrite::Out, 0x378, AckLine}, {TAckWrite::Out, 0x378, 0x00},
                      {TAckWrite::Out, 0x378, 0xFF}, {TAckWrite::Out, 0x378, 0x00}},
                     3},
        TAckEdgeCase{"other_lines_only",
                     {{TAckWrite::Out, 0x378, 0x01}, {TAckWrite::Out, 0x378, 0xF7}, {TAckWrite::Out, 0x378, 0x00}},
                     0},
        TAckEdgeCase{"same_value_again",
                     {{TAckWrite::Out, 0x378, AckLine}, {TAckWrite::Out, 0x378, AckLine},
                      {TAckWrite::Out, 0x378, 0x0F}},
                     1},
        TAckEdgeCase{"updates",
                     {{TAckWrite::Update, 0x378, AckLine, 0xFF}, {TAckWrite::Update, 0x378, AckLine, 0x00},
                      {TAckWrite::Update, 0x378, 0x01, 0xFF}, {TAckWrite::Update, 0x378, AckLine, 0xFF}},
                     2},
        TAckEdgeCase{"update_of_other_bits_while_high",
                     {{TAckWrite::Out, 0x378, AckLine}, {TAckWrite::Update, 0x378, 0x07, 0x05}}, 1},
        TAckEdgeCase{"direction_bit_floats_the_lines_high",
                     {{TAckWrite::Out, 0x37A, 0x20}, {TAckWrite::Out, 0x37A, 0x00}, {TAckWrite::Out, 0x37A, 0x2B}},
                     2},
        TAckEdgeCase{"direction_bit_with_the_line_already_high",
                     {{TAckWrite::Out, 0x378, AckLine}, {TAckWrite::Out, 0x37A, 0x20}, {TAckWrite::Out, 0x37A, 0x00}},
                     1},
        TAckEdgeCase{"latch_writes_while_the_lines_float",
                     {{TAckWrite::Out, 0x37A, 0x20}, {TAckWrite::Out, 0x378, 0x00}, {TAckWrite::Out, 0x378, AckLine},
                      {TAckWrite::Out, 0x378, 0x00}, {TAckWrite::Out, 0x37A, 0x00}, {TAckWrite::Out, 0x378, AckLine}},
                     2},
        TAckEdgeCase{"direction_bit_by_update",
                     {{TAckWrite::Update, 0x37A, 0x20, 0x20}, {TAckWrite::Update, 0x37A, 0x20, 0x00},
                      {TAckWrite::Update, 0x37A, 0x0B, 0x0B}, {TAckWrite::Update, 0x37A, 0x20, 0x20}},
                     2},
        TAckEdgeCase{"other_control_bits",
                     {{TAckWrite::Out, 0x37A, 0x0B}, {TAckWrite::Out, 0x37A, 0x04}, {TAckWrite::Out, 0x37A, 0xDF}}, 0},
        TAckEdgeCase{"status_register_and_other_ports",
                     {{TAckWrite::Out, 0x379, 0xFF}, {TAckWrite::Update, 0x379, 0xFF, 0xFF},
                      {TAckWrite::Out, 0x278, AckLine}, {TAckWrite::Out, 0x27A, 0x20}, {TAckWrite::Out, 0x278, 0x00},
                      {TAckWrite::Out, 0x27A, 0x00}, {TAckWrite::Out, 0x278, AckLine}},
                     0, 2}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The edges, the waits and the claim word reach the simulated port through
// the wrappers, at the address the wrapper shows; a back end that can't see
// every change says so, and only a port's data register names a port.
TEST(SimAckEdges, WrappersPassThemOnAndOthersHaveNone) {
  TTempDir Dir;
  auto Inner = std::make_unique<TSimIoSpace>(std::vector<std::uint16_t>{0xD010});
  TSimIoSpace& Sim = *Inner;
  TLoggedIoSpace Logged(std::make_unique<TRemappedIoSpace>(std::move(Inner), std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0x378, 0xD010}}),
                        Dir / "io.log");
  Sim.Out(0xD010, AckLine);
  EXPECT_EQ(Rises(Logged, 0x378), 1u);
  EXPECT_TRUE(Logged.WaitAckRise(0x378, 0, 30'000'000'000)) << "the count is not 0: no sleep";
  EXPECT_TRUE(Logged.WaitAckRise(0x378, 1, 1'000'000)) << "a short wait times out";
  Logged.WakeAckWaiters(0x378);
  EXPECT_EQ(Logged.ClaimWord(0x378), Sim.ClaimWord(0xD010));
  EXPECT_NE(Sim.ClaimWord(0xD010), nullptr);
  EXPECT_EQ(ReadFile(Dir / "io.log"), "") << "none of them is a register access";
  std::uint32_t Count = 7;
  for (std::uint16_t NotAPort : {0xD011, 0xD012, 0x378, 0x000}) {
    EXPECT_FALSE(Sim.AckRises(NotAPort, Count)) << std::hex << NotAPort;
    EXPECT_FALSE(Sim.WaitAckRise(NotAPort, 0, 1'000'000'000)) << std::hex << NotAPort;
    EXPECT_EQ(Sim.ClaimWord(NotAPort), nullptr) << std::hex << NotAPort;
    Sim.WakeAckWaiters(NotAPort);
  }
  EXPECT_EQ(Count, 7u);
  TRecordingIoSpace Plain;
  EXPECT_FALSE(Plain.AckRises(0x378, Count));
  EXPECT_FALSE(Plain.WaitAckRise(0x378, 0, 1'000'000'000));
  EXPECT_EQ(Plain.ClaimWord(0x378), nullptr);
}

// Two spaces on one file count each other's edges; a process that makes N
// edges leaves exactly N counted, however rarely the others look.
TEST_F(SharedSimTest, EdgesAreCountedByWhicheverProcessMakesThem) {
  TSimIoSpace Mine({0x378}, Path()), Yours({0x278, 0x378}, Path());
  Mine.Out(0x378, AckLine);
  Yours.Update(0x378, AckLine, 0x00);
  Yours.Update(0x378, AckLine, AckLine);
  EXPECT_EQ(Rises(Mine), 2u);
  EXPECT_EQ(Rises(Yours), 2u);
  Yours.Out(0x278, AckLine);
  EXPECT_EQ(Rises(Mine), 2u) << "another port of the file";

  constexpr std::uint32_t N = 100000;
  const std::uint32_t Before = Rises(Mine);
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    int Status = 1;
    try {
      TSimIoSpace Theirs({0x378}, Path());
      Theirs.Out(0x378, 0x00);
      for (std::uint32_t I = 0; I < N; ++I) {
        Theirs.Out(0x378, AckLine);
        Theirs.Out(0x378, 0x00);
      }
      Status = 0;
    } catch (...) {
      Status = 2;
    }
    ::_exit(Status);
  }
  // Meanwhile the count only grows, and never past N.
  int Wrong = 0;
  std::uint32_t Last = Before;
  for (int I = 0; I < 2000; ++I) {
    const std::uint32_t Now = Rises(Mine);
    if (Now < Last || Now - Before > N) ++Wrong;
    Last = Now;
  }
  int Status = -1;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  EXPECT_EQ(Wrong, 0);
  EXPECT_EQ(Rises(Mine) - Before, N);
}

// Processes flipping nAck's line at once, each by its own compare-and-swap:
// the count is exactly the sum of the edges each one's Update made (its old
// byte had the line low and it set it), none lost or counted twice.
TEST_F(SharedSimTest, ConcurrentWritersEachCountExactlyTheirOwnEdges) {
  TSimIoSpace Mine({0x378}, Path());
  const std::uint32_t Before = Rises(Mine);
  constexpr int Processes = 3, Rounds = 300000;
  // Pipe takes each one's count; Go starts them together, at its end of file.
  int Pipe[2], Go[2];
  ASSERT_EQ(::pipe(Pipe), 0);
  ASSERT_EQ(::pipe(Go), 0);
  std::vector<pid_t> Children;
  for (int P = 0; P < Processes; ++P) {
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      ::close(Pipe[0]);
      ::close(Go[1]);
      std::uint64_t Made = 0;
      TSimIoSpace Theirs({0x378}, Path());
      char Byte;
      if (::read(Go[0], &Byte, 1) != 0) ::_exit(2);
      for (int I = 0; I < Rounds; ++I) {
        const bool High = (I + P) % 2 == 0;
        const std::uint8_t Old = Theirs.Update(0x378, AckLine, High ? AckLine : 0);
        if (High && !(Old & AckLine)) ++Made;
      }
      const bool Sent = ::write(Pipe[1], &Made, sizeof Made) == static_cast<ssize_t>(sizeof Made);
      ::_exit(Sent ? 0 : 1);
    }
    Children.push_back(Child);
  }
  ::close(Pipe[1]);
  ::close(Go[0]);
  ::close(Go[1]);
  // This process flips another line all along.
  for (int I = 0; I < Rounds; ++I) Mine.Update(0x378, 0x01, I % 2 ? 0x01 : 0x00);
  std::uint64_t Made = 0, One = 0;
  for (int P = 0; P < Processes; ++P) {
    ASSERT_EQ(::read(Pipe[0], &One, sizeof One), static_cast<ssize_t>(sizeof One));
    Made += One;
  }
  ::close(Pipe[0]);
  for (pid_t Child : Children) {
    int Status = -1;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  }
  EXPECT_GT(Made, 0u);
  EXPECT_EQ(Rises(Mine) - Before, Made);
}

// A waiter asleep in one process wakes on an edge another process makes,
// long before its timeout: it returns because the count changed.
TEST_F(SharedSimTest, AWaiterWakesOnAnEdgeMadeByAnotherProcess) {
  TSimIoSpace Mine({0x378}, Path());
  const std::uint32_t Seen = Rises(Mine);
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    int Status = 1;
    try {
      TSimIoSpace Theirs({0x378}, Path());
      // Once the parent sleeps, in its wait.
      if (WaitAsleep("/proc/" + std::to_string(::getppid()) + "/stat")) {
        ::usleep(20000);
        Theirs.Out(0x378, AckLine);
        Status = 0;
      }
    } catch (...) {
      Status = 2;
    }
    ::_exit(Status);
  }
  const auto T0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(Mine.WaitAckRise(0x378, Seen, 30'000'000'000));
  const double Slept = SecondsSince(T0);
  const std::uint32_t After = Rises(Mine);
  int Status = -1;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0) << "1: the parent was never seen asleep, 2: the child failed";
  EXPECT_EQ(After, Seen + 1) << "woken by the edge";
  EXPECT_LT(Slept, 20.0) << "not by its 30 s timeout";
}

// A watcher being stopped: WakeAckWaiters releases every waiter at once,
// in this process or another, with the count as it was.
TEST_F(SharedSimTest, WakeAckWaitersReleasesEveryWaiter) {
  TSimIoSpace Mine({0x378}, Path());
  const std::uint32_t Seen = Rises(Mine);
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    int Status = 1;
    try {
      TSimIoSpace Theirs({0x378}, Path());
      const auto T0 = std::chrono::steady_clock::now();
      Theirs.WaitAckRise(0x378, Seen, 30'000'000'000);
      Status = SecondsSince(T0) < 20.0 ? 0 : 1;
    } catch (...) {
      Status = 2;
    }
    ::_exit(Status);
  }
  std::atomic<pid_t> Tid{0};
  std::atomic<bool> Done{false};
  double Slept = 0;
  std::thread Waiter([&] {
    Tid = static_cast<pid_t>(::syscall(SYS_gettid));
    const auto T0 = std::chrono::steady_clock::now();
    Mine.WaitAckRise(0x378, Seen, 30'000'000'000);
    Slept = SecondsSince(T0);
    Done = true;
  });
  while (!Tid) ::usleep(1000);
  const bool ThreadAsleep = WaitAsleep("/proc/self/task/" + std::to_string(Tid) + "/stat");
  const bool ChildAsleep = WaitAsleep("/proc/" + std::to_string(Child) + "/stat");
  ::usleep(20000);
  Mine.WakeAckWaiters(0x378);
  Waiter.join();
  int Status = -1;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  EXPECT_TRUE(ThreadAsleep && ChildAsleep);
  EXPECT_TRUE(Done);
  EXPECT_LT(Slept, 20.0) << "released, not timed out";
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0) << "1: the other process slept out its timeout, 2: it failed";
  EXPECT_EQ(Rises(Mine), Seen);
}

// A waiter killed in its sleep: edges are still counted, and the next waiter
// still wakes on one.
TEST_F(SharedSimTest, AWaiterKilledInItsSleepLeavesTheCountWorking) {
  TSimIoSpace Mine({0x378}, Path());
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    TSimIoSpace Theirs({0x378}, Path());
    std::uint32_t Seen = 0;
    Theirs.AckRises(0x378, Seen);
    for (;;) Theirs.WaitAckRise(0x378, Seen, 30'000'000'000);
  }
  EXPECT_TRUE(WaitAsleep("/proc/" + std::to_string(Child) + "/stat"));
  ::kill(Child, SIGKILL);
  int Status = -1;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  const std::uint32_t Seen = Rises(Mine);
  std::thread Maker([&] {
    ::usleep(20000);
    Mine.Out(0x378, 0x00);
    Mine.Out(0x378, AckLine);
  });
  const auto T0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(Mine.WaitAckRise(0x378, Seen, 30'000'000'000));
  while (Rises(Mine) == Seen && SecondsSince(T0) < 30) Mine.WaitAckRise(0x378, Seen, 1'000'000'000);
  Maker.join();
  EXPECT_EQ(Rises(Mine), Seen + 1);
  EXPECT_LT(SecondsSince(T0), 20.0);
}

// The ppdev claim word is one word for every space and process on a port:
// what one takes, the others see taken. Each port has its own.
TEST_F(SharedSimTest, TheClaimWordIsOneWordPerPort) {
  TSimIoSpace Mine({0x378, 0x278}, Path()), Yours({0x378}, Path());
  std::uint64_t* A = Mine.ClaimWord(0x378);
  std::uint64_t* B = Yours.ClaimWord(0x378);
  ASSERT_TRUE(A && B);
  EXPECT_EQ(std::atomic_ref<std::uint64_t>(*A).load(), 0u) << "free at power-on";
  std::uint64_t Free = 0;
  ASSERT_TRUE(std::atomic_ref<std::uint64_t>(*A).compare_exchange_strong(Free, 0x1234));
  EXPECT_EQ(std::atomic_ref<std::uint64_t>(*B).load(), 0x1234u);
  EXPECT_EQ(std::atomic_ref<std::uint64_t>(*Mine.ClaimWord(0x278)).load(), 0u) << "another port, another word";
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    TSimIoSpace Theirs({0x378}, Path());
    // A take is refused while the word is held; a swap from the holder's
    // value goes through.
    std::uint64_t Held = 0x1234, Expected = 0;
    const bool Refused = !std::atomic_ref<std::uint64_t>(*Theirs.ClaimWord(0x378)).compare_exchange_strong(Expected, 0x99);
    const bool Taken = std::atomic_ref<std::uint64_t>(*Theirs.ClaimWord(0x378)).compare_exchange_strong(Held, 0x5678);
    ::_exit(Refused && Taken ? 0 : 1);
  }
  int Status = -1;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  EXPECT_EQ(std::atomic_ref<std::uint64_t>(*B).load(), 0x5678u);
  TSimIoSpace Private({0x378}), OtherPrivate({0x378});
  ASSERT_NE(Private.ClaimWord(0x378), nullptr);
  EXPECT_NE(Private.ClaimWord(0x378), OtherPrivate.ClaimWord(0x378)) << "a private port shares nothing";
  EXPECT_EQ(std::atomic_ref<std::uint64_t>(*Private.ClaimWord(0x378)).load(), 0u);
}

// The plug lock. A plug of the test's own: its answer names the generation
// it was opened for (status bits 3 to 5), its recoveries are counted in the
// process, and a step may run the test's hook; what the port says is kept.
std::atomic<int> Recoveries{0};
std::vector<std::uint32_t> Opened;  // the generations this process opened
std::function<void()> OnStep;
std::vector<std::string> Notices;

class TTestPlug : public TSimPlug {
public:
  explicit TTestPlug(std::uint32_t G) : Generation(G) {}
  TAnswer Step(std::uint8_t, std::uint8_t, std::uint64_t) override {
    if (OnStep) OnStep();
    return {static_cast<std::uint8_t>(0x07 | (Generation & 7) << 3), 0, 0, 0};
  }
  void Recover() override { ++Recoveries; }
  bool KeepsTime() const override { return false; }
  std::uint32_t Generation;
};

std::unique_ptr<TSimPlug> OpenTestPlug(const std::string&, std::uint16_t, std::uint32_t Generation) {
  Opened.push_back(Generation);
  return std::make_unique<TTestPlug>(Generation);
}

constexpr std::uint8_t AnswerOf(std::uint32_t Generation) { return static_cast<std::uint8_t>(0x07 | (Generation & 7) << 3); }

class SimPlugTest : public SharedSimTest {
protected:
  void SetUp() override {
    SetSimPlugOpener(OpenTestPlug);
    SetSimNotice([](const std::string& Text) { Notices.push_back(Text); });
    Recoveries = 0;
    Opened.clear();
    Notices.clear();
    OnStep = nullptr;
  }
  void TearDown() override {
    SetSimPlugOpener(nullptr);
    SetSimNotice(nullptr);
    OnStep = nullptr;
  }
  static std::uint32_t Load(TSimIoSpace& Sim) { return Sim.ReplacePlug(0x378, false, [](std::uint32_t) {}); }
  // The plug lock's two words in the file, written under nobody.
  void Damage(std::uint32_t Word, std::uint32_t Holder) const {
    std::fstream F(Path(), std::ios::in | std::ios::out | std::ios::binary);
    F.seekp(static_cast<std::streamoff>(offsetof(TSimFileImage, Slots) + offsetof(TSimSlot, PlugLock)));
    const TRobustLock L{Word, Holder};
    F.write(reinterpret_cast<const char*>(&L), sizeof L);
  }
};

struct TPlugLockCase {
  const char* Name;
  std::function<std::pair<std::uint32_t, std::uint32_t>(std::uint32_t Own, std::uint32_t Gone)> Found;
  bool Said;  // damage, said once; else a holder that died, said by nobody
};

void PrintTo(const TPlugLockCase& C, std::ostream* Os) { *Os << C.Name; }

class SimPlugLockTest : public SimPlugTest, public ::testing::WithParamInterface<TPlugLockCase> {};

// Every access that takes the lock goes on past a lock word that no
// holder wrote (where it waited for ever before): a write, a read whose
// plug is due, a look at the devices, the loopback put back and a plug
// put on again. The devices finish what the lock's last owner may have
// left half done; damage is said once for the process, naming the file.
TEST_P(SimPlugLockTest, IsTakenOverAndTheDevicesRecover) {
  const pid_t Gone = ::fork();
  ASSERT_GE(Gone, 0);
  if (Gone == 0) ::_exit(0);
  ::waitpid(Gone, nullptr, 0);
  const TChildReport R = RunBounded([&] {
    TSimIoSpace Sim({0x378}, Path());
    Load(Sim);
    const auto Own = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    const auto [Word, Holder] = GetParam().Found(Own, static_cast<std::uint32_t>(Gone));
    std::string Done;
    for (const auto& [What, Access] : std::initializer_list<std::pair<const char*, std::function<void()>>>{
             {"write", [&] { Sim.Out(0x378, 0x01); }},
             {"look", [&] { Sim.WithPlug(0x378, [](TSimPlug*) {}); }},
             {"clear", [&] { Sim.ReplacePlug(0x378, true, {}); }},
             {"load", [&] { Load(Sim); }},
             {"write", [&] { Sim.Out(0x37A, 0x04); }}}) {
      Damage(Word, Holder);
      Access();
      Done += std::string(What) + " ";
    }
    const std::string Said = Notices.empty() ? "" : Notices.front();
    return Done + "said " + std::to_string(Notices.size()) + " recovered " + std::to_string(Recoveries.load()) +
           (Said.empty() ? "" : ": " + Said);
  });
  ASSERT_TRUE(R.Ended) << R.Text;
  EXPECT_THAT(R.Text, ::testing::StartsWith("write look clear load write said " +
                                            std::string(GetParam().Said ? "1" : "0") + " recovered "));
  EXPECT_THAT(R.Text, Not(HasSubstr("recovered 0"))) << "the devices finish what was left half done";
  if (GetParam().Said) {
    EXPECT_THAT(R.Text, HasSubstr(Path()));
    EXPECT_THAT(R.Text, HasSubstr("plug lock of the port at 0x378"));
  }
}

using TLockWords = std::pair<std::uint32_t, std::uint32_t>;
INSTANTIATE_TEST_SUITE_P(
    Words, SimPlugLockTest,
    ::testing::Values(TPlugLockCase{"Garbage", [](auto, auto) { return TLockWords{0x12345678, 0}; }, true},
                      TPlugLockCase{"AllOnes", [](auto, auto) { return TLockWords{0xFFFFFFFF, 0xFFFFFFFF}; }, true},
                      TPlugLockCase{"AGoneProcessNeverHolder", [](auto, auto Gone) { return TLockWords{Gone, 0}; }, true},
                      TPlugLockCase{"AGoneHolder", [](auto, auto Gone) { return TLockWords{Gone, Gone}; }, false},
                      // What the error-checking mutex blamed on a signal handler.
                      TPlugLockCase{"TheAccessorsOwnId", [](auto Own, auto) { return TLockWords{Own, Own}; }, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// An access made by a signal handler in the middle of its own thread's
// access under the plug lock is refused, saying so, and the interrupted
// access goes on.
TSimIoSpace* HandlerSim = nullptr;
std::string HandlerSaid;
void AccessInHandler(int) {
  try {
    HandlerSim->Out(0x378, 0x02);
    HandlerSaid = "no refusal";
  } catch (const Exception& E) {
    HandlerSaid = E.what();
  }
}

TEST_F(SimPlugTest, AnAccessFromASignalHandlerInsideItsThreadsOwnIsRefused) {
  TSimIoSpace Sim({0x378}, Path());
  Load(Sim);
  HandlerSim = &Sim;
  struct sigaction Action {}, Before {};
  Action.sa_handler = AccessInHandler;
  ASSERT_EQ(::sigaction(SIGUSR1, &Action, &Before), 0);
  bool Raised = false;
  OnStep = [&] {
    if (!std::exchange(Raised, true)) ::raise(SIGUSR1);
  };
  Sim.Out(0x378, 0x01);
  ::sigaction(SIGUSR1, &Before, nullptr);
  EXPECT_THAT(HandlerSaid, HasSubstr("this thread holds it already"));
  EXPECT_EQ(Sim.In(0x378), 0x01) << "the interrupted write went on";
  Sim.Out(0x378, 0x03);
  EXPECT_EQ(Sim.In(0x378), 0x03) << "and the lock was given back";
}

// A generation is never given twice on a port, not even after the loopback
// was put back: a process that still has the first plug mapped steps the
// new one at its next write.
TEST_F(SimPlugTest, GenerationsNeverComeBackSoAProcessOnAnOldPlugSeesTheNew) {
  TSimIoSpace Mine({0x378}, Path());
  ASSERT_EQ(Load(Mine), 1u);
  Mine.Out(0x378, 0x01);
  EXPECT_EQ(Mine.In(0x379), AnswerOf(1));
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    TSimIoSpace Theirs({0x378}, Path());
    const bool Cleared = Theirs.ReplacePlug(0x378, true, {}) == 0 && Theirs.PlugGeneration(0x378) == 0;
    ::_exit(Cleared ? static_cast<int>(Load(Theirs)) : 100);
  }
  int Status = -1;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 2) << "the plug after the loopback is generation 2, not 1 again";
  Mine.Out(0x378, 0x02);
  EXPECT_EQ(Mine.In(0x379), AnswerOf(2));
  EXPECT_EQ(Opened, (std::vector<std::uint32_t>{1, 2})) << "this process mapped the new plug";
  Mine.ReplacePlug(0x378, true, {});
  EXPECT_EQ(Load(Mine), 3u);
}

// Stand-alone interface for the probe on a back end, with no controls.
TEST(SimIoSpace, TheProbeFindsExactlyTheSimulatedPorts) {
  const struct {
    std::vector<std::uint16_t> Ports;
    std::array<std::uint8_t, 3> ProbeOk;
    std::uint16_t Chosen;
  } Cases[] = {
      {{0x378}, {0x01, 0xFF, 0xFF}, 0x378},
      {{0x378, 0x3BC}, {0x01, 0xFF, 0x01}, 0x3BC},
      {{}, {0xFF, 0xFF, 0xFF}, 0},  // sim:none
  };
  for (const auto& C : Cases) {
    TSimIoSpace Sim(C.Ports);
    TParallelInterface Lpt(Sim);
    Lpt.ProbeCandidates();
    EXPECT_EQ(Lpt.ProbeOk, C.ProbeOk);
    EXPECT_EQ(Lpt.BaseAddress, C.Chosen);
  }
}

// ppdev.

// Stands in for open/ioctl/close: a register image per device, every call
// recorded, and failures on demand.
class TFakePpdev : public TPpdevSystem {
public:
  struct TDevice {
    int Fd = -1;
    int OpenErrno = 0;   // Open fails with this
    int ClaimErrno = 0;  // PPCLAIM fails with this
    bool Parport = true; // a ppdev node, as far as a --map check can tell
    unsigned char Data = 0, Status = 0x87, Control = 0x0C;
  };
  struct TCall {
    int Fd;
    unsigned long Request;
    int Byte;  // the byte written or read, -1 for none
    bool operator==(const TCall&) const = default;
  };

  void Add(const std::string& Path, int Fd) { Devices[Path].Fd = Fd; }

  int Open(const std::string& Path) override {
    Opened.push_back(Path);
    const auto It = Devices.find(Path);
    const int E = It == Devices.end() ? ENOENT : It->second.OpenErrno;
    if (E) {
      errno = E;
      return -1;
    }
    return It->second.Fd;
  }
  int Ioctl(int Fd, unsigned long Request, void* Arg) override {
    TDevice* D = nullptr;
    for (auto& [Path, Dev] : Devices)
      if (Dev.Fd == Fd) D = &Dev;
    auto* Byte = static_cast<unsigned char*>(Arg);
    if (!D || Request == FailRequest || (Request == PPCLAIM && D->ClaimErrno)) {
      Calls.push_back({Fd, Request, -1});
      errno = !D ? EBADF : Request == FailRequest ? FailErrno : D->ClaimErrno;
      return -1;
    }
    int Recorded = -1;
    if (Request == PPWDATA) D->Data = *Byte, Recorded = *Byte;
    else if (Request == PPWCONTROL) D->Control = *Byte, Recorded = *Byte;
    else if (Request == PPRDATA) *Byte = D->Data, Recorded = *Byte;
    else if (Request == PPRSTATUS) *Byte = D->Status, Recorded = *Byte;
    else if (Request == PPRCONTROL) *Byte = D->Control, Recorded = *Byte;
    else if (Request == PPDATADIR) Recorded = *static_cast<int*>(Arg);
    Calls.push_back({Fd, Request, Recorded});
    return 0;
  }
  void Close(int Fd) override { Closed.push_back(Fd); }
  bool IsParportDevice(const std::string& Path) override {
    const auto It = Devices.find(Path);
    if (It == Devices.end()) errno = ENOENT;
    return It != Devices.end() && It->second.Parport;
  }

  std::map<std::string, TDevice> Devices;
  std::vector<std::string> Opened;
  std::vector<TCall> Calls;
  std::vector<int> Closed;
  unsigned long FailRequest = 0;
  int FailErrno = 0;
};

std::string RequestName(unsigned long R) {
  const std::pair<unsigned long, const char*> Names[] = {{PPEXCL, "PPEXCL"},         {PPDATADIR, "PPDATADIR"},
                                                         {PPCLAIM, "PPCLAIM"},       {PPRELEASE, "PPRELEASE"},
                                                         {PPWDATA, "PPWDATA"},       {PPRDATA, "PPRDATA"},
                                                         {PPRSTATUS, "PPRSTATUS"},   {PPWCONTROL, "PPWCONTROL"},
                                                         {PPRCONTROL, "PPRCONTROL"}};
  for (const auto& [Value, Name] : Names)
    if (Value == R) return Name;
  return std::to_string(R);
}

void PrintTo(const TFakePpdev::TCall& C, std::ostream* Os) {
  *Os << "fd " << C.Fd << " " << RequestName(C.Request) << " " << C.Byte;
}

class PpdevTest : public ::testing::Test {
protected:
  // parportN with a base-addr file as the kernel writes it.
  void Port(int N, const std::string& BaseAddr) { Dir.Parport(N, BaseAddr); }
  std::string Device(int N) const { return Dir / ("dev/parport" + std::to_string(N)); }
  TPpdevConfig Config() {
    return {Dir.Proc(), Dir.Dev(), {CandidateAddresses.begin(), CandidateAddresses.end()}, &System, {}};
  }
  TFakeSystem Dir;
  TFakePpdev System;
};

TEST(PpdevBaseAddr, ParsesTheKernelsDecimalText) {
  const std::pair<const char*, std::optional<std::uint16_t>> Cases[] = {
      {"888\t1912\n", 0x378},
      {"632\t1656\n", 0x278},
      {"956\t1980\n", 0x3BC},
      {"59392\t59400\n", 0xE800},
      {"888", 0x378},
      {"", std::nullopt},
      {"garbage\n", std::nullopt},
      {"-1\t0\n", std::nullopt},
      {"70000\t0\n", std::nullopt},
      {"0x378\t0\n", std::nullopt},  // never hex: not the kernel's format
      {"888abc\n", std::nullopt},
  };
  for (const auto& [Text, Base] : Cases) EXPECT_EQ(ParseBaseAddr(Text), Base) << "'" << Text << "'";
}

// The high base, which direct port I/O may be asked for as well.
TEST(PpdevBaseAddr, TheHighBaseIsTheSecondNumber) {
  const std::pair<const char*, std::optional<std::uint16_t>> Cases[] = {
      {"888\t1912\n", 0x778},     {"53264\t53272\n", 0xD018}, {"956\t0\n", std::nullopt},
      {"888", std::nullopt},       {"888\t0x778\n", std::nullopt}, {"garbage\t1912\n", std::nullopt},
      {"888\t70000\n", std::nullopt},
  };
  for (const auto& [Text, High] : Cases) EXPECT_EQ(ParseHighBase(Text), High) << "'" << Text << "'";
}

TEST_F(PpdevTest, ScanFindsEveryParportInNumberOrder) {
  Port(10, "888\t1912\n");
  Port(2, "garbage");
  Port(0, "632\t1656\n");
  Dir.Write("proc/sys/dev/parport/default/timeslice", "200\n");  // the kernel's defaults, not a port
  Dir.Write("proc/sys/dev/parport/parportx/base-addr", "956\t0\n");
  fs::create_directories(Dir.Path / "proc/sys/dev/parport/parport3");  // no base-addr at all
  const std::vector<TParport> Found = ScanParports(Dir.Proc());
  ASSERT_EQ(Found.size(), 4u);
  EXPECT_EQ(Found[0].Name, "parport0");
  EXPECT_EQ(Found[0].Base, 0x278);
  EXPECT_EQ(Found[1].Name, "parport2");
  EXPECT_EQ(Found[1].Base, std::nullopt);
  EXPECT_EQ(Found[2].Name, "parport3");
  EXPECT_EQ(Found[2].Base, std::nullopt);
  EXPECT_EQ(Found[3].Number, 10);
  EXPECT_EQ(Found[3].Base, 0x378);
  EXPECT_EQ(Found[3].HighBase, 0x778);
  EXPECT_TRUE(ScanParports(Dir / "nowhere").empty());
}

TEST_F(PpdevTest, ScanReadsModesIrqAndTheHolder) {
  const struct {
    const char* Modes;  // null: no such file
    const char* Irq;
    const char* Active;
    std::string WantModes;
    std::optional<int> WantIrq;
    std::string WantHolder;
  } Cases[] = {
      {"PCSPP,TRISTATE,COMPAT,EPP,ECP\n", "7\n", "none\n", "PCSPP,TRISTATE,COMPAT,EPP,ECP", 7, ""},
      {"PCSPP\n", "-1\n", "lp\n", "PCSPP", std::nullopt, "lp"},
      {"PCSPP,TRISTATE\n", "5", "ppdev0\n", "PCSPP,TRISTATE", 5, "ppdev0"},
      {nullptr, nullptr, nullptr, "", std::nullopt, ""},
      {"", "seven\n", "lp\x1b[31m\n", "", std::nullopt, "lp?[31m"},  // control characters never reach a message
  };
  for (const auto& C : Cases) {
    TFakeSystem Tree;
    Tree.Parport(0, "888\t1912\n", {C.Modes, C.Irq, C.Active});
    const std::vector<TParport> Found = ScanParports(Tree.Proc());
    ASSERT_EQ(Found.size(), 1u);
    EXPECT_EQ(Found[0].Modes, C.WantModes);
    EXPECT_EQ(Found[0].Irq, C.WantIrq) << (C.Irq ? C.Irq : "no irq file");
    EXPECT_EQ(Found[0].Holder, C.WantHolder);
  }
}

TEST(PpdevModes, TristateIsOneWholeEntryOfTheList) {
  const std::pair<const char*, bool> Cases[] = {
      {"PCSPP,TRISTATE,EPP", true}, {"TRISTATE", true},       {"PCSPP,TRISTATE", true},
      {"PCSPP,EPP", false},         {"", false},              {"PCSPP,TRISTATEX", false},
      {"XTRISTATE,PCSPP", false},   {"pcspp,tristate", false},
  };
  for (const auto& [Modes, Has] : Cases) {
    EXPECT_EQ(HasMode(Modes, "TRISTATE"), Has) << Modes;
    EXPECT_EQ(DataInputRefusal(Modes).empty(), Has) << Modes;
  }
  EXPECT_THAT(DataInputRefusal("PCSPP,EPP"), HasSubstr("do not list TRISTATE"));
  EXPECT_THAT(DataInputRefusal(""), HasSubstr("no modes"));
}

TEST_F(PpdevTest, MapsByBaseAddrNotByNumberAndClaimsEachDeviceOnce) {
  Port(0, "632\t1656\n");  // as under QEMU: parport0 is 0x278
  Port(1, "888\t1912\n");
  System.Add(Device(0), 10);
  System.Add(Device(1), 11);
  {
    TPpdevIoSpace Space(Config());
    EXPECT_TRUE(Space.MapsAny());
    EXPECT_EQ(Space.Problem(), "");
    EXPECT_EQ(Space.Describe(), Device(1) + " at 0x378, " + Device(0) + " at 0x278");
    EXPECT_EQ(System.Opened, (std::vector<std::string>{Device(1), Device(0)}));
    EXPECT_EQ(System.Calls, (std::vector<TFakePpdev::TCall>{{11, PPCLAIM, -1}, {10, PPCLAIM, -1}}));

    // Each register access is exactly one ioctl on the right device.
    System.Devices[Device(0)].Status = 0x5F;
    System.Devices[Device(1)].Data = 0x01;
    const struct {
      bool Write;
      std::uint16_t Address;
      std::uint8_t Value;  // written, or expected back
      TFakePpdev::TCall Call;
    } Rows[] = {
        {true, 0x278, 0x5A, {10, PPWDATA, 0x5A}},   {true, 0x27A, 0x0B, {10, PPWCONTROL, 0x0B}},
        {false, 0x279, 0x5F, {10, PPRSTATUS, 0x5F}}, {false, 0x278, 0x5A, {10, PPRDATA, 0x5A}},
        {false, 0x378, 0x01, {11, PPRDATA, 0x01}},   {true, 0x37A, 0x04, {11, PPWCONTROL, 0x04}},
        {false, 0x37A, 0x04, {11, PPRCONTROL, 0x04}},
    };
    for (const auto& Row : Rows) {
      SCOPED_TRACE((Row.Write ? "write " : "read ") + std::to_string(Row.Address));
      System.Calls.clear();
      if (Row.Write) Space.Out(Row.Address, Row.Value);
      else EXPECT_EQ(Space.In(Row.Address), Row.Value);
      EXPECT_EQ(System.Calls, std::vector<TFakePpdev::TCall>{Row.Call});
    }

    // The status register can't be written, and 0x3BC has no device: an
    // empty bus, with no system call at all.
    System.Calls.clear();
    Space.Out(0x279, 0x00);
    Space.Out(0x3BC, 0x01);
    EXPECT_EQ(Space.In(0x3BC), 0xFF);
    EXPECT_EQ(Space.In(0x3BD), 0xFF);
    EXPECT_EQ(Space.In(0x27B), 0xFF);
    EXPECT_TRUE(System.Calls.empty());
    System.Calls.clear();
  }
  // Released and closed at the end.
  EXPECT_EQ(System.Calls, (std::vector<TFakePpdev::TCall>{{11, PPRELEASE, -1}, {10, PPRELEASE, -1}}));
  EXPECT_EQ(System.Closed, (std::vector<int>{11, 10}));
}

TEST_F(PpdevTest, TheWholeProbeGoesThroughPpdevWithoutAnotherClaim) {
  Port(0, "888\t1912\n");
  System.Add(Device(0), 7);
  TPpdevIoSpace Space(Config());
  TParallelInterface Lpt(Space);
  System.Devices[Device(0)].Data = 0xAA;
  Lpt.ProbeCandidates();
  EXPECT_EQ(Lpt.BaseAddress, 0x378) << "the data register reads back the test byte";
  EXPECT_EQ(System.Calls, (std::vector<TFakePpdev::TCall>{{7, PPCLAIM, -1},
                                                          {7, PPWDATA, 0x01},
                                                          {7, PPRDATA, 0x01},
                                                          {7, PPWDATA, 0x00},
                                                          {7, PPWCONTROL, 0x0B}}));
}

struct TMapProblem {
  const char* Name;
  std::string BaseAddr;  // of parport0; empty: no parport at all
  int OpenErrno;
  int ClaimErrno;
  std::string Says;  // a part of the problem text
};

void PrintTo(const TMapProblem& P, std::ostream* Os) { *Os << P.Name; }

class PpdevProblemTest : public PpdevTest, public ::testing::WithParamInterface<TMapProblem> {};

TEST_P(PpdevProblemTest, NothingMappedAndTheReasonSaysWhatToDo) {
  const TMapProblem& P = GetParam();
  if (!P.BaseAddr.empty()) Port(0, P.BaseAddr);
  System.Add(Device(0), 5);
  System.Devices[Device(0)].OpenErrno = P.OpenErrno;
  System.Devices[Device(0)].ClaimErrno = P.ClaimErrno;
  TPpdevIoSpace Space(Config());
  EXPECT_FALSE(Space.MapsAny());
  EXPECT_THAT(Space.Problem(), HasSubstr(P.Says)) << Space.Problem();
  EXPECT_EQ(Space.In(0x379), 0xFF);
  // A device that was opened but not claimed is closed again at once.
  const bool Opened = P.OpenErrno == 0 && System.Opened.size() == 1;
  EXPECT_EQ(System.Closed, Opened ? std::vector<int>{5} : std::vector<int>{});
  if (P.ClaimErrno == 0) {
    EXPECT_TRUE(System.Calls.empty()) << "no ioctl on a device that was not opened";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PpdevProblemTest,
    ::testing::Values(
        TMapProblem{"NoParport", "", 0, 0, "the kernel knows no parallel port"},
        TMapProblem{"NonStandardCard", "59392\t59400\n", 0, 0,
                    "no parallel port at a standard address (found parport0 at 0xe800)"},
        TMapProblem{"GarbageBaseAddr", "garbage\n", 0, 0, "found parport0 at an unreadable address"},
        TMapProblem{"NoDeviceNode", "888\t1912\n", ENOENT, 0, "parport0 does not exist (ppdev not loaded"},
        TMapProblem{"PermissionDenied", "888\t1912\n", EACCES, 0, "parport0: permission denied (join group lp"},
        TMapProblem{"NotAParallelPort", "888\t1912\n", 0, ENOTTY, "parport0 is not a parallel port device"},
        TMapProblem{"HeldByUnknown", "888\t1912\n", 0, ENXIO,
                    "parport0 is held by another driver or program (cat /proc/sys/dev/parport/parport0/devices/active"},
        TMapProblem{"OtherOpenError", "888\t1912\n", EIO, 0, std::strerror(EIO)}));

// A port that another driver or program holds is named with its holder and
// the fix, before any open or claim (a claim would wait for the holder).
TEST_F(PpdevTest, AHeldPortNamesItsHolderAndIsNotClaimed) {
  const struct {
    const char* Holder;
    std::string Says;
  } Cases[] = {
      {"lp", "is held by the printer driver lp (free it: sudo modprobe -r lp; to keep lp from taking it at boot"},
      {"ppdev0", "is busy: another program holds it through ppdev (ppdev0); end that program (fuser -v "},
      {"plip", "is held by the driver plip (free it: sudo modprobe -r plip)"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Holder);
    Port(0, "888\t1912\n");
    Dir.ParportFile(0, "devices/active", std::string(C.Holder) + "\n");
    System.Add(Device(0), 5);
    System.Opened.clear();
    TPpdevIoSpace Space(Config());
    EXPECT_FALSE(Space.MapsAny());
    EXPECT_EQ(Space.Problem().rfind(Device(0) + " " + C.Says, 0), 0u) << Space.Problem();
    EXPECT_TRUE(System.Opened.empty());
  }
}

// --exclusive: PPEXCL goes before the first claim; a refused claim then
// says another driver is registered, or names the one holding the port.
TEST_F(PpdevTest, ExclusiveAsksBeforeTheClaimAndARefusalSaysWhy) {
  Port(0, "888\t1912\n");
  System.Add(Device(0), 5);
  TPpdevConfig C = Config();
  C.Exclusive = true;
  {
    TPpdevIoSpace Space(C);
    EXPECT_TRUE(Space.MapsAny()) << Space.Problem();
    EXPECT_EQ(System.Calls, (std::vector<TFakePpdev::TCall>{{5, PPEXCL, -1}, {5, PPCLAIM, -1}}));
  }
  System.Calls.clear();
  System.Devices[Device(0)].ClaimErrno = ENXIO;  // lp is loaded: registered, though idle
  TPpdevIoSpace Refused(C);
  EXPECT_FALSE(Refused.MapsAny());
  EXPECT_EQ(Refused.Problem(), Device(0) + " can't be had exclusively: another driver is registered on the port "
                                           "(usually the printer driver lp: sudo modprobe -r lp); or leave out --exclusive");
  EXPECT_EQ(System.Calls, (std::vector<TFakePpdev::TCall>{{5, PPEXCL, -1}, {5, PPCLAIM, -1}}));
  EXPECT_EQ(System.Closed, (std::vector<int>{5, 5}));
}

TEST_F(PpdevTest, AUsbPrinterAdapterIsNamedAsOneAndGetsNoIoctl) {
  EXPECT_TRUE(IsUsbPrinterPath("/dev/usb/lp0"));
  EXPECT_TRUE(IsUsbPrinterPath("/dev/usb/lp12"));
  EXPECT_FALSE(IsUsbPrinterPath("/dev/lp0"));
  EXPECT_FALSE(IsUsbPrinterPath("/dev/usb/hiddev0"));
  EXPECT_FALSE(IsUsbPrinterPath("/dev/parport0"));
  const std::string Usb = Dir / "dev/usb/lp0";
  System.Add(Usb, 8);
  TPpdevConfig C = Config();
  C.Maps = {{0x378, std::nullopt, Usb}};
  TPpdevIoSpace Space(C);
  EXPECT_EQ(Space.MapProblem(),
            "--map=0x378=" + Usb + ": " + Usb +
                " is a USB printer adapter: these pass print jobs only and give no access to the pins at all (their port "
                "ioctls fail); use an on-board port or a PCI/PCIe parallel card");
  EXPECT_TRUE(System.Opened.empty());
}

// The direction bit of the control register becomes PPDATADIR, sent only
// when the direction changes; the driver's control copy has no bit 5, so the
// back end reports its own.
TEST_F(PpdevTest, TheDirectionBitBecomesPpdatadirOnlyWhenItChanges) {
  Port(0, "888\t1912\n");
  System.Add(Device(0), 5);
  TPpdevIoSpace Space(Config());
  const struct {
    std::uint8_t Control;
    std::vector<TFakePpdev::TCall> Calls;
  } Rows[] = {
      {0x0B, {{5, PPWCONTROL, 0x0B}}},
      {0x2B, {{5, PPDATADIR, 1}, {5, PPWCONTROL, 0x0B}}},
      {0x24, {{5, PPWCONTROL, 0x04}}},
      {0x04, {{5, PPDATADIR, 0}, {5, PPWCONTROL, 0x04}}},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Hex2(Row.Control));
    System.Calls.clear();
    Space.Out(0x37A, Row.Control);
    EXPECT_EQ(System.Calls, Row.Calls);
    EXPECT_EQ(Space.In(0x37A), Row.Control) << "control reads back with the direction";
  }
}

// Data pins as inputs, on the recording back end: the exact accesses, and
// the control byte found put back without the unused bits.
TEST(DataInput, SetsTheDirectionBitAndPutsTheControlByteBack) {
  const struct {
    std::uint8_t Found;
    std::uint8_t Restored;
  } Cases[] = {{0x0B, 0x0B}, {0x04, 0x04}, {0xCC, 0x0C}, {0x1F, 0x1F}};
  for (const auto& C : Cases) {
    TRecordingIoSpace Io;
    Io.Image[0x27A] = C.Found;
    Io.Image[0x278] = 0x5A;
    {
      TDataInput In(Io, 0x278);
      EXPECT_EQ(In.Read(), 0x5A);
      In.Restore();
      In.Restore();  // once only
    }
    EXPECT_EQ(Io.Accesses, (std::vector<TAccess>{R(0x27A, C.Found), W(0x27A, C.Found | 0x20), R(0x278, 0x5A),
                                                 W(0x27A, C.Restored)}));
  }
  // Left by an error, the direction is put back all the same.
  TRecordingIoSpace Io;
  Io.Image[0x37A] = 0x0B;
  try {
    TDataInput In(Io, 0x378);
    throw Exception("a failed read");
  } catch (const Exception&) {
  }
  EXPECT_EQ(Io.Accesses.back(), W(0x37A, 0x0B));
}

TEST_F(PpdevTest, OneBadDeviceDoesNotStopTheOthers) {
  Port(0, "888\t1912\n");
  Port(1, "956\t1980\n");
  System.Add(Device(0), 3);
  System.Add(Device(1), 4);
  System.Devices[Device(0)].OpenErrno = EACCES;
  TPpdevIoSpace Space(Config());
  EXPECT_TRUE(Space.MapsAny());
  EXPECT_EQ(Space.Describe(), Device(1) + " at 0x3bc");
  EXPECT_THAT(Space.Problem(), HasSubstr(Device(0) + ": permission denied")) << Space.Problem();
}

TEST_F(PpdevTest, AFailingIoctlMidRunThrowsNamingTheDeviceAndTheReason) {
  Port(0, "632\t1656\n");
  System.Add(Device(0), 9);
  TPpdevIoSpace Space(Config());
  const struct {
    unsigned long Request;
    bool Write;
    std::uint16_t Address;
  } Rows[] = {{PPRSTATUS, false, 0x279}, {PPWDATA, true, 0x278}, {PPWCONTROL, true, 0x27A}, {PPRDATA, false, 0x278}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(RequestName(Row.Request));
    System.FailRequest = Row.Request;
    System.FailErrno = ENODEV;  // the port went away
    try {
      if (Row.Write) Space.Out(Row.Address, 0x00);
      else Space.In(Row.Address);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
      const std::string Message = E.what();
      EXPECT_THAT(Message, HasSubstr(Device(0))) << Message;
      EXPECT_THAT(Message, HasSubstr(std::strerror(ENODEV))) << Message;
    }
  }
}

// The real system calls on a fake tree: a missing node and a file that is
// not a parallel port.
TEST_F(PpdevTest, RealSystemCallsOnAMissingNodeAndOnAPlainFile) {
  Port(0, "888\t1912\n");
  Port(1, "632\t1656\n");
  Dir.Write("dev/parport1", "not a device\n");
  TPpdevConfig C = Config();
  C.System = nullptr;
  TPpdevIoSpace Space(C);
  EXPECT_FALSE(Space.MapsAny());
  EXPECT_THAT(Space.Problem(), HasSubstr(Device(0) + " does not exist")) << Space.Problem();
  EXPECT_THAT(Space.Problem(), HasSubstr(Device(1) + " is not a parallel port device")) << Space.Problem();
}

// Direct port I/O.

TEST(DirectIoSpace, RefusalGivesNullAndAReason) {
  ASSERT_TRUE(TDirectIoSpace::Available()) << "these tests run on x86";
  std::string Why;
  auto Direct = TDirectIoSpace::Acquire({CandidateAddresses.begin(), CandidateAddresses.end()}, Why);
  if (Direct) GTEST_SKIP() << "the kernel granted port I/O here, so its refusal can't be checked";
  EXPECT_FALSE(Why.empty());
}

TEST(DirectIoSpace, LockdownModeIsTheBracketedWord) {
  TFakeSystem Dir;
  const std::pair<const char*, const char*> Cases[] = {
      {"[none] integrity confidentiality\n", "none"},
      {"none [integrity] confidentiality\n", "integrity"},
      {"none integrity [confidentiality]\n", "confidentiality"},
      {"none integrity\n", ""},
      {"] none [\n", ""},
  };
  for (const auto& [Text, Mode] : Cases) {
    Dir.Lockdown(Text);
    EXPECT_EQ(LockdownMode(Dir.Sys()), Mode) << Text;
  }
  EXPECT_EQ(LockdownMode(Dir / "nowhere"), "");
}

// The lock that keeps Dalvo programs from interleaving their updates of a
// port through direct I/O: a plain file, shared, never a link.
TEST(DirectIoSpace, PortLockFileIsCreatedOnceAndNeverALink) {
  TTempDir Dir;
  const int Fd = OpenPortLock(Dir.Path.string(), 0x378);
  struct stat St {};
  ASSERT_EQ(::stat((Dir / "dalvo-port-0x378.lock").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0644u) << "others must be able to open it to lock it";
  const int Again = OpenPortLock(Dir.Path.string(), 0x378);
  EXPECT_EQ(::flock(Fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_NE(::flock(Again, LOCK_EX | LOCK_NB), 0) << "two openings of one port's lock exclude each other";
  ::close(Fd);
  ::close(Again);

  ASSERT_EQ(::symlink((Dir / "elsewhere").c_str(), (Dir / "dalvo-port-0x278.lock").c_str()), 0);
  ASSERT_EQ(::mkfifo((Dir / "dalvo-port-0x3bc.lock").c_str(), 0600), 0);
  for (const std::uint16_t Base : {0x278, 0x3BC}) {
    try {
      ::close(OpenPortLock(Dir.Path.string(), Base));
      ADD_FAILURE() << "took " << Base;
    } catch (const Exception& E) {
      EXPECT_NE(std::string(E.what()).find("remove it"), std::string::npos) << E.what();
    }
  }
  EXPECT_FALSE(fs::exists(Dir / "elsewhere")) << "nothing created through the link";
}

// Where the lock files go: the first of /run/lock, /var/lock and /tmp that is
// a folder, so that a system without /run/lock (a busybox one, with no /run
// at all) still has its programs meet in one place.
TEST(DirectIoSpace, PortLocksGoToTheFirstLockFolderThereIs) {
  const struct {
    const char* Name;
    std::vector<std::string> Folders;          // made under the root
    std::vector<std::pair<std::string, std::string>> Links;  // link, its target
    std::vector<std::string> Files;            // plain files where a folder would be
    std::string Chosen;                        // under the root; empty: none
  } Cases[] = {
      {"Debian", {"run/lock", "var", "tmp"}, {{"var/lock", "../run/lock"}}, {}, "/run/lock"},
      {"NoRun", {"var/lock", "tmp"}, {}, {}, "/var/lock"},
      {"BusyboxWithTmp", {"tmp"}, {}, {}, "/tmp"},
      {"DanglingVarLock", {"var", "tmp"}, {{"var/lock", "../run/lock"}}, {}, "/tmp"},
      {"RunLockIsAFile", {"run", "tmp"}, {}, {"run/lock"}, "/tmp"},
      {"Nothing", {}, {}, {}, ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTempDir Root;
    for (const std::string& F : C.Folders) fs::create_directories(Root / F);
    for (const auto& [Link, Target] : C.Links) fs::create_symlink(Target, Root / Link);
    for (const std::string& F : C.Files) Root.Write(F, "");
    const std::string Expected = C.Chosen.empty() ? "" : Root.Path.string() + C.Chosen;
    EXPECT_EQ(PortLockFolder(Root.Path.string()), Expected);
    const TPortLocks Locks({0x378, 0x278}, Root.Path.string());
    EXPECT_EQ(Locks.Folder(), Expected);
    if (!Expected.empty()) {
      EXPECT_EQ(Locks.Warning(), "");
      EXPECT_TRUE(fs::is_regular_file(Expected + "/dalvo-port-0x378.lock"));
      EXPECT_TRUE(fs::is_regular_file(Expected + "/dalvo-port-0x278.lock"));
    }
  }
}

// Two programs over a root without /run/lock meet in /tmp: while one holds a
// port's lock the other can't have it, and once it lets go the other can;
// the other port's lock is apart.
TEST(DirectIoSpace, WithoutRunLockProgramsStillTakeTurnsThroughTmp) {
  TTempDir Root;
  fs::create_directories(Root / "tmp");
  TPortLocks One({0x378, 0x278}, Root.Path.string());
  ASSERT_EQ(One.Folder(), Root / "tmp");
  const int Other = OpenPortLock(PortLockFolder(Root.Path.string()), 0x378);
  const int OtherPort = OpenPortLock(PortLockFolder(Root.Path.string()), 0x278);
  ASSERT_GE(Other, 0);
  One.Lock(0);
  EXPECT_NE(::flock(Other, LOCK_EX | LOCK_NB), 0) << "another program came between the read and the write";
  EXPECT_EQ(::flock(OtherPort, LOCK_EX | LOCK_NB), 0) << "one port's lock held another's";
  ::flock(OtherPort, LOCK_UN);
  One.Unlock(0);
  EXPECT_EQ(::flock(Other, LOCK_EX | LOCK_NB), 0);
  ::close(Other);
  ::close(OtherPort);
}

// With no folder for the locks at all the program goes on: it says once,
// with the folders it looked in and what would give it one, and its locks
// are no-ops rather than failures.
TEST(DirectIoSpace, NoLockFolderIsSaidOnceAndTheProgramGoesOn) {
  TTempDir Root;
  TPortLocks Locks({0x378, 0x278, 0x3BC}, Root.Path.string());
  EXPECT_EQ(Locks.Folder(), "");
  const std::string& Said = Locks.Warning();
  EXPECT_THAT(Said, HasSubstr("warning: Dalvo programs can't take turns at a port here"));
  EXPECT_THAT(Said, HasSubstr("none of " + Root / "run/lock" + ", " + Root / "var/lock" + ", " + Root / "tmp"));
  EXPECT_THAT(Said, HasSubstr("sudo mkdir -p -m 1777 /run/lock"));
  EXPECT_THAT(Said, Not(HasSubstr("remove it"))) << "there is nothing to remove";
  EXPECT_EQ(Said.find("warning:"), Said.rfind("warning:")) << "said once for all three ports";
  for (std::size_t Port = 0; Port < 3; ++Port) {
    EXPECT_NO_THROW(Locks.Lock(Port));
    EXPECT_NO_THROW(Locks.Unlock(Port));
  }
  EXPECT_TRUE(fs::is_empty(Root.Path)) << "nothing made under the root";
}

// Each cause of a lock file that can't be had gets its own advice.
TEST(DirectIoSpace, EachLockFailureHasItsOwnAdvice) {
  const struct {
    int Error;
    std::vector<std::string> Says;
  } Cases[] = {
      {EACCES, {"can't be created (" + std::string(std::strerror(EACCES)) + ")", "sudo chmod 1777 /x/lock"}},
      {EPERM, {"can't be created (" + std::string(std::strerror(EPERM)) + ")", "sudo chmod 1777 /x/lock"}},
      {EROFS, {"/x/lock is on a read-only file system", "sudo mount -t tmpfs -o mode=1777 tmpfs /x/lock"}},
      {EIO, {"can't be opened (" + std::string(std::strerror(EIO)) + ")"}},
  };
  for (const auto& C : Cases) {
    const std::string Said = PortLockProblem(C.Error, "/x/lock/dalvo-port-0x378.lock", "/x/lock");
    SCOPED_TRACE(Said);
    EXPECT_THAT(Said, HasSubstr("warning: Dalvo programs can't take turns at a port here: the lock file "
                                "/x/lock/dalvo-port-0x378.lock"));
    for (const std::string& Part : C.Says) EXPECT_THAT(Said, HasSubstr(Part));
    EXPECT_THAT(Said, Not(HasSubstr("remove it")));
  }
}

// A user who may not create files in the lock folder: a lock file that is
// there (made by root) is used as it is; one that isn't is said once, with
// the advice for a folder the user may not write, and the program goes on.
// Run as nobody in a child where the tests run as root.
TEST(DirectIoSpace, AUserWhoMayNotCreateTheLockUsesTheOneThereOrSaysWhy) {
  TTempDir Root;
  fs::create_directories(Root / "run/lock");
  ::close(OpenPortLock(Root / "run/lock", 0x278));
  ASSERT_EQ(::chmod((Root / "run/lock").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(Root.Path.c_str(), 0755), 0);
  int Pipe[2];
  ASSERT_EQ(::pipe(Pipe), 0);
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    ::close(Pipe[0]);
    if (::geteuid() == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    } else if (::chmod((Root / "run/lock").c_str(), 0555) != 0) {
      ::_exit(4);
    }
    std::string Report;
    {
      TPortLocks There({0x278}, Root.Path.string());
      Report += There.Warning().empty() ? "there: ok;" : "there: " + There.Warning() + ";";
      There.Lock(0);
      There.Unlock(0);
      TPortLocks Missing({0x378, 0x3BC}, Root.Path.string());
      Report += Missing.Warning();
    }
    const bool Written = ::write(Pipe[1], Report.data(), Report.size()) == static_cast<ssize_t>(Report.size());
    ::_exit(Written ? 0 : 5);
  }
  ::close(Pipe[1]);
  std::string Report;
  char Buffer[512];
  for (ssize_t N; (N = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;) Report.append(Buffer, static_cast<std::size_t>(N));
  ::close(Pipe[0]);
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ::chmod((Root / "run/lock").c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status << " " << Report;
  EXPECT_THAT(Report, ::testing::StartsWith("there: ok;"));
  EXPECT_THAT(Report, HasSubstr("the lock file " + Root / "run/lock/dalvo-port-0x378.lock" + " can't be created (" +
                                std::strerror(EACCES) + ")"));
  EXPECT_THAT(Report, HasSubstr("sudo chmod 1777 " + Root / "run/lock"));
  EXPECT_EQ(Report.find("warning:"), Report.rfind("warning:")) << "said once for both ports";
}

// The access log.

TEST(AccessLog, FormatsOneLinePerAccess) {
  EXPECT_EQ(FormatAccess(W(0x378, 0x01)), "write 0x0378 0x01");
  EXPECT_EQ(FormatAccess(R(0x379, 0x7F)), "read 0x0379 0x7f");
  EXPECT_EQ(FormatAccess(R(0x0000, 0xFF)), "read 0x0000 0xff");
  EXPECT_EQ(FormatAccess(W(0xFFFF, 0x00)), "write 0xffff 0x00");
}

TEST(AccessLog, AppendsEveryAccessAsItHappensAndPassesItOn) {
  TTempDir Dir;
  const std::string Path = Dir / "access.log";
  Dir.Write("access.log", "earlier run\n");
  auto Inner = std::make_unique<TRecordingIoSpace>();
  TRecordingIoSpace& Recorded = *Inner;
  Recorded.Image[0x379] = 0x7F;
  TLoggedIoSpace Log(std::move(Inner), Path);
  Log.Out(0x378, 0x01);
  EXPECT_EQ(ReadFile(Path), "earlier run\nwrite 0x0378 0x01\n") << "each line is written at once";
  EXPECT_EQ(Log.In(0x379), 0x7F);
  Log.Out(0x37A, 0x0B);
  EXPECT_EQ(ReadFile(Path), "earlier run\nwrite 0x0378 0x01\nread 0x0379 0x7f\nwrite 0x037a 0x0b\n");
  EXPECT_EQ(Recorded.Accesses, (std::vector<TAccess>{W(0x378, 0x01), R(0x379, 0x7F), W(0x37A, 0x0B)}));
  // An update is logged as the read and the write it is made of.
  Recorded.Image[0x378] = 0x0F;
  EXPECT_EQ(Log.Update(0x378, 0xF0, 0xA0), 0x0F);
  EXPECT_EQ(ReadFile(Path), "earlier run\nwrite 0x0378 0x01\nread 0x0379 0x7f\nwrite 0x037a 0x0b\n"
                            "read 0x0378 0x0f\nwrite 0x0378 0xaf\n");
}

// A full log says why, even when the line that fills it is written in
// part: the reason is the failure of the write for the rest.
TEST(AccessLog, ALineCutShortByAFullFileSaysWhy) {
  TTempDir Dir;
  const std::string Path = Dir / "access.log";
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit Limit{30, 30};  // room for a line and a half
    ::setrlimit(RLIMIT_FSIZE, &Limit);
    try {
      TLoggedIoSpace Log(std::make_unique<TRecordingIoSpace>(), Path);
      for (int I = 0; I < 3; ++I) Log.Out(0x378, 0x01);
    } catch (const Exception& E) {
      const std::string What = E.what();
      ::_exit(What.find(std::strerror(EFBIG)) != std::string::npos && What.find("Success") == std::string::npos ? 0 : 2);
    }
    ::_exit(1);
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0) << "1: the full log was not reported; 2: the message does not say why";
  EXPECT_EQ(ReadFile(Path).size(), 30u);
}

TEST(AccessLog, AFileThatCantBeOpenedThrows) {
  TTempDir Dir;
  const std::string Path = Dir / "missing/dir/access.log";
  try {
    TLoggedIoSpace Log(std::make_unique<TRecordingIoSpace>(), Path);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& E) {
    EXPECT_THAT(E.what(), HasSubstr(Path));
  }
}

// The choice of back end.

TOptions Parsed(std::vector<std::string> Args) {
  Args.insert(Args.begin(), "dalvo");
  TParseResult R = ParseOptions(Args);
  EXPECT_TRUE(R.Ok) << R.Error;
  return R.Options;
}

class ChooseTest : public PpdevTest {
protected:
  TIoEnvironment Environment() { return {Dir.Proc(), Dir.Dev(), &System, Dir.Path.string()}; }
  TIoChoice Choose(const TOptions& O, const std::string& DirectWhy = "port I/O needs CAP_SYS_RAWIO") {
    return ChooseIoSpace(O, nullptr, DirectWhy, Environment());
  }
};

// One choice from its set-up: the ports the kernel lists, the device nodes
// and what opening and claiming them does, the options; and what comes of
// it: the back end (none where it can't be had), parts of the start-up line,
// and which ioctls a few accesses become. No ioctl ever reaches a node that is
// not a parallel port.
struct TChoiceDevice {
  const char* Name;  // under the fake /dev
  int Fd;
  int OpenErrno = 0;
  int ClaimErrno = 0;
  bool Parport = true;
};

struct TChoiceRow {
  const char* Name;
  std::vector<std::pair<int, const char*>> Kernel;  // parportN and its base-addr
  std::vector<TChoiceDevice> Devices;
  std::vector<std::string> Args;  // "@dev/" is the fake /dev
  const char* DirectWhy;
  std::optional<TBackEndKind> Kind;
  std::vector<std::string> Says;
  std::vector<std::pair<std::uint16_t, int>> Accesses = {};  // a byte written, or -1 for a read
  std::vector<TFakePpdev::TCall> Calls = {};                 // what the accesses become
};

void PrintTo(const TChoiceRow& R, std::ostream* Os) { *Os << R.Name; }

class ChooseRowTest : public ChooseTest, public ::testing::WithParamInterface<TChoiceRow> {};

TEST_P(ChooseRowTest, ChoosesAndSaysWhy) {
  const TChoiceRow& Row = GetParam();
  for (const auto& [N, BaseAddr] : Row.Kernel) Port(N, BaseAddr);
  std::vector<int> NotPorts;
  for (const TChoiceDevice& D : Row.Devices) {
    const std::string Path = Dir.Dev() + "/" + D.Name;
    System.Add(Path, D.Fd);
    System.Devices[Path].OpenErrno = D.OpenErrno;
    System.Devices[Path].ClaimErrno = D.ClaimErrno;
    System.Devices[Path].Parport = D.Parport;
    if (!D.Parport) NotPorts.push_back(D.Fd);
  }
  std::vector<std::string> Args;
  for (std::string A : Row.Args) {
    if (const auto At = A.find("@dev/"); At != std::string::npos) A.replace(At, 5, Dir.Dev() + "/");
    Args.push_back(A);
  }
  TIoChoice C = Choose(Parsed(Args), Row.DirectWhy);
  for (const std::string& Part : Row.Says) EXPECT_THAT(C.Line, HasSubstr(Part));
  for (const auto& Call : System.Calls)
    EXPECT_THAT(NotPorts, Not(Contains(Call.Fd))) << "an ioctl reached a node that is not a parallel port";
  if (!Row.Kind) {
    EXPECT_EQ(C.Space, nullptr);
    return;
  }
  ASSERT_NE(C.Space, nullptr) << C.Line;
  EXPECT_EQ(C.Kind, *Row.Kind);
  System.Calls.clear();
  for (const auto& [Address, Value] : Row.Accesses)
    Value < 0 ? static_cast<void>(C.Space->In(Address)) : C.Space->Out(Address, static_cast<std::uint8_t>(Value));
  EXPECT_EQ(System.Calls, Row.Calls);
}

const std::string NoKernelPort = "the kernel knows no parallel port";

INSTANTIATE_TEST_SUITE_P(
    Choices, ChooseRowTest,
    ::testing::Values(
        TChoiceRow{"AutoTakesPpdevWhereItMapsACandidate",
                   {{0, "632\t1656\n"}, {1, "59392\t59400\n"}},
                   {{"parport0", 6}},
                   {},
                   "port I/O needs CAP_SYS_RAWIO",
                   TBackEndKind::Ppdev,
                   {"I/O through ppdev: ", "/dev/parport0 at 0x278"},
                   {{0x278, 0x42}},
                   {{6, PPWDATA, 0x42}}},
        TChoiceRow{"AutoNamesWhatWentWrongBesideAMappedPort",
                   {{0, "632\t1656\n"}, {1, "888\t1912\n"}},
                   {{"parport0", 6}, {"parport1", 7, 0, EBUSY}},
                   {},
                   "port I/O needs CAP_SYS_RAWIO",
                   TBackEndKind::Ppdev,
                   {"/dev/parport0 at 0x278 (", "/dev/parport1 is held by another driver"}},
        TChoiceRow{"AutoFallsBackToTheSimulatedPortAndSaysWhy",
                   {},
                   {},
                   {},
                   "port I/O needs CAP_SYS_RAWIO (setcap)",
                   TBackEndKind::Sim,
                   {"no parallel port reachable", "ppdev: " + NoKernelPort,
                    "direct: port I/O needs CAP_SYS_RAWIO (setcap)"}},
        TChoiceRow{"ForcedPpdevThatCantOpenGivesNothing",
                   {{0, "888\t1912\n"}},
                   {{"parport0", 3, EACCES}},
                   {"--io=ppdev"},
                   "port I/O needs CAP_SYS_RAWIO",
                   std::nullopt,
                   {"--io=ppdev", "permission denied"}},
        TChoiceRow{"ForcedDirectThatWasRefusedGivesNothing",
                   {},
                   {},
                   {"--io=direct"},
                   "ioperm refused: Function not implemented",
                   std::nullopt,
                   {"--io=direct: ioperm refused: Function not implemented"}},
        TChoiceRow{"APpdevDeviceNamedByMapStandsInForItsCandidate",
                   {{0, "632\t1656\n"}},
                   {{"parport0", 6}, {"parport5", 9}},
                   {"--io=ppdev", "--map=0x3bc=@dev/parport5"},
                   "",
                   TBackEndKind::Ppdev,
                   {"/dev/parport5 at 0x3bc"},
                   {{0x3BC, 0x5A}, {0x3BE, 0x0B}, {0x3BD, -1}, {0x278, 0x01}},
                   {{9, PPWDATA, 0x5A}, {9, PPWCONTROL, 0x0B}, {9, PPRSTATUS, 0x87}, {6, PPWDATA, 0x01}}},
        TChoiceRow{"APpdevPortAtTheMappedAddressStandsInForItsCandidate",
                   {{0, "888\t1912\n"}, {1, "53264\t53272\n"}},  // a PCIe card at 0xd010
                   {{"parport0", 6}, {"parport1", 7}},
                   {"--map=0x278=0xd010"},
                   "port I/O needs CAP_SYS_RAWIO",
                   TBackEndKind::Ppdev,
                   {"/dev/parport1 (card at 0xd010) at 0x278"},
                   {{0x278, 0x33}, {0x378, 0x44}},
                   {{7, PPWDATA, 0x33}, {6, PPWDATA, 0x44}}},
        TChoiceRow{"AMappedDeviceThatIsNotAParallelPortEndsTheRun",
                   {{0, "888\t1912\n"}},
                   {{"parport0", 6}, {"sda", 8, 0, 0, false}},
                   {"--map=0x378=@dev/sda"},
                   "port I/O needs CAP_SYS_RAWIO",
                   std::nullopt,
                   {"--map=0x378=", "/dev/sda: ", "/dev/sda is not a parallel port device"}},
        TChoiceRow{"AMappedDeviceThatIsMissingEndsTheRun",
                   {{0, "888\t1912\n"}},
                   {{"parport0", 6}},
                   {"--map=0x378=@dev/parport9"},
                   "port I/O needs CAP_SYS_RAWIO",
                   std::nullopt,
                   {"/dev/parport9 does not exist"}},
        TChoiceRow{"TheSimulatedPortCanSitAtAMappedAddress",
                   {},
                   {},
                   {"--io=sim:0xd010", "--map=0x378=0xd010"},
                   "",
                   TBackEndKind::Sim,
                   {"the simulated interface"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The program still sees a mapped simulated port at its standard address;
// the card answers at its own.
TEST_F(ChooseTest, TheSimulatedPortAtAMappedAddressAnswersAtItsCandidate) {
  TIoChoice C = Choose(Parsed({"--io=sim:0xd010", "--map=0x378=0xd010"}));
  ASSERT_NE(C.Space, nullptr) << C.Line;
  C.Space->Out(0x378, 0x01);
  EXPECT_EQ(C.Space->In(0x378), 0x01);
  EXPECT_EQ(C.Space->In(0x379), TSimIoSpace::LoopbackStatus(0x01));
  EXPECT_EQ(C.Space->In(0x278), 0xFF);
  EXPECT_EQ(DirectAddresses(Parsed({"--map=0x378=0xd010"})),
            (std::vector<std::uint16_t>{0xD010, 0x278, 0x3BC}));
}

// The simulated fallback answers where the standard port would be.
TEST_F(ChooseTest, TheSimulatedFallbackAnswersAt0x378) {
  TIoChoice C = Choose(TOptions{});
  ASSERT_NE(C.Space, nullptr);
  C.Space->Out(0x378, 0x01);
  EXPECT_EQ(C.Space->In(0x378), 0x01);
  EXPECT_EQ(C.Space->In(0x278), 0xFF);
}

// Only auto's fallback to the simulated port is flagged for the window's
// notice, with the reasons that the start-up line gives.
TEST_F(ChooseTest, OnlyAutosFallbackIsFlaggedWithItsReasons) {
  TOptions Sim;
  Sim.BackEnd = TBackEndKind::Sim;
  TIoChoice Asked = Choose(Sim);
  EXPECT_EQ(Asked.Kind, TBackEndKind::Sim);
  EXPECT_FALSE(Asked.FellBack) << "--io=sim was asked for";

  TIoChoice Fallback = Choose(TOptions{}, "port I/O needs CAP_SYS_RAWIO (setcap)");
  EXPECT_EQ(Fallback.Kind, TBackEndKind::Sim);
  EXPECT_TRUE(Fallback.FellBack);
  EXPECT_THAT(Fallback.PpdevProblem, HasSubstr("the kernel knows no parallel port")) << Fallback.PpdevProblem;
  EXPECT_EQ(Fallback.DirectProblem, "port I/O needs CAP_SYS_RAWIO (setcap)");

  Port(0, "888\t1912\n");
  System.Add(Device(0), 6);
  TIoChoice Ppdev = Choose(TOptions{});
  EXPECT_EQ(Ppdev.Kind, TBackEndKind::Ppdev);
  EXPECT_FALSE(Ppdev.FellBack);
}

// The shell command may not end on the simulated port: nothing, and why.
TEST_F(ChooseTest, WithoutTheSimulatedFallbackAutoGivesNoSpaceAndSaysWhy) {
  TIoEnvironment E = Environment();
  E.FallBackToSim = false;
  TIoChoice C = ChooseIoSpace(TOptions{}, nullptr, "port I/O needs CAP_SYS_RAWIO (setcap)", E);
  EXPECT_EQ(C.Space, nullptr);
  EXPECT_EQ(C.Line, "no parallel port reachable. ppdev: the kernel knows no parallel port (no card, or "
                    "parport_pc not loaded: sudo modprobe parport_pc). direct: port I/O needs CAP_SYS_RAWIO (setcap)");
  EXPECT_FALSE(fs::exists(SimFilePath(Dir.Path.string(), ""))) << "no simulated port was set up";
}

TEST_F(ChooseTest, AutoFallsBackToDirectWhereTheKernelGrantsIt) {
  std::string Why;
  auto Direct = TDirectIoSpace::Acquire({CandidateAddresses.begin(), CandidateAddresses.end()}, Why);
  if (!Direct) GTEST_SKIP() << "the kernel refuses port I/O here: " << Why;
  TIoChoice C = ChooseIoSpace(TOptions{}, std::move(Direct), "", Environment());
  EXPECT_EQ(C.Kind, TBackEndKind::Direct);
  EXPECT_NE(C.Space, nullptr);
  EXPECT_THAT(C.Line, HasSubstr("(ppdev: the kernel knows no parallel port"));
}

TEST_F(ChooseTest, ForcedSimDoesNotTouchPpdev) {
  Port(0, "888\t1912\n");
  System.Add(Device(0), 3);
  const struct {
    std::vector<std::uint16_t> Ports;
    const char* Says;
  } Cases[] = {{{0x378, 0x3BC}, "the simulated interface at 0x378, 0x3bc"},
               {{}, "with no port at any standard address"}};
  for (const auto& Case : Cases) {
    TOptions O;
    O.BackEnd = TBackEndKind::Sim;
    O.SimPorts = Case.Ports;
    TIoChoice C = Choose(O);
    ASSERT_NE(C.Space, nullptr);
    EXPECT_EQ(C.Kind, TBackEndKind::Sim);
    EXPECT_THAT(C.Line, HasSubstr(Case.Says));
    C.Space->Out(0x3BC, 0x01);
    EXPECT_EQ(C.Space->In(0x3BC), Case.Ports.empty() ? 0xFF : 0x01);
  }
  EXPECT_TRUE(System.Opened.empty());
  // Direct permission is asked for only where direct may be used.
  for (const auto& [Kind, Wants] : {std::pair{TBackEndKind::Sim, false}, std::pair{TBackEndKind::Ppdev, false},
                                    std::pair{TBackEndKind::Direct, true}, std::pair{TBackEndKind::Auto, true}}) {
    TOptions O;
    O.BackEnd = Kind;
    EXPECT_EQ(WantsDirect(O), Wants) << static_cast<int>(Kind);
  }
}

TEST_F(ChooseTest, TheAccessLogWrapsWhicheverBackEndWasChosen) {
  TOptions O;
  O.BackEnd = TBackEndKind::Sim;
  O.IoLog = Dir / "io.log";
  TIoChoice C = Choose(O);
  ASSERT_NE(C.Space, nullptr);
  C.Space->Out(0x378, 0x10);
  EXPECT_EQ(C.Space->In(0x379), 0x07);
  EXPECT_EQ(ReadFile(O.IoLog), "write 0x0378 0x10\nread 0x0379 0x07\n");

  O.IoLog = Dir / "no/such/dir/io.log";
  EXPECT_THROW(Choose(O), Exception);
}

// --map: a card elsewhere stands in for a standard address.

TEST(RemappedIoSpace, MovesTheThreeRegistersAndNothingElse) {
  auto Inner = std::make_unique<TRecordingIoSpace>();
  TRecordingIoSpace& Seen = *Inner;
  TRemappedIoSpace Space(std::move(Inner), {{0x378, 0xD010}});
  for (std::uint16_t A : {0x377, 0x378, 0x379, 0x37A, 0x37B}) Space.Out(A, 0x00);
  Space.In(0x37A);
  EXPECT_EQ(Seen.Accesses, (std::vector<TAccess>{W(0x377, 0), W(0xD010, 0), W(0xD011, 0), W(0xD012, 0),
                                                 W(0x37B, 0), R(0xD012, 0xFF)}));
}

}  // namespace
