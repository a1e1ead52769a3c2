#pragma once
// The process-wide modal message: a host sets a handler; without one the system shows it
// (POSIX: the text to standard error, answered without waiting for anybody; Win32: a modal
// message box).

namespace os {

// Styles and answers, with the values of the Win32 message box.
constexpr unsigned kMbOk = 0x0;
constexpr unsigned kMbYesNo = 0x4;
constexpr unsigned kMbIconQuestion = 0x20;
constexpr unsigned kMbIconExclamation = 0x30;
constexpr unsigned kMbTypeMask = 0xF;

constexpr int kIdOk = 1;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

using MessageHandler = int (*)(void* context, const char* text, unsigned style);

// Shows text with the given style and returns the answer.
int ShowMessage(const char* text, unsigned style);

// Installs a handler for the whole process; null restores the default one.
void SetMessageHandler(MessageHandler handler, void* context);

// The answer when nobody can be asked: kIdNo for a Yes/No question, else kIdOk.
int UnattendedAnswer(unsigned style);

// The system's handler. POSIX: the text to standard error and the unattended answer.
// Win32: MessageBoxA with the style and its answer; the unattended one when no box can be
// shown.
int DefaultMessageHandler(void* context, const char* text, unsigned style);

}  // namespace os
