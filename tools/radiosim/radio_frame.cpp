/*
 * Builds, measures and checks SBEP frames. EncodeFrame picks the header form and appends the
 * checksum; FrameLength tells from the first bytes how long a frame will be. CFrameReader asks it
 * after each byte to find a frame's end, and DecodeFrame uses it again to check a whole frame
 * before taking it apart.
 */
#include "radio_frame.h"

namespace radio {
namespace {

constexpr uint8_t kLongHeader = 0xFF;
constexpr uint8_t kShortHeaderBase = 0xF0;
constexpr uint8_t kFormBits = 0x0F;
constexpr size_t kShortOverhead = 3;  // header, opcode, checksum
constexpr size_t kLongOverhead = 5;   // header, opcode, two count bytes, checksum
constexpr size_t kLongHeaderBytes = 4;

bool IsLong(uint8_t header) {
  return (header & kFormBits) == kFormBits;
}

}  // namespace

// For F1 10 the sum is 0x101, cut to 0x01, and the complement is FE, so the whole frame reads F1
// 10 FE.
uint8_t Checksum(const uint8_t* bytes, size_t count) {
  uint8_t sum = 0;
  for (size_t i = 0; i < count; ++i) {
    sum = static_cast<uint8_t>(sum + bytes[i]);
  }
  return static_cast<uint8_t>(~sum);
}

Frame EncodeFrame(uint8_t opcode, const std::vector<uint8_t>& data, bool longForm) {
  // The count includes the opcode. With 13 data bytes it is 14 and the header FE; one more would
  // give FF, which marks the long form.
  const size_t count = data.size() + 1;
  Frame frame;
  if (!longForm && data.size() <= kMaxShortData) {
    frame = {static_cast<uint8_t>(kShortHeaderBase | count), opcode};
  } else {
    frame = {kLongHeader, opcode, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
  }
  frame.insert(frame.end(), data.begin(), data.end());
  frame.push_back(Checksum(frame.data(), frame.size()));
  return frame;
}

std::optional<size_t> FrameLength(const uint8_t* bytes, size_t available) {
  if (available == 0) {
    return std::nullopt;
  }
  if (!IsLong(bytes[0])) {
    // The count leaves out the header and the checksum, hence the 2: F1 announces three bytes.
    return (bytes[0] & kFormBits) + 2u;
  }
  if (available < kLongHeaderBytes) {
    return std::nullopt;
  }
  // The count covers opcode and data; the 4 adds the header, two count bytes and the checksum. FF
  // 15 00 01 announces five bytes.
  return (static_cast<size_t>(bytes[2]) << 8 | bytes[3]) + kLongHeaderBytes;
}

std::optional<DecodedFrame> DecodeFrame(const Frame& frame) {
  const std::optional<size_t> length = FrameLength(frame.data(), frame.size());
  if (!length || *length != frame.size()) {
    return std::nullopt;
  }
  const size_t overhead = IsLong(frame[0]) ? kLongOverhead : kShortOverhead;
  if (frame.size() < overhead || Checksum(frame.data(), frame.size() - 1) != frame.back()) {
    return std::nullopt;  // a count of 0 announces no opcode: nothing sends that
  }
  const size_t dataStart = overhead - 1;
  return DecodedFrame{frame[1], std::vector<uint8_t>(frame.begin() + dataStart, frame.end() - 1)};
}

std::optional<Frame> CFrameReader::Take(uint8_t byte) {
  m_partial.push_back(byte);
  const std::optional<size_t> length = FrameLength(m_partial.data(), m_partial.size());
  if (!length || m_partial.size() < *length) {
    return std::nullopt;
  }
  Frame frame = std::move(m_partial);
  // A moved-from vector has no specified content, so it is cleared explicitly for InFrame to
  // report that no frame is open.
  m_partial.clear();
  return frame;
}

}  // namespace radio
