#include "os/text.h"

#include <cstdio>

namespace os {

size_t FormatTextV(char* dest, size_t size, const char* format, va_list args) {
  if (size == 0) {
    return 0;
  }
  int written = std::vsnprintf(dest, size, format, args);
  if (written < 0) {
    dest[0] = '\0';
    return 0;
  }
  size_t length = static_cast<size_t>(written);
  return length < size ? length : size - 1;
}

}  // namespace os
