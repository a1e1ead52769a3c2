// WriteToRadio as a host calls it: the shared library loaded with dlopen, the simulated
// radio on a pseudo-terminal that "COM7" is pointed at.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "radio_sim.h"
#include "sbep/sbep_message.h"
#include "zervane/zervane.h"

namespace {

using Frame = std::vector<uint8_t>;

constexpr int32_t kPort = 7;

struct HostLibrary {
  void* handle = nullptr;
  decltype(&WriteToRadio) writeToRadio = nullptr;
  decltype(&ZervaneSetMessageHandler) setMessageHandler = nullptr;
  decltype(&ZervaneSetPortDevice) setPortDevice = nullptr;
};

HostLibrary g_library;

struct ShownMessage {
  std::string text;
  unsigned style;
  bool portFree;
};

// Whether nobody holds the port: the library locks the device while it has it open.
bool PortIsFree(const std::string& device) {
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

Frame Bytes(std::initializer_list<uint8_t> bytes) {
  return Frame(bytes);
}

Frame WriteFrame(uint32_t address, const uint8_t* data, size_t count) {
  Frame payload{static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                static_cast<uint8_t>(address)};
  payload.insert(payload.end(), data, data + count);
  CSbepMessage message;
  message.Build(0x17, payload.data(), static_cast<uint16_t>(payload.size()), CSbepMessage::kLong);
  const std::span<const uint8_t> frame = message.FrameBytes();
  return Frame(frame.begin(), frame.end());
}

const Frame kTestmodeFrame = Bytes({0xF4, 0x22, 0x00, 0x00, 0x00, 0xE9});
const Frame kFinishFrame = Bytes({0xF1, 0x10, 0xFE});

class WriteToRadioTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_library.handle = dlopen(ZERVANE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(g_library.handle, nullptr) << dlerror();
    g_library.writeToRadio =
        reinterpret_cast<decltype(&WriteToRadio)>(dlsym(g_library.handle, "WriteToRadio"));
    g_library.setMessageHandler = reinterpret_cast<decltype(&ZervaneSetMessageHandler)>(
        dlsym(g_library.handle, "ZervaneSetMessageHandler"));
    g_library.setPortDevice = reinterpret_cast<decltype(&ZervaneSetPortDevice)>(
        dlsym(g_library.handle, "ZervaneSetPortDevice"));
  }

  static void TearDownTestSuite() {
    // Unloading runs the library's unload step, which destroys its platform object.
    if (g_library.handle != nullptr) {
      EXPECT_EQ(dlclose(g_library.handle), 0);
    }
    g_library = HostLibrary{};
  }

  void SetUp() override {
    ASSERT_NE(g_library.writeToRadio, nullptr);
    ASSERT_NE(g_library.setMessageHandler, nullptr);
    ASSERT_NE(g_library.setPortDevice, nullptr);
    m_radio.Start();
    ASSERT_EQ(g_library.setPortDevice(kPort, m_radio.SlavePath().c_str()), 0);
    g_library.setMessageHandler(&WriteToRadioTest::Capture, this);
  }

  void TearDown() override {
    g_library.setMessageHandler(nullptr, nullptr);
    m_radio.Stop();
  }

  static int Capture(void* context, const char* text, unsigned style) {
    auto* self = static_cast<WriteToRadioTest*>(context);
    self->m_messages.push_back({text, style, PortIsFree(self->m_radio.SlavePath())});
    return ZERVANE_IDOK;
  }

  int32_t Write(const std::vector<uint8_t>& image, int32_t start, int32_t port = kPort) {
    ZervaneByteArray array{nullptr, const_cast<uint8_t*>(image.data()),
                           static_cast<intptr_t>(image.size()), static_cast<intptr_t>(image.size()),
                           0};
    int32_t result = -1;
    g_library.writeToRadio(port, start, &array, &result);
    return result;
  }

  static std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> image(size);
    std::iota(image.begin(), image.end(), static_cast<uint8_t>(1));
    return image;
  }

  CRadioSim m_radio;
  std::vector<ShownMessage> m_messages;
};

TEST_F(WriteToRadioTest, WritesPaddedPiecesBetweenTestmodeAndClosingFrames) {
  const std::vector<uint8_t> image = Pattern(100);
  const std::vector<uint8_t> hostCopy = image;

  ASSERT_EQ(Write(image, 0x1000), 1);

  uint8_t last[32] = {};
  std::copy(image.begin() + 96, image.end(), last);
  const std::vector<Frame> expected = {
      kTestmodeFrame,
      WriteFrame(0x1000, image.data(), 32),
      WriteFrame(0x1020, image.data() + 32, 32),
      WriteFrame(0x1040, image.data() + 64, 32),
      WriteFrame(0x1060, last, 32),
      kFinishFrame,
  };
  EXPECT_EQ(m_radio.FrameLog(), expected);
  EXPECT_EQ(m_radio.Peek(0x1000, 100), image);
  EXPECT_EQ(m_radio.Peek(0x1064, 28), std::vector<uint8_t>(28, 0));
  EXPECT_TRUE(m_messages.empty());
  EXPECT_EQ(image, hostCopy);
}

TEST_F(WriteToRadioTest, WholePiecesNeedNoPaddingAndAnEmptyImageOnlyFramesTheSession) {
  const std::vector<uint8_t> image = Pattern(64);
  ASSERT_EQ(Write(image, 0x020000), 1);
  EXPECT_EQ(m_radio.FrameLog(),
            (std::vector<Frame>{kTestmodeFrame, WriteFrame(0x020000, image.data(), 32),
                                WriteFrame(0x020020, image.data() + 32, 32), kFinishFrame}));
  EXPECT_EQ(m_radio.Peek(0x020040, 1), std::vector<uint8_t>{0xFF});

  m_radio.ClearLog();
  ASSERT_EQ(Write({}, 0x1000), 1);
  EXPECT_EQ(m_radio.FrameLog(), (std::vector<Frame>{kTestmodeFrame, kFinishFrame}));
  EXPECT_TRUE(m_messages.empty());
}

TEST_F(WriteToRadioTest, ARadioThatRefusesTestModeIsProgrammedAllTheSame) {
  m_radio.FaultOpcode(0x22, Fault{FaultKind::kNack});
  const std::vector<uint8_t> image = Pattern(40);
  ASSERT_EQ(Write(image, 0x2000), 1);
  EXPECT_EQ(m_radio.Peek(0x2000, 40), image);
  EXPECT_EQ(m_radio.FrameLog().back(), kFinishFrame);
  EXPECT_TRUE(m_messages.empty());
}

TEST_F(WriteToRadioTest, ANegativeAcknowledgementIsRetried) {
  m_radio.ScheduleFault(1, Fault{FaultKind::kNack});  // the first write request
  const std::vector<uint8_t> image = Pattern(32);
  ASSERT_EQ(Write(image, 0x3000), 1);
  const std::vector<Frame> log = m_radio.FrameLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1], log[2]);
  EXPECT_EQ(m_radio.Peek(0x3000, 32), image);
  EXPECT_TRUE(m_messages.empty());
}

TEST_F(WriteToRadioTest, APortWithoutDeviceIsReportedAndNothingIsSent) {
  ASSERT_EQ(g_library.setPortDevice(kPort + 1, "/nonexistent/zervane-tty"), 0);
  EXPECT_EQ(Write(Pattern(10), 0x1000, kPort + 1), 0);
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0].text, "Unable to open communication port");
  EXPECT_EQ(m_messages[0].style, unsigned{ZERVANE_MB_ICONEXCLAMATION | ZERVANE_MB_OK});
  EXPECT_EQ(m_radio.FrameCount(), 0u);
}

TEST_F(WriteToRadioTest, AWriteWithoutGoodReplyFailsAfterThePortIsGivenBack) {
  m_radio.FaultOpcode(0x17, Fault{FaultKind::kSilent});
  EXPECT_EQ(Write(Pattern(50), 0x1000), 0);
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0].text, "General communication error while programming codeplug");
  EXPECT_EQ(m_messages[0].style, unsigned{ZERVANE_MB_ICONEXCLAMATION | ZERVANE_MB_OK});
  EXPECT_TRUE(m_messages[0].portFree);
  // Four attempts at the first piece, then the session ends without a closing request.
  const std::vector<Frame> log = m_radio.FrameLog();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], kTestmodeFrame);
  EXPECT_EQ(log[4], log[1]);
}

TEST_F(WriteToRadioTest, AnImageReachingPastTheLastAddressIsRefusedWithNothingSent) {
  // The padded image must fit below 0x1000000: a request carries 24 address bits, and the
  // bytes past the top would overwrite the bottom of the radio's memory.
  struct Case {
    int32_t start;
    size_t size;
    const char* text;
  };
  const Case cases[] = {
      {0xFFFFF0, 20, "Codeplug at 0xFFFFF0-0x100000F goes past the radio's last address 0xFFFFFF"},
      {0xFFF800, 4096,
       "Codeplug at 0xFFF800-0x10007FF goes past the radio's last address 0xFFFFFF"},
      {-32, 1, "Codeplug at 0xFFFFFFE0-0xFFFFFFFF goes past the radio's last address 0xFFFFFF"},
  };
  for (const Case& c : cases) {
    m_messages.clear();
    EXPECT_EQ(Write(Pattern(c.size), c.start), 0) << c.text;
    ASSERT_EQ(m_messages.size(), 1u) << c.text;
    EXPECT_EQ(m_messages[0].text, c.text);
    EXPECT_EQ(m_messages[0].style, unsigned{ZERVANE_MB_ICONEXCLAMATION | ZERVANE_MB_OK});
    EXPECT_TRUE(m_messages[0].portFree);
    EXPECT_EQ(m_radio.FrameCount(), 0u) << c.text;
  }
  // Ending at the last address is fine.
  m_messages.clear();
  ASSERT_EQ(Write(Pattern(20), 0xFFFFE0), 1);
  EXPECT_EQ(m_radio.FrameLog().size(), 3u);
  EXPECT_TRUE(m_messages.empty());
}

TEST_F(WriteToRadioTest, AnUnreadableHostArrayStagesNothing) {
  ZervaneByteArray array{nullptr, nullptr, 5, 5, 0};
  int32_t result = -1;
  g_library.writeToRadio(kPort, 0x1000, &array, &result);
  EXPECT_EQ(result, 0);
  array.Count = -1;
  g_library.writeToRadio(kPort, 0x1000, &array, &result);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(m_messages.empty());
  EXPECT_EQ(m_radio.FrameCount(), 0u);
}

TEST(SharedLibrary, ExportsOnlyTheHostInterface) {
  void* handle = dlopen(ZERVANE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_NE(dlsym(handle, "WriteToRadio"), nullptr);
  EXPECT_NE(dlsym(handle, "ZervaneSetPortDevice"), nullptr);
  EXPECT_NE(dlsym(handle, "ZervaneSetMessageHandler"), nullptr);
  EXPECT_EQ(dlsym(handle, "g_pPlatform"), nullptr);
  EXPECT_EQ(dlsym(handle, "_ZN9CCodeplug12ProgramRadioEv"), nullptr);
  dlclose(handle);
}

}  // namespace
