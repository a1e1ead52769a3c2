#include "errors/error.h"

#include <cstdarg>
#include <cstring>

#include "os/dialog.h"
#include "os/text.h"

namespace {

constexpr const char* kNoMessageText = "No error message was received";

const char* GenErrorDefaultText(int32_t code) {
  switch (code) {
    case 1:
      return "Unable to allocate timer object";
    case 2:
      return "Unable to allocate serial comm object";
    case 3:
      return "General operation error occured";
    default:
      return "No error message text was received";
  }
}

void FormatInto(char (&text)[CError::kTextSize], const char* fallback, const char* format,
                va_list args) {
  if (format == nullptr) {
    os::FormatText(text, sizeof text, "%s", fallback);
  } else {
    os::FormatTextV(text, sizeof text, format, args);
  }
}

uint32_t CopyInto(char* dest, const char* text) {
  size_t bytes = std::strlen(text) + 1;
  std::memcpy(dest, text, bytes);
  return static_cast<uint32_t>(bytes);
}

}  // namespace

// The kinds differ only in their default text and their message-box style.
#define ZERVANE_DEFINE_ERROR_KIND(Class, DefaultText, Style)                        \
  Class::Class(int32_t code) : m_text{}, ErrorCode(code) {                          \
    os::FormatText(m_text, sizeof m_text, "%s", DefaultText);                       \
  }                                                                                 \
  Class::Class(int32_t code, const char* format, ...) : m_text{}, ErrorCode(code) { \
    va_list args;                                                                   \
    va_start(args, format);                                                         \
    FormatInto(m_text, DefaultText, format, args);                                  \
    va_end(args);                                                                   \
  }                                                                                 \
  uint32_t Class::CopyText(char* dest) const {                                      \
    return CopyInto(dest, m_text);                                                  \
  }                                                                                 \
  int Class::ShowMessage() const {                                                  \
    return os::ShowMessage(m_text, Style);                                          \
  }

ZERVANE_DEFINE_ERROR_KIND(CGenError, GenErrorDefaultText(code), os::kMbOk | os::kMbIconExclamation)
ZERVANE_DEFINE_ERROR_KIND(CSbepError, kNoMessageText, os::kMbOk)
ZERVANE_DEFINE_ERROR_KIND(CCommError, kNoMessageText, os::kMbOk)
