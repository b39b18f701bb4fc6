// Benchmarks of capture, each beside the bare mechanism it wraps, measured
// in the same run and interleaved repetition by repetition, so that the
// figures that matter are ratios rather than absolute times on a shared
// machine. Prints the medians of the repetitions as "bench: NAME=VALUE UNIT".
//
//   dalvo_capture_bench [--reps N] [--steady-seconds S]
//
// - capture_sim: the sampling thread's loop over the simulated port, as
//   fast as it goes, against a bare loop of the same virtual reads with one
//   clock read each: the time-stamp counter the capture reads, and
//   clock_gettime(CLOCK_MONOTONIC).
// - capture_sim_all_pins: the same with every pin a channel, three
//   registers read per sample, against a bare loop of the same three reads.
// - sim_write: one output write on the simulated port that changes a pin,
//   with nobody counting changes and while a capture counts them.
// - capture_ppdev_standin: the same over the real ppdev back end and a
//   stand-in kernel (ppdev_standin.h), against a bare loop of one ioctl per
//   sample, with and without a clock read.
// - vcd_writer: value changes written per second, to a sink that drops the
//   text, and to /dev/null through the output file; csv_writer: rows of
//   the same capture written per second to the sink.
// - steady_memory: resident memory added by a capture of steady inputs
//   running S seconds (60 by default), polled every 100 ms.
// - record_add: the window's record, cost of adding one tick.
// - record_tick_step: all that the window adds to a tick for its record and
//   its measured period: one clock read, the tick time kept, the record
//   added to.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "clock.h"
#include "tickperiods.h"
#include "ppdev.h"
#include "ppdev_standin.h"
#include "record.h"
#include "sim.h"
#include "writers.h"

namespace {

constexpr std::uint16_t Base = 0x378;
constexpr std::uint16_t StatusAddress = Base + 1;

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V.empty() ? 0 : V[V.size() / 2];
}

void Line(const std::string& Name, double Value, const char* Unit) {
  std::printf("bench: %s=%.*f %s\n", Name.c_str(), Value < 1 ? 3 : Value < 10 ? 2 : 1, Value, Unit);
  std::fflush(stdout);
}

// Seconds a function takes, on the monotonic clock.
double Seconds(const std::function<void()>& F) {
  const std::int64_t T0 = MonotonicNs();
  F();
  return static_cast<double>(MonotonicNs() - T0) / 1e9;
}

// ns per sample of a capture of Samples samples, and the samples it took.
double CaptureNs(TIoSpace& Io, std::uint64_t Samples, bool AllPins = false) {
  TCaptureConfig C;
  C.Base = Base;
  C.Samples = Samples;
  for (std::size_t I = 0; AllPins && I < AllChannels.size(); ++I) C.Channels.push_back(static_cast<int>(I));
  TCapture Capture(Io, C);
  Capture.Start();
  TCaptureResult R = Capture.Wait();
  if (R.Samples != Samples) {
    std::fprintf(stderr, "capture took %llu samples of %llu\n", static_cast<unsigned long long>(R.Samples),
                 static_cast<unsigned long long>(Samples));
    std::exit(1);
  }
  return static_cast<double>(R.RunNs) / static_cast<double>(Samples - 1);
}

// The same reads with one clock read each and nothing else, on a thread of
// its own as the capture's are: the monotonic clock, or the time-stamp
// counter the capture reads instead where it can.
double BareNs(TIoSpace& Io, std::uint64_t Samples, bool Tsc, bool AllRegisters = false) {
  double Ns = 0;
  std::thread T([&] {
    std::uint32_t Last = 0;
    std::int64_t Now = 0;
    const std::int64_t T0 = MonotonicNs();
    for (std::uint64_t I = 0; I < Samples; ++I) {
      Last = Io.In(StatusAddress);
      if (AllRegisters) Last |= static_cast<std::uint32_t>(Io.In(Base)) << 8 | static_cast<std::uint32_t>(Io.In(Base + 2)) << 16;
      Now = Tsc ? static_cast<std::int64_t>(__rdtsc()) : MonotonicNs();
      benchmark::DoNotOptimize(Last);
      benchmark::DoNotOptimize(Now);
    }
    Ns = static_cast<double>(MonotonicNs() - T0) / static_cast<double>(Samples);
  });
  T.join();
  return Ns;
}

// ns per write of a data byte that changes pin 2 each time.
double WriteNs(TIoSpace& Io, std::uint64_t Writes) {
  std::uint8_t D = 0;
  return Seconds([&] {
           for (std::uint64_t I = 0; I < Writes; ++I) Io.Out(Base, D ^= 1);
         }) * 1e9 / static_cast<double>(Writes);
}

// One ioctl per sample on /dev/null, with or without a clock read.
double BareIoctlNs(std::uint64_t Samples, bool Clock) {
  double Ns = 0;
  std::thread T([&] {
    const int Fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    unsigned char V = 0;
    const std::int64_t T0 = MonotonicNs();
    for (std::uint64_t I = 0; I < Samples; ++I) {
      benchmark::DoNotOptimize(::ioctl(Fd, PPRSTATUS, &V));
      if (Clock) benchmark::DoNotOptimize(MonotonicNs());
    }
    Ns = static_cast<double>(MonotonicNs() - T0) / static_cast<double>(Samples);
    ::close(Fd);
  });
  T.join();
  return Ns;
}

class TNullSink : public TSink {
public:
  void Put(std::string_view Chunk, const std::vector<TValidPoint>&) override { Bytes += Chunk.size(); }
  std::uint64_t Bytes = 0;
};

// N changes 1 us apart; each flips one or two of the five status pins.
TCaptureResult ManyChanges(std::uint64_t N, std::uint64_t& ValueChanges) {
  TCaptureResult R;
  for (std::size_t I = 0; I < StatusChannelCount; ++I) R.Channels.push_back(static_cast<int>(I));
  R.Changes = TChangeStore(std::size_t(1) << 30);
  R.PeriodNs = 1'000;
  R.Scheduled = true;
  TSampleWord W = 0;
  ValueChanges = 0;
  for (std::uint64_t I = 0; I < N; ++I) {
    const TSampleWord Flip = static_cast<TSampleWord>((I % 3 == 0 ? 0x48 : 0x10) << (I % 2));
    if (I > 0) ValueChanges += static_cast<std::uint64_t>(__builtin_popcount(Flip & 0xF8));
    W = static_cast<TSampleWord>(I == 0 ? 0 : W ^ (Flip & 0xF8));
    R.Changes.Push({I, static_cast<std::int64_t>(I) * 1'000, W});
  }
  R.Samples = R.Reads = N;
  R.EndNs = R.RunNs = static_cast<std::int64_t>(N - 1) * 1'000;
  return R;
}

long ResidentKb() {
  std::ifstream In("/proc/self/statm");
  long Size = 0, Resident = 0;
  In >> Size >> Resident;
  return Resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  int Reps = 5;
  double SteadySeconds = 60;
  for (int I = 1; I + 1 < argc; I += 2) {
    if (!std::strcmp(argv[I], "--reps")) Reps = std::atoi(argv[I + 1]);
    else if (!std::strcmp(argv[I], "--steady-seconds")) SteadySeconds = std::atof(argv[I + 1]);
  }

  // Memory first, while the heap is fresh: steady inputs must cost nothing per sample.
  {
    TSimIoSpace Sim({Base});
    TCaptureConfig C;
    C.Base = Base;
    C.DurationNs = static_cast<std::int64_t>(SteadySeconds * 1e9);
    const long Before = ResidentKb();
    TCapture Capture(Sim, C);
    Capture.Start();
    long Peak = Before;
    while (Capture.Progress().ElapsedNs < C.DurationNs) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      Peak = std::max(Peak, ResidentKb());
    }
    const TCaptureResult R = Capture.Wait();
    Peak = std::max(Peak, ResidentKb());
    Line("steady_memory_added", static_cast<double>(Peak - Before), "kB");
    Line("steady_memory_seconds", static_cast<double>(R.RunNs) / 1e9, "s");
    Line("steady_memory_samples", static_cast<double>(R.Samples) / 1e6, "M");
  }

  std::map<std::string, std::vector<double>> F;
  TSimIoSpace Sim({Base});
  const std::string ProcRoot = MakeStandInProcRoot();
  TStandInPpdev StandIn;
  TPpdevConfig PC;
  PC.ProcRoot = ProcRoot;
  PC.Addresses = {Base};
  PC.System = &StandIn;
  TPpdevIoSpace Ppdev(PC);
  TSampleRecord Record;
  constexpr std::uint64_t SimSamples = 20'000'000, PpdevSamples = 1'000'000, RecordTicks = 20'000'000;
  constexpr int PpdevTurns = 20;
  std::uint64_t ValueChanges = 0;
  const TCaptureResult Changes = ManyChanges(4'000'000, ValueChanges);

  for (int Rep = 0; Rep < Reps; ++Rep) {
    F["capture_sim"].push_back(CaptureNs(Sim, SimSamples));
    F["capture_sim_bare_tsc"].push_back(BareNs(Sim, SimSamples, true));
    F["capture_sim_bare_monotonic"].push_back(BareNs(Sim, SimSamples, false));
    F["capture_sim_all_pins"].push_back(CaptureNs(Sim, SimSamples, true));
    F["capture_sim_all_pins_bare_tsc"].push_back(BareNs(Sim, SimSamples, true, true));
    {
      TSimIoSpace Writer({Base});
      F["sim_write_unwatched"].push_back(WriteNs(Writer, SimSamples));
    }
    {
      TSimIoSpace Writer({Base});
      TIoSpace::TToggleCounts Counts;
      Writer.CountToggles(Base, Counts);
      F["sim_write_watched"].push_back(WriteNs(Writer, SimSamples));
    }
    // A system call's cost drifts with the load within a second: the three
    // loops take turns in short stretches, and each figure is their mean.
    double Ours = 0, Bare = 0, BareClock = 0;
    for (int Turn = 0; Turn < PpdevTurns; ++Turn) {
      Ours += CaptureNs(Ppdev, PpdevSamples / PpdevTurns);
      Bare += BareIoctlNs(PpdevSamples / PpdevTurns, false);
      BareClock += BareIoctlNs(PpdevSamples / PpdevTurns, true);
    }
    F["capture_ppdev"].push_back(Ours / PpdevTurns);
    F["capture_ppdev_bare_ioctl"].push_back(Bare / PpdevTurns);
    F["capture_ppdev_bare_ioctl_clock"].push_back(BareClock / PpdevTurns);

    TNullSink Null;
    F["vcd_writer"].push_back(Seconds([&] { WriteVcd(Changes, {"2026-12-15T10:00:00"}, Null); }));
    F["csv_writer"].push_back(Seconds([&] { WriteCsv(Changes, {"2026-12-15T10:00:00"}, Null); }));
    F["vcd_writer_file"].push_back(Seconds([&] {
      TOutputFile File("/dev/null");
      WriteVcd(Changes, {"2026-12-15T10:00:00"}, File);
      File.Close();
    }));

    Record.Clear();
    F["record_add"].push_back(Seconds([&] {
      for (std::uint64_t I = 0; I < RecordTicks; ++I) Record.Add(static_cast<std::int64_t>(I), static_cast<std::uint8_t>(I));
      benchmark::ClobberMemory();
    }) * 1e9 / RecordTicks);
    Record.Clear();
    TTickPeriods Periods;
    F["record_tick_step"].push_back(Seconds([&] {
      for (std::uint64_t I = 0; I < RecordTicks / 4; ++I) {
        const std::int64_t Now = MonotonicNs();
        Periods.Add(Now);
        Record.Add(Now, static_cast<std::uint8_t>(I));
      }
      benchmark::ClobberMemory();
    }) * 1e9 / (RecordTicks / 4));
  }
  std::filesystem::remove_all(ProcRoot);

  const double Sim_ = Median(F["capture_sim"]), SimBare = Median(F["capture_sim_bare_tsc"]),
               SimBareMono = Median(F["capture_sim_bare_monotonic"]);
  Line("capture_sim_rate", 1e3 / Sim_, "M samples/s");
  Line("capture_sim_per_sample", Sim_, "ns");
  Line("capture_sim_bare_tsc_per_sample", SimBare, "ns");
  Line("capture_sim_bare_monotonic_per_sample", SimBareMono, "ns");
  Line("capture_sim_ratio", Sim_ / SimBare, "x of the bare loop with the same clock");
  Line("capture_sim_ratio_monotonic", Sim_ / SimBareMono, "x of the bare loop with clock_gettime");
  const double All = Median(F["capture_sim_all_pins"]), AllBare = Median(F["capture_sim_all_pins_bare_tsc"]);
  Line("capture_sim_all_pins_rate", 1e3 / All, "M samples/s");
  Line("capture_sim_all_pins_ratio", All / AllBare, "x of the bare loop of three reads with the same clock");
  Line("sim_write_unwatched", Median(F["sim_write_unwatched"]), "ns per write changing a pin");
  Line("sim_write_watched", Median(F["sim_write_watched"]), "ns per write changing a pin, changes counted");
  const double Pp = Median(F["capture_ppdev"]), PpBare = Median(F["capture_ppdev_bare_ioctl"]),
               PpBareClock = Median(F["capture_ppdev_bare_ioctl_clock"]);
  Line("capture_ppdev_standin_rate", 1e3 / Pp, "M samples/s");
  Line("capture_ppdev_standin_bare_ioctl_rate", 1e3 / PpBare, "M samples/s");
  Line("capture_ppdev_standin_bare_ioctl_clock_rate", 1e3 / PpBareClock, "M samples/s");
  Line("capture_ppdev_standin_rate_ratio", PpBare / Pp, "x of the bare ioctl loop");
  Line("capture_ppdev_standin_rate_ratio_clock", PpBareClock / Pp, "x of the bare ioctl+clock loop");
  Line("vcd_writer_rate", static_cast<double>(ValueChanges) / Median(F["vcd_writer"]) / 1e6, "M value changes/s");
  Line("vcd_writer_file_rate", static_cast<double>(ValueChanges) / Median(F["vcd_writer_file"]) / 1e6, "M value changes/s");
  Line("csv_writer_rate", static_cast<double>(Changes.Samples) / Median(F["csv_writer"]) / 1e6, "M rows/s");
  Line("record_add", Median(F["record_add"]), "ns per tick");
  Line("record_tick_step", Median(F["record_tick_step"]), "ns per tick");
  return 0;
}
