/*
 * Drives CSbepComm through Transact, OpenLink and CloseLink on a scripted serial port and compares
 * what reached the port with exact lists of frames, reads, time-outs and log entries. An exchange
 * purges, writes the request, reads one acknowledgement byte, then reads the reply in steps sized
 * from its header, and pauses after success. The radio's answers are queued with Then before
 * Transact is called, and each attempt uses up one of them. A good reply replaces the request in
 * the same message object, while a failure leaves the request there to be sent again.
 */
#include "sbep/sbep_comm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/error.h"
#include "support/raised_error.h"
#include "support/scripted_serial.h"

namespace {

using Reads = std::vector<CScriptedSerial::ReadCall>;

// Parse gets only a pointer and finds the length from the header, so the frame must hold at least
// as many bytes as its header announces.
CSbepMessage MessageOf(const Bytes& frame) {
  CSbepMessage message;
  message.Parse(frame.data());
  return message;
}

// A link opened on a scripted port with the settings of a codeplug session.
class SbepCommTest : public ::testing::Test {
 protected:
  // Each value shows up in the expectations: 100 as the time-out of the acknowledgement read, 500
  // for the first reply byte, 250 for each byte written or read after it, and 15 as a wait of
  // 0.015. Clearing the log last lets a test compare the whole log of one exchange.
  void SetUp() override {
    link.RetryCount = 4;
    link.AckTimeout = 100;
    link.ReplyTimeout = 500;
    link.PacingDelay = 15;
    link.ByteTime = 250;
    link.OpenLink(3, true);
    platform.Log.clear();
  }

  CScriptedSerial& serial() { return platform.Serial; }

  // Members are destroyed in reverse order, so link, whose destructor gives the port back, goes
  // while scope and platform still exist. Keep this order.
  CScriptedPlatform platform;
  CPlatformScope scope{platform};
  CSbepComm link;
  // The read request for 32 bytes at 01 23 45.
  CSbepMessage request = MessageOf({0xF5, 0x11, 0x20, 0x01, 0x23, 0x45, 0x70});
};

// A scripted platform for links that open and close themselves.
class SbepCommLinkTest : public ::testing::Test {
 protected:
  CScriptedPlatform platform;
  CPlatformScope scope{platform};
};

TEST_F(SbepCommLinkTest, OpenLinkSetsUpThePortAndCloseLinkGivesItBack) {
  CSbepComm link;
  EXPECT_EQ(link.PortNumber, 0u);

  link.OpenLink(7, true);
  EXPECT_EQ(platform.SerialHeld, 1);
  EXPECT_TRUE(platform.Serial.EchoExpected);
  EXPECT_EQ(platform.Serial.Baud, 9600);
  EXPECT_EQ(platform.Serial.Parity, 0);
  EXPECT_EQ(platform.Serial.StopBits, 0);
  EXPECT_EQ(platform.Serial.CharSize, 8);
  EXPECT_TRUE(platform.Serial.IsOpen);
  EXPECT_EQ(platform.Serial.OpenedPort, 7u);
  EXPECT_EQ(link.PortNumber, 7u);

  link.CloseLink();
  EXPECT_FALSE(platform.Serial.IsOpen);
  EXPECT_EQ(platform.SerialHeld, 0);
  EXPECT_EQ(link.PortNumber, 0u);

  // A closed link has nothing more to give back.
  link.CloseLink();
  EXPECT_EQ(platform.SerialReleases, 1);
}

// The port stays held after a failed open; opening again gives it back first, and the
// destructor gives back the last one.
TEST_F(SbepCommLinkTest, FailedOpenThrowsGenError3AndKeepsThePortUntilGivenBack) {
  platform.Serial.FailOpen = true;
  {
    CSbepComm link;
    const CGenError error = RaisedError<CGenError>([&] { link.OpenLink(2, false); });
    EXPECT_EQ(error.GetErrorCode(), 3);
    EXPECT_STREQ(error.GetText(), "Unable to open communication port");
    EXPECT_EQ(platform.SerialHeld, 1);
    EXPECT_EQ(link.PortNumber, 2u);

    // The second open releases port 2 before it acquires port 3, which gives two acquires, one
    // release and still one port held.
    EXPECT_THROW(link.OpenLink(3, false), CGenError);
    EXPECT_EQ(platform.SerialAcquires, 2);
    EXPECT_EQ(platform.SerialReleases, 1);
    EXPECT_EQ(platform.SerialHeld, 1);
    EXPECT_EQ(link.PortNumber, 3u);
  }
  EXPECT_EQ(platform.SerialHeld, 0);
  EXPECT_EQ(platform.SerialReleases, 2);
}

TEST_F(SbepCommLinkTest, PortHeldElsewhereCannotBeOpenedAndIsNotGivenBack) {
  platform.SerialTaken = true;
  {
    CSbepComm link;
    const CGenError error = RaisedError<CGenError>([&] { link.OpenLink(2, true); });
    EXPECT_EQ(error.GetErrorCode(), 3);
    EXPECT_STREQ(error.GetText(), "Unable to open communication port");
    link.CloseLink();
  }
  // Both CloseLink and the destructor have run by now, and neither may release a port this link
  // never acquired.
  EXPECT_EQ(platform.SerialReleases, 0);
}

TEST_F(SbepCommLinkTest, DestructorClosesAnOpenLink) {
  {
    CSbepComm link;
    link.OpenLink(1, true);
  }
  EXPECT_EQ(platform.SerialHeld, 0);
  EXPECT_FALSE(platform.Serial.IsOpen);
}

TEST_F(SbepCommTest, ExchangeWithReplyRunsInOrderAndReturnsTheReply) {
  const Bytes reply = SbepFrame(0x8C, {0x00, 0x00});
  serial().Then(ScriptedAnswer::Reply(reply));

  EXPECT_EQ(link.Transact(request, true), CSbepComm::kSuccess);

  EXPECT_EQ(BytesOf(request.FrameBytes()), reply);
  EXPECT_EQ(serial().Frames, (std::vector<Bytes>{{0xF5, 0x11, 0x20, 0x01, 0x23, 0x45, 0x70}}));
  EXPECT_EQ(serial().WriteTimeouts, (std::vector<uint32_t>{7 * 250}));
  // Acknowledgement, first reply byte, then count + 1 bytes at the per-byte time.
  EXPECT_EQ(serial().Reads, (Reads{{1, 100}, {1, 500}, {4, 1000}}));
  // The purge has to come before the write: the first byte read afterwards is taken as the
  // acknowledgement, so a stale byte would pass for one. The delay timer is acquired only once the
  // reply is in, and released after the wait.
  EXPECT_EQ(platform.Log, (std::vector<std::string>{"purge", "write 7", "read 1", "read 1",
                                                    "read 4", "acquire delay timer", "start",
                                                    "wait 0.015", "release delay timer"}));
  EXPECT_EQ(link.LastResult, 0);
}

TEST_F(SbepCommTest, WithoutReplyItReturnsAfterTheAckAndKeepsTheRequest) {
  const Bytes sent = BytesOf(request.FrameBytes());
  // A reply is scripted although none is asked for, so the single read below shows that Transact
  // leaves it alone. The pacing pause still takes place.
  serial().Then(ScriptedAnswer::Reply(SbepFrame(0x8C)));

  EXPECT_EQ(link.Transact(request, false), CSbepComm::kSuccess);

  EXPECT_EQ(BytesOf(request.FrameBytes()), sent);
  EXPECT_EQ(serial().Reads, (Reads{{1, 100}}));
  EXPECT_EQ(platform.DelayTimer.Waits, (std::vector<double>{0.015}));
}

TEST_F(SbepCommTest, AnyAckByteButTheNegativeOneCounts) {
  // The negative acknowledgement is 0x60, seen as 96 in the trace test; 0x50 is the usual positive
  // one.
  for (uint8_t ack : {0x50, 0x00, 0xFF, 0x06}) {
    serial().Then(ScriptedAnswer::Ack(ack));
    EXPECT_EQ(link.Transact(request, false), CSbepComm::kSuccess) << int{ack};
  }
}

TEST_F(SbepCommTest, LongFormIsToldByTheLowFourBitsOfTheFirstByte) {
  for (uint8_t header : {0xFF, 0x8F, 0x0F}) {
    Bytes reply = SbepFrame(0x80, Bytes(20, 0xAB), CSbepMessage::kLong);
    reply[0] = header;
    // The new header byte changes the sum, so the checksum must be worked out again or the reply
    // would be refused as corrupt.
    reply.back() = CSbepMessage::CalcChecksum(reply.data(), static_cast<uint16_t>(reply.size()));
    // Reads pile up over the life of the port, so they are emptied before each pass. From the
    // second pass on, request holds the previous reply and that is what gets sent, which does not
    // affect the reads.
    serial().Reads.clear();
    serial().Then(ScriptedAnswer::Reply(reply));

    ASSERT_EQ(link.Transact(request, true), CSbepComm::kSuccess) << int{header};

    // Header byte, then opcode and count, then the count's data bytes and checksum.
    EXPECT_EQ(serial().Reads, (Reads{{1, 100}, {1, 500}, {3, 750}, {21, 21 * 250}}));
    SbepMessageInfo info{};
    request.GetInfo(info);
    EXPECT_EQ(info.Opcode, 0x80);
    EXPECT_EQ(info.DataOffset, 4);
    EXPECT_EQ(info.DataLength, 20);
  }
}

struct AttemptsCase {
  const char* name;
  // Attempts beyond the end of this list meet silence, so an empty list is a radio that never
  // answers.
  std::vector<ScriptedAnswer> answers;
  int32_t result;
  // LastResult keeps the code of the latest failed attempt and a later success does not reset it:
  // a negative acknowledgement followed by a good reply returns 0 but leaves 1 here.
  int32_t lastResult;
  size_t attempts;
  // GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
  // bytes of the struct.
  friend void PrintTo(const AttemptsCase& c, std::ostream* out) { *out << c.name; }
};

const Bytes kGoodReply = SbepFrame(0x84);

// A CCommError raised inside the port is caught by Transact and counts as a failed attempt, unlike
// CGenError, which passes through to the caller.
ScriptedAnswer EchoMismatch() {
  return ScriptedAnswer::Failure([] {
    throw CCommError(11, "CWinSerial::Write: Echo byte %d does not match transmitted character", 2);
  });
}

class SbepCommAttemptsTest : public SbepCommTest,
                             public ::testing::WithParamInterface<AttemptsCase> {};

TEST_P(SbepCommAttemptsTest, LastAttemptDecidesTheResult) {
  const Bytes sent = BytesOf(request.FrameBytes());
  for (const ScriptedAnswer& answer : GetParam().answers) {
    serial().Then(answer);
  }

  EXPECT_EQ(link.Transact(request, true), GetParam().result);

  EXPECT_EQ(link.LastResult, GetParam().lastResult);
  EXPECT_EQ(serial().Frames.size(), GetParam().attempts);
  EXPECT_EQ(serial().Purges, static_cast<int>(GetParam().attempts));
  // Retries must repeat the request byte for byte, so a reply that fails its checks must not have
  // overwritten it.
  for (const Bytes& frame : serial().Frames) {
    EXPECT_EQ(frame, sent);
  }
  if (GetParam().result != CSbepComm::kSuccess) {
    EXPECT_EQ(BytesOf(request.FrameBytes()), sent);
    // No pause follows a failed attempt.
    EXPECT_EQ(platform.DelayTimerAcquires, 0);
  } else {
    EXPECT_EQ(BytesOf(request.FrameBytes()), kGoodReply);
    EXPECT_EQ(platform.DelayTimerAcquires, 1);
  }
}

// The results are 0 for success, 1 for a negative acknowledgement, 4 for a bad checksum and 5 for
// a port failure, which includes a time-out. BadChecksumLast fails in four ways, coded 1, 5, 5 and
// 4, and returns the last. In ReplyCutShort the header F3 calls for four more bytes but two come,
// so the read fails with 5 before any checksum test.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, SbepCommAttemptsTest,
    ::testing::Values(
        AttemptsCase{"SilentRadio", {}, 5, 5, 4},
        AttemptsCase{"NackThenSuccess",
                     {ScriptedAnswer::Nack(), ScriptedAnswer::Reply(kGoodReply)},
                     0,
                     1,
                     2},
        AttemptsCase{"NackEveryTime", std::vector<ScriptedAnswer>(4, ScriptedAnswer::Nack()), 1, 1,
                     4},
        AttemptsCase{"BadChecksumLast",
                     {ScriptedAnswer::Nack(), ScriptedAnswer::Silence(), EchoMismatch(),
                      ScriptedAnswer::Reply(WithBadChecksum(kGoodReply))},
                     4,
                     4,
                     4},
        AttemptsCase{"BadChecksumThenSilence",
                     {ScriptedAnswer::Reply(WithBadChecksum(kGoodReply))},
                     5,
                     5,
                     4},
        AttemptsCase{"EchoMismatchIsAPortFailure", std::vector<ScriptedAnswer>(4, EchoMismatch()),
                     5, 5, 4},
        AttemptsCase{"ReplyCutShort",
                     std::vector<ScriptedAnswer>(4, ScriptedAnswer::Reply({0xF3, 0x8C, 0x00})), 5,
                     5, 4},
        AttemptsCase{"AckButNoReply", std::vector<ScriptedAnswer>(4, ScriptedAnswer::Ack()), 5, 5,
                     4}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SbepCommTest, SilentRadioGetsAnAckWaitPerAttempt) {
  EXPECT_EQ(link.Transact(request, true), CSbepComm::kPortFailure);
  // The parentheses pick the constructor that makes four copies of one read. No read with the
  // reply time-out appears, because an attempt ends when its acknowledgement is missing.
  EXPECT_EQ(serial().Reads, (Reads(4, {1, 100})));
}

TEST_F(SbepCommTest, NoAttemptAtAllIsAFailure) {
  // RetryCount is the total number of attempts, not the extra ones after the first, so zero sends
  // nothing and must still not be reported as success.
  link.RetryCount = 0;
  EXPECT_EQ(link.Transact(request, true), CSbepComm::kPortFailure);
  EXPECT_TRUE(serial().Frames.empty());
}

TEST_F(SbepCommTest, GenErrorLeavesAtOnceWithoutRetry) {
  // The first attempt fails with 1 and is retried; the second throws CGenError, which ends the
  // exchange with two of four attempts used and leaves LastResult at 1.
  serial().Then(ScriptedAnswer::Nack()).Then(ScriptedAnswer::Failure([] { throw CGenError(1); }));

  const CGenError error = RaisedError<CGenError>([&] { link.Transact(request, true); });
  EXPECT_EQ(error.GetErrorCode(), 1);
  EXPECT_STREQ(error.GetText(), "Unable to allocate timer object");
  EXPECT_EQ(serial().Frames.size(), 2u);
  EXPECT_EQ(link.LastResult, 1);
}

TEST_F(SbepCommTest, NoPacingTimerWithoutPacingDelay) {
  link.PacingDelay = 0;
  serial().Then(ScriptedAnswer::Reply(kGoodReply));
  EXPECT_EQ(link.Transact(request, true), CSbepComm::kSuccess);
  EXPECT_EQ(platform.DelayTimerAcquires, 0);
}

TEST_F(SbepCommTest, DelayTimerHeldElsewhereIsAGenError1) {
  platform.DelayTimerTaken = true;
  serial().Then(ScriptedAnswer::Reply(kGoodReply));
  // The timer is needed only for the pause after a good reply, so the exchange throws even though
  // the reply has arrived.
  EXPECT_EQ(RaisedError<CGenError>([&] { link.Transact(request, true); }).GetErrorCode(), 1);
  EXPECT_EQ(platform.DelayTimerHeld, 0);
}

// A long reply announcing more data than an 8-bit data length holds is refused as soon as
// its count is in, whatever the count is modulo 256: 291 data bytes (35 modulo 256, what a
// 32-byte read expects), 264 (8, a tuning reply), 256 (0), and one past the receive buffer.
TEST_F(SbepCommTest, LongReplyOfMoreThan255DataBytesIsRefusedUnread) {
  // With a single attempt the list of reads stays that of one exchange.
  link.RetryCount = 1;
  for (uint16_t count : {0x0124, 0x0109, 0x0101, 0x01FD}) {
    Bytes reply = {0xFF, 0x80, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    // Four bytes come before the counted part: header, opcode and the two count bytes. The count
    // covers data and checksum, so 0x0124 is 292, or 291 data bytes, in a frame of 296.
    reply.resize(count + 4u, 0x11);
    reply.back() = CSbepMessage::CalcChecksum(reply.data(), static_cast<uint16_t>(reply.size()));
    serial().Reads.clear();
    serial().Then(ScriptedAnswer::Reply(reply));

    EXPECT_EQ(link.Transact(request, true), CSbepComm::kCorruptReply) << count;
    // The reads stop after opcode and count; a fourth one would mean the counted bytes had been
    // fetched before the length was checked.
    EXPECT_EQ(serial().Reads, (Reads{{1, 100}, {1, 500}, {3, 750}})) << count;
    EXPECT_EQ(request.GetFrame()[0], 0xF5) << "the request is kept";
  }
}

TEST_F(SbepCommTest, LongestReplyTakenCarries255DataBytes) {
  Bytes reply = {0xFF, 0x80, 0x01, 0x00};  // count 256
  // Count 256 is 255 data bytes and the checksum, the most a data length of eight bits can
  // describe. With the four leading bytes the frame is 260 long.
  reply.resize(260, 0x11);
  reply.back() = CSbepMessage::CalcChecksum(reply.data(), static_cast<uint16_t>(reply.size()));
  serial().Then(ScriptedAnswer::Reply(reply));

  EXPECT_EQ(link.Transact(request, true), CSbepComm::kSuccess);
  EXPECT_EQ(serial().Reads.back(), (CScriptedSerial::ReadCall{256, 256 * 250}));
  SbepMessageInfo info{};
  request.GetInfo(info);
  EXPECT_EQ(info.DataLength, 255);
  EXPECT_EQ(info.TotalLength, 260);
}

TEST_F(SbepCommTest, ReplyWithCountZeroIsCorrupt) {
  link.RetryCount = 1;
  // F0 0F adds up to FF, so the checksum alone would accept it; the zero count is what has it
  // refused.
  for (const Bytes& reply : {Bytes{0xF0, 0x0F}, Bytes{0xFF, 0x80, 0x00, 0x00}}) {
    serial().Then(ScriptedAnswer::Reply(reply));
    EXPECT_EQ(link.Transact(request, true), CSbepComm::kCorruptReply) << int{reply[0]};
  }
}

}  // namespace

namespace {

TEST_F(SbepCommTest, TheTraceHandlerSeesEveryFrameAcknowledgementAndFailedAttempt) {
  std::vector<std::string> trace;
  link.SetTraceHandler([&](const CSbepComm::TraceEvent& event) {
    // The event kind is used as an index, so these names must stay in the order of the values of
    // What.
    static const char* const kNames[] = {"sent", "ack", "reply", "failed"};
    std::string line = std::to_string(event.Attempt) + " " + kNames[event.What];
    for (uint8_t byte : event.Bytes) {
      line += " " + std::to_string(byte);
    }
    // Failure is null except on a failed attempt, so it must be tested before it is appended.
    if (event.Failure != nullptr) {
      line += std::string(" ") + event.Failure;
    }
    trace.push_back(line);
  });
  const Bytes reply = SbepFrame(0x8C);
  serial().Then(ScriptedAnswer::Nack()).Then(ScriptedAnswer::Reply(reply));

  EXPECT_EQ(link.Transact(request, true), CSbepComm::kSuccess);

  const std::string sent = " sent 245 17 32 1 35 69 112";
  std::string replied = "2 reply";
  for (uint8_t byte : reply) {
    replied += " " + std::to_string(byte);
  }
  // The negative acknowledgement is traced as an ack, 96, before the failure it causes. Attempts
  // are numbered from 1, and the one that succeeds has no failed line.
  EXPECT_EQ(trace, (std::vector<std::string>{"1" + sent, "1 ack 96",
                                             "1 failed Receive Negative Ack from external device",
                                             "2" + sent, "2 ack 80", replied}));
}

}  // namespace
