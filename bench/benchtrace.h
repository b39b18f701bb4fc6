// The benchmark trace of a whole run of the program, built only into the
// bench-only dalvo_traced, which starts the windows through the same entry
// as dalvo and writes the trace to DALVO_BENCH_TRACE=<file>. It presses
// start by itself after an idle stretch, records the start time of every
// timer tick, the process's CPU time at each phase boundary and the moment
// the main window's first paint is done, closes the main window after the
// sampling stretch and writes the record to the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DalvoProject.h"
#include "benchclock.h"

class TBenchTrace : public TRunWatch {
public:
  // Ticks skipped after the first paint, idle ticks measured, then ticks
  // measured with sampling on.
  static constexpr int WarmTicks = 200;
  static constexpr int IdleTicks = 2000;
  static constexpr int SampleTicks = 5000;

  // Null when DALVO_BENCH_TRACE is not set. Opens the file at once and
  // throws Exception when it can't, so a bad path fails before any window.
  static std::unique_ptr<TBenchTrace> FromEnvironment();
  ~TBenchTrace() override;

  // Wraps the main window's tick handler and watches its paints.
  void Started(TDalvoForm1& Form) override;
  // Writes the record; empty on success, else why it failed.
  std::string Ended() override;

private:
  enum TPhase : std::uint8_t { Warm, Idle, Sample, Done };
  using TMark = TBenchMark;
  TBenchTrace(std::FILE* File, std::string Path) : File(File), Path(std::move(Path)) {}
  void Tick();
  static TMark Now() { return BenchNow(); }

  std::FILE* File;
  std::string Path;
  TDalvoForm1* Form = nullptr;
  std::int64_t FirstPaint = 0;
  TPhase Phase = Warm;
  int PhaseTicks = 0;
  TMark IdleStart{}, IdleEnd{}, SampleStart{}, SampleEnd{};
  std::vector<std::int64_t> IdleTimes, SampleTimes;
};
