#pragma once
// Byte strings as the tests compare them.
#include <cstdint>
#include <span>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A copy of a span's bytes, for comparing a frame with the bytes a script expects.
inline Bytes BytesOf(std::span<const uint8_t> bytes) {
  return Bytes(bytes.begin(), bytes.end());
}
