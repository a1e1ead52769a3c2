/*
 * Builds the codeplug in either mode; m_link is created only for the radio, so a null m_link marks
 * buffer mode in the log methods.
 */
#include "support/layout_subject.h"

#include "support/rdk_codeplug.h"

std::string ToString(LayoutSource source) {
  return source == LayoutSource::Buffer ? "buffer" : "radio";
}

CLayoutSubject::CLayoutSubject(LayoutSource source, const rdk::Bytes& bytes) {
  if (source == LayoutSource::Buffer) {
    LoadRdk(Codeplug, bytes);
    return;
  }
  m_link = std::make_unique<CRadioLink>();
  m_link->Radio.Poke(0, bytes);
  Codeplug.SetLinkPort(CRadioLink::kPort, 1);
  Codeplug.OpenSession();
  Codeplug.SetLayoutFormat(1, 0);
  Codeplug.SetLayoutParsed(Codeplug.ParseLayoutHeader() ? 1 : 0);
}

CLayoutSubject::~CLayoutSubject() {
  // The body runs before the members are destroyed, so the radio and platform inside m_link still
  // exist while the session closes.
  Codeplug.CloseSession(false);
}

size_t CLayoutSubject::Requests() const {
  return m_link == nullptr ? 0 : m_link->Radio.FrameLog().size();
}

void CLayoutSubject::ClearLog() {
  if (m_link != nullptr) {
    m_link->Radio.ClearLog();
  }
}
