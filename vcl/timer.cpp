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
  if (!Armed || ::timerfd_gettime(Fd, &Left) != 0) return -1;
  return static_cast<int>(Left.it_value.tv_sec * 1000 + Left.it_value.tv_nsec / 1000000);
}

void TTimer::Restart() {
  // A period that ended and was just handled needs no cancelling: the tick
  // that stops the timer and starts it again pays only for the start.
  if (FEnabled && FInterval != 0) Arm();
  else if (Armed) {
    const itimerspec Off{};
    ::timerfd_settime(Fd, 0, &Off, nullptr);
    Armed = false;
    Fired = false;
  }
}

void TTimer::Arm() {
  // The timer stays enabled but gives no ticks; a new interval asks again.
  if (!Acquire()) throw Exception("Not enough timers available");
  itimerspec Period{};
  Period.it_value = {static_cast<time_t>(FInterval / 1000), static_cast<long>(FInterval % 1000) * 1000000L};
  // Setting the timer also clears the ended period the loop has seen.
  if (::timerfd_settime(Fd, 0, &Period, nullptr) != 0) throw Exception("Not enough timers available");
  Armed = true;
  Fired = false;
}

void TTimer::Expired() {
  Armed = false;
  Fired = true;
  Raise(OnTimer, this);
  if (!Fired) return;  // the handler set the timer
  // Left as it was: the next period, or, when the handler disabled the
  // timer, an ended period the loop must stop seeing.
  Fired = false;
  if (FEnabled && FInterval != 0) {
    Arm();
  } else {
    const itimerspec Off{};
    ::timerfd_settime(Fd, 0, &Off, nullptr);
  }
}
