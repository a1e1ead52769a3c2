#pragma once
// Reads radio memory back through an open session and compares it with the bytes that
// should be there, keeping the first differences to show.
#include <cstdint>
#include <string>
#include <vector>

#include "command_failure.h"

class CSbepBroker;
class CTransferWatch;

struct Difference {
  uint32_t address;
  uint8_t expected;
  uint8_t found;
};

class CRadioComparison {
 public:
  static constexpr size_t kShownDifferences = 8;

  // Reads the radio's memory where expected belongs, through the open session.
  void Compare(CSbepBroker& broker, uint32_t address, const uint8_t* expected, uint32_t length,
               CTransferWatch& watch);

  uint64_t ComparedBytes() const { return m_compared; }
  uint64_t DifferingBytes() const { return m_differing; }
  // Exit status 4, listing the first differing addresses.
  CCommandFailure Mismatch(const std::string& what) const;

 private:
  uint64_t m_compared = 0;
  uint64_t m_differing = 0;
  std::vector<Difference> m_first;
};
