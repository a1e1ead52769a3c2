/*
 * Spawns a program with its standard streams on /dev/null, waits for it to end and measures its
 * wall and processor time.
 */
#include "quiet_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace bench {

namespace {

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

}  // namespace

QuietRun RunQuietly(const std::string& program, const std::vector<std::string>& args) {
  // The pointers borrow the callers' strings, which stay alive through the spawn; the closing null
  // marks the end of the list.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  QuietRun run;
  const auto before = std::chrono::steady_clock::now();
  pid_t pid = -1;
  // The program is taken as a path, with no search of PATH.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return run;
  }
  run.started = true;
  int status = 0;
  rusage usage{};
  // wait4 reaps the child and also gives its own resource usage, which waitpid would not.
  wait4(pid, &status, 0, &usage);
  run.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  run.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  // A program killed by a signal gives -1 with started still true.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace bench
