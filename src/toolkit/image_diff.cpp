#include "image_diff.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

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
  for (const RdkBlock& block : ListRdkBlocks(codeplug)) {
    if (block.address != 0) {
      m_idByAddress.emplace(block.address, block.id);
    }
  }
  const ImageRecord* image = codeplug.GetImageBuffer();
  if (image != nullptr && m_layout.ReadOnlyOffset + 2 <= codeplug.GetPaddedLength()) {
    m_readOnlyLength = uint32_t{image->Data[m_layout.ReadOnlyOffset]} << 8 |
                       image->Data[m_layout.ReadOnlyOffset + 1];
  }
}

LayoutPlace CLayoutPlacer::Place(uint32_t address) {
  if (std::optional<LayoutPlace> place = PlaceInLayoutBytes(address)) {
    return *place;
  }
  if (std::optional<LayoutPlace> place = PlaceInBlocks(address)) {
    return *place;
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
    const CCodeplug::SectionChecksum sum = m_codeplug.CheckSectionSum(section);
    const bool carried = section < 3 || m_layout.Section3Checksum != 0;
    if (sum.InBuffer && carried && sum.Address == address) {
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

std::optional<LayoutPlace> CLayoutPlacer::PlaceInBlocks(uint32_t address) {
  uint32_t block = m_codeplug.FindBlockForAddress(address);
  // The search takes a section-3 block to begin after its first byte: that byte is the one
  // before an address whose block starts there.
  if (block == 0 && m_codeplug.FindBlockForAddress(address + 1) == address) {
    block = address;
  }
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

std::vector<ImageRange> Flatten(const std::vector<ImageRange>& ranges) {
  std::map<uint32_t, std::vector<uint8_t>> segments;
  for (const ImageRange& range : ranges) {
    if (range.bytes.empty()) {
      continue;
    }
    const uint64_t start = range.address;
    const uint64_t end = start + range.bytes.size();
    auto first = segments.upper_bound(range.address);
    if (first != segments.begin() &&
        std::prev(first)->first + std::prev(first)->second.size() >= start) {
      --first;
    }
    uint64_t mergedStart = start;
    uint64_t mergedEnd = end;
    auto last = first;
    for (; last != segments.end() && last->first <= end; ++last) {
      mergedStart = std::min<uint64_t>(mergedStart, last->first);
      mergedEnd = std::max<uint64_t>(mergedEnd, last->first + last->second.size());
    }
    std::vector<uint8_t> merged(mergedEnd - mergedStart);
    for (auto segment = first; segment != last; ++segment) {
      std::copy(segment->second.begin(), segment->second.end(),
                merged.begin() + static_cast<std::ptrdiff_t>(segment->first - mergedStart));
    }
    std::copy(range.bytes.begin(), range.bytes.end(),
              merged.begin() + static_cast<std::ptrdiff_t>(start - mergedStart));
    segments.erase(first, last);
    segments.emplace(static_cast<uint32_t>(mergedStart), std::move(merged));
  }
  std::vector<ImageRange> flat;
  for (auto& [address, bytes] : segments) {
    flat.push_back(ImageRange{address, std::move(bytes)});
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
      m_diff.runs.push_back(DiffRun{address, 0, presence, {}, {}, placeA, placeB});
      m_diff.geometryDiffers =
          m_diff.geometryDiffers || (placeA && placeA->geometry) || (placeB && placeB->geometry);
    }
    DiffRun& run = m_diff.runs.back();
    ++run.length;
    Keep(run.a, a);
    Keep(run.b, b);
  }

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
      for (uint32_t address = from; address - from < length; ++address) {
        const uint8_t* byteA = &inA->bytes[address - inA->address];
        const uint8_t* byteB = &inB->bytes[address - inB->address];
        if (*byteA != *byteB) {
          ++diff.differingBytes;
          builder.Add(address, Presence::kBoth, byteA, byteB);
        }
      }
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
