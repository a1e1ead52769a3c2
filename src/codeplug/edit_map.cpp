// The editability map: one byte per byte of the padded image buffer. 0: not editable
// (headers, counts, extra bytes, the read-only area, the directory, checksums); 1: record
// data, whose checksum the block structure names; 2: covered by its section checksum.
// Every mark is clipped to the map, whatever the image's lengths and addresses say.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "codeplug/codeplug.h"

namespace {

constexpr uint32_t kLongHeaderMarked = 5;  // byte 5 is list 0's count byte

}  // namespace

bool CCodeplug::BuildEditMap() {
  m_layoutSource = 1;
  m_lastEditAddress = kNoEditAddress;  // also when no new map can be had
  m_editMap.reset(new (std::nothrow) uint8_t[size_t{m_paddedLength}]);
  if (m_editMap == nullptr) {
    return false;
  }
  if (LayoutFormat == 0) {
    std::memset(m_editMap.get(), kBlockChecksum, m_paddedLength);
  } else if (LayoutFormat == 1 && m_layoutParsed == 1) {
    std::memset(m_editMap.get(), kSectionChecksum, m_paddedLength);
    MarkSection1();
    MarkSection2();
    MarkSection3();
  } else {
    // A layout that did not parse: no byte may be edited on a guess.
    std::memset(m_editMap.get(), kNotEditable, m_paddedLength);
  }
  return true;
}

void CCodeplug::Mark(uint32_t address, uint32_t count, uint8_t value) {
  if (m_editMap == nullptr || address >= m_paddedLength) {
    return;
  }
  const uint32_t clipped =
      static_cast<uint32_t>(std::min<uint64_t>(count, uint64_t{m_paddedLength} - address));
  std::memset(m_editMap.get() + address, value, clipped);
}

// A block whose header cannot be decoded gets no marks: the walk goes on from after.
uint32_t CCodeplug::MarkDecodedBlock(uint32_t block, uint32_t after) {
  m_blockOffset = block;
  ClearBlockHeader();
  return DecodeBlockHeader() ? MarkBlock(block) : after;
}

// A block the walks meet again is marked only where the directory names it last: marking
// it again writes the same values over whatever came between, so the map is the same,
// while a directory naming one large block thousands of times costs one marking.
void CCodeplug::MarkDirectoryBlocks(const std::vector<uint32_t>& blocks) {
  if (blocks.size() == 1) {
    MarkDecodedBlock(blocks.front(), 0);
    return;
  }
  std::unordered_map<uint32_t, size_t> last;
  for (size_t i = 0; i < blocks.size(); ++i) {
    last[blocks[i]] = i;
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (last[blocks[i]] == i) {
      MarkDecodedBlock(blocks[i], 0);
    }
  }
}

void CCodeplug::MarkSection1() {
  Mark(0, kHeaderEnd, kNotEditable);
  for (uint32_t i = 0; i < kFixedBlocks; ++i) {
    uint32_t block = 0;
    if (ReadImageWord(kFixedTable + 2 * i, block) && block != 0) {
      MarkDecodedBlock(block, 0);
    }
  }
  if (m_layout.Section1Length >= 1) {
    Mark(m_layout.Section1Length - 1, 1, kNotEditable);
  }
}

void CCodeplug::MarkSection2() {
  const uint32_t start = m_layout.Section2Start;
  Mark(start, 2, kNotEditable);
  // The walk goes on while the blocks end before section 3: each block's end is worked out
  // once, then the blocks reached are marked.
  std::unordered_map<uint32_t, uint32_t> ends;  // a block that cannot be decoded: kNoBlockEnd
  std::vector<uint32_t> reached;
  uint32_t position = start + 2;
  for (uint32_t index = 0; position < m_layout.Section3Start && index < m_layout.DirectoryCount;
       ++index) {
    const uint32_t block = ResolveBlockId(index);
    if (block > m_layout.Section3Start) {
      break;
    }
    if (block == 0) {
      continue;
    }
    auto known = ends.find(block);
    if (known == ends.end()) {
      m_blockOffset = block;
      known =
          ends.emplace(block, DecodeBlockHeader() ? WalkBlock(block, false) : kNoBlockEnd).first;
    }
    position = known->second == kNoBlockEnd ? position : known->second;
    if (reached.empty() || reached.back() != block) {  // a run of one block marks it once
      reached.push_back(block);
    }
  }
  MarkDirectoryBlocks(reached);
  if (m_layout.Section2Length >= 1) {
    Mark(start + m_layout.Section2Length - 1, 1, kNotEditable);
  }
}

void CCodeplug::MarkSection3() {
  const uint32_t start = m_layout.Section3Start;
  Mark(start, kSection3HeadBytes, kNotEditable);
  uint32_t index = 0;
  while (index < m_layout.DirectoryCount && ResolveBlockId(index) < start) {
    ++index;  // the section-2 entries and the absent ones before the first section-3 block
  }
  std::vector<uint32_t> reached;
  for (; index < m_layout.DirectoryCount; ++index) {
    const uint32_t block = ResolveBlockId(index);
    if (block > m_layout.ReadOnlyOffset) {
      break;
    }
    if (block != 0 && (reached.empty() || reached.back() != block)) {
      reached.push_back(block);
    }
  }
  MarkDirectoryBlocks(reached);
  uint32_t readOnlyLength = 0;
  if (ReadImageWord(m_layout.ReadOnlyOffset, readOnlyLength)) {
    Mark(m_layout.ReadOnlyOffset, readOnlyLength, kNotEditable);
  }
  const uint32_t directory = static_cast<uint32_t>(m_layout.DirectoryOffset) - 2;
  Mark(directory, 2 * m_layout.DirectoryCount + 3, kNotEditable);
  if (m_layout.Section3Checksum != 0) {
    Mark(start + m_layout.Section3Length, 1, kNotEditable);
  }
}

uint32_t CCodeplug::MarkBlock(uint32_t block) {
  return WalkBlock(block, true);
}

// Walks the current block as its marks lie, marking it or only finding its end. Records past
// the end of the map get no marks: they are stepped over whole.
uint32_t CCodeplug::WalkBlock(uint32_t block, bool mark) {
  const auto markIf = [this, mark](uint32_t address, uint32_t count, uint8_t value) {
    if (mark) {
      Mark(address, count, value);
    }
  };
  const bool longHeader = m_block.ListCount != 0;
  const uint32_t headerBytes = longHeader ? kLongHeaderMarked : kShortHeader;
  markIf(block, headerBytes, kNotEditable);
  uint32_t position = block + headerBytes;
  const uint32_t lists = longHeader ? static_cast<uint32_t>(m_block.ListCount) : 1;
  const uint32_t size = static_cast<uint32_t>(m_block.RecordSize);
  uint32_t count = static_cast<uint32_t>(m_block.RecordCount);
  for (uint32_t list = 0; list < lists; ++list) {
    if (longHeader && (m_block.ListSize == 0 || list == 0)) {
      uint8_t countByte = 0;
      markIf(position, 1, kNotEditable);
      // A count byte beyond the buffer leaves nothing more of the block to mark.
      if (!ReadImageBytes(position, 1, &countByte)) {
        return position + 1;
      }
      count = countByte;
      position += 1;
    }
    if (m_block.BitPacked != 0) {
      const uint32_t bytes = PackedBytes(count, size);
      markIf(position, bytes, kBlockChecksum);
      position += bytes;
    } else {
      const uint32_t stride = size + m_block.RecordExtraByte;
      uint32_t record = 0;
      for (; record < count && mark && position < m_paddedLength; ++record) {
        Mark(position, size, kBlockChecksum);
        position += size;
        if (m_block.RecordExtraByte != 0) {
          Mark(position++, 1, kNotEditable);
        }
      }
      position += (count - record) * stride;
    }
    if (m_block.ListExtraByte != 0) {
      markIf(position++, 1, kNotEditable);
    }
  }
  if (m_block.BlockExtraByte != 0) {
    markIf(position++, 1, kNotEditable);
  }
  return position;
}
