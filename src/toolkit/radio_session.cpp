#include "radio_session.h"

#include "codeplug/codeplug.h"
#include "radio_target.h"

void ConnectCodeplug(CCodeplug& codeplug, const CRadioTarget& target) {
  codeplug.SetLinkPort(target.PortNumber(), 1);
}

void InSession(CCodeplug& codeplug, const std::function<void()>& work) {
  try {
    codeplug.OpenSession();
    work();
  } catch (...) {
    codeplug.CloseSession(false);
    throw;
  }
  codeplug.CloseSession(false);
}
