#pragma once
// The clock a timer waits on: a high-resolution counter, a 32-bit millisecond tick, and a
// sleep that gives the processor away for most of a longer wait.
#include <cstdint>

namespace os {

class IClock {
 public:
  virtual ~IClock() = default;
  // Fills the counts per second and returns 1 when the system has a performance counter.
  virtual int QueryFrequency(int64_t& frequency) = 0;
  virtual uint64_t QueryCounter() = 0;
  // Milliseconds since an arbitrary origin; wraps to 0 after 2^32 ms.
  virtual uint32_t TickCount() = 0;
  // Lets the calling thread sleep for about this long. It may wake a little early (a
  // signal) or late (the scheduler), so a timer sleeps only through the first part of a
  // wait and spins on the counter or tick for the rest.
  virtual void SleepFor(uint32_t microseconds) = 0;
};

// The system clock (POSIX: the monotonic clock).
IClock& SystemClock();

}  // namespace os
