/*
 * Builds RDK test images from a specification, together with the facts a test checks against:
 * block addresses, checksum positions and regions. CLayout lays sections 1, 2 and 3 in that order,
 * since each start depends on the length before it, and collects addresses for the directory in
 * section 3. Checksums come last, block checksums before section checksums, because the section
 * sums include the block checksum bytes. A test that edits a built image can call SealSections
 * again to renew the three section checksums, and ExpectedMap turns the noted regions into one
 * value per byte.
 */
#include "support/rdk_image.h"

#include <algorithm>
#include <stdexcept>

namespace rdk {

namespace {

// The covered bytes plus their checksum byte add up to this value modulo 256.
constexpr uint8_t kChecksumBase = 0x5A;
// Five block address words at 11 to 20 end the header, so the first fixed block starts at 21.
constexpr uint32_t kHeaderEnd = 21;
constexpr uint32_t kLimit = 0x10000;  // every layout value is 16 bits

uint32_t PackedBytes(uint32_t count, uint32_t bits) {
  // Rounds up to whole bytes: 5 records of 3 bits are 15 bits and take 2 bytes.
  return (count * bits + 7) / 8;
}

uint32_t RecordBytes(const BlockSpec& spec, uint32_t count) {
  // Bit-packed records are counted without extra bytes, and LayBlock refuses that combination.
  // Otherwise each record may bring one extra byte: 4 records of 4 bytes take 16 bytes, or 20 with
  // extras.
  if (spec.bitPacked) {
    return PackedBytes(count, spec.recordSize);
  }
  return count * (spec.recordSize + (spec.recordExtra ? 1u : 0u));
}

uint32_t ListCount(const BlockSpec& spec) {
  return spec.longHeader ? static_cast<uint32_t>(spec.listCounts.size()) : 1;
}

uint8_t CountOf(const BlockSpec& spec, uint32_t list) {
  // Only variable lists have counts of their own; in the other forms the first count holds for
  // every list.
  return spec.longHeader && spec.variableLists ? spec.listCounts.at(list) : spec.listCounts.at(0);
}

// Lays the image out byte by byte and notes each region and checksum as it goes.
class CLayout {
 public:
  // Keeps a reference, so the specification must outlive this object.
  explicit CLayout(const ImageSpec& spec) : m_spec(spec) {}

  Image Run() {
    LaySection1();
    LaySection2();
    LaySection3();
    FillBlockChecksums();
    SealSections(m_image);
    // Moves the image out, so a CLayout can run only once.
    return std::move(m_image);
  }

 private:
  void Put(uint32_t address, uint8_t value) {
    // Address 0x10000 itself is still accepted, because the section 3 checksum lies one byte past
    // the length that section counts.
    if (address >= kLimit + 1) {
      throw std::logic_error("RDK test image beyond 16-bit addresses");
    }
    if (m_image.bytes.size() <= address) {
      m_image.bytes.resize(address + 1, 0);
    }
    m_image.bytes[address] = value;
  }
  void PutWord(uint32_t address, uint32_t value) {
    if (value >= kLimit) {
      throw std::logic_error("RDK test image value beyond 16 bits");
    }
    Put(address, static_cast<uint8_t>(value >> 8));
    Put(address + 1, static_cast<uint8_t>(value));
  }
  void Note(const std::string& name, uint32_t address, uint32_t length, uint8_t value) {
    // The value is what ExpectedMap gives these bytes: 1 for record data, 0 for headers, checksums
    // and other structure. Bytes never noted keep 2.
    m_image.regions.push_back({name, address, length, value});
  }
  // Section data nobody interprets: editable under its section checksum.
  uint32_t Data(uint32_t at, uint32_t count, uint8_t first) {
    for (uint32_t i = 0; i < count; ++i) {
      Put(at + i, static_cast<uint8_t>(first + i));
    }
    return at + count;
  }

  void LaySection1() {
    for (uint32_t i = 2; i < 9; ++i) {
      Put(i, static_cast<uint8_t>(0x30 + i));
    }
    Note("header bytes 0 to 20", 0, kHeaderEnd, 0);
    uint32_t at = kHeaderEnd;
    for (size_t i = 0; i < m_spec.fixed.size(); ++i) {
      m_image.fixedBlocks[i] = at;
      // Block i has its address word at 11 + 2 * i, so block 4 uses bytes 19 and 20.
      PutWord(11 + 2 * static_cast<uint32_t>(i), at);
      at = LayBlock(at, m_spec.fixed[i], "fixed block " + std::to_string(i));
    }
    at = Data(at, m_spec.section1Data, 0xC1);
    Put(at, 0x01);  // the second-last byte, not summed: the trailer may lie here
    // The length counts both the unsummed byte and the checksum after it, and section 2 starts
    // right behind them.
    m_image.section1Length = m_image.section2Start = at + 2;
    Put(at + 1, 0);
    Note("section 1 checksum", at + 1, 1, 0);
    PutWord(0, m_image.section1Length);
  }

  void LaySection2() {
    const uint32_t start = m_image.section2Start;
    Note("section 2 length", start, 2, 0);
    uint32_t at = Data(start + 2, m_spec.section2Lead, 0xB0);
    // Section 3 entries are numbered from 8, so a ninth entry here would take the place of the
    // first of them.
    if (m_spec.section2.size() > 8) {
      throw std::logic_error("section 2 holds directory entries 0 to 7");
    }
    for (size_t i = 0; i < m_spec.section2.size(); ++i) {
      at = LayEntry(at, m_spec.section2[i], "section 2 entry " + std::to_string(i));
    }
    at = Data(at, m_spec.section2Data, 0xB8);
    Put(at, 0x02);
    m_image.section2Length = at + 2 - start;
    Put(at + 1, 0);
    Note("section 2 checksum", at + 1, 1, 0);
    PutWord(start, m_image.section2Length);
    // The trailer is placed on the unsummed second-last byte of section 2 or of section 1, so a
    // change to that byte leaves the section checksum valid.
    m_image.trailerAddress = m_spec.trailerInSection2 ? at : m_image.section2Start - 2;
    PutWord(9, m_image.trailerAddress);
  }

  void LaySection3() {
    const uint32_t start = m_image.section3Start = m_image.section2Start + m_image.section2Length;
    // Bit 0x01 is not interpreted: it must not matter.
    Put(start, static_cast<uint8_t>((m_spec.section3Checksum ? 0x04 : 0) | 0x01));
    Put(start + 1, 0x77);
    Note("section 3 header", start, 8, 0);
    uint32_t at = start + 8;
    if (!m_spec.section3.empty()) {
      // Fills the directory with zeros up to entry 7, so that section 3 starts at entry 8. In
      // EveryForm, 4 entries of section 2 grow to 8, and 6 of section 3 make 14.
      m_image.directory.resize(8, 0);
    }
    for (size_t i = 0; i < m_spec.section3.size(); ++i) {
      at = LayEntry(at, m_spec.section3[i], "section 3 entry " + std::to_string(8 + i));
    }
    at = Data(at, m_spec.section3Data, 0xA0);
    m_image.directoryAddress = at;
    const uint32_t count = static_cast<uint32_t>(m_image.directory.size());
    PutWord(at, count);
    for (uint32_t i = 0; i < count; ++i) {
      PutWord(at + 2 + 2 * i, m_image.directory[i]);
    }
    Put(at + 2 + 2 * count, 0);
    Note("directory", at, 2 * count + 3, 0);
    at += 2 * count + 3;
    m_image.readOnlyOffset = at;
    PutWord(at, m_spec.readOnlyLength);
    // The length word counts itself, so readOnlyLength must be at least 2; a length of 10 leaves 8
    // data bytes, 0xD0 to 0xD7.
    Data(at + 2, m_spec.readOnlyLength - 2, 0xD0);
    Note("read-only area", at, m_spec.readOnlyLength, 0);
    at += m_spec.readOnlyLength;
    m_image.section3Length = at - start;
    PutWord(start + 2, m_image.section3Length);
    PutWord(start + 4, m_image.readOnlyOffset);
    PutWord(start + 6, m_image.directoryAddress);
    // This byte exists even without a section 3 checksum, because SealSections writes it either
    // way; section3Length does not count it.
    Put(at, 0);
    if (m_spec.section3Checksum) {
      Note("section 3 checksum", at, 1, 0);
    }
  }

  uint32_t LayEntry(uint32_t at, const Entry& entry, const std::string& name) {
    if (!entry) {
      // An absent entry keeps its place in the directory as address 0 and takes no bytes in the
      // section.
      m_image.directory.push_back(0);
      return at;
    }
    m_image.directory.push_back(at);
    return LayBlock(at, *entry, name);
  }

  // Returns the first address after the block, past its declared size when that is larger.
  uint32_t LayBlock(uint32_t at, const BlockSpec& spec, const std::string& name) {
    if (spec.bitPacked && spec.recordExtra) {
      throw std::logic_error("bit-packed records with record extra bytes are not laid out");
    }
    Block block{.address = at,
                .declaredSize = DeclaredSize(spec),
                .spec = spec,
                .listStarts = {},
                .dataBytes = {}};
    const uint8_t count0 = spec.listCounts.at(0);
    const uint8_t flags = static_cast<uint8_t>((spec.blockExtra ? 0x80 : 0) | spec.spareFlags);
    uint32_t pos = at;
    if (spec.longHeader) {
      const uint32_t listSize = spec.variableLists ? 0 : RecordBytes(spec, count0);
      // In the long header, bit 0x40 of the first byte means list extra bytes and the record extra
      // flag moves to the fourth byte; in the short header the same bit means record extra bytes.
      Put(pos, static_cast<uint8_t>(flags | 0x04 | (spec.listExtra ? 0x40 : 0)));
      Put(pos + 1, static_cast<uint8_t>(listSize));
      Put(pos + 2, static_cast<uint8_t>(spec.listCounts.size()));
      Put(pos + 3,
          static_cast<uint8_t>((spec.recordExtra ? 0x40 : 0) | (spec.bitPacked ? 0x02 : 0)));
      Put(pos + 4, spec.recordSize);
      Put(pos + 5, count0);
      Note(name + " header", pos, 6, 0);
      pos += 6;
    } else {
      Put(pos, static_cast<uint8_t>(flags | (spec.recordExtra ? 0x40 : 0) |
                                    (spec.bitPacked ? 0x02 : 0)));
      Put(pos + 1, spec.recordSize);
      Put(pos + 2, count0);
      Note(name + " header", pos, 3, 0);
      pos += 3;
    }
    // Blocks start their data at 0x01, 0x21, 0x41 and so on up to 0xE1, then again at 0x01, so
    // neighbouring blocks hold different bytes.
    uint8_t fill = static_cast<uint8_t>(0x20 * (m_ordinal++ % 8) + 1);
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> covered;  // checksum byte, bytes
    std::vector<uint32_t> blockCovered;
    for (uint32_t list = 0; list < ListCount(spec); ++list) {
      const uint8_t count = CountOf(spec, list);
      // The first list has its count in the header's sixth byte, so only later lists carry a count
      // byte.
      if (spec.longHeader && spec.variableLists && list > 0) {
        Put(pos, count);
        Note(name + " count byte of list " + std::to_string(list), pos, 1, 0);
        ++pos;
      }
      block.listStarts.push_back(pos);
      std::vector<uint32_t> listCovered;
      // A bit-packed list is laid as one run of bytes, since its records need not end on byte
      // boundaries.
      const uint32_t records = spec.bitPacked ? 1 : count;
      const uint32_t recordBytes =
          spec.bitPacked ? PackedBytes(count, spec.recordSize) : spec.recordSize;
      for (uint32_t r = 0; r < records; ++r) {
        std::vector<uint32_t> recordCovered;
        for (uint32_t k = 0; k < recordBytes; ++k) {
          Put(pos, fill++);
          block.dataBytes.push_back(pos);
          recordCovered.push_back(pos++);
        }
        if (recordBytes > 0) {
          Note(name + " records", pos - recordBytes, recordBytes, 1);
        }
        if (spec.recordExtra) {
          // A list extra byte takes precedence: this one then covers nothing.
          Note(name + " record extra byte", pos, 1, 0);
          covered.emplace_back(pos++, spec.listExtra ? std::vector<uint32_t>{} : recordCovered);
          // Bytes covered here must not be covered again by the block extra byte. With list extra
          // bytes they stay, and the list's checksum takes them.
          if (!spec.listExtra) {
            recordCovered.clear();
          }
        }
        listCovered.insert(listCovered.end(), recordCovered.begin(), recordCovered.end());
      }
      if (spec.listExtra) {
        Note(name + " list extra byte", pos, 1, 0);
        covered.emplace_back(pos++, listCovered);
        // Leaves nothing for the block extra byte. With all three kinds present, as in EveryForm's
        // first section 2 entry, only the list checksums cover data, and the record and block ones
        // become 0x5A.
        listCovered.clear();
      }
      blockCovered.insert(blockCovered.end(), listCovered.begin(), listCovered.end());
    }
    if (spec.blockExtra) {
      Note(name + " block extra byte", pos, 1, 0);
      covered.emplace_back(pos++, blockCovered);
    }
    for (auto& [position, bytes] : covered) {
      m_image.checksums.push_back({position, bytes});
    }
    m_image.blocks.push_back(block);
    // A long block with 3 lists of 2 two-byte records and record extra bytes fills 24 bytes but
    // declares 26, so the next block starts 2 bytes further on.
    return at + std::max(pos - at, block.declaredSize);
  }

  void FillBlockChecksums() {
    for (const Checksum& checksum : m_image.checksums) {
      uint8_t sum = 0;
      for (uint32_t address : checksum.covered) {
        sum = static_cast<uint8_t>(sum + m_image.bytes[address]);
      }
      // Record bytes 0x21 to 0x24 sum to 0x8A, and 0x5A - 0x8A wraps to 0xD0. With nothing covered
      // the byte is 0x5A.
      m_image.bytes[checksum.position] = static_cast<uint8_t>(kChecksumBase - sum);
    }
  }

  const ImageSpec& m_spec;
  Image m_image;
  uint8_t m_ordinal = 0;
};

}  // namespace

uint32_t DeclaredSize(const BlockSpec& spec) {
  const uint32_t count0 = spec.listCounts.at(0);
  const uint32_t blockExtra = spec.blockExtra ? 1 : 0;
  if (!spec.longHeader) {
    return (spec.bitPacked ? PackedBytes(count0, spec.recordSize)
                           : spec.recordSize * count0 + (spec.recordExtra ? count0 : 0)) +
           3 + blockExtra;
  }
  const uint32_t lists = ListCount(spec);
  if (!spec.variableLists) {
    // RecordBytes already includes the record extra bytes, and the first count is added once more,
    // so this size can exceed the bytes laid out.
    return RecordBytes(spec, count0) * lists + 6 + (spec.recordExtra ? count0 : 0) +
           (spec.listExtra ? lists : 0) + blockExtra;
  }
  // Starts at 5, not 6, because the loop adds a count byte for every list and the first one lies
  // in the header. Counts 2, 0 and 3 of 3-byte records with extras give 5 + 9 + 1 + 13 = 28.
  uint32_t size = 5;
  for (uint32_t list = 0; list < lists; ++list) {
    size += RecordBytes(spec, spec.listCounts[list]) + 1 + (spec.listExtra ? 1 : 0);
  }
  return size + blockExtra;
}

uint8_t SumOf(const Bytes& bytes, uint32_t first, uint32_t count) {
  uint8_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    sum = static_cast<uint8_t>(sum + bytes.at(first + i));
  }
  return sum;
}

// Stores the high byte first in an existing image. Unlike the layout's own PutWord it never grows
// the image: at() throws past the end, and bits above 16 are dropped.
void PutWord(Bytes& bytes, uint32_t at, uint32_t value) {
  bytes.at(at) = static_cast<uint8_t>(value >> 8);
  bytes.at(at + 1) = static_cast<uint8_t>(value);
}

void SealSections(Image& image) {
  Bytes& b = image.bytes;
  // Sums all but the last two bytes: for a length of 100, bytes 0 to 97 are summed, 98 is left out
  // and 99 takes the checksum.
  b.at(image.section1Length - 1) =
      static_cast<uint8_t>(kChecksumBase - SumOf(b, 0, image.section1Length - 2));
  b.at(image.section3Start - 1) =
      static_cast<uint8_t>(kChecksumBase - SumOf(b, image.section2Start, image.section2Length - 2));
  // Section 3 has no unsummed byte: its whole length is summed and the checksum follows it.
  b.at(image.CodeplugSize()) =
      static_cast<uint8_t>(kChecksumBase - SumOf(b, image.section3Start, image.section3Length));
}

Image Build(const ImageSpec& spec) {
  return CLayout(spec).Run();
}

Bytes Image::ExpectedMap() const {
  // Pads to a multiple of 32, so 33 bytes give a map of 64, with the padding at 2.
  const size_t padded = (bytes.size() + 31) / 32 * 32;
  Bytes map(padded, 2);
  for (const Region& region : regions) {
    // Regions are applied in the order noted, so a later one wins where two overlap.
    std::fill_n(map.begin() + region.address, region.length, region.mapValue);
  }
  return map;
}

// Matches only a block's first address, and the reference returned is valid only while the image
// and its block list stay unchanged.
const Block& Image::BlockAt(uint32_t address) const {
  for (const Block& block : blocks) {
    if (block.address == address) {
      return block;
    }
  }
  throw std::logic_error("no block at that address");
}

ImageSpec EveryForm() {
  // Mixes short and long headers, fixed and variable lists, packed records, the three kinds of
  // extra byte, an empty list and absent directory entries.
  ImageSpec spec;
  spec.fixed = {
      BlockSpec{.recordSize = 2, .listCounts = {3}},
      BlockSpec{.recordSize = 4, .listCounts = {4}, .recordExtra = true, .blockExtra = true},
      BlockSpec{.recordSize = 3, .listCounts = {5}, .bitPacked = true, .blockExtra = true},
      BlockSpec{.longHeader = true, .recordSize = 2, .listCounts = {2, 2, 2}, .listExtra = true},
      BlockSpec{.longHeader = true,
                .variableLists = true,
                .recordSize = 3,
                .listCounts = {2, 0, 3},
                .recordExtra = true},
  };
  spec.section2 = {
      BlockSpec{.longHeader = true,
                .recordSize = 2,
                .listCounts = {3, 3},
                .recordExtra = true,
                .listExtra = true,
                .blockExtra = true},
      std::nullopt,
      BlockSpec{.recordSize = 5, .listCounts = {2}, .blockExtra = true},
      BlockSpec{.longHeader = true,
                .variableLists = true,
                .recordSize = 5,
                .listCounts = {4, 3},
                .bitPacked = true,
                .listExtra = true},
  };
  spec.section3 = {
      BlockSpec{.recordSize = 1, .listCounts = {4}},
      std::nullopt,
      BlockSpec{.longHeader = true,
                .variableLists = true,
                .recordSize = 3,
                .listCounts = {1, 2},
                .recordExtra = true,
                .blockExtra = true},
      BlockSpec{.longHeader = true,
                .recordSize = 3,
                .listCounts = {5, 5},
                .bitPacked = true,
                .blockExtra = true},
      BlockSpec{.longHeader = true, .recordSize = 2, .listCounts = {2, 2, 2}, .recordExtra = true},
      BlockSpec{.recordSize = 2, .listCounts = {3}, .recordExtra = true},
  };
  return spec;
}

}  // namespace rdk
