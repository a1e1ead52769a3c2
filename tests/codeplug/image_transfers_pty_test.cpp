// Reading a codeplug back from the simulated radio on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "codeplug/codeplug.h"
#include "errors/error.h"
#include "support/radio_link.h"
#include "support/raised_error.h"
#include "support/rdk_image.h"
#include "support/scripted_serial.h"

namespace {

using Frame = std::vector<uint8_t>;

Frame ReadFrame(uint32_t address, uint8_t count) {
  return SbepFrame(0x11, {count, static_cast<uint8_t>(address >> 16),
                          static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
}

class ReadFromRadioTest : public ::testing::Test {
 protected:
  ReadFromRadioTest() { codeplug.SetLinkPort(CRadioLink::kPort, 1); }

  // Whether the codeplug gave the port back to the platform.
  bool PortGivenBack() {
    CSerial* serial = link.Platform.AcquireSerial();
    if (serial != nullptr) {
      link.Platform.ReleaseSerial();
    }
    return serial != nullptr;
  }

  CRadioLink link;
  CRadioSim& m_radio = link.Radio;
  CCodeplug codeplug;
};

TEST_F(ReadFromRadioTest, AnRdkCodeplugParsesItsHeaderThroughTheRadioAndReadsItsWholeBuffer) {
  const rdk::Image image = rdk::Build(rdk::EveryForm());
  m_radio.Poke(0, image.bytes);
  codeplug.SetLayoutFormat(1, 0);

  EXPECT_TRUE(codeplug.ReadFromRadio());

  const std::vector<Frame> log = m_radio.FrameLog();
  const std::vector<Frame> header = {ReadFrame(0, 11), ReadFrame(image.section2Start, 2),
                                     ReadFrame(image.section3Start, 8),
                                     ReadFrame(image.directoryAddress, 2)};
  ASSERT_EQ(log.size(), 4u + 4096 / 32);
  EXPECT_EQ(std::vector<Frame>(log.begin(), log.begin() + 4), header);
  EXPECT_EQ(log[4], ReadFrame(0, 32));
  EXPECT_EQ(log.back(), ReadFrame(4096 - 32, 32));
  const ImageRecord* held = codeplug.GetImageBuffer();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(Frame(held->Data, held->Data + held->Length), m_radio.Peek(0, 4096));
  EXPECT_EQ(codeplug.GetLayoutParsed(), 1);
  EXPECT_EQ(codeplug.GetLayoutSource(), 1);
  ASSERT_NE(codeplug.GetEditMap(), nullptr);
  const Frame expectedMap = image.ExpectedMap();
  ASSERT_GE(expectedMap.size(), image.bytes.size());
  EXPECT_EQ(Frame(codeplug.GetEditMap(), codeplug.GetEditMap() + image.bytes.size()),
            Frame(expectedMap.begin(), expectedMap.begin() + image.bytes.size()));
  EXPECT_TRUE(codeplug.VerifyLayoutChecksums());
  EXPECT_TRUE(PortGivenBack());
}

TEST_F(ReadFromRadioTest, APlainCodeplugIsReadAsItsWholeBufferFromTheStartAddress) {
  Frame memory(8192);
  std::iota(memory.begin(), memory.end(), static_cast<uint8_t>(7));
  m_radio.Poke(0x10000, memory);
  codeplug.SetLayoutFormat(0, 5000);
  codeplug.SetStartAddress(0x10000);
  std::vector<CCodeplug::TransferPiece> pieces;
  codeplug.SetProgressHandler(
      [&](const CCodeplug::TransferPiece& piece) { pieces.push_back(piece); });

  EXPECT_TRUE(codeplug.ReadFromRadio());
  ASSERT_EQ(pieces.size(), 256u);  // progress after every piece
  EXPECT_EQ(pieces.back().Address, 0x10000u + 8192 - 32);
  EXPECT_EQ(pieces.back().PieceCount, 256u);

  std::vector<Frame> expected;
  for (uint32_t offset = 0; offset < 8192; offset += 32) {
    expected.push_back(ReadFrame(0x10000 + offset, 32));
  }
  EXPECT_EQ(m_radio.FrameLog(), expected);  // no test-mode or closing request either
  const ImageRecord* image = codeplug.GetImageBuffer();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Length, 8192u);
  EXPECT_EQ(image->Address, 0u);
  EXPECT_EQ(Frame(image->Data, image->Data + image->Length), memory);
  EXPECT_TRUE(PortGivenBack());
}

TEST_F(ReadFromRadioTest, ARadioThatStopsAnsweringLeavesNoImageAndThePortFree) {
  codeplug.SetLayoutFormat(0, 1000);
  for (size_t attempt = 0; attempt < 4; ++attempt) {
    m_radio.ScheduleFault(10 + attempt, Fault{FaultKind::kSilent});
  }
  const CGenError error = RaisedError<CGenError>([&] { codeplug.ReadFromRadio(); });
  EXPECT_EQ(error.GetErrorCode(), 3);
  EXPECT_STREQ(error.GetText(), "General communication error while reading codeplug");
  EXPECT_EQ(codeplug.GetImageBuffer(), nullptr);
  EXPECT_EQ(m_radio.FrameCount(), 14u);
  EXPECT_TRUE(PortGivenBack());
}

}  // namespace
