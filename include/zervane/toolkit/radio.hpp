#pragma once
// A radio on a port, and what a transfer with it did, for programs built on the toolkit.
// Everything here reports through its observer and its results and prints nothing;
// failures are CToolkitError.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zervane/toolkit/image_file.hpp"
#include "zervane/toolkit/transfer_observer.hpp"
#include "zervane/toolkit/transfer_plan.hpp"

// What a write did: what the radio confirmed, and what is left when it stopped part way.
struct WriteOutcome {
  uint32_t confirmedPieces = 0;
  uint64_t confirmedBytes = 0;
  bool closed = false;  // every piece confirmed and the closing request sent
  // Where the write goes on (the same plan From() this address) when pieces are left.
  std::optional<uint32_t> resumeAddress;
};

// A byte of the radio's memory that is not what it should be.
struct ByteDifference {
  uint32_t address = 0;
  uint8_t expected = 0;
  uint8_t found = 0;
};

// What comparing the radio's memory with ranges found.
struct CompareOutcome {
  uint64_t comparedBytes = 0;
  uint64_t differingBytes = 0;
  std::vector<ByteDifference> first;  // the first few differences, in address order

  bool Equal() const { return differingBytes == 0; }
};

class CRadio {
 public:
  // port: a device path, "COMn", "sim" for a simulated radio inside this process, or
  // "sim:FILE" with FILE's contents in its memory.
  explicit CRadio(const std::string& port);
  ~CRadio();
  CRadio(const CRadio&) = delete;
  CRadio& operator=(const CRadio&) = delete;

  // Programs the plan exactly: its pieces in order, then the closing request. A failure
  // part way is thrown; the outcome of a write that failed is LastWrite().
  WriteOutcome Write(const CTransferPlan& plan, CTransferObserver& observer);
  const WriteOutcome& LastWrite() const { return m_lastWrite; }
  // The radio's memory at the ranges' addresses, as many bytes as each range holds.
  std::vector<ImageRange> Read(std::vector<ImageRange> ranges, CTransferObserver& observer);
  // Reads the radio's memory where the ranges belong and compares it with them.
  CompareOutcome Compare(const std::vector<ImageRange>& expected, CTransferObserver& observer);

 private:
  struct CState;
  std::unique_ptr<CState> m_state;
  WriteOutcome m_lastWrite;
};

// What writing an image file sends: its bytes where the file puts them (a binary image at
// address, 0 when none is given), and for an RDK codeplug image the trailer byte after
// them. Throws CToolkitError for a file that cannot be written so.
CTransferPlan PlanImageWrite(ImageFile image, std::optional<uint32_t> address);
