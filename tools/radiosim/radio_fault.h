#pragma once
// The ways the simulated radio can be told to misbehave on a frame.
#include <cstdint>
#include <optional>
#include <string>

enum class FaultKind {
  kNone,
  kNack,          // answers 0x60 and nothing else; the request is not carried out
  kNoAck,         // leaves out the acknowledgement byte but still sends the reply (a lost ack)
  kSilent,        // echoes the frame, then neither acknowledges nor replies
  kDisconnected,  // as if unplugged: no echo, no acknowledgement, no reply
  kAlterEcho,     // echo byte byteIndex comes back inverted; the frame counts as garbled
  kDropEcho,      // echo byte byteIndex is left out; the frame counts as garbled
  kBadChecksum,   // the reply's checksum byte is wrong
  kSlowAck,       // waits delayMs before the acknowledgement
  kSlowReply,     // waits delayMs between the acknowledgement and the reply
  kUnsupported,   // answers with the Unsupported Opcode reply 0x86
  kWrongOpcode,   // answers with the usual reply data under another opcode
  kGarbage,       // sends extraBytes of noise between the acknowledgement and the reply
  kLongReply,     // the reply carries extraBytes more data than its header announces
  kBabble,        // after the echo, sends noise without end (until its faults are cleared)
  kHangUp,        // the line goes down (the master side closes) once byteIndex bytes are in
  kStoreWrong,    // a write is carried out and answered as good, but its data byte byteIndex
                  // is stored inverted, as by a flash cell that did not take it
};

struct Fault {
  FaultKind kind = FaultKind::kNone;
  uint32_t byteIndex = 0;   // kAlterEcho, kDropEcho, kHangUp: index within the frame, from 0;
                            // kStoreWrong: index within the written data
  uint32_t delayMs = 1000;  // kSlowAck, kSlowReply
  uint32_t extraBytes = 4;  // kGarbage, kLongReply
  uint8_t opcode = 0;       // kWrongOpcode: the reply opcode; 0 picks one the request does not
                            // expect
};

// Whether the radio carries out (and answers) a request under this fault: a radio that
// refuses, ignores or did not understand the frame leaves its memory alone.
bool FaultLetsRequestRun(FaultKind kind);

// Reads "KIND[=VALUE]", VALUE being the byte index, the delay in ms, the reply opcode or the
// number of extra bytes;
// KIND is one of the names FaultKindName gives. Returns nothing on a bad text.
std::optional<Fault> ParseFault(const std::string& text);
const char* FaultKindName(FaultKind kind);

// A fault and the frames it is for: count frames from frame index first (from 0), or every
// frame with opcode first.
struct FaultTarget {
  Fault fault;
  bool byOpcode = false;
  uint32_t first = 0;
  uint32_t count = 1;
};

// Reads "F@N", "F@N+C" (frame N and the C - 1 after it) or "F@op:X"; nothing on a bad text.
std::optional<FaultTarget> ParseFaultTarget(const std::string& text);
