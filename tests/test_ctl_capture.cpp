// dalvoctl capture: its command line, its refusals before anything is
// sampled, and real runs of the program on the shared simulated port, with
// `dalvoctl set -t` toggling a looped-back output in another process, SIGINT
// and SIGTERM mid-capture, a full device, and the files fed to sigrok-cli.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "channels.h"
#include "ctl_fixture.h"
#include "sim.h"
#include "temp_dir.h"
#include "units.h"
#include "vcd_reader.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string ReadText(const std::string& Path) {
  std::ifstream In(Path);
  return std::string((std::istreambuf_iterator<char>(In)), {});
}

constexpr std::uint16_t StatusAddress = 0x379;

class CaptureCommand : public CtlTest {
protected:
  // nAck toggles every 50th read.
  void ToggleAck() {
    Io.OnRead = [N = std::uint64_t{0}](std::uint16_t A) mutable -> std::uint8_t {
      return A == StatusAddress ? ((N++ / 50) % 2 ? 0xC0 : 0x80) : 0xFF;
    };
  }
  bool OnlyStatusReads() const {
    for (const TAccess& A : Io.Accesses)
      if (A.Kind != TAccess::Read || A.Address != StatusAddress) return false;
    return true;
  }
  TTempDir Dir;
};

TEST_F(CaptureCommand, WritesAValidFileAndReadsOnly) {
  ToggleAck();
  const std::string Path = Dir / "c.vcd";
  const TCtlRun R = Run("capture", {"--samples", "500", "-o", Path});
  ASSERT_EQ(R.Status, ExitOk) << R.Err;
  EXPECT_TRUE(OnlyStatusReads());
  EXPECT_EQ(Io.Accesses.size(), 500u);
  const TVcdTrace V = ReadVcd(ReadText(Path));
  ASSERT_TRUE(V.Ok) << V.Error;
  EXPECT_EQ(V.Names, (std::vector<std::string>{"nFault", "Select", "PError", "nAck", "Busy"}));
  EXPECT_EQ(V.Levels.at("nAck").size(), 10u);  // the start and 9 edges
  EXPECT_THAT(R.Err, HasSubstr("capture complete: 500 samples"));
  EXPECT_THAT(R.Err, HasSubstr("10(nAck)=9"));
  EXPECT_THAT(R.Err, HasSubstr("15(nFault)=0"));
}

TEST_F(CaptureCommand, MemoryLimitIsTakenAsGivenAndReportedInItsUnit) {
  ToggleAck();
  const TCtlRun R = Run("capture", {"--samples", "1M", "--memory", "64k", "-o", Dir / "c.vcd"});
  ASSERT_EQ(R.Status, ExitOk) << R.Err;
  EXPECT_THAT(R.Err, HasSubstr("capture stopped at its memory limit of 64 kB after"));
  EXPECT_THAT(R.Err, HasSubstr("for a longer capture raise the limit (--memory)")) << "the command adds its options";
  EXPECT_LT(Io.Accesses.size(), 1'000'000u);
}

TEST_F(CaptureCommand, TriggerPositionIsInTheSummaryAndTheFile) {
  ToggleAck();
  const std::string Path = Dir / "c.csv";
  const TCtlRun R = Run("capture", {"--samples", "100", "--trigger", "nAck=f", "--pre", "25%", "--pins", "10", "-o", Path});
  ASSERT_EQ(R.Status, ExitOk) << R.Err;
  // nAck rises at read 50 and falls at read 100: the trigger's sample, 25 into the capture.
  EXPECT_THAT(R.Err, HasSubstr("trigger nAck=f fired at sample 25"));
  const std::string Text = ReadText(Path);
  EXPECT_THAT(Text, HasSubstr("; trigger nAck=f fired at sample 25"));
  EXPECT_THAT(Text, HasSubstr("\ntime_s,nAck\n"));
}

TEST_F(CaptureCommand, UnwritableOutputIsRefusedBeforeSampling) {
  const TCtlRun R = Run("capture", {"--samples", "10", "-o", Dir / "missing/c.vcd"});
  EXPECT_EQ(R.Status, ExitPort);
  EXPECT_THAT(R.Err, HasSubstr("can't write"));
  EXPECT_THAT(R.Err, HasSubstr("(-o FILE), or -o - for standard output")) << "the command adds its options";
  EXPECT_TRUE(Io.Accesses.empty());
}

TEST_F(CaptureCommand, TriggerThatNeverComesFailsAndLeavesNoFile) {
  const std::string Path = Dir / "c.vcd";
  const TCtlRun R = Run("capture", {"--samples", "10", "--trigger", "10=r", "--timeout", "1ms", "-o", Path});
  EXPECT_EQ(R.Status, ExitPort);
  EXPECT_THAT(R.Err, HasSubstr("did not come"));
  EXPECT_THAT(R.Err, HasSubstr("or wait longer (--timeout)")) << "the command adds its options";
  EXPECT_FALSE(std::filesystem::exists(Path));
}

TEST_F(CaptureCommand, DataPinsAsInputsOnlyWhereThePortHasTristate) {
  Modes = "PCSPP";
  TCtlRun R = Run("capture", {"--samples", "10", "--input", "-o", Dir / "c.vcd"});
  EXPECT_EQ(R.Status, ExitPort);
  EXPECT_THAT(R.Err, HasSubstr("TRISTATE"));
  EXPECT_TRUE(Io.Accesses.empty());

  Modes = "PCSPP,TRISTATE";
  Io.Image[0x37A] = 0x0C;
  R = Run("capture", {"--samples", "10", "--input", "--pins", "D0,10", "-o", Dir / "c.vcd"});
  ASSERT_EQ(R.Status, ExitOk) << R.Err;
  // The direction is turned to input and put back; in between, data and status reads only.
  ASSERT_GE(Io.Accesses.size(), 3u);
  EXPECT_EQ(Io.Accesses[1], W(0x37A, 0x2C));
  EXPECT_EQ(Io.Accesses.back(), W(0x37A, 0x0C));
  for (std::size_t I = 2; I + 1 < Io.Accesses.size(); ++I) EXPECT_EQ(Io.Accesses[I].Kind, TAccess::Read);
  EXPECT_EQ(ReadVcd(ReadText(Dir / "c.vcd")).Names, (std::vector<std::string>{"D0", "nAck"}));
}

// Output pins are read back from the latches on the simulated port and
// through direct I/O; through ppdev, where the claim is the driving
// program's, they are refused before anything is sampled. The data pins
// with --input are inputs, which ppdev reads under the capture's own claim.
struct TOutputPinRow {
  const char* Name;
  TBackEndKind Kind;
  std::vector<std::string> Args;
  bool Refused;
  std::vector<std::string> Names;  // in the file, when not refused
};

class CaptureOutputPins : public CaptureCommand, public ::testing::WithParamInterface<TOutputPinRow> {};

TEST_P(CaptureOutputPins, AreReadBackWhereThePortAllows) {
  const TOutputPinRow& Row = GetParam();
  Kind = Row.Kind;
  Io.Image[0x37A] = 0x0C;
  std::vector<std::string> Args = {"--samples", "10", "-o", Dir / "c.vcd"};
  Args.insert(Args.end(), Row.Args.begin(), Row.Args.end());
  const TCtlRun R = Run("capture", Args);
  if (Row.Refused) {
    EXPECT_EQ(R.Status, ExitPort);
    EXPECT_THAT(R.Err, HasSubstr("is an output"));
    EXPECT_THAT(R.Err, HasSubstr("through ppdev (/dev/parport0 at 0x378)"));
    EXPECT_TRUE(Io.Accesses.empty());
    EXPECT_FALSE(std::filesystem::exists(Dir / "c.vcd"));
    return;
  }
  ASSERT_EQ(R.Status, ExitOk) << R.Err;
  EXPECT_EQ(ReadVcd(ReadText(Dir / "c.vcd")).Names, Row.Names);
}

INSTANTIATE_TEST_SUITE_P(
    Ctl, CaptureOutputPins,
    ::testing::Values(
        TOutputPinRow{"DirectOutputs", TBackEndKind::Direct, {"--pins", "2,nStrobe,10"}, false, {"D0", "nStrobe", "nAck"}},
        TOutputPinRow{"SimOutputs", TBackEndKind::Sim, {"--pins", "17,16"}, false, {"nInit", "nSelectIn"}},
        TOutputPinRow{"PpdevDataPin", TBackEndKind::Ppdev, {"--pins", "2,10"}, true, {}},
        TOutputPinRow{"PpdevControlPin", TBackEndKind::Ppdev, {"--pins", "10", "--input", "--trigger", "nStrobe=r"}, true, {}},
        TOutputPinRow{"PpdevDataAsInputs", TBackEndKind::Ppdev, {"--pins", "D0,10", "--input"}, false, {"D0", "nAck"}},
        TOutputPinRow{"PpdevInputs", TBackEndKind::Ppdev, {"--pins", "10,11"}, false, {"nAck", "Busy"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- the program itself

// Starts dalvoctl with Args; its stdout and stderr go to files in Dir.
pid_t Start(const std::vector<std::string>& Args, const std::string& Out, const std::string& Err) {
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    const int O = ::open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), E = ::open(Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(O, 1);
    ::dup2(E, 2);
    std::vector<char*> Argv{const_cast<char*>(DALVOCTL)};
    for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    ::execv(DALVOCTL, Argv.data());
    ::_exit(127);
  }
  return Pid;
}

int Finish(pid_t Pid) {
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

std::string SimName(const char* What) { return "sim@capture-" + std::to_string(::getpid()) + "-" + What; }

// The file of the shared simulated port Sim ("--io=sim@NAME").
std::string SimFileOf(const std::string& Sim) { return SimFilePath(DefaultSimDir(), Sim.substr(Sim.find('@') + 1)); }

// Polls Reached every Step until it holds, for up to 30 s: programs started
// beside a test take their time on a loaded machine.
template <class TReached>
bool WaitUntil(TReached&& Reached, std::chrono::microseconds Step) {
  for (const std::int64_t End = MonotonicNs() + 30'000'000'000; MonotonicNs() < End;) {
    if (Reached()) return true;
    std::this_thread::sleep_for(Step);
  }
  return false;
}

// Waits until a program started beside the test has changed the data pins
// of the shared simulated port Sim twice: a capture must not begin before
// the toggling it is to see.
bool WaitForToggling(const std::string& Sim, std::uint8_t Mask) {
  TSimIoSpace Port({0x378}, SimFileOf(Sim));
  std::uint8_t Last = Port.In(0x378) & Mask;
  int Changes = 0;
  return WaitUntil(
      [&] {
        const std::uint8_t Now = Port.In(0x378) & Mask;
        Changes += Now != Last;
        Last = Now;
        return Changes >= 2;
      },
      std::chrono::microseconds(100));
}

// Waits until the pins of Sim are at the levels given (pin name, level), as
// the capture's own channel table reads them.
bool WaitForLevels(const std::string& Sim, const std::vector<std::pair<std::string, int>>& Wanted) {
  TSimIoSpace Port({0x378}, SimFileOf(Sim));
  return WaitUntil(
      [&] {
        for (const auto& [Name, Level] : Wanted) {
          std::string Error;
          const int Index = FindChannel(Name, Error);
          if (Index < 0) return false;
          const TChannel& C = AllChannels[static_cast<std::size_t>(Index)];
          const TSampleWord Word = static_cast<TSampleWord>(Port.In(RegisterAddress(0x378, C.Register))) << WordShift(C.Register);
          if (ChannelLevel(C, Word) != Level) return false;
        }
        return true;
      },
      std::chrono::milliseconds(1));
}

bool HaveSigrok() { return std::system("command -v sigrok-cli >/dev/null") == 0; }

// What sigrok-cli makes of a file.
TVcdTrace Sigrok(const std::string& Input, const std::string& Path) {
  const std::string Out = Path + ".sigrok.vcd";
  const std::string Command = "sigrok-cli -I " + Input + " -i " + Path + " -O vcd > " + Out + " 2>&1";
  if (std::system(Command.c_str()) != 0) {
    TVcdTrace Failed;
    Failed.Error = Command + ": " + ReadText(Out);
    return Failed;
  }
  return ReadVcd(ReadText(Out));
}

TEST(CaptureProgram, SeesAToggledOutputThroughTheLoopbackAndSigrokAgrees) {
  TTempDir Dir;
  const std::string Sim = "--io=" + SimName("toggle");
  ASSERT_EQ(Finish(Start({Sim, "set", "-p", "1ms", "2=0"}, Dir / "o0", Dir / "e0")), 0) << ReadText(Dir / "e0");
  // Pin 2 drives pin 15 (nFault) through the plug; it toggles until killed.
  // A cycle of 7 ms: on a loaded machine the capture runs in turns of the
  // scheduler's tick (4 ms at 250 Hz), and a cycle that is a multiple of the
  // tick can fall in step with them, every low level while the capture waits.
  const pid_t Toggler = Start({Sim, "set", "-t", "3ms,4ms", "2=1"}, Dir / "o1", Dir / "e1");
  ASSERT_TRUE(WaitForToggling(Sim, 0x01)) << ReadText(Dir / "e1");
  const int Vcd = Finish(Start({Sim, "capture", "--rate", "20k", "--duration", "300ms", "-o", Dir / "c.vcd"}, Dir / "o2", Dir / "e2"));
  const int Csv = Finish(Start({Sim, "capture", "--rate", "20k", "--samples", "6000", "-o", Dir / "c.csv"}, Dir / "o3", Dir / "e3"));
  ::kill(Toggler, SIGTERM);
  Finish(Toggler);
  ASSERT_EQ(Vcd, 0) << ReadText(Dir / "e2");
  ASSERT_EQ(Csv, 0) << ReadText(Dir / "e3");

  const TVcdTrace Ours = ReadVcd(ReadText(Dir / "c.vcd"));
  ASSERT_TRUE(Ours.Ok) << Ours.Error;
  EXPECT_GE(Ours.Levels.at("nFault").size(), 3u) << "no toggling seen on pin 15";
  EXPECT_EQ(Ours.Levels.at("nAck").size(), 1u) << "a pin nothing drives changed";
  if (!HaveSigrok()) GTEST_SKIP() << "sigrok-cli not installed (make deps installs it)";
  const TVcdTrace FromVcd = Sigrok("vcd", Dir / "c.vcd");
  ASSERT_TRUE(FromVcd.Ok) << FromVcd.Error;
  for (const auto& [Name, Levels] : Ours.Levels) {
    ASSERT_EQ(FromVcd.Levels.at(Name).size(), Levels.size()) << Name;
    for (std::size_t I = 0; I < Levels.size(); ++I) {
      EXPECT_EQ(FromVcd.Levels.at(Name)[I].second, Levels[I].second);
      EXPECT_EQ(FromVcd.Levels.at(Name)[I].first * FromVcd.UnitNs, Levels[I].first * Ours.UnitNs);
    }
  }
  // The CSV says how to import it; sigrok must see the same edges on its rows.
  const std::string Text = ReadText(Dir / "c.csv");
  const auto At = Text.find("-I ") + 3;
  const std::string Option = Text.substr(At, Text.find(' ', At) - At);
  const TVcdTrace FromCsv = Sigrok(Option, Dir / "c.csv");
  ASSERT_TRUE(FromCsv.Ok) << FromCsv.Error;
  EXPECT_GE(FromCsv.Levels.at("nFault").size(), 3u) << ReadText(Dir / "e3");
  std::size_t Rows = 0;
  for (char C : Text) Rows += C == '\n';
  // One sample per row, at the rate the hint names: the rate achieved.
  const auto Rate = std::stoll(Option.substr(Option.find("samplerate=") + 11));
  EXPECT_NEAR(static_cast<double>(FromCsv.End * FromCsv.UnitNs), 6000 * 1e9 / static_cast<double>(Rate),
              static_cast<double>(FromCsv.UnitNs))
      << "one sample per row";
  EXPECT_GT(Rows, 6000u);
}

// A program driving a pin faster than the capture samples: the capture
// beside it records the output itself, and its summary says how many
// pulses it missed, which the simulated port knows by counting every change.
TEST(CaptureProgram, SeesAnotherProgramsOutputsAndSaysWhatCameFasterThanItsSamples) {
  TTempDir Dir;
  const std::string Sim = "--io=" + SimName("fast");
  ASSERT_EQ(Finish(Start({Sim, "set", "-p", "0", "2=0", "1=0"}, Dir / "o0", Dir / "e0")), 0) << ReadText(Dir / "e0");
  // Quiet pins first: nothing missed.
  ASSERT_EQ(Finish(Start({Sim, "capture", "--rate", "1k", "--samples", "50", "-o", Dir / "q.vcd"}, Dir / "o1", Dir / "e1")), 0)
      << ReadText(Dir / "e1");
  EXPECT_THAT(ReadText(Dir / "e1"), HasSubstr("no pulse came and went unseen"));
  const pid_t Toggler = Start({Sim, "set", "-t", "1ms", "2=1"}, Dir / "o2", Dir / "e2");
  ASSERT_TRUE(WaitForToggling(Sim, 0x01)) << ReadText(Dir / "e2");
  const int Status = Finish(Start({Sim, "capture", "--rate", "50", "--duration", "400ms", "--pins", "2,15,1", "-o", Dir / "c.vcd"},
                                  Dir / "o3", Dir / "e3"));
  ::kill(Toggler, SIGTERM);
  Finish(Toggler);
  ASSERT_EQ(Status, 0) << ReadText(Dir / "e3");
  const std::string Summary = ReadText(Dir / "e3");
  const auto At = Summary.find("changes came faster than the samples");
  ASSERT_NE(At, std::string::npos) << Summary;
  const std::string Missed = Summary.substr(At, Summary.find('\n', At) - At);
  EXPECT_THAT(Missed, HasSubstr(" 2(D0)="));
  EXPECT_THAT(Missed, HasSubstr(" 15(nFault)=")) << "the looped-back input missed the same pulses";
  EXPECT_THAT(Missed, Not(HasSubstr("nStrobe"))) << "a pin nobody drove missed nothing";
  const TVcdTrace V = ReadVcd(ReadText(Dir / "c.vcd"));
  ASSERT_TRUE(V.Ok) << V.Error;
  EXPECT_EQ(V.Names, (std::vector<std::string>{"D0", "nStrobe", "nFault"})) << "the files' order, not the pin list's";
  EXPECT_EQ(V.Levels.at("nStrobe").size(), 1u);
}

// A toggler the system did not run for many periods: when it runs again it
// starts its schedule afresh, instead of toggling at once for every period it
// missed (a burst of pulses microseconds long). The shared simulated port
// counts every change of D0, so a burst cannot hide between two reads.
TEST(SetProgram, ALateToggleStartsTheScheduleAfreshInsteadOfCatchingUp) {
  TTempDir Dir;
  const std::string Sim = "--io=" + SimName("late");
  ASSERT_EQ(Finish(Start({Sim, "set", "-p", "0", "2=0"}, Dir / "o0", Dir / "e0")), 0) << ReadText(Dir / "e0");
  constexpr std::int64_t PeriodMs = 10;
  const pid_t Toggler = Start({Sim, "set", "-t", std::to_string(PeriodMs) + "ms", "2=1"}, Dir / "o1", Dir / "e1");
  ASSERT_TRUE(WaitForToggling(Sim, 0x01)) << ReadText(Dir / "e1");

  TSimIoSpace Port({0x378}, SimFileOf(Sim));
  const auto D0Changes = [&Port] {
    TSimIoSpace::TToggleCounts Counts{};
    EXPECT_TRUE(Port.CountToggles(0x378, Counts));
    return Counts[static_cast<std::size_t>(TRegister::Data)][0];
  };
  ASSERT_EQ(::kill(Toggler, SIGSTOP), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30 * PeriodMs));
  const std::uint64_t Before = D0Changes();
  const std::int64_t Resumed = MonotonicNs();
  ASSERT_EQ(::kill(Toggler, SIGCONT), 0);
  // Until the first toggle after the pause, then three periods more.
  WaitUntil([&] { return D0Changes() != Before; }, std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * PeriodMs));
  const std::uint64_t Changes = D0Changes() - Before;
  const std::int64_t ElapsedMs = (MonotonicNs() - Resumed) / 1'000'000;
  ::kill(Toggler, SIGTERM);
  EXPECT_EQ(Finish(Toggler), 0) << ReadText(Dir / "e1");
  EXPECT_GE(Changes, 1u) << "the toggler did not go on after the pause";
  // No level shorter than half a period: at most one change per half period
  // of the time since the pause, and one more for the first.
  EXPECT_LE(Changes, static_cast<std::uint64_t>(ElapsedMs / (PeriodMs / 2) + 1))
      << "the toggler caught up with a burst: " << Changes << " changes in " << ElapsedMs << " ms";
}

// Togglers and holders on one port at once, each a program of its own: a
// holder's pins keep their level all along, and each toggler's pin changes
// no more often than its own period allows.
TEST(CaptureProgram, ConcurrentSetsKeepEachOthersPins) {
  TTempDir Dir;
  const std::string Sim = "--io=" + SimName("concurrent");
  ASSERT_EQ(Finish(Start({Sim, "set", "-p", "0", "2=0", "3=0", "4=0", "5=0", "6=0", "1=0", "17=0"}, Dir / "o", Dir / "e")), 0)
      << ReadText(Dir / "e");
  // Looped back: 2 -> nFault, 3 -> Select, 4 -> PError, 5 -> nAck, 6 -> Busy.
  struct TToggler {
    const char* Pin;
    const char* Signal;
    std::int64_t PeriodMs;
  };
  // Cycles that are no multiple of the scheduler's tick (see above).
  const TToggler Togglers[] = {{"2", "nFault", 3}, {"3", "Select", 5}, {"4", "PError", 7}};
  std::vector<pid_t> Running;
  int N = 0;
  for (const TToggler& T : Togglers) {
    const std::string Period = std::to_string(T.PeriodMs) + "ms";
    Running.push_back(Start({Sim, "set", "-t", Period, std::string(T.Pin) + "=1"}, Dir / ("t" + std::to_string(N)), Dir / ("te" + std::to_string(N))));
    ++N;
  }
  // Togglers on pins nothing reads back, on both registers, for more traffic.
  for (const char* Pin : {"7=1", "8=1", "9=1", "14=1", "16=1"})
    Running.push_back(Start({Sim, "set", "-t", "1ms", Pin}, Dir / "x", Dir / ("xe" + std::to_string(N++))));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (const char* Pin : {"5=1", "6=1", "1=1", "17=1"})
    Running.push_back(Start({Sim, "set", Pin}, Dir / "h", Dir / ("he" + std::to_string(N++))));
  // The capture must begin after the holders have set their pins.
  EXPECT_TRUE(WaitForLevels(Sim, {{"5", 1}, {"6", 1}, {"1", 1}, {"17", 1}})) << "the holders did not set their pins";
  constexpr std::int64_t DurationMs = 400;
  const int Capture = Finish(Start({Sim, "capture", "--rate", "20k", "--duration", std::to_string(DurationMs) + "ms", "-o", Dir / "c.vcd"},
                                   Dir / "co", Dir / "ce"));
  const int Get = Finish(Start({Sim, "get", "1", "17"}, Dir / "go", Dir / "ge"));
  for (pid_t P : Running) ::kill(P, SIGTERM);
  for (pid_t P : Running) EXPECT_EQ(Finish(P), 0);
  ASSERT_EQ(Capture, 0) << ReadText(Dir / "ce");
  ASSERT_EQ(Get, 0) << ReadText(Dir / "ge");
  EXPECT_EQ(ReadText(Dir / "go"), "1=1 17=1\n") << "the control pins held";

  const TVcdTrace V = ReadVcd(ReadText(Dir / "c.vcd"));
  ASSERT_TRUE(V.Ok) << V.Error;
  for (const char* Held : {"nAck", "Busy"})
    EXPECT_EQ(V.Levels.at(Held), (std::vector<std::pair<std::int64_t, int>>{{0, 1}})) << Held << " was pulled away from its holder";
  for (const TToggler& T : Togglers) {
    const auto& Levels = V.Levels.at(T.Signal);
    // A toggler that falls behind catches up, never toggles more often.
    EXPECT_GE(Levels.size(), 3u) << T.Signal << " did not toggle";
    // Clobbered, a pin changes about twice as often (the old fault); a loaded
    // machine adds a little.
    EXPECT_LE(Levels.size(), static_cast<std::size_t>(DurationMs * 3 / 2 / T.PeriodMs + 2)) << T.Signal << " changed more often than its toggler";
    for (std::size_t I = 1; I < Levels.size(); ++I) EXPECT_NE(Levels[I].second, Levels[I - 1].second);
  }
}

// The simulated port's file cut to nothing under running programs (its
// owner can): each says its port vanished and exits 1, none dies of SIGBUS.
TEST(CaptureProgram, ProgramsSayTheirSimulatedPortVanished) {
  TTempDir Dir;
  const std::string Name = "capture-" + std::to_string(::getpid()) + "-vanish";
  const std::vector<std::vector<std::string>> Commands = {
      {"monitor", "--period=100us"}, {"set", "-t", "1ms", "2=1"}, {"capture", "--rate", "10k", "-o", Dir / "c.vcd"}};
  ASSERT_EQ(Finish(Start({"--io=sim@" + Name, "get"}, Dir / "o", Dir / "e")), 0) << ReadText(Dir / "e");
  std::vector<pid_t> Running;
  for (std::size_t I = 0; I < Commands.size(); ++I) {
    std::vector<std::string> Args = {"--io=sim@" + Name, "--io-log", Dir / ("log" + std::to_string(I))};
    Args.insert(Args.end(), Commands[I].begin(), Commands[I].end());
    Running.push_back(Start(Args, Dir / ("out" + std::to_string(I)), Dir / ("err" + std::to_string(I))));
  }
  // Each has the file mapped once its access log has a line.
  for (std::size_t I = 0; I < Commands.size(); ++I)
    while (ReadText(Dir / ("log" + std::to_string(I))).find('\n') == std::string::npos) {
      int Status;
      ASSERT_EQ(::waitpid(Running[I], &Status, WNOHANG), 0) << Commands[I][0] << ": " << ReadText(Dir / ("err" + std::to_string(I)));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  ASSERT_EQ(::truncate(SimFilePath(DefaultSimDir(), Name).c_str(), 0), 0);
  for (std::size_t I = 0; I < Commands.size(); ++I) {
    // Ended within a few seconds, or killed and counted as a failure.
    int Status = -1;
    for (int Wait = 0; Wait < 1000 && ::waitpid(Running[I], &Status, WNOHANG) == 0; ++Wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (::waitpid(Running[I], &Status, WNOHANG) == 0) {
      ::kill(Running[I], SIGKILL);
      Finish(Running[I]);
      ADD_FAILURE() << Commands[I][0] << " went on after its port vanished";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 1) << Commands[I][0] << ": " << ReadText(Dir / ("err" + std::to_string(I)));
    EXPECT_THAT(ReadText(Dir / ("err" + std::to_string(I))), HasSubstr("The simulated port vanished")) << Commands[I][0];
  }
  ::unlink(SimFilePath(DefaultSimDir(), Name).c_str());
}

// A capture ended by a signal once its file is on its way. SIGINT, SIGTERM
// and SIGHUP end it as asked, with the whole file written again; SIGKILL
// leaves the file as written on the way. Each is a file that sigrok reads.
// Before the first write nothing stands at the output path.
struct TSignalRow {
  int Signal;
  const char* Name;
  bool Finishes;  // the program ends on its own, writing the finished file
};

class CaptureStopSignal : public ::testing::TestWithParam<TSignalRow> {};

TEST_P(CaptureStopSignal, LeavesAValidFile) {
  const TSignalRow& Row = GetParam();
  TTempDir Dir;
  const std::string Sim = "--io=" + SimName(Row.Name);
  const std::string Log = Dir / "access.log", Path = Dir / "c.vcd";
  const pid_t Toggler = Start({Sim, "set", "-t", "3ms", "2=1"}, Dir / "tout", Dir / "terr");
  const pid_t Pid = Start({Sim, "--io-log", Log, "capture", "--rate", "1k", "-o", Path}, Dir / "out", Dir / "err");
  // False when the program ended first, or after half a minute.
  const auto Wait = [&](const std::function<bool()>& Done) {
    for (int Round = 0; !Done(); ++Round) {
      int Status;
      if (Round == 6000 || ::waitpid(Pid, &Status, WNOHANG) != 0) {
        ::kill(Pid, SIGKILL);
        ::kill(Toggler, SIGKILL);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  };
  // The access log gets its first line from the sampling thread: sampling has begun.
  ASSERT_TRUE(Wait([&] { return ReadText(Log).find('\n') != std::string::npos; })) << ReadText(Dir / "err");
  EXPECT_FALSE(std::filesystem::exists(Path)) << "a file at the path before anything was written";
  // The file on its way: at least one change of pin 15 in it.
  ASSERT_TRUE(Wait([&] { return ReadText(Path).find("\n#", ReadText(Path).find("$end\n#0")) != std::string::npos &&
                                ReadVcd(ReadText(Path)).Levels["nFault"].size() >= 2; }))
      << ReadText(Dir / "err");
  ::kill(Pid, Row.Signal);
  const int Status = Finish(Pid);
  ::kill(Toggler, SIGTERM);
  Finish(Toggler);
  const std::string Text = ReadText(Path);
  const TVcdTrace V = ReadVcd(Text);
  ASSERT_TRUE(V.Ok) << V.Error;
  EXPECT_EQ(V.Names.size(), 5u);
  EXPECT_GE(V.Levels.at("nFault").size(), 2u);
  // On the way, the timescale of the period asked; finished, the coarsest
  // that keeps the reads' own times apart, which a read held up can make
  // finer.
  if (Row.Finishes) {
    EXPECT_LE(V.UnitNs, 1'000'000);
  } else {
    EXPECT_EQ(V.UnitNs, 1'000'000) << "the timescale of the period asked, on the way";
  }
  if (Row.Finishes) {
    ASSERT_EQ(Status, 0) << ReadText(Dir / "err");
    EXPECT_THAT(ReadText(Dir / "err"), HasSubstr("capture stopped early"));
    // Every read in the log is in the file: the count the header states.
    std::size_t Reads = 0;
    std::istringstream Lines(ReadText(Log));
    for (std::string L; std::getline(Lines, L);) {
      EXPECT_EQ(L.rfind("read 0x0379 ", 0), 0u) << L;
      ++Reads;
    }
    EXPECT_THAT(V.Comments, ::testing::Contains(HasSubstr("over " + std::to_string(Reads) + " samples read")));
  } else {
    EXPECT_EQ(Status, 128 + Row.Signal);
    EXPECT_THAT(V.Comments, ::testing::Contains(HasSubstr("capture in progress")));
  }
  if (HaveSigrok()) {
    const TVcdTrace FromSigrok = Sigrok("vcd", Path);
    ASSERT_TRUE(FromSigrok.Ok) << FromSigrok.Error;
    EXPECT_EQ(FromSigrok.Levels.at("nFault").size(), V.Levels.at("nFault").size());
  }
}

INSTANTIATE_TEST_SUITE_P(Ctl, CaptureStopSignal,
                         ::testing::Values(TSignalRow{SIGINT, "SIGINT", true}, TSignalRow{SIGTERM, "SIGTERM", true},
                                           TSignalRow{SIGHUP, "SIGHUP", true}, TSignalRow{SIGKILL, "SIGKILL", false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A capture stopped before its trigger came writes its file all the same,
// in either format: the header and the samples read before it, which the
// summary counts, with exit status 3 to tell it from a capture that
// triggered.
class CaptureBeforeTrigger : public ::testing::TestWithParam<const char*> {};

TEST_P(CaptureBeforeTrigger, WritesAValidFileAndSaysItNeverTriggered) {
  TTempDir Dir;
  const std::string Format = GetParam();
  const std::string Log = Dir / "access.log", Path = Dir / ("c." + Format);
  const std::string Sim = "--io=" + SimName(("pre-" + Format).c_str());
  const pid_t Pid = Start({Sim, "--io-log", Log, "capture", "--trigger", "10=r", "--pre",
                           "50%", "--duration", "10s", "--rate", "2k", "-o", Path},
                          Dir / "out", Dir / "err");
  // Sampling has begun: the access log has its first reads.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string Reads = ReadText(Log);
        return std::count(Reads.begin(), Reads.end(), '\n') >= 20;
      },
      std::chrono::milliseconds(5)))
      << ReadText(Dir / "err");
  ::kill(Pid, SIGINT);
  EXPECT_EQ(Finish(Pid), 3) << ReadText(Dir / "err");
  const std::string Err = ReadText(Dir / "err"), Text = ReadText(Path);
  EXPECT_THAT(Err, HasSubstr("capture stopped before the trigger 10=r came: the file holds the last "));
  EXPECT_THAT(Err, HasSubstr("wrote " + Path));
  EXPECT_THAT(Text, HasSubstr("the capture was stopped before its trigger came"));
  if (Format == "vcd") {
    const TVcdTrace V = ReadVcd(Text);
    ASSERT_TRUE(V.Ok) << V.Error << "\n" << Text;
    EXPECT_EQ(V.Names.size(), 5u);
    EXPECT_GE(V.Levels.at("nAck").size(), 1u) << "the initial levels are in the file";
  } else {
    EXPECT_THAT(Text, HasSubstr("\ntime_s,nFault,Select,PError,nAck,Busy\n0.000000000,"));
  }
  if (HaveSigrok()) {
    const TVcdTrace FromSigrok =
        Sigrok(Format == "vcd" ? "vcd" : "csv:header=yes:column_formats=-,5l:samplerate=2000", Path);
    EXPECT_TRUE(FromSigrok.Ok) << FromSigrok.Error;
  }
  ::unlink(SimFileOf(Sim).c_str());
}

INSTANTIATE_TEST_SUITE_P(Ctl, CaptureBeforeTrigger, ::testing::Values("vcd", "csv"),
                         [](const auto& Info) { return std::string(Info.param); });

// The length the summary gives is the length the file holds: the VCD ends
// one interval after its last sample, at the time the summary states.
TEST(CaptureProgram, SummaryGivesTheLengthTheFileHolds) {
  TTempDir Dir;
  const std::string Sim = "--io=" + SimName("length");
  for (const char* Rate : {"10k", "1M"}) {
    const std::string Path = Dir / (std::string("c") + Rate + ".vcd");
    const pid_t Pid = Start({Sim, "capture", "--rate", Rate, "--duration", "10ms", "-o", Path},
                            Dir / "out", Dir / "err");
    ASSERT_EQ(Finish(Pid), 0) << ReadText(Dir / "err");
    const TVcdTrace V = ReadVcd(ReadText(Path));
    ASSERT_TRUE(V.Ok) << V.Error;
    EXPECT_THAT(ReadText(Dir / "err"), HasSubstr("samples, " + Duration(V.End * V.UnitNs) + "\n"))
        << Rate << ": the VCD ends at " << V.End << " x " << V.UnitNs << " ns";
  }
  ::unlink(SimFileOf(Sim).c_str());
}

// A full disk, as a file size limit: the file keeps every step that fit,
// says how much of the capture that is, and sampling stops at the write
// that failed.
TEST(CaptureProgram, FullDiskKeepsWhatFitsAndStopsSampling) {
  TTempDir Dir;
  const std::string Sim = "--io=" + SimName("fulldisk");
  const std::string Path = Dir / "c.vcd";
  constexpr rlim_t Room = 6000;
  const pid_t Toggler = Start({Sim, "set", "-t", "1ms", "2=1"}, Dir / "tout", Dir / "terr");
  const pid_t Pid = ::fork();
  ASSERT_GE(Pid, 0);
  if (Pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    const rlimit L{Room, Room};
    ::setrlimit(RLIMIT_FSIZE, &L);
    const int E = ::open((Dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(E, 2);
    ::execl(DALVOCTL, DALVOCTL, Sim.c_str(), "capture", "--rate", "2k", "--samples", "60000", "-o", Path.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const int Status = Finish(Pid);
  ::kill(Toggler, SIGTERM);
  Finish(Toggler);
  const std::string Err = ReadText(Dir / "err");
  EXPECT_EQ(Status, 1) << Err;
  EXPECT_THAT(Err, ::testing::ContainsRegex("sampling stopped after [0-9]+ samples at the first write that failed"));
  EXPECT_THAT(Err, HasSubstr("File too large; the file is cut back to a valid one of "));
  EXPECT_THAT(Err, HasSubstr("holding the capture's first "));
  const std::string Text = ReadText(Path);
  EXPECT_LE(Text.size(), Room);
  EXPECT_GT(Text.size(), Room - 64) << "less kept than fitted";
  EXPECT_THAT(Err, HasSubstr("of " + std::to_string(Text.size()) + " bytes"));
  const TVcdTrace V = ReadVcd(Text);
  ASSERT_TRUE(V.Ok) << V.Error;
  EXPECT_GE(V.Levels.at("nFault").size(), 50u);
  const auto After = Err.find("stopped after ") + 14;
  EXPECT_LT(std::stoull(Err.substr(After, Err.find(' ', After) - After)), 30000u) << "sampling went on after the disk was full";
  if (HaveSigrok()) {
    EXPECT_TRUE(Sigrok("vcd", Path).Ok);
  }
}

// A reader that stops reading (| head): the capture ends quietly.
TEST(CaptureProgram, AClosedPipeEndsTheCaptureQuietly) {
  TTempDir Dir;
  const std::string Command = "(" + std::string(DALVOCTL) + " --io=" + SimName("pipe") +
                              " capture --rate 10k --samples 20000 --format csv -o - 2>" + (Dir / "err") +
                              "; echo $? >" + (Dir / "status") + ") | head -n 3 >" + (Dir / "head");
  ASSERT_EQ(std::system(Command.c_str()), 0);
  EXPECT_EQ(ReadText(Dir / "status"), "0\n");
  EXPECT_EQ(ReadText(Dir / "err"), "");
  EXPECT_THAT(ReadText(Dir / "head"), ::testing::StartsWith("; Dalvo 1.0 capture, "));
}

TEST(CaptureProgram, FullDeviceIsReported) {
  TTempDir Dir;
  const int Status = Finish(Start({"--io=" + SimName("full"), "capture", "--samples", "1000", "-o", "/dev/full", "--format", "vcd"},
                                  Dir / "out", Dir / "err"));
  EXPECT_EQ(Status, 1);
  EXPECT_THAT(ReadText(Dir / "err"), HasSubstr("writing /dev/full failed: No space left on device"));
}

}  // namespace
