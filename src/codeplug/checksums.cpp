// Checksums of an RDK image: each covered run and its checksum byte sum to 0x5A (mod 256).
// Sections 1 and 2 sum all their bytes but the last two, section 3 the whole section with
// the byte after it; inside a block a list, record or block extra byte may cover records.
#include "codeplug/codeplug.h"
#include "errors/error.h"

namespace {

constexpr uint8_t kChecksumBase = 0x5A;
constexpr int32_t kNoPosition = 0;
constexpr int32_t kNoChecksum = -1;

}  // namespace

CCodeplug::SectionChecksum CCodeplug::SumOf(uint32_t first, uint32_t count,
                                            uint32_t checksumAt) const {
  SectionChecksum result{false, checksumAt, 0, 0};
  const uint8_t* bytes = BufferBytes(first, count);
  const uint8_t* checksum = BufferBytes(checksumAt, 1);
  if (bytes == nullptr || checksum == nullptr) {
    return result;
  }
  uint8_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    sum = static_cast<uint8_t>(sum + bytes[i]);
  }
  result.InBuffer = true;
  result.Stored = *checksum;
  result.Expected = static_cast<uint8_t>(kChecksumBase - sum);
  return result;
}

// A section shorter than its two closing bytes has nothing to compare: it fails.
// Section 3's byte after the section is compared whether or not the header says a checksum
// is there.
CCodeplug::SectionChecksum CCodeplug::CheckSectionSum(int section) const {
  const uint32_t length1 = m_layout.Section1Length;
  const uint32_t length2 = m_layout.Section2Length;
  switch (section) {
    case 1:
      return length1 >= 2 ? SumOf(0, length1 - 2, length1 - 1) : SectionChecksum{false, 0, 0, 0};
    case 2:
      return length2 >= 2
                 ? SumOf(m_layout.Section2Start, length2 - 2, m_layout.Section2Start + length2 - 1)
                 : SectionChecksum{false, 0, 0, 0};
    default:
      return SumOf(m_layout.Section3Start, m_layout.Section3Length,
                   m_layout.Section3Start + m_layout.Section3Length);
  }
}

bool CCodeplug::VerifySection1Sum() const {
  return CheckSectionSum(1).Holds();
}

bool CCodeplug::VerifySection2Sum() const {
  return CheckSectionSum(2).Holds();
}

bool CCodeplug::VerifySection3Sum() const {
  return CheckSectionSum(3).Holds();
}

bool CCodeplug::VerifyLayoutChecksums() const {
  return VerifySection1Sum() && VerifySection2Sum() && VerifySection3Sum();
}

uint8_t CCodeplug::AdjustChecksum(uint8_t checksum, uint8_t newByte, uint8_t oldByte) {
  return static_cast<uint8_t>(checksum - newByte + oldByte);
}

void CCodeplug::SetChecksumPosition(int32_t position) {
  m_checksumPosition = position;
  m_lastEditAddress = kNoEditAddress;
}

// The second-last bytes of sections 1 and 2 are summed by no checksum (the trailer byte
// lies there), so no checksum is adjusted for them.
bool CCodeplug::IsUnsummedSectionByte(uint32_t address) const {
  return (m_layout.Section1Length >= 2 && address == m_layout.Section1Length - 2) ||
         (m_layout.Section3Start >= 2 && address == m_layout.Section3Start - 2);
}

void CCodeplug::SectionChecksumPosition(uint32_t address) {
  const uint64_t section3End = uint64_t{m_layout.Section3Start} + m_layout.Section3Length;
  int32_t position = kNoChecksum;
  if (IsUnsummedSectionByte(address)) {
    position = kNoChecksum;
  } else if (uint64_t{address} + 1 < m_layout.Section1Length) {
    position = static_cast<int32_t>(m_layout.Section1Length - 1);
  } else if (uint64_t{address} + 1 < m_layout.Section3Start) {
    position = static_cast<int32_t>(m_layout.Section3Start - 1);
  } else if (address < section3End && m_layout.Section3Checksum != 0) {
    position = static_cast<int32_t>(section3End);
  }
  SetChecksumPosition(position);
}

// The section rule of the block search: the checksum of the section the address lies in.
int32_t CCodeplug::SectionRule(uint32_t address) const {
  const uint64_t section3End = uint64_t{m_layout.Section3Start} + m_layout.Section3Length;
  if (IsUnsummedSectionByte(address)) {
    return kNoChecksum;
  }
  if (address < m_layout.Section2Start) {
    return static_cast<int32_t>(m_layout.Section2Start) - 1;
  }
  if (address < m_layout.Section3Start) {
    return static_cast<int32_t>(m_layout.Section3Start) - 1;
  }
  if (m_layout.Section3Checksum != 0 && address <= section3End) {
    return static_cast<int32_t>(section3End);
  }
  return kNoChecksum;
}

int CCodeplug::SectionOf(uint32_t address) const {
  const uint64_t section3End = uint64_t{m_layout.Section3Start} + m_layout.Section3Length;
  if (address < m_layout.Section2Start) {
    return 1;
  }
  if (address < m_layout.Section3Start) {
    return 2;
  }
  if (address < section3End || (address == section3End && m_layout.Section3Checksum != 0)) {
    return 3;
  }
  return 0;
}

bool CCodeplug::IsSectionChecksumByte(uint32_t address) const {
  const uint64_t section3End = uint64_t{m_layout.Section3Start} + m_layout.Section3Length;
  return (m_layout.Section1Length >= 1 && address == m_layout.Section1Length - 1) ||
         (m_layout.Section3Start >= 1 && address == m_layout.Section3Start - 1) ||
         (m_layout.Section3Checksum != 0 && address == section3End);
}

bool CCodeplug::IsLayoutByte(uint32_t address) const {
  const uint64_t at = address;
  const uint64_t section2 = m_layout.Section2Start;
  const uint64_t section3 = m_layout.Section3Start;
  return at < kHeaderEnd || (at >= section2 && at < section2 + 2) ||
         (at >= section3 && at < section3 + kSection3HeadBytes) || IsSectionChecksumByte(address) ||
         IsUnsummedSectionByte(address);
}

// A field's checksum byte keeps its section's sum only when the field lies in the same
// section; a block whose geometry reaches past its section (bit-packed records with extra
// bytes, or a header that a block write changed) can name one elsewhere, or lay the field
// over a byte of the layout itself.
bool CCodeplug::FieldKeepsSections(uint32_t address, uint32_t count, int32_t position) const {
  const int section = position == kNoChecksum ? 0 : SectionOf(static_cast<uint32_t>(position));
  if (position != kNoChecksum &&
      (section == 0 || (IsLayoutByte(static_cast<uint32_t>(position)) &&
                        !IsSectionChecksumByte(static_cast<uint32_t>(position))))) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t byte = address + i;
    if (SectionOf(byte) == 0 || IsLayoutByte(byte) ||
        (position != kNoChecksum && SectionOf(byte) != section)) {
      return false;
    }
  }
  return true;
}

bool CCodeplug::LocateInLongBlock(uint32_t address) {
  const uint32_t block = m_blockOffset;
  if (address < block + kLongHeader) {
    return false;
  }
  const uint32_t at = address - block;
  const int32_t firstCount = m_block.RecordCount;
  const bool listExtra = m_block.ListExtraByte != 0;
  const bool recordExtra = m_block.RecordExtraByte != 0;
  if (!listExtra && !recordExtra) {
    m_checksumPosition = BlockOrSectionChecksum(address);
    return true;
  }
  for (int32_t list = 0; list < m_block.ListCount; ++list) {
    uint32_t offset = 0;
    if (!ListOffset(list, offset)) {
      return false;
    }
    const uint32_t end = kLongHeader + offset + ListLength();
    if (at < end) {
      if (listExtra) {
        m_checksumPosition = static_cast<int32_t>(block + end - 1);
        return true;
      }
      uint32_t recordEnd = kLongHeader + offset;
      for (int32_t record = 0; record < m_block.RecordCount; ++record) {
        recordEnd += RecordStride();
        if (at < recordEnd) {
          m_checksumPosition = static_cast<int32_t>(block + recordEnd - 1);
          break;
        }
      }
      return true;
    }
    m_block.RecordCount = firstCount;
  }
  return true;
}

bool CCodeplug::LocateInShortBlock(uint32_t address) {
  const uint32_t block = m_blockOffset;
  if (address < block + kShortHeader) {
    return false;
  }
  const uint32_t at = address - block;
  if (m_block.RecordExtraByte != 0) {
    for (int32_t record = 0; record < m_block.RecordCount; ++record) {
      const uint32_t end = kShortHeader + RecordOffset(record) + RecordStride();
      if (at < end) {
        m_checksumPosition = static_cast<int32_t>(block + end - 1);
        return true;
      }
    }
    return true;
  }
  m_checksumPosition = BlockOrSectionChecksum(address);
  return true;
}

// Records without record or list extra bytes: the block's extra byte, else the section's.
int32_t CCodeplug::BlockOrSectionChecksum(uint32_t address) const {
  if (m_block.BlockExtraByte != 0) {
    return static_cast<int32_t>(m_blockOffset + m_block.BlockSize - 1);
  }
  return SectionRule(address);
}

// Searches the current block, decoded; a position of 0 afterwards means no list or record
// held the address.
bool CCodeplug::LocateChecksum(uint32_t address) {
  if (m_blockOffset == kHeaderMarker) {
    return false;
  }
  const int32_t firstCount = m_block.RecordCount;
  SetChecksumPosition(kNoPosition);
  const bool searched =
      m_block.ListCount != 0 ? LocateInLongBlock(address) : LocateInShortBlock(address);
  m_block.RecordCount = firstCount;
  if (!searched || m_checksumPosition == kNoPosition ||
      m_checksumPosition == static_cast<int32_t>(address)) {
    m_checksumPosition = kNoPosition;
    return false;
  }
  return true;
}

void CCodeplug::EditByte(uint32_t address, uint8_t value, int32_t& position, uint8_t& checksum) {
  uint8_t* byte = BufferBytes(address, 1);
  if (byte == nullptr) {
    throw CGenError(3, "Accessing non editable address");
  }
  if (LayoutFormat != 1) {
    *byte = value;
    position = kNoChecksum;
    return;
  }
  const bool repeated = address == m_lastEditAddress && m_checksumPosition != kNoPosition &&
                        m_checksumPosition != kNoChecksum;
  if (!repeated) {
    const uint8_t kind = m_editMap == nullptr ? kNotEditable : m_editMap[address];
    if (kind == kNotEditable) {
      throw CGenError(3, "Accessing non editable address");
    }
    if (kind == kSectionChecksum) {
      SectionChecksumPosition(address);
    } else {
      if (FindBlockForAddress(address) == 0) {
        SetChecksumPosition(kNoPosition);
        throw CGenError(3, "Unable to find codeplug block that contains address %X", address);
      }
      // A checksum byte outside the buffer is no checksum this edit can keep valid, nor is
      // one in another section than the byte (a block reaching past its section's end):
      // adjusting it would spoil both sections' sums.
      if (!LocateChecksum(address) ||
          (m_checksumPosition != kNoChecksum &&
           (BufferBytes(static_cast<uint32_t>(m_checksumPosition), 1) == nullptr ||
            SectionRule(static_cast<uint32_t>(m_checksumPosition)) != SectionRule(address)))) {
        SetChecksumPosition(kNoPosition);
        throw CGenError(3, "Unable to determine data checksum location");
      }
      m_lastEditAddress = address;
    }
  }
  if (m_checksumPosition != kNoChecksum) {
    uint8_t* sum = BufferBytes(static_cast<uint32_t>(m_checksumPosition), 1);
    if (sum == nullptr) {
      SetChecksumPosition(kNoPosition);
      throw CGenError(3, "Unable to determine data checksum location");
    }
    *sum = AdjustChecksum(*sum, value, *byte);
    checksum = *sum;
  }
  *byte = value;
  position = m_checksumPosition;
}
