#include "os/text.h"

#include <windows.h>

#include <cstring>

namespace os {

namespace {
// wvsprintfA stores at most 1024 characters and takes no size: it formats into a buffer of
// that size, and the caller's gets what fits.
constexpr size_t kSystemLimit = 1024;
}  // namespace

size_t FormatTextV(char* dest, size_t size, const char* format, va_list args) {
  if (size == 0) {
    return 0;
  }
  char formatted[kSystemLimit + 1] = {};
  int written = ::wvsprintfA(formatted, format, args);
  size_t length = written < 0 ? 0 : std::strlen(formatted);
  if (length >= size) {
    length = size - 1;
  }
  std::memcpy(dest, formatted, length);
  dest[length] = '\0';
  return length;
}

}  // namespace os
