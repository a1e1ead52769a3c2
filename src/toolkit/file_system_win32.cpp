// The toolkit's file services on Windows: every file is made, moved and looked at by the
// wide form of its UTF-8 name.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "file_system.h"
#include "os/path.h"
#include "os/win32/wide_text.h"

namespace fs = std::filesystem;

namespace {

// The attributes a file put in another's place takes over from it: those its user set.
DWORD KeptAttributes(DWORD attributes) {
  const DWORD kept =
      attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_ARCHIVE);
  return kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept;
}

}  // namespace

int FileNumber(StandardStream stream) {
  switch (stream) {
    case StandardStream::kInput:
      return _fileno(stdin);
    case StandardStream::kOutput:
      return _fileno(stdout);
    case StandardStream::kError:
      break;
  }
  return _fileno(stderr);
}

int ErrnoFor(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
      return ENOSPC;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    default:
      break;
  }
  return EIO;
}

void SetBinaryMode(StandardStream stream) {
  if (stream != StandardStream::kError) {
    _setmode(FileNumber(stream), _O_BINARY);
  }
}

TemporaryFile CreateFileBeside(const std::string& target) {
  const fs::path path = os::FilePath(target);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(L".");
  const std::string stem = os::FileName(folder / (L"." + path.filename().native() + L"."));
  static unsigned serial = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(::GetTickCount() + ++serial);
    const std::wstring wide = os::WideFromUtf8(name);
    const int file =
        _wopen(wide.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (file < 0) {
      if (errno == EEXIST) {
        continue;
      }
      return {};
    }
    std::FILE* stream = _fdopen(file, "wb");
    if (stream == nullptr) {
      const int cause = errno;
      _close(file);
      _wremove(wide.c_str());
      errno = cause;
      return {};
    }
    return TemporaryFile{name, stream};
  }
  errno = EEXIST;
  return {};
}

bool PutFileInPlace(const std::string& from, const std::string& target, bool replace) {
  const std::wstring source = os::WideFromUtf8(from);
  const std::wstring destination = os::WideFromUtf8(target);
  const DWORD existing = ::GetFileAttributesW(destination.c_str());
  const bool exists = existing != INVALID_FILE_ATTRIBUTES;
  if (exists && !::SetFileAttributesW(source.c_str(), KeptAttributes(existing))) {
    errno = ErrnoFor(::GetLastError());
    return false;
  }
  // Windows refuses to replace a read-only file, which POSIX replaces where the folder lets
  // it: the flag is lifted for the move, and put back when the move fails.
  const bool lifted =
      exists && replace && (existing & FILE_ATTRIBUTE_READONLY) != 0 &&
      ::SetFileAttributesW(destination.c_str(), existing & ~FILE_ATTRIBUTE_READONLY);
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (::MoveFileExW(source.c_str(), destination.c_str(), flags)) {
    return true;
  }
  const DWORD error = ::GetLastError();
  if (lifted) {
    ::SetFileAttributesW(destination.c_str(), existing);
  }
  errno = ErrnoFor(error);
  return false;
}

// The system gives a device's name, and a pipe's, its full form in the device namespace.
bool IsDeviceOrPipe(const std::string& path) {
  const std::wstring name = os::WideFromUtf8(path);
  std::wstring full(::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr), L'\0');
  full.resize(
      ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
  return full.rfind(L"\\\\.\\", 0) == 0;
}

bool IsStandardOutputFile(const std::string& path) {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE file =
      ::CreateFileW(os::WideFromUtf8(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION fileInfo{};
  BY_HANDLE_FILE_INFORMATION outputInfo{};
  const bool same = output != nullptr && output != INVALID_HANDLE_VALUE &&
                    ::GetFileInformationByHandle(file, &fileInfo) &&
                    ::GetFileInformationByHandle(output, &outputInfo) &&
                    fileInfo.dwVolumeSerialNumber == outputInfo.dwVolumeSerialNumber &&
                    fileInfo.nFileIndexHigh == outputInfo.nFileIndexHigh &&
                    fileInfo.nFileIndexLow == outputInfo.nFileIndexLow;
  ::CloseHandle(file);
  return same;
}
