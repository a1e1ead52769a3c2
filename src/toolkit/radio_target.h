#pragma once
// The radio a command talks to, named by --port: a device path, "COMn", or "sim" for the
// simulated radio started inside this process on a simulated line ("sim:FILE" with FILE's
// contents in its memory). The library opens it as a COM port number.
#include <cstdint>
#include <memory>
#include <string>

#include <optional>
#include <vector>

#include "command_options.h"
#include "output_file.h"

class CRadioSim;

// The file the simulated radio's memory is loaded from ("sim:FILE"), or empty: it is one of
// the command's inputs, which no output may replace.
std::string SimulatedMemoryFile(const PortOptions& options);

// The files a command reads and writes besides the radio: --sim-save may be none of them.
struct CommandFiles {
  std::vector<std::string> inputs;
  std::vector<const COutputFile*> outputs;  // null for one not given
  bool force = false;                       // an existing --sim-save file may be replaced
};

// The port of a later command on the same radio. A simulated radio lives on only in its
// --sim-save file: the later command starts from that file ("sim:FILE") and, since no output
// goes over an input, saves its memory to a file beside it that does not exist yet
// (simSave: "partial.srec" gives "partial-2.srec", "partial-2.srec" gives "partial-3.srec").
// Any other port is the same port. Pace and faults are left out.
PortOptions LaterPort(const PortOptions& options);

class CRadioTarget {
 public:
  // Throws CCommandFailure: usage for a bad name, file for a memory file it cannot read or a
  // --sim-save file that may not be written, before the radio is touched.
  explicit CRadioTarget(const PortOptions& options, const CommandFiles& files = {});
  // Saves the simulated radio's memory where --sim-save says, unless Finish did; a failure
  // can then only be told, as another failure is on its way out.
  ~CRadioTarget();
  CRadioTarget(const CRadioTarget&) = delete;
  CRadioTarget& operator=(const CRadioTarget&) = delete;

  int32_t PortNumber() const { return m_port; }
  // The device the port number opens.
  const std::string& Device() const { return m_device; }
  // As the user gave it.
  const std::string& Name() const { return m_name; }
  bool Simulated() const { return m_sim != nullptr; }

  // The command's work with the radio is done: the simulated radio stops and its memory is
  // saved where --sim-save says. Throws CCommandFailure (file) when it cannot be.
  void Finish();

 private:
  void StartSimulatedRadio(const std::string& memoryFile, const PortOptions& options);
  void UseDevice(const std::string& path);

  std::string m_name;
  std::string m_device;
  int32_t m_port = 0;
  std::unique_ptr<CRadioSim> m_sim;
  std::optional<COutputFile> m_simSave;
  bool m_finished = false;
};
