// Block, list, record and field access on the image buffer and on caller-held blocks, over
// RDK images built by the test fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codeplug/codeplug.h"
#include "errors/error.h"
#include "support/rdk_codeplug.h"
#include "support/rdk_image.h"

namespace {

using rdk::Bytes;

constexpr char kOutOfRange[] = "The requested list is out of range";
constexpr char kCpListOutOfRange[] = "CCodeplug::ReadCpList: The requested list is out of range";
constexpr char kNoChecksum[] = "Unable to determine data checksum location";

// The identifier that names a block: its fixed identifier, or its directory index.
uint32_t IdOf(const rdk::Image& image, const rdk::Block& block) {
  for (uint32_t i = 0; i < image.fixedBlocks.size(); ++i) {
    if (image.fixedBlocks[i] == block.address) {
      return 0x8000 + i;
    }
  }
  const auto entry = std::find(image.directory.begin(), image.directory.end(), block.address);
  return static_cast<uint32_t>(entry - image.directory.begin());
}

// The text of the CGenError an operation raised; empty when it raised none.
std::string Failure(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const CGenError& error) {
    EXPECT_EQ(error.GetErrorCode(), 3);
    return error.GetText();
  }
  return {};
}

Bytes Held(const CCodeplug& codeplug) {
  const ImageRecord* image = codeplug.GetImageBuffer();
  return image == nullptr ? Bytes{} : Bytes(image->Data, image->Data + codeplug.GetPaddedLength());
}

uint32_t Stride(const rdk::BlockSpec& spec) {
  return spec.recordSize + (spec.recordExtra ? 1u : 0u);
}

class BlockAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image = rdk::Build(rdk::EveryForm());
    ASSERT_TRUE(LoadRdk(codeplug, image.bytes));
  }

  const rdk::Block& Fixed(uint32_t index) const { return image.BlockAt(image.fixedBlocks[index]); }

  rdk::Image image;
  CCodeplug codeplug;
  uint8_t buffer[512] = {};
  ImageRecord destination{buffer, 0, 0};
};

TEST_F(BlockAccessTest, FieldWritesAdjustTheCoveringChecksumByTheirDifference) {
  // Fixed block 1: short header, records of 4 bytes, each with its extra byte.
  const rdk::Block& block = Fixed(1);
  const uint32_t field = block.listStarts[0] + Stride(block.spec) + 1;  // record 1, byte 1
  const uint32_t checksumAt = block.listStarts[0] + 2 * Stride(block.spec) - 1;
  Bytes bytes = image.bytes;
  bytes[field] = 0x03;
  bytes[field + 1] = 0x05;
  bytes[checksumAt] = 0x20;
  ASSERT_TRUE(LoadRdk(codeplug, bytes));
  uint8_t written[] = {0x01, 0x02};
  codeplug.WriteBlockField({written, 2, 0}, 0x8001, 0, 1, 1, 2);
  const Bytes after = Held(codeplug);
  EXPECT_EQ(after[field], 0x01);
  EXPECT_EQ(after[field + 1], 0x02);
  EXPECT_EQ(after[checksumAt], 0x25);
  EXPECT_EQ(codeplug.GetChecksumPosition(), static_cast<int32_t>(checksumAt));
}

TEST_F(BlockAccessTest, WordsAreBigEndian) {
  const rdk::Block& block = Fixed(0);  // short header, records of 2 bytes
  const uint32_t field = block.listStarts[0] + 2;
  codeplug.PutBlockWord(0x1234, 0x8000, 0, 1, 0);
  const Bytes after = Held(codeplug);
  EXPECT_EQ(after[field], 0x12);
  EXPECT_EQ(after[field + 1], 0x34);
  uint16_t value = 0;
  codeplug.GetBlockWord(value, 0x8000, 0, 1, 0);
  EXPECT_EQ(value, 0x1234);
  EXPECT_TRUE(codeplug.VerifyLayoutChecksums());  // the section checksum followed
}

TEST_F(BlockAccessTest, WriteBlockChangesExactlyTheBlockAndNoChecksumElsewhere) {
  const rdk::Block& block = Fixed(1);
  const Bytes before = Held(codeplug);
  Bytes source(block.declaredSize);
  for (uint32_t i = 0; i < source.size(); ++i) {
    source[i] = static_cast<uint8_t>(~before[block.address + i]);
  }
  codeplug.WriteBlock({source.data(), static_cast<uint32_t>(source.size()), 0}, 0x8001);
  const Bytes after = Held(codeplug);
  for (uint32_t i = 0; i < after.size(); ++i) {
    const bool inside = i >= block.address && i < block.address + block.declaredSize;
    EXPECT_EQ(after[i] != before[i], inside) << "at " << i;
  }
}

TEST_F(BlockAccessTest, WriteBlockRefusesASourceShorterThanTheBlock) {
  const rdk::Block& block = Fixed(1);
  ASSERT_GT(block.declaredSize, 4u);
  const Bytes before = Held(codeplug);
  // On the heap, so that a read past its four bytes shows under AddressSanitizer.
  const std::unique_ptr<uint8_t[]> source(new uint8_t[4]{1, 2, 3, 4});
  const std::unique_ptr<uint8_t[]> oneShort(new uint8_t[block.declaredSize - 1]());
  for (const ImageRecord& record :
       {ImageRecord{source.get(), 4, 0}, ImageRecord{source.get(), 0, 0},
        ImageRecord{oneShort.get(), block.declaredSize - 1, 0}, ImageRecord{nullptr, 200, 0}}) {
    EXPECT_EQ(Failure([&] { codeplug.WriteBlock(record, 0x8001); }), kOutOfRange) << record.Length;
  }
  EXPECT_EQ(Held(codeplug), before);
}

TEST_F(BlockAccessTest, ReadBlockSetsTheLengthToTheBlockSize) {
  const rdk::Block& block = Fixed(4);
  codeplug.ReadBlock(destination, 0x8004);
  EXPECT_EQ(destination.Length, block.declaredSize);
  EXPECT_TRUE(std::equal(buffer, buffer + block.declaredSize, image.bytes.begin() + block.address));
}

TEST_F(BlockAccessTest, AFieldWritePastTheEndOfABitPackedBlockIsRefused) {
  // Fixed block 2: short header, five 3-bit records and a block extra byte: 5 bytes in all,
  // while its record size lets F + N reach 3.
  const Bytes before = Held(codeplug);
  uint8_t bytes[3] = {0xAA, 0xBB, 0xCC};
  EXPECT_EQ(Failure([&] {
              codeplug.WriteBlockField({bytes, 3, 0}, 0x8002, 0, 4, 0, 3);
            }),
            kOutOfRange);
  EXPECT_EQ(Held(codeplug), before);
}

TEST_F(BlockAccessTest, CallerHeldBlocksAreReadAndWrittenInsideTheirRecord) {
  // Section 3's last block: short header, records of 2 bytes each with an extra byte.
  const rdk::Block& block = image.blocks.back();
  const uint32_t id = IdOf(image, block);
  uint8_t held[64] = {};
  ImageRecord record{held, 0, 0};
  codeplug.ReadBlock(record, id);

  uint8_t out[8] = {};
  ImageRecord into{out, 0, 0};
  EXPECT_EQ(codeplug.ReadCpRecord(into, record, 0, 2), 2u);
  EXPECT_TRUE(std::equal(out, out + 2, held + 3 + 2 * Stride(block.spec)));

  uint8_t written[] = {0x11, 0x22};
  const uint8_t extraBefore = held[3 + 2 * Stride(block.spec) - 1];
  const uint8_t old[] = {held[3 + Stride(block.spec)], held[4 + Stride(block.spec)]};
  codeplug.WriteCpField({written, 2, 0}, record, 0, 1, 0, 2);
  EXPECT_EQ(held[3 + Stride(block.spec)], 0x11);
  EXPECT_EQ(held[4 + Stride(block.spec)], 0x22);
  EXPECT_EQ(held[3 + 2 * Stride(block.spec) - 1],
            static_cast<uint8_t>(extraBefore + old[0] + old[1] - 0x11 - 0x22));
  EXPECT_EQ(Held(codeplug), [&] {
    Bytes b = image.bytes;
    b.resize(codeplug.GetPaddedLength(), 0);
    return b;
  }());  // the codeplug's own image is not touched
}

TEST_F(BlockAccessTest, CallerHeldBlocksRefuseWhatLiesOutsideThem) {
  // Fixed block 3: long header, three lists of two records, each list with its extra byte.
  uint8_t held[64] = {};
  ImageRecord block{held, 0, 0};
  codeplug.ReadBlock(block, 0x8003);
  ImageRecord shortBlock{held, block.Length - 1, 0};
  uint8_t written[] = {0x11};
  const ImageRecord source{written, 1, 0};
  uint8_t out[64] = {};
  ImageRecord into{out, 0, 0};
  struct Case {
    const char* name;
    std::function<void()> operation;
    const char* text;
  };
  const Case cases[] = {
      {"record: list beyond the lists", [&] { codeplug.ReadCpRecord(into, block, 3, 0); },
       kCpListOutOfRange},
      {"field: list beyond the lists", [&] { codeplug.ReadCpField(into, block, 3, 0, 0, 1); },
       kOutOfRange},
      {"list: record shorter than its block", [&] { codeplug.ReadCpList(into, shortBlock, 0); },
       kCpListOutOfRange},
      {"field: record shorter than its block",
       [&] { codeplug.ReadCpField(into, shortBlock, 0, 0, 0, 1); }, kOutOfRange},
      {"write: record shorter than its block",
       [&] { codeplug.WriteCpField(source, shortBlock, 0, 0, 0, 1); }, kOutOfRange},
      {"write: covered by a list extra byte",
       [&] { codeplug.WriteCpField(source, block, 2, 1, 1, 1); }, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Failure(c.operation), c.text) << c.name;
  }

  // A block without extra bytes has no checksum the caller's bytes could keep.
  uint8_t plain[64] = {};
  ImageRecord plainBlock{plain, 0, 0};
  codeplug.ReadBlock(plainBlock, 0x8000);
  const Bytes before(plain, plain + sizeof plain);
  EXPECT_EQ(Failure([&] { codeplug.WriteCpField(source, plainBlock, 0, 0, 0, 1); }), kNoChecksum);
  EXPECT_EQ(Bytes(plain, plain + sizeof plain), before);
}

// For random valid requests on every block, a field write reads back as written and keeps
// every section checksum; a refused request changes nothing.
TEST_F(BlockAccessTest, FieldWritesReadBackAndKeepTheImageVerified) {
  ASSERT_TRUE(rdk::EveryForm().section3Checksum);
  std::mt19937 random(20261230);
  std::vector<uint32_t> ids;
  for (const rdk::Block& block : image.blocks) {
    ids.push_back(IdOf(image, block));
  }
  int written = 0;
  for (int round = 0; round < 600; ++round) {
    const size_t which = random() % image.blocks.size();
    const rdk::BlockSpec& spec = image.blocks[which].spec;
    const int32_t list =
        static_cast<int32_t>(random() % (spec.longHeader ? spec.listCounts.size() : 1));
    const uint8_t records =
        spec.longHeader && spec.variableLists ? spec.listCounts[list] : spec.listCounts[0];
    if (records == 0) {
      continue;
    }
    const int32_t record = static_cast<int32_t>(random() % records);
    const int32_t offset = static_cast<int32_t>(random() % spec.recordSize);
    const int32_t length = static_cast<int32_t>(random() % (spec.recordSize - offset + 1));
    uint8_t bytes[256];
    for (int32_t i = 0; i < length; ++i) {
      bytes[i] = static_cast<uint8_t>(random());
    }
    const Bytes before = Held(codeplug);
    const std::string failure = Failure([&] {
      codeplug.WriteBlockField({bytes, static_cast<uint32_t>(length), 0}, ids[which], list, record,
                               offset, length);
    });
    if (!failure.empty()) {
      EXPECT_TRUE(failure == kOutOfRange || failure == kNoChecksum) << failure;
      EXPECT_EQ(Held(codeplug), before);
      continue;
    }
    ++written;
    uint8_t back[256] = {};
    ImageRecord readBack{back, 0, 0};
    codeplug.ReadBlockField(readBack, ids[which], list, record, offset, length);
    ASSERT_TRUE(std::equal(bytes, bytes + length, back)) << "round " << round;
    ASSERT_TRUE(codeplug.VerifyLayoutChecksums()) << "round " << round;

    // One past the record, or a list beyond the block's, changes nothing.
    const Bytes kept = Held(codeplug);
    EXPECT_EQ(
        Failure([&] {
          codeplug.WriteBlockField({bytes, 1, 0}, ids[which], list, record, spec.recordSize, 1);
        }),
        kOutOfRange);
    EXPECT_EQ(Failure([&] {
                codeplug.WriteBlockField(
                    {bytes, 1, 0}, ids[which],
                    spec.longHeader ? static_cast<int32_t>(spec.listCounts.size()) : 1, 0, 0, 1);
              }),
              kOutOfRange);
    EXPECT_EQ(Held(codeplug), kept);
  }
  EXPECT_GT(written, 300);
}

// Truncated and garbled images and block records: every operation either works or throws
// its message, and never reads or writes outside what it was given (the sanitizer build).
TEST_F(BlockAccessTest, HostileImagesAndBlockRecordsAreHandledInsideTheirBounds) {
  std::mt19937 random(7);
  std::vector<uint32_t> ids;
  for (const rdk::Block& block : image.blocks) {
    ids.push_back(IdOf(image, block));
  }
  ids.push_back(0x8005);
  // Mostly indices that exist, now and then ones that do not.
  const auto index = [&random](int32_t below) {
    return random() % 8 == 0 ? static_cast<int32_t>(random() % 300) - 20
                             : static_cast<int32_t>(random() % below);
  };
  uint8_t bytes[256] = {};
  const ImageRecord source{bytes, sizeof bytes, 0};
  for (int round = 0; round < 400; ++round) {
    Bytes hostile = image.bytes;
    for (int flips = 1 + random() % 4; flips > 0; --flips) {
      hostile[random() % hostile.size()] = static_cast<uint8_t>(random());
    }
    if (random() % 4 == 0) {
      hostile.resize(random() % (hostile.size() + 1));
    }
    CCodeplug plug;
    LoadRdk(plug, hostile);
    const uint32_t id = ids[random() % ids.size()];
    const int32_t list = index(2), record = index(3), offset = index(2), length = index(4);
    uint8_t out[0x10000 + 8];
    ImageRecord into{out, 0, 0};
    Failure([&] { plug.ReadBlock(into, id); });
    Failure([&] { plug.ReadBlockList(into, id, list); });
    Failure([&] { plug.ReadBlockRecord(into, id, list, record); });
    Failure([&] { plug.ReadBlockField(into, id, list, record, offset, length); });
    Failure([&] { plug.WriteBlockField(source, id, list, record, offset, length); });

    // A real block's bytes, garbled here and there and perhaps cut short.
    const rdk::Block& real = image.blocks[random() % image.blocks.size()];
    Bytes held(image.bytes.begin() + real.address,
               image.bytes.begin() + real.address + real.declaredSize);
    if (random() % 2 == 0) {
      held[random() % held.size()] = static_cast<uint8_t>(random());
    }
    if (random() % 3 == 0) {
      held.resize(random() % (held.size() + 1));
    }
    ImageRecord block{held.empty() ? nullptr : held.data(), static_cast<uint32_t>(held.size()), 0};
    Failure([&] { plug.ReadCpList(into, block, list); });
    Failure([&] { plug.ReadCpRecord(into, block, list, record); });
    Failure([&] { plug.ReadCpField(into, block, list, record, offset, length); });
    Failure([&] { plug.WriteCpField(source, block, list, record, offset, length); });
  }
}

// A small image made by hand: section 1 of the bare header, section 2 (from 0x17) of its
// length, one block at 0x19 with the header given, its unsummed byte at 0x1E and checksum at
// 0x1F; section 3 (from 0x20) of its header, the directory at 0x28 naming the block, and a
// read-only area of two bytes, then its checksum at 0x2F.
Bytes HandMadeImage(const Bytes& blockHeader) {
  Bytes bytes(0x30, 0);
  rdk::PutWord(bytes, 0, 0x17);
  rdk::PutWord(bytes, 9, 0x15);  // the trailer address
  rdk::PutWord(bytes, 0x17, 0x20 - 0x17);
  std::copy(blockHeader.begin(), blockHeader.end(), bytes.begin() + 0x19);
  bytes[0x1C] = 0x11;
  bytes[0x1D] = 0x22;
  bytes[0x20] = 0x04;  // a checksum byte follows section 3
  rdk::PutWord(bytes, 0x22, 0x2F - 0x20);
  rdk::PutWord(bytes, 0x24, 0x2D);  // the read-only area
  rdk::PutWord(bytes, 0x26, 0x28);  // the directory
  rdk::PutWord(bytes, 0x28, 1);
  rdk::PutWord(bytes, 0x2A, 0x19);
  rdk::PutWord(bytes, 0x2D, 2);
  // Each section's covered bytes and its checksum sum to 0x5A.
  bytes[0x16] = static_cast<uint8_t>(0x5A - rdk::SumOf(bytes, 0, 0x15));
  bytes[0x1F] = static_cast<uint8_t>(0x5A - rdk::SumOf(bytes, 0x17, 0x1E - 0x17));
  bytes[0x2F] = static_cast<uint8_t>(0x5A - rdk::SumOf(bytes, 0x20, 0x2F - 0x20));
  return bytes;
}

TEST(FieldWriteSectionTest, AFieldWriteThatWouldSpoilASectionChecksumIsRefused) {
  struct Case {
    const char* name;
    Bytes blockHeader;
    int32_t offset;
    int32_t length;
    int32_t wordOffset;
  };
  const Case cases[] = {
      // Bit-packed, 7 bits by 2 records, with record extra bytes: the search names 0x23 for
      // record 0, past the block's 5 bytes, in section 3's header.
      {"checksum in another section", {0x42, 0x07, 0x02}, 0, 2, 0},
      // Records of 4 bytes: bytes 2 and 3 of record 0 lie on section 2's unsummed byte and
      // checksum.
      {"field over the unsummed byte", {0x00, 0x04, 0x01}, 0, 3, 1},
  };
  for (const Case& c : cases) {
    CCodeplug codeplug;
    const Bytes bytes = HandMadeImage(c.blockHeader);
    ASSERT_TRUE(codeplug.InitFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size())))
        << c.name;
    ASSERT_TRUE(codeplug.VerifyLayoutChecksums()) << c.name;
    const Bytes before = Held(codeplug);
    uint8_t written[] = {0xA1, 0xB2, 0xC3};
    EXPECT_EQ(Failure([&] {
                codeplug.WriteBlockField({written, 3, 0}, 0, 0, 0, c.offset, c.length);
              }),
              kNoChecksum)
        << c.name;
    EXPECT_EQ(Failure([&] { codeplug.PutBlockWord(0xA1B2, 0, 0, 0, c.wordOffset); }), kNoChecksum)
        << c.name;
    EXPECT_EQ(Held(codeplug), before) << c.name;
    EXPECT_TRUE(codeplug.VerifyLayoutChecksums()) << c.name;
  }
}

// The last fixed block, records of 4 bytes, ends where section 1's closing bytes begin; its
// header made to count a second record lays that record over them and over section 2's
// length word, whose second byte is the record's last.
TEST(FieldWriteSectionTest, AFieldOverTheSecondByteOfSectionTwosLengthIsRefused) {
  rdk::ImageSpec spec;
  spec.fixed[4] = rdk::BlockSpec{.recordSize = 4, .listCounts = {1}};
  spec.section1Data = 0;
  rdk::Image image = rdk::Build(spec);
  const rdk::Block& block = image.BlockAt(image.fixedBlocks[4]);
  ASSERT_EQ(block.address + block.declaredSize + 2, image.section2Start);
  image.bytes[block.address + 2] = 2;
  rdk::SealSections(image);
  CCodeplug codeplug;
  ASSERT_TRUE(LoadRdk(codeplug, image.bytes));
  const Bytes before = Held(codeplug);
  uint8_t written[] = {0xA1};
  EXPECT_EQ(Failure([&] {
              codeplug.WriteBlockField({written, 1, 0}, 0x8004, 0, 1, 3, 1);
            }),
            kNoChecksum);
  EXPECT_EQ(Held(codeplug), before);
}

}  // namespace
