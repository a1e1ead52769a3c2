#include "codeplug_text.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include "codeplug/codeplug.h"
#include "codeplug_file.h"
#include "message_words.h"
#include "rdk_blocks.h"
#include "zervane/toolkit/constants.hpp"
#include "zervane/toolkit/error.hpp"
#include "zervane/toolkit/image_file.hpp"

namespace {

constexpr char kFormatKey[] = "zervane-codeplug";
constexpr uint32_t kFormatVersion = 1;
// Bytes in one run of other:, so that an edit or a diff stays on one line.
constexpr uint32_t kRunBytes = 16;
constexpr uint8_t kChecksumTotal = 0x5A;

// What a byte of the image is in the text.
enum class ByteKind : uint8_t { kLayout, kGap, kRecord };

struct DataRun {
  uint32_t address;
  uint32_t length;

  bool operator==(const DataRun&) const = default;
};

struct ListPlace {
  bool packed = false;        // one run of bit-packed records
  std::vector<DataRun> runs;  // one per record, or the packed bytes

  bool operator==(const ListPlace&) const = default;
};

struct BlockPlace {
  RdkBlock block;
  std::vector<ListPlace> lists;
};

// The image as the text divides it: blocks with their records, what every other byte is,
// and the record bytes each block-level checksum byte covers.
struct TextLayout {
  std::vector<BlockPlace> blocks;
  std::vector<ByteKind> kinds;
  std::map<uint32_t, std::vector<DataRun>> blockChecksums;
  std::vector<CCodeplug::SectionChecksum> sections;
  bool section3Kept = false;  // a checksum byte follows section 3
};

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string HexText(const uint8_t* bytes, uint32_t count) {
  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    text += (i == 0 ? "" : " ") + std::string(hex);
  }
  return text;
}

// FNV-1a: tells a changed run of layout bytes.
uint32_t CheckValue(const uint8_t* bytes, size_t count) {
  uint32_t hash = 0x811C9DC5;
  for (size_t i = 0; i < count; ++i) {
    hash = (hash ^ bytes[i]) * 0x01000193;
  }
  return hash;
}

std::unique_ptr<CCodeplug> LoadImage(const std::vector<uint8_t>& image) {
  return LoadRdkImage(
      ImageFile{"the codeplug text", ImageFormat::kBinary, {ImageRange{0, image}}, 0}, true);
}

// The record runs of a block's lists, or nothing when the codeplug cannot walk them.
std::optional<std::vector<ListPlace>> ListPlaces(CCodeplug& codeplug, const RdkBlock& block) {
  std::vector<ListPlace> lists;
  const int32_t count = block.longHeader ? block.fields.ListCount : 1;
  for (int32_t list = 0; list < count; ++list) {
    codeplug.SetBlockOffset(block.address);
    uint32_t offset = 0;
    if (!codeplug.DecodeBlockHeader() || (block.longHeader && !codeplug.ListOffset(list, offset))) {
      return std::nullopt;
    }
    const BlockFields& fields = codeplug.GetBlockFields();
    const uint32_t first = block.address + (block.longHeader ? 6 : 3) + offset;
    const uint32_t records = static_cast<uint32_t>(fields.RecordCount);
    ListPlace place;
    place.packed = fields.BitPacked != 0;
    if (place.packed) {
      const uint32_t bytes = (records * static_cast<uint32_t>(fields.RecordSize) + 7) / 8;
      place.runs.push_back({first, bytes});
    } else {
      for (uint32_t record = 0; record < records; ++record) {
        place.runs.push_back({first + codeplug.RecordOffset(static_cast<int32_t>(record)),
                              static_cast<uint32_t>(fields.RecordSize)});
      }
    }
    lists.push_back(std::move(place));
  }
  return lists;
}

// Whether every byte of the lists is record data of the image that no block before holds.
bool RecordBytesFree(const std::vector<ListPlace>& lists, const TextLayout& layout,
                     const uint8_t* map) {
  for (const ListPlace& list : lists) {
    for (const DataRun& run : list.runs) {
      if (uint64_t{run.address} + run.length > layout.kinds.size()) {
        return false;
      }
      for (uint32_t i = 0; i < run.length; ++i) {
        if (map[run.address + i] != CCodeplug::kBlockChecksum ||
            layout.kinds[run.address + i] == ByteKind::kRecord) {
          return false;
        }
      }
    }
  }
  return true;
}

bool IsSectionChecksum(const TextLayout& layout, int32_t position) {
  return std::any_of(layout.sections.begin(), layout.sections.end(),
                     [&](const CCodeplug::SectionChecksum& sum) {
                       return static_cast<int32_t>(sum.Address) == position;
                     });
}

// The checksum byte of each record byte, as an edit of it would find it; false when the
// codeplug names none.
bool AddBlockChecksums(CCodeplug& codeplug, const BlockPlace& place, TextLayout& layout) {
  std::map<uint32_t, std::vector<DataRun>> found;
  for (const ListPlace& list : place.lists) {
    for (const DataRun& run : list.runs) {
      // The bytes of a record share their checksum; packed bytes are looked up one by one.
      const uint32_t step = list.packed ? 1 : std::max<uint32_t>(run.length, 1);
      for (uint32_t at = 0; at < run.length; at += step) {
        codeplug.SetBlockOffset(place.block.address);
        if (!codeplug.DecodeBlockHeader() || !codeplug.LocateChecksum(run.address + at)) {
          return false;
        }
        const int32_t position = codeplug.GetChecksumPosition();
        if (position >= 0 && static_cast<uint32_t>(position) >= layout.kinds.size()) {
          return false;  // a checksum byte past the image's end: no record edit can keep it
        }
        if (position >= 0 && !IsSectionChecksum(layout, position)) {
          found[static_cast<uint32_t>(position)].push_back(
              {run.address + at, std::min(step, run.length - at)});
        }
      }
    }
  }
  for (auto& [position, runs] : found) {
    auto& covered = layout.blockChecksums[position];
    covered.insert(covered.end(), runs.begin(), runs.end());
  }
  return true;
}

TextLayout WalkLayout(CCodeplug& codeplug, uint32_t length) {
  TextLayout layout;
  const uint8_t* map = codeplug.GetEditMap();
  layout.kinds.resize(length);
  for (uint32_t i = 0; i < length; ++i) {
    layout.kinds[i] = map[i] == CCodeplug::kSectionChecksum ? ByteKind::kGap : ByteKind::kLayout;
  }
  for (int section = 1; section <= 3; ++section) {
    layout.sections.push_back(codeplug.CheckSectionSum(section));
  }
  LayoutInfo info{};
  codeplug.GetLayoutInfo(info);
  layout.section3Kept = info.Section3Checksum != 0;
  std::vector<RdkBlock> blocks = ListRdkBlocks(codeplug);
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const RdkBlock& a, const RdkBlock& b) { return a.address < b.address; });
  for (const RdkBlock& block : blocks) {
    if (!block.readable) {
      continue;
    }
    std::optional<std::vector<ListPlace>> lists = ListPlaces(codeplug, block);
    if (!lists || !RecordBytesFree(*lists, layout, map)) {
      continue;  // its bytes stay layout bytes, as the codeplug cannot edit them as records
    }
    BlockPlace place{block, std::move(*lists)};
    if (!AddBlockChecksums(codeplug, place, layout)) {
      continue;
    }
    for (const ListPlace& list : place.lists) {
      for (const DataRun& run : list.runs) {
        std::fill_n(layout.kinds.begin() + run.address, run.length, ByteKind::kRecord);
      }
    }
    layout.blocks.push_back(std::move(place));
  }
  return layout;
}

uint8_t SumOf(const std::vector<uint8_t>& image, const std::vector<DataRun>& runs) {
  uint8_t sum = 0;
  for (const DataRun& run : runs) {
    for (uint32_t i = 0; i < run.length; ++i) {
      sum = static_cast<uint8_t>(sum + image[run.address + i]);
    }
  }
  return sum;
}

bool BlockChecksumRight(const std::vector<uint8_t>& image, uint32_t position,
                        const std::vector<DataRun>& covered) {
  return static_cast<uint8_t>(SumOf(image, covered) + image[position]) == kChecksumTotal;
}

// Whether two walks divide the image alike.
bool SameLayout(const TextLayout& a, const TextLayout& b) {
  auto sameBlock = [](const BlockPlace& x, const BlockPlace& y) {
    return x.block.id == y.block.id && x.block.address == y.block.address &&
           x.block.fields.BlockSize == y.block.fields.BlockSize && x.lists == y.lists;
  };
  auto sameSection = [](const CCodeplug::SectionChecksum& x, const CCodeplug::SectionChecksum& y) {
    return x.Address == y.Address && x.InBuffer == y.InBuffer;
  };
  return std::equal(a.blocks.begin(), a.blocks.end(), b.blocks.begin(), b.blocks.end(),
                    sameBlock) &&
         a.kinds == b.kinds && a.blockChecksums == b.blockChecksums &&
         std::equal(a.sections.begin(), a.sections.end(), b.sections.begin(), b.sections.end(),
                    sameSection) &&
         a.section3Kept == b.section3Kept;
}

// ---- export ----

std::vector<uint8_t> WithoutRecords(std::vector<uint8_t> image, const TextLayout& layout) {
  for (size_t i = 0; i < image.size(); ++i) {
    if (layout.kinds[i] == ByteKind::kRecord) {
      image[i] = 0;
    }
  }
  return image;
}

// Import finds the records where the layout bytes alone place them, the record bytes not
// yet known: the layout is walked so until it places the records where they were. An image
// whose layout reads its record bytes as its own (a block header inside another block's
// records) may never settle: it is refused.
TextLayout LayoutWithoutRecords(const std::vector<uint8_t>& image) {
  const uint32_t length = static_cast<uint32_t>(image.size());
  TextLayout layout = WalkLayout(*LoadImage(image), length);
  for (int round = 0;; ++round) {
    TextLayout again = WalkLayout(*LoadImage(WithoutRecords(image, layout)), length);
    if (SameLayout(again, layout)) {
      return layout;
    }
    if (round == 3) {
      throw CToolkitError(ErrorKind::kFile,
                          "this image's layout reads bytes of its records as its own (a "
                          "block header or count inside another block's records): it "
                          "cannot be written as text");
    }
    layout = std::move(again);
  }
}

void EmitRecord(YAML::Emitter& out, const uint8_t* bytes, uint32_t length,
                const std::vector<const NamedField*>& named) {
  const std::string hex = HexText(bytes, length);
  std::vector<std::pair<const NamedField*, FieldValue>> shown;
  for (const NamedField* field : named) {
    if (field->offset + field->type.length <= length) {
      if (std::optional<FieldValue> value = DecodeField(*field, bytes + field->offset)) {
        shown.emplace_back(field, *value);
      }
    }
  }
  if (shown.empty()) {
    out << YAML::DoubleQuoted << hex;
    return;
  }
  out << YAML::Flow << YAML::BeginMap << YAML::Key << "bytes" << YAML::Value << YAML::DoubleQuoted
      << hex;
  for (const auto& [field, value] : shown) {
    out << YAML::Key << field->name << YAML::Value;
    if (value.isText) {
      out << YAML::DoubleQuoted << value.text;
    } else {
      out << value.number;
    }
  }
  out << YAML::EndMap;
}

std::string BlockComment(const RdkBlock& block) {
  const BlockFields& fields = block.fields;
  std::string text = std::string(block.longHeader ? "long" : "short") + " header, records of " +
                     Counted(fields.RecordSize, fields.BitPacked != 0 ? "bit" : "byte");
  for (const std::string& flag : BlockFlagNames(fields)) {
    text += ", " + flag;
  }
  return text;
}

void EmitBlock(YAML::Emitter& out, const BlockPlace& place, const std::vector<uint8_t>& image,
               const FieldNames* names) {
  const RdkBlock& block = place.block;
  out << YAML::BeginMap;
  out << YAML::Key << "id" << YAML::Value << BlockId(block.id)
      << YAML::Comment(BlockComment(block));
  out << YAML::Key << "address" << YAML::Value << Hex(block.address, 6);
  out << YAML::Key << "size" << YAML::Value << block.fields.BlockSize;
  out << YAML::Key << "lists" << YAML::Value << YAML::BeginSeq;
  for (size_t list = 0; list < place.lists.size(); ++list) {
    const ListPlace& places = place.lists[list];
    out << YAML::BeginMap;
    if (places.packed) {
      const DataRun& run = places.runs.front();
      out << YAML::Key << "bytes" << YAML::Value << YAML::DoubleQuoted
          << HexText(image.data() + run.address, run.length);
    } else {
      const std::vector<const NamedField*> named =
          names != nullptr ? names->For(block.id, static_cast<uint32_t>(list))
                           : std::vector<const NamedField*>{};
      out << YAML::Key << "records" << YAML::Value << YAML::BeginSeq;
      for (const DataRun& run : places.runs) {
        EmitRecord(out, image.data() + run.address, run.length, named);
      }
      out << YAML::EndSeq;
    }
    out << YAML::EndMap;
  }
  out << YAML::EndSeq << YAML::EndMap;
}

void EmitChecksums(YAML::Emitter& out, const TextLayout& layout,
                   const std::vector<uint8_t>& image) {
  out << YAML::Key << "checksums" << YAML::Value << YAML::BeginSeq;
  for (size_t i = 0; i < layout.sections.size(); ++i) {
    const CCodeplug::SectionChecksum& sum = layout.sections[i];
    out << YAML::Flow << YAML::BeginMap << YAML::Key << "section" << YAML::Value << i + 1
        << YAML::Key << "address" << YAML::Value << Hex(sum.Address, 6) << YAML::Key << "right"
        << YAML::Value << sum.Holds() << YAML::EndMap;
    const uint32_t start = i == 0 ? 0 : layout.sections[i - 1].Address + 1;
    std::string comment = "bytes " + Hex(start, 6) + " to " + Hex(sum.Address, 6);
    if (sum.InBuffer && !sum.Holds()) {
      comment += "; holds " + Hex(sum.Stored, 2) + ", its bytes call for " + Hex(sum.Expected, 2);
    }
    if (i == 2 && !layout.section3Kept) {
      comment += "; section 3 carries no checksum: import leaves this byte as it is";
    }
    out << YAML::Comment(comment);
  }
  for (const auto& [position, covered] : layout.blockChecksums) {
    if (!BlockChecksumRight(image, position, covered)) {
      uint32_t id = 0;
      for (const BlockPlace& place : layout.blocks) {
        if (position >= place.block.address &&
            position < place.block.address + place.block.fields.BlockSize) {
          id = place.block.id;
        }
      }
      out << YAML::Flow << YAML::BeginMap << YAML::Key << "block" << YAML::Value << BlockId(id)
          << YAML::Key << "address" << YAML::Value << Hex(position, 6) << YAML::Key << "right"
          << YAML::Value << false << YAML::EndMap;
    }
  }
  out << YAML::EndSeq;
}

// Runs of one kind, at most kRunBytes long, of every byte that no record holds.
void EmitOther(YAML::Emitter& out, const TextLayout& layout, const std::vector<uint8_t>& image) {
  out << YAML::Key << "other" << YAML::Value << YAML::BeginSeq;
  const uint32_t length = static_cast<uint32_t>(image.size());
  for (uint32_t at = 0; at < length;) {
    const ByteKind kind = layout.kinds[at];
    if (kind == ByteKind::kRecord) {
      ++at;
      continue;
    }
    uint32_t end = at + 1;
    while (end < length && end - at < kRunBytes && layout.kinds[end] == kind) {
      ++end;
    }
    out << YAML::Flow << YAML::BeginMap << YAML::Key << "address" << YAML::Value << Hex(at, 6)
        << YAML::Key << "bytes" << YAML::Value << YAML::DoubleQuoted
        << HexText(image.data() + at, end - at);
    if (kind == ByteKind::kLayout) {
      out << YAML::Key << "check" << YAML::Value << Hex(CheckValue(image.data() + at, end - at), 8);
    }
    out << YAML::EndMap;
    at = end;
  }
  out << YAML::EndSeq;
}

constexpr char kHeading[] =
    "An RDK codeplug image as text (zervane export; zervane import makes the image again).\n"
    "Edit the records of blocks:, and bytes: of other: runs without check:. Runs with check:\n"
    "are the layout (header, directory, block headers, checksum bytes): import refuses a\n"
    "change to them, to a block's size or record counts, and to a record's length. Every\n"
    "checksum that checksums: calls right is made right again after the edits; block\n"
    "checksums not listed there were right. A named field is written over its record's bytes.";

// ---- import ----

bool TruthAt(const YAML::Node& node) {
  const std::string text = Scalar(node, "right");
  if (text != "true" && text != "false") {
    throw ErrorAt(node, "right is true or false, not \"" + text + "\"");
  }
  return text == "true";
}

std::vector<uint8_t> HexAt(const YAML::Node& node, const std::string& what) {
  const std::string text = Scalar(node, what);
  std::vector<uint8_t> bytes;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    const size_t end = text.find(' ', at);
    const std::string pair = text.substr(at, end == std::string::npos ? end : end - at);
    if (pair.size() != 2 || !std::isxdigit(static_cast<unsigned char>(pair[0])) ||
        !std::isxdigit(static_cast<unsigned char>(pair[1]))) {
      throw ErrorAt(node, what + " is bytes of two hex digits separated by spaces; \"" + pair +
                              "\" is not one");
    }
    bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
    at += 2;
  }
  return bytes;
}

// The node under each key of a map, every key one of known, each once.
std::map<std::string, YAML::Node> KeysOf(const YAML::Node& node, const std::string& what,
                                         const std::vector<std::string>& known,
                                         const std::vector<std::string>& required) {
  if (!node.IsMap()) {
    throw ErrorAt(node, what + " is a map of keys and values");
  }
  std::map<std::string, YAML::Node> keys;
  for (const auto& item : node) {
    const std::string key = Scalar(item.first, "a key");
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      std::string list;
      for (const std::string& name : known) {
        list += (list.empty() ? "" : ", ") + name;
      }
      throw ErrorAt(item.first, "unknown key " + key + " in " + what + " (it takes " + list + ")");
    }
    if (!keys.emplace(key, item.second).second) {
      throw ErrorAt(item.first, key + " is given twice");
    }
  }
  for (const std::string& key : required) {
    if (keys.count(key) == 0) {
      throw ErrorAt(node, what + " has no " + key + ":");
    }
  }
  return keys;
}

void RequireSequence(const YAML::Node& node, const std::string& what) {
  if (!node.IsSequence()) {
    throw ErrorAt(node, what + " is a list");
  }
}

// The image being rebuilt: which bytes the text has given.
struct Rebuilt {
  std::vector<uint8_t> image;
  std::vector<bool> given;

  void Place(const YAML::Node& node, uint32_t address, const std::vector<uint8_t>& bytes) {
    if (uint64_t{address} + bytes.size() > image.size()) {
      throw ErrorAt(
          node, "these bytes end past the image's size (" + Counted(image.size(), "byte") + ")");
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (given[address + i]) {
        throw ErrorAt(node,
                      "byte " + Hex(static_cast<uint32_t>(address + i), 6) + " is given twice");
      }
      given[address + i] = true;
      image[address + i] = bytes[i];
    }
  }
};

struct OtherRun {
  YAML::Node node;
  uint32_t address;
  uint32_t length;
  bool checked;
};

std::vector<OtherRun> PlaceOther(const YAML::Node& other, Rebuilt& rebuilt) {
  RequireSequence(other, "other");
  std::vector<OtherRun> runs;
  for (const YAML::Node& run : other) {
    auto keys = KeysOf(run, "a run of other", {"address", "bytes", "check"}, {"address", "bytes"});
    const uint32_t address = NumberAt(keys["address"], kLargestCodeplug, "address");
    const std::vector<uint8_t> bytes = HexAt(keys["bytes"], "bytes");
    if (keys.count("check") != 0 &&
        NumberAt(keys["check"], 0xFFFFFFFF, "check") != CheckValue(bytes.data(), bytes.size())) {
      throw ErrorAt(keys["bytes"],
                    "layout bytes changed (header, directory, a block header or a checksum "
                    "byte): import keeps the layout as export gave it");
    }
    rebuilt.Place(keys["bytes"], address, bytes);
    runs.push_back(
        {keys["bytes"], address, static_cast<uint32_t>(bytes.size()), keys.count("check") != 0});
  }
  return runs;
}

// Layout bytes must come in runs with their check, so that a change to them is seen.
void RequireCheckedLayout(const std::vector<OtherRun>& runs, const TextLayout& layout) {
  for (const OtherRun& run : runs) {
    for (uint32_t i = 0; i < run.length && !run.checked; ++i) {
      if (layout.kinds[run.address + i] != ByteKind::kGap) {
        throw ErrorAt(run.node, "byte " + Hex(run.address + i, 6) +
                                    " is a layout byte, and this run has no check:");
      }
    }
  }
}

std::vector<uint8_t> RecordAt(const YAML::Node& record, uint32_t length,
                              const std::vector<const NamedField*>& named) {
  YAML::Node hex = record;
  std::map<std::string, YAML::Node> keys;
  if (record.IsMap()) {
    std::vector<std::string> known{"bytes"};
    for (const NamedField* field : named) {
      known.push_back(field->name);
    }
    keys = KeysOf(record, "a record", known, {"bytes"});
    hex = keys["bytes"];
  }
  std::vector<uint8_t> bytes = HexAt(hex, "a record");
  if (bytes.size() != length) {
    throw ErrorAt(hex, "a record of this list is " + Counted(length, "byte") + "; this one has " +
                           std::to_string(bytes.size()));
  }
  for (const NamedField* field : named) {
    const auto found = keys.find(field->name);
    if (found == keys.end()) {
      continue;
    }
    if (field->offset + field->type.length > length) {
      throw ErrorAt(found->second, field->name + " (byte " + std::to_string(field->offset) + ", " +
                                       Counted(field->type.length, "byte") +
                                       ") lies past the end of this list's records");
    }
    EncodeField(*field, found->second, bytes.data() + field->offset);
  }
  return bytes;
}

void PlaceList(const YAML::Node& node, const ListPlace& place, uint32_t id, uint32_t list,
               const FieldNames* names, Rebuilt& rebuilt) {
  if (place.packed) {
    auto keys = KeysOf(node, "a bit-packed list", {"bytes"}, {"bytes"});
    const std::vector<uint8_t> bytes = HexAt(keys["bytes"], "bytes");
    if (bytes.size() != place.runs.front().length) {
      throw ErrorAt(keys["bytes"], "this bit-packed list is " +
                                       Counted(place.runs.front().length, "byte") +
                                       "; its record count is not changed by import");
    }
    rebuilt.Place(keys["bytes"], place.runs.front().address, bytes);
    return;
  }
  auto keys = KeysOf(node, "a list", {"records"}, {"records"});
  const YAML::Node& records = keys["records"];
  RequireSequence(records, "records");
  if (records.size() != place.runs.size()) {
    throw ErrorAt(records, "this list holds " + Counted(place.runs.size(), "record") + ", not " +
                               std::to_string(records.size()) +
                               ": import does not change a list's record count");
  }
  const std::vector<const NamedField*> named =
      names != nullptr ? names->For(id, list) : std::vector<const NamedField*>{};
  for (size_t r = 0; r < place.runs.size(); ++r) {
    rebuilt.Place(records[r], place.runs[r].address,
                  RecordAt(records[r], place.runs[r].length, named));
  }
}

void PlaceBlocks(const YAML::Node& blocks, const TextLayout& layout, const FieldNames* names,
                 Rebuilt& rebuilt) {
  RequireSequence(blocks, "blocks");
  if (blocks.size() != layout.blocks.size()) {
    throw ErrorAt(blocks, "the layout holds " + std::to_string(layout.blocks.size()) +
                              " blocks with records, and blocks: lists " +
                              std::to_string(blocks.size()));
  }
  for (size_t b = 0; b < blocks.size(); ++b) {
    const BlockPlace& place = layout.blocks[b];
    auto keys = KeysOf(blocks[b], "a block", {"id", "address", "size", "lists"},
                       {"id", "address", "size", "lists"});
    const std::pair<const char*, uint32_t> expected[] = {{"id", place.block.id},
                                                         {"address", place.block.address},
                                                         {"size", place.block.fields.BlockSize}};
    for (const auto& [key, value] : expected) {
      if (NumberAt(keys[key], kLargestCodeplug, key) != value) {
        throw ErrorAt(keys[key],
                      std::string("the layout gives this block ") + key + " " +
                          (std::string(key) == "size" ? std::to_string(value) : BlockId(value)) +
                          ": import does not change a block's place or size");
      }
    }
    const YAML::Node& lists = keys["lists"];
    RequireSequence(lists, "lists");
    if (lists.size() != place.lists.size()) {
      throw ErrorAt(lists, "this block holds " + std::to_string(place.lists.size()) + " lists");
    }
    for (size_t list = 0; list < lists.size(); ++list) {
      PlaceList(lists[list], place.lists[list], place.block.id, static_cast<uint32_t>(list), names,
                rebuilt);
    }
  }
}

struct ChecksumsRight {
  std::vector<bool> sections{false, false, false};
  std::vector<uint32_t> wrongBlockChecksums;
};

ChecksumsRight ReadChecksums(const YAML::Node& checksums, const TextLayout& layout) {
  RequireSequence(checksums, "checksums");
  ChecksumsRight right;
  std::vector<bool> seen(3, false);
  for (const YAML::Node& entry : checksums) {
    const bool section = entry.IsMap() && entry["section"];
    auto keys = KeysOf(entry, "a checksum", {section ? "section" : "block", "address", "right"},
                       {section ? "section" : "block", "address", "right"});
    const uint32_t address = NumberAt(keys["address"], kLargestCodeplug, "address");
    if (section) {
      const uint32_t number = NumberAt(keys["section"], 3, "section");
      if (number == 0 || layout.sections[number - 1].Address != address) {
        throw ErrorAt(keys["address"], "the layout puts no section checksum here");
      }
      seen[number - 1] = true;
      right.sections[number - 1] = TruthAt(keys["right"]);
    } else {
      NumberAt(keys["block"], 0xFFFF, "block");
      if (layout.blockChecksums.count(address) == 0) {
        throw ErrorAt(keys["address"],
                      "the layout has no block checksum byte at " + Hex(address, 6));
      }
      if (!TruthAt(keys["right"])) {
        right.wrongBlockChecksums.push_back(address);
      }
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (!seen[i]) {
      throw ErrorAt(checksums, "checksums has no entry for section " + std::to_string(i + 1));
    }
  }
  return right;
}

// Checksums that were right are made right again over the edited bytes; block checksums
// first, as the section sums count them.
void RightChecksums(std::vector<uint8_t>& image, const TextLayout& layout,
                    const ChecksumsRight& right) {
  for (const auto& [position, covered] : layout.blockChecksums) {
    const auto& wrong = right.wrongBlockChecksums;
    if (std::find(wrong.begin(), wrong.end(), position) == wrong.end()) {
      image[position] = static_cast<uint8_t>(kChecksumTotal - SumOf(image, covered));
    }
  }
  const std::unique_ptr<CCodeplug> codeplug = LoadImage(image);
  for (int section = 1; section <= 3; ++section) {
    const bool kept = section < 3 || layout.section3Kept;
    const CCodeplug::SectionChecksum sum = codeplug->CheckSectionSum(section);
    if (kept && right.sections[section - 1] && sum.InBuffer) {
      image[sum.Address] = sum.Expected;
    }
  }
}

// The layout of the bytes the text has placed so far, its own bytes among them.
TextLayout LayoutOf(const YAML::Node& other, const std::vector<uint8_t>& image) {
  try {
    const std::unique_ptr<CCodeplug> codeplug = LoadImage(image);
    return WalkLayout(*codeplug, static_cast<uint32_t>(image.size()));
  } catch (const CToolkitError& failure) {
    throw ErrorAt(other, "these bytes do not make an RDK layout: " + failure.Text());
  }
}

void RequireWhole(const YAML::Node& root, const Rebuilt& rebuilt) {
  const auto missing = std::find(rebuilt.given.begin(), rebuilt.given.end(), false);
  if (missing != rebuilt.given.end()) {
    throw ErrorAt(root, "byte " + Hex(static_cast<uint32_t>(missing - rebuilt.given.begin()), 6) +
                            " is in no record and no run of other:");
  }
}

}  // namespace

std::string ExportCodeplugText(const std::vector<uint8_t>& image, const FieldNames* names) {
  const TextLayout layout = LayoutWithoutRecords(image);
  YAML::Emitter out;
  out.SetIndent(2);
  out << YAML::Comment(kHeading) << YAML::Newline;
  out << YAML::BeginMap;
  out << YAML::Key << kFormatKey << YAML::Value << kFormatVersion;
  out << YAML::Key << "size" << YAML::Value << image.size();
  EmitChecksums(out, layout, image);
  out << YAML::Key << "blocks" << YAML::Value << YAML::BeginSeq;
  for (const BlockPlace& place : layout.blocks) {
    EmitBlock(out, place, image, names);
  }
  out << YAML::EndSeq;
  EmitOther(out, layout, image);
  out << YAML::EndMap;
  return std::string(out.c_str()) + "\n";
}

std::vector<uint8_t> ImportCodeplugText(const std::string& text, const FieldNames* names) {
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::ParserException& error) {
    throw CTextFileError(error.msg, error.mark.line + 1, error.mark.column + 1);
  }
  auto keys =
      KeysOf(root, "the codeplug text", {kFormatKey, "size", "checksums", "blocks", "other"},
             {kFormatKey, "size", "checksums", "blocks", "other"});
  if (NumberAt(keys[kFormatKey], 0xFFFF, kFormatKey) != kFormatVersion) {
    throw ErrorAt(keys[kFormatKey], "this is text of a later zervane (version " +
                                        keys[kFormatKey].Scalar() + "); this one reads version 1");
  }
  const uint32_t size = NumberAt(keys["size"], kLargestCodeplug, "size");
  Rebuilt rebuilt{std::vector<uint8_t>(size), std::vector<bool>(size, false)};
  const std::vector<OtherRun> runs = PlaceOther(keys["other"], rebuilt);
  const TextLayout layout = LayoutOf(keys["other"], rebuilt.image);
  RequireCheckedLayout(runs, layout);
  PlaceBlocks(keys["blocks"], layout, names, rebuilt);
  RequireWhole(root, rebuilt);
  RightChecksums(rebuilt.image, layout, ReadChecksums(keys["checksums"], layout));
  return rebuilt.image;
}

bool LooksLikeCodeplugText(const std::string& head) {
  const std::string key = std::string(kFormatKey) + ":";
  return head.compare(0, key.size(), key) == 0 || head.find("\n" + key) != std::string::npos;
}

std::string ReadTextFile(const std::string& path) {
  const ImageFile file = ReadImageFile(path, ImageFormat::kBinary);
  const std::vector<uint8_t>& bytes = file.ranges.front().bytes;
  return std::string(bytes.begin(), bytes.end());
}

FieldNames ReadFieldNames(const std::string& path) {
  try {
    return ParseFieldNames(ReadTextFile(path));
  } catch (const CTextFileError& error) {
    throw TextFailure(path, error);
  }
}

CToolkitError TextFailure(const std::string& path, const CTextFileError& error) {
  return CToolkitError(ErrorKind::kFile, DisplayName(path) + ": " + error.Placed(),
                       {"nothing was written"});
}

ImageFile ReadImageWithNames(const std::string& path, std::optional<ImageFormat> format,
                             const FieldNames& names) {
  if (format || IsStandardStream(path)) {
    return ReadImageFile(path, format);
  }
  const std::string text = ReadTextFile(path);
  if (!LooksLikeCodeplugText(text)) {
    return ReadImageFile(path, format);
  }
  try {
    return ImageFile{
        path, ImageFormat::kSRecord, {ImageRange{0, ImportCodeplugText(text, &names)}}, 0};
  } catch (const CTextFileError& error) {
    throw TextFailure(path, error);
  }
}
