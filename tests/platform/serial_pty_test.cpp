// The serial port on a real pseudo-terminal: the test holds the master side and answers
// from a thread; the library opens the slave side as its "COMn" device.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "codeplug/codeplug.h"
#include "errors/error.h"
#include "os/comm.h"
#include "platform/win_platform.h"
#include "pseudo_terminal.h"
#include "support/radio_link.h"
#include "support/raised_error.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr unsigned kPort = 9;

// The far end of the line: runs a behaviour on the master side until stopped.
class CFarEnd {
 public:
  using Behaviour = std::function<void(CPseudoTerminal&, const std::atomic<bool>& stop)>;

  CFarEnd(CPseudoTerminal& pty, Behaviour behaviour)
      : m_thread([&pty, behaviour, this] { behaviour(pty, m_stop); }) {}
  ~CFarEnd() {
    m_stop = true;
    m_thread.join();
  }

  // Every byte goes straight back, as on the single-wire bus; what came is kept.
  static Behaviour Echo(Bytes& heard, std::mutex& lock) {
    return [&heard, &lock](CPseudoTerminal& pty, const std::atomic<bool>& stop) {
      uint8_t buffer[64];
      while (!stop) {
        size_t got = pty.ReadSome(buffer, sizeof buffer, 5);
        if (got > 0) {
          pty.WriteAll(buffer, got);
          std::lock_guard<std::mutex> guard(lock);
          heard.insert(heard.end(), buffer, buffer + got);
        }
      }
    };
  }

  // Sends the bytes after a pause, then stays silent.
  static Behaviour SendAfter(Bytes bytes, std::chrono::milliseconds pause) {
    return [bytes, pause](CPseudoTerminal& pty, const std::atomic<bool>&) {
      std::this_thread::sleep_for(pause);
      pty.WriteAll(bytes.data(), bytes.size());
    };
  }

 private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

class SerialPtyTest : public ::testing::Test {
 protected:
  SerialPtyTest() {
    os::SetPortDevice(kPort, Pty.SlavePath().c_str());
    Serial = Platform.AcquireSerial();
    Serial->SetParams(9600, 0, 0, 8);
  }
  ~SerialPtyTest() override {
    Platform.ReleaseSerial();
    os::SetPortDevice(kPort, nullptr);
  }

  termios SlaveSettings() {
    termios settings{};
    EXPECT_EQ(tcgetattr(Pty.MasterFd(), &settings), 0);  // the master reports the slave's
    return settings;
  }

  // What the library sent, up to count bytes, waiting as long as they keep coming.
  Bytes ReadFromMaster(size_t count) {
    Bytes got(count);
    size_t have = 0;
    while (have < count) {
      size_t more = Pty.ReadSome(got.data() + have, count - have, 1000);
      if (more == 0) {
        break;
      }
      have += more;
    }
    got.resize(have);
    return got;
  }

  CPseudoTerminal Pty;
  CPlatformLifetime Lifetime;
  CWinPlatform& Platform = Lifetime.Platform();
  CSerial* Serial = nullptr;
  const Bytes Frame = {0xFF, 0x17, 0x00, 0x24, 0x00, 0x10, 0x00, 0xDE, 0xAD, 0xBE, 0xEF, 0x42};
};

// The slave starts cooked, with flow control and hang-up on close: the open undoes all.
TEST_F(SerialPtyTest, OpenPortMakesTheLineRaw9600EightNoneOne) {
  termios cooked = SlaveSettings();
  cooked.c_iflag |= ICRNL | IXON | BRKINT | ISTRIP;
  cooked.c_oflag |= OPOST;
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cooked.c_cflag |= HUPCL | CSTOPB;
  cfsetospeed(&cooked, B1200);
  cfsetispeed(&cooked, B1200);
  ASSERT_EQ(tcsetattr(Pty.MasterFd(), TCSANOW, &cooked), 0);

  Serial->OpenPort(kPort);
  termios t = SlaveSettings();
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(cfgetispeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | HUPCL | CRTSCTS), 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | BRKINT | ISTRIP | PARMRK | INPCK), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  EXPECT_EQ(Serial->GetBaud(), 9600);
  EXPECT_EQ(Serial->GetCharSize(), 8);
  EXPECT_EQ(Serial->GetParity(), 0);
  EXPECT_EQ(Serial->GetStopBits(), 0);
}

TEST_F(SerialPtyTest, PortIsHeldExclusivelyUntilClosed) {
  Serial->OpenPort(kPort);
  CWinSerial second;
  second.SetParams(9600, 0, 0, 8);
  CCommError error = RaisedError<CCommError>([&] { second.OpenPort(kPort); });
  EXPECT_EQ(error.GetErrorCode(), 1);
  EXPECT_STREQ(error.GetText(), "CWinSerial::Open: Unable to open com9");

  Serial->ClosePort();
  EXPECT_NO_THROW(second.OpenPort(kPort));
  second.ClosePort();
  EXPECT_NO_THROW(Serial->OpenPort(kPort));  // and back again: nothing stays locked
}

TEST_F(SerialPtyTest, WriteWithEchoSucceedsWhenTheFarEndEchoes) {
  Serial->OpenPort(kPort);
  Serial->EchoExpected = true;
  Bytes heard;
  std::mutex lock;
  {
    CFarEnd farEnd(Pty, CFarEnd::Echo(heard, lock));
    Serial->Write(Frame.data(), static_cast<uint32_t>(Frame.size()), 3000);
    Serial->Write(Frame.data(), static_cast<uint32_t>(Frame.size()), 3000);
  }
  Bytes twice = Frame;
  twice.insert(twice.end(), Frame.begin(), Frame.end());
  EXPECT_EQ(heard, twice);
}

TEST_F(SerialPtyTest, WriteWithEchoFailsFromTheEchoReadWhenNothingComesBack) {
  Serial->OpenPort(kPort);
  Serial->EchoExpected = true;
  CCommError error = RaisedError<CCommError>(
      [&] { Serial->Write(Frame.data(), static_cast<uint32_t>(Frame.size()), 200); });
  EXPECT_EQ(error.GetErrorCode(), 2);
  EXPECT_STREQ(error.GetText(), "CWinSerial::WaitForBytesUnless: No data received when timeout");
  EXPECT_EQ(ReadFromMaster(Frame.size()), Frame);
}

TEST_F(SerialPtyTest, SilentLineEndsTheWaitWithCodeTwo) {
  Serial->OpenPort(kPort);
  CCommError error = RaisedError<CCommError>([&] { Serial->WaitForBytesUnless(1, 110); });
  EXPECT_EQ(error.GetErrorCode(), 2);
  EXPECT_STREQ(error.GetText(), "CWinSerial::WaitForBytesUnless: No data received when timeout");
}

TEST_F(SerialPtyTest, LineThatFallsSilentAfterTwoOfFourBytesEndsWithCodeThree) {
  Serial->OpenPort(kPort);
  CCommError error = RaisedError<CCommError>([&] {
    CFarEnd farEnd(Pty, CFarEnd::SendAfter({0x50, 0x84}, std::chrono::milliseconds(0)));
    Serial->WaitForBytesUnless(4, 400);
  });
  EXPECT_EQ(error.GetErrorCode(), 3);
  EXPECT_STREQ(error.GetText(), "CWinSerial::WaitForBytesUnless: Timeout after receiving 2 bytes");
}

TEST_F(SerialPtyTest, ReadWaitsForTheBytesAndTakesThem) {
  Serial->OpenPort(kPort);
  CFarEnd farEnd(Pty, CFarEnd::SendAfter({0x50, 0x84, 0x01}, std::chrono::milliseconds(20)));
  uint8_t buffer[3] = {};
  Serial->Read(buffer, 3, 2000);
  EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x50, 0x84, 0x01}));
}

TEST_F(SerialPtyTest, ProbeHearsTheRadioAt300BaudAndRestores9600) {
  Serial->OpenPort(kPort);
  {
    CFarEnd farEnd(Pty, CFarEnd::SendAfter({0xE0}, std::chrono::milliseconds(100)));
    EXPECT_TRUE(Serial->ProbeAt300Baud(2000));
  }
  termios t = SlaveSettings();
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(Serial->GetBaud(), 9600);
}

// A pseudo-terminal carries no parity bit and keeps 8 data bits whatever it is asked. The
// refused setting leaves the line as it was, input parity checking included; only the
// settings record keeps the declined value.
TEST_F(SerialPtyTest, SettingTheDeviceDeclinesFailsWithCodeTwelve) {
  Serial->OpenPort(kPort);
  Serial->SetBaud(300);
  const termios before = SlaveSettings();
  EXPECT_EQ(cfgetospeed(&before), B300);
  CCommError error = RaisedError<CCommError>([&] { Serial->SetParity(2); });
  EXPECT_EQ(error.GetErrorCode(), 12);
  EXPECT_STREQ(error.GetText(), "WinSerial::SetParity: SetCommState returned false");
  EXPECT_EQ(Serial->GetParity(), 2);
  const termios after = SlaveSettings();
  EXPECT_EQ(after.c_iflag & INPCK, 0u);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(cfgetospeed(&after), B300);
}

// The far end takes the line down: while a write awaits its echo, and while a read waits
// for a reply. The transfer fails with the port's own code instead of its time-out, so
// does every later one, and the port still closes.
TEST_F(SerialPtyTest, ALineThatGoesDownFailsTheTransferAndEveryLaterOneWithCode13) {
  const CFarEnd::Behaviour echoFourThenHangUp = [](CPseudoTerminal& pty, const auto&) {
    uint8_t buffer[4];
    size_t got = 0;
    while (got < sizeof buffer) {
      got += pty.ReadSome(buffer + got, sizeof buffer - got, 1000);
    }
    pty.WriteAll(buffer, got);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pty.Close();
  };
  const CFarEnd::Behaviour hangUpSoon = [](CPseudoTerminal& pty, const auto&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pty.Close();
  };
  const struct {
    const char* name;
    CFarEnd::Behaviour farEnd;
    std::function<void(CSerial&)> transfer;
  } cases[] = {
      {"awaiting the echo", echoFourThenHangUp,
       [&](CSerial& serial) {
         serial.EchoExpected = true;
         serial.Write(Frame.data(), static_cast<uint32_t>(Frame.size()), 5000);
       }},
      {"awaiting a reply", hangUpSoon,
       [](CSerial& serial) {
         uint8_t byte = 0;
         serial.Read(&byte, 1, 5000);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPseudoTerminal pty;
    os::SetPortDevice(kPort, pty.SlavePath().c_str());
    Serial->OpenPort(kPort);
    CCommError error = RaisedError<CCommError>([&] {
      CFarEnd farEnd(pty, c.farEnd);
      c.transfer(*Serial);
    });
    EXPECT_EQ(error.GetErrorCode(), kPortGoneError);
    EXPECT_NE(std::string(error.GetText()).find(kPortGoneText), std::string::npos)
        << error.GetText();

    uint8_t byte = 0;
    const std::function<void()> later[] = {
        [&] { Serial->PurgeInput(); },
        [&] { Serial->Write(Frame.data(), 4, 5000); },
        [&] { Serial->Read(&byte, 1, 5000); },
    };
    for (const auto& transfer : later) {
      EXPECT_EQ(RaisedError<CCommError>(transfer).GetErrorCode(), kPortGoneError);
    }
    EXPECT_NO_THROW(Serial->ClosePort());
    EXPECT_EQ(Serial->GetPort(), 0u);
  }
}

// The simulated radio hangs up in the middle of a frame while a codeplug is read back: the
// read fails as a communication error, nothing more reaches the line, and the session has
// given the port back.
TEST(PortGoneRadioTest, ARadioThatHangsUpMidFrameEndsTheReadAndTheSessionGivesThePortBack) {
  CRadioLink link;
  link.Radio.ScheduleFault(5, {.kind = FaultKind::kHangUp, .byteIndex = 3});
  CCodeplug codeplug;
  codeplug.SetLinkPort(CRadioLink::kPort, 1);
  codeplug.SetLayoutFormat(0, 4096);
  CGenError error = RaisedError<CGenError>([&] { codeplug.ReadFromRadio(); });
  EXPECT_EQ(error.GetErrorCode(), 3);
  EXPECT_FALSE(link.Radio.LineUp());
  EXPECT_EQ(link.Radio.FrameCount(), 6u);
  CSerial* serial = link.Platform.AcquireSerial();
  ASSERT_NE(serial, nullptr);
  EXPECT_EQ(serial->GetPort(), 0u);
  link.Platform.ReleaseSerial();
}

TEST(PlatformUnloadPtyTest, UnloadingClosesTheOpenPort) {
  CPseudoTerminal pty;
  os::SetPortDevice(kPort, pty.SlavePath().c_str());
  CPlatform* saved = g_pPlatform;
  PlatformLoadStep();
  g_pPlatform = GetPlatform();
  CSerial* serial = g_pPlatform->AcquireSerial();
  serial->SetParams(9600, 0, 0, 8);
  serial->OpenPort(kPort);

  int probe = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);  // the library holds the port
  PlatformUnloadStep();
  EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0);  // and let it go
  close(probe);

  g_pPlatform = saved;
  PlatformLoadStep();
  os::SetPortDevice(kPort, nullptr);
}

}  // namespace
