#pragma once
// The serial ports of this machine, with their stable /dev/serial/by-id names where the
// system gives them.
#include <string>
#include <vector>

struct SerialPortInfo {
  std::string device;  // /dev/ttyUSB0
  std::string byId;    // /dev/serial/by-id/usb-..., or empty
  std::string driver;  // as the kernel names it, or empty
};

std::vector<SerialPortInfo> FindSerialPorts();
