#pragma once
// The radio a command talks to, with the file --sim-save names: that file is an output like
// any other, checked before the radio is touched, and takes the simulated radio's memory once
// the command is done with the radio, on its failures too.
#include <optional>
#include <string>
#include <vector>

#include "output_file.h"
#include "radio_target.h"

// The files a command reads and writes besides the radio: --sim-save may be none of them.
struct CommandFiles {
  std::vector<std::string> inputs;
  std::vector<const COutputFile*> outputs;  // null for one not given
  bool force = false;                       // an existing --sim-save file may be replaced
};

class CCommandRadio {
 public:
  // Throws CCommandFailure when the --sim-save file may not be written, CToolkitError for a
  // port or a memory file that is wrong.
  CCommandRadio(const PortOptions& options, const CommandFiles& files);
  // Saves the memory unless Finish did; a failure can then only be told, as another failure
  // is on its way out.
  ~CCommandRadio();
  CCommandRadio(const CCommandRadio&) = delete;
  CCommandRadio& operator=(const CCommandRadio&) = delete;

  const CRadioTarget& Target() const { return m_target; }
  // The command's work with the radio is done: the simulated radio's memory goes where
  // --sim-save says. Throws CCommandFailure (file) when it cannot.
  void Finish();

 private:
  std::optional<COutputFile> m_simSave;  // checked before the target starts the radio
  CRadioTarget m_target;
  bool m_finished = false;
};
