// The timer's rules: the same value again leaves the pending period alone,
// a different one starts a full new period, a disabled timer has none. Read
// through the time left to the next tick, with wide margins, never through
// how long a tick takes.
#include <gtest/gtest.h>

#include <QTest>

#include "timer.h"

namespace {

constexpr int Long = 60000;  // no tick comes during a test

class TimerTest : public ::testing::Test {
protected:
  TTimer Timer{nullptr};
  // Lets part of the pending period pass.
  void Elapse() { QTest::qSleep(60); }
};

TEST_F(TimerTest, IsCreatedEnabledWithASecond) {
  EXPECT_TRUE(Timer.GetEnabled());
  EXPECT_EQ(Timer.GetInterval(), 1000u);
  EXPECT_GT(Timer.TimeToNextTick(), 0);
}

TEST_F(TimerTest, TheSameValueAgainKeepsThePendingPeriod) {
  Timer.SetInterval(Long);
  Elapse();
  Timer.SetInterval(Long);
  Timer.SetEnabled(true);
  EXPECT_LE(Timer.TimeToNextTick(), Long - 50) << "the period was restarted";
}

TEST_F(TimerTest, ADifferentIntervalStartsAFullNewPeriod) {
  Timer.SetInterval(Long);
  Elapse();
  Timer.SetInterval(Long - 1);
  EXPECT_GT(Timer.TimeToNextTick(), Long - 40);
}

TEST_F(TimerTest, DisablingCancelsThePeriodAndEnablingStartsAFullOne) {
  Timer.SetInterval(Long);
  Elapse();
  Timer.SetEnabled(false);
  EXPECT_EQ(Timer.TimeToNextTick(), -1);
  Timer.SetInterval(Long - 1);
  EXPECT_EQ(Timer.TimeToNextTick(), -1) << "a new interval does not enable the timer";
  Timer.SetEnabled(true);
  EXPECT_GT(Timer.TimeToNextTick(), Long - 40);
}

TEST_F(TimerTest, AZeroIntervalGivesNoTicks) {
  Timer.SetInterval(0);
  EXPECT_TRUE(Timer.GetEnabled());
  EXPECT_EQ(Timer.TimeToNextTick(), -1);
}

}  // namespace
