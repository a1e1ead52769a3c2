#pragma once
// printf-style formatting into a bounded buffer, cut at the buffer's size.
#include <cstdarg>
#include <cstddef>

namespace os {

// Formats into dest (size bytes, always zero-terminated when size > 0) and returns the
// number of characters stored, without the terminating zero.
size_t FormatText(char* dest, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
size_t FormatTextV(char* dest, size_t size, const char* format, va_list args);

}  // namespace os
