// The editability map against the map a described image implies, and maps of images whose
// lengths and addresses point past the buffer.
#include <gtest/gtest.h>

#include "codeplug/codeplug.h"
#include "errors/error.h"
#include "support/rdk_codeplug.h"
#include "support/rdk_image.h"

namespace {

using rdk::Bytes;
using rdk::PutWord;

Bytes MapOf(CCodeplug& codeplug) {
  const uint8_t* map = codeplug.GetEditMap();
  return map == nullptr ? Bytes{} : Bytes(map, map + codeplug.GetPaddedLength());
}

TEST(EditMapTest, TheMapIsTheOneTheDescriptionImpliesRegionByRegion) {
  for (bool flag : {true, false}) {
    rdk::ImageSpec spec = rdk::EveryForm();
    spec.section3Checksum = flag;
    const rdk::Image image = rdk::Build(spec);
    CCodeplug codeplug;
    ASSERT_TRUE(LoadRdk(codeplug, image.bytes));
    codeplug.SetLayoutSource(0);  // the build reads the buffer whatever the source was
    ASSERT_TRUE(codeplug.BuildEditMap());
    EXPECT_EQ(codeplug.GetLayoutSource(), 1);
    const Bytes map = MapOf(codeplug);
    for (const rdk::Region& region : image.regions) {
      for (uint32_t i = 0; i < region.length; ++i) {
        EXPECT_EQ(map.at(region.address + i), region.mapValue)
            << region.name << " byte " << i << (flag ? "" : " (no section 3 checksum)");
      }
    }
    EXPECT_EQ(map, image.ExpectedMap()) << "everything else is covered by its section";
  }
}

TEST(EditMapTest, PlainAndUnparsedImages) {
  CCodeplug plain;
  ASSERT_EQ(plain.CopyImage(Bytes(33, 0x11)), 1);
  plain.SetLayoutFormat(0, 4096);
  ASSERT_TRUE(plain.BuildEditMap());
  EXPECT_EQ(MapOf(plain), Bytes(64, 1));

  // An RDK image whose header did not parse: nothing may be edited on a guess.
  CCodeplug unparsed;
  EXPECT_FALSE(LoadRdk(unparsed, Bytes(40, 0xFF)));
  ASSERT_TRUE(unparsed.BuildEditMap());
  EXPECT_EQ(MapOf(unparsed), Bytes(64, 0));
  int32_t position = 0;
  uint8_t checksum = 0;
  EXPECT_THROW(unparsed.EditByte(5, 1, position, checksum), CGenError);
}

// Every layout operation on images whose lengths, counts and entries point past the end:
// the sanitizer build shows that nothing reads or writes outside the buffer or the map.
TEST(EditMapTest, HostileImagesAreWalkedWithoutLeavingTheBuffer) {
  const rdk::Image image = rdk::Build(rdk::EveryForm());
  const rdk::Block& last = image.blocks.back();
  struct Case {
    const char* name;
    void (*damage)(Bytes&, const rdk::Image&, const rdk::Block&);
  };
  const Case cases[] = {
      {"read-only area longer than the image",
       [](Bytes& b, const rdk::Image& i, const rdk::Block&) {
         PutWord(b, i.readOnlyOffset, 0xFFFF);
       }},
      {"directory count past the end",
       [](Bytes& b, const rdk::Image& i, const rdk::Block&) {
         PutWord(b, i.directoryAddress, 0x7FFF);
       }},
      {"directory entries past the end",
       [](Bytes& b, const rdk::Image& i, const rdk::Block&) {
         for (uint32_t e = 0; e < i.directory.size(); ++e) {
           PutWord(b, i.directoryAddress + 2 + 2 * e, 0xFFF0 + e);
         }
       }},
      {"fixed blocks past the end",
       [](Bytes& b, const rdk::Image&, const rdk::Block&) {
         for (uint32_t f = 0; f < 5; ++f) {
           PutWord(b, 11 + 2 * f, 0xFFFE);
         }
       }},
      {"a block whose lists run past the end",
       [](Bytes& b, const rdk::Image&, const rdk::Block& block) {
         b[block.address] = 0xC4;
         b[block.address + 1] = 0;  // variable lists
         b[block.address + 2] = 0xFF;
         b[block.address + 3] = 0x40;
         b[block.address + 4] = 0xFF;
         b[block.address + 5] = 0xFF;
       }},
      {"records far longer than the block",
       [](Bytes& b, const rdk::Image&, const rdk::Block& block) {
         b[block.address] = 0xC2;
         b[block.address + 1] = 0xFF;
         b[block.address + 2] = 0xFF;
       }},
  };
  for (const Case& c : cases) {
    Bytes bytes = image.bytes;
    c.damage(bytes, image, last);
    CCodeplug codeplug;
    if (!LoadRdk(codeplug, bytes)) {
      codeplug.SetLayoutParsed(1);  // walk the fields the damaged header gave all the same
    }
    ASSERT_TRUE(codeplug.BuildEditMap()) << c.name;
    codeplug.VerifyLayoutChecksums();
    for (uint32_t id : {0x8000u, 0x8004u, 0u, 8u, 20u}) {
      codeplug.SetBlockOffset(codeplug.ResolveBlockId(id));
      codeplug.DecodeBlockHeader();
      uint32_t offset = 0;
      codeplug.ListOffset(300, offset);
    }
    for (uint32_t address = 0; address < codeplug.GetPaddedLength() + 8; ++address) {
      int32_t position = 0;
      uint8_t checksum = 0;
      try {
        codeplug.EditByte(address, 0x5A, position, checksum);
      } catch (const CGenError&) {
        // refused edits change nothing; only where they land matters here
      }
    }
  }
}

// Section 2's first block made undecodable (its second list's count byte lies past the
// image): it gets no marks, and the walk goes on to the section's blocks after it.
TEST(EditMapTest, AnUndecodableSectionTwoBlockLeavesTheBlocksAfterItMarked) {
  const rdk::Image image = rdk::Build(rdk::EveryForm());
  const uint32_t damaged = image.directory.at(0);
  Bytes bytes = image.bytes;
  const Bytes header = {0x04, 0, 2, 0, 0xFF, 0xFF};  // variable lists of 255 records of 255
  std::copy(header.begin(), header.end(), bytes.begin() + damaged);
  CCodeplug codeplug;
  ASSERT_TRUE(LoadRdk(codeplug, bytes));
  ASSERT_TRUE(codeplug.BuildEditMap());
  const Bytes map = MapOf(codeplug);
  const rdk::Block& block = image.BlockAt(damaged);
  for (uint32_t i = 0; i < block.declaredSize; ++i) {
    EXPECT_EQ(map.at(damaged + i), CCodeplug::kSectionChecksum) << "byte " << i;
  }
  for (const rdk::Region& region : image.regions) {
    if (region.name.rfind("section 2 entry 0", 0) == 0) {
      continue;
    }
    for (uint32_t i = 0; i < region.length; ++i) {
      EXPECT_EQ(map.at(region.address + i), region.mapValue) << region.name << " byte " << i;
    }
  }
}

// Section 2's third entry given records with extra bytes, just enough of them that only
// with those bytes counted the block reaches section 3: that ends the walk, so the entry
// after it is never marked and the map is the one of the same image without that entry.
TEST(EditMapTest, ASectionTwoBlockReachingSectionThreeEndsTheWalk) {
  const rdk::Image image = rdk::Build(rdk::EveryForm());
  const uint32_t block = image.directory.at(2);
  const uint32_t room = image.section3Start - block - 4;  // past the header and extra byte
  const uint32_t records = (room + 5) / 6;                // of 5 bytes and an extra byte
  ASSERT_LT(5 * records, room);
  Bytes bytes = image.bytes;
  const Bytes header = {0xC0, 5, static_cast<uint8_t>(records)};
  std::copy(header.begin(), header.end(), bytes.begin() + block);
  Bytes without = bytes;
  PutWord(without, image.directoryAddress + 2 + 2 * 3, 0);
  CCodeplug codeplug;
  CCodeplug reference;
  ASSERT_TRUE(LoadRdk(codeplug, bytes));
  ASSERT_TRUE(LoadRdk(reference, without));
  ASSERT_TRUE(codeplug.BuildEditMap());
  ASSERT_TRUE(reference.BuildEditMap());
  EXPECT_EQ(MapOf(codeplug), MapOf(reference));
}

// A small image whose section-3 directory names the given blocks: block A at 0x100 (records
// of 5 bytes with extra bytes) and block B at 0x104, whose header lies in A's first record.
Bytes DirectoryOf(const std::vector<uint32_t>& blocks) {
  Bytes bytes(0x212 + 2 * (8 + blocks.size()) + 1, 0);
  PutWord(bytes, 0, 0x40);
  PutWord(bytes, 0x40, 0x40);
  bytes[0x80] = 0x04;
  PutWord(bytes, 0x82, static_cast<uint32_t>(bytes.size() - 1 - 0x80));
  PutWord(bytes, 0x84, 0x200);  // the read-only area
  PutWord(bytes, 0x86, 0x210);  // the directory
  PutWord(bytes, 0x200, 4);
  PutWord(bytes, 0x210, static_cast<uint32_t>(8 + blocks.size()));
  for (size_t i = 0; i < blocks.size(); ++i) {
    PutWord(bytes, 0x212 + 2 * static_cast<uint32_t>(8 + i), blocks[i]);
  }
  const Bytes a = {0x40, 5, 4};
  const Bytes b = {0x00, 2, 3};
  std::copy(a.begin(), a.end(), bytes.begin() + 0x100);
  std::copy(b.begin(), b.end(), bytes.begin() + 0x104);
  return bytes;
}

// The map of the two blocks' bytes (the directory's own marks grow with its length).
Bytes MapOf(const Bytes& image) {
  CCodeplug codeplug;
  codeplug.SetLayoutFormat(1, 0);
  EXPECT_TRUE(codeplug.InitFromMemory(image.data(), static_cast<uint32_t>(image.size())));
  return Bytes(codeplug.GetEditMap() + 0x100, codeplug.GetEditMap() + 0x120);
}

// A directory may name a block any number of times (marking it once is what keeps the map's
// cost linear): the map is that of each block marked where it is named last, so the blocks
// named later win where they overlap.
TEST(EditMapTest, ABlockNamedAgainAndAgainMarksAsWhereItIsNamedLast) {
  constexpr uint32_t kA = 0x100;
  constexpr uint32_t kB = 0x104;
  const Bytes aThenB = MapOf(DirectoryOf({kA, kB}));
  const Bytes bThenA = MapOf(DirectoryOf({kB, kA}));
  ASSERT_NE(aThenB, bThenA);
  EXPECT_EQ(aThenB[kB - 0x100], CCodeplug::kNotEditable);    // B's header
  EXPECT_EQ(bThenA[kB - 0x100], CCodeplug::kBlockChecksum);  // A's record data
  EXPECT_EQ(MapOf(DirectoryOf({kA, kB, kA, kA, kB, kA})), bThenA);
  EXPECT_EQ(MapOf(DirectoryOf({kB, kB, kA, kB, kB})), aThenB);
  EXPECT_EQ(MapOf(DirectoryOf(std::vector<uint32_t>(5000, kA))), MapOf(DirectoryOf({kA})));
}

}  // namespace
