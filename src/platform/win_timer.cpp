#include "platform/win_timer.h"

CWinTimer::CWinTimer(os::IClock& clock) : m_clock(clock) {
  m_counterAvailable = m_clock.QueryFrequency(m_counterFrequency) == 1;
}

// Spins from start until deadline, measuring both from start modulo the clock's width: a
// deadline past the clock's wrap is reached only after the wrap, while a clock that has
// already passed the deadline (a late call, or a coarse clock stepping over it just before
// the wrap) ends the wait at once.
template <typename Value, typename Now>
void CWinTimer::SpinUntil(Value start, Value deadline, Now now) {
  const Value span = static_cast<Value>(deadline - start);
  while (static_cast<Value>(now() - start) < span) {
  }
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
    SpinUntil<uint64_t>(now, now + static_cast<uint64_t>(SecondsToCounts(seconds)),
                        [this] { return CounterNow(); });
  } else {
    uint32_t now = TickNow();
    SpinUntil<uint32_t>(now, now + SecondsToTicks(seconds), [this] { return TickNow(); });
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
    SpinUntil<uint64_t>(m_counterReference, deadline, [this] { return CounterNow(); });
    m_counterReference = deadline;
  } else {
    uint32_t deadline = m_tickReference + m_tickInterval * count;
    SpinUntil<uint32_t>(m_tickReference, deadline, [this] { return TickNow(); });
    m_tickReference = deadline;
  }
}
