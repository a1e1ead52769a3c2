/*
 * Plays the far end of a scripted serial line, with each choice drawn from the fuzz input. Answer
 * draws an echo, an acknowledgement and a reply for one frame, returns them to the port and
 * records what follows the echo in Exchanges. All draws share one provider, so changing their
 * order changes what an existing input means. ReplyOf later decodes a recorded exchange, and
 * ExpectedReplyOpcode serves both to make replies and to check them.
 */
#include "fuzzed_radio.h"

#include <algorithm>

namespace {

constexpr uint8_t kAck = 0x50;
constexpr uint8_t kNack = 0x60;
constexpr size_t kMostRawReply = 600;  // past the link's receive buffer

enum EchoKind : uint8_t { kPerfectEcho, kAlteredEcho, kShortEcho, kEchoAndMore, kEchoKinds };
enum AckKind : uint8_t { kGoodAck, kNegativeAck, kNoAck, kAnyAck, kAckKinds };
enum ReplyKind : uint8_t { kExpectedReply, kSpoiledReply, kRawReply, kNoReply, kReplyKinds };

}  // namespace

uint8_t ExpectedReplyOpcode(const Bytes& request) {
  // The bytes are header, opcode, three data bytes and checksum, so index 4 is the last data byte:
  // F4 20 01 02 00 and its checksum is a read and expects 0x8A, while a last data byte of 05
  // expects 0x8C.
  const bool softpotRead = request.size() == 6 && request[0] == 0xF4 && request[4] == 0;
  switch (request[1]) {
    case 0x10:
      return 0;
    case 0x11:
      return 0x80;
    case 0x15:
    case 0x17:
      return 0x84;
    case 0x18:
      return 0x87;
    case 0x1B:
      return 0x8D;
    case 0x23:
      return 0x8B;
    case 0x20:
      return softpotRead ? 0x8A : 0x8C;
    default:
      return 0x8C;  // switch, softpot write, channel frequency, test mode
  }
}

ScriptedAnswer CFuzzedRadio::Answer(const Bytes& frame) {
  ScriptedAnswer answer;
  bool echoGood = true;
  answer.Echo = EchoFor(frame, echoGood);
  switch (m_input.ConsumeIntegralInRange<uint8_t>(0, kAckKinds - 1)) {
    case kGoodAck:
      answer.Incoming.push_back(kAck);
      break;
    case kNegativeAck:
      answer.Incoming.push_back(kNack);
      break;
    case kNoAck:
      break;
    default:
      answer.Incoming.push_back(m_input.ConsumeIntegral<uint8_t>());
      break;
  }
  // Drawn even after a negative or missing acknowledgement; with none, the reply's first byte
  // lands in the acknowledgement's place.
  const Bytes reply = ReplyFor(frame);
  answer.Incoming.insert(answer.Incoming.end(), reply.begin(), reply.end());

  // Keeps only echo bytes beyond the frame's length: for a frame of 6, an echo of 7 leaves one.
  // The minimum keeps the start inside an echo of 4, which leaves none.
  Bytes afterEcho(answer.Echo->begin() + std::min(answer.Echo->size(), frame.size()),
                  answer.Echo->end());
  afterEcho.insert(afterEcho.end(), answer.Incoming.begin(), answer.Incoming.end());
  Exchanges.push_back({echoGood, afterEcho});
  return answer;
}

Bytes CFuzzedRadio::EchoFor(const Bytes& frame, bool& good) {
  Bytes echo = frame;
  good = true;
  switch (m_input.ConsumeIntegralInRange<uint8_t>(0, kEchoKinds - 1)) {
    case kAlteredEcho: {
      const size_t at = m_input.ConsumeIntegralInRange<size_t>(0, frame.size() - 1);
      // The mask is never 0, so the byte is sure to change.
      echo[at] ^= m_input.ConsumeIntegralInRange<uint8_t>(1, 0xFF);
      good = false;
      break;
    }
    case kShortEcho:
      echo.resize(m_input.ConsumeIntegralInRange<size_t>(0, frame.size() - 1));
      good = false;
      break;
    case kEchoAndMore:
      // good stays true, because the whole frame did come back unchanged before the extra byte.
      echo.push_back(m_input.ConsumeIntegral<uint8_t>());
      break;
    default:
      break;
  }
  return echo;
}

// Data a well-behaved radio could send for the request, its length and bytes from the input.
Bytes CFuzzedRadio::ExpectedData(const Bytes& frame) {
  const std::optional<radio::DecodedFrame> request = radio::DecodeFrame(frame);
  Bytes data;
  if (request && request->opcode == 0x11 && request->data.size() == 4) {
    // Count and address, then as many bytes as asked for, more or fewer now and then.
    data.assign(request->data.begin(), request->data.end());
    size_t count = request->data[0];
    if (m_input.ConsumeBool()) {
      // Only the amount of memory changes; the count byte already in data still says what was
      // asked for.
      count = m_input.ConsumeIntegralInRange<size_t>(0, 255);
    }
    const Bytes memory = m_input.ConsumeBytes<uint8_t>(count);
    data.insert(data.end(), memory.begin(), memory.end());
    // Sets the length to 3 + count, which CheckCopied demands of a successful read, and fills with
    // 0xFF where the input ran short.
    data.resize(3 + count, 0xFF);
    return data;
  }
  const size_t length = m_input.ConsumeIntegralInRange<size_t>(0, 255);
  data = m_input.ConsumeBytes<uint8_t>(length);
  // Replies that repeat a request byte first (status kind, softpot byte, serial verdict).
  if (request && !request->data.empty() && !data.empty() && m_input.ConsumeBool()) {
    // Random data would seldom pass the broker's test of this byte, so it is often set to the
    // value that does.
    data[0] = request->opcode == 0x18 ? 0 : request->data[0];
  }
  return data;
}

Bytes CFuzzedRadio::ReplyFor(const Bytes& frame) {
  switch (m_input.ConsumeIntegralInRange<uint8_t>(0, kReplyKinds - 1)) {
    case kExpectedReply:
    case kSpoiledReply: {
      const bool spoiled = m_input.ConsumeBool();
      const uint8_t opcode =
          m_input.ConsumeBool() ? m_input.ConsumeIntegral<uint8_t>() : ExpectedReplyOpcode(frame);
      const Bytes data = ExpectedData(frame);
      Bytes reply = radio::EncodeFrame(opcode, data, m_input.ConsumeBool());
      if (spoiled) {
        // A mask other than 0 on the last byte, the checksum, keeps the frame from verifying.
        reply.back() ^= m_input.ConsumeIntegralInRange<uint8_t>(1, 0xFF);
      }
      return reply;
    }
    case kRawReply:
      return m_input.ConsumeBytes<uint8_t>(
          m_input.ConsumeIntegralInRange<size_t>(0, kMostRawReply));
    default:
      return {};
  }
}

std::optional<radio::DecodedFrame> CFuzzedRadio::ReplyOf(const Exchange& exchange) {
  const Bytes& bytes = exchange.afterEcho;
  // At least the acknowledgement and one byte of a frame are needed.
  if (bytes.size() < 2) {
    return std::nullopt;
  }
  const std::optional<size_t> length = radio::FrameLength(bytes.data() + 1, bytes.size() - 1);
  // A frame cut short is no reply, while bytes after it are ignored: of 8 bytes with an announced
  // length of 6, indexes 1 to 6 are decoded.
  if (!length || 1 + *length > bytes.size()) {
    return std::nullopt;
  }
  return radio::DecodeFrame(Bytes(bytes.begin() + 1, bytes.begin() + 1 + *length));
}
