#include "os/dialog.h"

#include <cstdio>

namespace os {

namespace {
MessageHandler g_handler = nullptr;
void* g_context = nullptr;
}  // namespace

int DefaultMessageHandler(void* /*context*/, const char* text, unsigned style) {
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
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
