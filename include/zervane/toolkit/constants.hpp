#pragma once
// The radio's and the codeplug format's numbers, for everything above the class library.
#include <cstddef>
#include <cstdint>

// The highest radio address plus one: addresses travel as 24 bits.
inline constexpr uint32_t kRadioAddressSpace = 0x1000000;
// The largest codeplug the radio's buffer holds (256 KiB).
inline constexpr size_t kLargestCodeplug = 256 * 1024;
// The most bytes one write request of an exact transfer carries.
inline constexpr uint32_t kWritePiece = 32;
// The most bytes one read request of an exact transfer asks for.
inline constexpr uint32_t kReadPiece = 32;
