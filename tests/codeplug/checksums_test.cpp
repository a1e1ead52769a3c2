// Section checksums, the checksum search and byte edits on images from the RDK builder.
#include <gtest/gtest.h>

#include <random>

#include "codeplug/codeplug.h"
#include "errors/error.h"
#include "support/raised_error.h"
#include "support/rdk_codeplug.h"
#include "support/rdk_image.h"

namespace {

using rdk::Bytes;

rdk::Image Described(bool section3Checksum = true) {
  rdk::ImageSpec spec = rdk::EveryForm();
  spec.section3Checksum = section3Checksum;
  return rdk::Build(spec);
}

// A codeplug holding the image, parsed, with its editability map built.
class CEditable {
 public:
  explicit CEditable(const Bytes& bytes) {
    EXPECT_TRUE(LoadRdk(Codeplug, bytes));
    EXPECT_TRUE(Codeplug.BuildEditMap());
  }
  uint8_t& At(uint32_t address) { return Codeplug.GetImageBuffer()->Data[address]; }
  Bytes Image() {
    const ImageRecord* record = Codeplug.GetImageBuffer();
    return Bytes(record->Data, record->Data + Codeplug.GetPaddedLength());
  }
  CCodeplug Codeplug;
};

struct Edit {
  int32_t position = 0x7777;
  uint8_t checksum = 0x77;
};

Edit EditByte(CCodeplug& codeplug, uint32_t address, uint8_t value) {
  Edit edit;
  codeplug.EditByte(address, value, edit.position, edit.checksum);
  return edit;
}

TEST(ChecksumsTest, AValidImageVerifiesAndEverySummedByteIsCaught) {
  for (bool flag : {true, false}) {
    const rdk::Image image = Described(flag);
    CEditable valid(image.bytes);
    ASSERT_TRUE(valid.Codeplug.VerifyLayoutChecksums()) << flag;
    struct Range {
      const char* section;
      uint32_t first, end;  // summed bytes, and the checksum byte at end + 1 (+0 for section 3)
    };
    const Range ranges[] = {
        {"section 1", 0, image.section1Length - 2},
        {"section 2", image.section2Start, image.section3Start - 2},
        {"section 3 and its checksum byte", image.section3Start, image.CodeplugSize() + 1},
    };
    for (const Range& range : ranges) {
      for (uint32_t address = range.first; address < range.end; ++address) {
        Bytes bytes = image.bytes;
        bytes[address] ^= 0x10;
        CCodeplug codeplug;
        // A changed length may no longer parse: that is caught as surely.
        if (LoadRdk(codeplug, bytes)) {
          EXPECT_FALSE(codeplug.VerifyLayoutChecksums()) << range.section << " byte " << address;
        }
      }
    }
    // The second-last bytes of sections 1 and 2 are summed by nobody.
    for (uint32_t address : {image.section1Length - 2, image.section3Start - 2}) {
      Bytes bytes = image.bytes;
      bytes[address] ^= 0x10;
      CCodeplug codeplug;
      ASSERT_TRUE(LoadRdk(codeplug, bytes));
      EXPECT_TRUE(codeplug.VerifyLayoutChecksums()) << address;
    }
  }
}

TEST(ChecksumsTest, EachSectionChecksumTellsWhereItIsAndWhatItShouldHold) {
  rdk::Image image = Described();
  const uint32_t at[] = {image.section1Length - 1, image.section3Start - 1,
                         image.section3Start + image.section3Length};
  for (int section = 1; section <= 3; ++section) {
    Bytes bytes = image.bytes;
    const uint8_t right = bytes[at[section - 1]];
    bytes[at[section - 1]] = static_cast<uint8_t>(right + 1);
    CCodeplug codeplug;
    ASSERT_TRUE(LoadRdk(codeplug, bytes));
    for (int other = 1; other <= 3; ++other) {
      const CCodeplug::SectionChecksum sum = codeplug.CheckSectionSum(other);
      EXPECT_TRUE(sum.InBuffer);
      EXPECT_EQ(sum.Address, at[other - 1]) << section << " " << other;
      EXPECT_EQ(sum.Holds(), other != section) << section << " " << other;
      if (other == section) {
        EXPECT_EQ(sum.Expected, right);
        EXPECT_EQ(sum.Stored, static_cast<uint8_t>(right + 1));
      }
    }
  }
}

TEST(ChecksumsTest, SectionsTooShortForTheirClosingBytesFail) {
  CCodeplug codeplug;
  ASSERT_EQ(codeplug.CopyImage(Bytes(64, 0)), 1);  // nothing parsed: every length 0
  EXPECT_FALSE(codeplug.VerifySection1Sum());
  EXPECT_FALSE(codeplug.VerifySection2Sum());
  EXPECT_FALSE(codeplug.VerifyLayoutChecksums());
}

TEST(ChecksumsTest, AdjustingAddsTheOldByteAndTakesTheNew) {
  EXPECT_EQ(CCodeplug::AdjustChecksum(0x40, 0x15, 0x10), 0x3B);
  EXPECT_EQ(CCodeplug::AdjustChecksum(0x01, 0xFF, 0x00), 0x02);  // mod 256
}

TEST(EditByteTest, WorkedEdits) {
  const rdk::Image image = Described();
  const rdk::Block& shortWithRecordExtras = image.BlockAt(image.fixedBlocks[1]);  // size 4
  const rdk::Block& listsWithRecordExtras = image.BlockAt(image.directory[12]);
  ASSERT_EQ(listsWithRecordExtras.listStarts.size(), 3u);
  const uint32_t section2Data = image.section2Start + 2;
  struct Case {
    const char* name;
    uint32_t address;
    int32_t position;
  };
  const Case cases[] = {
      {"a section 2 byte", section2Data, static_cast<int32_t>(image.section3Start - 1)},
      {"record 1's second byte: record 1's extra byte", shortWithRecordExtras.address + 3 + 6,
       static_cast<int32_t>(shortWithRecordExtras.address + 3 + 9)},
      {"list 2, record 0: its own extra byte", listsWithRecordExtras.listStarts[2],
       static_cast<int32_t>(listsWithRecordExtras.listStarts[2] + 2)},
      {"the trailer byte, summed by nobody", image.trailerAddress, -1},
      {"second-last byte of section 2", image.section3Start - 2, -1},
  };
  for (const Case& c : cases) {
    CEditable plug(image.bytes);
    if (c.address == section2Data) {
      plug.At(c.address) = 0x10;
      plug.At(image.section3Start - 1) = 0x40;
    }
    const uint8_t old = plug.At(c.address);
    const uint8_t value = c.address == section2Data ? 0x15 : static_cast<uint8_t>(old + 0x21);
    const uint8_t before = c.position >= 0 ? plug.At(static_cast<uint32_t>(c.position)) : 0;
    const Edit edit = EditByte(plug.Codeplug, c.address, value);
    EXPECT_EQ(edit.position, c.position) << c.name;
    EXPECT_EQ(plug.At(c.address), value) << c.name;
    if (c.position >= 0) {
      const uint8_t expected = static_cast<uint8_t>(before + old - value);
      EXPECT_EQ(plug.At(static_cast<uint32_t>(c.position)), expected) << c.name;
      EXPECT_EQ(edit.checksum, expected) << c.name;
    } else {
      EXPECT_EQ(edit.checksum, 0x77) << c.name << ": the output is left alone";
      EXPECT_TRUE(plug.Codeplug.VerifyLayoutChecksums()) << c.name;
    }
  }
  CEditable worked(image.bytes);
  worked.At(section2Data) = 0x10;
  worked.At(image.section3Start - 1) = 0x40;
  EXPECT_EQ(EditByte(worked.Codeplug, section2Data, 0x15).checksum, 0x3B);
}

TEST(EditByteTest, SectionThreeWithoutItsChecksumReportsNone) {
  const rdk::Image image = Described(false);
  CEditable plug(image.bytes);
  const uint32_t data = image.directoryAddress - 1;  // section 3 data before the directory
  const Edit edit = EditByte(plug.Codeplug, data, 0x99);
  EXPECT_EQ(edit.position, -1);
  EXPECT_EQ(edit.checksum, 0x77);
  EXPECT_EQ(plug.At(data), 0x99);
  EXPECT_EQ(plug.At(image.CodeplugSize()), image.bytes[image.CodeplugSize()]);
}

TEST(EditByteTest, APlainImageTakesAnyByteOfItsBufferAndNothingBeyond) {
  CCodeplug codeplug;
  ASSERT_EQ(codeplug.CopyImage(Bytes(40, 0)), 1);
  codeplug.SetLayoutFormat(0, 64);
  ASSERT_TRUE(codeplug.BuildEditMap());
  for (uint32_t address : {0u, 39u, 63u}) {
    EXPECT_EQ(EditByte(codeplug, address, 0xAB).position, -1) << address;
    EXPECT_EQ(codeplug.GetImageBuffer()->Data[address], 0xAB);
  }
  const CGenError error = RaisedError<CGenError>([&] { EditByte(codeplug, 64, 1); });
  EXPECT_STREQ(error.GetText(), "Accessing non editable address");
}

TEST(EditByteTest, BytesThatAreNotEditableAreRefusedAndNothingChanges) {
  const rdk::Image image = Described();
  const rdk::Block& block = image.BlockAt(image.fixedBlocks[1]);
  struct Case {
    const char* name;
    uint32_t address;
  };
  const Case cases[] = {
      {"section 1 checksum", image.section1Length - 1},
      {"section 2 checksum", image.section3Start - 1},
      {"section 3 checksum", image.CodeplugSize()},
      {"section 1 length", 0},
      {"a fixed block address", 12},
      {"section 2 length", image.section2Start + 1},
      {"section 3 header", image.section3Start + 6},
      {"a block header", block.address + 1},
      {"a record extra byte", block.address + 3 + 4},
      {"a block extra byte", block.address + block.declaredSize - 1},
      {"a directory entry", image.directoryAddress + 2 + 16},
      {"the read-only area", image.readOnlyOffset + 3},
      {"the zeros padding the image", static_cast<uint32_t>(image.bytes.size())},
      {"beyond the buffer", 0xFFFF},
  };
  ASSERT_NE(image.bytes.size() % 32, 0u);
  for (const Case& c : cases) {
    CEditable plug(image.bytes);
    const Bytes before = plug.Image();
    const CGenError error =
        RaisedError<CGenError>([&] { EditByte(plug.Codeplug, c.address, 0x3C); });
    EXPECT_EQ(error.GetErrorCode(), 3) << c.name;
    EXPECT_STREQ(error.GetText(), "Accessing non editable address") << c.name;
    EXPECT_EQ(plug.Image(), before) << c.name;
  }
  CCodeplug unmapped;
  ASSERT_TRUE(LoadRdk(unmapped, image.bytes));
  EXPECT_THROW(EditByte(unmapped, image.section2Start + 2, 1), CGenError) << "no map yet";
}

// A map describes the image it was built for: once another image is taken, neither the map
// nor the last edit's checksum may steer an edit until the map is built again.
TEST(EditByteTest, ANewImageIsNotEditedByTheOldOnesMap) {
  const rdk::Image image = Described();
  const uint32_t data = image.BlockAt(image.fixedBlocks[1]).dataBytes.front();
  struct Case {
    const char* name;
    Bytes next;
    uint32_t address;
  };
  Bytes larger = image.bytes;
  larger.resize(image.bytes.size() + 4096, 0x33);
  const Case cases[] = {
      {"a larger image, edited beyond the old map", larger,
       static_cast<uint32_t>(larger.size() - 1)},
      {"the same image again, at the last edit's address", image.bytes, data},
  };
  for (const Case& c : cases) {
    CEditable plug(image.bytes);
    EditByte(plug.Codeplug, data, 0x11);  // remembered with its checksum
    ASSERT_EQ(plug.Codeplug.CopyImage(c.next), 1);
    const Bytes before = plug.Image();
    const CGenError error =
        RaisedError<CGenError>([&] { EditByte(plug.Codeplug, c.address, 0x22); });
    EXPECT_STREQ(error.GetText(), "Accessing non editable address") << c.name;
    EXPECT_EQ(plug.Image(), before) << c.name;
    EXPECT_EQ(plug.Codeplug.GetEditMap(), nullptr) << c.name;
  }
}

TEST(EditByteTest, ADataByteNoBlockHoldsIsReportedWithItsAddress) {
  rdk::Image image = Described();
  CEditable plug(image.bytes);
  const uint32_t data = image.BlockAt(image.directory[2]).dataBytes.front();
  // The directory no longer names the block the map marked.
  plug.At(image.directoryAddress + 2 + 2 * 2) = 0;
  plug.At(image.directoryAddress + 2 + 2 * 2 + 1) = 0;
  const CGenError error = RaisedError<CGenError>([&] { EditByte(plug.Codeplug, data, 1); });
  EXPECT_EQ(
      std::string(error.GetText()), "Unable to find codeplug block that contains address " + [&] {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", data);
        return std::string(hex);
      }());
  EXPECT_EQ(plug.Codeplug.GetChecksumPosition(), 0);
}

// A second description: header bits the layout does not interpret set in every block, the
// trailer in section 2, other section data lengths.
rdk::Image Variant() {
  rdk::ImageSpec spec = rdk::EveryForm();
  for (rdk::BlockSpec& block : spec.fixed) {
    block.spareFlags = 0x39;
  }
  for (std::vector<rdk::Entry>* entries : {&spec.section2, &spec.section3}) {
    for (rdk::Entry& entry : *entries) {
      if (entry) {
        entry->spareFlags = 0x39;
      }
    }
  }
  spec.trailerInSection2 = true;
  spec.section1Data = 1;
  spec.section2Lead = 0;
  spec.section3Data = 0;
  return rdk::Build(spec);
}

// Any sequence of successful edits at editable addresses keeps every checksum valid.
TEST(EditByteTest, EditsKeepEveryChecksumValid) {
  for (const rdk::Image& image : {Described(), Variant()}) {
    CEditable plug(image.bytes);
    ASSERT_EQ(Bytes(plug.Codeplug.GetEditMap(),
                    plug.Codeplug.GetEditMap() + plug.Codeplug.GetPaddedLength()),
              image.ExpectedMap());
    const uint8_t* map = plug.Codeplug.GetEditMap();
    std::vector<uint32_t> editable;
    // The zeros padding the image to whole pieces are no part of it: edits there are refused.
    for (uint32_t address = 0; address < plug.Codeplug.GetImageBuffer()->Length; ++address) {
      if (map[address] != 0) {
        editable.push_back(address);
      }
    }
    std::mt19937 random(8);
    uint32_t address = editable.front();
    for (int step = 0; step < 4000; ++step) {
      if (random() % 4 != 0) {  // now and then the same address again
        address = editable[random() % editable.size()];
      }
      Edit edit;
      plug.Codeplug.EditByte(address, static_cast<uint8_t>(random()), edit.position, edit.checksum);
    }
    EXPECT_TRUE(plug.Codeplug.VerifyLayoutChecksums());
    const Bytes bytes = plug.Image();
    for (const rdk::Checksum& checksum : image.checksums) {
      uint8_t sum = bytes[checksum.position];
      for (uint32_t covered : checksum.covered) {
        sum = static_cast<uint8_t>(sum + bytes[covered]);
      }
      EXPECT_EQ(sum, 0x5A) << "block checksum at " << checksum.position;
    }
  }
}

// Found by fuzzing: with the header of the section-2 block at 121 altered, the block reaches
// into section 3, and the checksum the search names for its byte 0x9E lies there. Adjusting it
// would spoil both sections' sums, so the edit is refused and nothing changes.
TEST(EditByteSectionTest, RefusesAChecksumInAnotherSectionThanTheByte) {
  rdk::Image image = Described();
  image.bytes[0x7A] = 127;
  rdk::SealSections(image);
  CEditable subject(image.bytes);
  ASSERT_TRUE(subject.Codeplug.VerifyLayoutChecksums());
  const Bytes before = subject.Image();
  Edit edit;

  const CGenError error = RaisedError<CGenError>(
      [&] { subject.Codeplug.EditByte(0x9E, 209, edit.position, edit.checksum); });

  EXPECT_STREQ(error.GetText(), "Unable to determine data checksum location");
  EXPECT_EQ(subject.Image(), before);
  EXPECT_TRUE(subject.Codeplug.VerifyLayoutChecksums());
}

}  // namespace
