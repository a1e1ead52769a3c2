// The radio on a simulated line inside the process, reached through the comm service as the
// library reaches a real port.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <numeric>
#include <thread>

#include "codeplug/codeplug.h"
#include "os/comm.h"
#include "platform/platform.h"
#include "platform/win_platform.h"
#include "radio_sim.h"
#include "simulated_line.h"
#include "support/bytes.h"

namespace {

constexpr unsigned kPort = 23;
const Bytes kFinishFrame{0xF1, 0x10, 0xFE};
constexpr uint8_t kAck = 0x50;

// The radio on a line of its own, given to "COM23" while it lives.
class SimulatedLineTest : public ::testing::Test {
 protected:
  SimulatedLineTest() {
    auto owned = std::make_unique<CSimulatedLine>();
    line = owned.get();
    radio = std::make_unique<CRadioSim>(std::move(owned));
    os::SetPortDriver(kPort, line);
    radio->Start();
  }
  ~SimulatedLineTest() override {
    radio->Stop();
    os::SetPortDriver(kPort, nullptr);
  }

  // Everything that comes within quietMs of the previous byte.
  static Bytes ReadUntilQuiet(os::ICommPort& port, int quietMs = 100) {
    Bytes got;
    for (auto last = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - last < std::chrono::milliseconds(quietMs);) {
      uint8_t buffer[64];
      uint32_t count = 0;
      if (port.Read(buffer, sizeof buffer, count) && count > 0) {
        got.insert(got.end(), buffer, buffer + count);
        last = std::chrono::steady_clock::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
  }

  static void Transmit(os::ICommPort& port, const Bytes& bytes) {
    for (uint8_t byte : bytes) {
      ASSERT_TRUE(port.TransmitChar(byte));
    }
  }

  CSimulatedLine* line = nullptr;
  std::unique_ptr<CRadioSim> radio;
};

TEST_F(SimulatedLineTest, ThePortNamedByItsNumberReachesTheRadioOneHolderAtATime) {
  EXPECT_EQ(os::SetPortDriver(0, line), -1);
  EXPECT_EQ(os::SetPortDriver(os::kMaxOwnDriverPort + 1, line), -1);
  ASSERT_EQ(os::SetPortDriver(os::kMaxOwnDriverPort, line), 0);
  EXPECT_NE(os::PortDriver().Open("COM255"), nullptr);
  os::SetPortDriver(os::kMaxOwnDriverPort, nullptr);
  std::unique_ptr<os::ICommPort> port = os::PortDriver().Open("\\\\.\\COM23");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(os::PortDriver().Open("COM23"), nullptr);

  Transmit(*port, kFinishFrame);
  Bytes expected = kFinishFrame;
  expected.push_back(kAck);
  EXPECT_EQ(ReadUntilQuiet(*port), expected);
  EXPECT_EQ(radio->FrameLog(), std::vector<Bytes>{kFinishFrame});

  port.reset();
  EXPECT_NE(os::PortDriver().Open("COM23"), nullptr);
}

TEST_F(SimulatedLineTest, QueueCountsAndPurgeSeeWhatTheRadioSent) {
  std::unique_ptr<os::ICommPort> port = os::PortDriver().Open("COM23");
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(port->CanWaitForInput());
  Transmit(*port, kFinishFrame);
  const auto start = std::chrono::steady_clock::now();
  port->WaitForInput(10'000'000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // woken
  ASSERT_TRUE(radio->WaitForFrames(1, 1000));

  // The radio's acknowledgement follows the echo as soon as its thread gets to it.
  os::CommStatus status{};
  uint32_t errors = 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(port->ClearError(&errors, &status));
  } while (status.cbInQue < kFinishFrame.size() + 1 && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(status.cbInQue, kFinishFrame.size() + 1);
  EXPECT_EQ(status.cbOutQue, 0u);
  ASSERT_TRUE(port->Purge(os::kPurgeRxClear));
  ASSERT_TRUE(port->ClearError(nullptr, &status));
  EXPECT_EQ(status.cbInQue, 0u);
}

TEST_F(SimulatedLineTest, ALineTheRadioTookDownFailsEveryCallAndOpensNoMore) {
  std::unique_ptr<os::ICommPort> port = os::PortDriver().Open("COM23");
  ASSERT_NE(port, nullptr);
  radio->ScheduleFault(0, {.kind = FaultKind::kHangUp, .byteIndex = 1});
  // The line may go down while the frame is still going out: the rest is then refused.
  for (const uint8_t byte : kFinishFrame) {
    if (!port->TransmitChar(byte)) {
      break;
    }
  }
  ASSERT_TRUE(radio->WaitForFrames(1, 1000));

  uint8_t byte = 0;
  uint32_t count = 0;
  EXPECT_TRUE(port->Gone());
  EXPECT_FALSE(port->Read(&byte, 1, count));
  EXPECT_FALSE(port->TransmitChar(0x00));
  EXPECT_FALSE(port->ClearError(nullptr, nullptr));
  port.reset();
  EXPECT_EQ(os::PortDriver().Open("COM23"), nullptr);
}

TEST_F(SimulatedLineTest, AWaitForInputEndsWhenTheLineIsTakenDown) {
  std::unique_ptr<os::ICommPort> port = os::PortDriver().Open("COM23");
  ASSERT_NE(port, nullptr);
  std::thread takeDown([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    line->Close();
  });
  const auto start = std::chrono::steady_clock::now();
  port->WaitForInput(10'000'000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // woken
  takeDown.join();
  EXPECT_TRUE(port->Gone());
}

TEST_F(SimulatedLineTest, ACodeplugProgramsTheRadioThroughThePlatform) {
  Bytes image(1000);
  std::iota(image.begin(), image.end(), static_cast<uint8_t>(3));
  CCodeplug codeplug;
  ASSERT_NE(codeplug.StageImage(image.data(), image.size(), 0x2000, kPort), 0);

  {
    const CPlatformLifetime platform;  // on the comm service, as the library's own
    EXPECT_NO_THROW(codeplug.ProgramRadio());
  }

  EXPECT_EQ(radio->Peek(0x2000, image.size()), image);
  EXPECT_EQ(radio->FrameLog().back(), kFinishFrame);
}

}  // namespace
