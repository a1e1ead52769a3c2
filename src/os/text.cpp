#include "os/text.h"

namespace os {

size_t FormatText(char* dest, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  size_t length = FormatTextV(dest, size, format, args);
  va_end(args);
  return length;
}

}  // namespace os
