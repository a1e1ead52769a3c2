#include "platform/win_platform.h"

namespace {

// Owns the platform object while Owner is set.
struct PlatformHolder {
  bool Owner = false;
  CWinPlatform* Pointer = nullptr;
};

PlatformHolder g_platformHolder;
uint8_t g_unloadDone = 0;  // bit 0: the unload step has run

}  // namespace

CWinPlatform::CWinPlatform(os::ICommDriver& comm, os::IClock& clock)
    : m_serial(comm), m_auxTimer(clock), m_delayTimer(clock), m_ioTimer(clock) {
  m_delayTimerCount = 0;
  m_ioTimerCount = 0;
  m_serialCount = 0;
  m_auxTimerCount = 0;
}

CSerial* CWinPlatform::AcquireSerial() {
  if (m_serialCount != 0) {
    return nullptr;
  }
  ++m_serialCount;
  return &m_serial;
}

// A port given back is always closed.
void CWinPlatform::ReleaseSerial() {
  --m_serialCount;
  m_serial.ClosePort();
}

CTimerCtrl* CWinPlatform::AcquireAuxTimer() {
  if (m_auxTimerCount != 0) {
    return nullptr;
  }
  ++m_auxTimerCount;
  return &m_auxTimer;
}

void CWinPlatform::ReleaseAuxTimer() {
  --m_auxTimerCount;
}

CTimerCtrl* CWinPlatform::AcquireDelayTimer() {
  if (m_delayTimerCount > 0) {
    return nullptr;
  }
  ++m_delayTimerCount;
  return &m_delayTimer;
}

void CWinPlatform::ReleaseDelayTimer() {
  --m_delayTimerCount;
}

CTimerCtrl* CWinPlatform::AcquireIoTimer() {
  if (m_ioTimerCount > 0) {
    return nullptr;
  }
  ++m_ioTimerCount;
  return &m_ioTimer;
}

void CWinPlatform::ReleaseIoTimer() {
  --m_ioTimerCount;
}

CWinPlatform* GetPlatform() {
  if (g_platformHolder.Pointer != nullptr) {
    return g_platformHolder.Pointer;
  }
  CWinPlatform* platform = new CWinPlatform();
  g_platformHolder.Owner = true;
  g_platformHolder.Pointer = platform;
  return platform;
}

void PlatformLoadStep() {
  g_platformHolder = PlatformHolder{};
  g_unloadDone = 0;
}

void PlatformUnloadStep() {
  if (g_unloadDone & 1) {
    return;
  }
  g_unloadDone |= 1;
  if (g_platformHolder.Owner && g_platformHolder.Pointer != nullptr) {
    delete g_platformHolder.Pointer;
  }
}
