#pragma once
// The toolkit's one error type: what went wrong, in words for the user, and what can be done
// about it.
#include <string>
#include <utility>
#include <vector>

enum class ErrorKind {
  kRadio,     // the radio or the line to it failed
  kUsage,     // a request that cannot be carried out as asked
  kFile,      // a file could not be read, written or understood
  kMismatch,  // the radio's memory differs from what it should hold
};

class CToolkitError {
 public:
  CToolkitError(ErrorKind kind, std::string text, std::vector<std::string> remedies = {})
      : m_kind(kind), m_text(std::move(text)), m_remedies(std::move(remedies)) {}
  virtual ~CToolkitError() = default;
  CToolkitError(const CToolkitError&) = default;
  CToolkitError& operator=(const CToolkitError&) = default;

  ErrorKind Kind() const { return m_kind; }
  const std::string& Text() const { return m_text; }
  const std::vector<std::string>& Remedies() const { return m_remedies; }

 private:
  ErrorKind m_kind;
  std::string m_text;
  std::vector<std::string> m_remedies;
};
