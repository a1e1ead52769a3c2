// The simulated radio seen from the slave side of its pseudo-terminal, as the library sees it:
// frames go in, echo, acknowledgement and reply come back.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "radio_memory.h"
#include "radio_sim.h"
#include "sbep/sbep_message.h"
#include "support/bytes.h"

namespace {

// Every Transact waits this long at its end, so a larger value slows the whole suite. Fault delays
// meant to fall inside one Transact must stay below it.
constexpr int kQuietMs = 150;  // a radio that has said nothing for this long is done

// Frames come from the library's own CSbepMessage, for expected replies as well as requests, so
// the tests also check that library and simulator agree on the framing.
Bytes BuildRequest(uint8_t opcode, const Bytes& data, int32_t form = CSbepMessage::kAutomatic) {
  CSbepMessage message;
  message.Build(opcode, data.data(), static_cast<uint16_t>(data.size()), form);
  return BytesOf(message.FrameBytes());
}

// The address goes first, high byte first: 0x012345 becomes 0x01, 0x23, 0x45. The long form is
// forced even when the data would fit the short one, so a one-byte write takes nine bytes.
Bytes WriteFrame(uint32_t address, const Bytes& bytes) {
  Bytes data{static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
             static_cast<uint8_t>(address)};
  data.insert(data.end(), bytes.begin(), bytes.end());
  return BuildRequest(0x17, data, CSbepMessage::kLong);
}

// Here the count comes before the address, and the four data bytes let the automatic choice take
// the short form.
Bytes ReadFrame(uint32_t address, uint8_t count) {
  return BuildRequest(0x11, {count, static_cast<uint8_t>(address >> 16),
                             static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
}

Bytes Concat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Opens the slave side for binary traffic; the caller closes the descriptor, which is -1 if the
// open failed. O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and
// O_CLOEXEC keeps it out of the programs the tests spawn.
int OpenRaw(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios settings{};
  if (fd >= 0 && tcgetattr(fd, &settings) == 0) {
    // Without raw mode the terminal layer would echo input itself, hold bytes back until a line
    // end and translate carriage returns, so frames would not pass unchanged.
    cfmakeraw(&settings);
    tcsetattr(fd, TCSANOW, &settings);
  }
  return fd;
}

// Reads until count bytes came or the line stayed quiet for quietMs.
Bytes ReadUntilQuiet(int fd, int quietMs, size_t count = SIZE_MAX) {
  Bytes got;
  uint8_t chunk[256];
  pollfd waiting{fd, POLLIN, 0};
  // The timeout starts afresh with each chunk, so it bounds the silence between bytes and not the
  // total time. A steady sender is stopped only by count.
  while (got.size() < count && poll(&waiting, 1, quietMs) > 0) {
    // Never asks for more than is still wanted, so later bytes stay in the kernel for the next
    // call. Transact relies on this to part the echo from the answer.
    const ssize_t n = read(fd, chunk, std::min(sizeof chunk, count - got.size()));
    // A line that was hung up also wakes poll; read then gives 0 or an error and the bytes so far
    // are returned.
    if (n <= 0) {
      break;
    }
    got.insert(got.end(), chunk, chunk + n);
  }
  return got;
}

struct Exchange {
  Bytes echo;
  Bytes answer;  // everything after the echo: acknowledgement, then reply
};

class RadioLine {
 public:
  explicit RadioLine(CRadioSim& radio) : m_fd(OpenRaw(radio.SlavePath())) {}
  ~RadioLine() { close(m_fd); }

  void Send(const Bytes& bytes) const {
    // A short write counts as a failure, since half a frame would make the later checks
    // misleading. The ASSERT needs a function that returns void.
    ASSERT_EQ(write(m_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  Bytes Receive(int quietMs = kQuietMs, size_t count = SIZE_MAX) const {
    return ReadUntilQuiet(m_fd, quietMs, count);
  }
  // Splits the traffic by length alone: the first frame.size() bytes are the echo, whatever their
  // values, and the rest up to the next silence is the answer. When a fault shortens the echo, the
  // first read ends by timeout instead.
  Exchange Transact(const Bytes& frame) const {
    Send(frame);
    Exchange exchange;
    exchange.echo = Receive(kQuietMs, frame.size());
    exchange.answer = Receive();
    return exchange;
  }

 private:
  int m_fd;
};

class RadioSimTest : public ::testing::Test {
 protected:
  // Fixtures that need other settings pass them through this constructor; plain tests take the
  // defaults.
  explicit RadioSimTest(RadioSimOptions options = {}) : m_radio(std::move(options)) {
    m_radio.Start();
  }

  // Must be declared before m_line, which asks it for the slave path while being built. The slave
  // is therefore open before Start runs, and it is closed before the radio is destroyed.
  CRadioSim m_radio;
  RadioLine m_line{m_radio};
};

constexpr uint8_t kAck = 0x50;

// Puts the acknowledgement byte in front of a reply, which is how Transact's answer looks after a
// good request.
Bytes Acked(const Bytes& reply) {
  return Concat({kAck}, reply);
}

// --- Replies -------------------------------------------------------------------------------

struct ReplyCase {
  // Becomes part of the test's name, so it must be unique in the list and hold only characters
  // that googletest allows there.
  const char* name;
  uint8_t opcode;
  Bytes data;
  uint8_t replyOpcode;
  Bytes replyData;
};

class RadioReplyTest : public RadioSimTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(RadioReplyTest, EchoesAcknowledgesAndAnswersWithTheExpectedReply) {
  const ReplyCase& c = GetParam();
  const Bytes request = BuildRequest(c.opcode, c.data);

  const Exchange exchange = m_line.Transact(request);

  EXPECT_EQ(exchange.echo, request);
  // Comparing the whole answer also proves that nothing follows the reply before the line goes
  // quiet.
  EXPECT_EQ(exchange.answer, Acked(BuildRequest(c.replyOpcode, c.replyData)));
}

const Bytes kStatusText{'R', 'A', 'D', 'I', 'O', 'S', 'I', 'M'};

// Opcode 0x86 is the answer to whatever cannot be carried out. A read of 253 bytes would need 3 +
// 253 = 256 data bytes in its reply, one more than the 255 of the longest read, and a write with
// two data bytes cannot hold a three-byte address. The read of an unset softpot value gives a
// single zero after the repeated first byte.
INSTANTIATE_TEST_SUITE_P(
    EveryRequest, RadioReplyTest,
    ::testing::Values(
        ReplyCase{"Testmode", 0x22, {0, 0, 0}, 0x8C, {}},
        ReplyCase{"ChannelFrequencyShort", 0x21, {0x05, 0x12, 0x34}, 0x8C, {}},
        ReplyCase{"ChannelFrequencyLong", 0x21, {0x05, 0x12, 0x34, 0x56, 0x78}, 0x8C, {}},
        ReplyCase{"SwitchOn", 0x19, {0x01}, 0x8C, {}},
        ReplyCase{"SoftpotWrite", 0x20, {0x01, 0x02, 0x33, 0x44}, 0x8C, {}},
        ReplyCase{"SoftpotReadOfUnsetValue", 0x20, {0x07, 0x02, 0x00}, 0x8A, {0x07, 0x00}},
        ReplyCase{"EraseFlash", 0x15, {0x40}, 0x84, {}},
        ReplyCase{"UpdateSerialNumber", 0x18, {0x00, 'A', 'B', 'C'}, 0x87, {0x00}},
        ReplyCase{"RadioStatus", 0x23, {0x03}, 0x8B, Concat({0x03}, kStatusText)},
        ReplyCase{"TuningParameters", 0x1B, {}, 0x8D, {1, 2, 3, 4, 5, 6, 7, 8}},
        ReplyCase{"UnknownOpcode", 0x42, {0x01}, 0x86, {}},
        ReplyCase{"ReadLongerThanOneReply", 0x11, {253, 0, 0, 0}, 0x86, {}},
        ReplyCase{"WriteWithoutAddress", 0x17, {0x00, 0x01}, 0x86, {}}),
    [](const ::testing::TestParamInfo<ReplyCase>& row) { return row.param.name; });

TEST_F(RadioSimTest, StoresWritesAndReadsThemBackAfterTheAddress) {
  Bytes image(32);
  for (size_t i = 0; i < image.size(); ++i) {
    // The 32 values all differ, so a byte stored or sent in the wrong place shows up.
    image[i] = static_cast<uint8_t>(i * 7);
  }

  EXPECT_EQ(m_line.Transact(WriteFrame(0x012345, image)).answer, Acked(BuildRequest(0x84, {})));
  const Exchange read = m_line.Transact(ReadFrame(0x012345, 32));

  EXPECT_EQ(m_radio.Peek(0x012345, 32), image);
  EXPECT_EQ(read.answer, Acked(BuildRequest(0x80, Concat({0x01, 0x23, 0x45}, image))));
  // The reply is long enough to take the long form.
  EXPECT_EQ(read.answer[1], 0xFF);
}

// The most a read request asks for: 255 data bytes, so the count (256) needs both bytes.
TEST_F(RadioSimTest, AnswersTheLongestReadWithItsTrueSixteenBitCount) {
  Bytes image(252);
  for (size_t i = 0; i < image.size(); ++i) {
    image[i] = static_cast<uint8_t>(i);
  }
  // Poke fills the memory without a frame, so the read is tested apart from the write path.
  m_radio.Poke(0x00A000, image);

  const Bytes answer = m_line.Transact(ReadFrame(0x00A000, 252)).answer;

  // One acknowledgement, then 4 bytes of header, opcode and count, 255 of data and 1 checksum.
  ASSERT_EQ(answer.size(), 1u + 260u);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 8),
            (Bytes{kAck, 0xFF, 0x80, 0x01, 0x00, 0x00, 0xA0, 0x00}));
  EXPECT_EQ(Bytes(answer.begin() + 8, answer.end() - 1), image);
  // The sum starts after the acknowledgement, which belongs to no frame.
  EXPECT_EQ(std::accumulate(answer.begin() + 1, answer.end(), 0) & 0xFF, 0xFF);
}

TEST_F(RadioSimTest, TakesTheOneByteWriteFrameAndLeavesItsNeighboursErased) {
  const Exchange exchange = m_line.Transact({0xFF, 0x17, 0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0xE3});

  EXPECT_EQ(exchange.answer, Acked({0xF1, 0x84, 0x8A}));
  // The frame wrote 0x00 at 0x000100; the reads of 0x0000FF and 0x000101 show that no second byte
  // was stored.
  EXPECT_EQ(m_radio.Peek(0x0000FF, 3), (Bytes{0xFF, 0x00, 0xFF}));
}

TEST_F(RadioSimTest, MemoryWrapsAtTwentyFourBits) {
  // The bytes land at 0xFFFFFE, 0xFFFFFF and 0x000000.
  m_radio.Poke(0xFFFFFE, {0xA1, 0xA2, 0xA3});

  EXPECT_EQ(m_radio.Peek(0x000000, 1), Bytes{0xA3});
  // Address bits above the low 24 are ignored: 0x1FFFFFF reads as 0xFFFFFF, and the second byte
  // comes from address 0.
  EXPECT_EQ(m_radio.Peek(0x1FFFFFF, 2), (Bytes{0xA2, 0xA3}));
}

TEST_F(RadioSimTest, EraseFlashForgetsTheMemory) {
  m_radio.Poke(0x1000, {0x11, 0x22});

  m_line.Transact(BuildRequest(0x15, {0x40}));

  EXPECT_EQ(m_radio.Peek(0x1000, 2), (Bytes{0xFF, 0xFF}));
}

TEST_F(RadioSimTest, SoftpotReadGivesBackTheWrittenValue) {
  m_line.Transact(BuildRequest(0x20, {0x01, 0x09, 0x12, 0x34}));

  // The second data byte, 0x09, ties the read to the earlier write. The reply repeats the
  // request's first byte and then gives both bytes of the value.
  EXPECT_EQ(m_line.Transact(BuildRequest(0x20, {0x04, 0x09, 0x00})).answer,
            Acked(BuildRequest(0x8A, {0x04, 0x12, 0x34})));
}

TEST_F(RadioSimTest, RadioStatusAndTuningAnswerWhatTheTestSets) {
  // With the selector byte in front, the 19 characters make 20 data bytes, so this reply takes the
  // long form while the tuning reply stays short.
  const std::string text = "NINETEEN CHARACTERS";
  m_radio.SetStatusText(0x02, text);
  m_radio.SetTuningParameters({0xAA, 0xBB});

  EXPECT_EQ(m_line.Transact(BuildRequest(0x23, {0x02})).answer,
            Acked(BuildRequest(0x8B, Concat({0x02}, Bytes(text.begin(), text.end())))));
  EXPECT_EQ(m_line.Transact(BuildRequest(0x1B, {})).answer,
            Acked(BuildRequest(0x8D, {0xAA, 0xBB})));
}

TEST_F(RadioSimTest, FinishIsAcknowledgedWithoutReply) {
  const Exchange exchange = m_line.Transact({0xF1, 0x10, 0xFE});

  EXPECT_EQ(exchange.echo, (Bytes{0xF1, 0x10, 0xFE}));
  // The lone acknowledgement is the whole answer; Transact has waited out the silence in which a
  // reply would have come.
  EXPECT_EQ(exchange.answer, Bytes{kAck});
}

// --- Receiving frames ----------------------------------------------------------------------

TEST_F(RadioSimTest, LogsEveryFrameExactlyAndIgnoresABadChecksum) {
  const Bytes testmode{0xF4, 0x22, 0x00, 0x00, 0x00, 0xE9};
  // Its bytes sum to 0x00 in the low byte instead of 0xFF.
  const Bytes badChecksum{0xF4, 0x22, 0x00, 0x00, 0x00, 0xEA};

  const Exchange bad = m_line.Transact(badChecksum);
  m_line.Transact(testmode);

  // The echo comes whether or not the checksum is right; only the acknowledgement and reply are
  // withheld.
  EXPECT_EQ(bad.echo, badChecksum);
  EXPECT_TRUE(bad.answer.empty());
  EXPECT_EQ(m_radio.FrameLog(), (std::vector<Bytes>{badChecksum, testmode}));
  m_radio.ClearLog();
  EXPECT_TRUE(m_radio.FrameLog().empty());
  // The count goes on across ClearLog and includes the refused frame, so clearing the log does not
  // renumber the frames that faults are scheduled on.
  EXPECT_EQ(m_radio.FrameCount(), 2u);
}

TEST_F(RadioSimTest, AssemblesAFrameThatArrivesInPieces) {
  const Bytes frame = WriteFrame(0x2000, {1, 2, 3, 4, 5, 6});

  for (size_t cut : {size_t{1}, size_t{3}, size_t{6}}) {
    // The pieces are bytes 0, 1 to 2 and 3 to 5, each starting at the previous cut. The first cut
    // parts header and opcode, the second the two count bytes, the third falls inside the address.
    m_line.Send(Bytes(frame.begin() + (cut == 1   ? 0
                                       : cut == 3 ? 1
                                                  : 3),
                      frame.begin() + static_cast<std::ptrdiff_t>(cut)));
    // Long enough for the pieces to arrive separately; it must stay below the radio's resync gap,
    // or the partial frame would be dropped.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  m_line.Send(Bytes(frame.begin() + 6, frame.end()));

  // The pieces went out by Send, so the echo is still unread and stands before the answer.
  EXPECT_EQ(m_line.Receive(), Concat(frame, Acked(BuildRequest(0x84, {}))));
}

TEST_F(RadioSimTest, ReadsTheLongFormFromTheLowFourBitsOfTheHeaderAlone) {
  Bytes frame = WriteFrame(0x3000, {0x5A});
  frame[0] = 0x0F;
  // Changing the header from 0xFF to 0x0F lowers the sum by 0xF0, so the old checksum no longer
  // fits.
  frame.back() = CSbepMessage::CalcChecksum(frame.data(), static_cast<uint16_t>(frame.size()));

  EXPECT_EQ(m_line.Transact(frame).answer, Acked(BuildRequest(0x84, {})));
  EXPECT_EQ(m_radio.Peek(0x3000, 1), Bytes{0x5A});
}

class RadioResyncTest : public RadioSimTest {
 protected:
  // The gap must be shorter than kQuietMs, because the test lets it pass simply by waiting for the
  // line to go quiet.
  RadioResyncTest() : RadioSimTest(RadioSimOptions{.resyncGapMs = 50}) {}
};

TEST_F(RadioResyncTest, DropsAnAbandonedPieceOfFrameAndAnswersTheNextFrame) {
  // 0xF4 announces six bytes in all. If these two were kept, the first four bytes of the next
  // request would be taken as the rest of this frame.
  m_line.Send({0xF4, 0x22});
  m_line.Receive();  // echo; then the line stays quiet past the gap

  EXPECT_EQ(m_line.Transact({0xF4, 0x22, 0x00, 0x00, 0x00, 0xE9}).answer,
            Acked({0xF1, 0x8C, 0x82}));
}

class RadioPacedTest : public RadioSimTest {
 protected:
  // Transact ends at the first long silence, so the paced bytes must follow each other in less
  // than kQuietMs.
  RadioPacedTest() : RadioSimTest(RadioSimOptions{.pace = true}) {}
};

TEST_F(RadioPacedTest, PacedLineCarriesTheSameBytes) {
  const Bytes frame = WriteFrame(0x4000, Bytes(32, 0x33));

  const Exchange exchange = m_line.Transact(frame);

  EXPECT_EQ(exchange.echo, frame);
  EXPECT_EQ(exchange.answer, Acked(BuildRequest(0x84, {})));
}

// --- Faults --------------------------------------------------------------------------------

// The fault is scheduled for frame 1, a one-byte write of 0xAB at 0x000100; frames 0 and 2
// are test-mode requests that must be answered as usual.
struct FaultCase {
  const char* name;
  Fault fault;
  Bytes echo;    // of the faulty frame
  Bytes answer;  // after its echo
  bool stored;   // whether the write reached the memory
};

// The byte to store is at index 7, the checksum at index 8. The sum before the checksum is 0xC7,
// and 0xC7 + 0x38 = 0xFF.
const Bytes kFaultyWrite{0xFF, 0x17, 0x00, 0x05, 0x00, 0x01, 0x00, 0xAB, 0x38};
const Bytes kGoodWriteReply{0xF1, 0x84, 0x8A};

class RadioFaultTest : public RadioSimTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RadioFaultTest, MisbehavesOnTheScheduledFrameOnly) {
  const FaultCase& c = GetParam();
  const Bytes testmode{0xF4, 0x22, 0x00, 0x00, 0x00, 0xE9};
  const Bytes testmodeAnswer = Acked({0xF1, 0x8C, 0x82});
  // Frames are numbered from 0 in the order they arrive, so the three exchanges below are frames
  // 0, 1 and 2.
  m_radio.ScheduleFault(1, c.fault);

  const Exchange before = m_line.Transact(testmode);
  const Exchange faulty = m_line.Transact(kFaultyWrite);
  const Exchange after = m_line.Transact(testmode);

  EXPECT_EQ(before.answer, testmodeAnswer);
  EXPECT_EQ(faulty.echo, c.echo);
  EXPECT_EQ(faulty.answer, c.answer);
  EXPECT_EQ(after.echo, testmode);
  EXPECT_EQ(after.answer, testmodeAnswer);
  // Memory that was not written reads as 0xFF, so 0xAB appears only if the write was carried out.
  EXPECT_EQ(m_radio.Peek(0x000100, 1), Bytes{static_cast<uint8_t>(c.stored ? 0xAB : 0xFF)});
  // The log keeps the frame as it was sent, even for the faults that leave it without an echo or
  // an answer.
  EXPECT_EQ(m_radio.FrameLog().at(1), kFaultyWrite);
}

// Takes its bytes by value, so the shared constant it is called with stays as it is.
Bytes WithByte(Bytes bytes, size_t index, uint8_t value) {
  bytes[index] = value;
  return bytes;
}

Bytes WithoutByte(Bytes bytes, size_t index) {
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(index));
  return bytes;
}

// Several faults spoil only the answer and still store the byte, so a missing acknowledgement or a
// bad reply does not mean the write failed. An altered byte is the complement of the right one:
// 0xAB echoes as 0x54, and checksum 0x8A is sent as 0x75. The delays of 60 ms stay below kQuietMs,
// so Transact still collects everything. A wrong opcode is 0x8C unless the fault names another,
// and its checksum is made to match.
INSTANTIATE_TEST_SUITE_P(
    EveryFault, RadioFaultTest,
    ::testing::Values(
        FaultCase{"None", {}, kFaultyWrite, Acked(kGoodWriteReply), true},
        FaultCase{"Nack", {.kind = FaultKind::kNack}, kFaultyWrite, {0x60}, false},
        FaultCase{"NoAck", {.kind = FaultKind::kNoAck}, kFaultyWrite, kGoodWriteReply, true},
        FaultCase{"Silent", {.kind = FaultKind::kSilent}, kFaultyWrite, {}, false},
        FaultCase{"Disconnected", {.kind = FaultKind::kDisconnected}, {}, {}, false},
        FaultCase{"AlterEcho",
                  {.kind = FaultKind::kAlterEcho, .byteIndex = 7},
                  WithByte(kFaultyWrite, 7, 0x54),
                  {},
                  false},
        FaultCase{"DropEcho",
                  {.kind = FaultKind::kDropEcho, .byteIndex = 0},
                  WithoutByte(kFaultyWrite, 0),
                  {},
                  false},
        FaultCase{"BadChecksum",
                  {.kind = FaultKind::kBadChecksum},
                  kFaultyWrite,
                  Acked({0xF1, 0x84, 0x75}),
                  true},
        FaultCase{"SlowAck",
                  {.kind = FaultKind::kSlowAck, .delayMs = 60},
                  kFaultyWrite,
                  Acked(kGoodWriteReply),
                  true},
        FaultCase{"SlowReply",
                  {.kind = FaultKind::kSlowReply, .delayMs = 60},
                  kFaultyWrite,
                  Acked(kGoodWriteReply),
                  true},
        FaultCase{"Unsupported",
                  {.kind = FaultKind::kUnsupported},
                  kFaultyWrite,
                  Acked({0xF1, 0x86, 0x88}),
                  false},
        FaultCase{"WrongOpcode",
                  {.kind = FaultKind::kWrongOpcode},
                  kFaultyWrite,
                  Acked({0xF1, 0x8C, 0x82}),
                  true},
        FaultCase{"ChosenWrongOpcode",
                  {.kind = FaultKind::kWrongOpcode, .opcode = 0x80},
                  kFaultyWrite,
                  Acked({0xF1, 0x80, 0x8E}),
                  true}),
    [](const ::testing::TestParamInfo<FaultCase>& row) { return row.param.name; });

TEST_F(RadioSimTest, SlowReplyKeepsTheReplyBackAfterTheAcknowledgement) {
  // The delay must outlast the 100 ms silence checked below and end well within the 1000 ms
  // allowed for the reply.
  m_radio.ScheduleFault(0, {.kind = FaultKind::kSlowReply, .delayMs = 400});
  m_line.Send(kFaultyWrite);

  // Asking for the exact count returns as soon as the acknowledgement is in, without using up part
  // of the delay.
  EXPECT_EQ(m_line.Receive(kQuietMs, kFaultyWrite.size() + 1), Concat(kFaultyWrite, {kAck}));
  EXPECT_TRUE(m_line.Receive(100).empty());
  EXPECT_EQ(m_line.Receive(1000, kGoodWriteReply.size()), kGoodWriteReply);
}

uint8_t SumOf(const Bytes& bytes) {
  return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0));
}

TEST_F(RadioSimTest, SendsNoiseBeforeTheReplyOrInsideIt) {
  m_radio.ScheduleFault(0, {.kind = FaultKind::kGarbage, .extraBytes = 5});
  m_radio.ScheduleFault(1, {.kind = FaultKind::kLongReply, .extraBytes = 3});

  const Bytes garbage = m_line.Transact(kFaultyWrite).answer;
  const Bytes longReply = m_line.Transact(kFaultyWrite).answer;

  ASSERT_EQ(garbage.size(), 1u + 5u + kGoodWriteReply.size());
  EXPECT_EQ(garbage.front(), kAck);
  // The noise itself is not checked, only that the intact reply comes after it.
  EXPECT_EQ(Bytes(garbage.end() - 3, garbage.end()), kGoodWriteReply);
  // The header still announces no data, yet three bytes and a checksum of them all follow.
  ASSERT_EQ(longReply.size(), 1u + 3u + 3u);
  EXPECT_EQ(Bytes(longReply.begin(), longReply.begin() + 3), (Bytes{kAck, 0xF1, 0x84}));
  // The closing checksum takes in the three extra bytes too, so the sum is right and only the
  // length contradicts the header.
  EXPECT_EQ(SumOf(Bytes(longReply.begin() + 1, longReply.end())), 0xFF);
  EXPECT_EQ(m_radio.Peek(0x000100, 1), Bytes{0xAB});
}

TEST_F(RadioSimTest, BabblesWithoutEndUntilItsFaultsAreCleared) {
  m_radio.ScheduleFault(0, {.kind = FaultKind::kBabble});
  m_line.Send(kFaultyWrite);

  EXPECT_EQ(m_line.Receive(kQuietMs, kFaultyWrite.size()), kFaultyWrite);
  // Reads by count, since the line never goes quiet here. The second read shows that the noise
  // goes on after the first 200 bytes.
  EXPECT_GE(m_line.Receive(kQuietMs, 200).size(), 200u);
  EXPECT_GE(m_line.Receive(kQuietMs, 200).size(), 200u);
  EXPECT_EQ(m_radio.Peek(0x000100, 1), Bytes{0xFF});

  m_radio.ClearFaults();
  // Bytes left over from the noise would otherwise be taken for the echo of the next request.
  m_line.Receive(50);  // what was on its way
  EXPECT_EQ(m_line.Transact({0xF1, 0x10, 0xFE}).answer, Bytes{kAck});
}

TEST_F(RadioSimTest, HangsUpInTheMiddleOfAFrame) {
  // For this fault byteIndex is the number of bytes taken before the line drops, so the log below
  // holds four of the nine.
  m_radio.ScheduleFault(0, {.kind = FaultKind::kHangUp, .byteIndex = 4});
  m_line.Send(kFaultyWrite);

  // Whatever was echoed goes down with the line.
  ASSERT_TRUE(m_radio.WaitForFrames(1, 1000));
  EXPECT_FALSE(m_radio.LineUp());
  EXPECT_EQ(m_radio.FrameLog(),
            std::vector<Bytes>{Bytes(kFaultyWrite.begin(), kFaultyWrite.begin() + 4)});
  EXPECT_EQ(m_radio.Peek(0x000100, 1), Bytes{0xFF});
}

TEST_F(RadioSimTest, StoresOneByteOfAWriteWrongAndAnswersItAsGood) {
  // For this fault byteIndex counts the bytes being written, not those of the frame: index 1 is
  // 0x22, which is stored as its complement 0xDD.
  m_radio.ScheduleFault(0, {.kind = FaultKind::kStoreWrong, .byteIndex = 1});

  const Exchange exchange = m_line.Transact(WriteFrame(0x000200, {0x11, 0x22, 0x33}));

  EXPECT_EQ(exchange.answer, Acked(BuildRequest(0x84, {})));
  EXPECT_EQ(m_radio.Peek(0x000200, 3), (Bytes{0x11, 0xDD, 0x33}));
}

TEST_F(RadioSimTest, FaultsTheNextFramesCountingFromNow) {
  const Bytes testmode{0xF4, 0x22, 0x00, 0x00, 0x00, 0xE9};
  m_line.Transact(testmode);

  // Frame 0 has already passed, so this covers frames 1 and 2, whereas ScheduleFault takes a
  // number counted from the radio's first frame.
  m_radio.FaultNextFrames(2, {.kind = FaultKind::kNack});

  EXPECT_EQ(m_line.Transact(testmode).answer, Bytes{0x60});
  EXPECT_EQ(m_line.Transact(testmode).answer, Bytes{0x60});
  EXPECT_EQ(m_line.Transact(testmode).answer, Acked({0xF1, 0x8C, 0x82}));
}

TEST_F(RadioSimTest, RefusesOneOpcodeAlwaysUnlessAFrameFaultSaysOtherwise) {
  const Bytes testmode{0xF4, 0x22, 0x00, 0x00, 0x00, 0xE9};
  m_radio.FaultOpcode(0x22, {.kind = FaultKind::kNack});
  // The write in between counts as frame 1, so this falls on the second test-mode request. It
  // replaces the opcode's fault for that frame only, and the fourth frame is refused again.
  m_radio.ScheduleFault(2, {.kind = FaultKind::kUnsupported});

  EXPECT_EQ(m_line.Transact(testmode).answer, Bytes{0x60});
  EXPECT_EQ(m_line.Transact(kFaultyWrite).answer, Acked(kGoodWriteReply));
  EXPECT_EQ(m_line.Transact(testmode).answer, Acked({0xF1, 0x86, 0x88}));
  EXPECT_EQ(m_line.Transact(testmode).answer, Bytes{0x60});

  // Clears faults set by opcode as well as those set by frame number.
  m_radio.ClearFaults();
  EXPECT_EQ(m_line.Transact(testmode).answer, Acked({0xF1, 0x8C, 0x82}));
}

// --- Lifecycle -----------------------------------------------------------------------------

TEST_F(RadioSimTest, StopsWhileHoldingBackAReplyAndServesAgainAfterStart) {
  // Ten minutes: if Stop waited for the reply, the test would hang instead of passing slowly.
  m_radio.ScheduleFault(0, {.kind = FaultKind::kSlowReply, .delayMs = 600000});
  m_line.Send(kFaultyWrite);
  // Returns once the acknowledgement is in, so Stop comes while the reply is being held back.
  m_line.Receive(kQuietMs, kFaultyWrite.size() + 1);

  m_radio.Stop();  // must not wait for the reply
  m_radio.Start();

  // The slave side stays open across the restart and still works. Only the new acknowledgement
  // comes, so the held reply was dropped.
  EXPECT_EQ(m_line.Transact({0xF1, 0x10, 0xFE}).answer, Bytes{kAck});
}

// --- The program ---------------------------------------------------------------------------

// radiosim started with pipes on its standard input and output.
class RadiosimProgram {
 public:
  explicit RadiosimProgram(std::vector<std::string> args) {
    int input[2];
    int output[2];
    EXPECT_EQ(pipe(input), 0);
    EXPECT_EQ(pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // The child must not keep the writing end of its own input, or it would never see that input
    // end when the test closes it.
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    args.insert(args.begin(), RADIOSIM_PROGRAM);
    std::vector<char*> argv;
    for (std::string& arg : args) {
      // The pointers lead into args, so args must not change from here until the spawn is done.
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&m_pid, RADIOSIM_PROGRAM, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    // With the parent's copy of the writing end closed, ReadLine sees the end of the output when
    // the program exits.
    close(output[1]);
    m_stdin = input[1];
    m_stdout = output[0];
  }
  ~RadiosimProgram() {
    CloseStdin();
    close(m_stdout);
    // A program not yet collected by ExitCode, as after a failed check, is killed and waited for,
    // so no process outlives the test.
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }

  // Reads one byte at a time, so nothing after the newline is consumed. If the output ends or
  // stays silent for five seconds, it returns what it has, possibly an empty string.
  std::string ReadLine() const {
    std::string line;
    for (Bytes byte = ReadUntilQuiet(m_stdout, 5000, 1); !byte.empty() && byte[0] != '\n';
         byte = ReadUntilQuiet(m_stdout, 5000, 1)) {
      line += static_cast<char>(byte[0]);
    }
    return line;
  }
  void CloseStdin() {
    if (m_stdin >= 0) {
      close(m_stdin);
      // Marks the descriptor as closed, so the destructor's call after an explicit one does
      // nothing.
      m_stdin = -1;
    }
  }
  // Call it before ExitCode, which sets m_pid to -1; kill takes that value to mean every process
  // it may signal.
  void Signal(int signal) const { kill(m_pid, signal); }
  // Waits without a time limit, so the program must already have a reason to end. Gives -1 if a
  // signal killed it, and may be called once per program.
  int ExitCode() {
    int status = 0;
    waitpid(m_pid, &status, 0);
    // Tells the destructor that the process is gone, since its number may by then belong to
    // another one.
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t m_pid = -1;
  int m_stdin = -1;
  int m_stdout = -1;
};

// Opens and closes the device for each exchange, so a test that calls it twice also shows that the
// program goes on serving after the slave side was closed.
Exchange TransactOn(const std::string& path, const Bytes& frame) {
  const int fd = OpenRaw(path);
  EXPECT_GE(fd, 0) << path;
  EXPECT_EQ(write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  Exchange exchange;
  // The wait is longer than in RadioLine, as the radio now runs in another process.
  exchange.echo = ReadUntilQuiet(fd, 1000, frame.size());
  exchange.answer = ReadUntilQuiet(fd, kQuietMs);
  close(fd);
  return exchange;
}

TEST(RadiosimProgramTest, PrintsItsDeviceServesAndEndsWithItsInput) {
  RadiosimProgram program({"--fault", "nack@op:0x22"});
  const std::string path = program.ReadLine();

  // The fault is tied to opcode 0x22, so the finish frame that follows is acknowledged as usual.
  EXPECT_EQ(TransactOn(path, {0xF4, 0x22, 0x00, 0x00, 0x00, 0xE9}).answer, Bytes{0x60});
  EXPECT_EQ(TransactOn(path, {0xF1, 0x10, 0xFE}).answer, Bytes{kAck});
  program.CloseStdin();
  EXPECT_EQ(program.ExitCode(), 0);
}

TEST(RadiosimProgramTest, EndsCleanlyOnTerminationSignal) {
  RadiosimProgram program({"--ignore-stdin", "--fault", "silent@0+2"});
  const std::string path = program.ReadLine();

  EXPECT_TRUE(TransactOn(path, {0xF1, 0x10, 0xFE}).answer.empty());
  program.Signal(SIGTERM);
  // Status 0 shows that the program handled the signal and exited by itself; death by SIGTERM
  // would give -1.
  EXPECT_EQ(program.ExitCode(), 0);
}

TEST(RadiosimProgramTest, RefusesBadArguments) {
  for (const char* bad : {"--bogus", "--fault", "nack", "--fault", "loud@1", "--baud"}) {
    RadiosimProgram program({bad});
    EXPECT_EQ(program.ExitCode(), 2) << bad;
  }
}

TEST(RadiosimProgramTest, StartsWithAFilesMemoryAndSavesItsOwnWhenStopped) {
  const std::string dir = ::testing::TempDir();
  const std::string in = dir + "/radiosim-load.srec";
  const std::string out = dir + "/radiosim-save.srec";
  FILE* file = std::fopen(in.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("S1051000AABB85\nS9030000FC", file);
  // Closing the file flushes the records to disk before the program loads them.
  std::fclose(file);
  {
    RadiosimProgram program({"--load", in, "--save", out});
    const std::string path = program.ReadLine();
    EXPECT_EQ(TransactOn(path, ReadFrame(0x1000, 2)).answer,
              Acked(BuildRequest(0x80, {0x00, 0x10, 0x00, 0xAA, 0xBB})));
    EXPECT_EQ(TransactOn(path, WriteFrame(0x1002, {0xCC})).answer, Acked(BuildRequest(0x84, {})));
    program.CloseStdin();
    // The wait matters beyond the status: the memory is saved on the way out, so the file must not
    // be read before the program has ended.
    EXPECT_EQ(program.ExitCode(), 0);
  }
  CRadioMemory saved;
  ASSERT_TRUE(saved.LoadSrecord(out.c_str()));
  // The first two bytes come from the loaded file, 0xCC from the write over the line, and the
  // fourth was never set.
  EXPECT_EQ(saved.Read(0x1000, 4), (Bytes{0xAA, 0xBB, 0xCC, 0xFF}));
  RadiosimProgram missing({"--load", dir + "/radiosim-none.srec"});
  // A memory file that cannot be loaded ends the program with 1, while bad arguments give 2.
  EXPECT_EQ(missing.ExitCode(), 1);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
