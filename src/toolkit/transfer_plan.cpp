#include "zervane/toolkit/transfer_plan.hpp"

#include <algorithm>
#include <cstring>

#include "zervane/toolkit/error.hpp"

namespace {

// Bytes on a 9600-baud line: each one sent comes back as its echo while the next waits, so a
// byte costs one character time, ten bits. After each exchange the link pauses.
constexpr double kCharacterSeconds = 10.0 / 9600.0;
constexpr double kPacingSeconds = 0.015;
// A write request carries 8 bytes besides its data and gets an acknowledgement and a 3-byte
// reply; a read request is 6 bytes and its reply carries 7 besides the data.
constexpr uint32_t kWriteFrameBytes = 8 + 1 + 3;
constexpr uint32_t kReadFrameBytes = 6 + 1 + 7;
// The test-mode request before the writes and the closing request after them.
constexpr uint32_t kFramingBytes = 6 + 1 + 3 + 3 + 1;

double ExchangeSeconds(uint32_t requests, uint64_t lineBytes) {
  return static_cast<double>(lineBytes) * kCharacterSeconds + requests * kPacingSeconds;
}

}  // namespace

uint32_t CTransferPlan::PieceCount(uint64_t byteCount) {
  return static_cast<uint32_t>((byteCount + kPieceSize - 1) / kPieceSize);
}

CTransferPlan CTransferPlan::ForImage(std::vector<ImageRange> ranges, const std::string& path) {
  CTransferPlan plan;
  try {
    plan.m_ranges = JoinRanges(std::move(ranges), path);
  } catch (const CToolkitError& refusal) {
    throw CToolkitError(refusal.Kind(), refusal.Text() + "; nothing was sent", refusal.Remedies());
  }
  plan.m_imageEnd = plan.m_ranges.empty() ? 0 : static_cast<uint32_t>(plan.m_ranges.back().End());
  return plan;
}

CTransferPlan CTransferPlan::From(uint32_t address) const {
  CTransferPlan rest;
  rest.m_trailer = m_trailer;
  rest.m_imageEnd = m_imageEnd;
  for (const ImageRange& range : m_ranges) {
    if (range.End() <= address) {
      continue;
    }
    const uint32_t skipped = range.address < address ? address - range.address : 0;
    rest.m_ranges.push_back(
        ImageRange{range.address + skipped,
                   std::vector<uint8_t>(range.bytes.begin() + skipped, range.bytes.end())});
  }
  return rest;
}

uint32_t CTransferPlan::PieceCount(const std::vector<ImageRange>& ranges) {
  uint32_t pieces = 0;
  for (const ImageRange& range : ranges) {
    pieces += PieceCount(range.bytes.size());
  }
  return pieces;
}

uint32_t CTransferPlan::PieceCount() const {
  return (m_trailer ? 1 : 0) + PieceCount(m_ranges);
}

uint64_t CTransferPlan::ByteCount() const {
  return ::ByteCount(m_ranges) + (m_trailer ? 1 : 0);
}

std::vector<ImageRange> CTransferPlan::Outcome() const {
  std::vector<ImageRange> outcome = m_ranges;
  if (!m_trailer) {
    return outcome;
  }
  for (ImageRange& range : outcome) {
    if (range.address <= *m_trailer && *m_trailer < range.End()) {
      range.bytes[*m_trailer - range.address] = 0;
      return outcome;
    }
  }
  outcome.push_back(ImageRange{*m_trailer, {0}});
  return JoinRanges(std::move(outcome), "");
}

void CTransferPlan::ForEachPiece(const std::function<void(const Piece&)>& visit) const {
  for (const ImageRange& range : m_ranges) {
    const uint32_t size = static_cast<uint32_t>(range.bytes.size());
    for (uint32_t offset = 0; offset < size; offset += kPieceSize) {
      visit(Piece{range.address + offset, std::min(kPieceSize, size - offset),
                  range.bytes.data() + offset});
    }
  }
  if (m_trailer) {
    static const uint8_t kTrailerValue = 0;
    visit(Piece{*m_trailer, 1, &kTrailerValue});
  }
}

std::optional<uint32_t> CTransferPlan::ResumeAddress(uint32_t index) const {
  for (const ImageRange& range : m_ranges) {
    const uint32_t pieces = PieceCount(range.bytes.size());
    if (index < pieces) {
      return range.address + index * kPieceSize;
    }
    index -= pieces;
  }
  if (m_trailer && index == 0) {
    return m_imageEnd;
  }
  return std::nullopt;
}

TransferEstimate EstimateWrite(const CTransferPlan& plan, bool verify, bool backup) {
  TransferEstimate estimate;
  const uint32_t pieces = plan.PieceCount();
  const uint64_t bytes = plan.ByteCount();
  estimate.writeRequests = pieces;
  estimate.seconds =
      ExchangeSeconds(pieces + 2, bytes + uint64_t{pieces} * kWriteFrameBytes + kFramingBytes);
  // Reading back and backing up read what the plan leaves in the radio.
  const std::vector<ImageRange> outcome = plan.Outcome();
  const uint32_t readPieces = CTransferPlan::PieceCount(outcome);
  const uint64_t readBytes = ByteCount(outcome);
  const int reads = (verify ? 1 : 0) + (backup ? 1 : 0);
  estimate.readRequests = reads * readPieces;
  estimate.seconds += reads * ExchangeSeconds(readPieces, readBytes + readPieces * kReadFrameBytes);
  return estimate;
}
