#pragma once
// The memory a radio holds once ranges are written over what it held before.
#include <algorithm>
#include <vector>

#include "support/bytes.h"
#include "zervane/toolkit/image_file.hpp"

// before holds the memory from address 0; every range lies inside it.
inline Bytes WrittenOver(Bytes before, const std::vector<ImageRange>& ranges) {
  for (const ImageRange& range : ranges) {
    std::copy(range.bytes.begin(), range.bytes.end(), before.begin() + range.address);
  }
  return before;
}
