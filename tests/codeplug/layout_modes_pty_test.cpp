// Layout operations in both modes: the same described image read from the codeplug's buffer
// and through a session on the simulated radio, with the radio's requests counted.
#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
