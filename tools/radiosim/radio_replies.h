#pragma once
// What the simulated radio answers to each request it understands.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "radio_memory.h"

namespace radio {

enum Opcode : uint8_t {
  kFinish = 0x10,
  kRead = 0x11,
  kEraseFlash = 0x15,
  kWrite = 0x17,
  kUpdateSerialNumber = 0x18,
  kSwitch = 0x19,
  kTuningParameters = 0x1B,
  kSoftpot = 0x20,
  kChannelFrequency = 0x21,
  kTestmode = 0x22,
  kRadioStatus = 0x23,
  kReadDataReply = 0x80,
  kGoodWriteReply = 0x84,
  kUnsupportedReply = 0x86,
  kSerialNumberReply = 0x87,
  kSoftpotReply = 0x8A,
  kRadioStatusReply = 0x8B,
  kOperationCompleteReply = 0x8C,
  kTuningReply = 0x8D,
};

constexpr uint8_t kNegativeAck = 0x60;
// A read reply carries count + 3 data bytes in a frame whose data length is 8 bits.
constexpr uint32_t kMaxReadCount = 252;

struct Reply {
  uint8_t opcode;
  std::vector<uint8_t> data;
};

// Everything a request can read or change.
struct State {
  CRadioMemory memory;
  std::map<uint8_t, std::string> statusTexts;  // by status kind
  std::vector<uint8_t> tuning{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  std::map<uint8_t, std::vector<uint8_t>> softpots;  // by the second softpot byte
  std::vector<uint8_t> serialNumber;                 // sub-type, then its bytes
};

// The reply to one good request frame, after carrying it out; nothing for the finish
// request, which is only acknowledged. A request too short to carry out, or a read longer
// than one reply can hold, gets the Unsupported Opcode reply like an unknown opcode.
std::optional<Reply> AnswerRequest(uint8_t opcode, const std::vector<uint8_t>& data, State& state);

}  // namespace radio
