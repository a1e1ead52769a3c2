#include "image_diff.h"
#include "zervane/toolkit/image_diff.hpp"

ImageComparison DiffImages(const std::vector<ImageRange>& a, const std::vector<ImageRange>& b) {
  const ImageDiff diff = CompareImages(Flatten(a), Flatten(b), nullptr, nullptr);
  return {diff.comparedBytes, diff.differingBytes, diff.onlyA, diff.onlyB};
}
