// Block headers and block geometry: a short (3-byte) or long (6-byte) header, then lists of
// records with optional extra bytes after each record, each list and the block. Every read
// goes through the block reader, so nothing outside the image, or a caller's block, is read.
#include <algorithm>

#include "codeplug/codeplug.h"

namespace {

constexpr uint8_t kBlockExtraBit = 0x80;
constexpr uint8_t kRecordOrListExtraBit = 0x40;
constexpr uint8_t kLongFormBit = 0x04;
constexpr uint8_t kBitPackedBit = 0x02;
constexpr uint32_t kSection2Entries = 8;

uint8_t Flag(uint8_t byte, uint8_t bit) {
  return (byte & bit) != 0 ? 1 : 0;
}

}  // namespace

void CCodeplug::ClearBlockHeader() {
  m_block = BlockFields{};
}

bool CCodeplug::DecodeBlockHeader() {
  if (m_blockOffset == kHeaderMarker) {
    return false;
  }
  ClearBlockHeader();
  uint8_t header[kLongHeader] = {};
  if (!ReadBlockBytes(m_blockOffset, kShortHeader, header)) {
    return false;
  }
  if ((header[0] & kLongFormBit) != 0 &&
      !ReadBlockBytes(m_blockOffset + kShortHeader, kLongHeader - kShortHeader,
                      header + kShortHeader)) {
    return false;
  }
  return DecodeHeaderBytes(header);
}

bool CCodeplug::DecodeHeaderBytes(const uint8_t* header) {
  m_block.BlockExtraByte = Flag(header[0], kBlockExtraBit);
  if ((header[0] & kLongFormBit) == 0) {
    m_block.BitPacked = Flag(header[0], kBitPackedBit);
    m_block.RecordExtraByte = Flag(header[0], kRecordOrListExtraBit);
    m_block.RecordSize = header[1];
    m_block.RecordCount = header[2];
  } else {
    // Bit 0x02 of byte 0 means nothing in the long form: byte 3 says bit-packed.
    m_block.ListExtraByte = Flag(header[0], kRecordOrListExtraBit);
    m_block.ListSize = header[1];
    m_block.ListCount = header[2];
    m_block.BitPacked = Flag(header[3], kBitPackedBit);
    m_block.RecordExtraByte = Flag(header[3], kRecordOrListExtraBit);
    m_block.RecordSize = header[4];
    m_block.RecordCount = header[5];
  }
  return ComputeBlockSize();
}

bool CCodeplug::DecodeCpBlockHeader(const ImageRecord& block) {
  CCallerBlockScope scope(*this, block);
  m_blockOffset = 0;
  return DecodeBlockHeader();
}

// Record bytes of a variable-size list of count records, extra bytes included.
uint32_t CCodeplug::VariableListBytes(int32_t recordCount) const {
  const uint32_t count = static_cast<uint32_t>(recordCount);
  const uint32_t size = static_cast<uint32_t>(m_block.RecordSize);
  if (m_block.BitPacked != 0) {
    return PackedBytes(count, size);
  }
  return count * size + (m_block.RecordExtraByte != 0 ? count : 0);
}

bool CCodeplug::ComputeBlockSize() {
  const uint32_t recordSize = static_cast<uint32_t>(m_block.RecordSize);
  const uint32_t recordCount = static_cast<uint32_t>(m_block.RecordCount);
  const uint32_t listCount = static_cast<uint32_t>(m_block.ListCount);
  const uint32_t recordExtras = m_block.RecordExtraByte != 0 ? recordCount : 0;
  uint32_t size = 0;
  if (listCount == 0) {
    size = (m_block.BitPacked != 0 ? PackedBytes(recordCount, recordSize)
                                   : recordSize * recordCount + recordExtras) +
           kShortHeader;
  } else if (m_block.ListSize != 0) {
    // The record extra bytes are counted once, not per list.
    size = static_cast<uint32_t>(m_block.ListSize) * listCount + kLongHeader + recordExtras +
           (m_block.ListExtraByte != 0 ? listCount : 0);
  } else {
    // Each list's count byte comes first: header byte 5 for list 0.
    size = kLongHeader - 1;
    for (uint32_t list = 0; list < listCount; ++list) {
      uint8_t count = 0;
      if (!ReadBlockBytes(m_blockOffset + size, 1, &count)) {
        return false;
      }
      size += VariableListBytes(count) + 1 + m_block.ListExtraByte;
    }
  }
  m_block.BlockSize = size + m_block.BlockExtraByte;
  return true;
}

uint32_t CCodeplug::RecordStride() const {
  return static_cast<uint32_t>(m_block.RecordSize) + m_block.RecordExtraByte;
}

uint32_t CCodeplug::RecordOffset(int32_t index) const {
  const uint32_t i = static_cast<uint32_t>(index);
  if (m_block.BitPacked != 0) {
    return PackedBytes(i, static_cast<uint32_t>(m_block.RecordSize));
  }
  return i * RecordStride();
}

uint32_t CCodeplug::ListLength() const {
  const uint32_t count = static_cast<uint32_t>(m_block.RecordCount);
  const uint32_t size = static_cast<uint32_t>(m_block.RecordSize);
  // Record extra bytes count here even when bit-packed.
  const uint32_t records = m_block.BitPacked != 0 ? PackedBytes(count, size) : count * size;
  return records + (m_block.RecordExtraByte != 0 ? count : 0) + m_block.ListExtraByte;
}

bool CCodeplug::ListOffset(int32_t index, uint32_t& offset) {
  if (index < 0) {
    return false;
  }
  const uint32_t lists = static_cast<uint32_t>(index);
  if (m_block.ListSize != 0) {
    offset = lists * (static_cast<uint32_t>(m_block.ListSize) + m_block.ListExtraByte);
    return true;
  }
  uint32_t walked = 0;
  for (uint32_t list = 0; list < lists; ++list) {
    walked += ListLength();
    uint8_t count = 0;
    if (!ReadBlockBytes(m_blockOffset + kLongHeader + walked, 1, &count)) {
      return false;
    }
    m_block.RecordCount = count;
    walked += 1;
  }
  offset = walked;
  return true;
}

bool CCodeplug::CpListOffset(int32_t index, const ImageRecord& block, uint32_t& offset) {
  CCallerBlockScope scope(*this, block);
  return ListOffset(index, offset);
}

uint32_t CCodeplug::FindBlockForAddress(uint32_t address) {
  if (m_layoutParsed == 0) {
    return 0;
  }
  ClearBlockHeader();
  if (address < m_layout.Section2Start) {
    return FindBlockInSection1(address);
  }
  if (address < m_layout.Section3Start) {
    return FindBlockInSection2(address);
  }
  if (address < m_layout.CodeplugSize) {
    return FindBlockInSection3(address);
  }
  return 0;
}

// An entry whose word lies past the image's end names no block, so a directory count larger
// than the image holds is walked only as far as the image goes. The radio's directory is
// walked whole.
uint32_t CCodeplug::DirectoryEntriesWithin() const {
  const uint32_t offset = static_cast<uint32_t>(m_layout.DirectoryOffset);
  if (m_layoutSource != 1) {
    return m_layout.DirectoryCount;
  }
  const uint32_t length = LayoutLength();
  return offset >= length ? 0 : std::min<uint32_t>(m_layout.DirectoryCount, (length - offset) / 2);
}

CCodeplug::BlockMatch CCodeplug::MatchBlock(uint32_t block, uint32_t address, bool afterFirstByte) {
  m_blockOffset = block;
  if (!DecodeBlockHeader()) {
    return BlockMatch::kUnreadable;
  }
  if ((!afterFirstByte || block < address) && address < block + m_block.BlockSize) {
    return BlockMatch::kYes;
  }
  ClearBlockHeader();
  return BlockMatch::kNo;
}

uint32_t CCodeplug::FindBlockInSection1(uint32_t address) {
  if (address < kHeaderMarker) {
    return 0;
  }
  if (address < kHeaderEnd) {
    m_blockOffset = kHeaderMarker;  // no checksum search may take the header for a block
    return kHeaderMarker;
  }
  uint8_t header[kHeaderEnd];
  if (!ReadImageBytes(0, kHeaderEnd, header)) {
    return 0;
  }
  for (uint32_t i = 0; i < kFixedBlocks; ++i) {
    const uint8_t* entry = header + kFixedTable + 2 * i;
    const uint32_t block = uint32_t{entry[0]} << 8 | entry[1];
    if (block == 0) {
      continue;  // an absent fixed block
    }
    const BlockMatch match = MatchBlock(block, address, false);
    if (match != BlockMatch::kNo) {
      return match == BlockMatch::kYes ? block : 0;
    }
  }
  return 0;
}

uint32_t CCodeplug::FindBlockInSection2(uint32_t address) {
  for (uint32_t index = 0; index < kSection2Entries; ++index) {
    const uint32_t block = ResolveBlockId(index);
    if (block == 0) {
      continue;
    }
    if (address < block) {
      return 0;
    }
    const BlockMatch match = MatchBlock(block, address, false);
    if (match != BlockMatch::kNo) {
      return match == BlockMatch::kYes ? block : 0;
    }
  }
  return 0;
}

uint32_t CCodeplug::FindBlockInSection3(uint32_t address) {
  const uint32_t entries = DirectoryEntriesWithin();
  for (uint32_t index = kSection2Entries; index < entries; ++index) {
    const uint32_t block = ResolveBlockId(index);
    if (block == 0) {
      continue;
    }
    const BlockMatch match = MatchBlock(block, address, true);
    if (match != BlockMatch::kNo) {
      return match == BlockMatch::kYes ? block : 0;
    }
  }
  return 0;
}

CCodeplug::BlockPlace CCodeplug::PlaceInBlock(uint32_t address) {
  const uint32_t block = m_blockOffset;
  if (block == kHeaderMarker || address < block || address - block >= m_block.BlockSize) {
    return BlockPlace{};
  }
  const uint32_t at = address - block;
  if (m_block.BlockExtraByte != 0 && at == m_block.BlockSize - 1) {
    return BlockPlace{BlockPlace::Part::kBlockExtra, -1, -1, 0};
  }
  if (m_block.ListCount == 0) {
    if (at < kShortHeader) {
      return BlockPlace{BlockPlace::Part::kHeader, -1, -1, at};
    }
    return PlaceInRecords(at, 0, kShortHeader);
  }
  // Header byte 5 is list 0's record count.
  if (at < kLongHeader - 1) {
    return BlockPlace{BlockPlace::Part::kHeader, -1, -1, at};
  }
  if (at == kLongHeader - 1) {
    return BlockPlace{BlockPlace::Part::kListCount, 0, -1, 0};
  }
  const int32_t firstCount = m_block.RecordCount;
  BlockPlace place{BlockPlace::Part::kUnused, -1, -1, 0};
  for (int32_t list = 0; list < m_block.ListCount; ++list) {
    m_block.RecordCount = firstCount;
    uint32_t offset = 0;
    if (!ListOffset(list, offset)) {
      break;
    }
    const uint32_t recordsStart = kLongHeader + offset;
    if (m_block.ListSize == 0 && list > 0 && at == recordsStart - 1) {
      place = BlockPlace{BlockPlace::Part::kListCount, list, -1, 0};
      break;
    }
    if (at >= recordsStart && at < recordsStart + ListLength()) {
      place = PlaceInList(at, list, recordsStart);
      break;
    }
  }
  m_block.RecordCount = firstCount;
  return place;
}

// In list's bytes from recordsStart, for the list's record count.
CCodeplug::BlockPlace CCodeplug::PlaceInList(uint32_t at, int32_t list, uint32_t recordsStart) {
  if (m_block.ListExtraByte != 0 && at == recordsStart + ListLength() - 1) {
    return BlockPlace{BlockPlace::Part::kListExtra, list, -1, 0};
  }
  return PlaceInRecords(at, list, recordsStart);
}

CCodeplug::BlockPlace CCodeplug::PlaceInRecords(uint32_t at, int32_t list,
                                                uint32_t recordsStart) const {
  const uint32_t count = static_cast<uint32_t>(m_block.RecordCount);
  const uint32_t size = static_cast<uint32_t>(m_block.RecordSize);
  const uint32_t from = at - recordsStart;
  if (size == 0 || at < recordsStart) {
    return BlockPlace{BlockPlace::Part::kUnused, list, -1, 0};
  }
  if (m_block.BitPacked != 0) {
    if (from >= PackedBytes(count, size)) {
      return BlockPlace{BlockPlace::Part::kUnused, list, -1, 0};
    }
    // Bit-packed records are addressed at whole-byte offsets, several records at one offset:
    // the byte belongs to the first record at the last offset not past it.
    int32_t record = static_cast<int32_t>(std::min(from * 8 / size, count - 1));
    while (record > 0 && RecordOffset(record - 1) == RecordOffset(record)) {
      --record;
    }
    return BlockPlace{BlockPlace::Part::kRecordData, list, record, from - RecordOffset(record)};
  }
  const uint32_t stride = RecordStride();
  if (from >= count * stride) {
    return BlockPlace{BlockPlace::Part::kUnused, list, -1, 0};
  }
  const int32_t record = static_cast<int32_t>(from / stride);
  const uint32_t inRecord = from % stride;
  if (inRecord >= size) {
    return BlockPlace{BlockPlace::Part::kRecordExtra, list, record, 0};
  }
  return BlockPlace{BlockPlace::Part::kRecordData, list, record, inRecord};
}
