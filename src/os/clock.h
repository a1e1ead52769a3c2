#pragma once
// The clock a timer spins on: a high-resolution counter and a 32-bit millisecond tick.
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
};

// The system clock (POSIX: the monotonic clock).
IClock& SystemClock();

}  // namespace os
