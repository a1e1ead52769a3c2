/*
 * Carries out one decoded request on the radio's state and builds the reply's opcode and data;
 * framing, acknowledgement and faults are left to the caller. AnswerRequest picks a handler by
 * opcode, and each handler that takes data checks its length before indexing into it. Nothing here
 * locks, so the caller must keep other threads away from the State meanwhile.
 */
#include "radio_replies.h"

namespace radio {
namespace {

using Bytes = std::vector<uint8_t>;

const char kDefaultStatusText[] = "RADIOSIM";
constexpr size_t kAddressBytes = 3;

// High byte first: 01 02 03 gives 0x010203. The caller must have checked that three bytes follow
// offset.
uint32_t AddressAt(const Bytes& data, size_t offset) {
  return static_cast<uint32_t>(data[offset]) << 16 | static_cast<uint32_t>(data[offset + 1]) << 8 |
         data[offset + 2];
}

Reply Unsupported() {
  return Reply{kUnsupportedReply, {}};
}
Reply Complete() {
  return Reply{kOperationCompleteReply, {}};
}

// Data: count, then the address. The reply repeats the address before the memory.
Reply Read(const Bytes& data, const State& state) {
  // The length is tested first because data[0] does not exist in an empty request.
  if (data.size() < 1 + kAddressBytes || data[0] > kMaxReadCount) {
    return Unsupported();
  }
  // For the data 04 01 00 00 the reply holds 01 00 00 and then the four bytes at 0x010000.
  Reply reply{kReadDataReply, Bytes(data.begin() + 1, data.begin() + 1 + kAddressBytes)};
  const Bytes memory = state.memory.Read(AddressAt(data, 1), data[0]);
  reply.data.insert(reply.data.end(), memory.begin(), memory.end());
  return reply;
}

// Data: the address, then the bytes to store.
Reply Write(const Bytes& data, State& state) {
  if (data.size() < kAddressBytes) {
    return Unsupported();
  }
  // An address with no bytes after it stores nothing and is still answered as a good write.
  state.memory.Write(AddressAt(data, 0), data.data() + kAddressBytes, data.size() - kAddressBytes);
  return Reply{kGoodWriteReply, {}};
}

Reply UpdateSerialNumber(const Bytes& data, State& state) {
  if (data.empty()) {
    return Unsupported();
  }
  state.serialNumber = data;
  return Reply{kSerialNumberReply, {0x00}};
}

Reply RadioStatus(const Bytes& data, const State& state) {
  if (data.empty()) {
    return Unsupported();
  }
  auto text = state.statusTexts.find(data[0]);
  const std::string shown = text != state.statusTexts.end() ? text->second : kDefaultStatusText;
  Reply reply{kRadioStatusReply, {data[0]}};
  reply.data.insert(reply.data.end(), shown.begin(), shown.end());
  return reply;
}

// A read is the two softpot bytes and a 0; anything else carries values to store.
Reply Softpot(const Bytes& data, State& state) {
  if (data.size() < 2) {
    return Unsupported();
  }
  // 00 05 00 reads the entry for 05, while 00 05 7F stores 7F there. Two bytes alone count as a
  // write of no values.
  const bool isRead = data.size() == 3 && data[2] == 0;
  if (!isRead) {
    state.softpots[data[1]] = Bytes(data.begin() + 2, data.end());
    return Complete();
  }
  auto stored = state.softpots.find(data[1]);
  // The second byte alone is the key; the first is just repeated in the reply. An entry not yet
  // stored reads as a single 0.
  Reply reply{kSoftpotReply, {data[0]}};
  if (stored != state.softpots.end()) {
    reply.data.insert(reply.data.end(), stored->second.begin(), stored->second.end());
  } else {
    reply.data.push_back(0x00);
  }
  return reply;
}

}  // namespace

std::optional<Reply> AnswerRequest(uint8_t opcode, const Bytes& data, State& state) {
  switch (opcode) {
    case kFinish:
      return std::nullopt;
    case kRead:
      return Read(data, state);
    case kWrite:
      return Write(data, state);
    case kEraseFlash:
      // The request's data is not looked at: the whole memory goes back to erased.
      state.memory.Erase();
      return Reply{kGoodWriteReply, {}};
    case kUpdateSerialNumber:
      return UpdateSerialNumber(data, state);
    case kRadioStatus:
      return RadioStatus(data, state);
    case kSoftpot:
      return Softpot(data, state);
    case kTuningParameters:
      return Reply{kTuningReply, state.tuning};
    // These three are answered as complete without changing the state.
    case kSwitch:
    case kChannelFrequency:
    case kTestmode:
      return Complete();
    default:
      return Unsupported();
  }
}

}  // namespace radio
