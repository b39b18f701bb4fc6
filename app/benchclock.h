// The two clocks of a benchmark trace, read together: the monotonic clock,
// shared by every process of the machine, and the process's CPU time. Used
// by the program's trace and by the bare timer it is measured against.
#pragma once

#include <cstdint>
#include <ctime>
#include <sys/resource.h>

struct TBenchMark {
  std::int64_t Time;     // CLOCK_MONOTONIC, ns
  std::int64_t CpuTime;  // user + system of the process, µs
};

inline TBenchMark BenchNow() {
  timespec T{};
  clock_gettime(CLOCK_MONOTONIC, &T);
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  const auto Micro = [](const timeval& V) { return std::int64_t{V.tv_sec} * 1000000 + V.tv_usec; };
  return {std::int64_t{T.tv_sec} * 1000000000 + T.tv_nsec, Micro(U.ru_utime) + Micro(U.ru_stime)};
}
