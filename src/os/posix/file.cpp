#include "os/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace os {

namespace {

bool IsDirectory(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFile(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// The share modes of the Win32 open become advisory locks that every open here takes.
bool TakeLock(int fd, FileAccess access) {
  int operation = (access == FileAccess::Read ? LOCK_SH : LOCK_EX) | LOCK_NB;
  int result;
  do {
    result = flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

FileHandle Refuse(int fd) {
  close(fd);
  return kNoFile;
}

FileHandle OpenForReading(const char* path) {
  int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return kNoFile;
  }
  // A directory is not a file to read, as with the Win32 open.
  if (IsDirectory(fd) || !TakeLock(fd, FileAccess::Read)) {
    return Refuse(fd);
  }
  return fd;
}

FileHandle OpenForWriting(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    return kNoFile;
  }
  // Lock before emptying, so that an open refused because of another holder leaves the
  // file intact. Devices have nothing to empty.
  if (!TakeLock(fd, FileAccess::Write)) {
    return Refuse(fd);
  }
  if (IsRegularFile(fd) && ftruncate(fd, 0) != 0) {
    return Refuse(fd);
  }
  return fd;
}

bool OpenedForWriting(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

}  // namespace

FileHandle OpenFile(const char* path, FileAccess access) {
  if (path == nullptr) {
    return kNoFile;
  }
  return access == FileAccess::Read ? OpenForReading(path) : OpenForWriting(path);
}

bool GetFileSize(FileHandle file, uint64_t& size) {
  struct stat info {};
  if (fstat(file, &info) != 0) {
    return false;
  }
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool ReadFile(FileHandle file, void* buffer, uint32_t count, uint32_t& bytesRead) {
  auto* bytes = static_cast<char*>(buffer);
  bytesRead = 0;
  while (bytesRead < count) {
    ssize_t got = read(file, bytes + bytesRead, count - bytesRead);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      break;
    }
    bytesRead += static_cast<uint32_t>(got);
  }
  return true;
}

bool WriteFile(FileHandle file, const void* data, uint32_t count) {
  const auto* bytes = static_cast<const char*>(data);
  uint32_t written = 0;
  while (written < count) {
    ssize_t put = write(file, bytes + written, count - written);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return false;
    }
    written += static_cast<uint32_t>(put);
  }
  return true;
}

bool SeekFile(FileHandle file, int64_t offset, SeekOrigin origin) {
  int whence = origin == SeekOrigin::Begin ? SEEK_SET
               : origin == SeekOrigin::End ? SEEK_END
                                           : SEEK_CUR;
  return lseek(file, static_cast<off_t>(offset), whence) >= 0;
}

void CloseFile(FileHandle file) {
  if (file == kNoFile) {
    return;
  }
  // In place of the Win32 write-through: what was written reaches the disk before close.
  if (OpenedForWriting(file)) {
    fsync(file);
  }
  close(file);
}

bool ChangeDirectory(const char* path) {
  return path != nullptr && chdir(path) == 0;
}

}  // namespace os
