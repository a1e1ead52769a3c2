#include "sbep/sbep_broker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "errors/error.h"
#include "support/raised_error.h"
#include "support/scripted_serial.h"

namespace {

using Reads = std::vector<CScriptedSerial::ReadCall>;
using Request = std::function<void(CSbepBroker&)>;

constexpr uint8_t kUntouched = 0xEE;

// A broker whose link is open on a scripted port, as a codeplug session leaves it.
class SbepBrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    broker.Link().OpenLink(1, true);
    broker.LinkOpen = 1;
  }

  CScriptedSerial& serial() { return platform.Serial; }

  template <typename Error>
  void ExpectError(const Request& request, int32_t code, const char* text) {
    const Error error = RaisedError<Error>([&] { request(broker); });
    EXPECT_EQ(error.GetErrorCode(), code);
    EXPECT_STREQ(error.GetText(), text);
  }

  CScriptedPlatform platform;
  CPlatformScope scope{platform};
  CSbepBroker broker;
};

TEST(SbepBrokerSetupTest, ConstructionTunesTheLinkAndDestructionClosesIt) {
  CScriptedPlatform platform;
  CPlatformScope scope(platform);
  {
    CSbepBroker broker;
    CSbepComm& link = broker.Link();
    EXPECT_EQ(link.AckTimeout, 100u);
    EXPECT_EQ(link.RetryCount, 4);
    EXPECT_EQ(link.PacingDelay, 10u);
    EXPECT_EQ(link.ReplyTimeout, 750u);
    EXPECT_EQ(link.ByteTime, 250u);
    EXPECT_EQ(broker.LinkOpen, 0);
    link.OpenLink(1, true);
    broker.LinkOpen = 1;
  }
  EXPECT_EQ(platform.SerialHeld, 0);
  EXPECT_EQ(platform.SerialReleases, 1);
}

struct FrameCase {
  const char* name;
  Request request;
  Bytes reply;  // empty: acknowledgement only
  Bytes frame;
  friend void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }
};

class SbepBrokerFrameTest : public SbepBrokerTest,
                            public ::testing::WithParamInterface<FrameCase> {};

TEST_P(SbepBrokerFrameTest, SendsItsFrameAndAcceptsItsReply) {
  const FrameCase& c = GetParam();
  serial().Then(c.reply.empty() ? ScriptedAnswer::Ack() : ScriptedAnswer::Reply(c.reply));

  c.request(broker);

  EXPECT_EQ(serial().Frames, std::vector<Bytes>{c.frame});
  // Acknowledgement; then the header byte and the rest, with the long form's count between.
  const bool longReply = !c.reply.empty() && (c.reply[0] & 0x0F) == 0x0F;
  const size_t reads = c.reply.empty() ? 1 : (longReply ? 4 : 3);
  EXPECT_EQ(serial().Reads.size(), reads);
  EXPECT_EQ(broker.LastInfo.Opcode, c.reply.empty() ? c.frame[1] : c.reply[1]);
}

uint8_t g_buffer[CSbepBroker::kMaxReplyData];
char g_text[16];

INSTANTIATE_TEST_SUITE_P(
    Requests, SbepBrokerFrameTest,
    ::testing::
        Values(
            FrameCase{"FinishProgramming",
                      [](CSbepBroker& b) { b.FinishProgramming(); },
                      {},
                      {0xF1, 0x10, 0xFE}},
            FrameCase{"SwitchOn",
                      [](CSbepBroker& b) { b.SwitchOnRequest(); },
                      SbepFrame(0x8C),
                      {0xF2, 0x19, 0x01, 0xF3}},
            FrameCase{"SwitchOff",
                      [](CSbepBroker& b) { b.SwitchOffRequest(); },
                      SbepFrame(0x8C),
                      {0xF2, 0x19, 0x00, 0xF4}},
            FrameCase{"EraseFlash",
                      [](CSbepBroker& b) { b.EraseFlashRequest(); },
                      SbepFrame(0x84),
                      {0xF2, 0x15, 0x40, 0xB8}},
            FrameCase{"TuningParameter",
                      [](CSbepBroker& b) { b.TuningParameterRequest(g_buffer); },
                      SbepFrame(0x8D, {1, 2}),
                      {0xF1, 0x1B, 0xF3}},
            FrameCase{"Testmode",
                      [](CSbepBroker& b) { b.TestmodeRequest(0, 0, 0); },
                      SbepFrame(0x8C),
                      {0xF4, 0x22, 0x00, 0x00, 0x00, 0xE9}},
            FrameCase{"Read",
                      [](CSbepBroker& b) { b.ReadRequest(0x012345, 32, g_buffer); },
                      SbepFrame(0x80, Bytes(35, 0)),
                      {0xF5, 0x11, 0x20, 0x01, 0x23, 0x45, 0x70}},
            FrameCase{"ReadSendsOnlyTheLow24AddressBits",
                      [](CSbepBroker& b) { b.ReadRequest(0xFF012345, 32, g_buffer); },
                      SbepFrame(0x80, Bytes(35, 0)),
                      {0xF5, 0x11, 0x20, 0x01, 0x23, 0x45, 0x70}},
            FrameCase{"ChannelFrequencyOneValue",
                      [](CSbepBroker& b) { b.ChannelFrequencyRequest(0x05, 0x1234, 0); },
                      SbepFrame(0x8C),
                      {0xF4, 0x21, 0x05, 0x12, 0x34, 0x9F}},
            FrameCase{"ChannelFrequencyTwoValues",
                      [](CSbepBroker& b) { b.ChannelFrequencyRequest(0x05, 0x1234, 0x5678); },
                      SbepFrame(0x8C),
                      {0xF6, 0x21, 0x05, 0x12, 0x34, 0x56, 0x78, 0xCF}},
            FrameCase{"WriteOneByteIsLongForm",
                      [](CSbepBroker& b) {
                        const uint8_t zero = 0;
                        b.WriteRequest(0x000100, 1, &zero);
                      },
                      SbepFrame(0x84),
                      {0xFF, 0x17, 0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0xE3}},
            FrameCase{"SerialNumberType0",
                      [](CSbepBroker& b) { b.UpdateSerialNumberType0("ABC"); },
                      SbepFrame(0x87, {0x00}),
                      {0xF5, 0x18, 0x00, 0x41, 0x42, 0x43, 0x2C}},
            FrameCase{"SerialNumberType2", [](CSbepBroker& b) { b.UpdateSerialNumberType2("A"); },
                      SbepFrame(0x87, {0x00}), SbepFrame(0x18, {0x02, 0x41})},
            FrameCase{"SerialNumberType3", [](CSbepBroker& b) { b.UpdateSerialNumberType3("AB"); },
                      SbepFrame(0x87, {0x00}), SbepFrame(0x18, {0x03, 0x41, 0x42})},
            FrameCase{"SerialNumberType4", [](CSbepBroker& b) { b.UpdateSerialNumberType4(0x99); },
                      SbepFrame(0x87, {0x00}), SbepFrame(0x18, {0x04, 0x99})},
            FrameCase{
                "SerialNumberLongText",
                [](CSbepBroker& b) { b.UpdateSerialNumberType0("ABCDEFGHIJKLMN"); },
                SbepFrame(0x87, {0x00}),
                SbepFrame(
                    0x18,
                    {0x00, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N'},
                    CSbepMessage::kLong)},
            FrameCase{"RadioStatus",
                      [](CSbepBroker& b) { b.RadioStatusRequest(0x07, g_text, sizeof g_text); },
                      SbepFrame(0x8B, {0x07, 'O', 'K'}),
                      {0xF2, 0x23, 0x07, 0xE3}},
            FrameCase{"SoftpotRead",
                      [](CSbepBroker& b) { b.SoftpotReadRequest(0x03, 0x04, g_buffer); },
                      SbepFrame(0x8A, {0x03, 0x55}), SbepFrame(0x20, {0x03, 0x04, 0x00})},
            FrameCase{
                "SoftpotWrite",
                [](CSbepBroker& b) {
                  const uint8_t values[2] = {0x12, 0x34};
                  b.SoftpotWriteRequest(0x03, 0x04, values, 2);
                },
                SbepFrame(0x8C), SbepFrame(0x20, {0x03, 0x04, 0x12, 0x34})}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SbepBrokerTest, WriteOf32BytesSendsA40ByteLongFrame) {
  const Bytes data = Counting(0x40, 32);
  serial().Then(ScriptedAnswer::Reply(SbepFrame(0x84)));

  broker.WriteRequest(0x001020, 32, data.data());

  Bytes expected = {0xFF, 0x17, 0x00, 0x24, 0x00, 0x10, 0x20};
  expected.insert(expected.end(), data.begin(), data.end());
  expected.push_back(
      CSbepMessage::CalcChecksum(expected.data(), static_cast<uint16_t>(expected.size() + 1)));
  ASSERT_EQ(serial().Frames.size(), 1u);
  EXPECT_EQ(serial().Frames[0].size(), 40u);
  EXPECT_EQ(serial().Frames[0], expected);
}

struct CheckCase {
  int32_t linkResult;
  uint8_t opcode;
  int32_t code;  // 0: nothing thrown
  const char* text;
};

TEST(SbepBrokerCheckResultTest, MapsLinkResultsToSbepErrors) {
  const CheckCase cases[] = {
      {0, 0x84, 0, ""},
      {0, 0x86, 2, "Received Unsupported Opcode reply from external device"},
      {1, 0x84, 1, "Received NACK from external device"},
      {1, 0x86, 1, "Received NACK from external device"},
      {4, 0x11, 4, "Reply from external device contained checksum error"},
      {5, 0x11, 5, "Timeout occurred while sending SBEP command"},
      {2, 0x86, 0, ""},
      {3, 0x11, 0, ""},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "result " << c.linkResult << " opcode " << int{c.opcode});
    if (c.code == 0) {
      EXPECT_NO_THROW(CSbepBroker::CheckResult(c.opcode, c.linkResult));
      continue;
    }
    const CSbepError error =
        RaisedError<CSbepError>([&] { CSbepBroker::CheckResult(c.opcode, c.linkResult); });
    EXPECT_EQ(error.GetErrorCode(), c.code);
    EXPECT_STREQ(error.GetText(), c.text);
  }
}

struct WrongReplyCase {
  const char* name;
  Request request;
  Bytes reply;
  const char* text;
  friend void PrintTo(const WrongReplyCase& c, std::ostream* out) { *out << c.name; }
};

class SbepBrokerWrongReplyTest : public SbepBrokerTest,
                                 public ::testing::WithParamInterface<WrongReplyCase> {};

TEST_P(SbepBrokerWrongReplyTest, ThrowsCode3WithItsTextAndWritesNothing) {
  std::memset(g_buffer, kUntouched, sizeof g_buffer);
  std::memset(g_text, kUntouched, sizeof g_text);
  serial().Then(ScriptedAnswer::Reply(GetParam().reply));

  ExpectError<CSbepError>(GetParam().request, 3, GetParam().text);

  EXPECT_EQ(serial().Frames.size(), 1u) << "a wrong reply is not retried";
  EXPECT_EQ(g_buffer[0], kUntouched);
  EXPECT_EQ(static_cast<uint8_t>(g_text[0]), kUntouched);
}

constexpr const char* kReadText = "Did not received Read Data Reply for SBEP Read Request";
constexpr const char* kSoftpotReadText =
    "Did not receive correct Radio Softpot reply for SBEP Softpot Request";
constexpr const char* kStatusText =
    "Did not receive good Radio Status reply for SBEP Radio Status Request";
constexpr const char* kSerialText =
    "Did not receive good Update Serial Number reply for SBEP Update Serial No. Request";

void Read4(CSbepBroker& b) {
  b.ReadRequest(0x000100, 4, g_buffer);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SbepBrokerWrongReplyTest,
    ::testing::Values(
        WrongReplyCase{"ReadGetsGoodWrite", Read4, SbepFrame(0x84), kReadText},
        WrongReplyCase{"ReadReplyWithoutItsPrefix", Read4, SbepFrame(0x80, {4, 0x00}), kReadText},
        WrongReplyCase{"ReadReplyLongerThanAsked", Read4, SbepFrame(0x80, Bytes(8, 0)), kReadText},
        // A short reply would leave part of the destination stale under a success.
        WrongReplyCase{"ReadReplyShorterThanAsked", Read4, SbepFrame(0x80, {4, 0, 0, 0xAA, 0xBB}),
                       kReadText},
        WrongReplyCase{"ReadReplyOfThePrefixOnly", Read4, SbepFrame(0x80, {4, 1, 0}), kReadText},
        WrongReplyCase{"Write", [](CSbepBroker& b) { b.WriteRequest(0, 1, g_buffer); },
                       SbepFrame(0x80), "Did not received Good Write Reply for SBEP Write Request"},
        WrongReplyCase{"EraseFlash", [](CSbepBroker& b) { b.EraseFlashRequest(); }, SbepFrame(0x8C),
                       "Did not received Good Write Reply for SBEP Erase Flash Request"},
        WrongReplyCase{"SerialNumberRefused",
                       [](CSbepBroker& b) { b.UpdateSerialNumberType4(1); },
                       {0xF3, 0x87, 0x01, 0x00, 0x84},
                       kSerialText},
        // Found by fuzzing: byte 2 of a long reply is its count's high byte, not the verdict.
        WrongReplyCase{"SerialNumberRefusedInTheLongForm",
                       [](CSbepBroker& b) { b.UpdateSerialNumberType4(1); },
                       SbepFrame(0x87, {0x01}, CSbepMessage::kLong), kSerialText},
        WrongReplyCase{"SerialNumberWithoutVerdict",
                       [](CSbepBroker& b) { b.UpdateSerialNumberType4(1); }, SbepFrame(0x87),
                       kSerialText},
        WrongReplyCase{"SerialNumberWrongOpcode",
                       [](CSbepBroker& b) { b.UpdateSerialNumberType4(1); },
                       SbepFrame(0x8C, {0x00}), kSerialText},
        WrongReplyCase{"RadioStatusOtherKind",
                       [](CSbepBroker& b) { b.RadioStatusRequest(7, g_text, sizeof g_text); },
                       SbepFrame(0x8B, {0x08, 'A'}), kStatusText},
        WrongReplyCase{"RadioStatusWithoutKind",
                       [](CSbepBroker& b) { b.RadioStatusRequest(7, g_text, sizeof g_text); },
                       SbepFrame(0x8B), kStatusText},
        WrongReplyCase{"RadioStatusWrongOpcode",
                       [](CSbepBroker& b) { b.RadioStatusRequest(7, g_text, sizeof g_text); },
                       SbepFrame(0x8C, {0x07}), kStatusText},
        WrongReplyCase{"Testmode", [](CSbepBroker& b) { b.TestmodeRequest(1, 2, 3); },
                       SbepFrame(0x84),
                       "Did not receive Operation Complete reply for SBEP Testmode Request"},
        WrongReplyCase{"SoftpotReadOtherFirstByte",
                       [](CSbepBroker& b) { b.SoftpotReadRequest(3, 4, g_buffer); },
                       SbepFrame(0x8A, {0x04, 0x55}), kSoftpotReadText},
        WrongReplyCase{"SoftpotReadWithoutData",
                       [](CSbepBroker& b) { b.SoftpotReadRequest(3, 4, g_buffer); },
                       SbepFrame(0x8A), kSoftpotReadText},
        WrongReplyCase{"SoftpotWrite",
                       [](CSbepBroker& b) { b.SoftpotWriteRequest(3, 4, g_buffer, 1); },
                       SbepFrame(0x8A, {0x03}),
                       "Did not receive Operation Complete reply for SBEP Softpot Request"},
        WrongReplyCase{"TuningParameter",
                       [](CSbepBroker& b) { b.TuningParameterRequest(g_buffer); },
                       SbepFrame(0x8C, {1}),
                       "Did not receive Tuning Parameter reply for SBEP Tuning Parameter Request"},
        WrongReplyCase{"ChannelFrequency",
                       [](CSbepBroker& b) { b.ChannelFrequencyRequest(1, 2, 3); }, SbepFrame(0x84),
                       "Did not receive Operation Complete reply for SBEP Channel Frequency "
                       "Request"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SbepBrokerTest, UnsupportedOpcodeComesBeforeTheRequestsOwnCheck) {
  std::memset(g_buffer, kUntouched, sizeof g_buffer);
  serial().Then(ScriptedAnswer::Reply(SbepFrame(0x86)));
  ExpectError<CSbepError>(Read4, 2, "Received Unsupported Opcode reply from external device");
  EXPECT_EQ(g_buffer[0], kUntouched);
}

TEST_F(SbepBrokerTest, ReadCopiesTheMemoryAfterTheThreeBytePrefix) {
  Bytes destination(40, kUntouched);
  const Bytes data = Counting(0x10, 35);
  serial().Then(ScriptedAnswer::Reply(SbepFrame(0x80, data)));

  broker.ReadRequest(0x000200, 32, destination.data());

  EXPECT_EQ(Bytes(destination.begin(), destination.begin() + 32), Counting(0x13, 32));
  EXPECT_EQ(destination[32], kUntouched);
}

// Replies whose long-form count announces more than 255 data bytes match the request
// modulo 256 only: they are refused as corrupt on every attempt and nothing is copied.
TEST_F(SbepBrokerTest, RepliesOfMoreThan255DataBytesAreRefusedAsCorrupt) {
  const auto overlong = [](uint8_t opcode, uint16_t dataLength) {
    Bytes reply = {0xFF, opcode, static_cast<uint8_t>((dataLength + 1) >> 8),
                   static_cast<uint8_t>(dataLength + 1)};
    reply.resize(dataLength + 5u, 0x11);
    reply.back() = CSbepMessage::CalcChecksum(reply.data(), static_cast<uint16_t>(reply.size()));
    return reply;
  };
  const Request read32 = [](CSbepBroker& b) { b.ReadRequest(0x000100, 32, g_buffer); };
  const Request tuning = [](CSbepBroker& b) { b.TuningParameterRequest(g_buffer); };
  for (const auto& [request, reply] :
       {std::pair{read32, overlong(0x80, 291)}, std::pair{tuning, overlong(0x8D, 264)}}) {
    std::memset(g_buffer, kUntouched, sizeof g_buffer);
    serial().Then(4, ScriptedAnswer::Reply(reply));

    ExpectError<CSbepError>(request, 4, "Reply from external device contained checksum error");
    EXPECT_EQ(g_buffer[0], kUntouched);
  }
}

// Found by fuzzing: a request with nothing to send or copy handed a null buffer on to
// memcpy, which must not see one even for no bytes.
TEST_F(SbepBrokerTest, RequestsWithoutBytesNeedNoBuffer) {
  serial().Then(ScriptedAnswer::Reply(SbepFrame(0x84)));
  broker.WriteRequest(0x000100, 0, nullptr);
  serial().Then(ScriptedAnswer::Reply(SbepFrame(0x87, {0x00})));
  broker.UpdateSerialNumberRequest(1, nullptr, 0);
  serial().Then(ScriptedAnswer::Reply(SbepFrame(0x8C)));
  broker.SoftpotWriteRequest(1, 2, nullptr, 0);
  serial().Then(ScriptedAnswer::Reply(SbepFrame(0x80, {0, 0x01, 0x00})));
  broker.ReadRequest(0x000100, 0, nullptr);

  EXPECT_EQ(serial().Frames.front(), (Bytes{0xFF, 0x17, 0x00, 0x04, 0x00, 0x01, 0x00, 0xE4}));
}

TEST_F(SbepBrokerTest, RadioStatusCopiesWhatFitsAndEndsWithZero) {
  char destination[10];
  std::memset(destination, kUntouched, sizeof destination);
  Bytes reply = {0x05};
  for (char ch : std::string("0123456789ABCDEFGHI")) {
    reply.push_back(static_cast<uint8_t>(ch));
  }
  serial()
      .Then(ScriptedAnswer::Reply(SbepFrame(0x8B, reply)))
      .Then(ScriptedAnswer::Reply(SbepFrame(0x8B, {0x05})));

  broker.RadioStatusRequest(0x05, destination, 8);
  EXPECT_STREQ(destination, "0123456");
  EXPECT_EQ(static_cast<uint8_t>(destination[8]), kUntouched);

  broker.RadioStatusRequest(0x05, destination, 8);
  EXPECT_STREQ(destination, "");
}

TEST_F(SbepBrokerTest, SoftpotAndTuningCopyTheirReplyData) {
  uint8_t destination[CSbepBroker::kMaxReplyData];
  std::memset(destination, kUntouched, sizeof destination);
  serial()
      .Then(ScriptedAnswer::Reply(SbepFrame(0x8A, {0x03, 0x21, 0x22})))
      .Then(ScriptedAnswer::Reply(SbepFrame(0x8D, {0x31, 0x32, 0x33})));

  broker.SoftpotReadRequest(0x03, 0x00, destination);
  EXPECT_EQ(Bytes(destination, destination + 3), (Bytes{0x21, 0x22, kUntouched}));

  broker.TuningParameterRequest(destination);
  EXPECT_EQ(Bytes(destination, destination + 4), (Bytes{0x31, 0x32, 0x33, kUntouched}));
}

// The longest reply an 8-bit data length can announce still fits the documented room.
TEST_F(SbepBrokerTest, TuningReplyOfMaximalLengthFitsTheDestination) {
  std::vector<uint8_t> destination(CSbepBroker::kMaxReplyData);
  Bytes reply = {0xFF, 0x8D, 0x01, 0x00};  // count 256: data length kept as 255
  reply.resize(4 + 255, 0x5A);
  reply.push_back(0);
  reply.back() = CSbepMessage::CalcChecksum(reply.data(), static_cast<uint16_t>(reply.size()));
  serial().Then(ScriptedAnswer::Reply(reply));

  broker.TuningParameterRequest(destination.data());

  EXPECT_EQ(destination, Bytes(255, 0x5A));
}

TEST_F(SbepBrokerTest, LinkFailuresReachTheCallerAsSbepErrors) {
  serial().Then(4, ScriptedAnswer::Nack());
  ExpectError<CSbepError>(Read4, 1, "Received NACK from external device");

  serial().Then(4, ScriptedAnswer::Reply(WithBadChecksum(SbepFrame(0x80, {4, 0, 0}))));
  ExpectError<CSbepError>(Read4, 4, "Reply from external device contained checksum error");
}

TEST_F(SbepBrokerTest, FinishProgrammingToASilentRadioTimesOutAfterAllAttempts) {
  ExpectError<CSbepError>([](CSbepBroker& b) { b.FinishProgramming(); }, 5,
                          "Timeout occurred while sending SBEP command");
  EXPECT_EQ(serial().Frames.size(), 4u);
}

TEST_F(SbepBrokerTest, GenErrorPassesThroughUnchanged) {
  serial().Then(
      ScriptedAnswer::Failure([] { throw CGenError(3, "Timeout specified is too big"); }));
  ExpectError<CGenError>(Read4, 3, "Timeout specified is too big");
}

TEST_F(SbepBrokerTest, EraseAllowsTwentySecondsForItsReplyOnly) {
  broker.Link().ReplyTimeout = 500;
  const Reads reply = {{1, 100}, {1, 20000}, {2, 500}};
  const Reads nextReply = {{1, 100}, {1, 500}, {2, 500}};
  serial()
      .Then(ScriptedAnswer::Reply(SbepFrame(0x84)))
      .Then(ScriptedAnswer::Reply(SbepFrame(0x8C)));

  broker.EraseFlashRequest();
  broker.TestmodeRequest(0, 0, 0);

  Reads both = reply;
  both.insert(both.end(), nextReply.begin(), nextReply.end());
  EXPECT_EQ(serial().Reads, both);
  EXPECT_EQ(broker.Link().ReplyTimeout, 500u);
}

TEST_F(SbepBrokerTest, EraseRestoresTheReplyTimeoutOnEveryFailure) {
  const std::vector<ScriptedAnswer> failures = {
      ScriptedAnswer::Reply(SbepFrame(0x8C)),               // wrong reply
      ScriptedAnswer::Reply(SbepFrame(0x86)),               // unsupported
      ScriptedAnswer::Failure([] { throw CGenError(1); }),  // no timer
  };
  for (const ScriptedAnswer& failure : failures) {
    serial().Then(failure);
    EXPECT_THROW(broker.EraseFlashRequest(), CError);
    EXPECT_EQ(broker.Link().ReplyTimeout, 750u);
  }
  EXPECT_THROW(broker.EraseFlashRequest(), CSbepError);  // silent radio
  EXPECT_EQ(broker.Link().ReplyTimeout, 750u);
}

TEST_F(SbepBrokerTest, SendRequestAwaitsAReplyUnlessItIsTheClosingRequest) {
  CSbepMessage finish;
  finish.BuildNoData(0x10);
  serial().Then(ScriptedAnswer::Ack());
  broker.SendRequest(finish);
  EXPECT_EQ(serial().Reads, (Reads{{1, 100}}));
  SbepMessageInfo info{};
  finish.GetInfo(info);
  EXPECT_EQ(info.TotalLength, 0);
  EXPECT_EQ(broker.LastInfo.Opcode, 0x10);

  CSbepMessage status;
  status.BuildWithByte(0x23, 0x01);
  serial().Then(ScriptedAnswer::Reply(SbepFrame(0x8B, {0x02})));
  broker.SendRequest(status);  // no reply check of its own
  EXPECT_EQ(broker.LastInfo.Opcode, 0x8B);
  EXPECT_EQ(status.GetFrame()[2], 0x02);

  serial().Then(ScriptedAnswer::Reply(SbepFrame(0x86)));
  ExpectError<CSbepError>([&status](CSbepBroker& b) { b.SendRequest(status); }, 2,
                          "Received Unsupported Opcode reply from external device");
}

}  // namespace

namespace {

TEST_F(SbepBrokerTest, PayloadsBeyondOneFrameAreRefusedBeforeAnythingIsSent) {
  const Bytes big(252, 0x11);
  ExpectError<CGenError>([&](CSbepBroker& b) { b.WriteRequest(0x100, 252, big.data()); }, 3,
                         "CSbepBroker::WriteRequest: 252 bytes do not fit one request");
  ExpectError<CGenError>(
      [&](CSbepBroker& b) { b.UpdateSerialNumberRequest(0, big.data(), 254); }, 3,
      "CSbepBroker::UpdateSerialNumberRequest: 254 bytes do not fit one request");
  ExpectError<CGenError>([&](CSbepBroker& b) { b.SoftpotWriteRequest(1, 2, big.data(), 253); }, 3,
                         "CSbepBroker::SoftpotWriteRequest: 253 bytes do not fit one request");
  EXPECT_TRUE(serial().Frames.empty());

  serial().Then(ScriptedAnswer::Reply(SbepFrame(0x84)));
  broker.WriteRequest(0x100, 251, big.data());  // the largest write still goes out whole
  ASSERT_EQ(serial().Frames.size(), 1u);
  EXPECT_EQ(serial().Frames[0].size(), 251u + 3 + 5);
}

}  // namespace
