// The measured tick period: mean and 99th percentile over the last second.
#include <gtest/gtest.h>

#include <vector>

#include "tickperiods.h"

namespace {

constexpr std::int64_t Ms = 1'000'000;

struct TPeriodCase {
  const char* Name;
  std::vector<std::int64_t> Periods;  // between successive ticks, in ns
  double MeanMs;
  double P99Ms;
  std::size_t Counted;
};

class TickPeriodsTest : public ::testing::TestWithParam<TPeriodCase> {};

TEST_P(TickPeriodsTest, FiguresOverTheLastSecond) {
  const TPeriodCase& C = GetParam();
  TTickPeriods T;
  std::int64_t Now = 5'000 * Ms;
  T.Add(Now);
  for (std::int64_t P : C.Periods) T.Add(Now += P);
  const auto F = T.Figures();
  ASSERT_TRUE(F.has_value());
  EXPECT_NEAR(F->MeanMs, C.MeanMs, 1e-9);
  EXPECT_NEAR(F->P99Ms, C.P99Ms, 1e-9);
  EXPECT_EQ(F->Periods, C.Counted);
}

std::vector<std::int64_t> Repeat(std::size_t N, std::int64_t P) { return std::vector<std::int64_t>(N, P); }

std::vector<std::int64_t> Concat(std::vector<std::int64_t> A, const std::vector<std::int64_t>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TickPeriodsTest,
    ::testing::Values(
        TPeriodCase{"OnePeriod", {2 * Ms}, 2.0, 2.0, 1},
        TPeriodCase{"Steady", Repeat(500, Ms), 1.0, 1.0, 500},
        // 1 late tick in 100: the 99th percentile is still the steady period;
        // 2 in 100 lift it.
        TPeriodCase{"OneLateInAHundred", Concat(Repeat(99, Ms), {5 * Ms}), 1.04, 1.0, 100},
        TPeriodCase{"TwoLateInAHundred", Concat(Repeat(98, Ms), {5 * Ms, 5 * Ms}), 1.08, 5.0, 100},
        // Ticks more than a second older than the newest are left out: the
        // slow start no longer counts once a second of fast ticks followed.
        TPeriodCase{"OldTicksLeftOut", Concat(Repeat(10, 100 * Ms), Repeat(1000, Ms)), 1.0, 1.0, 1000},
        // At 1000 ms a second holds only the newest period.
        TPeriodCase{"SlowTicks", Repeat(5, 1000 * Ms), 1000.0, 1000.0, 1},
        // More ticks than the ring holds: the oldest are overwritten.
        TPeriodCase{"RingWrapsAround", Concat(Repeat(3000, Ms / 2), Repeat(1500, Ms / 2)), 0.5, 0.5, 2000}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(TickPeriods, NoFiguresBeforeTwoTicksAndAfterClear) {
  TTickPeriods T;
  EXPECT_FALSE(T.Figures().has_value());
  T.Add(1 * Ms);
  EXPECT_FALSE(T.Figures().has_value());
  T.Add(2 * Ms);
  EXPECT_TRUE(T.Figures().has_value());
  T.Clear();
  T.Add(3 * Ms);
  EXPECT_FALSE(T.Figures().has_value());
}

}  // namespace
