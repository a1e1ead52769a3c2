// The radio's own framing, checked against frames written out by hand from the wire rules.
#include "radio_frame.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using radio::Frame;

// Sums every byte, checksum included, and keeps the low eight bits; a well-formed frame comes to
// 0xFF.
uint8_t SumOf(const Frame& frame) {
  return static_cast<uint8_t>(std::accumulate(frame.begin(), frame.end(), 0));
}

TEST(RadioFrameTest, EncodesBothFormsWithTheTrueCount) {
  // The count covers the data and the checksum, so no data gives 0xF1. 0xF1 + 0x84 = 0x175, and
  // 0x8A brings the low byte up to 0xFF.
  EXPECT_EQ(radio::EncodeFrame(0x84, {}), (Frame{0xF1, 0x84, 0x8A}));
  EXPECT_EQ(radio::EncodeFrame(0x8C, {0x00, 0x00}), (Frame{0xF3, 0x8C, 0x00, 0x00, 0x80}));
  EXPECT_EQ(radio::EncodeFrame(0x17, {0x00, 0x01, 0x00, 0x00}, true),
            (Frame{0xFF, 0x17, 0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0xE3}));
  // Thirteen data bytes make a count of 14, the last that fits in the header. Fourteen make 15,
  // which marks the long form: 1 + 1 + 2 + 14 + 1 = 19 bytes.
  EXPECT_EQ(radio::EncodeFrame(0x80, Frame(13, 0)).front(), 0xFE);
  EXPECT_EQ(radio::EncodeFrame(0x80, Frame(14, 0)).size(), 19u);

  // A read reply of 252 bytes: 255 data bytes, count 256 in two bytes.
  const Frame longest = radio::EncodeFrame(0x80, Frame(255, 0x11));
  EXPECT_EQ(Frame(longest.begin(), longest.begin() + 4), (Frame{0xFF, 0x80, 0x01, 0x00}));
  EXPECT_EQ(longest.size(), 260u);
  EXPECT_EQ(SumOf(longest), 0xFF);
}

TEST(RadioFrameTest, TellsTheLengthFromTheLowFourBitsOfTheHeader) {
  const uint8_t shortHeader[] = {0x83};
  const uint8_t longHeader[] = {0x0F, 0x80, 0x01, 0x00};

  // 0x83 counts three bytes after header and opcode, so five in all. A long frame's length is
  // unknown until both count bytes, the third and fourth, are there.
  EXPECT_EQ(radio::FrameLength(shortHeader, 1), 5u);
  EXPECT_EQ(radio::FrameLength(longHeader, 3), std::nullopt);
  EXPECT_EQ(radio::FrameLength(longHeader, 4), 260u);
  EXPECT_EQ(radio::FrameLength(longHeader, 0), std::nullopt);
}

TEST(RadioFrameTest, DecodesGoodFramesAndRefusesTheRest) {
  const Frame write = radio::EncodeFrame(0x17, {0x00, 0x01, 0x00, 0xAB}, true);
  EXPECT_EQ(radio::DecodeFrame(write), (radio::DecodedFrame{0x17, {0x00, 0x01, 0x00, 0xAB}}));
  EXPECT_EQ(radio::DecodeFrame({0xF1, 0x10, 0xFE}), (radio::DecodedFrame{0x10, {}}));

  Frame badChecksum = write;
  badChecksum.back() ^= 1;
  Frame tooLong = write;
  tooLong.push_back(0);
  // The zero added to tooLong leaves the sum at 0xFF, so only the length gives it away. {0xFF, 0,
  // 0, 0} also sums to 0xFF, but its count of 0 leaves no room for a checksum.
  for (const Frame& bad : {badChecksum, tooLong, Frame{0xF0, 0xFF}, Frame{0xFF, 0x00, 0x00, 0x00},
                           Frame{0xF3, 0x8C, 0x00}, Frame{}}) {
    EXPECT_EQ(radio::DecodeFrame(bad), std::nullopt) << ::testing::PrintToString(bad);
  }
}

TEST(RadioFrameTest, ReaderCutsALineIntoFrames) {
  const Frame first = radio::EncodeFrame(0x22, {0, 0, 0});
  const Frame second = radio::EncodeFrame(0x17, Frame(40, 0x5A));
  Frame line = first;
  line.insert(line.end(), second.begin(), second.end());

  radio::CFrameReader reader;
  std::vector<Frame> frames;
  for (uint8_t byte : line) {
    if (std::optional<Frame> frame = reader.Take(byte)) {
      frames.push_back(*frame);
    }
  }

  EXPECT_EQ(frames, (std::vector<Frame>{first, second}));
  EXPECT_FALSE(reader.InFrame());
  // A header alone opens a frame, which Reset must then drop.
  reader.Take(0xFF);
  EXPECT_EQ(reader.BytesTaken(), 1u);
  reader.Reset();
  EXPECT_FALSE(reader.InFrame());
}

}  // namespace
