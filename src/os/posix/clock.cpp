#include "os/clock.h"

#include <ctime>

namespace os {

namespace {

constexpr uint64_t kNanosecondsPerSecond = 1000000000ULL;

uint64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * kNanosecondsPerSecond +
         static_cast<uint64_t>(now.tv_nsec);
}

class CPosixClock final : public IClock {
 public:
  int QueryFrequency(int64_t& frequency) override {
    frequency = static_cast<int64_t>(kNanosecondsPerSecond);
    return 1;
  }
  uint64_t QueryCounter() override { return MonotonicNanoseconds(); }
  uint32_t TickCount() override { return static_cast<uint32_t>(MonotonicNanoseconds() / 1000000); }
};

}  // namespace

IClock& SystemClock() {
  static CPosixClock clock;
  return clock;
}

}  // namespace os
