#pragma once
// The single owner of the library's operating-system resources: one serial port and three
// timers, each lent to one user at a time. Null from an acquire means "already lent out".
#include "platform/serial.h"
#include "platform/timer_ctrl.h"

class CPlatform {
 public:
  // Declared in the slot order of the interface's virtual table: keep the order as it is.
  virtual void ReleaseDelayTimer() = 0;
  virtual void ReleaseIoTimer() = 0;
  virtual CTimerCtrl* AcquireDelayTimer() = 0;
  virtual CTimerCtrl* AcquireIoTimer() = 0;
  virtual ~CPlatform() = default;
  virtual CSerial* AcquireSerial() = 0;
  virtual CTimerCtrl* AcquireAuxTimer() = 0;
  virtual void ReleaseSerial() = 0;
  virtual void ReleaseAuxTimer() = 0;
};

// The process-wide platform pointer every user reaches the platform through. The shared
// library sets it when it loads; a program built on the class library holds a
// CPlatformLifetime (platform/win_platform.h) instead; tests point it at a scripted platform
// of their own.
extern CPlatform* g_pPlatform;

// The platform, or a CGenError 3 when there is none, so that a program that forgot it is
// told so instead of crashing.
CPlatform& ThePlatform();
