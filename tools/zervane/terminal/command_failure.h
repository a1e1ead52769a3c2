#pragma once
// A failure of the program's own (a file it cannot use, a request it refuses), carrying the
// exit status it ends with and what the user can do about it. The toolkit's failures are
// the program's too: each kind ends with its status.
#include <string>
#include <utility>
#include <vector>

#include "exit_status.h"
#include "zervane/toolkit/error.hpp"

class CCommandFailure : public CToolkitError {
 public:
  CCommandFailure(ExitStatus status, std::string text, std::vector<std::string> remedies = {})
      : CToolkitError(KindOf(status), std::move(text), std::move(remedies)), m_status(status) {}

  ExitStatus Status() const { return m_status; }

 private:
  static ErrorKind KindOf(ExitStatus status);

  ExitStatus m_status;
};

// The exit status a failure ends the program with.
ExitStatus StatusOf(const CToolkitError& failure);
