#pragma once
// A piece of a codeplug image: bytes, their number, and the radio address of the first.
#include <cstdint>

// Data, length, address: the order every user of the record relies on.
struct ImageRecord {
  uint8_t* Data;
  uint32_t Length;
  uint32_t Address;
};
