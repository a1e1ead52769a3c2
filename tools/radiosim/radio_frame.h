#pragma once
// SBEP framing as the radio speaks it, written from the wire rules alone so that the radio
// does not share a framing fault with the library it tests. Short form: F0|count, opcode,
// data, checksum (count 1 to 14); long form: FF, opcode, count high, count low, data,
// checksum. The count is the number of data bytes plus one; the checksum is the complement
// of the 8-bit sum of every byte before it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace radio {

using Frame = std::vector<uint8_t>;

constexpr size_t kMaxShortData = 13;
// The most data a 16-bit count announces.
constexpr size_t kMaxFrameData = 0xFFFE;

struct DecodedFrame {
  uint8_t opcode;
  std::vector<uint8_t> data;
  bool operator==(const DecodedFrame&) const = default;
};

uint8_t Checksum(const uint8_t* bytes, size_t count);
// Short form up to kMaxShortData data bytes (unless longForm), long form beyond, with the
// true 16-bit count. At most kMaxFrameData data bytes.
Frame EncodeFrame(uint8_t opcode, const std::vector<uint8_t>& data, bool longForm = false);
// The length of the frame whose first bytes are given, once they tell it: the low four bits
// of byte 0 alone choose the form (0xF long). Nothing while a long header lacks its count.
std::optional<size_t> FrameLength(const uint8_t* bytes, size_t available);
// Opcode and data of one whole frame; nothing when its length is not the one its header
// announces, when it has no opcode (count 0) or when its checksum is wrong.
std::optional<DecodedFrame> DecodeFrame(const Frame& frame);

// Gathers the bytes off the line into frames.
class CFrameReader {
 public:
  // A whole frame once its last byte is in.
  std::optional<Frame> Take(uint8_t byte);
  // Forgets a piece of frame, so that the next byte starts a new one.
  void Reset() { m_partial.clear(); }
  bool InFrame() const { return !m_partial.empty(); }
  size_t BytesTaken() const { return m_partial.size(); }
  const Frame& Partial() const { return m_partial; }

 private:
  Frame m_partial;
};

}  // namespace radio
