// Micro-benchmarks of the register operations and the timer ticks, run on
// the real main window (offscreen, hidden) over each back end that runs on
// any machine. Each is paired with the bare mechanism its back end wraps,
// measured in the same run, so that the cost of our layers is a difference
// and a ratio, not an absolute figure from a noisy shared machine. At the
// end one "bench: NAME=VALUE UNIT" line per figure, from the medians of the
// repetitions.
//
// Back ends: sim, recording, and ppdev over a stand-in for the kernel: the
// real ppdev code with its TPpdevSystem answering every ioctl itself after
// making the same ioctl on /dev/null, which the kernel refuses. So the stand-
// in pays one real system call where the driver would, and counts the calls.
// The driver's own work (a port read is about 1 µs on real hardware) is not
// in it. Direct port I/O needs ioperm, which not every kernel has.
//
// Beside them, the simulated port's bare data writes: with and without a
// rising edge of nAck to count, and with a thread waiting for the edges.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dalvo.h"
#include "forms.h"
#include "interface.h"
#include "pins.h"
#include "ppdev.h"
#include "ppdev_standin.h"
#include "recording.h"
#include "sim.h"
#include "trace.h"

namespace {

constexpr std::uint16_t Base = 0x378;
constexpr std::size_t TrimAt = 4096;  // recorded accesses kept before the list is emptied
constexpr std::uint32_t MidSweepColumn = 200;

std::string ProcRoot;  // a fake /proc with parport0 at 0x378, for the ppdev stand-in

// ---- our layers: the main window over one back end

struct TRig {
  explicit TRig(const std::string& BackEnd) {
    if (BackEnd == "sim") {
      Io = std::make_unique<TSimIoSpace>(std::vector<std::uint16_t>{Base});
    } else if (BackEnd == "recording" || BackEnd == "recording_edges") {
      auto R = std::make_unique<TRecordingIoSpace>();
      Recording = R.get();
      // Every read flips all five inputs: each tick draws five edges and
      // changes five check boxes, the most a tick can do.
      if (BackEnd == "recording_edges")
        R->OnRead = [Flip = false](std::uint16_t) mutable { return (Flip = !Flip) ? 0x00 : 0xF8; };
      Io = std::move(R);
    } else {
      Ppdev = std::make_unique<TStandInPpdev>();
      TPpdevConfig Config;
      Config.ProcRoot = ProcRoot;
      Config.Addresses = {CandidateAddresses.begin(), CandidateAddresses.end()};
      Config.System = Ppdev.get();
      Io = std::make_unique<TPpdevIoSpace>(Config);
    }
    Form = new TDalvoForm1(Application, *Io);
    Form->FormCreate(nullptr);
    Form->SelectBaseAddress(Base);
  }
  ~TRig() { delete Form; }
  void Trim() {
    if (Recording && Recording->Accesses.size() >= TrimAt) Recording->Accesses.clear();
  }
  std::uint64_t Calls() const { return Ppdev ? Ppdev->Calls : 0; }

  std::unique_ptr<TStandInPpdev> Ppdev;  // outlives the back end that calls it
  std::unique_ptr<TIoSpace> Io;
  TRecordingIoSpace* Recording = nullptr;
  TDalvoForm1* Form = nullptr;
};

// ---- the bare mechanisms, with the register known at compile time

struct TRawSim {
  volatile std::uint8_t Registers[3] = {0, 0x7F, 0};
  std::uint8_t In(unsigned Offset) { return Registers[Offset]; }
  void Out(unsigned Offset, std::uint8_t Value) { Registers[Offset] = Value; }
  void Trim() {}
};

struct TRawRecording {
  TRawRecording() { Log.reserve(TrimAt); }
  std::vector<TAccess> Log;
  std::array<std::uint8_t, 3> Image{0xFF, 0xFF, 0xFF};
  std::uint8_t In(unsigned Offset) {
    const std::uint8_t V = Image[Offset];
    Log.push_back(R(static_cast<std::uint16_t>(Base + Offset), V));
    return V;
  }
  void Out(unsigned Offset, std::uint8_t Value) { Log.push_back(W(static_cast<std::uint16_t>(Base + Offset), Value)); }
  void Trim() {
    if (Log.size() >= TrimAt) Log.clear();
  }
};

struct TRawPpdev {
  TRawPpdev() : Fd(::open("/dev/null", O_RDWR | O_CLOEXEC)) {}
  ~TRawPpdev() { ::close(Fd); }
  int Fd;
  std::uint8_t In(unsigned Offset) {
    static constexpr unsigned long Requests[] = {PPRDATA, PPRSTATUS, PPRCONTROL};
    unsigned char V = 0x7F;
    benchmark::DoNotOptimize(::ioctl(Fd, Requests[Offset], &V));
    return V;
  }
  void Out(unsigned Offset, std::uint8_t Value) {
    unsigned char B = Value;
    benchmark::DoNotOptimize(::ioctl(Fd, Offset == 0 ? PPWDATA : PPWCONTROL, &B));
  }
  void Trim() {}
};

// ---- the operations

enum class TOp { ReadStatus, WriteOutputs, SetOutputPin, TickMidSweep, TickColumn0 };

struct TOpInfo {
  TOp Op;
  const char* Name;     // benchmark name
  const char* Key;      // summary name
  int Accesses;         // register accesses per operation
  bool Tick;
};

constexpr TOpInfo Ops[] = {
    {TOp::ReadStatus, "ReadStatus", "read_status", 1, false},
    {TOp::WriteOutputs, "WriteOutputs", "write_outputs", 2, false},
    {TOp::SetOutputPin, "SetOutputPin", "set_output_pin", 2, false},
    {TOp::TickMidSweep, "TickMidSweep", "tick_mid_sweep", 1, true},
    {TOp::TickColumn0, "TickColumn0", "tick_column0", 2, true},
};

struct TBackEndInfo {
  const char* Name;
  const char* Key;
};

constexpr TBackEndInfo BackEnds[] = {{"sim", "sim"}, {"recording", "recording"}, {"ppdev-standin", "ppdev_standin"}};

void SetCallCounter(benchmark::State& State, std::uint64_t Calls, int Accesses) {
  State.counters["calls_per_access"] =
      static_cast<double>(Calls) / (static_cast<double>(State.iterations()) * Accesses);
}

void RunOurs(benchmark::State& State, std::string BackEnd, TOpInfo Info) {
  TRig Rig(BackEnd);
  TDalvoForm1& F = *Rig.Form;
  const std::uint16_t Status = RegisterAddress(Base, TRegister::Status);
  if (Info.Tick) F.InputOnButtonClick(nullptr);
  const std::uint64_t Calls = Rig.Calls();
  switch (Info.Op) {
    case TOp::ReadStatus:
      for (auto _ : State) {
        F.ReadStatus(Status);
        benchmark::DoNotOptimize(F.Levels);
        Rig.Trim();
      }
      break;
    case TOp::WriteOutputs:
      for (auto _ : State) {
        F.WriteOutputs();
        Rig.Trim();
      }
      break;
    case TOp::SetOutputPin:
      for (auto _ : State) {
        F.SetOutputPin(2);
        Rig.Trim();
      }
      break;
    case TOp::TickMidSweep:
    case TOp::TickColumn0: {
      const std::uint32_t Column = Info.Op == TOp::TickColumn0 ? 0 : MidSweepColumn;
      for (auto _ : State) {
        F.SweepColumn = Column;
        F.Timer1Timer(F.Timer1);
        Rig.Trim();
      }
      // A tick that drew nothing would make a fine figure of nothing.
      if (F.SweepColumn != Column + 1 || !F.Timer1->GetEnabled()) State.SkipWithError("the tick did not sample");
      break;
    }
  }
  if (Rig.Ppdev) SetCallCounter(State, Rig.Calls() - Calls, Info.Accesses);
}

template <class TRaw>
void RunRaw(benchmark::State& State, TOpInfo Info) {
  TRaw M;
  std::array<std::uint8_t, InputPins.size()> Levels{};
  std::uint8_t Data = 0, Control = IdleValue(TRegister::Control);
  const auto ReadStatus = [&] {
    const std::uint8_t S = M.In(1);
    for (std::size_t C = 0; C < InputPins.size(); ++C) Levels[C] = DecodeInput(InputPins[C], S);
  };
  // The least a sampling tick can do: read, and set one pixel per trace.
  QImage Image(TraceWidth, TraceHeight, QImage::Format_RGB32);
  Image.fill(0xFFFFFFFF);
  auto* Bits = reinterpret_cast<QRgb*>(Image.bits());
  const auto PlotColumn = [&](std::uint32_t Column) {
    for (std::size_t C = 0; C < InputPins.size(); ++C)
      Bits[TraceY(InputPins[C].TraceRow, Levels[C]) * TraceWidth + TraceX(Column)] = 0xFF000000;
  };
  switch (Info.Op) {
    case TOp::ReadStatus:
      for (auto _ : State) {
        ReadStatus();
        benchmark::DoNotOptimize(Levels);
        M.Trim();
      }
      break;
    case TOp::WriteOutputs:
      for (auto _ : State) {
        M.Out(0, Data);
        M.Out(2, Control);
        M.Trim();
      }
      break;
    case TOp::SetOutputPin:
      for (auto _ : State) {
        Data = static_cast<std::uint8_t>(Data + 1);
        M.Out(0, Data);
        M.Out(2, Control);
        M.Trim();
      }
      break;
    case TOp::TickMidSweep:
      for (auto _ : State) {
        ReadStatus();
        PlotColumn(MidSweepColumn);
        benchmark::ClobberMemory();
        M.Trim();
      }
      break;
    case TOp::TickColumn0:
      for (auto _ : State) {
        std::fill_n(Bits, TraceWidth * TraceHeight, 0xFFFFFFFF);
        ReadStatus();
        ReadStatus();
        PlotColumn(0);
        benchmark::ClobberMemory();
        M.Trim();
      }
      break;
  }
}

// ---- the simulated port's writes, with and without an nAck edge

// One write of the data register per iteration on a port shared through a
// file, as the window and dalvoctl have it: D0 (pin 2) flipping, which
// leaves nAck alone, or D3 (pin 5, looped back to nAck) flipping, a rising
// edge every other write, counted where it is made. Nobody waits, so neither
// may cost a system call; with Waiter, a thread sleeps waiting for the edges
// as the virtual port's watcher does, and each edge pays for its wake-up.
void RunSimWrite(benchmark::State& State, std::uint8_t Flip, bool Waiter) {
  char Dir[] = "/tmp/dalvo-bench-XXXXXX";
  if (!::mkdtemp(Dir)) {
    State.SkipWithError("mkdtemp failed");
    return;
  }
  {
    TSimIoSpace Sim({Base}, SimFilePath(Dir, "bench"));
    std::atomic<bool> Stop{false};
    std::thread Watcher;
    if (Waiter)
      Watcher = std::thread([&] {
        std::uint32_t Seen = 0;
        while (!Stop && Sim.AckRises(Base, Seen)) Sim.WaitAckRise(Base, Seen, 100'000'000);
      });
    std::uint8_t D = 0;
    for (auto _ : State) Sim.Out(Base, D ^= Flip);
    benchmark::DoNotOptimize(Sim.In(Base));
    Stop = true;
    if (Watcher.joinable()) {
      Sim.WakeAckWaiters(Base);
      Watcher.join();
    }
  }
  std::filesystem::remove_all(Dir);
}

void RegisterAll() {
  for (const TOpInfo& Op : Ops) {
    for (const TBackEndInfo& B : BackEnds) {
      const std::string Name = std::string(Op.Name) + "/" + B.Name;
      benchmark::RegisterBenchmark(Name.c_str(), RunOurs, std::string(B.Name), Op);
      const std::string Raw = Name + "/raw";
      if (std::string(B.Name) == "sim") benchmark::RegisterBenchmark(Raw.c_str(), RunRaw<TRawSim>, Op);
      else if (std::string(B.Name) == "recording") benchmark::RegisterBenchmark(Raw.c_str(), RunRaw<TRawRecording>, Op);
      else benchmark::RegisterBenchmark(Raw.c_str(), RunRaw<TRawPpdev>, Op);
    }
  }
  benchmark::RegisterBenchmark("TickMidSweepEdges/recording", RunOurs, std::string("recording_edges"),
                               TOpInfo{TOp::TickMidSweep, "TickMidSweepEdges", "tick_mid_sweep_edges", 1, true});
  benchmark::RegisterBenchmark("SimWrite/no_ack_edge", RunSimWrite, std::uint8_t{0x01}, false);
  // The data line the plug ties to nAck, found through the plug itself.
  std::uint8_t AckLine = 0;
  for (const TInputPin& In : InputPins)
    for (int Bit = 0; In.Pin == FindPin("nAck") && Bit < 8; ++Bit)
      if (DecodeInput(In, TSimIoSpace::LoopbackStatus(static_cast<std::uint8_t>(1u << Bit))) !=
          DecodeInput(In, TSimIoSpace::LoopbackStatus(0)))
        AckLine = static_cast<std::uint8_t>(1u << Bit);
  benchmark::RegisterBenchmark("SimWrite/ack_edges", RunSimWrite, AckLine, false);
  benchmark::RegisterBenchmark("SimWrite/ack_edges_waited", RunSimWrite, AckLine, true);
}

// ---- the summary

class TSummaryReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& Reports) override {
    ConsoleReporter::ReportRuns(Reports);
    for (const Run& R : Reports) {
      if (R.error_occurred) Failed = true;
      // The median of the repetitions; a single run stands for itself.
      const bool Median = R.run_type == Run::RT_Aggregate && R.aggregate_name == "median";
      const bool Single = R.run_type == Run::RT_Iteration && R.repetitions <= 1;
      if (!Median && !Single) continue;
      TFigure& F = Figures[R.run_name.function_name];
      F.CpuNs = R.GetAdjustedCPUTime();  // every benchmark here reports in ns
      if (const auto It = R.counters.find("calls_per_access"); It != R.counters.end()) F.Calls = It->second.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");
    for (const TOpInfo& Op : Ops) {
      for (const TBackEndInfo& B : BackEnds) {
        const std::string Name = std::string(Op.Name) + "/" + B.Name;
        const std::string Key = std::string(Op.Key) + "_" + B.Key;
        const auto Ours = Figures.find(Name), Raw = Figures.find(Name + "/raw");
        if (Ours == Figures.end() || Raw == Figures.end()) continue;
        const double O = Ours->second.CpuNs, W = Raw->second.CpuNs;
        if (Op.Tick) {
          Line(Key, O / 1000, "us");
          Line(Key + "_raw", W / 1000, "us");
        } else {
          Line(Key, O, "ns");
          Line(Key + "_raw", W, "ns");
          Line(Key + "_overhead", (O - W) / Op.Accesses, "ns/access");
        }
        Line(Key + "_ratio", W > 0 ? O / W : 0, "x");
        if (Ours->second.Calls >= 0 && !Op.Tick) Line(Key + "_calls", Ours->second.Calls, "per access");
      }
    }
    if (const auto It = Figures.find("TickMidSweepEdges/recording"); It != Figures.end())
      Line("tick_mid_sweep_edges_recording", It->second.CpuNs / 1000, "us");
    for (const char* Kind : {"no_ack_edge", "ack_edges", "ack_edges_waited"})
      if (const auto It = Figures.find(std::string("SimWrite/") + Kind); It != Figures.end())
        Line(std::string("sim_write_") + Kind, It->second.CpuNs, "ns");
  }

  bool Failed = false;

private:
  struct TFigure {
    double CpuNs = 0;
    double Calls = -1;
  };
  static void Line(const std::string& Name, double Value, const char* Unit) {
    std::printf("bench: %s=%.*f %s\n", Name.c_str(), Value < 1 ? 3 : Value < 10 ? 2 : 1, Value, Unit);
  }
  std::map<std::string, TFigure> Figures;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The canvas, the check boxes and the timer are Qt's; no screen is needed.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ProcRoot = MakeStandInProcRoot();
  int Failed = 0;
  {
    TApplication App(argc, argv);
    App.Initialize();
    App.OnShowError = [&Failed](const std::string& Text, const std::string&) {
      std::fprintf(stderr, "error: %s\n", Text.c_str());
      Failed = 1;
    };
    RegisterAll();
    TSummaryReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    benchmark::Shutdown();
    if (Reporter.Failed) Failed = 1;
  }
  std::filesystem::remove_all(ProcRoot);
  return Failed;
}
