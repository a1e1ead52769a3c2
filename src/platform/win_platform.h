#pragma once
// The platform object on the system's services: the one serial port and the three timers,
// each lent to one holder at a time. The counts differ in signedness, and so do their tests.
#include <cstdint>

#include "os/clock.h"
#include "os/comm.h"
#include "platform/platform.h"
#include "platform/win_serial.h"
#include "platform/win_timer.h"

class CWinPlatform final : public CPlatform {
 public:
  explicit CWinPlatform(os::ICommDriver& comm = os::PortDriver(),
                        os::IClock& clock = os::SystemClock());
  CWinPlatform(const CWinPlatform&) = delete;
  CWinPlatform& operator=(const CWinPlatform&) = delete;

  void ReleaseDelayTimer() override;
  void ReleaseIoTimer() override;
  CTimerCtrl* AcquireDelayTimer() override;
  CTimerCtrl* AcquireIoTimer() override;
  CSerial* AcquireSerial() override;
  CTimerCtrl* AcquireAuxTimer() override;
  void ReleaseSerial() override;
  void ReleaseAuxTimer() override;

 private:
  // In the order of the platform's record, which also fixes the order of construction.
  int32_t m_delayTimerCount;
  int32_t m_ioTimerCount;
  CWinSerial m_serial;
  CWinTimer m_auxTimer;
  CWinTimer m_delayTimer;
  CWinTimer m_ioTimer;
  uint32_t m_serialCount;
  uint32_t m_auxTimerCount;
};

// The platform of a program built on the class library (the zervane program, the tests, the
// soak): while it lives, g_pPlatform is its platform object on the system's services, as
// the shared library's is from its load to its unload. Destroying it closes a port left
// open and puts back the pointer it replaced.
class CPlatformLifetime {
 public:
  CPlatformLifetime();
  ~CPlatformLifetime();
  CPlatformLifetime(const CPlatformLifetime&) = delete;
  CPlatformLifetime& operator=(const CPlatformLifetime&) = delete;

  CWinPlatform& Platform() { return m_platform; }

 private:
  CWinPlatform m_platform;
  CPlatform* m_previous;
};

// The platform object, created on first use and kept by the platform holder.
CWinPlatform* GetPlatform();

// The first load step without its registration: empties the platform holder and marks the
// unload step as not yet run. The library's load hook calls it, registers
// PlatformUnloadStep with its exit list, then stores GetPlatform() in g_pPlatform.
void PlatformLoadStep();

// Runs once per load: destroys the held platform object, which closes an open port.
// g_pPlatform is left as it is.
void PlatformUnloadStep();
