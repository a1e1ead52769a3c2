#pragma once
// The blocks of an RDK image held by a codeplug, as its layout finds them: the five fixed
// blocks, then the directory's entries, each with its decoded header.
#include <cstdint>
#include <string>
#include <vector>

#include "codeplug/codeplug.h"

struct RdkBlock {
  uint32_t id = 0;        // 0x8000 to 0x8004 for a fixed block, else the directory index
  uint32_t address = 0;   // 0 for an absent block
  bool readable = false;  // its header decodes inside the image
  bool longHeader = false;
  BlockFields fields{};

  bool Fixed() const { return id >= kFirstFixedBlock; }
  static constexpr uint32_t kFirstFixedBlock = 0x8000;
};

// Fixed blocks first, then every directory entry, absent ones included.
std::vector<RdkBlock> ListRdkBlocks(CCodeplug& codeplug);
// "block 0x8001" for a fixed block, "block 12" for a directory entry.
std::string BlockName(uint32_t id);
// "0x8001" or "12": how a block is named on the command line.
std::string BlockId(uint32_t id);
// record-extra, list-extra, block-extra, bit-packed: the flags its header sets.
std::vector<std::string> BlockFlagNames(const BlockFields& fields);
