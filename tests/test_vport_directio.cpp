// Programs doing their own port I/O under dalvoctl run. First the
// instruction decoder and its effect on the registers (vport/x86io.h), form
// by form on a bus of the test's own; then the client (directio_client.cpp)
// under dalvoctl run, on a simulated port of the test's own: every byte out
// and back through the loopback plug, each access in the record, the
// instruction forms, faults that must stay faults (NULL, ports not served,
// ports not granted) ending as they end without Dalvo, the program's own
// SIGSEGV handler installed before or after the rights, threads, port I/O
// in signal handlers, --base, and the programs the preload library can't
// be loaded into. Last, the same client on a port that only the run's
// server reaches, as a real port under --io=ppdev is: a private simulated
// port of the test's own process, served through the mailboxes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "ctl_fixture.h"
#include "error.h"
#include "pins.h"
#include "runserver.h"
#include "shell.h"
#include "sim.h"
#include "temp_dir.h"
#include "x86io.h"

namespace {

using x86io::TOp;
using x86io::TResult;

// --- The decoder --------------------------------------------------------

struct TForm {
  const char* Name;
  std::vector<std::uint8_t> Bytes;
  bool Decoded;
  TOp Op = TOp::In;
  unsigned Width = 0;
  bool Dx = true;
  unsigned Immediate = 0;
  bool Rep = false;
  bool Address32 = false;
  unsigned Length = 0;
};
void PrintTo(const TForm& F, std::ostream* Os) { *Os << F.Name; }

class Decoding : public ::testing::TestWithParam<TForm> {};

TEST_P(Decoding, FindsTheFormItsBytesSay) {
  const TForm& F = GetParam();
  x86io::TInstruction I;
  ASSERT_EQ(x86io::Decode(F.Bytes.data(), F.Bytes.size(), I), F.Decoded);
  if (!F.Decoded) return;
  EXPECT_EQ(I.Op, F.Op);
  EXPECT_EQ(I.Width, F.Width);
  EXPECT_EQ(I.PortInDx, F.Dx);
  if (!F.Dx) {
    EXPECT_EQ(I.Immediate, F.Immediate);
  }
  EXPECT_EQ(I.Rep, F.Rep);
  EXPECT_EQ(I.Address32, F.Address32);
  EXPECT_EQ(I.Length, F.Length);
}

std::vector<std::uint8_t> Prefixed(std::size_t Prefixes, std::uint8_t Op) {
  std::vector<std::uint8_t> B(Prefixes, 0x66);
  B.push_back(Op);
  return B;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Decoding,
    ::testing::Values(
        TForm{"InAlDx", {0xEC}, true, TOp::In, 1, true, 0, false, false, 1},
        TForm{"InEaxDx", {0xED}, true, TOp::In, 4, true, 0, false, false, 1},
        TForm{"InAxDx", {0x66, 0xED}, true, TOp::In, 2, true, 0, false, false, 2},
        TForm{"InAlImmediate", {0xE4, 0x80}, true, TOp::In, 1, false, 0x80, false, false, 2},
        TForm{"InAxImmediate", {0x66, 0xE5, 0x40}, true, TOp::In, 2, false, 0x40, false, false, 3},
        TForm{"OutDxAl", {0xEE}, true, TOp::Out, 1, true, 0, false, false, 1},
        TForm{"OutDxAx", {0x66, 0xEF}, true, TOp::Out, 2, true, 0, false, false, 2},
        TForm{"OutDxEax", {0xEF}, true, TOp::Out, 4, true, 0, false, false, 1},
        TForm{"OutImmediateAl", {0xE6, 0x80}, true, TOp::Out, 1, false, 0x80, false, false, 2},
        TForm{"OutImmediateEax", {0xE7, 0x10}, true, TOp::Out, 4, false, 0x10, false, false, 2},
        TForm{"RexWIgnored", {0x48, 0xEC}, true, TOp::In, 1, true, 0, false, false, 2},
        TForm{"OperandSizeWithRexW", {0x66, 0x48, 0xED}, true, TOp::In, 2, true, 0, false, false, 3},
        TForm{"CsOverride", {0x2E, 0xEE}, true, TOp::Out, 1, true, 0, false, false, 2},
        TForm{"RepOnInIgnored", {0xF3, 0xEC}, true, TOp::In, 1, true, 0, false, false, 2},
        TForm{"RepOutsb", {0xF3, 0x6E}, true, TOp::Outs, 1, true, 0, true, false, 2},
        TForm{"RepOutsw", {0xF3, 0x66, 0x6F}, true, TOp::Outs, 2, true, 0, true, false, 3},
        TForm{"Insd", {0x6D}, true, TOp::Ins, 4, true, 0, false, false, 1},
        TForm{"Address32RepInsb", {0x67, 0xF3, 0x6C}, true, TOp::Ins, 1, true, 0, true, true, 3},
        TForm{"FsInsbWritesEsAnyway", {0x64, 0x6C}, true, TOp::Ins, 1, true, 0, false, false, 2},
        TForm{"FourteenPrefixes", Prefixed(14, 0xED), true, TOp::In, 2, true, 0, false, false, 15},
        TForm{"FsOutsbNotCarriedOut", {0x64, 0x6E}, false},
        TForm{"GsOutsbNotCarriedOut", {0x65, 0xF3, 0x6E}, false},
        TForm{"LockedOut", {0xF0, 0xEE}, false},
        TForm{"Mov", {0x48, 0x8B, 0x03}, false},
        TForm{"ImmediateMissing", {0xE4}, false},
        TForm{"OnlyPrefixes", {0x66, 0xF3}, false},
        TForm{"FifteenPrefixes", Prefixed(15, 0xEC), false}),
    [](const auto& I) { return std::string(I.param.Name); });

// --- Carrying instructions out --------------------------------------------

// Ports and memory of the test's own: ports 0x300 to 0x303 answer with
// bytes of their own, every access is logged, memory is a buffer at an
// address of its own choosing.
class TTestBus final : public x86io::TBus {
public:
  std::map<std::uint16_t, std::uint8_t> Ports{{0x300, 0xAA}, {0x301, 0xBB}, {0x302, 0xCC}, {0x303, 0xDD}};
  std::vector<std::string> Log;
  std::uint64_t MemoryAt = 0x10000;
  std::vector<std::uint8_t> Memory = std::vector<std::uint8_t>(64);

  bool Serves(std::uint16_t Port, unsigned Width) override {
    for (unsigned K = 0; K < Width; ++K)
      if (!Ports.count(static_cast<std::uint16_t>(Port + K))) return false;
    return true;
  }
  std::uint8_t In(std::uint16_t Port) override {
    Log.push_back("in " + std::to_string(Port - 0x300));
    return Ports[Port];
  }
  void Out(std::uint16_t Port, std::uint8_t Value) override {
    Log.push_back("out " + std::to_string(Port - 0x300) + "=" + std::to_string(Value));
    Ports[Port] = Value;
  }
  bool Read(std::uint64_t Address, void* To, std::size_t Bytes) override {
    if (Address < MemoryAt || Address + Bytes > MemoryAt + Memory.size()) return false;
    std::memcpy(To, Memory.data() + (Address - MemoryAt), Bytes);
    return true;
  }
  bool Write(std::uint64_t Address, const void* From, std::size_t Bytes) override {
    if (Address < MemoryAt || Address + Bytes > MemoryAt + Memory.size()) return false;
    std::memcpy(Memory.data() + (Address - MemoryAt), From, Bytes);
    return true;
  }
};

x86io::TInstruction Decoded(std::vector<std::uint8_t> Bytes) {
  x86io::TInstruction I;
  if (!x86io::Decode(Bytes.data(), Bytes.size(), I)) ADD_FAILURE() << "not decoded";
  return I;
}

class Executing : public ::testing::Test {
protected:
  void SetUp() override {
    Cpu.Rax = 0x1122334455667788;
    Cpu.Rdx = 0x300;
    Cpu.Rip = 0x4000;
    for (std::size_t I = 0; I < Bus.Memory.size(); ++I) Bus.Memory[I] = static_cast<std::uint8_t>(I + 1);
  }
  TTestBus Bus;
  x86io::TCpu Cpu;
};

struct TInCase {
  const char* Name;
  std::vector<std::uint8_t> Bytes;
  std::uint64_t Rax;
  std::vector<std::string> Log;
};
void PrintTo(const TInCase& C, std::ostream* Os) { *Os << C.Name; }

class ExecutingIn : public Executing, public ::testing::WithParamInterface<TInCase> {};

// A byte or word leaves the rest of RAX; a doubleword clears its upper half.
TEST_P(ExecutingIn, FillsRaxAsTheProcessorDoes) {
  const TInCase& C = GetParam();
  const x86io::TInstruction I = Decoded(C.Bytes);
  EXPECT_EQ(x86io::Execute(I, Cpu, Bus), TResult::Done);
  EXPECT_EQ(Cpu.Rax, C.Rax);
  EXPECT_EQ(Bus.Log, C.Log);
  EXPECT_EQ(Cpu.Rip, 0x4000 + C.Bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Widths, ExecutingIn,
                         ::testing::Values(TInCase{"Byte", {0xEC}, 0x11223344556677AA, {"in 0"}},
                                           TInCase{"Word", {0x66, 0xED}, 0x112233445566BBAA, {"in 0", "in 1"}},
                                           TInCase{"Doubleword", {0xED}, 0xDDCCBBAA, {"in 0", "in 1", "in 2", "in 3"}}),
                         [](const auto& I) { return std::string(I.param.Name); });

TEST_F(Executing, AnOutSplitsItsValueLowestAddressFirst) {
  EXPECT_EQ(x86io::Execute(Decoded({0xEF}), Cpu, Bus), TResult::Done);
  EXPECT_EQ(Bus.Log, (std::vector<std::string>{"out 0=136", "out 1=119", "out 2=102", "out 3=85"}));
  EXPECT_EQ(Cpu.Rip, 0x4001u);
}

TEST_F(Executing, AnImmediatePortIgnoresDx) {
  Cpu.Rdx = 0x1234;
  Bus.Ports[0x80] = 0x5C;
  EXPECT_EQ(x86io::Execute(Decoded({0xE4, 0x80}), Cpu, Bus), TResult::Done);
  EXPECT_EQ(Cpu.Rax & 0xFF, 0x5Cu);
}

TEST_F(Executing, APortNotServedChangesNothing) {
  Cpu.Rdx = 0x302;  // a doubleword there reaches 0x305
  const x86io::TCpu Before = Cpu;
  EXPECT_EQ(x86io::Execute(Decoded({0xED}), Cpu, Bus), TResult::NotServed);
  EXPECT_EQ(Cpu.Rax, Before.Rax);
  EXPECT_EQ(Cpu.Rip, Before.Rip);
  EXPECT_TRUE(Bus.Log.empty());
}

struct TStringCase {
  const char* Name;
  std::vector<std::uint8_t> Bytes;
  std::uint64_t Rcx, Index;
  bool Down;
  std::uint64_t MaxRepeats;
  TResult Result;
  std::vector<std::string> Log;
  std::uint64_t RcxAfter, IndexAfter;
  bool Stepped;  // Rip moved past the instruction
};
void PrintTo(const TStringCase& C, std::ostream* Os) { *Os << C.Name; }

class ExecutingString : public Executing, public ::testing::WithParamInterface<TStringCase> {};

TEST_P(ExecutingString, MovesItsElementsAndRegisters) {
  const TStringCase& C = GetParam();
  const x86io::TInstruction I = Decoded(C.Bytes);
  const bool Outs = I.Op == TOp::Outs;
  Cpu.Rcx = C.Rcx;
  (Outs ? Cpu.Rsi : Cpu.Rdi) = C.Index;
  Cpu.Down = C.Down;
  EXPECT_EQ(x86io::Execute(I, Cpu, Bus, C.MaxRepeats), C.Result);
  EXPECT_EQ(Bus.Log, C.Log);
  EXPECT_EQ(Cpu.Rcx, C.RcxAfter);
  EXPECT_EQ(Outs ? Cpu.Rsi : Cpu.Rdi, C.IndexAfter);
  EXPECT_EQ(Cpu.Rip, C.Stepped ? 0x4000 + C.Bytes.size() : 0x4000u);
}

// Memory holds 1, 2, 3 ... from 0x10000.
INSTANTIATE_TEST_SUITE_P(
    Forms, ExecutingString,
    ::testing::Values(
        TStringCase{"RepOutsbUp", {0xF3, 0x6E}, 3, 0x10000, false, 256, TResult::Done,
                    {"out 0=1", "out 0=2", "out 0=3"}, 0, 0x10003, true},
        TStringCase{"RepOutsbDown", {0xF3, 0x6E}, 3, 0x10002, true, 256, TResult::Done,
                    {"out 0=3", "out 0=2", "out 0=1"}, 0, 0x0FFFF, true},
        TStringCase{"OutswWithoutRepLeavesRcx", {0x66, 0x6F}, 7, 0x10000, false, 256, TResult::Done,
                    {"out 0=1", "out 1=2"}, 7, 0x10002, true},
        TStringCase{"RepWithNothingToDo", {0xF3, 0x6E}, 0, 0x10000, false, 256, TResult::Done, {}, 0, 0x10000, true},
        TStringCase{"RepOutsbInSteps", {0xF3, 0x6E}, 5, 0x10000, false, 2, TResult::Partial,
                    {"out 0=1", "out 0=2"}, 3, 0x10002, false},
        TStringCase{"RepOutsbOffItsMemory", {0xF3, 0x6E}, 3, 0x20000, false, 256, TResult::BadMemory, {}, 3, 0x20000,
                    false},
        TStringCase{"RepOutsbRunningOffItsMemory", {0xF3, 0x6E}, 3, 0x1003F, false, 256, TResult::BadMemory,
                    {"out 0=64"}, 2, 0x10040, false},
        TStringCase{"Address32CountsInEcx", {0x67, 0xF3, 0x6E}, 0xFFFFFFFF00000002, 0xABCD00010000, false, 256,
                    TResult::Done, {"out 0=1", "out 0=2"}, 0, 0x10002, true}),
    [](const auto& I) { return std::string(I.param.Name); });

TEST_F(Executing, RepInswStoresEachWordItRead) {
  Cpu.Rcx = 2;
  Cpu.Rdi = 0x10004;
  EXPECT_EQ(x86io::Execute(Decoded({0xF3, 0x66, 0x6D}), Cpu, Bus), TResult::Done);
  EXPECT_EQ(std::vector<std::uint8_t>(Bus.Memory.begin() + 4, Bus.Memory.begin() + 8),
            (std::vector<std::uint8_t>{0xAA, 0xBB, 0xAA, 0xBB}));
  EXPECT_EQ(Cpu.Rdi, 0x10008u);
  EXPECT_EQ(Cpu.Rcx, 0u);
}

// --- Programs under dalvoctl run -----------------------------------------

// What a client's run gave, for a failure's message.
std::string Said(const TShell& R) {
  const bool Hung = R.Status == 124 || R.Status == 137;
  return std::string(Hung ? "timed out (the client hung), " : "") + "status " + std::to_string(R.Status) + ":\n" +
         R.Output;
}

bool Has(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

std::string Identifier(std::string S) {
  for (char& C : S)
    if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
  return S;
}

// A CSV record read back: the channels' names, and a row of levels per
// event.
struct TCsv {
  std::vector<std::string> Names;
  std::vector<std::vector<int>> Rows;
};

TCsv ReadCsv(const std::string& Path) {
  TCsv C;
  std::istringstream In(Slurp(Path));
  for (std::string Line; std::getline(In, Line);) {
    if (Line.empty() || Line[0] == ';') continue;
    std::vector<std::string> Fields;
    std::istringstream L(Line);
    for (std::string F; std::getline(L, F, ',');) Fields.push_back(F);
    if (Fields.empty()) continue;
    if (Fields[0] == "time_s") {
      C.Names.assign(Fields.begin() + 1, Fields.end());
      continue;
    }
    std::vector<int> Row;
    for (std::size_t I = 1; I < Fields.size(); ++I) Row.push_back(std::atoi(Fields[I].c_str()));
    C.Rows.push_back(Row);
  }
  return C;
}

class DirectIo : public ::testing::Test {
protected:
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", Dir.Path.c_str(), 1); }
  static std::string Env() {
#ifdef DALVO_ASAN_RUNTIME
    return "env LD_PRELOAD=" DALVO_ASAN_RUNTIME " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0:handle_segv=0 ";
#else
    return "";
#endif
  }
  std::string Run(const std::string& Options = "") const {
    return Env() + DALVOCTL " --io=sim@directio run " + Options;
  }
  // The client with Arguments under dalvoctl run, ended after 60 s.
  std::string Client(const std::string& Arguments, const std::string& Options = "",
                     const std::string& Program = DIRECTIO_CLIENT) const {
    return "ulimit -c 0; timeout -k 5 60 " + Run(Options) + " -- " + Program + " " + Arguments;
  }
  std::string Record(const std::string& Name = "record.csv") const { return "--record " + Dir / Name; }
  TTempDir Dir;
};

template <class TCase>
class DirectIoTable : public DirectIo, public ::testing::WithParamInterface<TCase> {};

TEST_F(DirectIo, EveryByteOutComesBackThroughThePlugAndEveryAccessIsRecorded) {
  const TShell R = Shell(Client("table", Record()));
  ASSERT_EQ(R.Status, 0) << Said(R);
  std::istringstream Out(R.Output);
  int Lines = 0;
  for (std::string Line; std::getline(Out, Line);) {
    unsigned V = 0, S = 0;
    if (std::sscanf(Line.c_str(), "%u %u", &V, &S) != 2) continue;
    EXPECT_EQ(V, static_cast<unsigned>(Lines)) << Line;
    EXPECT_EQ(S, TSimIoSpace::LoopbackStatus(static_cast<std::uint8_t>(V))) << "byte " << V;
    ++Lines;
  }
  EXPECT_EQ(Lines, 256) << Said(R);
  // Each outb a row with the byte on D0 to D7, each inb a row with the
  // plug's answer on the status pins.
  const TCsv C = ReadCsv(Dir / "record.csv");
  ASSERT_EQ(C.Rows.size(), 512u) << Slurp(Dir / "record.csv").substr(0, 2000);
  for (std::size_t Row = 0; Row < C.Rows.size(); ++Row) {
    const auto V = static_cast<std::uint8_t>(Row / 2);
    for (std::size_t I = 0; I < C.Names.size() && I < C.Rows[Row].size(); ++I)
      for (const TPin& P : Pins) {
        if (C.Names[I] != P.Signal) continue;
        if (P.Register == TRegister::Data) {
          EXPECT_EQ(C.Rows[Row][I], LevelOf(P, V)) << "row " << Row << " " << P.Signal;
        }
        if (P.Register == TRegister::Status && Row % 2 == 1) {
          EXPECT_EQ(C.Rows[Row][I], LevelOf(P, TSimIoSpace::LoopbackStatus(V))) << "row " << Row << " " << P.Signal;
        }
      }
  }
}

class Forms : public DirectIoTable<const char*> {};

TEST_P(Forms, AreCarriedOut) {
  const TShell R = Shell(Client(GetParam()));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_TRUE(Has(R.Output, "ok ")) << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
}

// Word and doubleword accesses, the empty EPP and ECP registers, REX; rep
// outsb and insb; the immediate forms at port 0x80 (outb_p's delay);
// SIGSEGV blocked by the program.
INSTANTIATE_TEST_SUITE_P(Client, Forms, ::testing::Values("widths", "strings", "delay", "blocked"),
                         [](const auto& I) { return std::string(I.param); });

struct TExecCase {
  const char* Mode;
  int Status;
};
void PrintTo(const TExecCase& C, std::ostream* Os) { *Os << C.Mode; }

class RightsAcrossExec : public DirectIoTable<TExecCase> {};

// The kernel keeps I/O rights across exec: a program given them by the
// one that exec'd it is served; rights given back before are gone.
TEST_P(RightsAcrossExec, AreKeptAsTheKernelKeepsThem) {
  const TShell R = Shell(Client(std::string("exec-keeps ") + GetParam().Mode));
  EXPECT_EQ(R.Status, GetParam().Status) << Said(R);
  if (GetParam().Status == 0) {
    EXPECT_TRUE(Has(R.Output, "ok port I/O after exec")) << Said(R);
  }
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
}

INSTANTIATE_TEST_SUITE_P(Rights, RightsAcrossExec,
                         ::testing::Values(TExecCase{"ioperm", 0}, TExecCase{"iopl", 0},
                                           TExecCase{"revoked", 128 + SIGSEGV}),
                         [](const auto& I) { return std::string(I.param.Mode); });

class AFault : public DirectIoTable<const char*> {};

// The client forks a child that faults and says how it ended: the same
// with dalvoctl run as without it; and run ends as the client does.
TEST_P(AFault, EndsAsWithoutDalvo) {
  const std::string Kind = GetParam();
  const TShell Bare = Shell(std::string("ulimit -c 0; ") + DIRECTIO_CLIENT + " crash " + Kind);
  ASSERT_TRUE(Has(Bare.Output, "signaled " + std::to_string(SIGSEGV))) << "without Dalvo\n" << Said(Bare);
  const TShell R = Shell(Client("crash " + Kind));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_TRUE(Has(R.Output, "signaled " + std::to_string(SIGSEGV))) << Said(R);
  const TShell Direct = Shell(Client("fault " + Kind));
  EXPECT_EQ(Direct.Status, 128 + SIGSEGV) << Said(Direct);
  EXPECT_FALSE(Has(Direct.Output, "FAIL")) << Said(Direct);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AFault, ::testing::Values("null", "unserved", "ungranted", "past", "iopl-unserved"),
                         [](const auto& I) { return Identifier(I.param); });

class OwnHandler : public DirectIoTable<const char*> {};

// The program's SIGSEGV handler, installed before the rights were asked
// for or after, with signal(), one-shot, or on an alternate stack: it gets
// every fault that is not a served access, and none that is.
TEST_P(OwnHandler, GetsItsOwnFaultsOnly) {
  const TShell R = Shell(Client(std::string("handler ") + GetParam()));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_TRUE(Has(R.Output, "ok ")) << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
}

INSTANTIATE_TEST_SUITE_P(Installed, OwnHandler, ::testing::Values("before", "after", "signal", "resethand", "altstack"),
                         [](const auto& I) { return std::string(I.param); });

TEST_F(DirectIo, SeveralThreadsAtOnceHaveEveryAccessRecorded) {
  const TShell R = Shell(Client("threads 4 5000", Record()));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_TRUE(Has(R.Output, "ok 4 threads")) << Said(R);
  EXPECT_EQ(ReadCsv(Dir / "record.csv").Rows.size(), 2u * 4 * 5000);
}

TEST_F(DirectIo, PortIoInASignalHandlerWhileTheMainLoopDoesItToo) {
  const TShell R = Shell(Client("in-handler"));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
}

// The handler's instructions may come while an ioctl of the same thread
// holds the port: they are served all the same, and recorded after it.
TEST_F(DirectIo, PortIoInASignalHandlerWhileTheMainLoopMakesPpdevCalls) {
  const TShell R = Shell(Client("ppdev-in-handler", Record()));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
  long Events = -1;
  const auto At = R.Output.find("events ");
  ASSERT_NE(At, std::string::npos) << Said(R);
  Events = std::atol(R.Output.c_str() + At + 7);
  EXPECT_EQ(static_cast<long>(ReadCsv(Dir / "record.csv").Rows.size()), Events);
}

struct TBaseCase {
  const char* Name;
  const char* Option;      // run's --base, empty for none
  const char* ClientBase;  // the address the client uses
  int Status;
};
void PrintTo(const TBaseCase& C, std::ostream* Os) { *Os << C.Name; }

class Base : public DirectIoTable<TBaseCase> {};

TEST_P(Base, NamesTheAddressServed) {
  const TBaseCase& C = GetParam();
  const std::string Option = *C.Option ? std::string("--base ") + C.Option : "";
  const TShell R = Shell(std::string("export DIRECTIO_BASE=") + C.ClientBase + "; " + Client("strings", Option));
  EXPECT_EQ(R.Status, C.Status) << Said(R);
  if (C.Status == 0) {
    EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
  }
  if (C.Status == 2) {
    EXPECT_TRUE(Has(R.Output, "--base")) << Said(R);
  }
}

INSTANTIATE_TEST_SUITE_P(Addresses, Base,
                         ::testing::Values(TBaseCase{"Default", "", "0x378", 0},
                                           TBaseCase{"Lpt2", "0x278", "0x278", 0},
                                           TBaseCase{"Mda", "0x3BC", "0x3BC", 0},
                                           TBaseCase{"AnotherThanTheProgramUses", "0x278", "0x378", 128 + SIGSEGV},
                                           TBaseCase{"NotAMultipleOfFour", "0x379", "0x379", 2},
                                           TBaseCase{"BelowThePortsRange", "0x80", "0x80", 2},
                                           TBaseCase{"NotANumber", "lpt1", "0x378", 2}),
                         [](const auto& I) { return std::string(I.param.Name); });

// run keeps every privilege from its children: a set-user-ID copy runs as
// the user, with the library, and is served.
TEST_F(DirectIo, ASetUserIdProgramRunsAsTheUserAndIsServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a copy to another user";
  const std::string Copy = Dir / "setuid-client";
  ASSERT_EQ(Shell(std::string("cp ") + DIRECTIO_CLIENT + " " + Copy + " && chown 65534 " + Copy + " && chmod 4755 " +
                  Copy).Status,
            0);
  ::chmod(Dir.Path.c_str(), 0755);
  const TShell R = Shell(Client("identity", "", Copy));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_TRUE(Has(R.Output, "set-user-ID")) << Said(R);
  EXPECT_TRUE(Has(R.Output, "euid " + std::to_string(::geteuid()) + " served 1")) << Said(R);
}

// A static program: run says so before it starts, and starts it.
TEST_F(DirectIo, AStaticProgramIsNamedBeforeItStarts) {
#ifdef DIRECTIO_STATIC
  const std::string Program = DIRECTIO_STATIC;
  const std::string Arguments = "identity";
#else
  if (!Have("busybox")) GTEST_SKIP() << "no static program: libc.a and busybox are both missing";
  const std::string Program = "busybox";
  const std::string Arguments = "echo started";
#endif
  const TShell R = Shell(Client(Arguments, "", Program));
  const auto Note = R.Output.find("statically linked");
  ASSERT_NE(Note, std::string::npos) << Said(R);
  // The program ran after the note, without the library: its ioperm went
  // to the kernel.
  const auto Ran = R.Output.find(Arguments == "identity" ? "ioperm" : "started");
  EXPECT_NE(Ran, std::string::npos) << Said(R);
  EXPECT_LT(Note, Ran) << Said(R);
}

TEST_F(DirectIo, ADynamicProgramGetsNoNote) {
  const TShell R = Shell(Client("identity"));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_FALSE(Has(R.Output, "statically linked") || Has(R.Output, "set-user-ID")) << Said(R);
}

// --- A port only the server reaches ---------------------------------------

// A port that fails every access, as a real one whose device went away.
class TFailingPort : public TIoSpace {
public:
  std::uint8_t In(std::uint16_t) override { throw Exception("the test's port fails every access"); }
  void Out(std::uint16_t, std::uint8_t) override { throw Exception("the test's port fails every access"); }
  std::uint8_t Update(std::uint16_t, std::uint8_t, std::uint8_t) override { return In(0); }
};

// The test process is the run's server, as dalvoctl run is, and starts the
// client with the library as run does.
class RemotePort : public ::testing::Test {
protected:
  void Serve(TIoSpace& Port) {
    TRunServerSetup Setup;
    Setup.Io = &Port;
    Setup.Base = 0x378;
    Setup.Remote = true;
    Setup.DevicePath = "/dev/parport0";
    Server = std::make_unique<TRunServer>(Setup);
    Server->Start();
  }
  // IoBase: the library's variable as run would set it, or not; ClientBase:
  // the address the client's own port I/O uses.
  std::string Client(const std::string& Arguments, const std::string& IoBase = "0x378",
                     const std::string& ClientBase = "0x378") const {
    std::string Preload = DALVO_PRELOAD;
#ifdef DALVO_ASAN_RUNTIME
    Preload += " " DALVO_ASAN_RUNTIME;
#endif
    return "ulimit -c 0; env LD_PRELOAD='" + Preload + "' ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0:handle_segv=0 " +
           "DALVO_VPORT_SHARED=" + Server->SharedPath() + " DALVO_VPORT_IO_BASE='" + IoBase +
           "' DIRECTIO_BASE=" + ClientBase + " timeout -k 5 60 " + DIRECTIO_CLIENT + " " + Arguments;
  }
  TSimIoSpace Port{std::vector<std::uint16_t>{0x378}};  // private: no other process reaches it
  TFailingPort Failing;
  std::unique_ptr<TRunServer> Server;  // stopped before the ports go
};

TEST_F(RemotePort, EveryByteOutComesBackThroughTheServersPort) {
  Serve(Port);
  const TShell R = Shell(Client("table"));
  ASSERT_EQ(R.Status, 0) << Said(R);
  int Lines = 0;
  std::istringstream Out(R.Output);
  for (std::string Line; std::getline(Out, Line);) {
    unsigned V = 0, S = 0;
    if (std::sscanf(Line.c_str(), "%u %u", &V, &S) != 2) continue;
    EXPECT_EQ(S, TSimIoSpace::LoopbackStatus(static_cast<std::uint8_t>(V))) << "byte " << V;
    ++Lines;
  }
  EXPECT_EQ(Lines, 256) << Said(R);
  // The last byte is on the server's port itself.
  EXPECT_EQ(Port.In(0x378), 255);
}

class RemoteForms : public RemotePort, public ::testing::WithParamInterface<const char*> {};

// The forms, the program's own handler, threads sharing the mailboxes,
// handlers' instructions while a ppdev call of their thread waits on one.
TEST_P(RemoteForms, AreServedThroughTheMailboxes) {
  Serve(Port);
  const TShell R = Shell(Client(GetParam()));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_TRUE(Has(R.Output, "ok ")) << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
}

INSTANTIATE_TEST_SUITE_P(Client, RemoteForms,
                         ::testing::Values("widths", "strings", "handler before", "threads 4 2000", "in-handler",
                                           "ppdev-in-handler"),
                         [](const auto& I) { return Identifier(I.param); });

// The library reads DALVO_VPORT_IO_BASE by the rule run checks --base
// with (lpt/hex.h), not by one of its own: a value run would refuse leaves
// the port at 0x378, and bare digits are hex there as on run's command line.
struct TLibraryBase {
  const char* Name;
  const char* Variable;
  const char* Served;  // where the client finds the port
};
void PrintTo(const TLibraryBase& C, std::ostream* Os) { *Os << C.Name; }

class LibraryBase : public RemotePort, public ::testing::WithParamInterface<TLibraryBase> {};

TEST_P(LibraryBase, IsReadByRunsRule) {
  const TLibraryBase& C = GetParam();
  Serve(Port);
  const TShell R = Shell(Client("strings", C.Variable, C.Served));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_TRUE(Has(R.Output, "ok ")) << Said(R);
  EXPECT_FALSE(Has(R.Output, "FAIL")) << Said(R);
}

INSTANTIATE_TEST_SUITE_P(Variable, LibraryBase,
                         ::testing::Values(TLibraryBase{"Lpt2", "0x278", "0x278"},
                                           TLibraryBase{"BareDigitsAreHex", "888", "0x888"},
                                           TLibraryBase{"NotAMultipleOfFour", "0x27A", "0x378"},
                                           TLibraryBase{"MinusOne", "-1", "0x378"},
                                           TLibraryBase{"LeadingSpace", " 0x278", "0x378"},
                                           TLibraryBase{"EcpPastTheIoSpace", "0xFC00", "0x378"}),
                         [](const auto& I) { return std::string(I.param.Name); });

// dalvoctl --io=ppdev run, in this process on a recording port standing in
// for the real one: the program's out and in reach the port through the
// run's server.
class RunOnARealPort : public CtlTest {
protected:
  // run preloads what it finds in LD_PRELOAD after its library: where the
  // library is built with the sanitizers, their runtime, for the client
  // built without them.
  void SetUp() override {
#ifdef DALVO_ASAN_RUNTIME
    ::setenv("LD_PRELOAD", DALVO_ASAN_RUNTIME, 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0:handle_segv=0", 1);
#endif
  }
  void TearDown() override {
#ifdef DALVO_ASAN_RUNTIME
    ::unsetenv("LD_PRELOAD");
#endif
  }
};

TEST_F(RunOnARealPort, MakesTheProgramsPortIoItself) {
  Kind = TBackEndKind::Ppdev;
  const TCtlRun R = RunLine({"--io=ppdev", "run", "--", DIRECTIO_CLIENT, "identity"});
  EXPECT_EQ(R.Status, 0) << R.Err;
  std::vector<std::string> Made;
  for (const TAccess& A : Io.Accesses)
    if (A.Address == 0x378) Made.push_back((A.Kind == TAccess::Write ? "out " : "in ") + std::to_string(A.Value));
  EXPECT_EQ(Made, (std::vector<std::string>{"out 60", "in 60"})) << R.Err;
}

TEST_F(RemotePort, AnAccessTheServersPortFailsReadsAsAnEmptyBusAndIsSaidOnce) {
  Serve(Failing);
  const TShell R = Shell(Client("identity"));
  EXPECT_EQ(R.Status, 0) << Said(R);
  EXPECT_TRUE(Has(R.Output, "served 0")) << Said(R);
  const auto First = R.Output.find("the port failed an access");
  EXPECT_NE(First, std::string::npos) << Said(R);
  EXPECT_EQ(R.Output.find("the port failed an access", First + 1), std::string::npos) << Said(R);
}

}  // namespace
