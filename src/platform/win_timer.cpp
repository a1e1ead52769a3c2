#include "platform/win_timer.h"

#include <algorithm>

namespace {

// A wait with more than this left gives the processor away; a shorter one only spins.
// Below a 9600-baud character time (1.04 ms), so the serial port's polls sleep too.
constexpr uint64_t kSleepAboveMicroseconds = 750;
// How long before its deadline a sleeping wait wakes to spin the rest: room for the
// scheduler's usual lateness in waking the thread.
constexpr uint64_t kSpinMicroseconds = 50;

}  // namespace

CWinTimer::CWinTimer(os::IClock& clock) : m_clock(clock) {
  m_counterAvailable = m_clock.QueryFrequency(m_counterFrequency) == 1;
}

// Waits from start until deadline, measuring both from start modulo the clock's width: a
// deadline past the clock's wrap is reached only after the wrap, while a clock that has
// already passed the deadline (a late call, or a coarse clock stepping over it just before
// the wrap) ends the wait at once. Every test reads the clock afresh, and the wait ends at
// the first reading at or past the deadline whether or not it slept before.
template <typename Value, typename Now>
void CWinTimer::WaitUntil(Value start, Value deadline, Now now) {
  const Value span = static_cast<Value>(deadline - start);
  for (Value passed = static_cast<Value>(now() - start); passed < span;
       passed = static_cast<Value>(now() - start)) {
    SleepThroughMostOf(span - passed);
  }
}

// Sleeps until shortly before the end of what is left, when that is worth a sleep.
void CWinTimer::SleepThroughMostOf(uint64_t left) {
  const uint64_t microseconds = SurelyLeftMicroseconds(left);
  if (microseconds > kSleepAboveMicroseconds) {
    m_clock.SleepFor(
        static_cast<uint32_t>(std::min<uint64_t>(microseconds - kSpinMicroseconds, UINT32_MAX)));
  }
}

// The time that is sure to be left of `left` clock units: counts truncated to whole
// microseconds, or in tick mode one millisecond less, since the current tick may be about
// to end.
uint64_t CWinTimer::SurelyLeftMicroseconds(uint64_t left) const {
  if (!m_counterAvailable) {
    return (left - 1) * 1000;
  }
  if (m_counterFrequency <= 0) {
    return 0;
  }
  const double microseconds =
      static_cast<double>(left) * 1e6 / static_cast<double>(m_counterFrequency);
  return microseconds >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(microseconds);
}

int64_t CWinTimer::SecondsToCounts(double seconds) const {
  return static_cast<int64_t>(static_cast<double>(m_counterFrequency) * seconds);
}

uint32_t CWinTimer::SecondsToTicks(double seconds) {
  return static_cast<uint32_t>(static_cast<int64_t>(seconds * 1000.0));
}

void CWinTimer::SetInterval(double seconds) {
  if (m_counterAvailable) {
    m_counterInterval = SecondsToCounts(seconds);
  } else {
    m_tickInterval = SecondsToTicks(seconds);
  }
}

void CWinTimer::Start() {
  if (m_counterAvailable) {
    m_counterStart = m_counterReference = CounterNow();
  } else {
    m_tickStart = m_tickReference = TickNow();
  }
}

void CWinTimer::Wait(double seconds) {
  if (m_counterAvailable) {
    uint64_t now = CounterNow();
    WaitUntil<uint64_t>(now, now + static_cast<uint64_t>(SecondsToCounts(seconds)),
                        [this] { return CounterNow(); });
  } else {
    uint32_t now = TickNow();
    WaitUntil<uint32_t>(now, now + SecondsToTicks(seconds), [this] { return TickNow(); });
  }
}

double CWinTimer::Elapsed() {
  if (m_counterAvailable) {
    uint64_t counts = CounterNow() - m_counterStart;
    return static_cast<double>(counts) / static_cast<double>(m_counterFrequency);
  }
  uint32_t ticks = TickNow() - m_tickStart;
  return static_cast<double>(ticks) * 0.001;
}

void CWinTimer::WaitIntervals(uint32_t count) {
  if (m_counterAvailable) {
    uint64_t deadline = m_counterReference + static_cast<uint64_t>(m_counterInterval) * count;
    WaitUntil<uint64_t>(m_counterReference, deadline, [this] { return CounterNow(); });
    m_counterReference = deadline;
  } else {
    uint32_t deadline = m_tickReference + m_tickInterval * count;
    WaitUntil<uint32_t>(m_tickReference, deadline, [this] { return TickNow(); });
    m_tickReference = deadline;
  }
}
