#pragma once
// A clock for tests: every query advances it by a fixed step, so busy waits end after a
// known number of tests; it can hide its performance counter to force tick mode. Queued
// tick values are returned first, one per query, before stepping resumes after the last.
// A sleep only records what was asked and advances nothing, so a wait that sleeps tests
// the clock exactly as often as one that spins.
#include <cstdint>
#include <deque>
#include <initializer_list>

#include "os/clock.h"

class CScriptedClock final : public os::IClock {
 public:
  CScriptedClock(bool hasCounter, uint32_t startTick, uint32_t tickStep = 1)
      : m_hasCounter(hasCounter), m_tick(startTick), m_tickStep(tickStep) {}

  int QueryFrequency(int64_t& frequency) override {
    frequency = m_hasCounter ? kFrequency : 0;
    return m_hasCounter ? 1 : 0;
  }
  uint64_t QueryCounter() override {
    ++Queries;
    uint64_t now = m_counter;
    m_counter += CounterStep;
    return now;
  }
  uint32_t TickCount() override {
    ++Queries;
    uint32_t now = m_tick;
    if (!m_queuedTicks.empty()) {
      now = m_queuedTicks.front();
      m_queuedTicks.pop_front();
    }
    m_tick = now + m_tickStep;
    return now;
  }

  void SleepFor(uint32_t microseconds) override {
    ++Sleeps;
    if (FirstSleep == 0) {
      FirstSleep = microseconds;
    }
    LastSleep = microseconds;
  }

  void SetTick(uint32_t tick) { m_tick = tick; }
  void QueueTicks(std::initializer_list<uint32_t> ticks) {
    m_queuedTicks.insert(m_queuedTicks.end(), ticks);
  }
  uint32_t PeekTick() const { return m_tick; }
  void SetCounter(uint64_t counter) { m_counter = counter; }
  uint64_t PeekCounter() const { return m_counter; }

  static constexpr int64_t kFrequency = 1000000;  // one count per microsecond
  uint64_t CounterStep = 1;
  uint64_t Queries = 0;
  uint64_t Sleeps = 0;
  uint32_t FirstSleep = 0;  // in microseconds, as asked
  uint32_t LastSleep = 0;

 private:
  bool m_hasCounter;
  uint64_t m_counter = 0;
  uint32_t m_tick;
  uint32_t m_tickStep;
  std::deque<uint32_t> m_queuedTicks;
};
