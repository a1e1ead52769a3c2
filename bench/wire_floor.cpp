/*
 * Replays logged frames through the simulated radio's request handling to count line bytes, and
 * turns them into a minimum time.
 */
#include "wire_floor.h"

#include <time.h>

#include <optional>

#include "radio_frame.h"
#include "radio_replies.h"

namespace bench {

uint64_t BytesOnTheWire(const std::vector<CRadioSim::Frame>& frames) {
  radio::State scratch;
  uint64_t bytes = 0;
  for (const CRadioSim::Frame& frame : frames) {
    // The echo is as long as the frame, and the acknowledgement adds one byte, even for a frame
    // that does not decode.
    bytes += frame.size() + 1;
    std::optional<radio::DecodedFrame> request = radio::DecodeFrame(frame);
    if (!request) {
      continue;
    }
    std::optional<radio::Reply> reply =
        radio::AnswerRequest(request->opcode, request->data, scratch);
    if (reply) {
      bytes += radio::EncodeFrame(reply->opcode, reply->data).size();
    }
  }
  return bytes;
}

double FloorSeconds(const std::vector<CRadioSim::Frame>& frames, bool paced) {
  const double pauses = static_cast<double>(frames.size()) * kPacingSeconds;
  // For 100 frames and 4800 bytes: 1.5 s of pauses, plus 5 s on the line when paced.
  return pauses + (paced ? static_cast<double>(BytesOnTheWire(frames)) * kCharacterSeconds : 0.0);
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::vector<uint8_t> SampleImage(uint32_t size) {
  std::vector<uint8_t> image(size);
  uint32_t state = 0x2545F491u;
  for (uint8_t& byte : image) {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat soonest, so the top byte is used.
    byte = static_cast<uint8_t>(state >> 24);
  }
  return image;
}

}  // namespace bench
