#pragma once
// The radio's side of the line, read from fuzz input: for every frame the library sends, an
// echo (perfect, altered, cut short or with a byte too many), an acknowledgement (good,
// negative, missing or any byte) and a reply (the one the request expects with data from
// the input, the same with a spoiled checksum, raw bytes, or none). It answers through the
// scripted serial port and remembers what each frame was answered with.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "radio_frame.h"
#include "support/scripted_serial.h"

class CFuzzedRadio {
 public:
  explicit CFuzzedRadio(FuzzedDataProvider& input) : m_input(input) {}

  // Answers one frame; install as CScriptedSerial::Radio.
  ScriptedAnswer Answer(const Bytes& frame);

  // Per frame written: whether its echo came back whole and unchanged, and the bytes that
  // were readable after the echo (acknowledgement, then reply).
  struct Exchange {
    bool echoGood;
    Bytes afterEcho;
  };
  std::vector<Exchange> Exchanges;

  // The reply of an attempt that succeeded: the frame after its acknowledgement, decoded
  // by the radio's own framing code, or nothing when no good frame followed.
  static std::optional<radio::DecodedFrame> ReplyOf(const Exchange& exchange);

 private:
  Bytes EchoFor(const Bytes& frame, bool& good);
  Bytes ReplyFor(const Bytes& frame);
  Bytes ExpectedData(const Bytes& frame);

  FuzzedDataProvider& m_input;
};

// Opcode of the reply a request frame expects; 0 for the closing request, which gets none.
// A softpot request of two bytes and a zero is a read.
uint8_t ExpectedReplyOpcode(const Bytes& request);
