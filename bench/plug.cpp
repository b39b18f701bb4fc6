// A register write on the shared simulated port that clocks a JTAG chain,
// beside a plain write on the same port with the loopback plug, in one run:
// the port is the bench's own (a register file in a fresh folder), the
// chain is on a Wiggler's lines and sits in Shift-DR, and every write
// flips TCK with TMS and TDI held, so that every rising edge shifts the
// chain. The plain write writes the same two bytes in turn.
//
// Beside them, the parts a plug write adds to the plain one, each alone:
// a lock and unlock of the shared memory's robust lock (io/robustlock.h),
// as the port's plug lock is, the clock read that every step takes, and the
// plug's StepPlug on an image of this process's own memory.
//
// Prints "bench: NAME=VALUE UNIT" lines from the medians of the
// repetitions; the goal is a plug write within 3x of a plain one.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "clock.h"
#include "error.h"
#include "plug.h"
#include "hd44780.h"
#include "jtag.h"
#include "printer.h"
#include "spiflash.h"
#include "plugfile.h"
#include "plugload.h"
#include "robustlock.h"
#include "sim.h"
#include "simplug.h"

namespace {

constexpr std::uint16_t Base = 0x378, StatusAddress = Base + 1;

// The Wiggler's lines (plug/presets.cpp): TMS D1, TCK D2, TDI D3, nTRST D4;
// TDO on Busy, which the status register shows inverted.
constexpr std::uint8_t Tms = 0x02, Tck = 0x04, Tdi = 0x08, Trst = 0x10;

// One TAP, and the two of data/plugs/openocd-wiggler.toml.
const char* const OneTap = R"([[jtag]]
cable = "wiggler"
taps = [ { idcode = 0x05045093, ir = 8, bsr = 25 } ]
)";
const char* const TwoTaps = R"([[jtag]]
cable = "wiggler"
taps = [ { idcode = 0x05045093, ir = 8, bsr = 25 }, { idcode = 0x01414093, ir = 6, bsr = 599 } ]
)";

std::string Dir;                        // the port's folder
std::unique_ptr<TSimIoSpace> Port;      // shared, through the file in Dir

// Test-Logic-Reset, then Shift-DR with IDCODE selected: the chain's IDCODEs
// come out first, the one nearest TDO first. False when they don't. Cycle
// makes one TCK cycle as a bit-banging tool does (TCK low with TMS and TDI,
// TDO read, TCK high) and returns TDO.
template <class TCycle>
bool ToShiftDr(TCycle Cycle, std::uint32_t Nearest) {
  for (int I = 0; I < 5; ++I) Cycle(true, false);
  for (const bool T : {false, true, false, false}) Cycle(T, false);
  std::uint32_t Bits = 0;
  for (int I = 0; I < 32; ++I) Bits |= static_cast<std::uint32_t>(Cycle(false, true)) << I;
  return Bits == Nearest;
}

std::uint8_t Lines(bool TmsHigh, bool TdiHigh) {
  return static_cast<std::uint8_t>(Trst | (TmsHigh ? Tms : 0) | (TdiHigh ? Tdi : 0));
}

void PlainWrite(benchmark::State& State) {
  ClearPlug(*Port, Base);
  std::uint8_t D = Trst | Tdi;
  for (auto _ : State) Port->Out(Base, D ^= Tck);
}

void PlugWrite(benchmark::State& State, const TPlugSpec* Spec) {
  LoadPlug(*Port, Base, *Spec);
  const auto Cycle = [](bool TmsHigh, bool TdiHigh) {
    Port->Out(Base, Lines(TmsHigh, TdiHigh));
    const int Tdo = (Port->In(StatusAddress) & 0x80) ? 0 : 1;  // Busy shows inverted
    Port->Out(Base, Lines(TmsHigh, TdiHigh) | Tck);
    return Tdo;
  };
  if (!ToShiftDr(Cycle, 0x05045093)) {
    State.SkipWithError("the chain did not answer with its IDCODE");
    return;
  }
  std::uint8_t D = Trst | Tdi;
  for (auto _ : State) Port->Out(Base, D ^= Tck);
}

// The port's plug lock alone, in shared memory as in the register file.
void RobustLockUnlock(benchmark::State& State) {
  void* Map = ::mmap(nullptr, sizeof(TRobustLock), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  auto* Lock = static_cast<TRobustLock*>(Map);
  for (auto _ : State) {
    benchmark::DoNotOptimize(RobustLock(*Lock));
    RobustUnlock(*Lock);
  }
  ::munmap(Map, sizeof(TRobustLock));
}

void ClockRead(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(MonotonicNs());
}

// StepPlug on an image of this process's own, the chain in Shift-DR.
void StepOnly(benchmark::State& State, const TPlugSpec* Spec) {
  auto Image = std::make_unique<TPlugImage>();
  ComposePlug(*Spec, *Image);
  std::uint64_t Now = static_cast<std::uint64_t>(MonotonicNs());
  const auto Step = [&](std::uint8_t D) { return StepPlug(*Image, D, 0x0C, ++Now, {}); };
  const auto Cycle = [&](bool TmsHigh, bool TdiHigh) {
    const int Tdo = (Step(Lines(TmsHigh, TdiHigh)).Status & 0x80) ? 0 : 1;
    Step(Lines(TmsHigh, TdiHigh) | Tck);
    return Tdo;
  };
  if (!ToShiftDr(Cycle, 0x05045093)) {
    State.SkipWithError("the chain did not answer with its IDCODE");
    return;
  }
  std::uint8_t D = Trst | Tdi;
  for (auto _ : State) benchmark::DoNotOptimize(Step(D ^= Tck));
}

class TSummaryReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& Reports) override {
    ConsoleReporter::ReportRuns(Reports);
    for (const Run& R : Reports) {
      if (R.error_occurred) Failed = true;
      const bool Median = R.run_type == Run::RT_Aggregate && R.aggregate_name == "median";
      const bool Single = R.run_type == Run::RT_Iteration && R.repetitions <= 1;
      if (Median || Single) Ns[R.run_name.function_name] = R.GetAdjustedCPUTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");
    const double Plain = Get("PortWrite/plain");
    Line("plug_write_plain", Plain, "ns");
    for (const char* Taps : {"jtag_1tap", "jtag_2tap"}) {
      const double Plug = Get(std::string("PortWrite/") + Taps);
      Line(std::string("plug_write_") + Taps, Plug, "ns");
      if (Plain > 0 && Plug > 0)
        Line(std::string("plug_write_") + Taps + "_ratio", Plug / Plain, "x of a plain write (goal <= 3)");
    }
    const double Lock = Get("Part/robust_lock_unlock"), Clock = Get("Part/clock_read"),
                 Step = Get("Part/step_plug_2tap"), Two = Get("PortWrite/jtag_2tap");
    Line("plug_write_part_robust_lock_unlock", Lock, "ns");
    Line("plug_write_part_clock_read", Clock, "ns");
    Line("plug_write_part_step_plug_2tap", Step, "ns");
    // What the port's own work under the lock adds (its stores, the plug's
    // mapping check), as the difference.
    if (Plain > 0 && Two > 0 && Lock > 0 && Clock > 0 && Step > 0)
      Line("plug_write_part_rest_2tap", Two - Plain - Lock - Clock - Step, "ns");
  }

  bool Failed = false;

private:
  double Get(const std::string& Name) const {
    const auto It = Ns.find(Name);
    return It == Ns.end() ? 0 : It->second;
  }
  // A figure whose benchmark was filtered out is left out.
  static void Line(const std::string& Name, double Value, const char* Unit) {
    if (Value == 0) return;
    std::printf("bench: %s=%.*f %s\n", Name.c_str(), Value < 1 ? 3 : Value < 10 ? 2 : 1, Value, Unit);
  }
  std::map<std::string, double> Ns;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string Pattern = DefaultSimDir() + "/dalvo-plugbench-XXXXXX";
  if (!::mkdtemp(Pattern.data())) {
    std::fprintf(stderr, "dalvo_plug_bench: %s: %s\n", Pattern.c_str(), std::strerror(errno));
    return 1;
  }
  Dir = Pattern;
  InstallPlugs();
  int Status = 0;
  try {
    const TPlugSpec One = ParsePlug(OneTap, Dir + "/plug.toml"), Two = ParsePlug(TwoTaps, Dir + "/plug.toml");
    Port = std::make_unique<TSimIoSpace>(std::vector<std::uint16_t>{Base}, SimFilePath(Dir, "bench"));
    benchmark::RegisterBenchmark("PortWrite/plain", PlainWrite);
    benchmark::RegisterBenchmark("PortWrite/jtag_1tap", PlugWrite, &One);
    benchmark::RegisterBenchmark("PortWrite/jtag_2tap", PlugWrite, &Two);
    benchmark::RegisterBenchmark("Part/robust_lock_unlock", RobustLockUnlock);
    benchmark::RegisterBenchmark("Part/clock_read", ClockRead);
    benchmark::RegisterBenchmark("Part/step_plug_2tap", StepOnly, &Two);
    TSummaryReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    benchmark::Shutdown();
    Status = Reporter.Failed ? 1 : 0;
    ClearPlug(*Port, Base);
    Port.reset();
  } catch (const Exception& E) {
    std::fprintf(stderr, "dalvo_plug_bench: %s\n", E.what());
    Status = 1;
  }
  std::filesystem::remove_all(Dir);
  return Status;
}
