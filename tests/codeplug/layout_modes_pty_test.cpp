// Layout operations in both modes: the same described image read from the codeplug's buffer
// and through a session on the simulated radio, with the radio's requests counted.
#include <gtest/gtest.h>

#include <vector>

#include "errors/error.h"
#include "radio_fault.h"
#include "support/layout_subject.h"
#include "support/rdk_image.h"

namespace {

using rdk::Bytes;

const LayoutSource kBothModes[] = {LayoutSource::Buffer, LayoutSource::Radio};

const rdk::Image& EveryForm() {
  static const rdk::Image image = rdk::Build(rdk::EveryForm());
  return image;
}

std::vector<uint32_t> Fields(const LayoutInfo& info) {
  return {info.CodeplugSize,    static_cast<uint32_t>(info.DirectoryOffset),
          info.DirectoryCount,  info.ReadOnlyOffset,
          info.TrailerAddress,  info.Section3Start,
          info.Section2Start,   info.Section3Length,
          info.Section2Length,  info.Section1Length,
          info.Section3Checksum};
}

TEST(LayoutModesTest, BothModesParseTheSameHeaderInFourRequests) {
  for (bool flag : {true, false}) {
    rdk::ImageSpec spec = rdk::EveryForm();
    spec.section3Checksum = flag;
    const rdk::Image image = rdk::Build(spec);
    CLayoutSubject buffer(LayoutSource::Buffer, image.bytes);
    CLayoutSubject radio(LayoutSource::Radio, image.bytes);
    LayoutInfo fromBuffer{}, fromRadio{};
    ASSERT_TRUE(buffer.Codeplug.GetLayoutInfo(fromBuffer)) << flag;
    ASSERT_TRUE(radio.Codeplug.GetLayoutInfo(fromRadio)) << flag;
    EXPECT_EQ(radio.Link()->Requests(0x11), 4u) << flag;
    EXPECT_EQ(radio.Requests(), 4u) << flag;  // reads, nothing else
    // Through the radio the size counts the checksum byte after section 3, when there is one.
    EXPECT_EQ(fromRadio.CodeplugSize, fromBuffer.CodeplugSize + (flag ? 1 : 0)) << flag;
    fromRadio.CodeplugSize = fromBuffer.CodeplugSize;
    EXPECT_EQ(Fields(fromRadio), Fields(fromBuffer)) << flag;
  }
}

TEST(LayoutModesTest, ARadioThatFailsAHeaderReadFailsTheParse) {
  for (size_t failing = 0; failing < 4; ++failing) {
    CLayoutSubject radio(LayoutSource::Radio, EveryForm().bytes);
    ASSERT_TRUE(radio.Parsed());
    CRadioSim& sim = radio.Link()->Radio;
    sim.ScheduleFault(sim.FrameCount() + failing, Fault{.kind = FaultKind::kUnsupported});
    radio.ClearLog();
    EXPECT_FALSE(radio.Codeplug.ParseLayoutHeader()) << failing;
    EXPECT_EQ(radio.Requests(), failing + 1) << "the parse stops at the failed request";
  }
}

TEST(LayoutModesTest, ARadioWithErasedMemoryGivesAHeaderOfItsOwnBytes) {
  // Nothing tested in this mode: an erased radio reads 0xFF everywhere and still parses.
  CLayoutSubject radio(LayoutSource::Radio, {});
  ASSERT_TRUE(radio.Parsed());
  LayoutInfo info{};
  ASSERT_TRUE(radio.Codeplug.GetLayoutInfo(info));
  EXPECT_EQ(info.Section3Start, 0xFFFFu + 0xFFFFu);
  EXPECT_EQ(info.CodeplugSize, 0xFFFFu * 3 + 1);
  EXPECT_EQ(info.DirectoryCount, 0xFFFFu);
}

TEST(LayoutModesTest, BlockIdentifiersResolveAlikeInBothModes) {
  const rdk::Image& image = EveryForm();
  struct Case {
    uint32_t id;
    uint32_t block;
    size_t requests;  // through the radio
  };
  const uint32_t count = static_cast<uint32_t>(image.directory.size());
  const Case cases[] = {
      {0x8000, image.fixedBlocks[0], 1},
      {0x8003, image.fixedBlocks[3], 1},
      {0x8005, 0, 0},
      {0xFFFF, 0, 0},
      {0x18001, image.fixedBlocks[1], 1},  // only the low 16 bits count
      {0, image.directory[0], 1},
      {1, 0, 1},  // an entry of 0
      {0x10002, image.directory[2], 1},
      {8, image.directory[8], 1},
      {count - 1, image.directory.back(), 1},
      {count, 0, 0},
  };
  for (LayoutSource source : kBothModes) {
    CLayoutSubject subject(source, image.bytes);
    ASSERT_TRUE(subject.Parsed());
    for (const Case& c : cases) {
      subject.ClearLog();
      EXPECT_EQ(subject.Codeplug.ResolveBlockId(c.id), c.block)
          << ToString(source) << std::hex << " id " << c.id;
      EXPECT_EQ(subject.Requests(), source == LayoutSource::Radio ? c.requests : 0)
          << std::hex << c.id;
    }
  }
}

// The worked headers, laid out side by side; a decode reads nothing but its own block.
struct HeaderCase {
  const char* name;
  uint32_t at;
  Bytes header;
  uint32_t size;
  uint8_t bitPacked;
  size_t requests;  // through the radio
};

const HeaderCase kHeaders[] = {
    {"short, block and record extra bytes", 40, {0xC0, 4, 10}, 54, 0, 1},
    {"a plain block right after: every flag cleared", 50, {0x00, 2, 3}, 9, 0, 1},
    {"short, bit-packed", 60, {0x02, 3, 5}, 5, 1, 1},
    {"long, fixed lists, record extra counted once", 70, {0xC4, 20, 4, 0x40, 4, 5}, 96, 0, 2},
    {"long, 0x02 in byte 0 only: not bit-packed", 80, {0x06, 4, 2, 0x00, 3, 5}, 14, 0, 2},
    {"long, 0x02 in byte 3: bit-packed", 90, {0x04, 2, 2, 0x02, 3, 5}, 10, 1, 2},
    // Variable lists: list 0's count is header byte 5, list 1's follows list 0 and its
    // extra byte; each count read through the radio is one more request.
    {"long, variable lists", 100, {0x44, 0, 2, 0x00, 4, 2}, 29, 0, 4},
};

Bytes HeaderImage() {
  Bytes bytes(160, 0);
  for (const HeaderCase& c : kHeaders) {
    std::copy(c.header.begin(), c.header.end(), bytes.begin() + c.at);
  }
  bytes[100 + 15] = 3;  // the count byte of list 1
  return bytes;
}

TEST(LayoutModesTest, HeadersDecodeToTheWorkedSizesInBothModes) {
  for (LayoutSource source : kBothModes) {
    CLayoutSubject subject(source, HeaderImage());
    CCodeplug& codeplug = subject.Codeplug;
    for (const HeaderCase& c : kHeaders) {
      subject.ClearLog();
      codeplug.SetBlockOffset(c.at);
      ASSERT_TRUE(codeplug.DecodeBlockHeader()) << ToString(source) << ": " << c.name;
      const BlockFields& block = codeplug.GetBlockFields();
      EXPECT_EQ(block.BlockSize, c.size) << ToString(source) << ": " << c.name;
      EXPECT_EQ(block.BitPacked, c.bitPacked) << ToString(source) << ": " << c.name;
      EXPECT_EQ(subject.Requests(), source == LayoutSource::Radio ? c.requests : 0) << c.name;
    }
    EXPECT_EQ(codeplug.GetBlockFields().BlockExtraByte, 0);
    subject.ClearLog();
    uint32_t offset = 0;
    ASSERT_TRUE(codeplug.ListOffset(1, offset));
    EXPECT_EQ(offset, 10u);
    EXPECT_EQ(codeplug.GetBlockFields().RecordCount, 3);  // list 1's own count
    EXPECT_EQ(subject.Requests(), source == LayoutSource::Radio ? 1u : 0u);
    // The header marker is never a block: nothing is read for it.
    subject.ClearLog();
    codeplug.SetBlockOffset(CCodeplug::kHeaderMarker);
    EXPECT_FALSE(codeplug.DecodeBlockHeader());
    EXPECT_EQ(subject.Requests(), 0u);
  }
}

TEST(LayoutModesTest, FindBlockForAddressAlikeInBothModes) {
  const rdk::Image& image = EveryForm();
  struct Case {
    const char* name;
    uint32_t address;
    uint32_t block;
  };
  std::vector<Case> cases = {
      {"address 0", 0, 0},
      {"address 1", 1, 0},
      {"section 2 before its first block", image.section2Start + 2, 0},
      {"the codeplug size", image.CodeplugSize(), 0},
      {"past the size read through the radio", image.CodeplugSize() + 1, 0},
  };
  for (uint32_t address = 2; address <= 20; ++address) {
    cases.push_back({"header byte", address, CCodeplug::kHeaderMarker});
  }
  for (const rdk::Block& block : image.blocks) {
    cases.push_back({"a block's first record byte", block.dataBytes.front(), block.address});
    cases.push_back({"a block's last byte", block.address + block.declaredSize - 1, block.address});
  }
  for (LayoutSource source : kBothModes) {
    CLayoutSubject subject(source, image.bytes);
    for (const Case& c : cases) {
      EXPECT_EQ(subject.Codeplug.FindBlockForAddress(c.address), c.block)
          << ToString(source) << ": " << c.name << " " << c.address;
      if (c.block > CCodeplug::kHeaderMarker) {
        EXPECT_EQ(subject.Codeplug.GetBlockFields().BlockSize, image.BlockAt(c.block).declaredSize)
            << "the found block stays decoded";
      }
    }
  }
}

// The checksum search of an edit reads the layout in the source's mode: the radio's copy
// must name the same checksum bytes as the buffer's.
TEST(LayoutModesTest, EditsFindTheSameChecksumsThroughTheRadio) {
  const rdk::Image& image = EveryForm();
  std::vector<int32_t> found[2];
  for (LayoutSource source : kBothModes) {
    CLayoutSubject subject(source, image.bytes);
    CCodeplug& codeplug = subject.Codeplug;
    ASSERT_EQ(codeplug.CopyImage(image.bytes), 1);
    ASSERT_TRUE(codeplug.BuildEditMap());
    codeplug.SetLayoutSource(source == LayoutSource::Buffer ? 1 : 0);
    for (const rdk::Block& block : image.blocks) {
      for (uint32_t address : {block.dataBytes.front(), block.dataBytes.back()}) {
        int32_t position = 0;
        uint8_t checksum = 0;
        codeplug.EditByte(address, 0x42, position, checksum);
        found[source == LayoutSource::Radio].push_back(position);
      }
    }
    EXPECT_TRUE(codeplug.VerifyLayoutChecksums()) << ToString(source);
  }
  EXPECT_EQ(found[1], found[0]);
}

// A radio that fails one request part way through a walk: nothing is taken from what never
// came.
TEST(LayoutModesTest, ARadioThatFailsMidWalkFailsTheOperation) {
  const rdk::Image& image = EveryForm();
  const rdk::Block& last = image.blocks.back();
  for (size_t failing : {0u, 1u, 4u, 9u}) {
    CLayoutSubject subject(LayoutSource::Radio, image.bytes);
    CRadioSim& sim = subject.Link()->Radio;
    sim.ScheduleFault(sim.FrameCount() + failing, Fault{.kind = FaultKind::kUnsupported});
    // A directory entry that could not be read counts as absent and the walk goes on; a
    // header that could not be read ends it. Either way no other block is named.
    const uint32_t found = subject.Codeplug.FindBlockForAddress(last.dataBytes.front());
    EXPECT_TRUE(found == 0 || found == last.address) << failing << ": " << found;
  }
  const rdk::Block& variable = image.BlockAt(image.fixedBlocks[4]);
  for (size_t failing : {0u, 1u, 2u, 3u}) {
    CLayoutSubject subject(LayoutSource::Radio, image.bytes);
    CRadioSim& sim = subject.Link()->Radio;
    sim.ScheduleFault(sim.FrameCount() + failing, Fault{.kind = FaultKind::kUnsupported});
    subject.Codeplug.SetBlockOffset(variable.address);
    EXPECT_FALSE(subject.Codeplug.DecodeBlockHeader()) << failing;
  }
}

// Through the radio the layout may say what the buffer cannot hold: a checksum named
// outside the image buffer is refused and nothing changes.
TEST(LayoutModesTest, AChecksumTheRadioPlacesBeyondTheBufferIsRefused) {
  const rdk::Image& image = EveryForm();
  const rdk::Block& block = image.BlockAt(image.fixedBlocks[0]);  // short, no extra bytes
  Bytes radioCopy = image.bytes;
  radioCopy[block.address] = 0x80;      // a block extra byte ...
  radioCopy[block.address + 1] = 0xFF;  // ... after 255 records of 255 bytes
  radioCopy[block.address + 2] = 0xFF;
  CLayoutSubject subject(LayoutSource::Radio, radioCopy);
  CCodeplug& codeplug = subject.Codeplug;
  ASSERT_EQ(codeplug.CopyImage(image.bytes), 1);
  ASSERT_TRUE(codeplug.BuildEditMap());
  codeplug.SetLayoutSource(0);
  const Bytes before(codeplug.GetImageBuffer()->Data,
                     codeplug.GetImageBuffer()->Data + codeplug.GetPaddedLength());
  int32_t position = 0;
  uint8_t checksum = 0;
  try {
    codeplug.EditByte(block.dataBytes.front(), 0x42, position, checksum);
    ADD_FAILURE() << "edited with a checksum outside the buffer";
  } catch (const CGenError& error) {
    EXPECT_STREQ(error.GetText(), "Unable to determine data checksum location");
  }
  EXPECT_TRUE(std::equal(before.begin(), before.end(), codeplug.GetImageBuffer()->Data));
}

// Hostile layouts through the radio: entries and blocks far from the image, walks that end
// at the top of the 24-bit address space.
TEST(LayoutModesTest, HostileLayoutsThroughTheRadioEndInFailuresOnly) {
  const rdk::Image& image = EveryForm();
  Bytes far = image.bytes;
  for (uint32_t e = 0; e < image.directory.size(); ++e) {
    rdk::PutWord(far, image.directoryAddress + 2 + 2 * e, 0xFFF0 + e);
  }
  for (uint32_t f = 0; f < 5; ++f) {
    rdk::PutWord(far, 11 + 2 * f, 0xFFFE);
  }
  CLayoutSubject subject(LayoutSource::Radio, far);
  ASSERT_TRUE(subject.Parsed());
  CCodeplug& codeplug = subject.Codeplug;
  for (uint32_t address : {30u, image.section2Start + 40, image.section3Start + 20}) {
    codeplug.FindBlockForAddress(address);
  }
  codeplug.SetBlockOffset(0xFFFFFE);  // a long header would run past 24 bits
  EXPECT_FALSE(codeplug.DecodeBlockHeader());
  uint32_t offset = 0;
  codeplug.SetBlockOffset(image.fixedBlocks[4]);
  ASSERT_TRUE(codeplug.DecodeBlockHeader());
  EXPECT_TRUE(codeplug.ListOffset(2, offset));
}

}  // namespace
