// What the comm service means on every system: port names, the devices set for them, and
// the port that is not open.
#include "os/comm.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

namespace os {

namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";

class CClosedPort final : public ICommPort {
 public:
  bool SetTimeouts(const CommTimeouts&) override { return false; }
  bool GetState(LineSettings&) override { return false; }
  bool SetState(const LineSettings&) override { return false; }
  bool Purge(uint32_t) override { return false; }
  bool ClearError(uint32_t*, CommStatus*) override { return false; }
  bool TransmitChar(uint8_t) override { return false; }
  bool Read(uint8_t*, uint32_t, uint32_t& bytesRead) override {
    bytesRead = 0;
    return false;
  }
};

OpenFailure& LastFailure() {
  static OpenFailure failure;
  return failure;
}

std::map<unsigned, std::string>& PortDevices() {
  static std::map<unsigned, std::string> devices;
  return devices;
}

// Plain pointers, zero before any constructor runs, so that a port opens at any time of the
// program's life, its exit included.
ICommDriver* g_ownDrivers[kMaxOwnDriverPort + 1] = {};

class CPortDriver final : public ICommDriver {
 public:
  std::unique_ptr<ICommPort> Open(const char* name) override {
    const unsigned port = PortNumberOf(name);
    ICommDriver* own = port <= kMaxOwnDriverPort ? g_ownDrivers[port] : nullptr;
    return own != nullptr ? own->Open(name) : SystemCommDriver().Open(name);
  }
};

}  // namespace

void RecordOpenFailure(const OpenFailure& failure) {
  LastFailure() = failure;
}

OpenFailure LastOpenFailure() {
  return LastFailure();
}

ICommPort& ClosedPort() {
  static CClosedPort port;
  return port;
}

unsigned PortNumberOf(const char* name) {
  if (name != nullptr && std::strncmp(name, kDevicePrefix, sizeof kDevicePrefix - 1) == 0) {
    name += sizeof kDevicePrefix - 1;
  }
  if (name == nullptr || std::strncmp(name, "COM", 3) != 0 || name[3] < '1' || name[3] > '9') {
    return 0;
  }
  char* end = nullptr;
  errno = 0;
  unsigned long number = std::strtoul(name + 3, &end, 10);
  if (errno != 0 || *end != '\0' || number > 0xFFFFFFFFUL) {
    return 0;
  }
  return static_cast<unsigned>(number);
}

int SetPortDevice(unsigned port, const char* path) {
  if (port == 0) {
    return -1;
  }
  if (path == nullptr || *path == '\0') {
    PortDevices().erase(port);
  } else {
    PortDevices()[port] = path;
  }
  return 0;
}

int SetPortDriver(unsigned port, ICommDriver* driver) {
  if (port == 0 || port > kMaxOwnDriverPort) {
    return -1;
  }
  g_ownDrivers[port] = driver;
  return 0;
}

ICommDriver& PortDriver() {
  static CPortDriver driver;
  return driver;
}

std::string PortDevicePath(unsigned port) {
  if (port == 0) {
    return {};
  }
  auto set = PortDevices().find(port);
  if (set != PortDevices().end()) {
    return set->second;
  }
  const char* fromEnvironment = std::getenv(("ZERVANE_COM" + std::to_string(port)).c_str());
  if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
    return fromEnvironment;
  }
  return SystemPortDevice(port);
}

}  // namespace os
