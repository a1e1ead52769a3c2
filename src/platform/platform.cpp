#include "platform/platform.h"

CPlatform* g_pPlatform = nullptr;
