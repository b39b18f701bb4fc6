// Mean and 99th percentile of the recent tick periods.
#include "tickperiods.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Walks the ring back from the newest tick, turning neighbouring times into periods, then takes
// the mean and the percentile from that list. With two ticks the loop keeps at least one period,
// so neither division nor rank meets an empty list.
std::optional<TTickFigures> TTickPeriods::Figures() const {
  if (Count < 2) return std::nullopt;
  // Capacity is added before subtracting so the unsigned index cannot wrap below zero when Next is
  // 0.
  const auto At = [this](std::size_t Back) { return Times[(Next + Capacity - 1 - Back) % Capacity]; };
  const std::int64_t Newest = At(0);
  std::vector<std::int64_t> Periods;
  Periods.reserve(Count - 1);
  for (std::size_t Back = 0; Back + 1 < Count; ++Back) {
    if (Back > 0 && Newest - At(Back) >= WindowNs) break;
    Periods.push_back(At(Back) - At(Back + 1));
  }
  TTickFigures F;
  F.Periods = Periods.size();
  double Sum = 0;
  for (std::int64_t P : Periods) Sum += static_cast<double>(P);
  F.MeanMs = Sum / static_cast<double>(Periods.size()) / 1e6;
  // Nearest-rank percentile: the smallest period that 99 % of them do not exceed.
  const auto Rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(Periods.size()))) - 1;
  std::nth_element(Periods.begin(), Periods.begin() + static_cast<std::ptrdiff_t>(Rank), Periods.end());
  F.P99Ms = static_cast<double>(Periods[Rank]) / 1e6;
  return F;
}
