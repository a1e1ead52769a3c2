#pragma once
// The radio a command talks to, named by --port: a device path, "COMn", or "sim" for the
// simulated radio started inside this process on a simulated line ("sim:FILE" with FILE's
// contents in its memory). The library opens it as a COM port number.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zervane/toolkit/image_file.hpp"

class CRadioSim;
namespace os {
class ICommDriver;
}

// Where the radio is, as --port and its companions give it.
struct PortOptions {
  std::string port;
  bool simPace = false;
  std::vector<std::string> simFaults;
  std::string simSave;  // where the simulated radio's memory goes when the command ends
};

// Whether text names a fault the simulated radio can be told to show.
bool IsSimulatedFault(const std::string& text);

// The file the simulated radio's memory is loaded from ("sim:FILE"), or empty: it is one of
// the command's inputs, which no output may replace.
std::string SimulatedMemoryFile(const PortOptions& options);

// The port of a later command on the same radio. A simulated radio lives on only in its
// --sim-save file: the later command starts from that file ("sim:FILE") and, since no output
// goes over an input, saves its memory to a file beside it that does not exist yet
// (simSave: "partial.srec" gives "partial-2.srec", "partial-2.srec" gives "partial-3.srec").
// Any other port is the same port. Pace and faults are left out.
PortOptions LaterPort(const PortOptions& options);

// The simulated radio on a simulated line of its own, serving from construction on. Its
// memory outlives the targets that reach it, so a host can look at it between transfers.
class CSimulatedRadio {
 public:
  // faults are --sim-fault texts; throws CToolkitError (usage) for one that names none.
  CSimulatedRadio(const std::vector<ImageRange>& memory, bool pace,
                  const std::vector<std::string>& faults);
  ~CSimulatedRadio();
  CSimulatedRadio(const CSimulatedRadio&) = delete;
  CSimulatedRadio& operator=(const CSimulatedRadio&) = delete;

  CRadioSim& Radio() { return *m_sim; }
  // size bytes of its memory from address; unwritten bytes read as 0xFF.
  std::vector<uint8_t> Memory(uint32_t address, size_t size) const;
  // Writes its memory to an S-record file; false when it cannot.
  bool SaveMemory(const std::string& path) const;
  os::ICommDriver& Driver() { return *m_driver; }

 private:
  os::ICommDriver* m_driver = nullptr;
  std::unique_ptr<CRadioSim> m_sim;
};

class CRadioTarget {
 public:
  // Throws CToolkitError: usage for a bad name, file for a memory file it cannot read.
  explicit CRadioTarget(const PortOptions& options);
  // Reaches radio, which must outlive the target; named "sim".
  explicit CRadioTarget(CSimulatedRadio& radio);
  ~CRadioTarget();
  CRadioTarget(const CRadioTarget&) = delete;
  CRadioTarget& operator=(const CRadioTarget&) = delete;

  int32_t PortNumber() const { return m_port; }
  // The device the port number opens.
  const std::string& Device() const { return m_device; }
  // As the user gave it.
  const std::string& Name() const { return m_name; }
  bool Simulated() const { return m_sim != nullptr; }
  // Stops the simulated radio this target started (--port sim) and writes its memory to the
  // S-record file at path (every 4 KiB page ever written, whole). False when it cannot, or
  // when the target started none.
  bool SaveSimulatedMemory(const std::string& path) const;

 private:
  void StartSimulatedRadio(const std::string& memoryFile, const PortOptions& options);
  void UseDevice(const std::string& path);
  void UseSimulatedRadio(CSimulatedRadio& radio);

  std::string m_name;
  std::string m_device;
  int32_t m_port = 0;
  std::unique_ptr<CSimulatedRadio> m_ownSim;
  CSimulatedRadio* m_sim = nullptr;
};
