#include "serial_ports.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr char kTtyClass[] = "/sys/class/tty";
constexpr char kById[] = "/dev/serial/by-id";

std::map<std::string, std::string> ByIdNames() {
  std::map<std::string, std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(kById, error)) {
    const fs::path target = fs::canonical(entry.path(), error);
    if (!error) {
      names[target.string()] = entry.path().string();
    }
  }
  return names;
}

// Legacy UART slots that the kernel keeps whether or not a UART is there report type 0.
bool IsEmptyUartSlot(const fs::path& ttyEntry) {
  std::ifstream type(ttyEntry / "type");
  int value = -1;
  return type >> value && value == 0;
}

std::string DriverOf(const fs::path& ttyEntry) {
  std::error_code error;
  const fs::path driver = fs::read_symlink(ttyEntry / "device" / "driver", error);
  return error ? std::string() : driver.filename().string();
}

}  // namespace

std::vector<SerialPortInfo> FindSerialPorts() {
  const std::map<std::string, std::string> byId = ByIdNames();
  std::vector<SerialPortInfo> ports;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(kTtyClass, error)) {
    // Only ttys backed by a device are ports; consoles and pseudo-terminals have none.
    if (!fs::exists(entry.path() / "device", error) || IsEmptyUartSlot(entry.path())) {
      continue;
    }
    const std::string device = "/dev/" + entry.path().filename().string();
    if (!fs::exists(device, error)) {
      continue;
    }
    auto name = byId.find(device);
    ports.push_back(
        SerialPortInfo{device, name == byId.end() ? "" : name->second, DriverOf(entry.path())});
  }
  std::sort(ports.begin(), ports.end(),
            [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.device < b.device; });
  return ports;
}
