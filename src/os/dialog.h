#pragma once
// The process-wide modal message: a host sets a handler; the default one writes the text
// to standard error and answers without waiting for anybody.

namespace os {

// Styles and answers, with the values of the Win32 message box.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_TYPEMASK = 0xF;

constexpr int IDOK = 1;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

using MessageHandler = int (*)(void* context, const char* text, unsigned style);

// Shows text with the given style and returns the answer.
int ShowMessage(const char* text, unsigned style);

// Installs a handler for the whole process; null restores the default one.
void SetMessageHandler(MessageHandler handler, void* context);

// The default handler: text to standard error, IDNO for a Yes/No question, else IDOK.
int DefaultMessageHandler(void* context, const char* text, unsigned style);

}  // namespace os
