#pragma once
// Reads radio memory back through an open session and compares it with the bytes that
// should be there, keeping the first differences to show.
#include <cstdint>
#include <string>
#include <vector>

#include "command_failure.h"

class CSbepBroker;
class CTransferWatch;

// Reads length bytes of radio memory at address through the open session into out, in
// pieces of 32 bytes, each shown by the watch.
void ReadRadioBytes(CSbepBroker& broker, uint32_t address, uint32_t length, CTransferWatch& watch,
                    uint8_t* out);

struct Difference {
  uint32_t address;
  uint8_t expected;
  uint8_t found;
};

class CRadioComparison {
 public:
  static constexpr size_t kShownDifferences = 8;
  static constexpr uint32_t kPieceSize = 32;

  // Pieces of kPieceSize bytes, the last one shorter.
  static uint32_t PieceCount(uint64_t byteCount);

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
