#include "failure_report.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "errors/error.h"
#include "frame_trace.h"
#include "host_system.h"
#include "message_words.h"
#include "os/comm.h"
#include "radio_events.h"
#include "radio_target.h"

namespace {

const char* const kFileFailures[] = {
    "Unable to open codeplug file",     "is not a valid SRecord file",
    "Error in reading codeplug file",   "Memory allocation",
    "Current codeplug buffer is empty", "Unable to initialize codeplug with RDK format",
    "Program codeplug aborted",         "Unable to allocate memory for codeplug storage",
    "buffer size is too large",         "goes past the radio's last address",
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

bool StartsWith(const std::string& text, const char* start) {
  return text.rfind(start, 0) == 0;
}

// Device files that are never serial ports, named for what they are; empty for any other.
std::string NotAPort(const std::string& device) {
  const std::string digits = "0123456789";
  if (device == "/dev/tty") {
    return "/dev/tty is the terminal this program runs in, not a serial port";
  }
  if (device == "/dev/stdin" || device == "/dev/stdout" || device == "/dev/stderr" ||
      StartsWith(device, "/dev/fd/") || StartsWith(device, "/proc/self/fd/")) {
    return device + " is one of this program's own standard streams, not a serial port";
  }
  if (device == "/dev/console" || (device.size() > 8 && StartsWith(device, "/dev/tty") &&
                                   device.find_first_not_of(digits, 8) == std::string::npos)) {
    return device + " is a console of this machine, not a serial port";
  }
  for (const char* special :
       {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom"}) {
    if (device == special) {
      return device + " is a special file of the system, not a serial port";
    }
  }
  return "";
}

std::vector<std::string> OpenRemedies(const os::OpenFailure& failure) {
  const std::string& device = failure.device;
  if (const std::string what = NotAPort(device); !what.empty()) {
    return {what, PortsFound()};
  }
  switch (failure.cause) {
    case os::OpenFailureCause::kNoDevice:
      return {device + " does not exist: is the cable plugged in?", PortsFound()};
    case os::OpenFailureCause::kAccessDenied:
      return PermissionRemedies(device);
    case os::OpenFailureCause::kBusy:
      return {device + " is held by another program: close it (" + PortHolders() +
              ") and try again"};
    case os::OpenFailureCause::kOther:
      return {device + ": " + SystemErrorText(failure.systemError)};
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

// The radio answered the request with its refusal: the line to it works.
bool RadioRefused(const CError& error, const LinkHistory& link) {
  for (const char* text : {error.GetText(), link.lastFailure.c_str()}) {
    if (Contains(text, "Negative Ack") || Contains(text, "Received NACK")) {
      return true;
    }
  }
  return false;
}

// What to check when the radio failed otherwise than by going away.
std::vector<std::string> RadioChecks(const CError& error, const LinkHistory& link,
                                     const CRadioTarget* target) {
  if (RadioRefused(error, link)) {
    return {
        "the radio answered, so the cable and the port work: check that it is in programming "
        "mode and that it takes this request at these addresses; --trace shows which request "
        "it refused"};
  }
  std::vector<std::string> checks = {
      link.radioAnswered ? "the radio answered at first, then failed: check the cable, and "
                           "retry; --trace shows every frame"
                         : "nothing came back from the radio: check the cable and the radio's "
                           "power, and that the radio is in programming mode"};
  if (target != nullptr) {
    checks.push_back("zervane status --port " + ShellWord(target->Name()) +
                     " tells whether it answers");
  }
  return checks;
}

CCommandFailure RadioFailure(const CError& error, const CRadioTarget* target) {
  const LinkHistory& link = WatchedLink();
  const bool gone = PortWentAway(error, link);
  std::vector<std::string> remedies;
  if (gone) {
    remedies.push_back("the serial port went away: was the cable unplugged?");
  }
  if (!link.lastFailure.empty()) {
    remedies.push_back("the last attempt ended with: " + InUserWords(link.lastFailure));
  }
  if (gone) {
    remedies.push_back(
        "plug it back in and run the command again; zervane ports lists the serial ports");
  } else {
    for (std::string& check : RadioChecks(error, link, target)) {
      remedies.push_back(std::move(check));
    }
  }
  if (link.traced) {
    remedies.push_back(std::string("the library said: ") + error.GetText());
  }
  return CCommandFailure(kExitRadio, InUserWords(error.GetText()), remedies);
}

}  // namespace

CCommandFailure ExplainLibraryFailure(const CError& error, const CRadioTarget* target) {
  const char* text = error.GetText();
  if (Contains(text, "Unable to open communication port")) {
    os::OpenFailure failure = os::LastOpenFailure();
    if (failure.device.empty() && target != nullptr) {
      failure.device = target->Device();
    }
    const std::string port = target != nullptr ? " " + target->Name() : "";
    return CCommandFailure(kExitRadio, "cannot open the serial port" + port, OpenRemedies(failure));
  }
  for (const char* fileFailure : kFileFailures) {
    if (Contains(text, fileFailure)) {
      return CCommandFailure(kExitFile, text);
    }
  }
  return RadioFailure(error, target);
}

void RunLibraryWork(const CRadioTarget* target, const std::function<void()>& work) {
  try {
    work();
  } catch (const CError& error) {
    throw ExplainLibraryFailure(error, target);
  }
}

ErrorKind CCommandFailure::KindOf(ExitStatus status) {
  switch (status) {
    case kExitUsage:
      return ErrorKind::kUsage;
    case kExitFile:
      return ErrorKind::kFile;
    case kExitMismatch:
      return ErrorKind::kMismatch;
    default:
      return ErrorKind::kRadio;
  }
}

ExitStatus StatusOf(const CToolkitError& failure) {
  if (const auto* own = dynamic_cast<const CCommandFailure*>(&failure)) {
    return own->Status();
  }
  switch (failure.Kind()) {
    case ErrorKind::kRadio:
      return kExitRadio;
    case ErrorKind::kUsage:
      return kExitUsage;
    case ErrorKind::kFile:
      return kExitFile;
    case ErrorKind::kMismatch:
      return kExitMismatch;
  }
  return kExitRadio;
}

int ReportFailure(const CToolkitError& failure) {
  SendEvent({{"failure", failure.Text()}, {"remedies", failure.Remedies()}});
  std::fprintf(stderr, "zervane: %s\n", failure.Text().c_str());
  for (const std::string& remedy : failure.Remedies()) {
    std::fprintf(stderr, "  %s\n", remedy.c_str());
  }
  return StatusOf(failure);
}

int RunReported(const std::function<int()>& stage) {
  const std::vector<std::string> report = {"this is a fault of zervane's: please report it"};
  try {
    return stage();
  } catch (const CToolkitError& failure) {
    return ReportFailure(failure);
  } catch (const CError& error) {
    return ReportFailure(ExplainLibraryFailure(error, nullptr));
  } catch (const std::bad_alloc&) {
    return ReportFailure(CCommandFailure(kExitInternal, "out of memory"));
  } catch (const std::exception& error) {
    return ReportFailure(
        CCommandFailure(kExitInternal, std::string("internal failure: ") + error.what(), report));
  } catch (...) {
    return ReportFailure(
        CCommandFailure(kExitInternal, "internal failure of an unknown kind", report));
  }
}
