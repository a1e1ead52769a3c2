/*
 * Turns fault texts such as "slow-ack=200@3+2" into a Fault and the frames it applies to, and
 * tells which faults keep a request from being carried out. ParseFaultTarget splits at the '@',
 * hands the left part to ParseFault and reads the right part as an opcode or a frame range.
 * ParseFault looks the name up in a table, then lets the kind decide which field its value fills.
 * A part that does not parse makes the whole text fail.
 */
#include "radio_fault.h"

#include <cstdlib>

namespace {

struct NamedKind {
  FaultKind kind;
  const char* name;
};

// Used in both directions, by KindNamed and FaultKindName. A kind without a row here cannot be
// asked for by text and is shown as "?".
constexpr NamedKind kNames[] = {
    {FaultKind::kNone, "none"},
    {FaultKind::kNack, "nack"},
    {FaultKind::kNoAck, "no-ack"},
    {FaultKind::kSilent, "silent"},
    {FaultKind::kDisconnected, "disconnected"},
    {FaultKind::kAlterEcho, "alter-echo"},
    {FaultKind::kDropEcho, "drop-echo"},
    {FaultKind::kBadChecksum, "bad-checksum"},
    {FaultKind::kSlowAck, "slow-ack"},
    {FaultKind::kSlowReply, "slow-reply"},
    {FaultKind::kUnsupported, "unsupported"},
    {FaultKind::kWrongOpcode, "wrong-opcode"},
    {FaultKind::kGarbage, "garbage"},
    {FaultKind::kLongReply, "long-reply"},
    {FaultKind::kBabble, "babble"},
    {FaultKind::kHangUp, "hang-up"},
    {FaultKind::kStoreWrong, "store-wrong"},
};

// Noise is sent in one piece; more than a line's buffer would only stall the radio.
constexpr uint32_t kMaxExtraBytes = 1024;

std::optional<FaultKind> KindNamed(const std::string& name) {
  for (const NamedKind& named : kNames) {
    if (name == named.name) {
      return named.kind;
    }
  }
  return std::nullopt;
}

std::optional<uint32_t> ParseNumber(const std::string& text) {
  if (text.empty()) {
    return std::nullopt;
  }
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (*end != '\0' || value > 0xFFFFFFFFul) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Puts VALUE where the kind looks for it.
bool ApplyValue(Fault& fault, uint32_t value) {
  switch (fault.kind) {
    case FaultKind::kAlterEcho:
    case FaultKind::kDropEcho:
    case FaultKind::kHangUp:
    case FaultKind::kStoreWrong:
      fault.byteIndex = value;
      return true;
    case FaultKind::kSlowAck:
    case FaultKind::kSlowReply:
      fault.delayMs = value;
      return true;
    case FaultKind::kWrongOpcode:
      // The value is cut to 8 bits before it is checked: 0x1FF stores 0xFF but returns false, and
      // ParseFault then discards the fault.
      fault.opcode = static_cast<uint8_t>(value);
      return value <= 0xFF;
    case FaultKind::kGarbage:
    case FaultKind::kLongReply:
      fault.extraBytes = value;
      return value <= kMaxExtraBytes;
    default:
      // The remaining kinds take no value, so "nack=1" is refused instead of having its value
      // ignored.
      return false;
  }
}

}  // namespace

bool FaultLetsRequestRun(FaultKind kind) {
  switch (kind) {
    case FaultKind::kNack:
    case FaultKind::kSilent:
    case FaultKind::kDisconnected:
    case FaultKind::kAlterEcho:
    case FaultKind::kDropEcho:
    case FaultKind::kUnsupported:
    case FaultKind::kBabble:
    case FaultKind::kHangUp:
      return false;
    // Delays, a lost acknowledgement and spoiled replies end up here: the request still changes
    // the radio's state. A new kind counts as running unless it is listed above.
    default:
      return true;
  }
}

const char* FaultKindName(FaultKind kind) {
  for (const NamedKind& named : kNames) {
    if (named.kind == kind) {
      return named.name;
    }
  }
  return "?";
}

std::optional<Fault> ParseFault(const std::string& text) {
  const size_t equals = text.find('=');
  // Without an '=' the position is npos and substr takes the whole text.
  const std::optional<FaultKind> kind = KindNamed(text.substr(0, equals));
  if (!kind) {
    return std::nullopt;
  }
  // Fields not named keep their defaults, so a plain "slow-ack" waits 1000 ms.
  Fault fault{.kind = *kind};
  if (equals == std::string::npos) {
    return fault;
  }
  const std::optional<uint32_t> value = ParseNumber(text.substr(equals + 1));
  if (!value || !ApplyValue(fault, *value)) {
    return std::nullopt;
  }
  return fault;
}

std::optional<FaultTarget> ParseFaultTarget(const std::string& text) {
  const size_t at = text.find('@');
  if (at == std::string::npos) {
    return std::nullopt;
  }
  std::optional<Fault> fault = ParseFault(text.substr(0, at));
  std::string where = text.substr(at + 1);
  if (!fault) {
    return std::nullopt;
  }
  FaultTarget target{.fault = *fault};
  if (where.rfind("op:", 0) == 0) {
    std::optional<uint32_t> opcode = ParseNumber(where.substr(3));
    target.byOpcode = true;
    // 0x100 stands for an opcode that did not parse; it lies just past the 8-bit range, so the one
    // test below refuses both cases.
    target.first = opcode.value_or(0x100);
    return target.first <= 0xFF ? std::optional(target) : std::nullopt;
  }
  // "3+2" gives first 3 and count 2, frames 3 and 4. "3" alone has a count of 1, and "3+0" parses
  // but covers no frame.
  const size_t plus = where.find('+');
  std::optional<uint32_t> first = ParseNumber(where.substr(0, plus));
  std::optional<uint32_t> count =
      plus == std::string::npos ? std::optional<uint32_t>(1) : ParseNumber(where.substr(plus + 1));
  if (!first || !count) {
    return std::nullopt;
  }
  target.first = *first;
  target.count = *count;
  return target;
}
