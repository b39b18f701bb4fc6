// TTimer: a periodic timer with the rules the sampling relies on. Setting
// Enabled or Interval to the value it already has does nothing; a different
// value cancels the pending period and, when enabled with a non-zero
// interval, starts a full new one. The ticks come through the GUI thread's
// event loop.
//
// It is a kernel timer (timerfd) that the event loop watches, not a QTimer:
// Qt rounds its wait for a timer up to whole milliseconds, counted from the
// moment the loop goes back to sleep, so any work done after a tick (the
// screen refresh of the trace) was added to the next period. The timerfd
// ends its period at the exact moment and wakes the loop then. Each period
// is armed as a single one; a tick whose handler leaves the timer as it is
// arms the next period when the handler ends. A stop only marks the timer
// stopped (a period that then runs out gives no tick), so the stop and
// restart of a tick cost one system call.
#pragma once

#include "classes.h"
#include "controls.h"

class QSocketNotifier;

class TTimer : public TComponent, public ITimerControl {
public:
  explicit TTimer(TComponent* Owner);
  ~TTimer() override;

  bool GetEnabled() const override { return FEnabled; }
  void SetEnabled(bool Value) override;
  std::uint32_t GetInterval() const override { return FInterval; }
  void SetInterval(std::uint32_t Milliseconds) override;
  // Milliseconds until the pending period ends; -1 when none is pending.
  int TimeToNextTick() const;

  TNotifyEvent OnTimer;

private:
  bool Acquire();
  void Restart();
  void Arm();
  void Disarm();
  void Expired();
  int Fd = -1;
  QSocketNotifier* Notifier = nullptr;
  bool Armed = false;  // a period was set in the kernel and has not been seen to end
  bool Fired = false;  // a period ended and nothing has set the timer since
  bool FEnabled = true;
  std::uint32_t FInterval = 1000;
};
