#pragma once
// Compares two codeplug images byte by byte over their address ranges and says where each
// difference lies: plain images by address only; RDK images in their layout's terms (a
// header field, a section checksum, a block's list, record and byte, the directory, the
// read-only area), each place asked of the codeplug that holds the image.
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "rdk_blocks.h"
#include "zervane/toolkit/image_file.hpp"

class CCodeplug;

// Where a byte of an RDK image lies. Bytes of one unit (a header field, a record, a block
// header) follow each other at consecutive offsets.
struct LayoutPlace {
  std::string kind;     // header, section-checksum, section-header, directory, read-only,
                        // block-header, list-count, record, record-extra, list-extra,
                        // block-extra, block-unused, trailer, uncovered, after-layout
  std::string unit;     // "section 1 length", "block 0x8001, list 0, record 2"
  int64_t offset = -1;  // the byte within the unit, where the unit has more than one
  // The byte is part of what the layout's geometry is made from: a length, an address, a
  // block header or a list's record count.
  bool geometry = false;
  nlohmann::json detail = nlohmann::json::object();  // block, list, record... by name

  bool SameUnit(const LayoutPlace& other) const { return kind == other.kind && unit == other.unit; }
  bool operator==(const LayoutPlace& other) const {
    return SameUnit(other) && offset == other.offset;
  }
  // Whether this place is the byte after length bytes that start at first.
  bool Extends(const LayoutPlace& first, uint32_t length) const {
    return SameUnit(first) && (offset < 0 || offset == first.offset + length);
  }
};

// Finds places in the RDK image a codeplug holds (its header parsed). What does not change
// from byte to byte is worked out once: the section checksums' addresses, and the stretches
// of addresses over which the block search gives the same block, so that a block is
// searched for once and not once a byte.
class CLayoutPlacer {
 public:
  explicit CLayoutPlacer(CCodeplug& codeplug);
  LayoutPlace Place(uint32_t address);

 private:
  std::optional<LayoutPlace> PlaceInLayoutBytes(uint32_t address) const;
  std::optional<LayoutPlace> PlaceInBlocks(uint32_t address);
  uint32_t FindBlock(uint32_t address);

  CCodeplug& m_codeplug;
  LayoutInfo m_layout{};
  std::map<uint32_t, uint32_t> m_idByAddress;  // the first block found at each address
  uint32_t m_readOnlyLength = 0;
  // Section n's checksum byte at m_sumAddress[n - 1], where the image carries one.
  std::optional<uint32_t> m_sumAddress[3];
  // Addresses where the block search's answer may change, sorted: block starts, the bytes
  // after them and block ends, and section starts.
  std::vector<uint64_t> m_bounds;
  // The block found last and the stretch [from, to) it holds for.
  uint64_t m_foundFrom = 0;
  uint64_t m_foundTo = 0;
  uint32_t m_found = 0;
};

enum class Presence { kBoth, kOnlyA, kOnlyB };

// Consecutive bytes that differ (or are on one side only) with one place.
struct DiffRun {
  uint32_t address = 0;
  uint32_t length = 0;
  Presence presence = Presence::kBoth;
  std::vector<uint8_t> a, b;  // the first kShownBytes of each side present
  std::optional<LayoutPlace> placeA, placeB;

  uint32_t End() const { return address + length; }
};

struct ImageDiff {
  static constexpr size_t kShownBytes = 16;

  std::vector<DiffRun> runs;
  uint64_t comparedBytes = 0;  // present on both sides
  uint64_t differingBytes = 0;
  uint64_t onlyA = 0;
  uint64_t onlyB = 0;
  bool geometryDiffers = false;

  bool Equal() const { return differingBytes == 0 && onlyA == 0 && onlyB == 0; }
};

// Sorted ranges that neither touch nor overlap; where a file's records overlap, the later
// record's bytes hold, as they would in the radio.
std::vector<ImageRange> Flatten(const std::vector<ImageRange>& ranges);

// With placers, every differing byte is placed in each side's layout.
ImageDiff CompareImages(const std::vector<ImageRange>& a, const std::vector<ImageRange>& b,
                        CLayoutPlacer* placerA, CLayoutPlacer* placerB);

// "section 1 length, byte 1", "block 0x8001, list 0, record 2, bytes 0-1".
std::string DescribePlace(const LayoutPlace& place, uint32_t length);
nlohmann::json PlaceJson(const LayoutPlace& place, uint32_t length);
