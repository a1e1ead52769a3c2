// Header and directory of an RDK image: three section lengths, the trailer address, five
// fixed block addresses and a directory of block addresses, all big-endian 16-bit values.
#include "codeplug/codeplug.h"

namespace {

constexpr uint32_t kHeadBytes = 11;  // section 1 length .. trailer address
constexpr uint32_t kTrailerAt = 9;
constexpr uint8_t kSection3ChecksumFlag = 0x04;
constexpr uint32_t kFirstFixedId = 0x8000;
constexpr uint32_t kFixedIdBit = 0x8000;

uint32_t Word(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 8 | bytes[1];
}

}  // namespace

// Reads in the layout source's mode. From the buffer each step is tested against the bytes
// the image was given, not the zeros that pad it to whole pieces for programming, and one
// byte must follow section 3 for its checksum. Through the radio the
// size is what is being learned: it counts the section 3 checksum byte when there is one.
bool CCodeplug::ParseLayoutHeader() {
  const bool fromBuffer = m_layoutSource == 1;
  const uint32_t capacity = LayoutLength();
  LayoutInfo layout{};
  uint8_t head[kHeadBytes];
  if (!ReadImageBytes(0, kHeadBytes, head)) {
    return false;
  }
  layout.Section1Length = Word(head);
  layout.Section2Start = layout.Section1Length;
  layout.TrailerAddress = Word(head + kTrailerAt);
  uint8_t section2[2];
  if ((fromBuffer && layout.Section2Start > capacity) ||
      !ReadImageBytes(layout.Section2Start, 2, section2)) {
    return false;
  }
  layout.Section2Length = Word(section2);
  layout.Section3Start = layout.Section2Start + layout.Section2Length;
  uint8_t section3[kSection3HeadBytes];
  if ((fromBuffer && layout.Section3Start > capacity) ||
      !ReadImageBytes(layout.Section3Start, kSection3HeadBytes, section3)) {
    return false;
  }
  layout.Section3Length = Word(section3 + 2);
  layout.Section3Checksum = (section3[0] & kSection3ChecksumFlag) != 0 ? 1 : 0;
  layout.CodeplugSize = layout.Section3Start + layout.Section3Length;
  if (fromBuffer && layout.CodeplugSize >= capacity) {
    return false;
  }
  if (!fromBuffer) {
    layout.CodeplugSize += layout.Section3Checksum;
  }
  layout.ReadOnlyOffset = Word(section3 + 4);
  const uint32_t directory = Word(section3 + 6);
  if (!ReadImageWord(directory, layout.DirectoryCount)) {
    return false;
  }
  layout.DirectoryOffset = static_cast<int32_t>(directory + 2);
  m_layout = layout;
  return true;
}

uint32_t CCodeplug::ResolveBlockId(uint32_t identifier) {
  const uint32_t id = identifier & 0xFFFF;
  uint32_t position = 0;
  if ((id & kFixedIdBit) != 0) {
    if (id - kFirstFixedId >= kFixedBlocks) {
      return 0;
    }
    position = kFixedTable + 2 * (id - kFirstFixedId);
  } else {
    if (id >= m_layout.DirectoryCount) {
      return 0;
    }
    position = static_cast<uint32_t>(m_layout.DirectoryOffset) + 2 * id;
  }
  uint32_t block = 0;
  return ReadImageWord(position, block) ? block : 0;
}

bool CCodeplug::GetLayoutInfo(LayoutInfo& info) const {
  if (m_layoutParsed == 0) {
    return false;
  }
  info = m_layout;
  return true;
}
