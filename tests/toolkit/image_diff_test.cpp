// The comparison of two images: which bytes differ, and where each lies in an RDK layout as
// the codeplug holding it finds it.
#include "image_diff.h"

#include <gtest/gtest.h>

#include "codeplug/codeplug.h"
#include "support/rdk_codeplug.h"
#include "support/rdk_image.h"

namespace {

struct Sides {
  rdk::Image image = rdk::Build(rdk::EveryForm());
  CCodeplug a;
  CCodeplug b;

  Sides() {
    EXPECT_TRUE(LoadRdk(a, image.bytes));
    EXPECT_TRUE(LoadRdk(b, image.bytes));
  }
  rdk::Bytes BytesOfB() const {
    const ImageRecord* record = b.GetImageBuffer();
    return rdk::Bytes(record->Data, record->Data + image.bytes.size());
  }
  ImageDiff Compare() {
    CLayoutPlacer placerA(a);
    CLayoutPlacer placerB(b);
    return CompareImages({ImageRange{0, image.bytes}}, {ImageRange{0, BytesOfB()}}, &placerA,
                         &placerB);
  }
};

TEST(ImageDiffTest, AFieldWriteIsPlacedByBlockListRecordAndOffsetWithItsChecksumByte) {
  struct Case {
    uint32_t id;
    int32_t list, record, offset, length;
    const char* checksumKind;  // the second run: the byte the write adjusted
  };
  const Case cases[] = {
      {0x8001, 0, 2, 1, 2, "record-extra"},  // short header, record and block extra bytes
      {0x8002, 0, 1, 0, 1, "block-extra"},   // bit-packed: records 1 and 2 start at byte 1
      {0x8003, 2, 1, 0, 2, "list-extra"},    // fixed-size lists
      {0x8004, 2, 2, 1, 2, "record-extra"},  // variable-size lists
      {2, 0, 1, 0, 5, "block-extra"},        // a section-2 block
      {10, 1, 1, 0, 3, "record-extra"},      // a section-3 block, its second list
      {0x8000, 0, 1, 0, 2, "section-checksum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "block " << c.id);
    Sides sides;
    std::vector<uint8_t> old(static_cast<size_t>(c.length));
    ImageRecord oldField{old.data(), 0, 0};
    sides.b.ReadBlockField(oldField, c.id, c.list, c.record, c.offset, c.length);
    std::vector<uint8_t> changed = old;
    for (uint8_t& byte : changed) {
      byte ^= 0xFF;
    }
    sides.b.WriteBlockField(ImageRecord{changed.data(), 0, 0}, c.id, c.list, c.record, c.offset,
                            c.length);

    const ImageDiff diff = sides.Compare();
    ASSERT_EQ(diff.runs.size(), 2u);
    const DiffRun& field = diff.runs[0];
    ASSERT_TRUE(field.placeA && field.placeB);
    EXPECT_EQ(*field.placeA, *field.placeB);
    EXPECT_EQ(field.placeB->kind, "record");
    EXPECT_EQ(field.placeB->detail["block"], BlockId(c.id));
    EXPECT_EQ(field.placeB->detail["list"], c.list);
    EXPECT_EQ(field.placeB->detail["record"], c.record);
    EXPECT_EQ(field.placeB->offset, c.offset);
    EXPECT_EQ(field.length, static_cast<uint32_t>(c.length));
    EXPECT_EQ(field.a, old);
    EXPECT_EQ(field.b, changed);
    EXPECT_EQ(diff.runs[1].placeB->kind, c.checksumKind);
    EXPECT_EQ(diff.runs[1].length, 1u);
    EXPECT_FALSE(diff.geometryDiffers);
    EXPECT_EQ(diff.differingBytes, static_cast<uint64_t>(c.length) + 1);
  }
}

TEST(ImageDiffTest, EveryLayoutByteIsNamedAndHeadersAndCountsAreGeometry) {
  Sides sides;
  const rdk::Image& image = sides.image;
  const rdk::Block& variable = image.BlockAt(image.directory[10]);
  const rdk::Block& section3Short = image.BlockAt(image.directory[8]);
  struct Case {
    uint32_t address;
    const char* kind;
    const char* unit;
    int64_t offset;
    bool geometry;
  };
  const Case cases[] = {
      {1, "header", "section 1 length", 1, true},
      {4, "header", "header byte 4", -1, false},
      {9, "header", "trailer address", 0, false},
      {14, "header", "address of block 0x8001", 1, true},
      {image.section1Length - 1, "section-checksum", "section 1 checksum", -1, false},
      {image.trailerAddress, "trailer", "trailer byte", -1, false},
      {image.section2Start, "section-header", "section 2 length", 0, true},
      {image.section2Start + image.section2Length - 1, "section-checksum", "section 2 checksum", -1,
       false},
      {image.section3Start + 6, "section-header", "directory address", 0, true},
      {image.section2Start + 2, "uncovered", "section 2, in no block", -1, false},
      {image.fixedBlocks[1] + 2, "block-header", "block 0x8001 header", 2, true},
      // The search takes a section-3 block to begin after its first byte.
      {section3Short.address, "block-header", "block 8 header", 0, true},
      {variable.address + 5, "list-count", "block 10, list 0 record count", -1, true},
      {variable.listStarts[1] - 1, "list-count", "block 10, list 1 record count", -1, true},
      {variable.address + variable.declaredSize - 1, "block-extra", "block 10 extra byte", -1,
       false},
      {image.directoryAddress + 1, "directory", "directory count", 1, true},
      {image.directoryAddress + 2 + 2 * 9, "directory", "directory entry 9", 0, true},
      {image.readOnlyOffset, "read-only", "read-only area length", 0, true},
      {image.readOnlyOffset + 3, "read-only", "read-only area", 3, false},
      {image.section3Start + image.section3Length, "section-checksum", "section 3 checksum", -1,
       false},
      {image.section3Start + image.section3Length + 1, "after-layout", "after the layout's end", -1,
       false},
  };
  CLayoutPlacer placer(sides.a);
  for (const Case& c : cases) {
    const LayoutPlace place = placer.Place(c.address);
    EXPECT_EQ(place.kind, c.kind) << c.unit;
    EXPECT_EQ(place.unit, c.unit) << c.address;
    EXPECT_EQ(place.offset, c.offset) << c.unit;
    EXPECT_EQ(place.geometry, c.geometry) << c.unit;
  }
}

TEST(ImageDiffTest, ARecordCountChangeIsAGeometryDifferenceThatMovesWhatFollows) {
  Sides sides;
  const rdk::Block& block = sides.image.BlockAt(sides.image.fixedBlocks[0]);
  rdk::Bytes changed = sides.image.bytes;
  changed[block.address + 2] = static_cast<uint8_t>(changed[block.address + 2] - 1);
  ASSERT_TRUE(LoadRdk(sides.b, changed));

  const ImageDiff diff = sides.Compare();
  ASSERT_EQ(diff.runs.size(), 1u);
  EXPECT_TRUE(diff.geometryDiffers);
  EXPECT_EQ(diff.runs[0].placeB->kind, "block-header");
  EXPECT_TRUE(diff.runs[0].placeB->geometry);

  // The last record of A's block is no record in B's.
  CLayoutPlacer placerA(sides.a);
  CLayoutPlacer placerB(sides.b);
  const uint32_t lastRecord = block.dataBytes.back();
  EXPECT_EQ(placerA.Place(lastRecord).kind, "record");
  EXPECT_NE(placerB.Place(lastRecord).kind, "record");
}

TEST(ImageDiffTest, PlainImagesDifferByAddressAndBytesOnOneSideAreSaidAsSuch) {
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<uint8_t> changed = bytes;
  changed[2] = 0x33;
  changed[3] = 0x44;
  // A later record over an earlier one holds, as it would in the radio.
  const ImageDiff diff = CompareImages(
      {ImageRange{0x100, bytes}, ImageRange{0x300, {9, 9}}},
      {ImageRange{0x100, changed}, ImageRange{0x104, {5, 6, 7, 8, 0xAA}}, ImageRange{0x200, {1}}},
      nullptr, nullptr);
  ASSERT_EQ(diff.runs.size(), 4u);
  EXPECT_EQ(diff.runs[0].address, 0x102u);
  EXPECT_EQ(diff.runs[0].length, 2u);
  EXPECT_EQ(diff.runs[0].b, (std::vector<uint8_t>{0x33, 0x44}));
  EXPECT_EQ(diff.runs[1].address, 0x108u);
  EXPECT_EQ(diff.runs[1].presence, Presence::kOnlyB);
  EXPECT_EQ(diff.runs[2].address, 0x200u);
  EXPECT_EQ(diff.runs[3].address, 0x300u);
  EXPECT_EQ(diff.runs[3].presence, Presence::kOnlyA);
  EXPECT_EQ(diff.runs[3].a, (std::vector<uint8_t>{9, 9}));
  EXPECT_EQ(diff.comparedBytes, 8u);
  EXPECT_EQ(diff.differingBytes, 2u);
  EXPECT_EQ(diff.onlyA, 2u);
  EXPECT_EQ(diff.onlyB, 2u);
  EXPECT_TRUE(
      CompareImages({ImageRange{0, bytes}}, {ImageRange{0, bytes}}, nullptr, nullptr).Equal());
}

TEST(ImageDiffTest, RangesEndingAtTheTopOfTheirAddressesAreComparedToTheirLastByte) {
  // An S3 range may end at 2^32: its bytes are compared there, not lost as a wrapped end.
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<uint8_t> changed = bytes;
  changed[7] = 0x88;
  const ImageDiff diff =
      CompareImages({ImageRange{0xFFFFFFF8, bytes}, ImageRange{0, {1}}},
                    {ImageRange{0xFFFFFFF8, changed}, ImageRange{0, {1}}}, nullptr, nullptr);
  ASSERT_EQ(diff.runs.size(), 1u);
  EXPECT_EQ(diff.runs[0].address, 0xFFFFFFFFu);
  EXPECT_EQ(diff.comparedBytes, 9u);
  EXPECT_EQ(diff.differingBytes, 1u);
  const ImageDiff oneSided =
      CompareImages({ImageRange{0xFFFFFFFC, {1, 2, 3, 4}}}, {}, nullptr, nullptr);
  EXPECT_EQ(oneSided.onlyA, 4u);
}

// The placer asks the block search once for each stretch over which its answer holds. Walked
// byte after byte, it places every byte as a placer asked about that byte alone does, also
// where directory entries point into other blocks, so that blocks overlap and an entry starts
// inside the block of an entry searched after it, or before it.
TEST(ImageDiffTest, PlacesWalkedInOrderAreThoseOfEachByteAlone) {
  rdk::Image image = rdk::Build(rdk::EveryForm());
  const uint32_t later = image.directory[10];
  const uint32_t earlier = image.directory[11];
  // Entry 8, searched first, starts inside entry 10's block; entry 12 inside entry 11's.
  rdk::PutWord(image.bytes, image.directoryAddress + 2 + 2 * 8, later + 2);
  rdk::PutWord(image.bytes, image.directoryAddress + 2 + 2 * 12, earlier + 1);
  rdk::SealSections(image);
  CCodeplug walked;
  ASSERT_TRUE(LoadRdk(walked, image.bytes));
  CLayoutPlacer placer(walked);
  for (uint32_t address = 0; address < image.bytes.size() + 2; ++address) {
    CCodeplug alone;
    ASSERT_TRUE(LoadRdk(alone, image.bytes));
    const LayoutPlace expected = CLayoutPlacer(alone).Place(address);
    const LayoutPlace place = placer.Place(address);
    EXPECT_EQ(place, expected) << "address " << address << ": " << place.unit << " / "
                               << expected.unit;
    EXPECT_EQ(place.detail, expected.detail) << "address " << address;
  }
}

// Overlapping ranges keep the bytes of the later one, ranges that touch or overlap become
// one, and a gap keeps two apart, whatever the order of the ranges.
TEST(ImageDiffTest, FlattenJoinsRangesWithTheLaterBytesHolding) {
  using Ranges = std::vector<ImageRange>;
  struct Case {
    const char* name;
    Ranges ranges;
    Ranges flat;
  };
  const Case cases[] = {
      {"descending, touching", {{4, {5, 6}}, {2, {3, 4}}, {0, {1, 2}}}, {{0, {1, 2, 3, 4, 5, 6}}}},
      {"a later range over an earlier one", {{0, {1, 2, 3, 4}}, {1, {9, 9}}}, {{0, {1, 9, 9, 4}}}},
      {"an earlier range under a later one", {{1, {9, 9}}, {0, {1, 2, 3, 4}}}, {{0, {1, 2, 3, 4}}}},
      {"a gap", {{5, {7}}, {0, {1, 2}}, {3, {}}}, {{0, {1, 2}}, {5, {7}}}},
      {"a chain joined by its last range",
       {{0, {1}}, {4, {5}}, {2, {3}}, {1, {2, 2, 2, 4}}},
       {{0, {1, 2, 2, 2, 4}}}},
  };
  for (const Case& c : cases) {
    const Ranges flat = Flatten(c.ranges);
    ASSERT_EQ(flat.size(), c.flat.size()) << c.name;
    for (size_t i = 0; i < flat.size(); ++i) {
      EXPECT_EQ(flat[i].address, c.flat[i].address) << c.name;
      EXPECT_EQ(flat[i].bytes, c.flat[i].bytes) << c.name;
    }
  }
}

}  // namespace
