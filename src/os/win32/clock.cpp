#include "os/clock.h"

#include <windows.h>

namespace os {

namespace {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x2
#endif

constexpr LONGLONG kHundredNanosecondsPerMicrosecond = 10;

// Sleeps on a high-resolution waitable timer where the system has one; elsewhere Sleep,
// whose milliseconds may be as coarse as the scheduler's tick.
class CWin32Clock final : public IClock {
 public:
  CWin32Clock()
      : m_timer(::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                         TIMER_ALL_ACCESS)) {}
  ~CWin32Clock() override {
    if (m_timer != nullptr) {
      ::CloseHandle(m_timer);
    }
  }
  CWin32Clock(const CWin32Clock&) = delete;
  CWin32Clock& operator=(const CWin32Clock&) = delete;

  int QueryFrequency(int64_t& frequency) override {
    LARGE_INTEGER counts{};
    int result = ::QueryPerformanceFrequency(&counts);
    frequency = counts.QuadPart;
    return result;
  }
  uint64_t QueryCounter() override {
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    return static_cast<uint64_t>(counter.QuadPart);
  }
  uint32_t TickCount() override { return ::GetTickCount(); }
  void SleepFor(uint32_t microseconds) override {
    if (m_timer != nullptr) {
      LARGE_INTEGER due{};
      due.QuadPart = -static_cast<LONGLONG>(microseconds) * kHundredNanosecondsPerMicrosecond;
      if (::SetWaitableTimer(m_timer, &due, 0, nullptr, nullptr, FALSE) &&
          ::WaitForSingleObject(m_timer, INFINITE) == WAIT_OBJECT_0) {
        return;
      }
    }
    ::Sleep(microseconds / 1000);
  }

 private:
  HANDLE m_timer;
};

}  // namespace

IClock& SystemClock() {
  static CWin32Clock clock;
  return clock;
}

}  // namespace os
