#include "os/raw_file.h"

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

int Refuse(int fd) {
  close(fd);
  return -1;
}

int OpenForReading(const char* path) {
  int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  // A directory is not a file to read, as with the Win32 open.
  if (IsDirectory(fd) || !TakeLock(fd, FileAccess::Read)) {
    return Refuse(fd);
  }
  return fd;
}

int OpenForWriting(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    return -1;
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

class CPosixFile final : public IRawFile {
 public:
  CPosixFile(int fd, FileAccess access) : m_fd(fd), m_access(access) {}
  ~CPosixFile() override {
    // In place of the Win32 write-through: what was written reaches the disk before close.
    if (m_access == FileAccess::Write) {
      fsync(m_fd);
    }
    close(m_fd);
  }
  CPosixFile(const CPosixFile&) = delete;
  CPosixFile& operator=(const CPosixFile&) = delete;

  bool Size(uint64_t& size) override {
    struct stat info {};
    if (fstat(m_fd, &info) != 0) {
      return false;
    }
    size = static_cast<uint64_t>(info.st_size);
    return true;
  }

  bool Read(void* buffer, uint32_t count, uint32_t& bytesRead) override {
    auto* bytes = static_cast<char*>(buffer);
    bytesRead = 0;
    while (bytesRead < count) {
      ssize_t got = read(m_fd, bytes + bytesRead, count - bytesRead);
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

  bool Write(const void* data, uint32_t count) override {
    const auto* bytes = static_cast<const char*>(data);
    uint32_t written = 0;
    while (written < count) {
      ssize_t put = write(m_fd, bytes + written, count - written);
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

  bool Seek(int64_t offset, SeekOrigin origin, uint64_t& position) override {
    int whence = origin == SeekOrigin::Begin ? SEEK_SET
                 : origin == SeekOrigin::End ? SEEK_END
                                             : SEEK_CUR;
    off_t moved = lseek(m_fd, static_cast<off_t>(offset), whence);
    if (moved < 0) {
      return false;
    }
    position = static_cast<uint64_t>(moved);
    return true;
  }

 private:
  const int m_fd;
  const FileAccess m_access;
};

}  // namespace

std::unique_ptr<IRawFile> OpenRawFile(const char* path, FileAccess access) {
  int fd = access == FileAccess::Read ? OpenForReading(path) : OpenForWriting(path);
  if (fd < 0) {
    return nullptr;
  }
  return std::make_unique<CPosixFile>(fd, access);
}

bool ChangeDirectory(const char* path) {
  return path != nullptr && chdir(path) == 0;
}

}  // namespace os
