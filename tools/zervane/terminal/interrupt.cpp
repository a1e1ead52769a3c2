#include "interrupt.h"

#include "host_system.h"

void InstallInterruptHandler() {
  InstallStopHandler();
}

bool InterruptRequested() {
  return StopRequested();
}

ExitStatus InterruptStatus() {
  switch (StopStatus()) {
    case kExitTerminated:
      return kExitTerminated;
    case kExitHungUp:
      return kExitHungUp;
    default:
      break;
  }
  return kExitInterrupted;
}

const char* InterruptName() {
  return StopName();
}
