// The library's received-frame checks (ReceivedLength, ReceivedCount, VerifyFrame) and
// Parse on any bytes, held in a buffer of exactly the largest frame a message holds, so a
// read past it is a finding; checked against the radio's own framing code. And Build on any
// opcode, data and form within the builders' limits.
#include <cstring>
#include <memory>

#include "fuzz_check.h"
#include "radio_frame.h"
#include "sbep/sbep_message.h"

namespace {

constexpr size_t kFrameSize = CSbepMessage::kFrameSize;

void CheckReceived(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> frame(new uint8_t[kFrameSize]());
  std::memcpy(frame.get(), data, std::min(size, kFrameSize));
  const uint32_t length = CSbepMessage::ReceivedLength(frame.get());
  const uint32_t count = CSbepMessage::ReceivedCount(frame.get());
  FUZZ_CHECK(length == count + CSbepMessage::HeaderSize(frame[0]));

  // The radio's decoder agrees on every frame that fits a message.
  const bool verified = CSbepMessage::VerifyFrame(frame.get());
  if (length <= kFrameSize) {
    const radio::Frame bytes(frame.get(), frame.get() + length);
    FUZZ_CHECK(verified == radio::DecodeFrame(bytes).has_value());
  } else {
    FUZZ_CHECK(!verified);
  }
  if (!verified) {
    return;
  }
  CSbepMessage message;
  message.Parse(frame.get());
  SbepMessageInfo info{};
  message.GetInfo(info);
  FUZZ_CHECK(info.TotalLength == length);
  FUZZ_CHECK(info.Opcode == frame[1]);
  FUZZ_CHECK(info.Checksum == frame[length - 1]);
  FUZZ_CHECK(info.DataOffset == CSbepMessage::HeaderSize(frame[0]));
  FUZZ_CHECK(std::memcmp(message.FrameBytes().data(), frame.get(), length) == 0);
  if (count - 1 <= CSbepMessage::kMaxReceivedData) {
    FUZZ_CHECK(info.DataLength == count - 1);
    FUZZ_CHECK(info.TotalLength == info.DataOffset + info.DataLength + 1);
  }
  CSbepMessage copy;
  copy.CopyFrom(message);
  SbepMessageInfo copied{};
  copy.GetInfo(copied);
  FUZZ_CHECK(copied.TotalLength == length && copied.Opcode == info.Opcode);
  FUZZ_CHECK(std::memcmp(copy.FrameBytes().data(), frame.get(), length) == 0);
}

// Opcode, form, then the data.
void CheckBuilt(const uint8_t* data, size_t size) {
  if (size < 2) {
    return;
  }
  const uint8_t opcode = data[0];
  const int32_t form = data[1] % 3;
  const size_t most =
      form == CSbepMessage::kShort ? CSbepMessage::kMaxShortData : CSbepMessage::kMaxLongData;
  const radio::Frame payload(data + 2, data + 2 + std::min(size - 2, most));
  CSbepMessage message;
  message.Build(opcode, payload.data(), static_cast<uint16_t>(payload.size()), form);
  const radio::Frame built(message.FrameBytes().begin(), message.FrameBytes().end());
  const bool longForm =
      form == CSbepMessage::kLong || (form == 0 && payload.size() > CSbepMessage::kMaxShortData);
  FUZZ_CHECK(built == radio::EncodeFrame(opcode, payload, longForm));
  FUZZ_CHECK(CSbepMessage::VerifyFrame(built.data()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckReceived(data, size);
  CheckBuilt(data, size);
  return 0;
}
