// The monotonic clock, in nanoseconds: the one time base of sampling,
// captures and the shell command's periods.
#pragma once

#include <time.h>

#include <cstdint>

inline std::int64_t MonotonicNs() {
  timespec T{};
  clock_gettime(CLOCK_MONOTONIC, &T);
  return static_cast<std::int64_t>(T.tv_sec) * 1'000'000'000 + T.tv_nsec;
}
