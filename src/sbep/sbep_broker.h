#pragma once
// The SBEP request layer: one operation per request the radio understands. Each builds its
// request, runs it through the link, turns the link's result into a CSbepError, checks that
// the reply is the one the request expects (CSbepError 3 otherwise) and copies reply data
// out. A CGenError from the link passes through unchanged. Destinations are written only
// after every check has passed.
#include <cstdint>

#include "sbep/sbep_comm.h"
#include "sbep/sbep_message.h"

class CSbepBroker {
 public:
  // Room a caller gives SoftpotReadRequest and TuningParameterRequest: the most data an
  // 8-bit data length can announce.
  static constexpr uint32_t kMaxReplyData = 255;
  // Time the radio gets for the first byte of its reply to a flash erase.
  static constexpr uint32_t kEraseReplyTimeout = 20000;

  CSbepBroker();
  virtual ~CSbepBroker();
  CSbepBroker(const CSbepBroker&) = delete;
  CSbepBroker& operator=(const CSbepBroker&) = delete;

  // The link, which the owner opens, closes and tunes itself.
  CSbepComm& Link() { return m_link; }

  // Reads count bytes (at most 252) of radio memory at address into destination.
  void ReadRequest(uint32_t address, uint8_t count, uint8_t* destination);
  // Writes count bytes from source to radio memory at address. More than 251 bytes do not
  // fit one request: they are refused with CGenError 3 before anything is sent.
  void WriteRequest(uint32_t address, uint32_t count, const uint8_t* source);
  // The closing request; awaits the acknowledgement only.
  void FinishProgramming();
  void SwitchOnRequest();
  void SwitchOffRequest();
  void EraseFlashRequest();
  // Sub-type, then up to 51 bytes.
  void UpdateSerialNumberRequest(uint8_t subType, const uint8_t* bytes, uint32_t byteCount);
  void UpdateSerialNumberType0(const char* text);
  void UpdateSerialNumberType2(const char* text);
  void UpdateSerialNumberType3(const char* text);
  void UpdateSerialNumberType4(uint8_t value);
  // Copies the status text, at most size - 1 bytes, and a terminating zero; size >= 1.
  void RadioStatusRequest(uint8_t statusKind, char* destination, uint32_t size);
  void TestmodeRequest(uint8_t first, uint8_t second, uint8_t third);
  // destination holds kMaxReplyData bytes.
  void SoftpotReadRequest(uint8_t first, uint8_t second, uint8_t* destination);
  void SoftpotWriteRequest(uint8_t first, uint8_t second, const uint8_t* values,
                           uint32_t valueCount);
  // destination holds kMaxReplyData bytes.
  void TuningParameterRequest(uint8_t* destination);
  void ChannelFrequencyRequest(uint8_t first, uint16_t firstValue, uint16_t secondValue);
  // Sends a frame the caller has built; a reply is awaited unless it is the closing
  // request, after which the message is cleared.
  void SendRequest(CSbepMessage& message);

  // Turns a link result, and an Unsupported Opcode reply, into a CSbepError.
  static void CheckResult(uint8_t replyOpcode, int32_t linkResult);

  // Description of the request frame after the last exchange.
  SbepMessageInfo LastInfo = {};
  // 1 while the owner holds the link open.
  uint8_t LinkOpen = 0;

 private:
  void Exchange(CSbepMessage& message, bool replyAwaited);
  void BuildAndExchange(uint8_t opcode, const uint8_t* data, uint16_t dataLength, int32_t form);
  const uint8_t* ReplyData() const;
  void RequireReply(bool expected, const char* text) const;
  bool ReplyIs(uint8_t opcode) const { return LastInfo.Opcode == opcode; }
  bool ReplyEchoes(uint8_t opcode, uint8_t firstByte) const;
  void UpdateSerialNumberText(uint8_t subType, const char* text);

  CSbepComm m_link;
  CSbepMessage m_request;
};
