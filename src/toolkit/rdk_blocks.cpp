/*
 * Lists an image's blocks by resolving each id to an address and having the codeplug decode the
 * header there, and turns ids and header flags into text. An entry is listed even when its block
 * is absent or unreadable, so callers check readable before using its fields.
 */
#include "rdk_blocks.h"

#include <cstdio>

namespace {

constexpr uint32_t kFixedBlockCount = 5;
constexpr uint8_t kLongFormBit = 0x04;

RdkBlock DecodeBlock(CCodeplug& codeplug, uint32_t id) {
  RdkBlock block;
  block.id = id;
  block.address = codeplug.ResolveBlockId(id);
  // An address past the padded image is kept in the result, but no header is decoded there.
  if (block.address == 0 || block.address >= codeplug.GetPaddedLength()) {
    return block;
  }
  // The decode works at the offset set here and the fields are fetched after it, so these three
  // calls keep this order.
  codeplug.SetBlockOffset(block.address);
  block.readable = codeplug.DecodeBlockHeader();
  if (block.readable) {
    block.fields = codeplug.GetBlockFields();
    block.longHeader = (codeplug.GetImageBuffer()->Data[block.address] & kLongFormBit) != 0;
  }
  return block;
}

}  // namespace

std::vector<RdkBlock> ListRdkBlocks(CCodeplug& codeplug) {
  std::vector<RdkBlock> blocks;
  for (uint32_t i = 0; i < kFixedBlockCount; ++i) {
    blocks.push_back(DecodeBlock(codeplug, RdkBlock::kFirstFixedBlock + i));
  }
  LayoutInfo layout{};
  // Without a layout the directory's size is unknown, and only the fixed blocks are listed.
  if (codeplug.GetLayoutInfo(layout)) {
    for (uint32_t index = 0; index < layout.DirectoryCount; ++index) {
      blocks.push_back(DecodeBlock(codeplug, index));
    }
  }
  return blocks;
}

std::string BlockId(uint32_t id) {
  if (id < RdkBlock::kFirstFixedBlock) {
    return std::to_string(id);
  }
  char text[16];
  // Id 0x8001 gives "0x8001"; even eight hex digits fit in the buffer.
  std::snprintf(text, sizeof text, "0x%04X", id);
  return text;
}

std::string BlockName(uint32_t id) {
  return "block " + BlockId(id);
}

std::vector<std::string> BlockFlagNames(const BlockFields& fields) {
  std::vector<std::string> flags;
  const std::pair<uint8_t, const char*> named[] = {{fields.RecordExtraByte, "record-extra"},
                                                   {fields.ListExtraByte, "list-extra"},
                                                   {fields.BlockExtraByte, "block-extra"},
                                                   {fields.BitPacked, "bit-packed"}};
  for (const auto& [set, name] : named) {
    if (set != 0) {
      flags.push_back(name);
    }
  }
  return flags;
}
