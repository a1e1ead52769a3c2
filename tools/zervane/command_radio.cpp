/*
 * Ties the saving of a simulated radio's memory to the lifetime of the command's radio object. The
 * output is prepared before the target is built, and Finish or else the destructor writes it.
 */
#include "command_radio.h"

#include <cstdio>

#include "command_failure.h"

namespace {

std::optional<COutputFile> SimSaveOutput(const PortOptions& options, const CommandFiles& files) {
  if (options.simSave.empty()) {
    return std::nullopt;
  }
  std::vector<std::string> inputs = files.inputs;
  // The simulated radio's own memory file counts as an input when the save's path is checked.
  inputs.push_back(SimulatedMemoryFile(options));
  return COutputFile(options.simSave, files.force, inputs, files.outputs);
}

}  // namespace

CCommandRadio::CCommandRadio(const PortOptions& options, const CommandFiles& files)
    : m_simSave(SimSaveOutput(options, files)), m_target(options) {}

CCommandRadio::~CCommandRadio() {
  if (m_finished) {
    return;
  }
  // An exception leaving a destructor would end the program.
  try {
    Finish();
  } catch (const CToolkitError& failure) {  // the save's own failure, or its output's
    std::fprintf(stderr, "zervane: %s\n", failure.Text().c_str());
  }
}

void CCommandRadio::Finish() {
  // Set before the save, so a save that throws is not tried again by the destructor.
  m_finished = true;
  if (!m_simSave) {
    return;
  }
  m_simSave->Write([&](const std::string& path) {
    if (!m_target.SaveSimulatedMemory(path)) {
      throw CCommandFailure(
          kExitFile, "--sim-save " + m_simSave->Path() + ": cannot write the radio's memory there");
    }
  });
}
