// The measured period of the sampling ticks: the start time of every tick
// is kept in a small ring, and the mean and 99th percentile of the periods
// within the last second are worked out on demand. Keeping a tick costs a
// store; the figures are asked for a few times a second at most.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

struct TTickFigures {
  double MeanMs = 0;
  double P99Ms = 0;
  std::size_t Periods = 0;  // how many periods the figures rest on
};

class TTickPeriods {
public:
  // Ticks older than this, counted back from the newest, are left out.
  static constexpr std::int64_t WindowNs = 1'000'000'000;
  // At the fastest period (1 ms) a second holds about a thousand ticks.
  static constexpr std::size_t Capacity = 2048;

  void Add(std::int64_t TimeNs) {
    Times[Next] = TimeNs;
    Next = (Next + 1) % Capacity;
    if (Count < Capacity) ++Count;
  }
  void Clear() { Count = 0; Next = 0; }

  // The figures over the periods that end less than WindowNs before the newest tick
  // (at least the last period); empty with fewer than two ticks.
  std::optional<TTickFigures> Figures() const;

private:
  std::array<std::int64_t, Capacity> Times{};
  std::size_t Next = 0;
  std::size_t Count = 0;
};
