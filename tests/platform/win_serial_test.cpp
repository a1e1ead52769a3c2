#include "platform/win_serial.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "errors/error.h"
#include "support/raised_error.h"
#include "support/scripted_comm.h"

namespace {

using Strings = std::vector<std::string>;

CCommError CommErrorOf(const std::function<void()>& f) {
  return RaisedError<CCommError>(f);
}

class WinSerialTest : public ::testing::Test {
 protected:
  void OpenAt9600(uint32_t port = 3) {
    Serial.SetParams(9600, 0, 0, 8);
    Serial.OpenPort(port);
  }
  const os::LineSettings& Applied() const { return Comm.StateWrites.back(); }

  CScriptedCommDriver Comm;
  CWinSerial Serial{Comm};
};

TEST_F(WinSerialTest, OpenPortOpensExclusivelyAndAppliesTheSettingsInOrder) {
  OpenAt9600(3);
  EXPECT_EQ(Comm.Calls,
            (Strings{"Open \\\\.\\COM3", "SetTimeouts", "GetState", "SetState", "Purge 0xC"}));
  EXPECT_EQ(Comm.Timeouts.ReadIntervalTimeout, os::kMaxDword);
  EXPECT_EQ(Comm.Timeouts.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(Comm.Timeouts.ReadTotalTimeoutConstant, 0u);
  EXPECT_EQ(Comm.Timeouts.WriteTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(Comm.Timeouts.WriteTotalTimeoutConstant, 0u);
  EXPECT_EQ(Serial.GetPort(), 3u);
  EXPECT_STREQ(Serial.PortName(), "\\\\.\\COM3");
  EXPECT_EQ(Serial.GetBaud(), 9600);
  EXPECT_EQ(Serial.GetCharSize(), 8);
  EXPECT_EQ(Serial.GetParity(), 0);
  EXPECT_EQ(Serial.GetStopBits(), 0);
}

// The device starts with flow control, DTR, odd characters and reserved bits set.
TEST_F(WinSerialTest, OpenPortMakesTheLineRawAndKeepsOnlyWhatItMustKeep) {
  OpenAt9600();
  const os::LineSettings& s = Applied();
  EXPECT_EQ(s.DCBlength, Comm.DeviceState.DCBlength);
  EXPECT_EQ(s.wReserved1, 0xBEEF);
  EXPECT_EQ(s.BaudRate, 9600u);
  EXPECT_EQ(s.ByteSize, 8);
  EXPECT_EQ(s.Parity, os::kNoParity);
  EXPECT_EQ(s.StopBits, os::kOneStopBit);
  EXPECT_EQ(s.fBinary, 1u);
  EXPECT_EQ(s.fParity, 0u);
  uint32_t otherFlags = s.fOutxCtsFlow | s.fOutxDsrFlow | s.fDtrControl | s.fDsrSensitivity |
                        s.fTXContinueOnXoff | s.fOutX | s.fInX | s.fErrorChar | s.fNull |
                        s.fRtsControl | s.fAbortOnError | s.fDummy2;
  EXPECT_EQ(otherFlags, 0u);
  EXPECT_EQ(s.wReserved, 0);
  EXPECT_EQ(s.XonLim, 0);
  EXPECT_EQ(s.XoffLim, 0);
  EXPECT_EQ(s.XonChar, 0);
  EXPECT_EQ(s.XoffChar, 0);
  EXPECT_EQ(s.ErrorChar, 0);
  EXPECT_EQ(s.EvtChar, 0);
  EXPECT_EQ(s.EofChar, 0x0A);
}

struct CodeMapping {
  int32_t parityCode;
  int32_t stopCode;
  uint8_t parity;
  uint32_t fParity;
  uint8_t stopBits;
  int32_t parityRead;
  int32_t stopRead;
};

const CodeMapping kCodeMappings[] = {
    {0, 0, os::kNoParity, 0, os::kOneStopBit, 0, 0},
    {1, 1, os::kOddParity, 1, os::kOne5StopBits, 1, 1},
    {2, 2, os::kEvenParity, 1, os::kTwoStopBits, 2, 2},
    {3, 7, os::kNoParity, 0, os::kOneStopBit, 0, 0},
    {-1, -1, os::kNoParity, 0, os::kOneStopBit, 0, 0},
};

// OpenPort and the setters share the mappings; unknown codes mean none and one.
TEST_F(WinSerialTest, ParityAndStopBitCodesMapTheSameWayOnOpenAndInSetters) {
  for (const CodeMapping& m : kCodeMappings) {
    SCOPED_TRACE(testing::Message() << "parity " << m.parityCode << ", stop " << m.stopCode);
    Serial.SetParams(9600, m.parityCode, m.stopCode, 8);
    Serial.OpenPort(1);
    EXPECT_EQ(Applied().Parity, m.parity);
    EXPECT_EQ(Applied().fParity, m.fParity);
    EXPECT_EQ(Applied().StopBits, m.stopBits);
    EXPECT_EQ(Serial.GetParity(), m.parityRead);
    EXPECT_EQ(Serial.GetStopBits(), m.stopRead);

    OpenAt9600(1);
    Serial.SetParity(m.parityCode);
    Serial.SetStopBits(m.stopCode);
    EXPECT_EQ(Applied().Parity, m.parity);
    EXPECT_EQ(Applied().fParity, m.fParity);
    EXPECT_EQ(Applied().StopBits, m.stopBits);
    EXPECT_EQ(Serial.GetParity(), m.parityRead);
    EXPECT_EQ(Serial.GetStopBits(), m.stopRead);
  }
}

struct OpenFailure {
  bool CScriptedCommDriver::*fails;
  int32_t code;
  const char* text;
  bool handleHeld;
};

const OpenFailure kOpenFailures[] = {
    {&CScriptedCommDriver::OpenFails, 1, "CWinSerial::Open: Unable to open com7", false},
    {&CScriptedCommDriver::SetTimeoutsFails, 12,
     "CWinSerial::OpenPort: SetCommTimeouts returned false", true},
    {&CScriptedCommDriver::GetStateFails, 12, "CWinSerial::OpenPort: GetCommState returned false",
     true},
    {&CScriptedCommDriver::SetStateFails, 12, "CWinSerial::OpenPort: SetCommState returned false",
     true},
};

TEST_F(WinSerialTest, FailedOpenReportsItsStepAndLeavesThePortRecordedUntilClosed) {
  for (const OpenFailure& f : kOpenFailures) {
    SCOPED_TRACE(f.text);
    CScriptedCommDriver comm;
    comm.*f.fails = true;
    CWinSerial serial(comm);
    serial.SetParams(9600, 0, 0, 8);
    CCommError error = CommErrorOf([&] { serial.OpenPort(7); });
    EXPECT_EQ(error.GetErrorCode(), f.code);
    EXPECT_STREQ(error.GetText(), f.text);
    EXPECT_EQ(comm.CountCalls("Purge"), 0u);
    EXPECT_EQ(serial.GetPort(), 7u);
    EXPECT_EQ(comm.PortOpen, f.handleHeld);
    serial.ClosePort();
    EXPECT_EQ(serial.GetPort(), 0u);
    EXPECT_FALSE(comm.PortOpen);
  }
}

// Every 32-bit port number has a name in the device namespace; one that no device answers
// to fails to open like any missing port.
TEST_F(WinSerialTest, EveryPortNumberIsOpenedByItsDeviceName) {
  Serial.SetParams(9600, 0, 0, 8);
  Serial.OpenPort(999999);
  EXPECT_STREQ(Serial.PortName(), "\\\\.\\COM999999");

  Comm.Calls.clear();
  Comm.OpenFails = true;
  CCommError error = CommErrorOf([&] { Serial.OpenPort(4294967295u); });
  EXPECT_EQ(error.GetErrorCode(), 1);
  EXPECT_STREQ(error.GetText(), "CWinSerial::Open: Unable to open com4294967295");
  EXPECT_EQ(Comm.Calls.back(), "Open \\\\.\\COM4294967295");
  EXPECT_EQ(Serial.GetPort(), 4294967295u);
}

TEST_F(WinSerialTest, OpenPortClosesThePortItHoldsFirst) {
  OpenAt9600(3);
  Comm.Calls.clear();
  OpenAt9600(5);
  ASSERT_GE(Comm.Calls.size(), 2u);
  EXPECT_EQ(Comm.Calls[0], "Close");
  EXPECT_EQ(Comm.Calls[1], "Open \\\\.\\COM5");
  EXPECT_EQ(Serial.GetPort(), 5u);
}

TEST_F(WinSerialTest, ClosePortForgetsThePortAndASecondCloseDoesNothing) {
  OpenAt9600(3);
  Serial.ClosePort();
  EXPECT_FALSE(Comm.PortOpen);
  EXPECT_EQ(Serial.GetPort(), 0u);
  EXPECT_STREQ(Serial.PortName(), "");
  Serial.ClosePort();
  EXPECT_EQ(Comm.CountCalls("Close"), 1u);
}

TEST_F(WinSerialTest, DestroyingTheObjectClosesAnOpenPort) {
  {
    CWinSerial serial(Comm);
    serial.SetParams(9600, 0, 0, 8);
    serial.OpenPort(2);
    ASSERT_TRUE(Comm.PortOpen);
  }
  EXPECT_FALSE(Comm.PortOpen);
}

// A setter changes the open port at once, purges both ways, and leaves SetParams alone.
TEST_F(WinSerialTest, SetterAppliesAtOnceAndTheNextOpenRestoresTheStoredSettings) {
  OpenAt9600();
  Serial.SetBaud(300);
  EXPECT_EQ(Serial.GetBaud(), 300);
  EXPECT_EQ(Applied().BaudRate, 300u);
  EXPECT_EQ(Comm.Purges.back(),
            os::kPurgeTxAbort | os::kPurgeRxAbort | os::kPurgeTxClear | os::kPurgeRxClear);
  Serial.SetCharSize(7);
  EXPECT_EQ(Serial.GetCharSize(), 7);
  EXPECT_EQ(Applied().BaudRate, 300u);

  Serial.OpenPort(3);
  EXPECT_EQ(Serial.GetBaud(), 9600);
  EXPECT_EQ(Serial.GetCharSize(), 8);
}

struct SetterFailure {
  const char* text;
  std::function<void(CWinSerial&)> set;
  std::function<int32_t(CWinSerial&)> get;
  int32_t expected;
};

const SetterFailure kSetterFailures[] = {
    {"CWinSerial::SetBaud: SetCommState returned false", [](CWinSerial& s) { s.SetBaud(1200); },
     [](CWinSerial& s) { return s.GetBaud(); }, 1200},
    {"CWinSerial::SetCharSize: SetCommState returned false",
     [](CWinSerial& s) { s.SetCharSize(7); }, [](CWinSerial& s) { return s.GetCharSize(); }, 7},
    {"WinSerial::SetParity: SetCommState returned false", [](CWinSerial& s) { s.SetParity(2); },
     [](CWinSerial& s) { return s.GetParity(); }, 2},
    {"CWinSerial::SetStopBits: SetCommState returned false",
     [](CWinSerial& s) { s.SetStopBits(2); }, [](CWinSerial& s) { return s.GetStopBits(); }, 2},
};

// A refused record keeps the new value (the getter reports it) and nothing is purged.
TEST_F(WinSerialTest, RefusedSetterRaisesItsTextAndKeepsTheNewValueInTheRecord) {
  OpenAt9600();
  Comm.SetStateFails = true;
  for (const SetterFailure& f : kSetterFailures) {
    SCOPED_TRACE(f.text);
    size_t purges = Comm.Purges.size();
    CCommError error = CommErrorOf([&] { f.set(Serial); });
    EXPECT_EQ(error.GetErrorCode(), 12);
    EXPECT_STREQ(error.GetText(), f.text);
    EXPECT_EQ(f.get(Serial), f.expected);
    EXPECT_EQ(Comm.Purges.size(), purges);
  }
}

TEST_F(WinSerialTest, SetterWithoutAnOpenPortFailsLikeARefusedRecord) {
  for (const SetterFailure& f : kSetterFailures) {
    SCOPED_TRACE(f.text);
    CCommError error = CommErrorOf([&] { f.set(Serial); });
    EXPECT_EQ(error.GetErrorCode(), 12);
    EXPECT_STREQ(error.GetText(), f.text);
  }
  EXPECT_TRUE(Comm.Calls.empty());
}

struct CharTimeCase {
  int32_t parity;
  int32_t stopBits;
  int32_t charSize;
  double halfBitsAt9600;
};

TEST_F(WinSerialTest, CharTimeCountsStartDataParityAndStopBits) {
  const CharTimeCase cases[] = {
      {0, 0, 8, 20},  // 10 bits: 1/960 s
      {1, 0, 8, 22}, {2, 0, 8, 22}, {0, 2, 8, 22}, {0, 1, 8, 21}, {2, 2, 7, 22}, {0, 0, 5, 14},
  };
  for (const CharTimeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.parity << "/" << c.stopBits << "/" << c.charSize);
    Serial.SetParams(9600, c.parity, c.stopBits, c.charSize);
    Serial.OpenPort(1);
    EXPECT_DOUBLE_EQ(Serial.CharTime(), c.halfBitsAt9600 * 0.5 / 9600);
  }
  Serial.SetParams(9600, 0, 0, 8);
  Serial.OpenPort(1);
  EXPECT_DOUBLE_EQ(Serial.CharTime(), 1.0 / 960);
  Serial.SetBaud(300);
  EXPECT_DOUBLE_EQ(Serial.CharTime(), 1.0 / 30);
}

}  // namespace
