// The timer's rules: the same value again leaves the pending period alone,
// a different one starts a full new period, a disabled timer has none. Read
// through the time left to the next tick, with wide margins, never through
// how long a tick takes.
#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <string>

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

// A new full period outlasts what was left of the old one by about the time
// that had passed, however long the test itself is held up after that.
TEST_F(TimerTest, ADifferentIntervalStartsAFullNewPeriod) {
  Timer.SetInterval(Long);
  Elapse();
  const int Left = Timer.TimeToNextTick();
  Timer.SetInterval(Long - 1);
  EXPECT_GT(Timer.TimeToNextTick(), Left);
}

TEST_F(TimerTest, DisablingCancelsThePeriodAndEnablingStartsAFullOne) {
  Timer.SetInterval(Long);
  Elapse();
  const int Left = Timer.TimeToNextTick();
  Timer.SetEnabled(false);
  EXPECT_EQ(Timer.TimeToNextTick(), -1);
  Timer.SetInterval(Long - 1);
  EXPECT_EQ(Timer.TimeToNextTick(), -1) << "a new interval does not enable the timer";
  Timer.SetEnabled(true);
  EXPECT_GT(Timer.TimeToNextTick(), Left);
}

TEST_F(TimerTest, AZeroIntervalGivesNoTicks) {
  Timer.SetInterval(0);
  EXPECT_TRUE(Timer.GetEnabled());
  EXPECT_EQ(Timer.TimeToNextTick(), -1);
}

// What a tick's handler does with the timer decides what comes next. Waits
// for ticks with a wide upper bound, never measures them.
struct THandlerCase {
  const char* Name;
  std::function<void(TTimer&)> Handler;
  bool TicksGoOn;
  bool FullPeriodPending;  // after the first tick: a full Long period
};

class TimerHandlerTest : public TimerTest, public ::testing::WithParamInterface<THandlerCase> {};

TEST_P(TimerHandlerTest, TheNextPeriodFollowsWhatTheHandlerDid) {
  int Ticks = 0;
  Timer.OnTimer = [&](TObject*) {
    ++Ticks;
    GetParam().Handler(Timer);
  };
  Timer.SetInterval(1);
  if (GetParam().TicksGoOn) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return Ticks >= 3; }, 5000)) << "the ticks stopped";
    return;
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return Ticks >= 1; }, 5000));
  QTest::qWait(20);
  EXPECT_EQ(Ticks, 1) << "ticks went on";
  // A full period, not what is left of a 1 ms one: half of it is margin
  // enough for any delay of the test.
  if (GetParam().FullPeriodPending) EXPECT_GT(Timer.TimeToNextTick(), Long / 2);
  else EXPECT_EQ(Timer.TimeToNextTick(), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, TimerHandlerTest,
    ::testing::Values(
        THandlerCase{"LeavesItAlone", [](TTimer&) {}, true, false},
        THandlerCase{"StopsAndStartsIt", [](TTimer& T) { T.SetEnabled(false); T.SetEnabled(true); }, true, false},
        THandlerCase{"StopsIt", [](TTimer& T) { T.SetEnabled(false); }, false, false},
        THandlerCase{"StopsItAndSetsALongPeriod",
                     [](TTimer& T) {
                       T.SetEnabled(false);
                       T.SetInterval(Long);
                       T.SetEnabled(true);
                     },
                     false, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
