#pragma once
// The timer on the system clock: the high-resolution counter when the system has one
// (counter mode), the millisecond tick count otherwise (tick mode). A wait sleeps through
// most of a span longer than about a millisecond and spins the rest, so it ends when a
// pure spin would while the processor stays free for nearly all of it.
#include "os/clock.h"
#include "platform/timer_ctrl.h"

class CWinTimer final : public CTimerCtrl {
 public:
  explicit CWinTimer(os::IClock& clock = os::SystemClock());

  void SetInterval(double seconds) override;
  void Start() override;
  void Wait(double seconds) override;
  double Elapsed() override;
  void WaitIntervals(uint32_t count) override;

  bool UsesCounter() const { return m_counterAvailable; }

 private:
  template <typename Value, typename Now>
  void WaitUntil(Value start, Value deadline, Now now);
  void SleepThroughMostOf(uint64_t left);
  uint64_t SurelyLeftMicroseconds(uint64_t left) const;
  uint64_t CounterNow() { return m_clock.QueryCounter(); }
  uint32_t TickNow() { return m_clock.TickCount(); }
  int64_t SecondsToCounts(double seconds) const;
  static uint32_t SecondsToTicks(double seconds);

  os::IClock& m_clock;
  // In the order of the timer's record: keep it.
  uint32_t m_tickInterval = 0;
  uint32_t m_tickReference = 0;
  uint32_t m_tickStart = 0;
  bool m_counterAvailable = false;
  int64_t m_counterFrequency = 0;
  uint64_t m_counterReference = 0;
  uint64_t m_counterStart = 0;
  int64_t m_counterInterval = 0;
};
