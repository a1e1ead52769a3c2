// radiosim's frame reader on any line: it cuts the bytes into frames of the lengths their
// headers announce, in order, losing and adding nothing; a frame it decodes encodes back to
// the same bytes (but for the header's untested high four bits); and a frame that its
// decoder accepts is one the library's VerifyFrame accepts too, and the other way round.
#include <cstring>
#include <memory>

#include "fuzz_check.h"
#include "radio_frame.h"
#include "sbep/sbep_message.h"

namespace {

void CheckDecoded(const radio::Frame& frame) {
  const std::optional<radio::DecodedFrame> decoded = radio::DecodeFrame(frame);
  if (frame.size() <= CSbepMessage::kFrameSize) {
    std::unique_ptr<uint8_t[]> held(new uint8_t[CSbepMessage::kFrameSize]());
    std::memcpy(held.get(), frame.data(), frame.size());
    FUZZ_CHECK(decoded.has_value() == CSbepMessage::VerifyFrame(held.get()));
  }
  if (!decoded) {
    return;
  }
  const bool longForm = (frame[0] & 0x0F) == 0x0F;
  radio::Frame again = radio::EncodeFrame(decoded->opcode, decoded->data, longForm);
  radio::Frame heard = frame;
  heard[0] |= 0xF0;
  again.back() = heard.back() = 0;  // the checksum covers byte 0, whose high bits may differ
  FUZZ_CHECK(again == heard);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  radio::CFrameReader reader;
  radio::Frame line;
  for (size_t i = 0; i < size; ++i) {
    std::optional<radio::Frame> frame = reader.Take(data[i]);
    if (!frame) {
      continue;
    }
    FUZZ_CHECK(radio::FrameLength(frame->data(), frame->size()) == frame->size());
    CheckDecoded(*frame);
    line.insert(line.end(), frame->begin(), frame->end());
  }
  line.insert(line.end(), reader.Partial().begin(), reader.Partial().end());
  FUZZ_CHECK(line.size() == size && (size == 0 || std::memcmp(line.data(), data, size) == 0));
  return 0;
}
