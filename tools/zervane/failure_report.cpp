#include "failure_report.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "errors/error.h"
#include "frame_trace.h"
#include "host_system.h"
#include "os/comm.h"
#include "radio_target.h"

namespace {

const char* const kFileFailures[] = {
    "Unable to open codeplug file",
    "is not a valid SRecord file",
    "Error in reading codeplug file",
    "Memory allocation",
    "Current codeplug buffer is empty",
    "Unable to initialize codeplug with RDK format",
    "Unable to allocate memory for codeplug storage",
    "buffer size is too large",
    "goes past the radio's last address",
};

bool Contains(const char* text, const char* part) {
  return std::strstr(text, part) != nullptr;
}

std::string PortsFound() {
  std::string list;
  for (const SerialPortInfo& port : FindSerialPorts()) {
    list += (list.empty() ? "" : ", ") + (port.byId.empty() ? port.device : port.byId);
  }
  return list.empty() ? "zervane ports finds no serial port on this machine"
                      : "zervane ports finds: " + list;
}

std::vector<std::string> OpenRemedies(const os::OpenFailure& failure) {
  const std::string& device = failure.device;
  switch (failure.cause) {
    case os::OpenFailureCause::kNoDevice:
      return {device + " does not exist: is the cable plugged in?", PortsFound()};
    case os::OpenFailureCause::kAccessDenied: {
      const std::string group = DeviceGroup(device);
      if (group.empty() || group == "root") {
        return {"permission denied on " + device + ": you may not open it"};
      }
      return {"permission denied on " + device +
                  ": join the group that owns it (sudo usermod -aG " + group +
                  " $USER) and log in again",
              "or run as a member of " + group};
    }
    case os::OpenFailureCause::kBusy:
      return {device +
              " is held by another program: close it (a terminal program, another "
              "zervane, ModemManager) and try again"};
    case os::OpenFailureCause::kOther:
      return {device + ": " + std::strerror(failure.systemError)};
    case os::OpenFailureCause::kNone:
      break;
  }
  return {device + " opened but could not be set up as a serial port at 9600 baud: is it one?"};
}

// The port's device went away under the transfer, as when a USB adapter is unplugged.
bool PortWentAway(const CError& error, const LinkHistory& link) {
  return Contains(error.GetText(), kPortGoneText) ||
         Contains(link.lastFailure.c_str(), kPortGoneText);
}

CCommandFailure RadioFailure(const CError& error) {
  const LinkHistory& link = WatchedLink();
  const bool gone = PortWentAway(error, link);
  std::vector<std::string> remedies;
  if (gone) {
    remedies.push_back("the serial port went away: was the cable unplugged?");
  }
  if (!link.lastFailure.empty()) {
    remedies.push_back("the last attempt ended with: " + link.lastFailure);
  }
  if (gone) {
    remedies.push_back(
        "plug it back in and run the command again; zervane ports lists the serial ports");
  } else {
    remedies.push_back(link.radioAnswered
                           ? "the radio answered at first, then failed: check the cable, and "
                             "retry; --trace shows every frame"
                           : "nothing came back from the radio: check the cable and the radio's "
                             "power, and that the radio is in programming mode");
    remedies.push_back("zervane status --port PORT tells whether it answers");
  }
  return CCommandFailure(kExitRadio, error.GetText(), remedies);
}

}  // namespace

CCommandFailure ExplainLibraryFailure(const CError& error, const CRadioTarget* target) {
  const char* text = error.GetText();
  if (Contains(text, "Unable to open communication port")) {
    os::OpenFailure failure = os::LastOpenFailure();
    if (failure.device.empty() && target != nullptr) {
      failure.device = target->Device();
    }
    return CCommandFailure(kExitRadio, text, OpenRemedies(failure));
  }
  if (Contains(text, "Program codeplug aborted")) {
    return CCommandFailure(kExitFile, text,
                           {"the image's checksums are wrong (zervane info FILE --rdk shows "
                            "them); --yes programs it all the same"});
  }
  for (const char* fileFailure : kFileFailures) {
    if (Contains(text, fileFailure)) {
      return CCommandFailure(kExitFile, text);
    }
  }
  return RadioFailure(error);
}

void RunLibraryWork(const CRadioTarget* target, const std::function<void()>& work) {
  try {
    work();
  } catch (const CError& error) {
    throw ExplainLibraryFailure(error, target);
  }
}

int ReportFailure(const CCommandFailure& failure) {
  std::fprintf(stderr, "zervane: %s\n", failure.Text().c_str());
  for (const std::string& remedy : failure.Remedies()) {
    std::fprintf(stderr, "  %s\n", remedy.c_str());
  }
  return failure.Status();
}
