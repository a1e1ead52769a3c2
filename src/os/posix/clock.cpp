#include "os/clock.h"

#include <sys/prctl.h>

#include <ctime>

namespace os {

namespace {

constexpr uint64_t kNanosecondsPerSecond = 1000000000ULL;
constexpr uint64_t kNanosecondsPerMicrosecond = 1000ULL;

uint64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * kNanosecondsPerSecond +
         static_cast<uint64_t>(now.tv_nsec);
}

// The kernel may defer a sleeping thread's wake-up by the thread's timer slack (50 us by
// default) to bundle wake-ups. A timer that spins the rest of its wait gains nothing from
// that and would spin the longer, so the slack is narrowed for the sleep and then put back.
class CNarrowTimerSlack {
 public:
  CNarrowTimerSlack() : m_saved(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)) {
    if (m_saved > 0) {
      prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    }
  }
  ~CNarrowTimerSlack() {
    if (m_saved > 0) {
      prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(m_saved), 0, 0, 0);
    }
  }
  CNarrowTimerSlack(const CNarrowTimerSlack&) = delete;
  CNarrowTimerSlack& operator=(const CNarrowTimerSlack&) = delete;

 private:
  int m_saved;
};

class CPosixClock final : public IClock {
 public:
  int QueryFrequency(int64_t& frequency) override {
    frequency = static_cast<int64_t>(kNanosecondsPerSecond);
    return 1;
  }
  uint64_t QueryCounter() override { return MonotonicNanoseconds(); }
  uint32_t TickCount() override { return static_cast<uint32_t>(MonotonicNanoseconds() / 1000000); }

  // An interrupted sleep simply returns early: the timer looks at the clock again.
  void SleepFor(uint32_t microseconds) override {
    const uint64_t nanoseconds = uint64_t{microseconds} * kNanosecondsPerMicrosecond;
    timespec span{};
    span.tv_sec = static_cast<time_t>(nanoseconds / kNanosecondsPerSecond);
    span.tv_nsec = static_cast<long>(nanoseconds % kNanosecondsPerSecond);
    CNarrowTimerSlack slack;
    clock_nanosleep(CLOCK_MONOTONIC, 0, &span, nullptr);
  }
};

}  // namespace

IClock& SystemClock() {
  static CPosixClock clock;
  return clock;
}

}  // namespace os
