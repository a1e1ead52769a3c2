#pragma once
// What one exact transfer moves: ranges of radio memory in the order they go, each sent in
// pieces of at most 32 bytes (only a range's last piece is short), and nothing else. Write,
// verify, backup, --dry-run and --from all work from the same plan, so they agree on every
// address and every count.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zervane/toolkit/constants.hpp"
#include "zervane/toolkit/image_file.hpp"

class CTransferPlan {
 public:
  static constexpr uint32_t kPieceSize = kWritePiece;

  struct Piece {
    uint32_t address;
    uint32_t length;
    const uint8_t* bytes;
  };

  // Pieces that byteCount bytes in one range take.
  static uint32_t PieceCount(uint64_t byteCount);
  // Pieces that the ranges take, each range on its own.
  static uint32_t PieceCount(const std::vector<ImageRange>& ranges);

  CTransferPlan() = default;
  // The file's ranges in address order, ranges that touch or overlap joined into one, so
  // that contiguous data goes out in whole pieces however short its records are. Throws
  // CToolkitError (file) when two ranges give one address different bytes. Ranges passed
  // as an rvalue are moved into the plan, not copied.
  static CTransferPlan ForImage(std::vector<ImageRange> ranges, const std::string& path);

  // An RDK image's trailer byte, set to 0 after every range has been written.
  void SetTrailer(uint32_t address) { m_trailer = address; }
  const std::optional<uint32_t>& Trailer() const { return m_trailer; }
  // The same transfer without the image bytes below address (the trailer stays): what is
  // left to do once the radio has confirmed everything before it.
  CTransferPlan From(uint32_t address) const;

  // The image's ranges, without the trailer.
  const std::vector<ImageRange>& Ranges() const { return m_ranges; }
  // Pieces and bytes count the trailer too.
  uint32_t PieceCount() const;
  uint64_t ByteCount() const;
  // What the radio holds at the plan's addresses once it has run (the trailer's 0 included),
  // in address order, joined like ForImage's.
  std::vector<ImageRange> Outcome() const;

  // Every piece, in the order it goes: the ranges, then the trailer.
  void ForEachPiece(const std::function<void(const Piece&)>& visit) const;
  // The address that From takes to leave exactly the pieces from index on (in that order):
  // the piece's own address, or for the trailer, which goes last wherever it lies, the
  // address past the image's bytes. None past the last piece.
  std::optional<uint32_t> ResumeAddress(uint32_t index) const;

 private:
  std::vector<ImageRange> m_ranges;
  std::optional<uint32_t> m_trailer;
  // Past the image's last byte; kept by From, whose rest may hold none of them.
  uint32_t m_imageEnd = 0;
};

// The time a 9600-baud line takes for the plan's write requests and, when asked, for reading
// them back and for reading first what they replace.
struct TransferEstimate {
  uint32_t writeRequests = 0;
  uint32_t readRequests = 0;
  double seconds = 0;
};
TransferEstimate EstimateWrite(const CTransferPlan& plan, bool verify, bool backup);
