// The two clocks of a benchmark trace, read together: the program's
// monotonic clock, shared by every process of the machine, and the
// process's CPU time. Used by the traced run of the program and by the bare
// timer it is measured against.
#pragma once

#include <sys/resource.h>

#include <cstdint>

#include "clock.h"

struct TBenchMark {
  std::int64_t Time;     // MonotonicNs()
  std::int64_t CpuTime;  // user + system of the process, µs
};

inline TBenchMark BenchNow() {
  const std::int64_t Time = MonotonicNs();
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  const auto Micro = [](const timeval& V) { return std::int64_t{V.tv_sec} * 1000000 + V.tv_usec; };
  return {Time, Micro(U.ru_utime) + Micro(U.ru_stime)};
}
