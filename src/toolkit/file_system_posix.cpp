// The toolkit's file services on Linux and other POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "file_system.h"

namespace fs = std::filesystem;

namespace {

// What a new file gets from the process's file-creation mask.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The permissions target has, or those a new file gets.
mode_t ModeFor(const std::string& target) {
  struct stat existing {};
  return stat(target.c_str(), &existing) == 0 ? existing.st_mode & 07777 : NewFileMode();
}

// Puts the file at from at to while nothing stands at to. Where the filesystem has no rename
// that refuses to replace, a second name for the file, which refuses one that exists, and the
// first name removed do the same.
bool MoveWithoutReplacing(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    return false;
  }
#endif
  if (link(from.c_str(), to.c_str()) != 0) {
    return false;
  }
  unlink(from.c_str());
  return true;
}

}  // namespace

int FileNumber(StandardStream stream) {
  switch (stream) {
    case StandardStream::kInput:
      return STDIN_FILENO;
    case StandardStream::kOutput:
      return STDOUT_FILENO;
    case StandardStream::kError:
      break;
  }
  return STDERR_FILENO;
}

void SetBinaryMode(StandardStream) {
  // POSIX streams never translate line endings.
}

TemporaryFile CreateFileBeside(const std::string& target) {
  const fs::path path(target);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string name = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int file = mkstemp(name.data());  // readable and writable by its owner alone
  if (file < 0) {
    return {};
  }
  std::FILE* stream = fdopen(file, "wb");
  if (stream == nullptr) {
    const int cause = errno;
    close(file);
    unlink(name.c_str());
    errno = cause;
    return {};
  }
  return TemporaryFile{name, stream};
}

bool PutFileInPlace(const std::string& from, const std::string& target, bool replace) {
  // Only now: a file made read-only before its writer opened it could not be written.
  if (chmod(from.c_str(), ModeFor(target)) != 0) {
    return false;
  }
  return replace ? std::rename(from.c_str(), target.c_str()) == 0
                 : MoveWithoutReplacing(from, target);
}

bool IsDeviceOrPipe(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);  // follows symbolic links
  return fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
}

bool IsStandardOutputFile(const std::string& path) {
  struct stat file {};
  struct stat output {};
  return stat(path.c_str(), &file) == 0 && fstat(STDOUT_FILENO, &output) == 0 &&
         file.st_dev == output.st_dev && file.st_ino == output.st_ino;
}
