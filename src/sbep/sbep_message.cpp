#include "sbep/sbep_message.h"

#include <cstring>

namespace {

constexpr uint8_t kLongHeader = 0xFF;
constexpr uint8_t kShortHeaderBase = 0xF0;
constexpr uint8_t kFormMask = 0x0F;

int32_t FormForDataLength(uint8_t dataLength) {
  return dataLength <= CSbepMessage::kMaxShortData ? CSbepMessage::kShort : CSbepMessage::kLong;
}

}  // namespace

void CSbepMessage::Build(uint8_t opcode, const uint8_t* data, uint16_t dataLength, int32_t form) {
  m_opcode = opcode;
  m_dataLength = static_cast<uint8_t>(dataLength);
  m_form = form == kAutomatic ? FormForDataLength(m_dataLength) : (form == kShort ? kShort : kLong);
  const uint8_t count = static_cast<uint8_t>(m_dataLength + 1);
  if (m_form == kShort) {
    m_frame[0] = static_cast<uint8_t>(kShortHeaderBase | count);
    m_dataOffset = kShortHeaderSize;
  } else {
    m_frame[0] = kLongHeader;
    m_frame[2] = 0;
    m_frame[3] = count;
    m_dataOffset = kLongHeaderSize;
  }
  m_frame[1] = opcode;
  if (m_dataLength > 0) {
    std::memcpy(m_frame + m_dataOffset, data, m_dataLength);
  }
  m_totalLength = static_cast<uint16_t>(m_dataOffset + m_dataLength + kChecksumSize);
  m_checksum = CalcChecksum(m_frame, m_totalLength);
  m_frame[m_totalLength - 1] = m_checksum;
}

void CSbepMessage::BuildWithByte(uint8_t opcode, uint8_t value) {
  Build(opcode, &value, 1, kShort);
}

void CSbepMessage::BuildNoData(uint8_t opcode) {
  Build(opcode, nullptr, 0, kShort);
}

uint8_t CSbepMessage::CalcChecksum(const uint8_t* frame, uint16_t totalLength) {
  uint8_t sum = 0;
  for (uint16_t i = 0; i + 1 < totalLength; ++i) {
    sum = static_cast<uint8_t>(sum + frame[i]);
  }
  return static_cast<uint8_t>(0xFF - sum);
}

uint32_t CSbepMessage::ReceivedCount(const uint8_t* frame) {
  if (IsLongHeader(frame[0])) {
    return static_cast<uint32_t>(frame[2]) << 8 | frame[3];
  }
  return frame[0] & kFormMask;
}

uint32_t CSbepMessage::ReceivedLength(const uint8_t* frame) {
  // The count covers the opcode, which the header size counts already, and the data.
  return HeaderSize(frame[0]) - 1 + ReceivedCount(frame) + kChecksumSize;
}

bool CSbepMessage::VerifyFrame(const uint8_t* frame) {
  // A count of 0 announces a frame without an opcode; nothing sends one, so it is corrupt.
  const uint32_t length = ReceivedLength(frame);
  if (ReceivedCount(frame) == 0 || length > kFrameSize) {
    return false;
  }
  return CalcChecksum(frame, static_cast<uint16_t>(length)) == frame[length - 1];
}

void CSbepMessage::Parse(const uint8_t* frame) {
  uint32_t length = ReceivedLength(frame);
  if (length > kFrameSize) {
    length = kFrameSize;
  }
  std::memcpy(m_frame, frame, length);
  m_totalLength = static_cast<uint16_t>(length);
  m_opcode = m_frame[1];
  m_checksum = m_frame[length - 1];
  m_form = IsLongHeader(m_frame[0]) ? kLong : kShort;
  m_dataOffset = HeaderSize(m_frame[0]);
  m_dataLength = static_cast<uint8_t>(ReceivedCount(m_frame) - 1);
}

void CSbepMessage::GetInfo(SbepMessageInfo& info) const {
  info.Opcode = m_opcode;
  info.TotalLength = m_totalLength;
  info.DataLength = m_dataLength;
  info.DataOffset = m_dataOffset;
  info.Checksum = m_checksum;
}

void CSbepMessage::CopyFrom(const CSbepMessage& other) {
  m_opcode = other.m_opcode;
  m_totalLength = other.m_totalLength;
  m_dataLength = other.m_dataLength;
  m_dataOffset = other.m_dataOffset;
  m_checksum = other.m_checksum;
  std::memcpy(m_frame, other.m_frame, m_totalLength);
  m_form = FormForDataLength(m_dataLength);
}

void CSbepMessage::ClearMessage() {
  m_dataOffset = 0;
  m_totalLength = 0;
  m_dataLength = 0;
  m_checksum = 0;
  m_opcode = 0;
  std::memset(m_frame, 0, sizeof m_frame);
  m_form = kShort;
}
