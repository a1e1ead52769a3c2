#pragma once
// Reads radio memory back through an open session and compares it with the bytes that
// should be there, keeping the first differences to show.
#include <cstdint>
#include <string>
#include <vector>

#include "zervane/toolkit/error.hpp"
#include "zervane/toolkit/transfer_observer.hpp"

class CSbepBroker;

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
               CTransferObserver& observer);

  uint64_t ComparedBytes() const { return m_compared; }
  uint64_t DifferingBytes() const { return m_differing; }
  const std::vector<Difference>& FirstDifferences() const { return m_first; }
  // A mismatch, listing the first differing addresses.
  CToolkitError Mismatch(const std::string& what) const;

 private:
  uint64_t m_compared = 0;
  uint64_t m_differing = 0;
  std::vector<Difference> m_first;
};
