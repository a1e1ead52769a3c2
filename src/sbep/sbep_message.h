#pragma once
// One SBEP frame: header, opcode, data bytes, checksum. Short form: F0|count, opcode,
// data, checksum; long form: FF, opcode, count high, count low, data, checksum. The count
// is the number of data bytes plus one, and the 8-bit sum of a good frame is 0xFF.
#include <cstdint>
#include <span>

// The description GetInfo gives, its fields in the record's order.
struct SbepMessageInfo {
  uint8_t Opcode;
  uint16_t TotalLength;
  uint16_t DataLength;
  uint16_t DataOffset;
  uint8_t Checksum;

  friend bool operator==(const SbepMessageInfo&, const SbepMessageInfo&) = default;
};

class CSbepMessage {
 public:
  // Bytes before the data: header and opcode (short form); header, opcode, two count bytes
  // (long form). They are also where the data starts.
  static constexpr uint16_t kShortHeaderSize = 2;
  static constexpr uint16_t kLongHeaderSize = 4;
  static constexpr uint16_t kChecksumSize = 1;
  // The largest frame a message holds.
  static constexpr uint16_t kFrameSize = 525;
  static constexpr uint8_t kMaxShortData = 13;
  // The most data a long frame carries with a true count (one more wraps the count byte).
  static constexpr uint16_t kMaxLongData = 254;
  // The most data a received frame may carry: its data length is kept in 8 bits.
  static constexpr uint16_t kMaxReceivedData = 255;
  enum Form : int32_t { kAutomatic = 0, kShort = 1, kLong = 2 };

  CSbepMessage() { ClearMessage(); }
  virtual ~CSbepMessage() = default;

  void Build(uint8_t opcode, const uint8_t* data, uint16_t dataLength, int32_t form);
  void BuildWithByte(uint8_t opcode, uint8_t value);
  void BuildNoData(uint8_t opcode);

  static uint8_t CalcChecksum(const uint8_t* frame, uint16_t totalLength);
  // A receiver tells the forms apart by the low four bits of byte 0 alone: 0xF is long.
  static bool IsLongHeader(uint8_t header) { return (header & 0x0F) == 0x0F; }
  // Frame length as a receiver reads it from byte 0 (and bytes 2 and 3 in the long form).
  static uint32_t ReceivedLength(const uint8_t* frame);
  // Bytes before the data in a received frame, by its form.
  static uint16_t HeaderSize(uint8_t header) {
    return IsLongHeader(header) ? kLongHeaderSize : kShortHeaderSize;
  }
  // The count carried in a received header: opcode plus data bytes.
  static uint32_t ReceivedCount(const uint8_t* frame);
  static bool VerifyFrame(const uint8_t* frame);

  // Takes a received frame apart; the caller makes sure its announced length is in bounds.
  void Parse(const uint8_t* frame);
  const uint8_t* GetFrame() const { return m_frame; }
  // The frame's bytes, checksum included.
  std::span<const uint8_t> FrameBytes() const { return {m_frame, m_totalLength}; }
  void GetInfo(SbepMessageInfo& info) const;
  void CopyFrom(const CSbepMessage& other);
  void ClearMessage();

 private:
  // In the order of the record this class mirrors.
  uint16_t m_dataOffset;
  uint16_t m_totalLength;
  uint8_t m_dataLength;
  uint8_t m_checksum;
  uint8_t m_opcode;
  uint8_t m_frame[kFrameSize];
  int32_t m_form;
};
