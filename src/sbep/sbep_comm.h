#pragma once
// The SBEP link: checks the serial port out of the platform and opens it, and runs
// transactions — send a frame, await the radio's one-byte acknowledgement, read and verify
// the reply when one is awaited, pause, and repeat on failure up to RetryCount attempts.
#include <cstdint>
#include <functional>
#include <span>

#include "sbep/sbep_message.h"

class CError;
class CSbepError;
class CSerial;

class CSbepComm {
 public:
  // How the last attempt of a transaction ended.
  enum Result : int32_t { kSuccess = 0, kNegativeAck = 1, kCorruptReply = 4, kPortFailure = 5 };
  // Codes of the CSbepErrors that end an attempt inside the link; they never leave it.
  enum AttemptError : int32_t { kNegativeAckError = 1, kCorruptReplyError = 4 };
  // Step of the attempt in progress; recorded for diagnosis only.
  enum StageCode : int32_t { kIdle = 0, kSending = 1, kAwaitingAck = 2, kAwaitingReply = 3 };

  static constexpr uint32_t kReceiveBufferSize = 512;
  static constexpr uint8_t kNegativeAckByte = 0x60;

  CSbepComm();
  virtual ~CSbepComm();
  CSbepComm(const CSbepComm&) = delete;
  CSbepComm& operator=(const CSbepComm&) = delete;

  // Checks the port out and opens it at 9600 baud, no parity, one stop bit, 8 data bits.
  // Any failure throws CGenError 3 "Unable to open communication port"; a port that was
  // checked out stays held (and PortNumber set) until CloseLink gives it back.
  void OpenLink(uint32_t port, bool echoExpected);
  // Closes and gives back the port, if one is held; PortNumber becomes 0.
  void CloseLink();
  // Sends the request in message and, on success, leaves the reply (when one is awaited)
  // or the request as sent in it; on failure message is unchanged. Returns a Result.
  // A CGenError raised on the way leaves at once, without further attempts.
  int32_t Transact(CSbepMessage& message, bool replyAwaited);

  // What a trace handler is told of an attempt: the frame sent, the acknowledgement byte,
  // the reply as received (before its checksum is checked), or the failure that ended it.
  struct TraceEvent {
    enum Kind { kSent, kAck, kReply, kFailed };
    Kind What;
    int32_t Attempt;  // from 1
    std::span<const uint8_t> Bytes;
    const char* Failure;  // kFailed: the text of the error that ended the attempt
  };
  using TraceHandler = std::function<void(const TraceEvent&)>;
  // None by default; without one nothing is recorded.
  void SetTraceHandler(TraceHandler handler) { m_trace = std::move(handler); }

  // Milliseconds allowed per byte when sending and when reading the rest of a reply.
  uint32_t ByteTime = 0;
  // Attempts per transaction.
  int32_t RetryCount = 1;
  // Milliseconds to wait for the acknowledgement byte.
  uint32_t AckTimeout = 100;
  // Milliseconds to wait for the first byte of a reply.
  uint32_t ReplyTimeout = 500;
  // Milliseconds to pause after each successful exchange; 0 for none.
  uint32_t PacingDelay = 5;
  // Port given to OpenLink; 0 while no link is open (ports are numbered from 1).
  uint32_t PortNumber = 0;
  int32_t Stage = kIdle;
  // Result of the most recent failed attempt.
  int32_t LastResult = kSuccess;

 private:
  void RunAttempt(bool replyAwaited);
  void SendFrame();
  void WaitAck();
  void ReadReply();
  void ReadIntoBuffer(uint32_t offset, uint32_t count, uint32_t timeoutMs);
  // Reads bytes from up to to of the reply at the per-byte time.
  void ReadRest(uint32_t from, uint32_t to);
  void Pace();
  static int32_t ResultFor(const CSbepError& error);
  void Trace(TraceEvent::Kind what, std::span<const uint8_t> bytes,
             const char* failure = nullptr) const;
  void TraceFailure(const CError& error) const;

  // In the order of the link's record, which the diagnosis tools read.
  CSerial* m_serial = nullptr;
  // Bytes of the current reply received so far; recorded for diagnosis only.
  uint32_t m_replyByteCount = 0;
  uint8_t m_receiveBuffer[kReceiveBufferSize] = {};
  SbepMessageInfo m_frameInfo = {};
  CSbepMessage m_frame;

  TraceHandler m_trace;
  int32_t m_attempt = 0;
};
