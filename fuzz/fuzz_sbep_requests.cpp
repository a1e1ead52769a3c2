// The link and the request layer reading whatever a radio sends back, for every request
// kind. Holds: a request that succeeds was answered, on its last attempt, by an
// acknowledgement and a reply whose checksum verifies (checked by the radio's own framing
// code), of the opcode the request expects, and it copied out exactly that reply's data;
// a request that fails throws a CSbepError 1 to 5 or a CGenError and writes nothing; every
// attempt sends the same frame; the link's settings come back as they were.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <memory>
#include <string>

#include "errors/error.h"
#include "fuzz_check.h"
#include "fuzzed_radio.h"
#include "sbep/sbep_broker.h"

namespace {

// Fills a destination before the request runs. A reply may contain this value too, so copied bytes
// are compared with the reply and only the rest with the canary.
constexpr uint8_t kCanary = 0xEE;

// kKinds bounds the draw in ChooseRequest, so a new kind goes before it and needs its own case in
// Run; without one it would be sent as kSendRequest.
enum Kind : uint8_t {
  kRead,
  kWrite,
  kFinish,
  kSwitchOn,
  kSwitchOff,
  kEraseFlash,
  kSerialNumber,
  kSerialNumberText,
  kSerialNumberType4,
  kRadioStatus,
  kTestmode,
  kSoftpotRead,
  kSoftpotWrite,
  kTuning,
  kChannelFrequency,
  kSendRequest,
  kKinds
};

// What one request copies out, held in a buffer exactly as large as the operation's
// promise, so that a write past it is a finding.
struct Destination {
  explicit Destination(size_t size) : bytes(new uint8_t[size]), size(size) {
    std::memset(bytes.get(), kCanary, size);
  }
  bool Untouched() const {
    return std::all_of(bytes.get(), bytes.get() + size, [](uint8_t b) { return b == kCanary; });
  }
  // A count of 0 returns before memcmp, because the data pointer of an empty vector may be null.
  bool Holds(const uint8_t* data, size_t count, size_t at = 0) const {
    return count == 0 || std::memcmp(bytes.get() + at, data, count) == 0;
  }
  // With at equal to size there is nothing left to check and the result is true, as it must be for
  // a reply that fills the buffer.
  bool UntouchedFrom(size_t at) const {
    return std::all_of(bytes.get() + at, bytes.get() + size,
                       [](uint8_t b) { return b == kCanary; });
  }
  std::unique_ptr<uint8_t[]> bytes;
  size_t size;
};

struct Request {
  Kind kind = kRead;
  uint32_t address = 0;
  uint8_t count = 0;
  uint8_t first = 0, second = 0, third = 0;
  uint16_t value1 = 0, value2 = 0;
  Bytes payload;
  std::string text;
  uint32_t size = 1;
};

// Draws every field whatever the kind and in a fixed order; the kind changes only the payload
// limit. What is left of the input afterwards steers the radio.
Request ChooseRequest(FuzzedDataProvider& input) {
  Request r;
  r.kind = static_cast<Kind>(input.ConsumeIntegralInRange<uint8_t>(0, kKinds - 1));
  r.address = input.ConsumeIntegral<uint32_t>();
  r.count = input.ConsumeIntegral<uint8_t>();
  r.first = input.ConsumeIntegral<uint8_t>();
  r.second = input.ConsumeIntegral<uint8_t>();
  r.third = input.ConsumeIntegral<uint8_t>();
  r.value1 = input.ConsumeIntegral<uint16_t>();
  r.value2 = input.ConsumeIntegral<uint16_t>();
  // At least 1, because a radio status text needs room for its closing zero and CheckCopied
  // subtracts 1 from this unsigned size.
  r.size = input.ConsumeIntegralInRange<uint32_t>(1, 300);
  const size_t most = r.kind == kWrite ? 251 : r.kind == kSoftpotWrite ? 252 : 51;
  // ConsumeBytes gives fewer bytes than asked for when the input runs out, so the payload's own
  // size is what counts from here on.
  r.payload = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, most));
  r.text.assign(r.payload.begin(), r.payload.end());
  r.text = r.text.c_str();  // up to its first zero, as the operation reads it
  return r;
}

// Size of the buffer handed to Run. Kinds that copy nothing out get a single canary byte.
size_t DestinationSize(const Request& r) {
  switch (r.kind) {
    case kRead:
      return r.count;
    case kRadioStatus:
      return r.size;
    case kSoftpotRead:
    case kTuning:
      return CSbepBroker::kMaxReplyData;
    default:
      return 1;
  }
}

// The broker's operations return nothing, so a failure shows only as an exception, which the
// caller catches.
void Run(CSbepBroker& broker, const Request& r, uint8_t* out) {
  switch (r.kind) {
    case kRead:
      return broker.ReadRequest(r.address, r.count, out);
    case kWrite:
      return broker.WriteRequest(r.address, static_cast<uint32_t>(r.payload.size()),
                                 r.payload.data());
    case kFinish:
      return broker.FinishProgramming();
    case kSwitchOn:
      return broker.SwitchOnRequest();
    case kSwitchOff:
      return broker.SwitchOffRequest();
    case kEraseFlash:
      return broker.EraseFlashRequest();
    case kSerialNumber:
      return broker.UpdateSerialNumberRequest(r.first, r.payload.data(),
                                              static_cast<uint32_t>(r.payload.size()));
    case kSerialNumberText:
      return r.first % 3 == 0   ? broker.UpdateSerialNumberType0(r.text.c_str())
             : r.first % 3 == 1 ? broker.UpdateSerialNumberType2(r.text.c_str())
                                : broker.UpdateSerialNumberType3(r.text.c_str());
    case kSerialNumberType4:
      return broker.UpdateSerialNumberType4(r.first);
    case kRadioStatus:
      return broker.RadioStatusRequest(r.first, reinterpret_cast<char*>(out), r.size);
    case kTestmode:
      return broker.TestmodeRequest(r.first, r.second, r.third);
    case kSoftpotRead:
      return broker.SoftpotReadRequest(r.first, r.second, out);
    case kSoftpotWrite:
      return broker.SoftpotWriteRequest(r.first, r.second, r.payload.data(),
                                        static_cast<uint32_t>(r.payload.size()));
    case kTuning:
      return broker.TuningParameterRequest(out);
    case kChannelFrequency:
      return broker.ChannelFrequencyRequest(r.first, r.value1, r.value2);
    default: {
      CSbepMessage message;
      // An even first gives 0x10, the opcode that gets no reply; an odd one takes whatever second
      // holds, which can be 0x10 too.
      const uint8_t opcode = r.first % 2 == 0 ? 0x10 : r.second;
      // The remainder is at most 13 and never more than payload.size(), so the length stays inside
      // the payload: 51 bytes give 9, 14 give 0.
      message.Build(opcode, r.payload.data(), static_cast<uint16_t>(r.payload.size() % 14),
                    CSbepMessage::kAutomatic);
      return broker.SendRequest(message);
    }
  }
}

// What a request copied out, against the reply that was sent for its last attempt.
void CheckCopied(const Request& r, const radio::DecodedFrame& reply, const Destination& out) {
  const Bytes& data = reply.data;
  switch (r.kind) {
    case kRead:
      // Three bytes come before the memory contents, so a read of 32 needs 35 data bytes and its
      // copy starts at index 3. The buffer is exactly count long, which leaves nothing to compare
      // with the canary.
      FUZZ_CHECK(data.size() == 3u + r.count);
      FUZZ_CHECK(out.Holds(data.data() + 3, r.count));
      break;
    case kTuning:
      FUZZ_CHECK(out.Holds(data.data(), data.size()));
      FUZZ_CHECK(out.UntouchedFrom(data.size()));
      break;
    case kSoftpotRead:
      // The first data byte repeats the request's first byte and is not copied out: a reply of 5
      // data bytes fills 4 and leaves the rest alone.
      FUZZ_CHECK(!data.empty() && data[0] == r.first);
      FUZZ_CHECK(out.Holds(data.data() + 1, data.size() - 1));
      FUZZ_CHECK(out.UntouchedFrom(data.size() - 1));
      break;
    case kRadioStatus: {
      FUZZ_CHECK(!data.empty() && data[0] == r.first);
      // One place is kept for the closing zero. With size 8 and 11 data bytes, 7 of the 10 after
      // the kind byte are copied and byte 7 is zero; with size 1 there is only the zero.
      const size_t copied = std::min<size_t>(data.size() - 1, r.size - 1);
      FUZZ_CHECK(out.Holds(data.data() + 1, copied));
      FUZZ_CHECK(out.bytes[copied] == 0);
      break;
    }
    case kSerialNumber:
    case kSerialNumberText:
    case kSerialNumberType4:
      // Success requires a verdict byte of 0 from the radio.
      FUZZ_CHECK(!data.empty() && data[0] == 0);
      FUZZ_CHECK(out.Untouched());
      break;
    default:
      FUZZ_CHECK(out.Untouched());
      break;
  }
}

// Goes by the opcode in the frame that was sent, not by the kind, because kSendRequest can carry
// 0x10 too.
bool AwaitsReply(const Request& r, const Bytes& frame) {
  return frame[1] != 0x10;
}

// For the two switch requests and kSendRequest the reply's opcode is not compared with
// ExpectedReplyOpcode; it must still match LastInfo and differ from 0x86.
bool ChecksOpcode(Kind kind) {
  return kind != kSwitchOn && kind != kSwitchOff && kind != kSendRequest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const Request request = ChooseRequest(input);
  // Locals are destroyed in reverse order, so the platform, its scope and the radio outlive the
  // broker declared after them.
  CScriptedPlatform platform;
  CPlatformScope scope(platform);
  CFuzzedRadio radio(input);
  platform.Serial.Radio = [&radio](const Bytes& frame) { return radio.Answer(frame); };
  CSbepBroker broker;
  broker.Link().OpenLink(1, true);
  broker.LinkOpen = 1;
  const uint32_t replyTimeout = broker.Link().ReplyTimeout;

  Destination out(DestinationSize(request));
  bool succeeded = false;
  // An exception of any other type is not caught here and ends the run as a finding.
  try {
    Run(broker, request, out.bytes.get());
    succeeded = true;
  } catch (const CSbepError& error) {
    FUZZ_CHECK(error.GetErrorCode() >= 1 && error.GetErrorCode() <= 5);
  } catch (const CGenError& error) {
    // Only a payload too long for one request is refused before anything is sent.
    FUZZ_CHECK(error.GetErrorCode() == 3);
    FUZZ_CHECK(platform.Serial.Frames.empty());
  }

  const std::vector<Bytes>& frames = platform.Serial.Frames;
  // One frame goes out per attempt, so the retry count is the upper limit.
  FUZZ_CHECK(frames.size() <= static_cast<size_t>(broker.Link().RetryCount));
  for (const Bytes& frame : frames) {
    FUZZ_CHECK(frame == frames.front());
    FUZZ_CHECK(radio::DecodeFrame(frame).has_value());
  }
  FUZZ_CHECK(broker.Link().ReplyTimeout == replyTimeout);
  // These hold after thrown errors as well: no delay timer is left held, and the serial port is
  // still held once for the open link.
  FUZZ_CHECK(platform.DelayTimerHeld == 0);
  FUZZ_CHECK(platform.SerialHeld == 1);
  if (!succeeded) {
    // A failed request must leave no byte in the caller's buffer, even if part of a reply had
    // arrived.
    FUZZ_CHECK(out.Untouched());
    return 0;
  }

  // Each frame written adds one exchange, so the last exchange belongs to the attempt that ended
  // the request.
  FUZZ_CHECK(!frames.empty() && radio.Exchanges.size() == frames.size());
  const CFuzzedRadio::Exchange& last = radio.Exchanges.back();
  FUZZ_CHECK(last.echoGood);
  // The byte after the echo stands in the acknowledgement's place, even when it is the surplus
  // byte of a kEchoAndMore echo. Only 0x60 is ruled out here.
  FUZZ_CHECK(!last.afterEcho.empty() && last.afterEcho[0] != 0x60);
  if (!AwaitsReply(request, frames.back())) {
    FUZZ_CHECK(out.Untouched());
    return 0;
  }
  // Decoded apart from the library, so LastInfo and the copied data are judged against a second
  // reading of the same bytes.
  const std::optional<radio::DecodedFrame> reply = CFuzzedRadio::ReplyOf(last);
  FUZZ_CHECK(reply.has_value());
  FUZZ_CHECK(reply->data.size() <= CSbepMessage::kMaxReceivedData);
  FUZZ_CHECK(reply->opcode != 0x86);
  FUZZ_CHECK(broker.LastInfo.Opcode == reply->opcode);
  FUZZ_CHECK(broker.LastInfo.DataLength == reply->data.size());
  if (ChecksOpcode(request.kind)) {
    FUZZ_CHECK(reply->opcode == ExpectedReplyOpcode(frames.back()));
  }
  CheckCopied(request, *reply, out);
  return 0;
}
