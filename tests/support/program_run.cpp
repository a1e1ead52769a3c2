/*
 * Spawns a child with a pipe on each output stream, gathers both on a reader thread and returns
 * them with the exit status. Collect appends to m_result under m_mutex, so ErrSoFar can copy a
 * partial result while the child runs. Wait reaps the child and joins the reader first, which is
 * why it reads m_result without the lock.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

extern char** environ;

CRunningProgram::CRunningProgram(const std::string& path, const std::vector<std::string>& args) {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // dup2 leaves close-on-exec off on descriptors 1 and 2, so the child keeps these copies while
  // the original pipe ends close on exec.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write ends, or Collect would never see end of file after the child exits.
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    close(out[0]);
    close(err[0]);
    throw std::runtime_error("cannot start " + path);
  }
  m_reader = std::thread([this, outFd = out[0], errFd = err[0]] { Collect(outFd, errFd); });
}

CRunningProgram::~CRunningProgram() {
  // Destroying a thread that is still joinable ends the process, so a child nobody waited for is
  // killed and reaped here.
  if (!m_waited) {
    Signal(SIGKILL);
    Wait();
  }
}

void CRunningProgram::Collect(int outFd, int errFd) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  // Both pipes are drained together, so the child cannot block on one full pipe while the other is
  // read.
  while (open > 0 && poll(fds, 2, -1) > 0) {
    for (pollfd& fd : fds) {
      if (fd.fd < 0 || fd.revents == 0) {
        continue;
      }
      char buffer[4096];
      const ssize_t got = read(fd.fd, buffer, sizeof buffer);
      if (got <= 0) {
        close(fd.fd);
        // poll skips a negative descriptor, so one stream can end while the other goes on.
        fd.fd = -1;
        --open;
        continue;
      }
      std::lock_guard lock(m_mutex);
      (fd.fd == outFd ? m_result.out : m_result.err).append(buffer, static_cast<size_t>(got));
    }
  }
}

void CRunningProgram::Signal(int signal) const {
  kill(m_pid, signal);
}

std::string CRunningProgram::ErrSoFar() const {
  std::lock_guard lock(m_mutex);
  return m_result.err;
}

ProgramResult CRunningProgram::Wait() {
  int status = 0;
  waitpid(m_pid, &status, 0);
  m_reader.join();
  m_waited = true;
  // A child ended by SIGKILL, signal 9, gives 137.
  m_result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m_result;
}

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args) {
  return CRunningProgram(path, args).Wait();
}

std::vector<std::string> ShellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    // Quoted text joins the word around it: a'b c'd gives the single word ab cd. Since inWord is
    // set even for an empty pair of quotes, '' gives an empty word.
    if (line[i] == '\'') {
      // A quote left open runs to the end of the line.
      const size_t end = std::min(line.find('\'', i + 1), line.size());
      word += line.substr(i + 1, end - i - 1);
      i = end;
      inWord = true;
    } else if (line[i] == ' ') {
      if (inWord) {
        words.push_back(word);
      }
      word.clear();
      inWord = false;
    } else {
      word += line[i];
      inWord = true;
    }
  }
  if (inWord) {
    words.push_back(word);
  }
  return words;
}
