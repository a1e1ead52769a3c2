// The process-wide message handler; the system's own handler shows what no host takes.
#include "os/dialog.h"

namespace os {

namespace {
MessageHandler g_handler = nullptr;
void* g_context = nullptr;
}  // namespace

int UnattendedAnswer(unsigned style) {
  return (style & kMbTypeMask) == kMbYesNo ? kIdNo : kIdOk;
}

int ShowMessage(const char* text, unsigned style) {
  if (g_handler == nullptr) {
    return DefaultMessageHandler(nullptr, text, style);
  }
  return g_handler(g_context, text, style);
}

void SetMessageHandler(MessageHandler handler, void* context) {
  g_handler = handler;
  g_context = handler == nullptr ? nullptr : context;
}

}  // namespace os
