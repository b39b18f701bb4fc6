// TTimer: Qt's timer with the rules the sampling relies on. Setting Enabled
// or Interval to the value it already has does nothing (Qt would restart the
// period); a different value cancels the pending period and, when enabled
// with a non-zero interval, starts a full new one. Precise timing: 1 ms
// means 1 ms.
#pragma once

#include <QTimer>

#include "classes.h"
#include "controls.h"

class TTimer : public TComponent, public ITimerControl {
public:
  explicit TTimer(TComponent* Owner);
  ~TTimer() override;

  bool GetEnabled() const override { return FEnabled; }
  void SetEnabled(bool Value) override;
  std::uint32_t GetInterval() const override { return FInterval; }
  void SetInterval(std::uint32_t Milliseconds) override;
  // Milliseconds until the pending period ends; -1 when none is pending.
  int TimeToNextTick() const { return Timer.remainingTime(); }

  TNotifyEvent OnTimer;

private:
  void Restart();
  QTimer Timer;
  bool FEnabled = true;
  std::uint32_t FInterval = 1000;
};
