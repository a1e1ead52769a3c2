#include "sbep/sbep_comm.h"

#include "errors/error.h"
#include "platform/platform.h"

namespace {

constexpr int32_t kBaud = 9600;
constexpr int32_t kNoParity = 0;
constexpr int32_t kOneStopBit = 0;
constexpr int32_t kCharSize = 8;

// The longest reply the link takes fits its receive buffer.
static_assert(CSbepMessage::kLongHeaderSize + CSbepMessage::kMaxReceivedData +
                  CSbepMessage::kChecksumSize <=
              CSbepComm::kReceiveBufferSize);

CSbepError CorruptReply() {
  return CSbepError(CSbepComm::kCorruptReplyError, "The SBEP reply message is corrupted");
}

}  // namespace

CSbepComm::CSbepComm() = default;

CSbepComm::~CSbepComm() {
  if (PortNumber != 0) {
    CloseLink();
  }
}

void CSbepComm::OpenLink(uint32_t port, bool echoExpected) {
  // A port still held from an open that failed is given back first, so that it is not lost.
  CloseLink();
  m_serial = ThePlatform().AcquireSerial();
  if (m_serial == nullptr) {
    // Someone else holds the port: it cannot be opened, and there is nothing to give back.
    throw CGenError(3, "Unable to open communication port");
  }
  PortNumber = port;
  m_serial->EchoExpected = echoExpected;
  try {
    m_serial->SetParams(kBaud, kNoParity, kOneStopBit, kCharSize);
    m_serial->OpenPort(port);
  } catch (const CError&) {
    throw CGenError(3, "Unable to open communication port");
  }
}

void CSbepComm::CloseLink() {
  if (m_serial != nullptr) {
    m_serial->ClosePort();
    g_pPlatform->ReleaseSerial();
    m_serial = nullptr;
  }
  PortNumber = 0;
}

int32_t CSbepComm::Transact(CSbepMessage& message, bool replyAwaited) {
  m_frame.CopyFrom(message);
  m_frame.GetInfo(m_frameInfo);
  if (RetryCount < 1) {
    return kPortFailure;  // nothing was sent: never report that as success
  }
  for (int32_t attempt = 0; attempt < RetryCount; ++attempt) {
    m_attempt = attempt + 1;
    try {
      RunAttempt(replyAwaited);
      message.CopyFrom(m_frame);
      return kSuccess;
    } catch (const CGenError& error) {
      TraceFailure(error);
      throw;  // an operation-level failure: no further attempts
    } catch (const CCommError& error) {
      TraceFailure(error);
      LastResult = kPortFailure;
    } catch (const CSbepError& error) {
      TraceFailure(error);
      LastResult = ResultFor(error);
    }
  }
  return LastResult;
}

int32_t CSbepComm::ResultFor(const CSbepError& error) {
  switch (error.ErrorCode) {
    case kNegativeAckError:
      return kNegativeAck;
    case kCorruptReplyError:
      return kCorruptReply;
    default:
      // Nothing under the link raises a protocol error of its own; if one ever does, the
      // exchange failed on the way.
      return kPortFailure;
  }
}

void CSbepComm::RunAttempt(bool replyAwaited) {
  // The frame in flight only becomes the reply once the reply has been verified, and
  // nothing after that fails but a CGenError, so every attempt resends the request.
  m_serial->PurgeInput();
  SendFrame();
  WaitAck();
  if (replyAwaited) {
    ReadReply();
  }
  Pace();
}

void CSbepComm::SendFrame() {
  Stage = kSending;
  const uint32_t length = m_frameInfo.TotalLength;
  m_serial->Write(m_frame.GetFrame(), length, length * ByteTime);
  Trace(TraceEvent::kSent, {m_frame.GetFrame(), length});
}

void CSbepComm::WaitAck() {
  Stage = kAwaitingAck;
  uint8_t ack = 0;
  m_serial->Read(&ack, 1, AckTimeout);
  Trace(TraceEvent::kAck, {&ack, 1});
  if (ack == kNegativeAckByte) {
    throw CSbepError(kNegativeAckError, "Receive Negative Ack from external device");
  }
}

void CSbepComm::ReadIntoBuffer(uint32_t offset, uint32_t count, uint32_t timeoutMs) {
  m_serial->Read(m_receiveBuffer + offset, count, timeoutMs);
  m_replyByteCount = offset + count;
}

void CSbepComm::ReadReply() {
  Stage = kAwaitingReply;
  m_replyByteCount = 0;
  ReadIntoBuffer(0, 1, ReplyTimeout);
  // The short form's length is in its first byte; the long form's follows the opcode.
  uint32_t known = 1;
  if (CSbepMessage::IsLongHeader(m_receiveBuffer[0])) {
    known = CSbepMessage::kLongHeaderSize;
    ReadRest(1, known);
  }
  // A radio reply is outside input: more data than a reply's 8-bit data length holds would
  // be taken modulo 256, so such a reply is refused unread, whatever it carries.
  if (CSbepMessage::ReceivedCount(m_receiveBuffer) > CSbepMessage::kMaxReceivedData + 1u) {
    throw CorruptReply();
  }
  ReadRest(known, CSbepMessage::ReceivedLength(m_receiveBuffer));
  Trace(TraceEvent::kReply, {m_receiveBuffer, m_replyByteCount});
  if (!CSbepMessage::VerifyFrame(m_receiveBuffer)) {
    throw CorruptReply();
  }
  m_frame.Parse(m_receiveBuffer);
}

void CSbepComm::ReadRest(uint32_t from, uint32_t to) {
  const uint32_t count = to - from;
  ReadIntoBuffer(from, count, count * ByteTime);
}

void CSbepComm::Trace(TraceEvent::Kind what, std::span<const uint8_t> bytes,
                      const char* failure) const {
  if (m_trace) {
    m_trace(TraceEvent{what, m_attempt, bytes, failure});
  }
}

void CSbepComm::TraceFailure(const CError& error) const {
  if (m_trace) {
    Trace(TraceEvent::kFailed, {}, error.GetText());
  }
}

void CSbepComm::Pace() {
  if (PacingDelay == 0) {
    return;
  }
  CTimerCtrl* timer = g_pPlatform->AcquireDelayTimer();
  if (timer == nullptr) {
    // As with the serial port's own timer: a timer someone else holds is a CGenError 1.
    throw CGenError(1);
  }
  timer->Start();
  timer->Wait(PacingDelay / 1000.0);
  g_pPlatform->ReleaseDelayTimer();
}
