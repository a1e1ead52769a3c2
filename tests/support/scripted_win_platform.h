#pragma once
// A real CWinPlatform on a scripted clock and comm driver, installed as the process-wide
// platform while it lives: the serial port and the timers run their own code, the line and
// the time are the script's.
#include "platform/platform.h"
#include "platform/win_platform.h"
#include "support/scripted_clock.h"
#include "support/scripted_comm.h"

class CScriptedWinPlatform {
 public:
  // Counter mode at one count per microsecond per query unless told otherwise.
  explicit CScriptedWinPlatform(bool hasCounter = true, uint32_t startTick = 0)
      : Clock(hasCounter, startTick), Platform(Comm, Clock), m_previous(g_pPlatform) {
    Comm.Clock = &Clock;
    g_pPlatform = &Platform;
  }
  ~CScriptedWinPlatform() { g_pPlatform = m_previous; }
  CScriptedWinPlatform(const CScriptedWinPlatform&) = delete;
  CScriptedWinPlatform& operator=(const CScriptedWinPlatform&) = delete;

  CScriptedClock Clock;
  CScriptedCommDriver Comm;
  CWinPlatform Platform;

 private:
  CPlatform* m_previous;
};
