#pragma once
// Byte strings as the tests compare them.
#include <cstdint>
#include <numeric>
#include <span>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A copy of a span's bytes, for comparing a frame with the bytes a script expects.
inline Bytes BytesOf(std::span<const uint8_t> bytes) {
  return Bytes(bytes.begin(), bytes.end());
}

// count bytes counting up from first, wrapping after 0xFF.
inline Bytes Counting(uint8_t first, size_t count) {
  Bytes bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}
