// The load and unload steps of the shared library: the platform object exists from the
// moment the library is loaded until it is unloaded.
#include <cstdlib>

#include "os/clock.h"
#include "os/comm.h"
#include "platform/platform.h"
#include "platform/win_platform.h"

namespace {

// atexit from a shared library runs at unload (dlclose or process exit), once.
struct CLibraryLifetime {
  CLibraryLifetime() {
    // The system services exist before the unload step is registered, so that they are
    // destroyed after the platform object that uses them.
    os::SystemCommDriver();
    os::SystemClock();
    PlatformLoadStep();
    std::atexit(&PlatformUnloadStep);
    g_pPlatform = GetPlatform();
  }
};

const CLibraryLifetime g_libraryLifetime;

}  // namespace
