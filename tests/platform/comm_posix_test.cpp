/*
 * These tests check how a COM number becomes a device path, which names open, and how a device
 * that cannot do serial work fails. SetPortDevice stores a path per port number outside the
 * fixture, and opening a "COMn" name looks it up, both directly through the driver and inside
 * CWinSerial::OpenPort. Since that setting and the environment outlive a test, the destructor
 * clears both for the port under test.
 */
#include "os/comm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "errors/error.h"
#include "platform/win_serial.h"
#include "support/raised_error.h"

namespace {

// The default device number is one lower, so COM41 maps to /dev/ttyS40. The names spelled out
// below must change together with this number.
constexpr unsigned kPort = 41;

// A regular file of its own stands in for a device that is no terminal; /dev/null is
// locked by one test only, since test programs run side by side.
class CommDeviceTest : public ::testing::Test {
 protected:
  CommDeviceTest() {
    // mkstemp overwrites the X's in File with the name it picked, so File must stay a writable
    // array.
    int fd = mkstemp(File);
    EXPECT_GE(fd, 0);
    close(fd);
  }
  ~CommDeviceTest() override {
    std::remove(File);
    os::SetPortDevice(kPort, nullptr);
    unsetenv("ZERVANE_COM41");
  }

  char File[32] = "/tmp/zervane-comm-XXXXXX";
};

TEST_F(CommDeviceTest, PortNameFindsTheSetPathThenTheEnvironmentThenTheSerialDevice) {
  EXPECT_EQ(os::PortDevicePath(kPort), "/dev/ttyS40");
  setenv("ZERVANE_COM41", "/dev/from-environment", 1);
  EXPECT_EQ(os::PortDevicePath(kPort), "/dev/from-environment");
  EXPECT_EQ(os::SetPortDevice(kPort, "/dev/from-host"), 0);
  EXPECT_EQ(os::PortDevicePath(kPort), "/dev/from-host");
  // Null removes only the path set by the host, so the lookup falls back to the variable set
  // above.
  EXPECT_EQ(os::SetPortDevice(kPort, nullptr), 0);
  EXPECT_EQ(os::PortDevicePath(kPort), "/dev/from-environment");

  EXPECT_EQ(os::SetPortDevice(0, "/dev/null"), -1);
  EXPECT_EQ(os::PortDevicePath(0), "");
}

TEST_F(CommDeviceTest, OnlyPlainComNamesOpenWithOrWithoutTheDevicePrefix) {
  os::SetPortDevice(kPort, File);
  // With port 1 mapped to a file that exists, LPT1 can only be refused for its name, not for a
  // missing device.
  os::SetPortDevice(1, File);
  for (const char* name : {"COM0", "COM041", "COM", "com41", "COM41x", "COM99999999999", "LPT1",
                           "\\\\.\\COM0", "\\\\?\\COM41", "\\\\.COM41"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(os::SystemCommDriver().Open(name), nullptr);
  }
  // The returned port is destroyed at the end of this statement, which releases the device before
  // the next open.
  EXPECT_NE(os::SystemCommDriver().Open("COM41"), nullptr);
  EXPECT_NE(os::SystemCommDriver().Open("\\\\.\\COM41"), nullptr);
  os::SetPortDevice(1, nullptr);
}

TEST_F(CommDeviceTest, MissingDeviceCannotBeOpened) {
  os::SetPortDevice(kPort, "/nonexistent/ttyZ0");
  CWinSerial serial;
  serial.SetParams(9600, 0, 0, 8);
  CCommError error = RaisedError<CCommError>([&] { serial.OpenPort(kPort); });
  EXPECT_EQ(error.GetErrorCode(), 1);
  EXPECT_STREQ(error.GetText(), "CWinSerial::Open: Unable to open com41");
  EXPECT_EQ(serial.GetPort(), kPort);
}

// A device that is not a terminal opens, and then fails the first comm call: the time-outs.
TEST_F(CommDeviceTest, DeviceThatIsNoTerminalFailsAtTheTimeouts) {
  // The cast gives both list elements one type; a plain char array would make the deduction
  // conflict.
  for (const char* device : {"/dev/null", static_cast<const char*>(File)}) {
    SCOPED_TRACE(device);
    os::SetPortDevice(kPort, device);
    CWinSerial serial;
    serial.SetParams(9600, 0, 0, 8);
    CCommError error = RaisedError<CCommError>([&] { serial.OpenPort(kPort); });
    EXPECT_EQ(error.GetErrorCode(), 12);
    EXPECT_STREQ(error.GetText(), "CWinSerial::OpenPort: SetCommTimeouts returned false");
  }
}

TEST_F(CommDeviceTest, NonTerminalAndClosedPortsRefuseEveryCommCall) {
  os::SetPortDevice(kPort, File);
  std::unique_ptr<os::ICommPort> file = os::SystemCommDriver().Open("COM41");
  ASSERT_NE(file, nullptr);
  for (os::ICommPort* port : {file.get(), &os::ClosedPort()}) {
    os::LineSettings settings{};
    uint32_t errors = 0;
    os::CommStatus status{};
    // A real terminal accepts this return-at-once form, so the refusal comes from the port, not
    // from the values.
    EXPECT_FALSE(port->SetTimeouts({os::kMaxDword, 0, 0, 0, 0}));
    EXPECT_FALSE(port->GetState(settings));
    EXPECT_FALSE(port->SetState(settings));
    EXPECT_FALSE(port->Purge(os::kPurgeRxClear));
    EXPECT_FALSE(port->ClearError(&errors, &status));
    EXPECT_FALSE(port->TransmitChar(0x55));
  }
}

}  // namespace
