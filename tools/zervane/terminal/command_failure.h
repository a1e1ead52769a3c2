#pragma once
// A failure of the program's own (a file it cannot use, a request it refuses), carrying the
// exit status it ends with and what the user can do about it.
#include <string>
#include <utility>
#include <vector>

#include "exit_status.h"

class CCommandFailure {
 public:
  CCommandFailure(ExitStatus status, std::string text, std::vector<std::string> remedies = {})
      : m_status(status), m_text(std::move(text)), m_remedies(std::move(remedies)) {}

  ExitStatus Status() const { return m_status; }
  const std::string& Text() const { return m_text; }
  const std::vector<std::string>& Remedies() const { return m_remedies; }

 private:
  ExitStatus m_status;
  std::string m_text;
  std::vector<std::string> m_remedies;
};
