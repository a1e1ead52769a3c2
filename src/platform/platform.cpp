#include "platform/platform.h"

#include "errors/error.h"

CPlatform* g_pPlatform = nullptr;

CPlatform& ThePlatform() {
  if (g_pPlatform == nullptr) {
    throw CGenError(3,
                    "Platform object is missing: create a CPlatformLifetime before using the "
                    "library");
  }
  return *g_pPlatform;
}
