// Reading a codeplug back from the simulated radio on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "codeplug/codeplug.h"
#include "errors/error.h"
#include "os/comm.h"
#include "platform/win_platform.h"
#include "radio_sim.h"
#include "sbep/sbep_message.h"
#include "support/raised_error.h"

namespace {

using Frame = std::vector<uint8_t>;

constexpr int32_t kPort = 9;

Frame ReadFrame(uint32_t address, uint8_t count) {
  const uint8_t data[] = {count, static_cast<uint8_t>(address >> 16),
                          static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
  CSbepMessage message;
  message.Build(0x11, data, sizeof data, CSbepMessage::kAutomatic);
  SbepMessageInfo info{};
  message.GetInfo(info);
  return Frame(message.GetFrame(), message.GetFrame() + info.TotalLength);
}

class ReadFromRadioTest : public ::testing::Test {
 protected:
  ReadFromRadioTest() : m_saved(g_pPlatform) {
    g_pPlatform = &m_platform;
    m_radio.Start();
    os::SetPortDevice(kPort, m_radio.SlavePath().c_str());
    codeplug.SetLinkPort(kPort, 1);
  }
  ~ReadFromRadioTest() override {
    m_radio.Stop();
    os::SetPortDevice(kPort, nullptr);
    g_pPlatform = m_saved;
  }

  // Whether the codeplug gave the port back to the platform.
  bool PortGivenBack() {
    CSerial* serial = m_platform.AcquireSerial();
    if (serial != nullptr) {
      m_platform.ReleaseSerial();
    }
    return serial != nullptr;
  }

  CWinPlatform m_platform;
  CRadioSim m_radio;
  CCodeplug codeplug;

 private:
  CPlatform* m_saved;
};

TEST_F(ReadFromRadioTest, APlainCodeplugIsReadAsItsWholeBufferFromTheStartAddress) {
  Frame memory(8192);
  std::iota(memory.begin(), memory.end(), static_cast<uint8_t>(7));
  m_radio.Poke(0x10000, memory);
  codeplug.SetLayoutFormat(0, 5000);
  codeplug.SetStartAddress(0x10000);

  EXPECT_TRUE(codeplug.ReadFromRadio());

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
