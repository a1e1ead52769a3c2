#include "image_diff.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "codeplug/codeplug.h"

namespace {

using Part = CCodeplug::BlockPlace::Part;

// A named run of layout bytes at an offset from where its table starts.
struct LayoutField {
  uint32_t offset;
  uint32_t length;
  const char* name;
  bool geometry;
};

constexpr LayoutField kHeaderFields[] = {
    {0, 2, "section 1 length", true},         {9, 2, "trailer address", false},
    {11, 2, "address of block 0x8000", true}, {13, 2, "address of block 0x8001", true},
    {15, 2, "address of block 0x8002", true}, {17, 2, "address of block 0x8003", true},
    {19, 2, "address of block 0x8004", true},
};
constexpr uint32_t kHeaderBytes = 21;
constexpr LayoutField kSection2Fields[] = {{0, 2, "section 2 length", true}};
constexpr LayoutField kSection3Fields[] = {
    {0, 1, "section 3 flags", true},   {1, 1, "section 3 byte 1", false},
    {2, 2, "section 3 length", true},  {4, 2, "read-only area address", true},
    {6, 2, "directory address", true},
};

LayoutPlace Named(const char* kind, const std::string& unit, int64_t offset, bool geometry) {
  LayoutPlace place;
  place.kind = kind;
  place.unit = unit;
  place.offset = offset;
  place.geometry = geometry;
  return place;
}

template <size_t N>
std::optional<LayoutPlace> InFields(const LayoutField (&fields)[N], uint32_t start,
                                    uint32_t address, const char* kind) {
  for (const LayoutField& field : fields) {
    if (address >= start + field.offset && address < start + field.offset + field.length) {
      const int64_t byte = field.length > 1 ? address - start - field.offset : -1;
      return Named(kind, field.name, byte, field.geometry);
    }
  }
  return std::nullopt;
}

bool Inside(uint32_t address, uint64_t start, uint64_t length) {
  return address >= start && address < start + length;
}

}  // namespace

CLayoutPlacer::CLayoutPlacer(CCodeplug& codeplug) : m_codeplug(codeplug) {
  codeplug.GetLayoutInfo(m_layout);
  m_bounds = {0,
              CCodeplug::kHeaderMarker,
              kHeaderBytes,
              m_layout.Section2Start,
              m_layout.Section3Start,
              m_layout.CodeplugSize};
  for (const RdkBlock& block : ListRdkBlocks(codeplug)) {
    if (block.address != 0) {
      m_idByAddress.emplace(block.address, block.id);
      m_bounds.push_back(block.address);
      // The search takes a section-3 block to begin after its first byte.
      m_bounds.push_back(uint64_t{block.address} + 1);
      if (block.readable) {
        m_bounds.push_back(uint64_t{block.address} + block.fields.BlockSize);
      }
    }
  }
  std::sort(m_bounds.begin(), m_bounds.end());
  m_bounds.erase(std::unique(m_bounds.begin(), m_bounds.end()), m_bounds.end());
  const ImageRecord* image = codeplug.GetImageBuffer();
  if (image != nullptr && m_layout.ReadOnlyOffset + 2 <= codeplug.GetPaddedLength()) {
    m_readOnlyLength = uint32_t{image->Data[m_layout.ReadOnlyOffset]} << 8 |
                       image->Data[m_layout.ReadOnlyOffset + 1];
  }
  for (int section = 1; section <= 3; ++section) {
    const CCodeplug::SectionChecksum sum = codeplug.CheckSectionSum(section);
    const bool carried = section < 3 || m_layout.Section3Checksum != 0;
    if (sum.InBuffer && carried) {
      m_sumAddress[section - 1] = sum.Address;
    }
  }
}

LayoutPlace CLayoutPlacer::Place(uint32_t address) {
  if (std::optional<LayoutPlace> place = PlaceInLayoutBytes(address)) {
    return std::move(*place);
  }
  if (std::optional<LayoutPlace> place = PlaceInBlocks(address)) {
    return std::move(*place);
  }
  if (address == m_layout.TrailerAddress) {
    return Named("trailer", "trailer byte", -1, false);
  }
  const uint64_t end = uint64_t{m_layout.CodeplugSize} + m_layout.Section3Checksum;
  if (address >= end) {
    return Named("after-layout", "after the layout's end", -1, false);
  }
  const int section = address < m_layout.Section2Start   ? 1
                      : address < m_layout.Section3Start ? 2
                                                         : 3;
  LayoutPlace place =
      Named("uncovered", "section " + std::to_string(section) + ", in no block", -1, false);
  place.detail["section"] = section;
  return place;
}

std::optional<LayoutPlace> CLayoutPlacer::PlaceInLayoutBytes(uint32_t address) const {
  if (address < kHeaderBytes) {
    if (std::optional<LayoutPlace> place = InFields(kHeaderFields, 0, address, "header")) {
      return place;
    }
    return Named("header", "header byte " + std::to_string(address), -1, false);
  }
  for (int section = 1; section <= 3; ++section) {
    if (m_sumAddress[section - 1] == address) {
      LayoutPlace place =
          Named("section-checksum", "section " + std::to_string(section) + " checksum", -1, false);
      place.detail["section"] = section;
      return place;
    }
  }
  if (std::optional<LayoutPlace> place =
          InFields(kSection2Fields, m_layout.Section2Start, address, "section-header")) {
    return place;
  }
  if (std::optional<LayoutPlace> place =
          InFields(kSection3Fields, m_layout.Section3Start, address, "section-header")) {
    return place;
  }
  const uint32_t entries = static_cast<uint32_t>(m_layout.DirectoryOffset);
  if (Inside(address, entries - 2, 2)) {
    return Named("directory", "directory count", address - (entries - 2), true);
  }
  if (Inside(address, entries, uint64_t{2} * m_layout.DirectoryCount)) {
    LayoutPlace place =
        Named("directory", "directory entry " + std::to_string((address - entries) / 2),
              (address - entries) % 2, true);
    place.detail["entry"] = (address - entries) / 2;
    return place;
  }
  if (address == uint64_t{entries} + 2 * uint64_t{m_layout.DirectoryCount}) {
    return Named("directory", "byte after the directory", -1, false);
  }
  if (Inside(address, m_layout.ReadOnlyOffset, std::min<uint32_t>(2, m_readOnlyLength))) {
    return Named("read-only", "read-only area length", address - m_layout.ReadOnlyOffset, true);
  }
  if (Inside(address, m_layout.ReadOnlyOffset, m_readOnlyLength)) {
    return Named("read-only", "read-only area", address - m_layout.ReadOnlyOffset, false);
  }
  return std::nullopt;
}

// The search's answer holds between two bounds: it is asked again only past them. The
// codeplug keeps the header of the block found decoded in the meantime.
uint32_t CLayoutPlacer::FindBlock(uint32_t address) {
  if (address >= m_foundFrom && address < m_foundTo) {
    return m_found;
  }
  uint32_t block = m_codeplug.FindBlockForAddress(address);
  // The search takes a section-3 block to begin after its first byte: that byte is the one
  // before an address whose block starts there.
  if (block == 0 && m_codeplug.FindBlockForAddress(address + 1) == address) {
    block = address;
  }
  const auto after = std::upper_bound(m_bounds.begin(), m_bounds.end(), uint64_t{address});
  m_foundFrom = after == m_bounds.begin() ? 0 : *std::prev(after);
  m_foundTo = after == m_bounds.end() ? uint64_t{address} + 1 : *after;
  m_found = block;
  return block;
}

std::optional<LayoutPlace> CLayoutPlacer::PlaceInBlocks(uint32_t address) {
  const uint32_t block = FindBlock(address);
  if (block == 0 || block == CCodeplug::kHeaderMarker) {
    return std::nullopt;
  }
  const auto id = m_idByAddress.find(block);
  if (id == m_idByAddress.end()) {
    return std::nullopt;
  }
  const CCodeplug::BlockPlace at = m_codeplug.PlaceInBlock(address);
  const std::string name = BlockName(id->second);
  const std::string list = ", list " + std::to_string(at.list);
  const std::string record = list + ", record " + std::to_string(at.record);
  LayoutPlace place;
  switch (at.part) {
    case Part::kHeader:
      place = Named("block-header", name + " header", at.offset, true);
      break;
    case Part::kListCount:
      place = Named("list-count", name + list + " record count", -1, true);
      break;
    case Part::kRecordData:
      place = Named("record", name + record, at.offset, false);
      break;
    case Part::kRecordExtra:
      place = Named("record-extra", name + record + " extra byte", -1, false);
      break;
    case Part::kListExtra:
      place = Named("list-extra", name + list + " extra byte", -1, false);
      break;
    case Part::kBlockExtra:
      place = Named("block-extra", name + " extra byte", -1, false);
      break;
    case Part::kUnused:
      place = Named("block-unused", name + ", in no record", -1, false);
      break;
    case Part::kOutside:
      return std::nullopt;
  }
  place.detail["block"] = BlockId(id->second);
  if (at.list >= 0) {
    place.detail["list"] = at.list;
  }
  if (at.record >= 0) {
    place.detail["record"] = at.record;
  }
  return place;
}

// The ranges are sorted by address once; each run of ranges that touch or overlap becomes
// one range, its bytes laid in file order so that a later range's bytes hold. Every byte is
// copied once for each range that holds it, whatever the order of the records.
std::vector<ImageRange> Flatten(const std::vector<ImageRange>& ranges) {
  std::vector<size_t> order;
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (!ranges[i].bytes.empty()) {
      order.push_back(i);
    }
  }
  std::sort(order.begin(), order.end(), [&](size_t left, size_t right) {
    return ranges[left].address < ranges[right].address;
  });
  std::vector<ImageRange> flat;
  for (size_t first = 0; first < order.size();) {
    const uint64_t start = ranges[order[first]].address;
    uint64_t end = ranges[order[first]].End();
    size_t last = first + 1;
    for (; last < order.size() && ranges[order[last]].address <= end; ++last) {
      end = std::max(end, ranges[order[last]].End());
    }
    std::sort(order.begin() + static_cast<std::ptrdiff_t>(first),
              order.begin() + static_cast<std::ptrdiff_t>(last));
    ImageRange merged{static_cast<uint32_t>(start), std::vector<uint8_t>(end - start)};
    for (size_t i = first; i < last; ++i) {
      const ImageRange& range = ranges[order[i]];
      std::copy(range.bytes.begin(), range.bytes.end(),
                merged.bytes.begin() + static_cast<std::ptrdiff_t>(range.address - start));
    }
    flat.push_back(std::move(merged));
    first = last;
  }
  return flat;
}

namespace {

// Gathers differing bytes into runs, a new run wherever the place changes.
class CRunBuilder {
 public:
  CRunBuilder(ImageDiff& diff, CLayoutPlacer* placerA, CLayoutPlacer* placerB)
      : m_diff(diff), m_placerA(placerA), m_placerB(placerB) {}

  void Add(uint32_t address, Presence presence, const uint8_t* a, const uint8_t* b) {
    std::optional<LayoutPlace> placeA, placeB;
    if (m_placerA != nullptr && a != nullptr) {
      placeA = m_placerA->Place(address);
    }
    if (m_placerB != nullptr && b != nullptr) {
      placeB = m_placerB->Place(address);
    }
    if (m_diff.runs.empty() || !Continues(m_diff.runs.back(), address, presence, placeA, placeB)) {
      m_diff.geometryDiffers =
          m_diff.geometryDiffers || (placeA && placeA->geometry) || (placeB && placeB->geometry);
      m_diff.runs.push_back(
          DiffRun{address, 0, presence, {}, {}, std::move(placeA), std::move(placeB)});
    }
    DiffRun& run = m_diff.runs.back();
    ++run.length;
    Keep(run.a, a);
    Keep(run.b, b);
  }

  // Differing bytes on both sides, one after another, placed by no layout: they go on the
  // run before them as Add would take them one by one.
  void AddUnplacedStretch(uint32_t address, uint32_t length, const uint8_t* a, const uint8_t* b) {
    if (m_diff.runs.empty() ||
        !Continues(m_diff.runs.back(), address, Presence::kBoth, std::nullopt, std::nullopt)) {
      m_diff.runs.push_back(
          DiffRun{address, 0, Presence::kBoth, {}, {}, std::nullopt, std::nullopt});
    }
    DiffRun& run = m_diff.runs.back();
    run.length += length;
    for (uint32_t i = 0; i < length && run.a.size() < ImageDiff::kShownBytes; ++i) {
      Keep(run.a, a + i);
      Keep(run.b, b + i);
    }
  }

  bool PlacesAny() const { return m_placerA != nullptr || m_placerB != nullptr; }

  // Bytes on one side only, placed by no layout: one run.
  void AddUnplaced(uint32_t address, uint32_t length, Presence presence, const uint8_t* bytes) {
    DiffRun run{address, length, presence, {}, {}, std::nullopt, std::nullopt};
    std::vector<uint8_t>& shown = presence == Presence::kOnlyA ? run.a : run.b;
    shown.assign(bytes, bytes + std::min<size_t>(length, ImageDiff::kShownBytes));
    m_diff.runs.push_back(std::move(run));
  }

  bool Placing(Presence presence) const {
    return presence == Presence::kOnlyA ? m_placerA != nullptr : m_placerB != nullptr;
  }

 private:
  static bool SamePlaceRun(const std::optional<LayoutPlace>& first, uint32_t length,
                           const std::optional<LayoutPlace>& next) {
    return first.has_value() == next.has_value() && (!first || next->Extends(*first, length));
  }
  static bool Continues(const DiffRun& run, uint32_t address, Presence presence,
                        const std::optional<LayoutPlace>& placeA,
                        const std::optional<LayoutPlace>& placeB) {
    return run.End() == address && run.presence == presence &&
           SamePlaceRun(run.placeA, run.length, placeA) &&
           SamePlaceRun(run.placeB, run.length, placeB);
  }
  static void Keep(std::vector<uint8_t>& shown, const uint8_t* byte) {
    if (byte != nullptr && shown.size() < ImageDiff::kShownBytes) {
      shown.push_back(*byte);
    }
  }

  ImageDiff& m_diff;
  CLayoutPlacer* m_placerA;
  CLayoutPlacer* m_placerB;
};

// The segment of a flat list that holds address, if any.
const ImageRange* Holding(const std::vector<ImageRange>& flat, uint32_t address) {
  auto after =
      std::upper_bound(flat.begin(), flat.end(), address,
                       [](uint32_t at, const ImageRange& range) { return at < range.address; });
  if (after == flat.begin()) {
    return nullptr;
  }
  const ImageRange& range = *std::prev(after);
  return address < range.End() ? &range : nullptr;
}

void CompareOneSided(CRunBuilder& builder, ImageDiff& diff, const ImageRange& range, uint32_t from,
                     uint32_t length, Presence presence) {
  const uint8_t* bytes = range.bytes.data() + (from - range.address);
  (presence == Presence::kOnlyA ? diff.onlyA : diff.onlyB) += length;
  if (!builder.Placing(presence)) {
    builder.AddUnplaced(from, length, presence, bytes);
    return;
  }
  for (uint32_t offset = 0; offset < length; ++offset) {
    const uint8_t* byte = bytes + offset;
    builder.Add(from + offset, presence, presence == Presence::kOnlyA ? byte : nullptr,
                presence == Presence::kOnlyB ? byte : nullptr);
  }
}

// Unplaced, a stretch of differing bytes is added at once: no byte needs a place of its own.
void CompareBothSided(CRunBuilder& builder, ImageDiff& diff, const ImageRange& inA,
                      const ImageRange& inB, uint32_t from, uint32_t length) {
  const uint8_t* bytesA = inA.bytes.data() + (from - inA.address);
  const uint8_t* bytesB = inB.bytes.data() + (from - inB.address);
  for (uint32_t at = 0; at < length;) {
    if (bytesA[at] == bytesB[at]) {
      ++at;
      continue;
    }
    if (builder.PlacesAny()) {
      ++diff.differingBytes;
      builder.Add(from + at, Presence::kBoth, bytesA + at, bytesB + at);
      ++at;
      continue;
    }
    uint32_t end = at;
    while (end < length && bytesA[end] != bytesB[end]) {
      ++end;
    }
    diff.differingBytes += end - at;
    builder.AddUnplacedStretch(from + at, end - at, bytesA + at, bytesB + at);
    at = end;
  }
}

}  // namespace

ImageDiff CompareImages(const std::vector<ImageRange>& a, const std::vector<ImageRange>& b,
                        CLayoutPlacer* placerA, CLayoutPlacer* placerB) {
  const std::vector<ImageRange> flatA = Flatten(a);
  const std::vector<ImageRange> flatB = Flatten(b);
  std::vector<uint64_t> bounds;
  for (const std::vector<ImageRange>* flat : {&flatA, &flatB}) {
    for (const ImageRange& range : *flat) {
      bounds.push_back(range.address);
      bounds.push_back(range.End());
    }
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

  ImageDiff diff;
  CRunBuilder builder(diff, placerA, placerB);
  for (size_t i = 0; i + 1 < bounds.size(); ++i) {
    // Bounds are counted past 32 bits, as a range may end at the top of S3's addresses; a
    // stretch between two of them always starts at a 32-bit address and lies in one range.
    const uint32_t from = static_cast<uint32_t>(bounds[i]);
    const uint32_t length = static_cast<uint32_t>(bounds[i + 1] - bounds[i]);
    const ImageRange* inA = Holding(flatA, from);
    const ImageRange* inB = Holding(flatB, from);
    if (inA != nullptr && inB != nullptr) {
      diff.comparedBytes += length;
      CompareBothSided(builder, diff, *inA, *inB, from, length);
    } else if (inA != nullptr) {
      CompareOneSided(builder, diff, *inA, from, length, Presence::kOnlyA);
    } else if (inB != nullptr) {
      CompareOneSided(builder, diff, *inB, from, length, Presence::kOnlyB);
    }
  }
  return diff;
}

std::string DescribePlace(const LayoutPlace& place, uint32_t length) {
  std::string text = place.unit;
  if (place.offset >= 0) {
    text += length == 1 ? ", byte " + std::to_string(place.offset)
                        : ", bytes " + std::to_string(place.offset) + "-" +
                              std::to_string(place.offset + length - 1);
  }
  return text;
}

nlohmann::json PlaceJson(const LayoutPlace& place, uint32_t length) {
  nlohmann::json json = place.detail;
  json["kind"] = place.kind;
  json["text"] = DescribePlace(place, length);
  if (place.offset >= 0) {
    json["offset"] = place.offset;
  }
  json["geometry"] = place.geometry;
  return json;
}
