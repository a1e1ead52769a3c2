#include "radio_target.h"

#include <cctype>
#include <filesystem>

#include "os/comm.h"
#include "os/path.h"
#include "radio_fault.h"
#include "radio_sim.h"
#include "simulated_line.h"
#include "zervane/toolkit/error.hpp"
#include "zervane/toolkit/image_file.hpp"

namespace {

// The port number a device path or the simulated radio is opened through.
constexpr int32_t kDevicePort = 1;
constexpr char kSimName[] = "sim";
constexpr char kSimMemoryPrefix[] = "sim:";

// Whether the name starts with "COM" in any case: Windows names its ports so, and takes
// "com3" for COM3.
bool StartsWithCom(const std::string& name) {
  return name.size() >= 3 && std::toupper(static_cast<unsigned char>(name[0])) == 'C' &&
         std::toupper(static_cast<unsigned char>(name[1])) == 'O' &&
         std::toupper(static_cast<unsigned char>(name[2])) == 'M';
}

// n of "COMn" in any case, n from 1; 0 for any other name.
int32_t ComPortNumber(const std::string& name) {
  if (name.size() < 4 || !StartsWithCom(name) || name[3] == '0') {
    return 0;
  }
  return static_cast<int32_t>(ParseNumber(name.substr(3), 255).value_or(0));
}

// A name meant as a COM port that is none: COM with no number, COM0, COM256, COMx; a
// lower-case com followed by anything but a digit stays a device path.
bool LooksLikeComPort(const std::string& name) {
  return name.rfind("COM", 0) == 0 ||
         (StartsWithCom(name) &&
          (name.size() == 3 || std::isdigit(static_cast<unsigned char>(name[3]))));
}

bool IsSimulated(const std::string& name) {
  return name == kSimName || name.rfind(kSimMemoryPrefix, 0) == 0;
}

// path with the first free number from 2 on before its extension, counting on from the
// number a name already ends in ("-N").
std::string FreeNameBeside(const std::string& path) {
  const std::filesystem::path file = os::FilePath(path);
  std::string stem = os::FileName(file.stem());
  const size_t dash = stem.find_last_of('-');
  uint32_t number = 1;
  if (dash != std::string::npos && dash + 1 < stem.size() &&
      stem.find_first_not_of("0123456789", dash + 1) == std::string::npos &&
      stem.size() - dash <= 9) {
    number = static_cast<uint32_t>(std::stoul(stem.substr(dash + 1)));
    stem.erase(dash);
  }
  std::filesystem::path free;
  std::filesystem::file_type type;
  std::error_code error;
  do {
    free = file.parent_path() /
           os::FilePath(stem + "-" + std::to_string(++number) + os::FileName(file.extension()));
    type = std::filesystem::symlink_status(free, error).type();
  } while (type != std::filesystem::file_type::not_found && !error);
  return os::FileName(free);
}

}  // namespace

bool IsSimulatedFault(const std::string& text) {
  return ParseFaultTarget(text).has_value();
}

std::string SimulatedMemoryFile(const PortOptions& options) {
  return IsSimulated(options.port) && options.port != kSimName
             ? options.port.substr(sizeof kSimMemoryPrefix - 1)
             : "";
}

PortOptions LaterPort(const PortOptions& options) {
  if (!IsSimulated(options.port) || options.simSave.empty()) {
    return PortOptions{options.port, false, {}, ""};
  }
  return PortOptions{
      kSimMemoryPrefix + options.simSave, false, {}, FreeNameBeside(options.simSave)};
}

CSimulatedRadio::CSimulatedRadio(const std::vector<ImageRange>& memory, bool pace,
                                 const std::vector<std::string>& faults) {
  std::vector<FaultTarget> targets;
  for (const std::string& fault : faults) {
    const std::optional<FaultTarget> target = ParseFaultTarget(fault);
    if (!target) {
      throw CToolkitError(ErrorKind::kUsage,
                          fault + ": not a fault of the simulated radio (radiosim --help)");
    }
    targets.push_back(*target);
  }
  RadioSimOptions simOptions;
  simOptions.pace = pace;
  auto line = std::make_unique<CSimulatedLine>();
  m_driver = line.get();
  m_sim = std::make_unique<CRadioSim>(std::move(line), simOptions);
  for (const ImageRange& range : memory) {
    m_sim->Poke(range.address, range.bytes);
  }
  for (const FaultTarget& target : targets) {
    m_sim->ApplyFault(target);
  }
  m_sim->Start();
}

CSimulatedRadio::~CSimulatedRadio() {
  m_sim->Stop();
}

std::vector<uint8_t> CSimulatedRadio::Memory(uint32_t address, size_t size) const {
  return m_sim->Peek(address, size);
}

bool CSimulatedRadio::SaveMemory(const std::string& path) const {
  return m_sim->SaveMemory(path);
}

CRadioTarget::CRadioTarget(CSimulatedRadio& radio) : m_name(kSimName) {
  UseSimulatedRadio(radio);
}

CRadioTarget::CRadioTarget(const PortOptions& options) : m_name(options.port) {
  const bool simulated = IsSimulated(m_name);
  if (!simulated && (options.simPace || !options.simFaults.empty() || !options.simSave.empty())) {
    throw CToolkitError(ErrorKind::kUsage,
                        "--sim-pace, --sim-fault and --sim-save go with --port sim");
  }
  if (simulated) {
    StartSimulatedRadio(SimulatedMemoryFile(options), options);
  } else if (int32_t port = ComPortNumber(m_name); port != 0) {
    m_port = port;
    m_device = os::PortDevicePath(static_cast<unsigned>(port));
  } else if (m_name.empty() || LooksLikeComPort(m_name)) {
    throw CToolkitError(
        ErrorKind::kUsage,
        "--port " + m_name + ": not a port (a device path, COM1 to COM255, or sim)");
  } else {
    UseDevice(m_name);
  }
}

CRadioTarget::~CRadioTarget() {
  if (m_ownSim) {
    m_ownSim->Radio().Stop();
  }
  os::SetPortDriver(static_cast<unsigned>(kDevicePort), nullptr);
  os::SetPortDevice(static_cast<unsigned>(kDevicePort), nullptr);
}

bool CRadioTarget::SaveSimulatedMemory(const std::string& path) const {
  if (!m_ownSim) {
    return false;
  }
  m_ownSim->Radio().Stop();  // its memory stays as the command left it
  return m_ownSim->SaveMemory(path);
}

void CRadioTarget::UseDevice(const std::string& path) {
  m_port = kDevicePort;
  m_device = path;
  os::SetPortDevice(static_cast<unsigned>(m_port), path.c_str());
}

void CRadioTarget::StartSimulatedRadio(const std::string& memoryFile, const PortOptions& options) {
  ImageFile memory;
  if (!memoryFile.empty()) {
    memory = ReadImageFile(memoryFile, std::nullopt);
  }
  m_ownSim = std::make_unique<CSimulatedRadio>(memory.ranges, options.simPace, options.simFaults);
  UseSimulatedRadio(*m_ownSim);
}

// The library opens the radio's line as it opens any port, through the comm service.
void CRadioTarget::UseSimulatedRadio(CSimulatedRadio& radio) {
  m_sim = &radio;
  m_port = kDevicePort;
  m_device = kSimName;
  os::SetPortDriver(static_cast<unsigned>(m_port), &radio.Driver());
}
