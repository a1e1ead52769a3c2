#pragma once
// A codeplug that reads an RDK image in one of its two modes: from its own buffer, or
// through a session on the simulated radio holding the image at address 0.
#include <memory>
#include <string>

#include "codeplug/codeplug.h"
#include "support/radio_link.h"
#include "support/rdk_image.h"

enum class LayoutSource { Buffer, Radio };

std::string ToString(LayoutSource source);

class CLayoutSubject {
 public:
  // Parses the header, as a loader does, and keeps the result in the parsed flag.
  CLayoutSubject(LayoutSource source, const rdk::Bytes& bytes);
  ~CLayoutSubject();
  CLayoutSubject(const CLayoutSubject&) = delete;
  CLayoutSubject& operator=(const CLayoutSubject&) = delete;

  bool Parsed() const { return Codeplug.GetLayoutParsed() == 1; }
  // Requests the radio received since the subject was made or the log cleared; 0 in buffer
  // mode.
  size_t Requests() const;
  void ClearLog();
  CRadioLink* Link() { return m_link.get(); }

  CCodeplug Codeplug;

 private:
  std::unique_ptr<CRadioLink> m_link;
};
