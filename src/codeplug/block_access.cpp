// Block, list, record and field access by block identifier and indices: on the codeplug's
// own image (the buffer, or the radio while a session is open) and on a block the caller
// holds. Every index is tested before anything is read or written, and field writes keep
// the covering checksum byte valid.
#include <cstring>

#include "codeplug/codeplug.h"
#include "errors/error.h"

namespace {

// The longest record, and so the longest field.
constexpr uint32_t kLongestField = 255;

constexpr char kOutOfRange[] = "The requested list is out of range";
constexpr char kCpListOutOfRange[] = "CCodeplug::ReadCpList: The requested list is out of range";
constexpr char kNoChecksum[] = "Unable to determine data checksum location";

// Adds old − new over the field: the covered bytes and their checksum keep their sum.
uint8_t FieldChecksum(uint8_t checksum, const uint8_t* oldBytes, const uint8_t* newBytes,
                      uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    checksum = CCodeplug::AdjustChecksum(checksum, newBytes[i], oldBytes[i]);
  }
  return checksum;
}

// A field goes in one read request; one longer than a request carries comes in pieces of 32,
// as blocks, lists and records do.
uint32_t FieldPiece(uint32_t count, uint32_t oneRequest) {
  return count <= oneRequest ? oneRequest : CCodeplug::kChunkSize;
}

[[noreturn]] void Refuse(const char* text) {
  throw CGenError(3, "%s", text);
}

}  // namespace

const CCodeplug::BlockTexts CCodeplug::kBlockReadTexts = {
    "Unable to determine external codeplug format",
    "General communication error while reading codeplug"};
const CCodeplug::BlockTexts CCodeplug::kBlockWriteTexts = {
    "Unable to determine codeplug format", "General communication error while writing codeplug"};

void CCodeplug::EnterBlock(uint32_t identifier, const BlockTexts& texts) {
  // A parse here leaves the flag alone: the next operation parses again.
  if (m_layoutParsed == 0 && !ParseLayoutHeader()) {
    Refuse(texts.format);
  }
  m_blockOffset = ResolveBlockId(identifier);
  if (m_blockOffset == 0) {
    throw CGenError(3, "Unable to find codeplug block id = %d",
                    static_cast<int>(identifier & 0xFFFF));
  }
  if (!DecodeBlockHeader()) {
    Refuse("Read block header failed");
  }
}

void CCodeplug::EnterCallerBlock(const ImageRecord& block, const char* rangeText) {
  m_blockOffset = 0;
  // A record shorter than the block its header describes is never read past.
  if (block.Data == nullptr || !DecodeCpBlockHeader(block) || block.Length < m_block.BlockSize) {
    Refuse(rangeText);
  }
}

uint32_t CCodeplug::ListStart(int32_t list, const char* rangeText, const char* walkText,
                              const ImageRecord* callerBlock) {
  const bool longHeader = m_block.ListCount != 0;
  if (list < 0 || (longHeader ? list >= m_block.ListCount : list != 0)) {
    Refuse(rangeText);
  }
  if (!longHeader) {
    return kShortHeader;
  }
  uint32_t offset = 0;
  const bool walked =
      callerBlock != nullptr ? CpListOffset(list, *callerBlock, offset) : ListOffset(list, offset);
  if (!walked) {
    Refuse(walkText);
  }
  return kLongHeader + offset;
}

CCodeplug::FieldPlace CCodeplug::FieldStart(const BlockField& field, const char* rangeText,
                                            const char* walkText, const ImageRecord* callerBlock) {
  const uint32_t listStart = ListStart(field.list, rangeText, walkText, callerBlock);
  if (field.record < 0 || field.record >= m_block.RecordCount || field.offset < 0 ||
      field.length < 0 || int64_t{field.offset} + field.length > m_block.RecordSize) {
    Refuse(rangeText);
  }
  return {listStart + RecordOffset(field.record) + static_cast<uint32_t>(field.offset),
          listStart + RecordOffset(m_block.RecordCount)};
}

void CCodeplug::RequireFieldInsideRecords(const FieldPlace& place, uint32_t count) const {
  // A bit-packed record size counts bits, so F + N within it can reach past the list's
  // records: into an extra byte, the next list's count byte or the next block.
  const uint64_t end = uint64_t{place.start} + count;
  if (end > place.recordsEnd || end > m_block.BlockSize) {
    Refuse(kOutOfRange);
  }
}

const char* CCodeplug::OwnImageFailure(const BlockTexts& texts) const {
  // From the buffer the only failure is a position outside it.
  return m_layoutSource == 1 ? kOutOfRange : texts.communication;
}

void CCodeplug::ReadOwnBytes(uint32_t address, uint32_t count, uint8_t* destination, uint32_t piece,
                             const BlockTexts& texts) {
  if (!ReadImageBytes(address, count, destination, piece)) {
    Refuse(OwnImageFailure(texts));
  }
}

void CCodeplug::WriteOwnBytes(uint32_t address, uint32_t count, const uint8_t* source) {
  if (!WriteImageBytes(address, count, source)) {
    Refuse(OwnImageFailure(kBlockWriteTexts));
  }
}

void CCodeplug::ReadBlock(ImageRecord& destination, uint32_t identifier) {
  EnterBlock(identifier, kBlockReadTexts);
  ReadOwnBytes(m_blockOffset, m_block.BlockSize, destination.Data, kChunkSize, kBlockReadTexts);
  destination.Length = m_block.BlockSize;
}

void CCodeplug::ReadBlockList(ImageRecord& destination, uint32_t identifier, int32_t list) {
  EnterBlock(identifier, kBlockReadTexts);
  if (m_block.ListCount == 0) {
    Refuse(kOutOfRange);
  }
  const uint32_t start = ListStart(list, kOutOfRange, OwnImageFailure(kBlockReadTexts), nullptr);
  ReadOwnBytes(m_blockOffset + start, ListLength(), destination.Data, kChunkSize, kBlockReadTexts);
}

void CCodeplug::ReadBlockRecord(ImageRecord& destination, uint32_t identifier, int32_t list,
                                int32_t record) {
  EnterBlock(identifier, kBlockReadTexts);
  const BlockField whole{list, record, 0, m_block.RecordSize};
  const uint32_t start =
      FieldStart(whole, kOutOfRange, OwnImageFailure(kBlockReadTexts), nullptr).start;
  ReadOwnBytes(m_blockOffset + start, static_cast<uint32_t>(m_block.RecordSize), destination.Data,
               kChunkSize, kBlockReadTexts);
}

void CCodeplug::ReadBlockField(ImageRecord& destination, uint32_t identifier, int32_t list,
                               int32_t record, int32_t offset, int32_t length) {
  EnterBlock(identifier, kBlockReadTexts);
  const uint32_t start = FieldStart({list, record, offset, length}, kOutOfRange,
                                    OwnImageFailure(kBlockReadTexts), nullptr)
                             .start;
  const uint32_t count = static_cast<uint32_t>(length);
  ReadOwnBytes(m_blockOffset + start, count, destination.Data, FieldPiece(count, kMaxReadPiece),
               kBlockReadTexts);
}

void CCodeplug::WriteBlock(const ImageRecord& source, uint32_t identifier) {
  EnterBlock(identifier, kBlockWriteTexts);
  // Block-size bytes are taken from the source: a shorter one is never read past.
  if (source.Data == nullptr || source.Length < m_block.BlockSize) {
    Refuse(kOutOfRange);
  }
  WriteOwnBytes(m_blockOffset, m_block.BlockSize, source.Data);
}

bool CCodeplug::ChecksumOutsideField(uint32_t address, uint32_t count) const {
  const int64_t position = m_checksumPosition;
  return position < address || position >= int64_t{address} + count;
}

void CCodeplug::WriteBlockField(const ImageRecord& source, uint32_t identifier, int32_t list,
                                int32_t record, int32_t offset, int32_t length) {
  EnterBlock(identifier, kBlockWriteTexts);
  const int32_t decodedCount = m_block.RecordCount;
  const uint32_t count = static_cast<uint32_t>(length);
  const FieldPlace place = FieldStart({list, record, offset, length}, kOutOfRange,
                                      OwnImageFailure(kBlockWriteTexts), nullptr);
  RequireFieldInsideRecords(place, count);
  const uint32_t start = place.start;
  const uint32_t address = m_blockOffset + start;
  m_block.RecordCount = decodedCount;
  if (!LocateChecksum(address) || !ChecksumOutsideField(address, count) ||
      !FieldKeepsSections(address, count, m_checksumPosition)) {
    Refuse(kNoChecksum);
  }
  const int32_t position = m_checksumPosition;
  // From the buffer nothing may change unless everything can.
  if (m_layoutSource == 1 &&
      (BufferBytes(address, count) == nullptr ||
       (position != -1 && BufferBytes(static_cast<uint32_t>(position), 1) == nullptr))) {
    Refuse(kOutOfRange);
  }
  if (position == -1) {
    WriteOwnBytes(address, count, source.Data);  // no checksum covers the field
    return;
  }
  uint8_t oldBytes[kLongestField];
  ReadOwnBytes(address, count, oldBytes, FieldPiece(count, kMaxReadPiece), kBlockWriteTexts);
  WriteOwnBytes(address, count, source.Data);
  const uint32_t at = static_cast<uint32_t>(position);
  uint8_t checksum = 0;
  ReadOwnBytes(at, 1, &checksum, kMaxReadPiece, kBlockWriteTexts);
  checksum = FieldChecksum(checksum, oldBytes, source.Data, count);
  WriteOwnBytes(at, 1, &checksum);
}

void CCodeplug::GetBlockWord(uint16_t& value, uint32_t identifier, int32_t list, int32_t record,
                             int32_t offset) {
  uint8_t bytes[2] = {};
  ImageRecord word{bytes, sizeof bytes, 0};
  ReadBlockField(word, identifier, list, record, offset, 2);
  value = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

void CCodeplug::PutBlockWord(uint16_t value, uint32_t identifier, int32_t list, int32_t record,
                             int32_t offset) {
  uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  const ImageRecord word{bytes, sizeof bytes, 0};
  WriteBlockField(word, identifier, list, record, offset, 2);
}

void CCodeplug::CopyFromCaller(const ImageRecord& block, uint32_t start, uint32_t count,
                               uint8_t* destination, const char* rangeText) const {
  if (uint64_t{start} + count > block.Length) {
    Refuse(rangeText);
  }
  if (count > 0) {
    std::memcpy(destination, block.Data + start, count);
  }
}

uint32_t CCodeplug::ReadCpList(ImageRecord& destination, const ImageRecord& block, int32_t list) {
  EnterCallerBlock(block, kCpListOutOfRange);
  if (m_block.ListCount == 0) {
    Refuse(kCpListOutOfRange);
  }
  const uint32_t start = ListStart(list, kCpListOutOfRange, kCpListOutOfRange, &block);
  const uint32_t count = ListLength();
  CopyFromCaller(block, start, count, destination.Data, kCpListOutOfRange);
  return count;
}

uint32_t CCodeplug::ReadCpRecord(ImageRecord& destination, const ImageRecord& block, int32_t list,
                                 int32_t record) {
  EnterCallerBlock(block, kCpListOutOfRange);
  const BlockField whole{list, record, 0, m_block.RecordSize};
  const uint32_t start = FieldStart(whole, kCpListOutOfRange, kCpListOutOfRange, &block).start;
  const uint32_t count = static_cast<uint32_t>(m_block.RecordSize);
  CopyFromCaller(block, start, count, destination.Data, kCpListOutOfRange);
  return count;
}

void CCodeplug::ReadCpField(ImageRecord& destination, const ImageRecord& block, int32_t list,
                            int32_t record, int32_t offset, int32_t length) {
  EnterCallerBlock(block, kOutOfRange);
  const uint32_t start =
      FieldStart({list, record, offset, length}, kOutOfRange, kOutOfRange, &block).start;
  CopyFromCaller(block, start, static_cast<uint32_t>(length), destination.Data, kOutOfRange);
}

void CCodeplug::WriteCpField(const ImageRecord& source, ImageRecord& block, int32_t list,
                             int32_t record, int32_t offset, int32_t length) {
  EnterCallerBlock(block, kOutOfRange);
  const int32_t decodedCount = m_block.RecordCount;
  const uint32_t count = static_cast<uint32_t>(length);
  const FieldPlace place =
      FieldStart({list, record, offset, length}, kOutOfRange, kOutOfRange, &block);
  RequireFieldInsideRecords(place, count);
  const uint32_t start = place.start;
  m_block.RecordCount = decodedCount;
  // Only a checksum byte inside the block can be kept right here: a section checksum of
  // the whole image means nothing in the caller's bytes.
  if (m_block.ListExtraByte == 0 && m_block.RecordExtraByte == 0 && m_block.BlockExtraByte == 0) {
    Refuse(kNoChecksum);
  }
  bool located = false;
  {
    CCallerBlockScope callerBlock(*this, block);
    located = LocateChecksum(start);
  }
  const int32_t position = m_checksumPosition;
  if (!located || position < 0 || static_cast<uint32_t>(position) >= block.Length ||
      !ChecksumOutsideField(start, count)) {
    Refuse(kNoChecksum);
  }
  uint8_t& checksum = block.Data[position];
  checksum = FieldChecksum(checksum, block.Data + start, source.Data, count);
  if (count > 0) {
    std::memmove(block.Data + start, source.Data, count);
  }
}
