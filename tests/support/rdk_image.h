#pragma once
// RDK images for tests, built from a short description: three sections, the five fixed
// blocks, directory entries, blocks in every header form, a read-only area and the section
// 3 checksum flag. Record data is recognisable, every checksum byte is right, and the
// builder says what the editability map must hold region by region.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rdk {

using Bytes = std::vector<uint8_t>;

struct BlockSpec {
  bool longHeader = false;
  // Long header: variable-size lists (list size 0), each with its own count.
  bool variableLists = false;
  uint8_t recordSize = 2;  // bytes, or bits when bit-packed
  // Records per list. A short header has one list; fixed-size lists all hold the first count.
  std::vector<uint8_t> listCounts = {3};
  bool bitPacked = false;
  bool recordExtra = false;
  bool listExtra = false;
  bool blockExtra = false;
  // Further bits of header byte 0, which the layout does not interpret.
  uint8_t spareFlags = 0;
};

// Absent directory entries (0) are empty optionals.
using Entry = std::optional<BlockSpec>;

struct ImageSpec {
  std::array<BlockSpec, 5> fixed{};
  std::vector<Entry> section2;  // directory entries 0 to 7
  std::vector<Entry> section3;  // directory entries 8 onward
  uint32_t section1Data = 4;    // section data after the fixed blocks
  uint32_t section2Lead = 4;    // section data before the first section-2 block
  uint32_t section2Data = 3;
  uint32_t section3Data = 5;    // between the last section-3 block and the directory
  uint32_t readOnlyLength = 6;  // counting its two length bytes
  bool section3Checksum = true;
  // The trailer address names the second-last byte of section 1 (or of section 2).
  bool trailerInSection2 = false;
};

struct Block {
  uint32_t address;
  uint32_t declaredSize;  // as the header's size rule gives it
  BlockSpec spec;
  // Address of the first record of each list, and the record data byte addresses.
  std::vector<uint32_t> listStarts;
  std::vector<uint32_t> dataBytes;
};

struct Region {
  std::string name;
  uint32_t address;
  uint32_t length;
  uint8_t mapValue;
};

// A block-level checksum byte and the record data bytes it covers.
struct Checksum {
  uint32_t position;
  std::vector<uint32_t> covered;
};

struct Image {
  Bytes bytes;  // through the byte after section 3
  uint32_t section1Length = 0;
  uint32_t section2Start = 0;
  uint32_t section2Length = 0;
  uint32_t section3Start = 0;
  uint32_t section3Length = 0;
  uint32_t trailerAddress = 0;
  uint32_t readOnlyOffset = 0;
  uint32_t directoryAddress = 0;
  std::vector<uint32_t> directory;  // entries
  std::array<uint32_t, 5> fixedBlocks{};
  std::vector<Block> blocks;    // fixed, then section 2, then section 3, in address order
  std::vector<Region> regions;  // applied in order over a map of 2s
  std::vector<Checksum> checksums;

  uint32_t CodeplugSize() const { return section3Start + section3Length; }
  // The map the description implies, one byte per byte of the padded buffer.
  Bytes ExpectedMap() const;
  const Block& BlockAt(uint32_t address) const;
};

Image Build(const ImageSpec& spec);
// A description with a block of every form: short and long headers, fixed and variable
// lists, bit-packed or not, each extra-byte flag, absent directory entries.
ImageSpec EveryForm();
// The size rule of a block header, as the codeplug must compute it.
uint32_t DeclaredSize(const BlockSpec& spec);
// Sets the section checksums right after the bytes changed.
void SealSections(Image& image);
uint8_t SumOf(const Bytes& bytes, uint32_t first, uint32_t count);
// Stores a big-endian 16-bit value, as the layout holds its numbers.
void PutWord(Bytes& bytes, uint32_t at, uint32_t value);

}  // namespace rdk
