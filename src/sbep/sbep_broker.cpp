#include "sbep/sbep_broker.h"

#include <algorithm>
#include <cstring>

#include "errors/error.h"

namespace {

// Requests.
constexpr uint8_t kFinishProgramming = 0x10;
constexpr uint8_t kRead = 0x11;
constexpr uint8_t kEraseFlash = 0x15;
constexpr uint8_t kWrite = 0x17;
constexpr uint8_t kUpdateSerialNumber = 0x18;
constexpr uint8_t kSwitch = 0x19;
constexpr uint8_t kTuningParameter = 0x1B;
constexpr uint8_t kSoftpot = 0x20;
constexpr uint8_t kChannelFrequency = 0x21;
constexpr uint8_t kTestmode = 0x22;
constexpr uint8_t kRadioStatus = 0x23;

// Replies.
constexpr uint8_t kReadDataReply = 0x80;
constexpr uint8_t kGoodWriteReply = 0x84;
constexpr uint8_t kUnsupportedOpcodeReply = 0x86;
constexpr uint8_t kUpdateSerialNumberReply = 0x87;
constexpr uint8_t kSoftpotReply = 0x8A;
constexpr uint8_t kRadioStatusReply = 0x8B;
constexpr uint8_t kOperationCompleteReply = 0x8C;
constexpr uint8_t kTuningParameterReply = 0x8D;

constexpr uint8_t kEraseAllFlash = 0x40;
// A Read Data Reply repeats count and address before the memory contents.
constexpr uint16_t kReadReplyPrefix = 3;
constexpr uint32_t kMaxRequestData = CSbepMessage::kMaxLongData;

// A payload that would not fit one request is refused before anything is sent, rather than
// cut short and reported as sent.
uint32_t CheckedPayload(uint32_t count, uint32_t header, const char* operation) {
  if (count > kMaxRequestData - header) {
    throw CGenError(3, "CSbepBroker::%s: %u bytes do not fit one request", operation, count);
  }
  return count;
}

// Copies count bytes; with none to copy, either side may be null (a caller with nothing to
// send or receive need not pass a buffer).
void CopyBytes(void* to, const void* from, size_t count) {
  if (count > 0) {
    std::memcpy(to, from, count);
  }
}

void PutAddress(uint8_t* out, uint32_t address) {
  out[0] = static_cast<uint8_t>(address >> 16);
  out[1] = static_cast<uint8_t>(address >> 8);
  out[2] = static_cast<uint8_t>(address);
}

void PutValue(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value);
}

// Puts the link's reply time-out back however the request ends.
class CReplyTimeoutOverride {
 public:
  CReplyTimeoutOverride(CSbepComm& link, uint32_t timeoutMs)
      : m_link(link), m_kept(link.ReplyTimeout) {
    m_link.ReplyTimeout = timeoutMs;
  }
  ~CReplyTimeoutOverride() { m_link.ReplyTimeout = m_kept; }
  CReplyTimeoutOverride(const CReplyTimeoutOverride&) = delete;
  CReplyTimeoutOverride& operator=(const CReplyTimeoutOverride&) = delete;

 private:
  CSbepComm& m_link;
  uint32_t m_kept;
};

}  // namespace

CSbepBroker::CSbepBroker() {
  m_link.AckTimeout = 100;
  m_link.RetryCount = 4;
  m_link.PacingDelay = 10;
  m_link.ReplyTimeout = 750;
  m_link.ByteTime = 250;
}

CSbepBroker::~CSbepBroker() {
  if (LinkOpen == 1) {
    m_link.CloseLink();
    LinkOpen = 0;
  }
}

void CSbepBroker::CheckResult(uint8_t replyOpcode, int32_t linkResult) {
  switch (linkResult) {
    case CSbepComm::kSuccess:
      if (replyOpcode == kUnsupportedOpcodeReply) {
        throw CSbepError(2, "Received Unsupported Opcode reply from external device");
      }
      return;
    case CSbepComm::kNegativeAck:
      throw CSbepError(1, "Received NACK from external device");
    case CSbepComm::kCorruptReply:
      throw CSbepError(4, "Reply from external device contained checksum error");
    case CSbepComm::kPortFailure:
      throw CSbepError(5, "Timeout occurred while sending SBEP command");
    default:
      return;
  }
}

void CSbepBroker::Exchange(CSbepMessage& message, bool replyAwaited) {
  const int32_t result = m_link.Transact(message, replyAwaited);
  message.GetInfo(LastInfo);
  CheckResult(LastInfo.Opcode, result);
}

void CSbepBroker::BuildAndExchange(uint8_t opcode, const uint8_t* data, uint16_t dataLength,
                                   int32_t form) {
  m_request.Build(opcode, data, dataLength, form);
  Exchange(m_request, true);
}

const uint8_t* CSbepBroker::ReplyData() const {
  return m_request.GetFrame() + LastInfo.DataOffset;
}

void CSbepBroker::RequireReply(bool expected, const char* text) const {
  if (!expected) {
    throw CSbepError(3, "%s", text);
  }
}

// A reply without data has no first byte to compare; its checksum is not one.
bool CSbepBroker::ReplyEchoes(uint8_t opcode, uint8_t firstByte) const {
  return ReplyIs(opcode) && LastInfo.DataLength >= 1 && ReplyData()[0] == firstByte;
}

void CSbepBroker::ReadRequest(uint32_t address, uint8_t count, uint8_t* destination) {
  uint8_t data[4] = {count};
  PutAddress(data + 1, address);
  BuildAndExchange(kRead, data, sizeof data, CSbepMessage::kAutomatic);
  // Exactly the bytes asked for: a longer reply would not fit the destination, and a shorter
  // one would leave part of it as it was while the read reports success.
  RequireReply(ReplyIs(kReadDataReply) && LastInfo.DataLength == kReadReplyPrefix + count,
               "Did not received Read Data Reply for SBEP Read Request");
  CopyBytes(destination, ReplyData() + kReadReplyPrefix, count);
}

void CSbepBroker::WriteRequest(uint32_t address, uint32_t count, const uint8_t* source) {
  uint8_t data[kMaxRequestData];
  PutAddress(data, address);
  const uint32_t payload = CheckedPayload(count, 3, "WriteRequest");
  CopyBytes(data + 3, source, payload);
  BuildAndExchange(kWrite, data, static_cast<uint16_t>(3 + payload), CSbepMessage::kLong);
  RequireReply(ReplyIs(kGoodWriteReply),
               "Did not received Good Write Reply for SBEP Write Request");
}

void CSbepBroker::FinishProgramming() {
  m_request.BuildNoData(kFinishProgramming);
  Exchange(m_request, false);
}

void CSbepBroker::SwitchOnRequest() {
  m_request.BuildWithByte(kSwitch, 1);
  Exchange(m_request, true);
}

void CSbepBroker::SwitchOffRequest() {
  m_request.BuildWithByte(kSwitch, 0);
  Exchange(m_request, true);
}

void CSbepBroker::EraseFlashRequest() {
  CReplyTimeoutOverride slowReply(m_link, kEraseReplyTimeout);
  m_request.BuildWithByte(kEraseFlash, kEraseAllFlash);
  Exchange(m_request, true);
  RequireReply(ReplyIs(kGoodWriteReply),
               "Did not received Good Write Reply for SBEP Erase Flash Request");
}

void CSbepBroker::UpdateSerialNumberRequest(uint8_t subType, const uint8_t* bytes,
                                            uint32_t byteCount) {
  uint8_t data[kMaxRequestData] = {subType};
  const uint32_t payload = CheckedPayload(byteCount, 1, "UpdateSerialNumberRequest");
  CopyBytes(data + 1, bytes, payload);
  BuildAndExchange(kUpdateSerialNumber, data, static_cast<uint16_t>(1 + payload),
                   CSbepMessage::kAutomatic);
  // The first data byte is the radio's verdict, 0 for accepted. In a long reply byte 2 of
  // the frame is the count's high byte, nearly always 0, so the verdict is read as data.
  RequireReply(ReplyEchoes(kUpdateSerialNumberReply, 0),
               "Did not receive good Update Serial Number reply for SBEP Update Serial No. "
               "Request");
}

void CSbepBroker::UpdateSerialNumberText(uint8_t subType, const char* text) {
  UpdateSerialNumberRequest(subType, reinterpret_cast<const uint8_t*>(text),
                            static_cast<uint32_t>(std::strlen(text)));
}

void CSbepBroker::UpdateSerialNumberType0(const char* text) {
  UpdateSerialNumberText(0, text);
}

void CSbepBroker::UpdateSerialNumberType2(const char* text) {
  UpdateSerialNumberText(2, text);
}

void CSbepBroker::UpdateSerialNumberType3(const char* text) {
  UpdateSerialNumberText(3, text);
}

void CSbepBroker::UpdateSerialNumberType4(uint8_t value) {
  UpdateSerialNumberRequest(4, &value, 1);
}

void CSbepBroker::RadioStatusRequest(uint8_t statusKind, char* destination, uint32_t size) {
  BuildAndExchange(kRadioStatus, &statusKind, 1, CSbepMessage::kAutomatic);
  RequireReply(ReplyEchoes(kRadioStatusReply, statusKind),
               "Did not receive good Radio Status reply for SBEP Radio Status Request");
  if (size == 0) {
    return;  // no room even for the terminating zero
  }
  const uint32_t copied = std::min<uint32_t>(LastInfo.DataLength - 1u, size - 1);
  CopyBytes(destination, ReplyData() + 1, copied);
  destination[copied] = '\0';
}

void CSbepBroker::TestmodeRequest(uint8_t first, uint8_t second, uint8_t third) {
  const uint8_t data[3] = {first, second, third};
  BuildAndExchange(kTestmode, data, sizeof data, CSbepMessage::kAutomatic);
  RequireReply(ReplyIs(kOperationCompleteReply),
               "Did not receive Operation Complete reply for SBEP Testmode Request");
}

void CSbepBroker::SoftpotReadRequest(uint8_t first, uint8_t second, uint8_t* destination) {
  const uint8_t data[3] = {first, second, 0};
  BuildAndExchange(kSoftpot, data, sizeof data, CSbepMessage::kAutomatic);
  RequireReply(ReplyEchoes(kSoftpotReply, first),
               "Did not receive correct Radio Softpot reply for SBEP Softpot Request");
  CopyBytes(destination, ReplyData() + 1, LastInfo.DataLength - 1u);
}

void CSbepBroker::SoftpotWriteRequest(uint8_t first, uint8_t second, const uint8_t* values,
                                      uint32_t valueCount) {
  uint8_t data[kMaxRequestData] = {first, second};
  const uint32_t payload = CheckedPayload(valueCount, 2, "SoftpotWriteRequest");
  CopyBytes(data + 2, values, payload);
  BuildAndExchange(kSoftpot, data, static_cast<uint16_t>(2 + payload), CSbepMessage::kAutomatic);
  RequireReply(ReplyIs(kOperationCompleteReply),
               "Did not receive Operation Complete reply for SBEP Softpot Request");
}

void CSbepBroker::TuningParameterRequest(uint8_t* destination) {
  m_request.BuildNoData(kTuningParameter);
  Exchange(m_request, true);
  RequireReply(ReplyIs(kTuningParameterReply),
               "Did not receive Tuning Parameter reply for SBEP Tuning Parameter Request");
  CopyBytes(destination, ReplyData(), LastInfo.DataLength);
}

void CSbepBroker::ChannelFrequencyRequest(uint8_t first, uint16_t firstValue,
                                          uint16_t secondValue) {
  uint8_t data[5] = {first};
  PutValue(data + 1, firstValue);
  PutValue(data + 3, secondValue);
  const uint16_t dataLength = secondValue != 0 ? 5 : 3;
  BuildAndExchange(kChannelFrequency, data, dataLength, CSbepMessage::kAutomatic);
  RequireReply(ReplyIs(kOperationCompleteReply),
               "Did not receive Operation Complete reply for SBEP Channel Frequency Request");
}

void CSbepBroker::SendRequest(CSbepMessage& message) {
  SbepMessageInfo request = {};
  message.GetInfo(request);
  const bool replyAwaited = request.Opcode != kFinishProgramming;
  Exchange(message, replyAwaited);
  if (!replyAwaited) {
    message.ClearMessage();
  }
}
