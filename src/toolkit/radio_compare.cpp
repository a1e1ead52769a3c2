#include "radio_compare.h"

#include <cstdio>

#include "message_words.h"
#include "radio_transfer.h"

void CRadioComparison::Compare(CSbepBroker& broker, uint32_t address, const uint8_t* expected,
                               uint32_t length, CTransferObserver& observer) {
  std::vector<uint8_t> found(length);
  ReadRadioBytes(broker, address, length, observer, found.data());
  for (uint32_t i = 0; i < length; ++i) {
    if (found[i] == expected[i]) {
      continue;
    }
    ++m_differing;
    if (m_first.size() < kShownDifferences) {
      m_first.push_back(Difference{address + i, expected[i], found[i]});
    }
  }
  m_compared += length;
}

CToolkitError CRadioComparison::Mismatch(const std::string& what) const {
  std::vector<std::string> lines;
  for (const Difference& difference : m_first) {
    char line[80];
    std::snprintf(line, sizeof line, "0x%06X: expected %02X, radio has %02X", difference.address,
                  difference.expected, difference.found);
    lines.push_back(line);
  }
  if (m_differing > m_first.size()) {
    lines.push_back("... and " + std::to_string(m_differing - m_first.size()) + " more");
  }
  return CToolkitError(
      ErrorKind::kMismatch,
      what + ": " + std::to_string(m_differing) + " of " + Counted(m_compared, "byte") + " differ",
      lines);
}
