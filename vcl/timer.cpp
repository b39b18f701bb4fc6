// Timer restarts go through one place, which also reports a timer the
// system could not give.
#include "timer.h"

#include <QSocketNotifier>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

#include "error.h"

TTimer::TTimer(TComponent* Owner) : TComponent(Owner) { Restart(); }

TTimer::~TTimer() {
  delete Notifier;
  if (Fd >= 0) ::close(Fd);
}

bool TTimer::Acquire() {
  if (Fd >= 0) return true;
  Fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (Fd < 0) return false;
  Notifier = new QSocketNotifier(Fd, QSocketNotifier::Read);
  QObject::connect(Notifier, &QSocketNotifier::activated, [this] { Expired(); });
  return true;
}

void TTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  Restart();
}

void TTimer::SetInterval(std::uint32_t Milliseconds) {
  if (Milliseconds == FInterval) return;
  FInterval = Milliseconds;
  Restart();
}

int TTimer::TimeToNextTick() const {
  itimerspec Left{};
  if (!Armed || !FEnabled || FInterval == 0 || ::timerfd_gettime(Fd, &Left) != 0) return -1;
  return static_cast<int>(Left.it_value.tv_sec * 1000 + Left.it_value.tv_nsec / 1000000);
}

void TTimer::Restart() {
  // Only a start reaches the kernel. A stop leaves the pending period to run
  // out and ignores it then: the tick that stops the timer and starts it
  // again pays for the start alone.
  if (FEnabled && FInterval != 0) Arm();
}

void TTimer::Arm() {
  // The timer stays enabled but gives no ticks; a new interval asks again.
  if (!Acquire()) throw Exception("Not enough timers available");
  itimerspec Period{};
  Period.it_value = {static_cast<time_t>(FInterval / 1000), static_cast<long>(FInterval % 1000) * 1000000L};
  // Setting the timer also clears an ended period the loop has not handled.
  if (::timerfd_settime(Fd, 0, &Period, nullptr) != 0) throw Exception("Not enough timers available");
  Armed = true;
  Fired = false;
}

void TTimer::Disarm() {
  const itimerspec Off{};
  ::timerfd_settime(Fd, 0, &Off, nullptr);
  Armed = false;
  Fired = false;
}

void TTimer::Expired() {
  if (!FEnabled || FInterval == 0) {
    Disarm();  // the period of a stopped timer ran out: no tick
    return;
  }
  Armed = false;
  Fired = true;
  Raise(OnTimer, this);
  if (!Fired) return;  // the handler started the timer again
  // Left as it was: the next period, or, when the handler stopped the
  // timer, an ended period that the loop must stop seeing.
  if (FEnabled && FInterval != 0) Arm();
  else Disarm();
}
