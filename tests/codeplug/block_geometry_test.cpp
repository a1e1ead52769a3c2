// Blocks held by the caller: decoded and walked from the caller's bytes alone.
#include <gtest/gtest.h>

#include <vector>

#include "codeplug/codeplug.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(BlockGeometryTest, ACallerBlockShorterThanItsHeaderIsNotReadPast) {
  const Bytes block = {0xC4, 0x00, 0x03, 0x40, 0x02, 0x01, 0xAA, 0xBB};  // variable lists
  CCodeplug codeplug;
  ImageRecord record{const_cast<uint8_t*>(block.data()), static_cast<uint32_t>(block.size()), 0};
  EXPECT_FALSE(codeplug.DecodeCpBlockHeader(record));
  record.Length = 3;
  EXPECT_FALSE(codeplug.DecodeCpBlockHeader(record));
  const Bytes whole = {0x04, 8, 2, 0x00, 2, 4, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8};
  ImageRecord fixed{const_cast<uint8_t*>(whole.data()), static_cast<uint32_t>(whole.size()), 0};
  ASSERT_TRUE(codeplug.DecodeCpBlockHeader(fixed));
  EXPECT_EQ(codeplug.GetBlockFields().BlockSize, 22u);
  uint32_t offset = 0;
  ASSERT_TRUE(codeplug.CpListOffset(1, fixed, offset));
  EXPECT_EQ(offset, 8u);
}

}  // namespace
