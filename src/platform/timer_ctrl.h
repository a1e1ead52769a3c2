#pragma once
// A timer that measures and busy-waits short spans, lent out by the platform object.
#include <cstdint>

class CTimerCtrl {
 public:
  // Declared in the slot order of the interface's virtual table: keep the order as it is.
  virtual ~CTimerCtrl() = default;
  virtual void SetInterval(double seconds) = 0;
  virtual void Start() = 0;
  virtual void Wait(double seconds) = 0;
  virtual double Elapsed() = 0;
  virtual void WaitIntervals(uint32_t count) = 0;
};
