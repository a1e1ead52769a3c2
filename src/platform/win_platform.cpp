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

namespace {

// Lends a resource to one holder at a time. The count keeps its own signedness: an
// unsigned count lends only at 0, so after an unmatched release wraps it nothing is lent
// again; a signed count lends at 0 and below.
template <typename Count, typename Resource>
Resource* Lend(Count& holders, Resource& resource) {
  if (holders > 0) {
    return nullptr;
  }
  ++holders;
  return &resource;
}

// Gives a resource back; an unmatched call is not caught.
template <typename Count>
void GiveBack(Count& holders) {
  --holders;
}

}  // namespace

CSerial* CWinPlatform::AcquireSerial() {
  return Lend(m_serialCount, m_serial);
}

// A port given back is always closed.
void CWinPlatform::ReleaseSerial() {
  GiveBack(m_serialCount);
  m_serial.ClosePort();
}

CTimerCtrl* CWinPlatform::AcquireAuxTimer() {
  return Lend(m_auxTimerCount, m_auxTimer);
}

void CWinPlatform::ReleaseAuxTimer() {
  GiveBack(m_auxTimerCount);
}

CTimerCtrl* CWinPlatform::AcquireDelayTimer() {
  return Lend(m_delayTimerCount, m_delayTimer);
}

void CWinPlatform::ReleaseDelayTimer() {
  GiveBack(m_delayTimerCount);
}

CTimerCtrl* CWinPlatform::AcquireIoTimer() {
  return Lend(m_ioTimerCount, m_ioTimer);
}

void CWinPlatform::ReleaseIoTimer() {
  GiveBack(m_ioTimerCount);
}

CPlatformLifetime::CPlatformLifetime() : m_previous(g_pPlatform) {
  g_pPlatform = &m_platform;
}

CPlatformLifetime::~CPlatformLifetime() {
  g_pPlatform = m_previous;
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
