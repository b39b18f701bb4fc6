// Timer restarts go through one place, which also reports a timer the
// system could not give.
#include "timer.h"

#include "error.h"

TTimer::TTimer(TComponent* Owner) : TComponent(Owner) {
  Timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&Timer, &QTimer::timeout, [this] { Raise(OnTimer, this); });
  Restart();
}

TTimer::~TTimer() = default;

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

void TTimer::Restart() {
  Timer.stop();
  if (!FEnabled || FInterval == 0) return;
  Timer.start(static_cast<int>(FInterval));
  // The timer stays enabled but gives no ticks; a new interval asks again.
  if (!Timer.isActive()) throw Exception("Not enough timers available");
}
