#pragma once
// The floor a transfer cannot beat: what its frames cost on the line, worked out from the
// frames the simulated radio received; the processor time of the calling thread; the image
// every line-bound benchmark moves.
#include <cstdint>
#include <vector>

#include "radio_sim.h"

namespace bench {

constexpr uint32_t kBaud = 9600;
constexpr double kCharacterSeconds = 10.0 / kBaud;  // start bit, 8 data bits, stop bit
constexpr double kPacingSeconds = 0.015;            // the session's pause after every frame

// What goes over the line for each frame received: the frame's echo, the acknowledgement
// and the reply, worked out again on a radio state of its own.
uint64_t BytesOnTheWire(const std::vector<CRadioSim::Frame>& frames);

// Paced: the bytes on the wire at the character time and the pauses; unpaced: the pauses.
double FloorSeconds(const std::vector<CRadioSim::Frame>& frames, bool paced);

double ThreadCpuSeconds();

// An image of size pseudo-random bytes, the same in every run.
std::vector<uint8_t> SampleImage(uint32_t size);

}  // namespace bench
