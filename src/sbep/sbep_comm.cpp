#include "sbep/sbep_comm.h"

#include "errors/error.h"
#include "platform/platform.h"

namespace {

constexpr int32_t kBaud = 9600;
constexpr int32_t kNoParity = 0;
constexpr int32_t kOneStopBit = 0;
constexpr int32_t kCharSize = 8;
// Opcode and the two count bytes that follow a long-form header.
constexpr uint32_t kLongHeaderRest = 3;
constexpr uint32_t kLongHeaderSize = 4;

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
  m_serial = g_pPlatform->AcquireSerial();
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
    try {
      RunAttempt(replyAwaited);
      message.CopyFrom(m_frame);
      return kSuccess;
    } catch (const CError& error) {
      if (dynamic_cast<const CGenError*>(&error) != nullptr) {
        throw;
      }
      LastResult = ResultFor(error);
    }
  }
  return LastResult;
}

int32_t CSbepComm::ResultFor(const CError& error) {
  if (dynamic_cast<const CCommError*>(&error) != nullptr) {
    return kPortFailure;
  }
  return error.GetErrorCode();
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
}

void CSbepComm::WaitAck() {
  Stage = kAwaitingAck;
  uint8_t ack = 0;
  m_serial->Read(&ack, 1, AckTimeout);
  if (ack == kNegativeAckByte) {
    throw CSbepError(kNegativeAck, "Receive Negative Ack from external device");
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
  if (!CSbepMessage::IsLongHeader(m_receiveBuffer[0])) {
    const uint32_t rest = CSbepMessage::ReceivedCount(m_receiveBuffer) + 1u;
    ReadIntoBuffer(1, rest, rest * ByteTime);
  } else {
    ReadIntoBuffer(1, kLongHeaderRest, kLongHeaderRest * ByteTime);
    const uint32_t rest = CSbepMessage::ReceivedCount(m_receiveBuffer);
    // A radio reply is outside input: a count the buffer cannot hold is refused unread.
    if (kLongHeaderSize + rest > kReceiveBufferSize) {
      throw CSbepError(kCorruptReply, "The SBEP reply message is corrupted");
    }
    ReadIntoBuffer(kLongHeaderSize, rest, rest * ByteTime);
  }
  if (!CSbepMessage::VerifyFrame(m_receiveBuffer)) {
    throw CSbepError(kCorruptReply, "The SBEP reply message is corrupted");
  }
  m_frame.Parse(m_receiveBuffer);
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
