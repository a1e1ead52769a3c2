#include "radio_session.h"

#include "codeplug/codeplug.h"
#include "frame_trace.h"
#include "radio_target.h"

void PrepareCodeplug(CCodeplug& codeplug, const CRadioTarget& target, const ReportOptions& report) {
  codeplug.SetLinkPort(target.PortNumber(), 1);
  WatchLink(codeplug.Broker().Link(), report.trace);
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
