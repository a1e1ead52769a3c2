// Block access in both of its modes: on the image buffer, and on the simulated radio
// through read and write requests while a session is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codeplug/codeplug.h"
#include "errors/error.h"
#include "radio_fault.h"
#include "support/layout_subject.h"
#include "support/rdk_codeplug.h"
#include "support/rdk_image.h"
#include "support/scripted_serial.h"

namespace {

using rdk::Bytes;

constexpr char kOutOfRange[] = "The requested list is out of range";

Bytes ReadFrame(uint32_t address, uint8_t count) {
  return SbepFrame(0x11, {count, static_cast<uint8_t>(address >> 16),
                          static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
}

Bytes WriteFrame(uint32_t address, const Bytes& data) {
  // Built in one piece: growing a three-byte vector trips a false array-bounds warning of g++ 12.
  Bytes payload(3 + data.size());
  payload[0] = static_cast<uint8_t>(address >> 16);
  payload[1] = static_cast<uint8_t>(address >> 8);
  payload[2] = static_cast<uint8_t>(address);
  std::copy(data.begin(), data.end(), payload.begin() + 3);
  return SbepFrame(0x17, payload, 2);
}

// Every form of block, plus one of exactly 64 bytes (three records of 20 and a block extra
// byte) and one whose single record is 255 bytes long.
rdk::ImageSpec Spec() {
  rdk::ImageSpec spec = rdk::EveryForm();
  spec.section3.push_back(rdk::BlockSpec{.recordSize = 20, .listCounts = {3}, .blockExtra = true});
  spec.section3.push_back(rdk::BlockSpec{.recordSize = 255, .listCounts = {1}, .blockExtra = true});
  return spec;
}

uint32_t Stride(const rdk::BlockSpec& spec) {
  return spec.recordSize + (spec.recordExtra ? 1u : 0u);
}

std::string Failure(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const CGenError& error) {
    return error.GetText();
  }
  return {};
}

class BlockModesTest : public ::testing::TestWithParam<LayoutSource> {
 protected:
  void SetUp() override {
    image = rdk::Build(Spec());
    Load(image.bytes);
  }

  bool ThroughRadio() const { return GetParam() == LayoutSource::Radio; }

  // The image in the buffer, or in the radio's memory with a session open on it.
  void Load(const Bytes& bytes) {
    subject.reset();
    subject = std::make_unique<CLayoutSubject>(GetParam(), bytes);
    ASSERT_TRUE(subject->Parsed());
    subject->ClearLog();
  }

  CCodeplug& codeplug() { return subject->Codeplug; }

  // The image where the operations work: the buffer, or the radio's memory.
  Bytes Memory() {
    if (ThroughRadio()) {
      return subject->Link()->Radio.Peek(0, image.bytes.size());
    }
    const ImageRecord* held = codeplug().GetImageBuffer();
    return Bytes(held->Data, held->Data + image.bytes.size());
  }

  // The frames the radio received last, oldest first.
  std::vector<Bytes> LastFrames(size_t count) {
    const std::vector<Bytes> log = subject->Link()->Radio.FrameLog();
    return std::vector<Bytes>(log.end() - static_cast<ptrdiff_t>(std::min(count, log.size())),
                              log.end());
  }

  uint32_t IdAt(size_t sectionThreeIndex) const {
    const uint32_t address = image.blocks[image.blocks.size() - 2 + sectionThreeIndex].address;
    const auto entry = std::find(image.directory.begin(), image.directory.end(), address);
    return static_cast<uint32_t>(entry - image.directory.begin());
  }
  const rdk::Block& Fixed(uint32_t index) const { return image.BlockAt(image.fixedBlocks[index]); }

  rdk::Image image;
  std::unique_ptr<CLayoutSubject> subject;
  uint8_t buffer[512] = {};
  ImageRecord destination{buffer, 0, 0};
};

TEST_P(BlockModesTest, IndexLimits) {
  struct Case {
    const char* name;
    std::function<void(CCodeplug&, ImageRecord&)> operation;
    std::string text;  // empty: the operation succeeds
    uint32_t address;  // and reads length bytes from here
    uint32_t length;
  };
  // Fixed 0: short header, records of 2. Fixed 3: long header, three fixed lists of two
  // records of 2 with list extra bytes. Fixed 4: variable lists of 2, 0 and 3 records of 3,
  // each with a record extra byte.
  const rdk::Block& shortBlock = Fixed(0);
  const rdk::Block& fixedLists = Fixed(3);
  const rdk::Block& variable = Fixed(4);
  const uint32_t stride4 = Stride(variable.spec);
  const Case cases[] = {
      {"a list of a short header",
       [](CCodeplug& c, ImageRecord& d) { c.ReadBlockList(d, 0x8000, 0); }, kOutOfRange, 0, 0},
      {"record in list 0 of a short header",
       [](CCodeplug& c, ImageRecord& d) { c.ReadBlockRecord(d, 0x8000, 0, 2); }, "",
       shortBlock.listStarts[0] + 4, 2},
      {"list 1 of a short header",
       [](CCodeplug& c, ImageRecord& d) { c.ReadBlockRecord(d, 0x8000, 1, 0); }, kOutOfRange, 0, 0},
      {"record index = record count",
       [](CCodeplug& c, ImageRecord& d) { c.ReadBlockRecord(d, 0x8000, 0, 3); }, kOutOfRange, 0, 0},
      {"last list", [](CCodeplug& c, ImageRecord& d) { c.ReadBlockList(d, 0x8003, 2); }, "",
       fixedLists.listStarts[2], 2 * 2 + 1},
      {"list index = list count",
       [](CCodeplug& c, ImageRecord& d) { c.ReadBlockList(d, 0x8003, 3); }, kOutOfRange, 0, 0},
      {"variable list 2, its last record",
       [](CCodeplug& c, ImageRecord& d) { c.ReadBlockRecord(d, 0x8004, 2, 2); }, "",
       variable.listStarts[2] + 2 * stride4, 3},
      {"variable list 2, its own count",
       [](CCodeplug& c, ImageRecord& d) { c.ReadBlockRecord(d, 0x8004, 2, 3); }, kOutOfRange, 0, 0},
      {"variable list 1, empty",
       [](CCodeplug& c, ImageRecord& d) { c.ReadBlockRecord(d, 0x8004, 1, 0); }, kOutOfRange, 0, 0},
      {"variable list 0 against list 2's count",
       [](CCodeplug& c, ImageRecord& d) { c.ReadBlockRecord(d, 0x8004, 0, 2); }, kOutOfRange, 0, 0},
      {"F + N = record size",
       [](CCodeplug& c, ImageRecord& d) { c.ReadBlockField(d, 0x8004, 0, 1, 1, 2); }, "",
       variable.listStarts[0] + stride4 + 1, 2},
      {"F + N one over",
       [](CCodeplug& c, ImageRecord& d) { c.ReadBlockField(d, 0x8004, 0, 1, 1, 3); }, kOutOfRange,
       0, 0},
      {"negative list",
       [](CCodeplug& c, ImageRecord& d) { c.ReadBlockField(d, 0x8000, -1, 0, 0, 1); }, kOutOfRange,
       0, 0},
      {"negative record",
       [](CCodeplug& c, ImageRecord& d) { c.ReadBlockField(d, 0x8000, 0, -1, 0, 1); }, kOutOfRange,
       0, 0},
      {"negative length",
       [](CCodeplug& c, ImageRecord& d) { c.ReadBlockField(d, 0x8000, 0, 0, 1, -1); }, kOutOfRange,
       0, 0},
      {"write one over",
       [](CCodeplug& c, ImageRecord& d) { c.WriteBlockField(d, 0x8000, 0, 0, 1, 2); }, kOutOfRange,
       0, 0},
      {"no such fixed block", [](CCodeplug& c, ImageRecord& d) { c.ReadBlock(d, 0x8005); },
       "Unable to find codeplug block id = 32773", 0, 0},
      {"a source shorter than the block",
       [](CCodeplug& c, ImageRecord& d) {
         c.WriteBlock({d.Data, 4, 0}, 0x8001);
       },
       kOutOfRange, 0, 0},
      {"absent directory entry", [](CCodeplug& c, ImageRecord& d) { c.WriteBlock(d, 1); },
       "Unable to find codeplug block id = 1", 0, 0},
      {"higher identifier bits do not count",
       [](CCodeplug& c, ImageRecord& d) { c.ReadBlockRecord(d, 0x18000, 0, 0); }, "",
       shortBlock.listStarts[0], 2},
  };
  for (const Case& c : cases) {
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    const Bytes before = Memory();
    EXPECT_EQ(Failure([&] { c.operation(codeplug(), destination); }), c.text) << c.name;
    EXPECT_EQ(Memory(), before) << c.name;
    if (c.text.empty()) {
      EXPECT_TRUE(std::equal(buffer, buffer + c.length, image.bytes.begin() + c.address)) << c.name;
      EXPECT_EQ(buffer[c.length], 0xEE) << c.name;  // nothing more was copied
    }
  }
}

TEST_P(BlockModesTest, AFieldWriteAdjustsItsChecksumByTheDifference) {
  // Fixed 1: short header, records of 4 bytes, each followed by its extra byte.
  const rdk::Block& block = Fixed(1);
  const uint32_t field = block.listStarts[0] + Stride(block.spec) + 1;
  const uint32_t checksumAt = block.listStarts[0] + 2 * Stride(block.spec) - 1;
  Bytes bytes = image.bytes;
  bytes[field] = 0x03;
  bytes[field + 1] = 0x05;
  bytes[checksumAt] = 0x20;
  Load(bytes);
  uint8_t written[] = {0x01, 0x02};
  codeplug().WriteBlockField({written, 2, 0}, 0x8001, 0, 1, 1, 2);
  const Bytes after = Memory();
  EXPECT_EQ(after[field], 0x01);
  EXPECT_EQ(after[field + 1], 0x02);
  EXPECT_EQ(after[checksumAt], 0x25);
  if (ThroughRadio()) {
    // Read the old bytes, write the new, read the checksum, write it back adjusted.
    EXPECT_EQ(LastFrames(4),
              (std::vector<Bytes>{ReadFrame(field, 2), WriteFrame(field, {1, 2}),
                                  ReadFrame(checksumAt, 1), WriteFrame(checksumAt, {0x25})}));
  }
}

TEST_P(BlockModesTest, AFieldNoChecksumCoversIsWrittenAloneInOneRequest) {
  // Without a section 3 checksum, section 3's first block (a short header, records of one
  // byte, no extra bytes) has nothing covering its fields.
  rdk::ImageSpec spec = Spec();
  spec.section3Checksum = false;
  image = rdk::Build(spec);
  Load(image.bytes);
  const auto block = std::find_if(image.blocks.begin(), image.blocks.end(),
                                  [&](const auto& b) { return b.address >= image.section3Start; });
  ASSERT_EQ(block->spec.recordSize, 1);
  const uint32_t id = static_cast<uint32_t>(
      std::find(image.directory.begin(), image.directory.end(), block->address) -
      image.directory.begin());
  const uint32_t field = block->listStarts[0] + 2;
  uint8_t written[] = {static_cast<uint8_t>(~image.bytes[field])};
  codeplug().WriteBlockField({written, 1, 0}, id, 0, 2, 0, 1);
  EXPECT_EQ(codeplug().GetChecksumPosition(), -1);
  Bytes expected = image.bytes;
  expected[field] = written[0];
  EXPECT_EQ(Memory(), expected);
  if (ThroughRadio()) {
    // The old bytes are not needed: only the write of the field goes out for it.
    const std::vector<Bytes> log = subject->Link()->Radio.FrameLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), ReadFrame(field, 1)), 0);
    EXPECT_EQ(log.back(), WriteFrame(field, {written[0]}));
  }
}

TEST_P(BlockModesTest, FieldWritesLeaveTheImageVerified) {
  uint8_t bytes[] = {0x5A, 0xC3, 0x0F};
  codeplug().PutBlockWord(0xBEEF, 0x8003, 1, 1, 0);                // list extra byte
  codeplug().WriteBlockField({bytes, 3, 0}, 0x8004, 2, 1, 0, 3);   // record extra byte
  codeplug().WriteBlockField({bytes, 2, 0}, 0x8000, 0, 2, 0, 2);   // section 1 checksum
  codeplug().WriteBlockField({bytes, 3, 0}, IdAt(0), 0, 2, 5, 3);  // block extra byte
  CCodeplug check;
  ASSERT_TRUE(LoadRdk(check, Memory()));
  EXPECT_TRUE(check.VerifyLayoutChecksums());
  uint16_t word = 0;
  codeplug().GetBlockWord(word, 0x8003, 1, 1, 0);
  EXPECT_EQ(word, 0xBEEF);
}

TEST_P(BlockModesTest, LongReadsGoInPiecesOfThirtyTwoAndFieldsInOneRequest) {
  const rdk::Block& block64 = image.blocks[image.blocks.size() - 2];
  ASSERT_EQ(block64.declaredSize, 64u);
  codeplug().ReadBlock(destination, IdAt(0));
  EXPECT_EQ(destination.Length, 64u);
  EXPECT_TRUE(std::equal(buffer, buffer + 64, image.bytes.begin() + block64.address));
  if (ThroughRadio()) {
    EXPECT_EQ(LastFrames(2), (std::vector<Bytes>{ReadFrame(block64.address, 32),
                                                 ReadFrame(block64.address + 32, 32)}));
  }

  codeplug().ReadBlockField(destination, IdAt(0), 0, 1, 0, 20);
  EXPECT_TRUE(std::equal(buffer, buffer + 20, image.bytes.begin() + block64.address + 23));
  if (ThroughRadio()) {
    EXPECT_EQ(LastFrames(1), (std::vector<Bytes>{ReadFrame(block64.address + 23, 20)}));
  }

  // 254 bytes do not fit one read request: they come in pieces of 32.
  const rdk::Block& longRecord = image.blocks.back();
  codeplug().ReadBlockField(destination, IdAt(1), 0, 0, 1, 254);
  const uint32_t field = longRecord.address + 3 + 1;
  EXPECT_TRUE(std::equal(buffer, buffer + 254, image.bytes.begin() + field));
  if (ThroughRadio()) {
    std::vector<Bytes> pieces;
    for (uint32_t offset = 0; offset < 254; offset += 32) {
      pieces.push_back(
          ReadFrame(field + offset, static_cast<uint8_t>(std::min(32u, 254 - offset))));
    }
    EXPECT_EQ(LastFrames(8), pieces);
  }
}

TEST(BlockRadioTest, AFailingRequestGivesTheFamilysCommunicationMessage) {
  const rdk::Image image = rdk::Build(rdk::EveryForm());
  uint8_t bytes[2] = {0x12, 0x34};
  ImageRecord record{bytes, 2, 0};
  struct Case {
    // Requests before the failing one: the block's directory entry, then its header.
    size_t before;
    std::function<void(CCodeplug&)> operation;
    const char* text;
  };
  const Case cases[] = {
      {2, [&](CCodeplug& c) { c.ReadBlockField(record, 0x8000, 0, 1, 0, 2); },
       "General communication error while reading codeplug"},
      {3, [&](CCodeplug& c) { c.WriteBlockField(record, 0x8000, 0, 1, 0, 2); },
       "General communication error while writing codeplug"},
  };
  for (const Case& c : cases) {
    CLayoutSubject subject(LayoutSource::Radio, image.bytes);
    CRadioSim& radio = subject.Link()->Radio;
    for (size_t attempt = 0; attempt < 4; ++attempt) {
      radio.ScheduleFault(radio.FrameCount() + c.before + attempt, Fault{FaultKind::kSilent});
    }
    EXPECT_EQ(Failure([&] { c.operation(subject.Codeplug); }), c.text);
    EXPECT_EQ(radio.Peek(0, image.bytes.size()), image.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(BothModes, BlockModesTest,
                         ::testing::Values(LayoutSource::Buffer, LayoutSource::Radio),
                         [](const ::testing::TestParamInfo<LayoutSource>& source) {
                           return ToString(source.param);
                         });

}  // namespace
