#include <cstdio>

#include "os/dialog.h"

namespace os {

int DefaultMessageHandler(void* /*context*/, const char* text, unsigned style) {
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
  return UnattendedAnswer(style);
}

}  // namespace os
