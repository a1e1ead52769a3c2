#include <windows.h>

#include "os/path.h"
#include "os/raw_file.h"
#include "os/win32/wide_text.h"

namespace os {

namespace {

class CWin32File final : public IRawFile {
 public:
  explicit CWin32File(HANDLE handle) : m_handle(handle) {}
  // Written files went straight to the disk (write-through); nothing is left to flush.
  ~CWin32File() override { ::CloseHandle(m_handle); }
  CWin32File(const CWin32File&) = delete;
  CWin32File& operator=(const CWin32File&) = delete;

  bool Size(uint64_t& size) override {
    DWORD high = 0;
    DWORD low = ::GetFileSize(m_handle, &high);
    if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) {
      return false;
    }
    size = (static_cast<uint64_t>(high) << 32) | low;
    return true;
  }

  bool Read(void* buffer, uint32_t count, uint32_t& bytesRead) override {
    auto* bytes = static_cast<char*>(buffer);
    bytesRead = 0;
    while (bytesRead < count) {
      DWORD got = 0;
      if (!::ReadFile(m_handle, bytes + bytesRead, count - bytesRead, &got, nullptr)) {
        return false;
      }
      if (got == 0) {
        break;
      }
      bytesRead += got;
    }
    return true;
  }

  bool Write(const void* data, uint32_t count) override {
    const auto* bytes = static_cast<const char*>(data);
    uint32_t written = 0;
    while (written < count) {
      DWORD put = 0;
      if (!::WriteFile(m_handle, bytes + written, count - written, &put, nullptr) || put == 0) {
        return false;
      }
      written += put;
    }
    return true;
  }

  bool Seek(int64_t offset, SeekOrigin origin, uint64_t& position) override {
    DWORD method = origin == SeekOrigin::Begin ? FILE_BEGIN
                   : origin == SeekOrigin::End ? FILE_END
                                               : FILE_CURRENT;
    LONG high = static_cast<LONG>(offset >> 32);
    ::SetLastError(NO_ERROR);
    DWORD low = ::SetFilePointer(m_handle, static_cast<LONG>(offset & 0xFFFFFFFF), &high, method);
    if (low == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) {
      return false;
    }
    position = (static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low;
    return true;
  }

 private:
  HANDLE m_handle;
};

// Reading shares the file with other readers only; writing shares it with nobody, creates
// or empties it and writes through to the disk. A refused open leaves the file as it was.
HANDLE OpenHandle(const char* path, FileAccess access) {
  const bool read = access == FileAccess::Read;
  const DWORD rights = read ? GENERIC_READ : GENERIC_WRITE;
  const DWORD share = read ? FILE_SHARE_READ : 0;
  const DWORD creation = read ? OPEN_EXISTING : CREATE_ALWAYS;
  const DWORD flags = FILE_ATTRIBUTE_ARCHIVE | (read ? 0 : FILE_FLAG_WRITE_THROUGH);
  if (FileNamesUtf8()) {
    return ::CreateFileW(WideFromUtf8(path).c_str(), rights, share, nullptr, creation, flags,
                         nullptr);
  }
  return ::CreateFileA(path, rights, share, nullptr, creation, flags, nullptr);
}

}  // namespace

std::unique_ptr<IRawFile> OpenRawFile(const char* path, FileAccess access) {
  HANDLE handle = OpenHandle(path, access);
  if (handle == INVALID_HANDLE_VALUE) {
    return nullptr;
  }
  return std::make_unique<CWin32File>(handle);
}

bool ChangeDirectory(const char* path) {
  if (path == nullptr) {
    return false;
  }
  return FileNamesUtf8() ? ::SetCurrentDirectoryW(WideFromUtf8(path).c_str()) != 0
                         : ::SetCurrentDirectoryA(path) != 0;
}

}  // namespace os
