/*
 * Checks CSbepMessage in both directions, building frames to compare with fixed bytes and parsing
 * received frames back into their fields. Two tables of cases feed one parameterised test each,
 * and the single tests after them cover the checksum, refused lengths, copying and clearing. Two
 * rules run through the expectations: all bytes of a frame add up to FF in eight bits, and the
 * count in its header covers the data and the checksum. VerifyFrame and Parse take a bare pointer
 * and learn the length from that header, so the buffers here are made as long as the header says.
 */
#include "sbep/sbep_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace {

// The head is taken by value and returned, so calls can be nested to put header, data and checksum
// together.
Bytes Concat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

SbepMessageInfo InfoOf(const CSbepMessage& message) {
  SbepMessageInfo info{};
  message.GetInfo(info);
  return info;
}

// The sum is kept in an unsigned int and cut to eight bits only at the end; a frame with a right
// checksum gives FF.
uint8_t SumOf(const Bytes& bytes) {
  return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// Puts the right checksum in the last byte of a received frame.
Bytes WithChecksum(Bytes frame) {
  // CalcChecksum skips the last byte, so whatever the caller put there does not matter, but the
  // frame must not be empty.
  frame.back() = CSbepMessage::CalcChecksum(frame.data(), static_cast<uint16_t>(frame.size()));
  return frame;
}

enum class Builder { kBuild, kWithByte, kNoData };

struct BuildCase {
  std::string name;
  Builder builder;
  uint8_t opcode;
  Bytes data;
  // 0 lets the length decide, 1 asks for the short form, and 2 or another value gives the long
  // one. The short form stops at 13 data bytes: with the checksum they count 14, and a low half of
  // F marks a long frame.
  int32_t form;
  Bytes expected;
};

std::vector<BuildCase> BuildCases() {
  // Three bytes and 32 counted ones make 35, so the count in the expected frame is 36, or 0x24.
  const Bytes write40Data = Concat({0x01, 0x23, 0x40}, Counting(0x00, 32));
  return {
      {"FinishProgramming", Builder::kNoData, 0x10, {}, 0, {0xF1, 0x10, 0xFE}},
      {"NoDataThroughBuild", Builder::kBuild, 0x10, {}, 0, {0xF1, 0x10, 0xFE}},
      {"EraseFlash", Builder::kWithByte, 0x15, {0x40}, 0, {0xF2, 0x15, 0x40, 0xB8}},
      {"OneByteThroughBuild", Builder::kBuild, 0x15, {0x40}, 0, {0xF2, 0x15, 0x40, 0xB8}},
      {"SwitchOn", Builder::kWithByte, 0x19, {0x01}, 0, {0xF2, 0x19, 0x01, 0xF3}},
      {"SwitchOff", Builder::kWithByte, 0x19, {0x00}, 0, {0xF2, 0x19, 0x00, 0xF4}},
      {"TuningParameter", Builder::kNoData, 0x1B, {}, 0, {0xF1, 0x1B, 0xF3}},
      {"Read32At012345",
       Builder::kBuild,
       0x11,
       {0x20, 0x01, 0x23, 0x45},
       0,
       {0xF5, 0x11, 0x20, 0x01, 0x23, 0x45, 0x70}},
      {"Testmode", Builder::kBuild, 0x22, {0, 0, 0}, 0, {0xF4, 0x22, 0x00, 0x00, 0x00, 0xE9}},
      {"TestmodeForcedShort",
       Builder::kBuild,
       0x22,
       {0, 0, 0},
       1,
       {0xF4, 0x22, 0x00, 0x00, 0x00, 0xE9}},
      {"ChannelFrequency",
       Builder::kBuild,
       0x21,
       {0x05, 0x12, 0x34},
       0,
       {0xF4, 0x21, 0x05, 0x12, 0x34, 0x9F}},
      {"ChannelFrequencyTwoValues",
       Builder::kBuild,
       0x21,
       {0x05, 0x12, 0x34, 0x56, 0x78},
       0,
       {0xF6, 0x21, 0x05, 0x12, 0x34, 0x56, 0x78, 0xCF}},
      {"SerialNumberABC",
       Builder::kBuild,
       0x18,
       {0x00, 0x41, 0x42, 0x43},
       0,
       {0xF5, 0x18, 0x00, 0x41, 0x42, 0x43, 0x2C}},
      {"WriteOneByte",
       Builder::kBuild,
       0x17,
       {0x00, 0x01, 0x00, 0x00},
       2,
       {0xFF, 0x17, 0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0xE3}},
      {"Write32Bytes", Builder::kBuild, 0x17, write40Data, 2,
       Concat(Concat({0xFF, 0x17, 0x00, 0x24}, write40Data), {0x71})},
      {"ThirteenBytesShort", Builder::kBuild, 0x30, Counting(1, 13), 0,
       Concat(Concat({0xFE, 0x30}, Counting(1, 13)), {0x76})},
      {"FourteenBytesLong", Builder::kBuild, 0x30, Counting(1, 14), 0,
       Concat(Concat({0xFF, 0x30, 0x00, 0x0F}, Counting(1, 14)), {0x58})},
      {"ForcedLongThreeBytes",
       Builder::kBuild,
       0x22,
       {0, 0, 0},
       2,
       {0xFF, 0x22, 0x00, 0x04, 0x00, 0x00, 0x00, 0xDA}},
      {"AnyOtherFormIsLong",
       Builder::kBuild,
       0x22,
       {0, 0, 0},
       7,
       {0xFF, 0x22, 0x00, 0x04, 0x00, 0x00, 0x00, 0xDA}},
  };
}

class BuildTest : public ::testing::TestWithParam<BuildCase> {};

// Each case is built over an older, longer frame, so a builder that fails to reset the length or
// the contents is caught.
TEST_P(BuildTest, FrameComesOutByteForByte) {
  const BuildCase& c = GetParam();
  CSbepMessage message;
  // The temporary vector lives until the call ends, so its pointer is good for Build. With 40 data
  // bytes the old frame is long, 45 bytes in all.
  message.Build(0x99, Counting(0x80, 40).data(), 40, 0);  // leftovers must not show
  switch (c.builder) {
    case Builder::kBuild:
      message.Build(c.opcode, c.data.data(), static_cast<uint16_t>(c.data.size()), c.form);
      break;
    case Builder::kWithByte:
      // A kWithByte case needs a data byte; at() throws when the table has none.
      message.BuildWithByte(c.opcode, c.data.at(0));
      break;
    case Builder::kNoData:
      message.BuildNoData(c.opcode);
      break;
  }
  EXPECT_EQ(BytesOf(message.FrameBytes()), c.expected);
  // This checks the table rather than the builder, so a mistyped expected frame shows up as such.
  EXPECT_EQ(SumOf(c.expected), 0xFF);

  SbepMessageInfo info{};
  message.GetInfo(info);
  // A built short frame starts with FE at most, so FF alone tells the long form here.
  const bool isLong = c.expected[0] == 0xFF;
  EXPECT_EQ(info.Opcode, c.opcode);
  EXPECT_EQ(info.TotalLength, c.expected.size());
  EXPECT_EQ(info.DataLength, c.data.size());
  EXPECT_EQ(info.DataOffset, isLong ? 4 : 2);
  EXPECT_EQ(info.Checksum, c.expected.back());
  EXPECT_TRUE(CSbepMessage::VerifyFrame(message.GetFrame()));
}

// The outer param is GoogleTest's record of the case and the inner one the case itself. Names must
// be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Frames, BuildTest, ::testing::ValuesIn(BuildCases()),
                         [](const auto& param) { return param.param.name; });

TEST(SbepMessageTest, ChecksumLeavesOutTheLastByte) {
  const Bytes frame{0xF2, 0x15, 0x40, 0x00};
  // The length passed includes the checksum's own place. F2, 15 and 40 add up to 147, cut to 47,
  // and FF less 47 is B8, whatever the fourth byte holds.
  EXPECT_EQ(CSbepMessage::CalcChecksum(frame.data(), 4), 0xB8);
  const Bytes filled{0xF2, 0x15, 0x40, 0x77};
  EXPECT_EQ(CSbepMessage::CalcChecksum(filled.data(), 4), 0xB8);
  // Three times FF is 2FD, cut to FD, which leaves 02.
  const Bytes wraps{0xFF, 0xFF, 0xFF, 0x00};
  EXPECT_EQ(CSbepMessage::CalcChecksum(wraps.data(), 4), 0x02);
}

struct ReplyCase {
  std::string name;
  Bytes frame;  // last byte replaced by the right checksum
  uint8_t opcode;
  uint16_t dataLength;
  uint16_t dataOffset;
};

// In short frames only the low half of the header counts, so 03 reads like F3: two data bytes and
// the checksum. In Long257KeepsModulo256 the count 0x0102 is 258, which means 257 data bytes; the
// data length keeps only 1, while the total length is still the full 262.
std::vector<ReplyCase> ReplyCases() {
  return {
      {"ShortStatus", {0xF3, 0x8C, 0x00, 0x00, 0}, 0x8C, 2, 2},
      {"ShortNoData", {0xF1, 0x84, 0}, 0x84, 0, 2},
      {"ShortHighBitsIgnored", {0x03, 0x8C, 0x12, 0x34, 0}, 0x8C, 2, 2},
      {"ShortLongest", Concat(Concat({0xEE, 0x80}, Counting(1, 13)), {0}), 0x80, 13, 2},
      {"LongFF", {0xFF, 0x84, 0x00, 0x03, 0xAA, 0xBB, 0}, 0x84, 2, 4},
      {"Long8F", {0x8F, 0x84, 0x00, 0x03, 0xAA, 0xBB, 0}, 0x84, 2, 4},
      {"Long0F", {0x0F, 0x84, 0x00, 0x03, 0xAA, 0xBB, 0}, 0x84, 2, 4},
      {"LongRead32",
       Concat(Concat({0xFF, 0x80, 0x00, 0x24, 0x20, 0x01, 0x23}, Counting(0x40, 32)), {0}), 0x80,
       35, 4},
      {"Long254", Concat(Concat({0xFF, 0x80, 0x00, 0xFF}, Counting(0, 254)), {0}), 0x80, 254, 4},
      {"Long257KeepsModulo256", Concat(Concat({0xFF, 0x80, 0x01, 0x02}, Counting(0, 257)), {0}),
       0x80, 1, 4},
  };
}

class ReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTest, VerifiesAndParses) {
  const ReplyCase& c = GetParam();
  Bytes frame = WithChecksum(c.frame);
  frame.push_back(0x5A);  // beyond the frame: never part of it
  EXPECT_TRUE(CSbepMessage::VerifyFrame(frame.data()));

  CSbepMessage message;
  message.Parse(frame.data());
  SbepMessageInfo info{};
  message.GetInfo(info);
  // The extra byte goes again, so that the length, checksum and bytes below are compared with the
  // real frame.
  frame.pop_back();
  EXPECT_EQ(info.Opcode, c.opcode);
  EXPECT_EQ(info.DataLength, c.dataLength);
  EXPECT_EQ(info.DataOffset, c.dataOffset);
  EXPECT_EQ(info.TotalLength, frame.size());
  EXPECT_EQ(info.Checksum, frame.back());
  EXPECT_EQ(BytesOf(message.FrameBytes()), frame);

  // A corrupted opcode, data or checksum byte is caught (a changed header or count would
  // announce another length).
  const bool isLong = c.dataOffset == 4;
  for (size_t i = 1; i < frame.size(); ++i) {
    if (isLong && (i == 2 || i == 3)) {
      continue;
    }
    Bytes bad = frame;
    // Flipping one bit moves the sum by 16 up or down, so it can no longer be FF and the frame
    // must be refused.
    bad[i] ^= 0x10;
    EXPECT_FALSE(CSbepMessage::VerifyFrame(bad.data())) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyTest, ::testing::ValuesIn(ReplyCases()),
                         [](const auto& param) { return param.param.name; });

TEST(SbepMessageTest, ShortStatusReplyReadsAsDocumented) {
  const Bytes frame = WithChecksum({0xF3, 0x8C, 0x00, 0x00, 0});
  EXPECT_EQ(frame.back(), 0x80);
  CSbepMessage message;
  message.Parse(frame.data());
  // Opcode, total length, data length, data offset, checksum.
  EXPECT_EQ(InfoOf(message), (SbepMessageInfo{0x8C, 5, 2, 2, 0x80}));
}

TEST(SbepMessageTest, CountZeroIsRefusedAsCorrupted) {
  // Both would pass the checksum test alone: the sum of each is 0xFF.
  const Bytes shortZero{0xF0, 0x0F};
  // A count of zero leaves no room even for the checksum, so it is refused whatever the bytes add
  // up to.
  const Bytes longZero{0xFF, 0x00, 0x00, 0x00};
  EXPECT_EQ(SumOf(shortZero), 0xFF);
  EXPECT_EQ(SumOf(longZero), 0xFF);
  EXPECT_FALSE(CSbepMessage::VerifyFrame(shortZero.data()));
  EXPECT_FALSE(CSbepMessage::VerifyFrame(longZero.data()));
}

TEST(SbepMessageTest, LongHeaderBeyondTheFrameBufferIsRefused) {
  // Each frame has a right checksum; only its announced length decides.
  auto longFrame = [](uint16_t count) {
    Bytes frame{0xFF, 0x80, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    frame.resize(count + 4u, 0x11);
    return WithChecksum(frame);
  };
  // Four leading bytes and a count of kFrameSize - 4 fill the buffer exactly; one more is the
  // first length refused.
  EXPECT_TRUE(CSbepMessage::VerifyFrame(longFrame(CSbepMessage::kFrameSize - 4).data()));
  EXPECT_FALSE(CSbepMessage::VerifyFrame(longFrame(CSbepMessage::kFrameSize - 3).data()));
  EXPECT_FALSE(CSbepMessage::VerifyFrame(longFrame(0x0300).data()));
  EXPECT_FALSE(CSbepMessage::VerifyFrame(longFrame(0xFFFF).data()));
}

TEST(SbepMessageTest, CopyFromTakesTheWholeFrame) {
  CSbepMessage source;
  source.Build(0x30, Counting(1, 14).data(), 14, 0);
  CSbepMessage target;
  // The target starts with a frame of 3 bytes and the source has 19, so the copy must bring the
  // length along with the bytes.
  target.BuildNoData(0x10);
  target.CopyFrom(source);
  EXPECT_EQ(BytesOf(target.FrameBytes()), BytesOf(source.FrameBytes()));
  EXPECT_EQ(InfoOf(target), InfoOf(source));

  // A parsed reply copies the same way, and the copy is independent of its source.
  const Bytes reply = WithChecksum({0x8F, 0x84, 0x00, 0x03, 0xAA, 0xBB, 0});
  source.Parse(reply.data());
  target.CopyFrom(source);
  source.ClearMessage();
  EXPECT_EQ(BytesOf(target.FrameBytes()), reply);
  EXPECT_EQ(InfoOf(target).DataOffset, 4);
  EXPECT_EQ(InfoOf(target).DataLength, 2);
}

TEST(SbepMessageTest, ClearMessageEmptiesEverything) {
  auto expectEmpty = [](const CSbepMessage& message) {
    // The fields start with odd values so that one GetInfo leaves unset is noticed.
    SbepMessageInfo info{0xAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAA};
    message.GetInfo(info);
    EXPECT_EQ(info, SbepMessageInfo{});
    // The whole buffer is compared, because FrameBytes covers just the current frame and would
    // hide bytes left behind it.
    const Bytes frame(message.GetFrame(), message.GetFrame() + CSbepMessage::kFrameSize);
    EXPECT_EQ(frame, Bytes(CSbepMessage::kFrameSize, 0));
  };
  CSbepMessage message;
  expectEmpty(message);
  // A frame of 205 bytes leaves plenty behind for ClearMessage to wipe.
  message.Build(0x17, Counting(0x80, 200).data(), 200, 2);
  message.ClearMessage();
  expectEmpty(message);
}

}  // namespace
