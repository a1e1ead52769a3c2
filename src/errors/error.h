#pragma once
// Error objects: every failure in the library is one of these, thrown by value and caught
// by reference to CError.
#include <cstdint>

class CError {
 public:
  static constexpr int kTextSize = 512;

  // Declared in the slot order of the virtual table: keep the order as it is.
  virtual ~CError() = default;
  virtual int32_t GetErrorCode() const = 0;
  // Copies the text and its terminating zero into dest, which must hold kTextSize bytes,
  // and returns the number of bytes copied, the zero included.
  virtual uint32_t CopyText(char* dest) const = 0;
  virtual const char* GetText() const = 0;
  // Shows the text in the process-wide message box and returns the answer.
  virtual int ShowMessage() const = 0;
};

// The three kinds share their layout: a 512-byte text (at most 511 characters), then the
// code, in that order. Without a format the text is the kind's default for the code.
#define ZERVANE_DECLARE_ERROR_KIND(Class)                                               \
  class Class final : public CError {                                                   \
   public:                                                                              \
    explicit Class(int32_t code);                                                       \
    Class(int32_t code, const char* format, ...) __attribute__((format(printf, 3, 4))); \
    int32_t GetErrorCode() const override { return ErrorCode; }                         \
    uint32_t CopyText(char* dest) const override;                                       \
    const char* GetText() const override { return m_text; }                             \
    int ShowMessage() const override;                                                   \
                                                                                        \
   private:                                                                             \
    char m_text[kTextSize];                                                             \
                                                                                        \
   public:                                                                              \
    int32_t ErrorCode;                                                                  \
  }

// Operation-level failures; shown with an exclamation icon.
ZERVANE_DECLARE_ERROR_KIND(CGenError);
// SBEP protocol failures; shown without an icon.
ZERVANE_DECLARE_ERROR_KIND(CSbepError);
// Serial-port failures; shown without an icon.
ZERVANE_DECLARE_ERROR_KIND(CCommError);

// The CCommError of a serial port whose device went away (an adapter unplugged, the line
// hung up), and the words its text holds after the name of the operation that found it.
constexpr int32_t kPortGoneError = 13;
constexpr char kPortGoneText[] = "The serial port went away";

#undef ZERVANE_DECLARE_ERROR_KIND
