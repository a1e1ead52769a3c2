// Reading a codeplug back from the simulated radio on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "codeplug/codeplug.h"
#include "errors/error.h"
#include "files/files_fixture.h"
#include "files/srecord.h"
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
  bool PortGivenBack() { return link.PortGivenBack(); }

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

// Transfers near the top of the radio's memory: a request carries 24 address bits, so bytes
// past 0xFFFFFF would land at the bottom, where an RDK image keeps its header.
class TopOfMemoryTest : public files_test::TempDirTest {
 protected:
  TopOfMemoryTest() { codeplug.SetLinkPort(CRadioLink::kPort, 1); }

  std::string WriteFile(const std::string& name,
                        const std::vector<std::pair<uint32_t, Frame>>& records) {
    const std::string path = Path(name);
    SRecord file(0);
    EXPECT_TRUE(file.Open(path.c_str(), FileModule::kModeWrite));
    for (auto [address, data] : records) {
      EXPECT_TRUE(file.WriteSrec({data.data(), static_cast<uint32_t>(data.size()), address}, 1));
    }
    return path;
  }

  bool PortGivenBack() { return link.PortGivenBack(); }

  CRadioLink link;
  CCodeplug codeplug;
};

TEST_F(TopOfMemoryTest, ATransferPastTheLastAddressIsRefusedBeforeItsBytesAreSent) {
  const rdk::Image rdkImage = rdk::Build(rdk::EveryForm());
  link.Radio.Poke(0, rdkImage.bytes);
  const Frame piece(64, 0x5A);
  const std::string top =
      WriteFile("top.s19", {{0xFFF800, Frame(32, 0x11)}, {0xFFF820, Frame(32, 0x12)}});
  const std::string gapped =
      WriteFile("gapped.s19", {{0x100, Frame(16, 0x22)}, {0xFFFFF0, Frame(32, 0x33)}});
  struct Case {
    const char* name;
    std::function<void()> transfer;
    const char* range;
    size_t framesSent;  // the RDK header is read from the bottom of memory first
  };
  const Case cases[] = {
      {"read, plain",
       [&] {
         codeplug.SetLayoutFormat(0, 2048);  // a 4 KiB buffer
         codeplug.SetStartAddress(0xFFF800);
         codeplug.ReadFromRadio();
       },
       "0xFFF800-0x10007FF", 0},
      {"read, RDK",
       [&] {
         codeplug.SetLayoutFormat(1, 0);
         codeplug.SetStartAddress(0xFFF800);
         codeplug.ReadFromRadio();
       },
       "0xFFF800-0x10007FF", 4},
      {"program from memory",
       [&] {
         codeplug.SetLayoutFormat(0, 0);
         codeplug.InitFromMemory(piece.data(), 64);
         codeplug.SetStartAddress(0xFFFFE0);
         codeplug.ProgramRadio();
       },
       "0xFFFFE0-0x100001F", 0},
      {"program a file whole",
       [&] {
         codeplug.SetLayoutFormat(0, 0);
         codeplug.SetStartAddress(0xFFF800);
         codeplug.ProgramFromFile(top.c_str(), true);
       },
       "0xFFF800-0x10007FF", 0},
      {"program a file record by record",
       [&] {
         codeplug.SetLayoutFormat(0, 0);
         codeplug.ProgramFromFile(gapped.c_str(), true);
       },
       "0xFFFFF0-0x100000F", 0},
  };
  for (const Case& c : cases) {
    link.Radio.ClearLog();
    const CGenError error = RaisedError<CGenError>(c.transfer);
    EXPECT_EQ(error.GetErrorCode(), 3) << c.name;
    EXPECT_EQ(error.GetText(), std::string("Codeplug at ") + c.range +
                                   " goes past the radio's last address 0xFFFFFF")
        << c.name;
    EXPECT_EQ(link.Radio.FrameLog().size(), c.framesSent) << c.name;
    EXPECT_TRUE(PortGivenBack()) << c.name;
  }
  EXPECT_EQ(link.Radio.Peek(0, rdkImage.bytes.size()), rdkImage.bytes);
}

TEST_F(TopOfMemoryTest, TransfersEndingAtTheLastAddressGoThrough) {
  codeplug.SetLayoutFormat(0, 2048);
  codeplug.SetStartAddress(0xFFF000);
  EXPECT_TRUE(codeplug.ReadFromRadio());
  EXPECT_EQ(link.Radio.FrameLog().back(), ReadFrame(0xFFFFE0, 32));

  const Frame image(64, 0x5A);
  codeplug.InitFromMemory(image.data(), 64);
  codeplug.SetStartAddress(0xFFFFC0);
  codeplug.ProgramRadio();
  EXPECT_EQ(link.Radio.Peek(0xFFFFC0, 64), image);
  EXPECT_TRUE(PortGivenBack());
}

}  // namespace
