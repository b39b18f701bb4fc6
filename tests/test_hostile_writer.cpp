// A hostile writer of the shared files: a process of the user that writes
// random bytes (a fixed seed) into the simulated port's register file, or
// into the image of the plug on it, while Dalvo's programs and a ppdev
// client drive the port: dalvoctl set, get and plug show, and the probe
// writing through the preload library under dalvoctl run. Whatever the
// bytes, every one of them ends by itself within a generous bound, with
// success or with a message of Dalvo's as its last line: none hangs
// (a lock word of garbage), none dies of a signal, none is stopped by a
// sanitizer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "shell.h"
#include "sim.h"
#include "temp_dir.h"

namespace {

// Where the writer writes: every byte of the register file that no check
// at its mapping looks at (all but the slots' bases and plug generations,
// and the head), so that every program gets as far as them, the plug lock
// most often; the whole register file, once the programs are under way
// (a program that starts after that is refused); the plug's image.
enum class TTarget { Unchecked, RegisterFile, PlugImage };

struct TWriterCase {
  const char* Name;
  TTarget Target;
  int AfterMs;  // the writer starts this long after the programs
};

void PrintTo(const TWriterCase& C, std::ostream* Os) { *Os << C.Name; }

// The byte ranges of a slot that are used without a check, as (offset,
// length); the plug lock three times.
struct TRange {
  std::size_t At, Bytes;
};
constexpr TRange Unchecked[] = {
    {offsetof(TSimSlot, Data), 6},          {offsetof(TSimSlot, Toggles), 136}, {offsetof(TSimSlot, Claim), 8},
    {offsetof(TSimSlot, PlugStatus), 76},   {offsetof(TSimSlot, PlugLock), 8},  {offsetof(TSimSlot, PlugLock), 8},
    {offsetof(TSimSlot, PlugLock), 8},      {offsetof(TSimSlot, Reserved2), 4},
};
static_assert(offsetof(TSimSlot, Data) + 6 == offsetof(TSimSlot, Toggles) &&
              offsetof(TSimSlot, Toggles) + 136 == offsetof(TSimSlot, Claim) &&
              offsetof(TSimSlot, PlugStatus) + 76 == offsetof(TSimSlot, PlugLock),
              "the ranges end where the checked fields begin");

class HostileWriter : public ::testing::TestWithParam<TWriterCase> {
protected:
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", Dir.Path.c_str(), 1); }
  void TearDown() override { StopWriter(); }
  std::string SimFile() const { return SimFilePath(Dir.Path.string(), "scribble"); }
  std::string Ctl() const { return Env() + DALVOCTL " --io=sim@scribble "; }
  static std::string Env() {
#ifdef DALVO_ASAN_RUNTIME
    return "env LD_PRELOAD=" DALVO_ASAN_RUNTIME " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 ";
#else
    return "";
#endif
  }

  // The writer: a few bytes at a time, every 200 us, until stopped.
  void StartWriter(TTarget Target, const std::string& Path, int AfterMs) {
    Writer = ::fork();
    ASSERT_GE(Writer, 0);
    if (Writer != 0) return;
    ::usleep(static_cast<useconds_t>(AfterMs) * 1000);
    const int Fd = ::open(Path.c_str(), O_WRONLY | O_CLOEXEC);
    if (Fd < 0) ::_exit(2);
    const off_t Size = ::lseek(Fd, 0, SEEK_END);
    std::mt19937 Random(20240613);
    for (;;) {
      std::uint8_t Bytes[8];
      std::size_t Count = 1 + Random() % sizeof Bytes;
      for (std::uint8_t& B : Bytes) B = static_cast<std::uint8_t>(Random());
      off_t At;
      if (Target == TTarget::Unchecked) {
        const TRange& R = Unchecked[Random() % std::size(Unchecked)];
        const std::size_t Slot = Random() % 2;
        const std::size_t Within = Random() % R.Bytes;
        Count = std::min(Count, R.Bytes - Within);
        At = static_cast<off_t>(offsetof(TSimFileImage, Slots) + Slot * sizeof(TSimSlot) + R.At + Within);
      } else {
        At = static_cast<off_t>(Random() % static_cast<std::uint64_t>(Size));
        Count = std::min<std::size_t>(Count, static_cast<std::size_t>(Size - At));
      }
      (void)!::pwrite(Fd, Bytes, Count, At);
      ::usleep(200);
    }
  }
  void StopWriter() {
    if (Writer <= 0) return;
    ::kill(Writer, SIGKILL);
    ::waitpid(Writer, nullptr, 0);
    Writer = -1;
  }

  TTempDir Dir;
  pid_t Writer = -1;
};

// What one program's run came to, judged: empty when it ended well.
std::string Judge(const std::string& Command, const TShell& R) {
  const std::string Why = "`" + Command + "` ";
  if (R.Status == 124 || R.Status == 137) return Why + "hung:\n" + R.Output;
  if (R.Status > 128) return Why + "died of signal " + std::to_string(R.Status - 128) + ":\n" + R.Output;
  for (const char* Crash : {"Sanitizer", "runtime error:", "terminate called", "Segmentation", "Aborted"})
    if (R.Output.find(Crash) != std::string::npos) return Why + "crashed:\n" + R.Output;
  if (R.Status == 0) return {};
  // A failure says why, last, as a line of Dalvo's.
  std::string Last = R.Output;
  while (!Last.empty() && Last.back() == '\n') Last.pop_back();
  Last = Last.substr(Last.rfind('\n') == std::string::npos ? 0 : Last.rfind('\n') + 1);
  if (Last.rfind("dalvoctl: ", 0) == 0 || Last.rfind("dalvo: ", 0) == 0) return {};
  return Why + "ended with status " + std::to_string(R.Status) + " and no message of Dalvo's:\n" + R.Output;
}

TEST_P(HostileWriter, NoProgramOnThePortCrashesOrHangs) {
  // A chain on the plug: every write takes the plug lock and steps it.
  const TShell Load = Shell(Ctl() + "plug load " DALVO_SOURCE_DIR "/data/plugs/openocd-wiggler.toml");
  ASSERT_EQ(Load.Status, 0) << Load.Output;
  const std::string Target =
      GetParam().Target == TTarget::PlugImage ? SimFile() + ".plug-378.1" : SimFile();
  ASSERT_EQ(::access(Target.c_str(), W_OK), 0) << Target;
  StartWriter(GetParam().Target, Target, GetParam().AfterMs);

  // Each program under a bound that only a hang reaches.
  const auto Bounded = [](const std::string& Command) { return "timeout -k 5 60 " + Command; };
  const std::vector<std::pair<std::string, int>> Programs = {
      {Ctl() + "set -p 2ms 2=1 3=0 4=1", 12},
      {Ctl() + "set -t 1ms,1ms,1ms,0 5=1", 4},
      {Ctl() + "get", 12},
      {Ctl() + "plug show", 12},
      {Ctl() + "run -- " VPORT_PROBE " flood 100000", 2},
  };
  std::mutex Guard;
  std::vector<std::string> Faults;
  int Ran = 0;
  std::vector<std::thread> Drivers;
  for (const auto& [Command, Times] : Programs)
    Drivers.emplace_back([&, Command = Command, Times = Times] {
      for (int I = 0; I < Times; ++I) {
        const TShell R = Shell(Bounded(Command));
        const std::string Fault = Judge(Command, R);
        const std::lock_guard Hold(Guard);
        ++Ran;
        if (!Fault.empty()) Faults.push_back(Fault);
      }
    });
  for (std::thread& D : Drivers) D.join();
  StopWriter();
  EXPECT_EQ(Ran, 42);
  for (const std::string& F : Faults) ADD_FAILURE() << F;
}

INSTANTIATE_TEST_SUITE_P(Targets, HostileWriter,
                         ::testing::Values(TWriterCase{"UncheckedBytesOfTheRegisterFile", TTarget::Unchecked, 0},
                                           TWriterCase{"TheWholeRegisterFile", TTarget::RegisterFile, 300},
                                           TWriterCase{"ThePlugsImage", TTarget::PlugImage, 0}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
