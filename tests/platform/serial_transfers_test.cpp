#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "errors/error.h"
#include "platform/win_serial.h"
#include "support/raised_error.h"
#include "support/scripted_win_platform.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A port opened at 9600 baud 8N1 on the scripted platform; a character time is 1/960 s
// and the scripted clock moves one microsecond per query.
class SerialTransfersTest : public ::testing::Test {
 protected:
  SerialTransfersTest() : Serial(*Scripted.Platform.AcquireSerial()) {
    Serial.SetParams(9600, 0, 0, 8);
    Serial.OpenPort(1);
    Comm.Calls.clear();
    Comm.Purges.clear();
  }

  // The I/O timer is back with the platform: somebody else can take it.
  bool IoTimerIsFree() {
    CTimerCtrl* timer = g_pPlatform->AcquireIoTimer();
    if (timer != nullptr) {
      g_pPlatform->ReleaseIoTimer();
    }
    return timer != nullptr;
  }

  size_t IndexOfCall(const std::string& call) const {
    for (size_t i = 0; i < Comm.Calls.size(); ++i) {
      if (Comm.Calls[i] == call) {
        return i;
      }
    }
    return Comm.Calls.size();
  }

  CScriptedWinPlatform Scripted;
  CScriptedCommDriver& Comm = Scripted.Comm;
  CSerial& Serial;
  const Bytes Frame = {0xFF, 0x17, 0x00, 0x24, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
};

struct LineErrorCase {
  uint32_t flags;
  int32_t code;
  const char* text;
};

// Several flags at once: the first row of the table that matches names the error. A failed
// read without any flag would leave the buffer unfilled, so it is an unknown I/O error.
TEST_F(SerialTransfersTest, FailedReadRaisesTheFirstLineErrorInTableOrder) {
  const LineErrorCase cases[] = {
      {os::kCeBreak | os::kCeFrame, 10, "Break detected while accessing communication port"},
      {0x11F, 10, "Break detected while accessing communication port"},
      {os::kCeFrame | os::kCeRxParity, 7,
       "Framing error detected while accessing communication port"},
      {os::kCeOverrun | os::kCeRxParity | os::kCeRxOver, 8,
       "Overrun detected while accessing communication port"},
      {os::kCeRxParity | os::kCeTxFull, 6,
       "Parity error detected while accessing communication port"},
      {os::kCeRxOver | os::kCeTxFull, 5, "Communication port input buffer overflow"},
      {os::kCeTxFull, 4, "Communication port output buffer overflow"},
      {0x20, 9, "Unknown IO error occured while accessing communication port"},
      {0, 9, "Unknown IO error occured while accessing communication port"},
  };
  Comm.ReadFails = true;
  for (const LineErrorCase& c : cases) {
    SCOPED_TRACE(c.flags);
    Comm.Input = {0x50};
    Comm.ReadFailureErrors = c.flags;
    uint8_t byte = 0;
    CCommError error = RaisedError<CCommError>([&] { Serial.Read(&byte, 1, 100); });
    EXPECT_EQ(error.GetErrorCode(), c.code);
    EXPECT_STREQ(error.GetText(), c.text);
  }
}

TEST_F(SerialTransfersTest, ReadReturnsTheBytesThatArrived) {
  Comm.Deliver({0x50, 0x84, 0x01}, 3);
  uint8_t buffer[3] = {};
  Serial.Read(buffer, 3, 100);
  EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x50, 0x84, 0x01}));
  EXPECT_TRUE(IoTimerIsFree());
}

// The longest time-out is the larger of 60000 ms and 250 ms per byte.
TEST_F(SerialTransfersTest, ReadRefusesATimeoutAboveBothLimits) {
  struct {
    uint32_t count;
    uint32_t timeoutMs;
    bool refused;
  } cases[] = {{240, 60000, false}, {240, 60001, true}, {241, 60250, false},
               {241, 60251, true},  {1, 60000, false},  {1, 60001, true}};
  Bytes buffer(241);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " bytes, " << c.timeoutMs << " ms");
    Comm.Input.assign(c.count, 0x55);
    if (c.refused) {
      CGenError error =
          RaisedError<CGenError>([&] { Serial.Read(buffer.data(), c.count, c.timeoutMs); });
      EXPECT_EQ(error.GetErrorCode(), 3);
      EXPECT_STREQ(error.GetText(), "Timeout specified is too big");
      EXPECT_EQ(Comm.Input.size(), c.count);  // refused before looking at the line
    } else {
      EXPECT_NO_THROW(Serial.Read(buffer.data(), c.count, c.timeoutMs));
    }
  }
}

TEST_F(SerialTransfersTest, WaitReturnsAtOnceForNothingOrForBytesAlreadyWaiting) {
  CTimerCtrl* other = g_pPlatform->AcquireIoTimer();  // a zero-count wait does not need it
  Serial.WaitForBytesUnless(0, 110);
  EXPECT_EQ(Comm.StatusQueries, 0u);
  g_pPlatform->ReleaseIoTimer();
  ASSERT_NE(other, nullptr);

  Comm.Input = {1, 2, 3, 4};
  Serial.WaitForBytesUnless(4, 110);
  EXPECT_EQ(Comm.StatusQueries, 1u);
}

// At 9600 8N1 a 110 ms time-out carries 105 characters: one awaited byte may be silent for
// 106 character times, each of four for 26.
TEST_F(SerialTransfersTest, SilentLineEndsTheWaitAfterItsShareOfTheTimeout) {
  CCommError silent = RaisedError<CCommError>([&] { Serial.WaitForBytesUnless(1, 110); });
  EXPECT_EQ(silent.GetErrorCode(), 2);
  EXPECT_STREQ(silent.GetText(), "CWinSerial::WaitForBytesUnless: No data received when timeout");
  EXPECT_EQ(Comm.StatusQueries, 1u + 106u);
  EXPECT_GE(Scripted.Clock.PeekCounter(), 106u * 1041u);
  EXPECT_TRUE(IoTimerIsFree());

  Comm.StatusQueries = 0;
  Comm.Deliver({0x50, 0x84}, 1);
  CCommError partial = RaisedError<CCommError>([&] { Serial.WaitForBytesUnless(4, 110); });
  EXPECT_EQ(partial.GetErrorCode(), 3);
  EXPECT_STREQ(partial.GetText(),
               "CWinSerial::WaitForBytesUnless: Timeout after receiving 2 bytes");
  EXPECT_EQ(Comm.StatusQueries, 2u + 26u);
  EXPECT_TRUE(IoTimerIsFree());
}

// Every new byte starts a new silence: gaps shorter than 26 character times add up to more
// than the 26 allowed in one, while a first gap of 29 ends the wait.
TEST_F(SerialTransfersTest, EachArrivingByteStartsANewSilence) {
  for (uint64_t at : {20u, 39u, 58u, 77u}) {
    Comm.Deliver({0x55}, at);
  }
  EXPECT_NO_THROW(Serial.WaitForBytesUnless(4, 110));
  EXPECT_EQ(Comm.StatusQueries, 77u);

  Comm.Input.clear();
  Comm.StatusQueries = 0;
  for (uint64_t at : {30u, 59u, 88u, 117u}) {
    Comm.Deliver({0x55}, at);
  }
  CCommError error = RaisedError<CCommError>([&] { Serial.WaitForBytesUnless(4, 110); });
  EXPECT_EQ(error.GetErrorCode(), 2);
  EXPECT_EQ(Comm.StatusQueries, 27u);
}

struct Arrival {
  uint64_t atMicrosecond;
  uint32_t bytes;
};

struct ScheduleCase {
  const char* name;
  uint32_t count;
  uint32_t timeoutMs;
  uint32_t alreadyWaiting;
  std::vector<Arrival> arrivals;
  int32_t code;  // 0 for a wait that succeeds
};

// A port that wakes on input ends a wait on exactly the arrivals that end the wait looking
// each character time: at 9600 8N1 four bytes in 110 ms may each be 26 character times
// (27083 us) apart, counted from the first character time at or after the previous byte,
// and eight in 1000 ms 120 (125 ms). The waking wait looks once per arrival, and a wake
// that brings nothing new neither ends it nor shortens its silence.
TEST_F(SerialTransfersTest, WakingOnInputKeepsTheSilenceLimitsOfTheWaitThatLooks) {
  const ScheduleCase cases[] = {
      {"one by one just inside the limit",
       4,
       110,
       0,
       {{27000, 1}, {54000, 1}, {81000, 1}, {108000, 1}},
       0},
      {"one gap just past the limit", 4, 110, 0, {{27000, 1}, {54000, 1}, {81400, 1}}, 3},
      {"a byte seen a character time late lengthens the next gap",
       4,
       110,
       0,
       {{26050, 1}, {53900, 1}, {80000, 1}, {107000, 1}},
       0},
      {"no byte within the limit", 4, 110, 0, {{27300, 4}}, 2},
      {"a burst after a long silence", 8, 1000, 0, {{124000, 8}}, 0},
      {"a burst after too long a silence", 8, 1000, 0, {{126000, 8}}, 2},
      {"a burst short of the count, then silence", 8, 1000, 0, {{100000, 3}}, 3},
      {"bytes already waiting, the rest in a burst", 8, 1000, 2, {{50000, 6}}, 0},
  };
  for (bool wakes : {false, true}) {
    for (uint32_t earlyWakes : {0u, 3u}) {
      if (!wakes && earlyWakes != 0) {
        continue;
      }
      for (const ScheduleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (wakes ? ", waking" : ", looking")
                                        << ", early wakes " << earlyWakes);
        Comm.WakesOnInput = wakes;
        Comm.EarlyWakes = earlyWakes;
        Comm.Input.assign(c.alreadyWaiting, 0x55);
        Comm.StatusQueries = 0;
        Scripted.Clock.SetCounter(0);
        for (const Arrival& arrival : c.arrivals) {
          Comm.DeliverAt(Bytes(arrival.bytes, 0x55), arrival.atMicrosecond);
        }
        if (c.code == 0) {
          EXPECT_NO_THROW(Serial.WaitForBytesUnless(c.count, c.timeoutMs));
        } else {
          CCommError error =
              RaisedError<CCommError>([&] { Serial.WaitForBytesUnless(c.count, c.timeoutMs); });
          EXPECT_EQ(error.GetErrorCode(), c.code);
        }
        if (wakes) {
          EXPECT_LE(Comm.StatusQueries, c.arrivals.size() + 2 + earlyWakes);
        }
        EXPECT_TRUE(IoTimerIsFree());
        Comm.CancelDeliveries();
      }
    }
  }
}

// A frame's reply streams in a byte each character time, its silence limit 240 of them
// (250 ms). A port that wakes on input lets the stream gather for 16 ms at a time rather
// than wake once a byte; a pause in the middle ends the wait as the looking wait ends it.
TEST_F(SerialTransfersTest, AStreamOfInputWakesTheWaitOncePerSpanAndKeepsItsSilenceLimit) {
  constexpr uint32_t kCount = 200;
  constexpr uint64_t kCharMicroseconds = 1042;
  const struct {
    const char* name;
    uint64_t pauseMicroseconds;  // after the first half
    int32_t code;
  } cases[] = {
      {"no pause", 0, 0},
      {"a pause inside the limit", 240000, 0},
      {"a pause past the limit", 300000, 3},
  };
  for (bool wakes : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (wakes ? ", waking" : ", looking"));
      Comm.WakesOnInput = wakes;
      Comm.Input.clear();
      Comm.StatusQueries = 0;
      Scripted.Clock.SetCounter(0);
      for (uint64_t index = 0; index < kCount; ++index) {
        const uint64_t pause = index >= kCount / 2 ? c.pauseMicroseconds : 0;
        Comm.DeliverAt({0x55}, (index + 1) * kCharMicroseconds + pause);
      }
      if (c.code == 0) {
        EXPECT_NO_THROW(Serial.WaitForBytesUnless(kCount, kCount * 250));
      } else {
        CCommError error =
            RaisedError<CCommError>([&] { Serial.WaitForBytesUnless(kCount, kCount * 250); });
        EXPECT_EQ(error.GetErrorCode(), c.code);
        EXPECT_STREQ(error.GetText(),
                     "CWinSerial::WaitForBytesUnless: Timeout after receiving 100 bytes");
      }
      if (wakes) {
        EXPECT_LT(Comm.StatusQueries, kCount / 5);
      }
      EXPECT_TRUE(IoTimerIsFree());
      Comm.CancelDeliveries();
    }
  }
}

// A device that went away fails every transfer at the first call that finds it, with its
// own code, and waits out no time-out: the scripted clock has hardly moved.
TEST_F(SerialTransfersTest, APortWhoseDeviceWentAwayFailsEveryTransferAtOnce) {
  struct {
    const char* operation;
    std::function<void()> transfer;
  } cases[] = {
      {"PurgeInput", [&] { Serial.PurgeInput(); }},
      {"WaitForBytesUnless", [&] { Serial.WaitForBytesUnless(4, 60000); }},
      {"WaitForBytesUnless",
       [&] {
         uint8_t byte = 0;
         Serial.Read(&byte, 1, 60000);
       }},
      {"Write", [&] { Serial.Write(Frame.data(), 4, 60000); }},
  };
  for (bool wakes : {false, true}) {
    Comm.WakesOnInput = wakes;
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.operation << (wakes ? ", waking" : ", looking"));
      Comm.GoneAfterSent = 0;
      Scripted.Clock.SetCounter(0);
      CCommError error = RaisedError<CCommError>(c.transfer);
      EXPECT_EQ(error.GetErrorCode(), 13);
      EXPECT_EQ(std::string(error.GetText()),
                std::string("CWinSerial::") + c.operation +
                    ": The serial port went away (device removed or line hung up)");
      EXPECT_LT(Scripted.Clock.PeekCounter(), 100u);
      EXPECT_TRUE(IoTimerIsFree());
    }
  }

  // Unplugged while sending, and while the echo was awaited.
  Serial.EchoExpected = true;
  Comm.EchoSent = false;
  for (size_t sentBeforeGone : {size_t{3}, Frame.size()}) {
    SCOPED_TRACE(sentBeforeGone);
    Comm.Sent.clear();
    Comm.GoneAfterSent = sentBeforeGone;
    Scripted.Clock.SetCounter(0);
    CCommError error = RaisedError<CCommError>(
        [&] { Serial.Write(Frame.data(), static_cast<uint32_t>(Frame.size()), 60000); });
    EXPECT_EQ(error.GetErrorCode(), 13);
    EXPECT_EQ(Comm.Sent.size(), sentBeforeGone);
    EXPECT_LT(Scripted.Clock.PeekCounter(), 100u);
    EXPECT_TRUE(IoTimerIsFree());
  }
}

TEST_F(SerialTransfersTest, TimerHeldBySomebodyElseStopsEveryTimedTransfer) {
  ASSERT_NE(g_pPlatform->AcquireIoTimer(), nullptr);
  Comm.EchoSent = true;
  Comm.Input = {0x50};
  Comm.ReportErrors(os::kCeBreak, 1);
  uint8_t byte = 0;
  const std::function<void()> transfers[] = {
      [&] { Serial.WaitForBytesUnless(1, 100); }, [&] { Serial.Read(&byte, 1, 100); },
      [&] { Serial.Write(Frame.data(), 4, 250); },  // the break wait needs it
      [&] { Serial.Write(Frame.data(), 4, 250); },  // and so does transmitting
  };
  for (const auto& transfer : transfers) {
    CGenError error = RaisedError<CGenError>(transfer);
    EXPECT_EQ(error.GetErrorCode(), 1);
    EXPECT_STREQ(error.GetText(), "Unable to allocate timer object");
  }
  EXPECT_TRUE(Comm.Sent.empty());
  g_pPlatform->ReleaseIoTimer();
}

TEST_F(SerialTransfersTest, WriteWithEchoSendsEveryByteAndChecksItsEcho) {
  Serial.EchoExpected = true;
  Comm.EchoSent = true;
  Serial.Write(Frame.data(), static_cast<uint32_t>(Frame.size()), 250);
  EXPECT_EQ(Comm.Sent, Frame);
  EXPECT_TRUE(Comm.Input.empty());
  EXPECT_EQ(Comm.CountCalls("Purge"), 0u);  // no break, nothing queued for output
  EXPECT_TRUE(IoTimerIsFree());
}

// Every echo byte is compared, the last one (an SBEP frame's checksum) too.
TEST_F(SerialTransfersTest, EchoThatDiffersOrNeverComesFailsTheWrite) {
  Serial.EchoExpected = true;
  Comm.EchoSent = true;
  for (size_t index : {size_t{0}, size_t{5}, Frame.size() - 1}) {
    SCOPED_TRACE(index);
    Comm.Sent.clear();
    Comm.Input.clear();
    Comm.AlteredEchoes = {{index, static_cast<uint8_t>(Frame[index] ^ 0x01)}};
    CCommError altered = RaisedError<CCommError>(
        [&] { Serial.Write(Frame.data(), static_cast<uint32_t>(Frame.size()), 250); });
    EXPECT_EQ(altered.GetErrorCode(), 11);
    EXPECT_EQ(std::string(altered.GetText()), "CWinSerial::Write: Echo byte " +
                                                  std::to_string(index) +
                                                  " does not match transmitted character");
  }

  Comm.EchoSent = false;
  CCommError missing = RaisedError<CCommError>(
      [&] { Serial.Write(Frame.data(), static_cast<uint32_t>(Frame.size()), 250); });
  EXPECT_EQ(missing.GetErrorCode(), 2);
  EXPECT_STREQ(missing.GetText(), "CWinSerial::WaitForBytesUnless: No data received when timeout");
  EXPECT_TRUE(IoTimerIsFree());
}

TEST_F(SerialTransfersTest, ByteRefusedPastTheTimeoutFailsWithTheCountSent) {
  Comm.CharsAcceptedAtMost = 3;
  CCommError error = RaisedError<CCommError>([&] { Serial.Write(Frame.data(), 10, 250); });
  EXPECT_EQ(error.GetErrorCode(), 2);
  EXPECT_STREQ(error.GetText(), "CWinSerial::Write: Timeout after sending out 3 bytes");
  EXPECT_EQ(Comm.Sent.size(), 3u);
  EXPECT_GE(Scripted.Clock.PeekCounter(), 250000u);
  EXPECT_TRUE(IoTimerIsFree());
}

TEST_F(SerialTransfersTest, ByteRefusedForAWhileIsOfferedAgainUntilItGoes) {
  Comm.RefusedChars = 5000;  // 5 ms of refusals
  Serial.EchoExpected = true;
  Comm.EchoSent = true;
  Serial.Write(Frame.data(), 4, 250);
  EXPECT_EQ(Comm.Sent, Bytes(Frame.begin(), Frame.begin() + 4));
}

// The break wait looks every 2 ms; once the break has gone, the input it spoilt is
// dropped and only then is the frame sent.
TEST_F(SerialTransfersTest, PendingBreakDelaysTheSendAndEmptiesTheInput) {
  Serial.EchoExpected = true;
  Comm.EchoSent = true;
  Comm.Input = {0x00, 0x00};
  Comm.ReportErrors(os::kCeBreak | os::kCeFrame, 4);
  Serial.Write(Frame.data(), 4, 250);
  size_t purge = IndexOfCall("Purge 0xA");
  size_t firstSend = IndexOfCall("TransmitChar");
  EXPECT_EQ(Comm.CountCalls("ClearError"), 5u + 1u);  // 5 until clear, 1 for the echo
  EXPECT_LT(purge, firstSend);
  EXPECT_GE(Scripted.Clock.PeekCounter(), 3u * 2000u);
  EXPECT_EQ(Comm.Sent, Bytes(Frame.begin(), Frame.begin() + 4));
}

TEST_F(SerialTransfersTest, BreakThatOutlastsTheTimeoutFailsBeforeAnythingIsSent) {
  Comm.ReportErrors(os::kCeBreak, 1000);
  CCommError error = RaisedError<CCommError>([&] { Serial.Write(Frame.data(), 4, 20); });
  EXPECT_EQ(error.GetErrorCode(), 10);
  EXPECT_STREQ(error.GetText(),
               "CWinSerial::Write: Timeout while waiting for break condition to terminate");
  EXPECT_TRUE(Comm.Sent.empty());
  EXPECT_EQ(Comm.CountCalls("Purge"), 0u);
  EXPECT_TRUE(IoTimerIsFree());
}

TEST_F(SerialTransfersTest, QueuedOutputIsDroppedBeforeSending) {
  Comm.OutQueue = 7;
  Serial.Write(Frame.data(), 4, 250);
  ASSERT_EQ(Comm.Purges, (std::vector<uint32_t>{os::kPurgeTxAbort | os::kPurgeTxClear}));
  EXPECT_LT(IndexOfCall("Purge 0x5"), IndexOfCall("TransmitChar"));
}

// A clock step of 300 ms makes the transmission outrun a 100 ms time-out: the echo read
// gets 0 ms, which still allows one character time of silence.
TEST_F(SerialTransfersTest, TransmissionPastTheTimeoutLeavesTheEchoReadZeroMs) {
  Serial.EchoExpected = true;
  Scripted.Clock.CounterStep = 300000;
  struct {
    uint64_t echoAtQuery;  // query 1 is Write's own look at the line
    bool passes;
  } cases[] = {{2, true}, {3, true}, {4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.echoAtQuery);
    Comm.StatusQueries = 0;
    Comm.Input.clear();
    Comm.Deliver(Bytes(Frame.begin(), Frame.begin() + 4), c.echoAtQuery);
    if (c.passes) {
      EXPECT_NO_THROW(Serial.Write(Frame.data(), 4, 100));
    } else {
      CCommError error = RaisedError<CCommError>([&] { Serial.Write(Frame.data(), 4, 100); });
      EXPECT_EQ(error.GetErrorCode(), 2);
    }
  }
}

// The echo buffer holds 1024 bytes: a longer write with echo is refused before sending.
TEST_F(SerialTransfersTest, WriteWithEchoLongerThanTheEchoBufferIsRefused) {
  Bytes data(1025, 0x5A);
  Comm.EchoSent = true;
  Serial.EchoExpected = true;
  CGenError error = RaisedError<CGenError>([&] { Serial.Write(data.data(), 1025, 60000); });
  EXPECT_EQ(error.GetErrorCode(), 3);
  EXPECT_STREQ(error.GetText(),
               "CWinSerial::Write: Echo of 1025 bytes does not fit the echo buffer");
  EXPECT_TRUE(Comm.Calls.empty());

  EXPECT_NO_THROW(Serial.Write(data.data(), 1024, 60000));
  Serial.EchoExpected = false;
  Comm.Input.clear();
  EXPECT_NO_THROW(Serial.Write(data.data(), 1025, 60000));
  EXPECT_EQ(Comm.Sent.size(), 1024u + 1025u);
}

struct ProbeCase {
  const char* name;
  Bytes heard;  // one byte per attempt, arriving after that attempt's purge
  bool result;
};

TEST_F(SerialTransfersTest, ProbeListensAt300BaudForThreeBytesAndRestoresTheBaud) {
  const ProbeCase cases[] = {
      {"0xC0 at once", {0xC0}, true},
      {"0xE0 on the second attempt", {0x11, 0xE0}, true},
      {"three other bytes", {0x11, 0x22, 0x33}, false},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Comm.StatusQueries = 0;
    Comm.Purges.clear();
    Comm.StateWrites.clear();
    for (size_t attempt = 0; attempt < c.heard.size(); ++attempt) {
      Comm.Deliver({c.heard[attempt]}, attempt + 1);
    }
    EXPECT_EQ(Serial.ProbeAt300Baud(500), c.result);
    EXPECT_TRUE(Comm.Sent.empty());
    EXPECT_EQ(Comm.StateWrites.front().BaudRate, 300u);
    EXPECT_EQ(Serial.GetBaud(), 9600);
    EXPECT_EQ(Comm.StateWrites.back().BaudRate, 9600u);
    EXPECT_EQ(
        std::count(Comm.Purges.begin(), Comm.Purges.end(), os::kPurgeRxAbort | os::kPurgeRxClear),
        static_cast<std::ptrdiff_t>(c.heard.size()));
  }
}

TEST_F(SerialTransfersTest, ProbeOnASilentLineRaisesAGeneralErrorAndRestoresTheBaud) {
  CGenError error = RaisedError<CGenError>([&] { Serial.ProbeAt300Baud(500); });
  EXPECT_EQ(error.GetErrorCode(), 3);
  EXPECT_STREQ(error.GetText(), "General Communication Error");
  EXPECT_EQ(Serial.GetBaud(), 9600);
  EXPECT_EQ(Comm.StateWrites.back().BaudRate, 9600u);
  EXPECT_TRUE(IoTimerIsFree());
}

TEST_F(SerialTransfersTest, ProbeReportsItsOwnErrorWhenRestoringTheBaudFailsToo) {
  Comm.SetStatesAccepted = 1;  // the switch to 300 baud, then nothing more
  CGenError error = RaisedError<CGenError>([&] { Serial.ProbeAt300Baud(500); });
  EXPECT_EQ(error.GetErrorCode(), 3);
  EXPECT_STREQ(error.GetText(), "General Communication Error");
  EXPECT_TRUE(IoTimerIsFree());
}

TEST_F(SerialTransfersTest, ProbeWhoseSwitchTo300BaudFailsRaisesThatError) {
  Comm.SetStateFails = true;
  CCommError error = RaisedError<CCommError>([&] { Serial.ProbeAt300Baud(500); });
  EXPECT_EQ(error.GetErrorCode(), 12);
  EXPECT_STREQ(error.GetText(), "CWinSerial::SetBaud: SetCommState returned false");
  EXPECT_EQ(Comm.CountCalls("Purge"), 0u);
}

}  // namespace
