#pragma once
// Runs a built program as a user would from a shell: its arguments, standard input from
// /dev/null (no terminal), standard output and error captured.
#include <sys/types.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ProgramResult {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

class CRunningProgram {
 public:
  // Starts path with args; throws std::runtime_error when it cannot be started.
  CRunningProgram(const std::string& path, const std::vector<std::string>& args);
  ~CRunningProgram();
  CRunningProgram(const CRunningProgram&) = delete;
  CRunningProgram& operator=(const CRunningProgram&) = delete;

  void Signal(int signal) const;
  // Standard error so far.
  std::string ErrSoFar() const;
  ProgramResult Wait();

 private:
  void Collect(int outFd, int errFd);

  pid_t m_pid = -1;
  std::thread m_reader;
  mutable std::mutex m_mutex;
  ProgramResult m_result;
  bool m_waited = false;
};

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args);

// The words of a command line the program printed, as a POSIX shell splits them ('...'
// quotes), so that a test can run it as printed.
std::vector<std::string> ShellWords(const std::string& line);
