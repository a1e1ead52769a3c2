// The POSIX comm driver on a real pseudo-terminal, below the serial port class.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "os/comm.h"
#include "os/posix/comm.h"
#include "pseudo_terminal.h"

namespace {

constexpr unsigned kPort = 12;

class CommPtyTest : public ::testing::Test {
 protected:
  CommPtyTest() {
    os::SetPortDevice(kPort, Pty.SlavePath().c_str());
    Port = os::SystemCommDriver().Open("COM12");
  }
  ~CommPtyTest() override { os::SetPortDevice(kPort, nullptr); }

  // The settings the library applies: 9600 8N1, binary, nothing else.
  os::LineSettings RawSettings() {
    os::LineSettings s{};
    EXPECT_TRUE(Port->GetState(s));
    s.BaudRate = 9600;
    s.ByteSize = 8;
    s.Parity = os::kNoParity;
    s.StopBits = os::kOneStopBit;
    s.fParity = 0;
    s.fBinary = 1;
    s.fOutxCtsFlow = s.fOutX = s.fInX = 0;
    s.fDtrControl = os::kDtrControlDisable;
    s.fRtsControl = os::kRtsControlDisable;
    return s;
  }

  // Waits until the slave has count bytes waiting; the line hands them on asynchronously.
  uint32_t WaitForInput(uint32_t count) {
    os::CommStatus status{};
    for (int tries = 0; tries < 1000; ++tries) {
      uint32_t errors = 0xFFFF;
      EXPECT_TRUE(Port->ClearError(&errors, &status));
      EXPECT_EQ(errors, 0u);  // a pseudo-terminal keeps no error counters
      if (status.cbInQue >= count) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(status.cbOutQue, 0u);
    return status.cbInQue;
  }

  CPseudoTerminal Pty;
  std::unique_ptr<os::ICommPort> Port;
};

struct SettingCase {
  const char* name;
  std::function<void(os::LineSettings&)> change;
  bool accepted;
};

// The driver runs the line raw; what it cannot carry out it refuses instead of ignoring.
TEST_F(CommPtyTest, SetStateTakesRawLineSettingsAndRefusesTheRest) {
  ASSERT_NE(Port, nullptr);
  const SettingCase cases[] = {
      {"raw 9600 8N1", [](os::LineSettings&) {}, true},
      {"300 baud", [](os::LineSettings& s) { s.BaudRate = 300; }, true},
      {"two stop bits", [](os::LineSettings& s) { s.StopBits = os::kTwoStopBits; }, true},
      {"DTR and RTS on", [](os::LineSettings& s) { s.fDtrControl = s.fRtsControl = 1; }, true},
      {"unknown baud", [](os::LineSettings& s) { s.BaudRate = 12345; }, false},
      {"9 data bits", [](os::LineSettings& s) { s.ByteSize = 9; }, false},
      {"mark parity", [](os::LineSettings& s) { s.Parity = 3; }, false},
      {"1.5 stop bits with 8 data bits", [](os::LineSettings& s) { s.StopBits = 1; }, false},
      {"text mode", [](os::LineSettings& s) { s.fBinary = 0; }, false},
      {"CTS flow control", [](os::LineSettings& s) { s.fOutxCtsFlow = 1; }, false},
      {"XON/XOFF", [](os::LineSettings& s) { s.fOutX = 1; }, false},
      {"DTR handshake", [](os::LineSettings& s) { s.fDtrControl = 2; }, false},
      {"error replacement", [](os::LineSettings& s) { s.fErrorChar = 1; }, false},
  };
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(c.name);
    os::LineSettings s = RawSettings();
    c.change(s);
    EXPECT_EQ(Port->SetState(s), c.accepted);
    if (c.accepted) {
      os::LineSettings read{};
      ASSERT_TRUE(Port->GetState(read));
      EXPECT_EQ(read.BaudRate, s.BaudRate);
      EXPECT_EQ(read.StopBits, s.StopBits);
    }
  }
}

TEST_F(CommPtyTest, BytesGoOutOneAtATimeAndArrivingBytesAreReadWithoutWaiting) {
  ASSERT_NE(Port, nullptr);
  ASSERT_TRUE(Port->SetTimeouts({os::kMaxDword, 0, 0, 0, 0}));
  EXPECT_FALSE(Port->SetTimeouts({0, 0, 100, 0, 0}));  // only the return-at-once form
  ASSERT_TRUE(Port->SetState(RawSettings()));

  uint8_t buffer[8] = {};
  uint32_t got = 99;
  EXPECT_TRUE(Port->Read(buffer, sizeof buffer, got));  // nothing there: no failure
  EXPECT_EQ(got, 0u);

  EXPECT_TRUE(Port->TransmitChar(0x0D));  // not turned into CR LF
  EXPECT_TRUE(Port->TransmitChar(0x7E));
  uint8_t sent[2] = {};
  EXPECT_EQ(Pty.ReadSome(sent, 2, 1000) + Pty.ReadSome(sent + 1, 1, 50), 2u);
  EXPECT_EQ(sent[0], 0x0D);
  EXPECT_EQ(sent[1], 0x7E);

  const uint8_t incoming[] = {0x03, 0x0D, 0x11, 0x13};  // ^C, CR, XON, XOFF stay plain bytes
  ASSERT_TRUE(Pty.WriteAll(incoming, sizeof incoming));
  EXPECT_EQ(WaitForInput(4), 4u);
  EXPECT_TRUE(Port->Read(buffer, sizeof buffer, got));
  ASSERT_EQ(got, 4u);
  EXPECT_EQ(std::memcmp(buffer, incoming, 4), 0);

  ASSERT_TRUE(Pty.WriteAll(incoming, sizeof incoming));
  EXPECT_EQ(WaitForInput(4), 4u);
  EXPECT_TRUE(Port->Purge(os::kPurgeRxAbort | os::kPurgeRxClear));
  EXPECT_EQ(WaitForInput(0), 0u);
}

// A wait takes what has arrived off the line, so that it sleeps until more comes; those
// bytes are counted, read before later ones, and dropped by a purge like the rest.
TEST_F(CommPtyTest, InputTakenByAWaitIsCountedReadInOrderAndPurged) {
  ASSERT_NE(Port, nullptr);
  ASSERT_TRUE(Port->SetState(RawSettings()));
  ASSERT_TRUE(Port->CanWaitForInput());
  const uint8_t first[] = {0x01, 0x02, 0x03};
  const uint8_t later[] = {0x04, 0x05};
  ASSERT_TRUE(Pty.WriteAll(first, sizeof first));
  EXPECT_EQ(WaitForInput(3), 3u);
  Port->WaitForInput(1000000);  // returns at once: the bytes came after the last look
  ASSERT_TRUE(Pty.WriteAll(later, sizeof later));
  EXPECT_EQ(WaitForInput(5), 5u);

  uint8_t buffer[8] = {};
  uint32_t got = 0;
  EXPECT_TRUE(Port->Read(buffer, 2, got));
  EXPECT_EQ(got, 2u);
  EXPECT_TRUE(Port->Read(buffer + 2, 6, got));
  ASSERT_EQ(got, 3u);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5),
            (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0x05}));

  ASSERT_TRUE(Pty.WriteAll(first, sizeof first));
  EXPECT_EQ(WaitForInput(3), 3u);
  Port->WaitForInput(1000000);
  EXPECT_TRUE(Port->Purge(os::kPurgeRxAbort | os::kPurgeRxClear));
  EXPECT_EQ(WaitForInput(0), 0u);
  EXPECT_FALSE(Port->Gone());
}

}  // namespace

namespace {

TEST_F(CommPtyTest, AFailedOpenKeepsItsCauseAndTheDevice) {
  ASSERT_NE(Port, nullptr);
  EXPECT_EQ(os::LastOpenFailure().cause, os::OpenFailureCause::kNone);

  // The port is ours: a second open is refused as busy.
  EXPECT_EQ(os::SystemCommDriver().Open("COM12"), nullptr);
  const os::OpenFailure busy = os::LastOpenFailure();
  EXPECT_EQ(busy.cause, os::OpenFailureCause::kBusy);
  EXPECT_EQ(busy.device, Pty.SlavePath());

  os::SetPortDevice(13, "/dev/zervane-no-such-device");
  EXPECT_EQ(os::SystemCommDriver().Open("COM13"), nullptr);
  const os::OpenFailure missing = os::LastOpenFailure();
  os::SetPortDevice(13, nullptr);
  EXPECT_EQ(missing.cause, os::OpenFailureCause::kNoDevice);
  EXPECT_EQ(missing.device, "/dev/zervane-no-such-device");
  EXPECT_EQ(missing.systemError, ENOENT);
}

// The system's calls on a real terminal, except where told to answer as a pulled USB serial
// adapter does: reads failing with an error, a poll woken with given events only.
class CPulledAdapterCalls final : public os::IDescriptorCalls {
 public:
  ssize_t Read(int fd, void* buffer, size_t count) override {
    if (ReadError != 0) {
      errno = ReadError;
      return -1;
    }
    return os::SystemDescriptorCalls().Read(fd, buffer, count);
  }
  int Poll(pollfd* fds, nfds_t count, const timespec* span) override {
    if (PollEvents != 0) {
      fds[0].revents = PollEvents;
      return 1;
    }
    return os::SystemDescriptorCalls().Poll(fds, count, span);
  }

  int ReadError = 0;
  short PollEvents = 0;
};

TEST(CommPulledAdapterTest, AReadFailingWithEioOrAWaitWokenByAHangUpAloneMeansThePortHasGone) {
  struct Case {
    const char* name;
    int readError;
    short pollEvents;
    bool waits;
  };
  const Case cases[] = {
      {"a read fails with EIO", EIO, 0, false},
      {"a wait is woken by POLLHUP alone", EAGAIN, POLLHUP, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPseudoTerminal pty;
    os::SetPortDevice(14, pty.SlavePath().c_str());
    CPulledAdapterCalls calls;
    os::CPosixCommDriver driver(calls);
    std::unique_ptr<os::ICommPort> port = driver.Open("COM14");
    os::SetPortDevice(14, nullptr);
    ASSERT_NE(port, nullptr);
    calls.ReadError = c.readError;
    calls.PollEvents = c.pollEvents;
    uint8_t byte = 0;
    uint32_t got = 0;
    if (c.waits) {
      port->WaitForInput(1000);
    } else {
      EXPECT_FALSE(port->Read(&byte, 1, got));
    }
    EXPECT_TRUE(port->Gone());
    EXPECT_FALSE(port->TransmitChar(0x55));
  }
}

}  // namespace
