// dalvoctl run against hostile ppdev clients, each on a simulated port of
// its own: the probe program (vport_probe.cpp) closing every descriptor,
// dying of signals, forking, exec'ing itself, turning daemon, calling
// ioctls from a signal handler, passing freed pointers and waiting on the
// device every way the C library offers; pyparallel and OpenOCD killed
// while they run. What is checked: the client's own files and descriptor
// table stay its own, the record holds every write whatever became of the
// client and is bounded by --record-limit and a full disk without harm to
// the client, run exits with the client's status and refuses a record it
// can't write before the client starts, and the device keeps ppdev's
// semantics (interrupts counted at the edge, claims per open file, EINTR,
// EFAULT, EIO, ESPIPE, EINVAL) instead of hanging or killing the client;
// a run's memory that can't be believed refuses the device, saying why.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "shared.h"
#include "shell.h"
#include "temp_dir.h"
#include "vcd_reader.h"

namespace {

// What a client's run gave, for a failure's message: its status (saying
// so when the time bound ended it) and its output.
std::string Said(const TShell& R) {
  const bool Hung = R.Status == 124 || R.Status == 137;
  return std::string(Hung ? "timed out (the client hung), " : "") + "status " + std::to_string(R.Status) + ":\n" +
         R.Output;
}

bool Has(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

// The first line of Text that starts with Prefix, or "".
std::string LineStarting(const std::string& Text, const std::string& Prefix) {
  const std::string All = "\n" + Text;
  const auto At = All.find("\n" + Prefix);
  if (At == std::string::npos) return "";
  const auto End = All.find('\n', At + 1);
  return All.substr(At + 1, End == std::string::npos ? std::string::npos : End - At - 1);
}

std::vector<int> Counting(int From, int To) {
  std::vector<int> V;
  for (int I = From; I <= To; ++I) V.push_back(I);
  return V;
}

// A record read back: the data bytes written, in order, one per change of
// the data lines after the start.
struct TRecord {
  bool Ok = false;
  std::string Error;
  TVcdTrace Trace;
  std::vector<int> Writes;
};

TRecord ReadRecord(const std::string& Path) {
  TRecord R;
  const std::string Text = Slurp(Path);
  if (Text.empty()) {
    R.Error = "the record " + Path + " is missing or empty";
    return R;
  }
  R.Trace = ReadVcd(Text);
  if (!R.Trace.Ok) {
    R.Error = "the record is no valid VCD (" + R.Trace.Error + "):\n" + Text.substr(0, 3000);
    return R;
  }
  std::map<std::int64_t, std::vector<std::pair<int, int>>> Changes;
  for (int B = 0; B < 8; ++B)
    if (const auto It = R.Trace.Levels.find("D" + std::to_string(B)); It != R.Trace.Levels.end())
      for (const auto& [T, L] : It->second) Changes[T].push_back({B, L});
  int Byte = 0;
  for (const auto& [T, List] : Changes) {
    for (const auto& [B, L] : List) Byte = (Byte & ~(1 << B)) | L << B;
    if (T > 0) R.Writes.push_back(Byte);
  }
  R.Ok = true;
  return R;
}

// A tmpfs of the test's own, unmounted at the end; only root can have one.
struct TMount {
  TMount(const std::string& Where, const std::string& Options) : Where(Where) {
    if (::geteuid() != 0) return;
    std::filesystem::create_directories(Where);
    Ok = std::system(("mount -t tmpfs -o " + Options + " dalvo-test " + Where + " 2>/dev/null").c_str()) == 0;
  }
  ~TMount() {
    if (Ok) (void)std::system(("umount -l " + Where).c_str());
  }
  TMount(const TMount&) = delete;
  TMount& operator=(const TMount&) = delete;
  std::string Where;
  bool Ok = false;
};

class Hostile : public ::testing::Test {
protected:
  // The simulated port of this test alone: its own runtime folder.
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", Dir.Path.c_str(), 1); }
  std::string Ctl() const { return std::string(DALVOCTL) + " --io=sim@hostile"; }
  // Where the preload library is built with the sanitizers, their runtime
  // preloaded for clients built without them (as in the client tests).
  static std::string Env() {
#ifdef DALVO_ASAN_RUNTIME
    return "env LD_PRELOAD=" DALVO_ASAN_RUNTIME " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 ";
#else
    return "";
#endif
  }
  std::string Run(const std::string& Options = "") const { return Env() + Ctl() + " run " + Options; }
  // The probe with Arguments under dalvoctl run, ended after Seconds.
  std::string Client(const std::string& Arguments, const std::string& Options = "", int Seconds = 30) const {
    return Bounded(Seconds, Run(Options) + " -- " + VPORT_PROBE + " " + Arguments);
  }
  static std::string Bounded(int Seconds, const std::string& Command) {
    return "timeout -k 5 " + std::to_string(Seconds) + " " + Command;
  }
  // A shell loop that waits at most 20 s for File to appear.
  std::string WaitFor(const std::string& File) const {
    return "for i in $(seq 200); do [ -e " + Dir / File + " ] && break; sleep 0.1; done; ";
  }
  std::string Record(const std::string& Name = "record.vcd") const { return "--record " + Dir / Name; }
  TTempDir Dir;
};

// Sets of cases sharing a test's shape.
template <class TCase>
class HostileTable : public Hostile, public ::testing::WithParamInterface<TCase> {};

// gtest's test names: letters, digits and underscores.
std::string Identifier(std::string S) {
  for (char& C : S)
    if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
  return S;
}

// --- The client's descriptors are its own ---------------------------------

TEST_F(Hostile, TheClientHoldsOnlyWhatItOpenedAndOneDescriptorPerOpen) {
  const TShell Alone = Shell(Env() + VPORT_PROBE " fds --start-only");
  const TShell R = Shell(Client("fds", Record()));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
  // At start the client holds what it holds without run, nothing more.
  const std::string Start = LineStarting(Alone.Output, "start ");
  ASSERT_FALSE(Start.empty()) << Said(Alone);
  EXPECT_EQ(LineStarting(R.Output, "start "), Start) << Said(R);
}

class ClosingEveryDescriptor : public HostileTable<const char*> {};

TEST_P(ClosingEveryDescriptor, LeavesTheClientsOwnFilesAsWrittenAndTheDeviceOpensAgain) {
  const TShell R = Shell(Client(std::string("close-everything ") + GetParam() + " " + Dir.Path.string(), Record()));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
  // Read after the client's exit: c.txt was still open then.
  for (const std::string F : {"a", "b", "c"})
    EXPECT_EQ(Slurp(Dir / (F + ".txt")), "first half of " + F + "\nsecond half of " + F + "\n") << F << ".txt\n"
                                                                                                   << Said(R);
  // One record for the whole run, the second opening's writes after the
  // first's (its 0x08 again changes nothing).
  const TRecord Rec = ReadRecord(Dir / "record.vcd");
  ASSERT_TRUE(Rec.Ok) << Rec.Error;
  EXPECT_EQ(Rec.Writes, (std::vector<int>{0x21, 0x42, 0x08, 0x00, 0x08}));
}

INSTANTIATE_TEST_SUITE_P(Ways, ClosingEveryDescriptor,
                         ::testing::Values("closefrom", "close_range", "close_range-syscall", "close-loop", "dup2",
                                           "dup3"),
                         [](const auto& I) { return Identifier(I.param); });

// --- The record, whatever becomes of the client ---------------------------

struct TDeath {
  int Signal;
  const char* How;  // raise, kill (itself), abort
  const char* Name;
};
void PrintTo(const TDeath& D, std::ostream* Os) { *Os << D.Name; }

class AClientDying : public HostileTable<TDeath> {};

TEST_P(AClientDying, LeavesEveryWriteInTheRecordAndRunExitsWithItsSignal) {
  const TDeath& D = GetParam();
  const TShell R = Shell("ulimit -c 0; " +
                         Client("write-die " + std::to_string(D.Signal) + " " + D.How + " 20", Record()));
  EXPECT_EQ(R.Status, 128 + D.Signal) << Said(R);
  EXPECT_TRUE(Has(R.Output, "ok wrote 20 bytes")) << Said(R);
  const TRecord Rec = ReadRecord(Dir / "record.vcd");
  ASSERT_TRUE(Rec.Ok) << Rec.Error;
  EXPECT_EQ(Rec.Writes, Counting(1, 20));
}

INSTANTIATE_TEST_SUITE_P(Signals, AClientDying,
                         ::testing::Values(TDeath{SIGTERM, "raise", "SIGTERM"}, TDeath{SIGKILL, "kill", "SIGKILL"},
                                           TDeath{SIGHUP, "raise", "SIGHUP"}, TDeath{SIGINT, "kill", "SIGINT"},
                                           TDeath{SIGABRT, "abort", "abort"}),
                         [](const auto& I) { return std::string(I.param.Name); });

TEST_F(Hostile, TheRecordIsUpToDateWithinHalfASecondWhileTheClientRuns) {
  const std::string Snapshot = Dir / "snapshot.vcd";
  const TShell R = Shell(Client("write-wait 20 " + Dir.Path.string(), Record()) + " & c=$!; " + WaitFor("written") +
                         "sleep 1; cp " + Dir / "record.vcd" + " " + Snapshot + "; touch " + Dir / "stop" +
                         "; wait $c; echo \"client $?\"");
  EXPECT_TRUE(Has(R.Output, "client 0")) << Said(R);
  const TRecord Live = ReadRecord(Snapshot);
  ASSERT_TRUE(Live.Ok) << "a second after the writes: " << Live.Error;
  EXPECT_EQ(Live.Writes, Counting(1, 20)) << "a second after the writes";
  const TRecord End = ReadRecord(Dir / "record.vcd");
  ASSERT_TRUE(End.Ok) << End.Error;
  EXPECT_EQ(End.Writes, Counting(1, 20));
}

class PyparallelKilled : public HostileTable<int> {
protected:
  void SetUp() override {
    Hostile::SetUp();
    if (::access("/usr/bin/python3", X_OK) != 0 || Shell("/usr/bin/python3 -c 'import parallel'").Status != 0)
      GTEST_SKIP() << "python3-parallel is not installed (make deps installs it)";
  }
};

TEST_P(PyparallelKilled, FromOutsideAfterItsWritesLeavesThemInTheRecord) {
  Dir.Write("writes.py", R"(
import os, sys, time, parallel
p = parallel.Parallel()
for v in range(1, 21):
    p.setData(v)
open(sys.argv[1] + '.new', 'w').write(str(os.getpid()))
os.rename(sys.argv[1] + '.new', sys.argv[1])
time.sleep(60)
)");
  const std::string Pid = Dir / "py.pid";
  const TShell R = Shell(Bounded(90, Run(Record()) + " -- /usr/bin/python3 " + Dir / "writes.py" + " " + Pid) +
                         " & c=$!; " + WaitFor("py.pid") + "kill -" + std::to_string(GetParam()) + " $(cat " + Pid +
                         "); wait $c; echo \"run $?\"");
  EXPECT_TRUE(Has(R.Output, "run " + std::to_string(128 + GetParam()))) << Said(R);
  const TRecord Rec = ReadRecord(Dir / "record.vcd");
  ASSERT_TRUE(Rec.Ok) << Rec.Error;
  EXPECT_EQ(Rec.Writes, Counting(1, 20));
}

INSTANTIATE_TEST_SUITE_P(Signals, PyparallelKilled, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto& I) { return I.param == SIGTERM ? "SIGTERM" : "SIGKILL"; });

TEST_F(Hostile, AForkedChildsWritesAreRecorded) {
  const TShell R = Shell(Client("fork-writes", Record()));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
  const TRecord Rec = ReadRecord(Dir / "record.vcd");
  ASSERT_TRUE(Rec.Ok) << Rec.Error;
  EXPECT_EQ(Rec.Writes, (std::vector<int>{0x11, 0x22, 0x33, 0x44}));
}

TEST_F(Hostile, TwoClientsOfOneShellShareOneRecord) {
  const std::string Probe = VPORT_PROBE;
  const TShell R = Shell(Bounded(30, Run(Record()) + " -- sh -c '" + Probe + " write 0x11; " + Probe + " write 0x22'"));
  EXPECT_EQ(R.Status, 0) << Said(R);
  const TRecord Rec = ReadRecord(Dir / "record.vcd");
  ASSERT_TRUE(Rec.Ok) << Rec.Error;
  EXPECT_EQ(Rec.Writes, (std::vector<int>{0x11, 0x22}));
}

TEST_F(Hostile, RunWaitsForADaemonsChildAndRecordsItsWrites) {
  const std::string Done = Dir / "daemon-done";
  const TShell R = Shell(Client("daemon " + Dir.Path.string(), Record()) + "; echo \"run $?\"; [ -e " + Done +
                         " ] && echo 'the child was done when run exited'; " + WaitFor("daemon-done"));
  EXPECT_TRUE(Has(R.Output, "run 0")) << Said(R);
  EXPECT_TRUE(Has(R.Output, "the child was done when run exited")) << Said(R);
  const std::string Log = Slurp(Dir / "daemon.log");
  EXPECT_FALSE(Has(Log, "FAIL")) << Log;
  EXPECT_TRUE(Has(Log, "ok the daemon's write 10")) << Log;
  const TRecord Rec = ReadRecord(Dir / "record.vcd");
  ASSERT_TRUE(Rec.Ok) << Rec.Error;
  EXPECT_EQ(Rec.Writes, Counting(1, 10));
}

// OpenOCD as the server it is, left running after init, then stopped with
// SIGTERM sent to run or to OpenOCD itself.
class OpenOcdServer : public HostileTable<const char*> {
protected:
  void SetUp() override {
    Hostile::SetUp();
    if (!Have("openocd")) GTEST_SKIP() << "openocd is not installed (make deps installs it)";
  }
};

TEST_P(OpenOcdServer, StoppedBySigtermLeavesItsJtagWalkInTheRecord) {
  // Each script notes its process: run's, and OpenOCD's (itself a child of
  // run or not, as run pleases).
  Dir.Write("openocd.sh", "echo $$ > " + Dir / "openocd.pid" +
                              "\nexec openocd -c 'adapter driver parport' -c 'parport cable wiggler'"
                              " -c 'parport port 0' -c 'adapter speed 1000' -c 'transport select jtag'"
                              " -c 'gdb_port disabled' -c 'telnet_port disabled' -c 'tcl_port disabled' -c init\n");
  Dir.Write("run.sh", "echo $$ > " + Dir / "run.pid" + "\nexec " + Run(Record()) + " -- sh " + Dir / "openocd.sh\n");
  const std::string Log = Dir / "openocd.log";
  const TShell R = Shell("cd " + Dir.Path.string() + " && " + Bounded(60, "sh " + Dir / "run.sh") + " > " + Log +
                         " 2>&1 & c=$!; for i in $(seq 300); do grep -q 'telnet server disabled' " + Log +
                         " && break; sleep 0.1; done; sleep 0.5; kill -TERM $(cat " + Dir / GetParam() +
                         ".pid); wait $c; echo \"run $?\"");
  const std::string Output = R.Output + Slurp(Log);
  EXPECT_TRUE(Has(Output, "JTAG scan chain interrogation failed: all ones")) << Output;
  EXPECT_FALSE(Has(Output, "run 124") || Has(Output, "run 137")) << "not ended by SIGTERM\n" << Output;
  const TRecord Rec = ReadRecord(Dir / "record.vcd");
  ASSERT_TRUE(Rec.Ok) << Rec.Error;
  // The Wiggler: TMS on D1, TCK on D2, TDI on D3.
  for (const auto& [Pin, Least] : {std::pair{"D2", 40}, {"D1", 6}}) {
    const auto It = Rec.Trace.Levels.find(Pin);
    const std::size_t Changes = It == Rec.Trace.Levels.end() ? 0 : It->second.size();
    EXPECT_GE(Changes, std::size_t(Least)) << Pin << " (TCK is D2, TMS D1)\n" << Output;
  }
}

INSTANTIATE_TEST_SUITE_P(Signalled, OpenOcdServer, ::testing::Values("run", "openocd"),
                         [](const auto& I) { return std::string(I.param); });

// --- Exit status and the record's file ------------------------------------

struct TExit {
  const char* Command;  // after "--"; PROBE is the probe program
  int Status;
  const char* Name;
};
void PrintTo(const TExit& E, std::ostream* Os) { *Os << E.Command; }

class ExitStatus : public HostileTable<TExit> {};

TEST_P(ExitStatus, IsTheClients) {
  std::string Command = GetParam().Command;
  if (const auto At = Command.find("PROBE"); At != std::string::npos) Command.replace(At, 5, VPORT_PROBE);
  const TShell R = Shell(Bounded(30, Run(Record()) + " -- " + Command));
  EXPECT_EQ(R.Status, GetParam().Status) << Said(R);
}

INSTANTIATE_TEST_SUITE_P(Clients, ExitStatus,
                         ::testing::Values(TExit{"PROBE exit 0", 0, "Zero"}, TExit{"PROBE exit 42", 42, "FortyTwo"},
                                           TExit{"PROBE exit 255", 255, "TwoHundredFiftyFive"},
                                           TExit{"sh -c 'kill -USR1 $$'", 128 + SIGUSR1, "SIGUSR1"}),
                         [](const auto& I) { return std::string(I.param.Name); });

struct TUnwritable {
  const char* Name;
  const char* Path;          // under the test's folder unless absolute
  const char* MountOptions;  // a tmpfs mounted at the test's folder/mnt first, when set
};
void PrintTo(const TUnwritable& U, std::ostream* Os) { *Os << U.Path; }

class UnwritableRecord : public HostileTable<TUnwritable> {};

TEST_P(UnwritableRecord, FailsRunBeforeTheClientStarts) {
  const TUnwritable& U = GetParam();
  std::optional<TMount> Mount;
  if (U.MountOptions) {
    Mount.emplace(Dir / "mnt", U.MountOptions);
    if (!Mount->Ok) GTEST_SKIP() << "can't mount a tmpfs here (not root, or not allowed)";
  }
  Dir.Write("file", "");
  const std::string Path = U.Path[0] == '/' ? std::string(U.Path) : Dir / U.Path;
  const std::string Marker = Dir / "marker";
  const TShell R = Shell(Bounded(30, Run("--record " + Path) + " -- touch " + Marker));
  EXPECT_NE(R.Status, 0) << Said(R);
  EXPECT_TRUE(Has(R.Output, "--record")) << Said(R);
  EXPECT_NE(::access(Marker.c_str(), F_OK), 0) << "the client ran\n" << Said(R);
}

INSTANTIATE_TEST_SUITE_P(Places, UnwritableRecord,
                         ::testing::Values(TUnwritable{"MissingFolder", "missing/record.vcd", nullptr},
                                           TUnwritable{"BelowAFile", "file/record.vcd", nullptr},
                                           TUnwritable{"Proc", "/proc/dalvo-record.vcd", nullptr},
                                           TUnwritable{"ReadOnlyMount", "mnt/record.vcd", "ro,size=16k"}),
                         [](const auto& I) { return std::string(I.param.Name); });

TEST_F(Hostile, AnEmptyRecordPathIsAUsageError) {
  const std::string Marker = Dir / "marker";
  const TShell R = Shell(Bounded(30, Run("--record ''") + " -- touch " + Marker));
  EXPECT_EQ(R.Status, 2) << Said(R);
  EXPECT_NE(::access(Marker.c_str(), F_OK), 0) << "the client ran\n" << Said(R);
}

struct TLimit {
  const char* Option;
  long Bytes;
  int Writes;  // each about 36 bytes of VCD: well past the limit
};
void PrintTo(const TLimit& L, std::ostream* Os) { *Os << L.Option; }

class RecordLimit : public HostileTable<TLimit> {};

TEST_P(RecordLimit, StopsTheRecordAtTheLimitAndLeavesTheClientUnharmed) {
  const TLimit& L = GetParam();
  const std::string Path = Dir / "record.vcd";
  const TShell R = Shell(Client("flood " + std::to_string(L.Writes), Record() + " --record-limit " + L.Option, 60));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
  EXPECT_TRUE(Has(R.Output, "--record-limit")) << "run says the record stopped at its limit\n" << Said(R);
  struct stat St {};
  ASSERT_EQ(::stat(Path.c_str(), &St), 0) << Said(R);
  // A few hundred bytes over for the closing note, and not stopped far short.
  EXPECT_LE(St.st_size, L.Bytes + 512);
  EXPECT_GE(St.st_size, L.Bytes / 2);
  const TRecord Rec = ReadRecord(Path);
  EXPECT_TRUE(Rec.Ok) << Rec.Error;
}

INSTANTIATE_TEST_SUITE_P(Sizes, RecordLimit,
                         ::testing::Values(TLimit{"65536", 65536, 20000}, TLimit{"64k", 65536, 20000},
                                           TLimit{"1M", 1 << 20, 80000}),
                         [](const auto& I) { return "Limit" + std::string(I.param.Option); });

TEST_F(Hostile, AFullDiskStopsTheRecordAndLeavesTheClientUnharmed) {
  TMount Full(Dir / "full", "size=64k");
  if (!Full.Ok) GTEST_SKIP() << "can't mount a tmpfs here (not root, or not allowed)";
  const TShell R = Shell(Client("flood 20000", "--record " + Dir / "full/record.vcd", 60));
  EXPECT_NE(R.Status, 134) << "aborted\n" << Said(R);
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
  EXPECT_TRUE(Has(R.Output, "full/record.vcd") || Has(R.Output, "--record")) << "run says the record stopped\n"
                                                                              << Said(R);
}

// --- The port ------------------------------------------------------------

TEST_F(Hostile, APortFileCutShortUnderTheClientFailsItsIoctlsWithEio) {
  const std::string File = Dir / ("dalvo-sim-" + std::to_string(::getuid()) + "-hostile");
  const TShell R = Shell(Client("until-truncated " + Dir.Path.string()) + " & c=$!; " + WaitFor("ready") + "[ -e " +
                         File + " ] || echo 'no port file " + File + "'; truncate -s 0 " + File +
                         "; wait $c; echo \"client $?\"");
  EXPECT_TRUE(Has(R.Output, "client 0")) << "killed, not told (134: abort, 135: SIGBUS)\n" << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
  EXPECT_FALSE(Has(R.Output, "no port file")) << Said(R);
}

struct TPulses {
  const char* HalfPeriod;
  int Edges;
};
void PrintTo(const TPulses& P, std::ostream* Os) { *Os << P.Edges << " pulses of " << P.HalfPeriod; }

class InterruptsCountedAtTheEdge : public HostileTable<TPulses> {};

// The client keeps away from the device while another process makes the
// edges: each rising edge of nAck is one interrupt all the same.
TEST_P(InterruptsCountedAtTheEdge, WhileTheClientSleeps) {
  const TPulses& P = GetParam();
  std::string Periods;
  for (int I = 0; I < 2 * P.Edges; ++I) Periods += std::string(P.HalfPeriod) + ",";
  Periods += "0";
  const TShell R = Shell(Client("count-interrupts " + Dir.Path.string()) + " & c=$!; " + WaitFor("ready") + Ctl() +
                         " set -t " + Periods + " 5=0; touch " + Dir / "done" + "; wait $c; echo \"client $?\"");
  EXPECT_TRUE(Has(R.Output, "client 0")) << Said(R);
  EXPECT_EQ(LineStarting(R.Output, "count "), "count " + std::to_string(P.Edges)) << Said(R);
}

INSTANTIATE_TEST_SUITE_P(Trains, InterruptsCountedAtTheEdge,
                         ::testing::Values(TPulses{"20ms", 5}, TPulses{"100us", 50}),
                         [](const auto& I) { return "Every" + std::string(I.param.HalfPeriod); });

class Readiness : public HostileTable<const char*> {};

// An interrupt made by another process wakes the client however it waits,
// and PPCLRIRQ takes the readiness away.
TEST_P(Readiness, WakesOnAnInterruptFromAnotherProcessUntilPpclrirq) {
  if (std::string(GetParam()) == "poll_chk") {
    if (!Have("nm")) GTEST_SKIP() << "nm is missing, so the probe's use of __poll_chk can't be seen";
    const TShell Nm = Shell("nm -D " VPORT_PROBE);
    ASSERT_TRUE(Has(Nm.Output, "__poll_chk")) << "the probe was built without the fortified poll\n" << Nm.Output;
  }
  const TShell R = Shell(Client(std::string("wait ") + GetParam() + " " + Dir.Path.string()) + " & c=$!; " +
                         WaitFor("ready") + "sleep 0.2; " + Ctl() + " set -p 1ms 5=1; wait $c; echo \"client $?\"");
  EXPECT_TRUE(Has(R.Output, "client 0")) << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
}

INSTANTIATE_TEST_SUITE_P(Ways, Readiness,
                         ::testing::Values("epoll", "poll", "ppoll", "select", "pselect", "poll_chk"),
                         [](const auto& I) { return std::string(I.param); });

TEST_F(Hostile, ASignalHandlerCallingIoctlsWhileTheMainLoopWritesNeitherDeadlocksNorFails) {
  const TShell R = Shell(Client("ioctl-in-handler"));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
}

class BadPointer : public HostileTable<const char*> {};

TEST_P(BadPointer, GivesEfaultNotACrash) {
  const TShell R = Shell(Client(std::string("bad-pointer ") + GetParam()));
  EXPECT_EQ(R.Status, 0) << "139: SIGSEGV\n" << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
}

INSTANTIATE_TEST_SUITE_P(Pointers, BadPointer,
                         ::testing::Values("unmapped-status", "unmapped-data", "read-only", "null", "kernel"),
                         [](const auto& I) { return Identifier(I.param); });

// The claim belongs to the open file description a forked child shares.
class ForkedChild : public HostileTable<const char*> {};

TEST_P(ForkedChild, ActsOnTheSharedClaim) {
  const TShell R = Shell(Client(std::string("fork-claim ") + GetParam()));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
}

INSTANTIATE_TEST_SUITE_P(Children, ForkedChild, ::testing::Values("release", "close"),
                         [](const auto& I) { return std::string(I.param); });

class ExecKeepsTheDevice : public HostileTable<const char*> {};

TEST_P(ExecKeepsTheDevice, AsItsCloseOnExecFlagSays) {
  const TShell R = Shell(Client(std::string("exec ") + GetParam()));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
  EXPECT_TRUE(Has(R.Output, "ok ")) << "the exec'd program checked nothing\n" << Said(R);
}

INSTANTIATE_TEST_SUITE_P(Flags, ExecKeepsTheDevice, ::testing::Values("inherit", "cloexec"),
                         [](const auto& I) { return std::string(I.param); });

class BlockedClaim : public HostileTable<const char*> {};

// A signal lost between two steps of the wait leaves the claim to the
// next one, or to none.
TEST_P(BlockedClaim, EndsWithEintrOnASignalEvenWithRestart) {
  const TShell R = Shell(Client("hold " + Dir.Path.string(), "", 40) + " > " + Dir / "hold.log" + " 2>&1 & h=$!; " +
                         WaitFor("held") + Client(std::string("claim-interrupted ") + GetParam(), "", 20) +
                         "; echo \"claimer $?\"; touch " + Dir / "release" + "; wait $h");
  EXPECT_TRUE(Has(R.Output, "claimer 0")) << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
  EXPECT_TRUE(Has(R.Output, "ok the blocked PPCLAIM")) << Said(R);
}

INSTANTIATE_TEST_SUITE_P(Handlers, BlockedClaim, ::testing::Values("sa_restart", "signal"),
                         [](const auto& I) { return std::string(I.param); });

class Fcntl : public HostileTable<const char*> {};

TEST_P(Fcntl, FormsWorkOnTheDevice) {
  const TShell R = Shell(Client(std::string("fcntl ") + GetParam(), "", 60));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
}

INSTANTIATE_TEST_SUITE_P(Forms, Fcntl, ::testing::Values("setfl-nonblock", "dupfd", "dupfd-cloexec", "fopen"),
                         [](const auto& I) { return Identifier(I.param); });

TEST_F(Hostile, LseekOnTheDeviceGivesEspipe) {
  const TShell R = Shell(Client("lseek"));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
}

TEST_F(Hostile, AnUnknownIoctlGivesEinvalAsPpdevDoes) {
  const TShell R = Shell(Client("unknown-ioctl"));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
}

// The run's memory as a client finds it through DALVO_VPORT_SHARED, made
// by a hand other than run's: the client's open of the device is refused
// with ENXIO and the reason, said once, instead of the library believing
// what it maps.
struct TRunMemoryCase {
  const char* Name;
  std::function<void(const std::string& Path)> Make;
  const char* Says;
};
void PrintTo(const TRunMemoryCase& C, std::ostream* Os) { *Os << C.Name; }

// A run's memory as a server leaves it, for Change to spoil.
void WriteRunMemory(const std::string& Path, const std::function<void(TRunShared&)>& Change, mode_t Mode = 0600) {
  auto S = std::make_unique<TRunShared>();
  S->Magic = RunSharedMagic;
  S->Version = RunSharedVersion;
  S->ServerPid = ::getpid();
  S->Base = 0x378;
  std::strcpy(S->Address, "dalvo-vport-test");
  std::strcpy(S->DevicePath, "/dev/parport0");
  Change(*S);
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(S.get()), sizeof *S);
  ::chmod(Path.c_str(), Mode);
}

class RunMemory : public Hostile, public ::testing::WithParamInterface<TRunMemoryCase> {};

TEST_P(RunMemory, ThatCantBeBelievedRefusesTheDeviceSayingWhy) {
  const std::string Path = Dir / "run-memory";
  GetParam().Make(Path);
  std::string Preload = DALVO_PRELOAD;
#ifdef DALVO_ASAN_RUNTIME
  Preload = "'" DALVO_ASAN_RUNTIME " " + Preload + "' ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0";
#endif
  const TShell R =
      Shell(Bounded(30, "env LD_PRELOAD=" + Preload + " DALVO_VPORT_SHARED=" + Path + " " VPORT_PROBE " claim-now"));
  EXPECT_EQ(R.Status, 1) << Said(R);
  EXPECT_TRUE(Has(R.Output, "dalvo: /dev/parport0: ")) << Said(R);
  EXPECT_TRUE(Has(R.Output, GetParam().Says)) << Said(R);
  EXPECT_TRUE(Has(R.Output, "FAIL open /dev/parport0: " + std::string(std::strerror(ENXIO)))) << Said(R);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RunMemory,
    ::testing::Values(
        TRunMemoryCase{"Missing", [](const std::string&) {}, "can't open the virtual port's shared memory"},
        TRunMemoryCase{"TooShort", [](const std::string& P) { std::ofstream(P) << "short"; },
                       "is not a dalvoctl run's"},
        TRunMemoryCase{"NotARuns", [](const std::string& P) { WriteRunMemory(P, [](TRunShared& S) { S.Magic = 0; }); },
                       "is not a dalvoctl run's"},
        TRunMemoryCase{"OthersMayWrite", [](const std::string& P) { WriteRunMemory(P, [](TRunShared&) {}, 0666); },
                       "can't be used: others than its owner may write it"},
        TRunMemoryCase{"ANameWithoutItsEnd",
                       [](const std::string& P) {
                         WriteRunMemory(P, [](TRunShared& S) { std::memset(S.SimPath, 'x', sizeof S.SimPath); });
                       },
                       "is damaged"},
        TRunMemoryCase{"AnOpenFileOfNoKind",
                       [](const std::string& P) { WriteRunMemory(P, [](TRunShared& S) { S.Files[7].Use = 9; }); },
                       "is damaged"},
        TRunMemoryCase{"ARingFullerThanItCanBe",
                       [](const std::string& P) { WriteRunMemory(P, [](TRunShared& S) { S.Head = RunRingEvents + 1; }); },
                       "is damaged"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct TTimeout {
  int Width;
  long long Seconds, Microseconds;
  const char* Name;
};
void PrintTo(const TTimeout& T, std::ostream* Os) {
  *Os << T.Width << "-bit " << T.Seconds << " s " << T.Microseconds << " us";
}

class HugeTimeout : public HostileTable<TTimeout> {};

// In the sanitized build an overflow in the library kills the client.
TEST_P(HugeTimeout, IsRefusedWithEinval) {
  const TTimeout& T = GetParam();
  const TShell R = Shell(Client("huge-timeout " + std::to_string(T.Width) + " " + std::to_string(T.Seconds) + " " +
                                std::to_string(T.Microseconds)));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
  EXPECT_FALSE(Has(R.Output, "runtime error")) << Said(R);
}

INSTANTIATE_TEST_SUITE_P(Values, HugeTimeout,
                         ::testing::Values(TTimeout{64, LLONG_MAX, 0, "Seconds64"},
                                           TTimeout{64, 0, LLONG_MAX, "Microseconds64"},
                                           TTimeout{32, INT_MAX, 0, "Seconds32"}),
                         [](const auto& I) { return std::string(I.param.Name); });

}  // namespace
