#pragma once
// Two codeplug images compared byte by byte over their addresses.
#include <cstdint>

#include "zervane/toolkit/image_file.hpp"

struct ImageComparison {
  uint64_t comparedBytes = 0;   // at addresses both images hold
  uint64_t differingBytes = 0;  // of those, the ones that differ
  uint64_t onlyA = 0;           // bytes at addresses only a holds
  uint64_t onlyB = 0;

  bool Equal() const { return differingBytes == 0 && onlyA == 0 && onlyB == 0; }
};

ImageComparison DiffImages(const std::vector<ImageRange>& a, const std::vector<ImageRange>& b);
