// The file service on every system: the system's file under a read buffer.
#include "os/file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "os/raw_file.h"

namespace os {

// A file open for reading holds up to kBufferSize bytes that lie just before the system's
// position; reads are served from them and a seek that lands inside them only moves the
// cursor. A file open for writing passes everything straight to the system.
class CFile {
 public:
  static constexpr uint32_t kBufferSize = 64 * 1024;

  CFile(std::unique_ptr<IRawFile> raw, FileAccess access)
      : m_raw(std::move(raw)), m_buffered(access == FileAccess::Read) {}

  bool Size(uint64_t& size) { return m_raw->Size(size); }
  bool Read(char* dest, uint32_t count, uint32_t& bytesRead);
  bool Write(const void* data, uint32_t count) {
    // A reader's buffer would hide where the system's position is.
    return !m_buffered && m_raw->Write(data, count);
  }
  bool Seek(int64_t offset, SeekOrigin origin);

 private:
  uint64_t Position() const { return m_rawPosition - (m_held - m_next); }
  uint64_t HeldFrom() const { return m_rawPosition - m_held; }
  bool ReadThrough(char* dest, uint32_t count, uint32_t& bytesRead);
  bool HoldBuffer();
  bool Refill();
  bool SeekRaw(int64_t offset, SeekOrigin origin);

  std::unique_ptr<IRawFile> m_raw;
  const bool m_buffered;
  std::unique_ptr<char[]> m_buffer;  // allocated by the first small read
  uint32_t m_held = 0;               // bytes in the buffer
  uint32_t m_next = 0;               // the next of them to hand out
  uint64_t m_rawPosition = 0;        // the system's position: just past the held bytes
};

bool CFile::Read(char* dest, uint32_t count, uint32_t& bytesRead) {
  bytesRead = 0;
  if (!m_buffered) {
    return m_raw->Read(dest, count, bytesRead);
  }
  while (bytesRead < count) {
    if (m_next == m_held) {
      const uint32_t wanted = count - bytesRead;
      // A read as large as the buffer gains nothing from it: straight into dest.
      if (wanted >= kBufferSize || !HoldBuffer()) {
        return ReadThrough(dest, count, bytesRead);
      }
      if (!Refill()) {
        return false;
      }
      if (m_held == 0) {
        return true;  // end of the file
      }
    }
    const uint32_t taken = std::min(count - bytesRead, m_held - m_next);
    std::memcpy(dest + bytesRead, m_buffer.get() + m_next, taken);
    m_next += taken;
    bytesRead += taken;
  }
  return true;
}

// The rest of the read at the system's position, which is the reader's once the buffer
// is used up.
bool CFile::ReadThrough(char* dest, uint32_t count, uint32_t& bytesRead) {
  uint32_t got = 0;
  const bool read = m_raw->Read(dest + bytesRead, count - bytesRead, got);
  bytesRead += got;
  m_rawPosition += got;
  m_held = m_next = 0;
  return read;
}

// Without memory for a buffer, reads go straight to the system.
bool CFile::HoldBuffer() {
  if (m_buffer == nullptr) {
    m_buffer.reset(new (std::nothrow) char[kBufferSize]);
  }
  return m_buffer != nullptr;
}

// Fills the used-up buffer; whatever a failed read brought still counts as read.
bool CFile::Refill() {
  uint32_t got = 0;
  const bool read = m_raw->Read(m_buffer.get(), kBufferSize, got);
  m_rawPosition += got;
  m_held = got;
  m_next = 0;
  return read;
}

bool CFile::Seek(int64_t offset, SeekOrigin origin) {
  if (!m_buffered || origin == SeekOrigin::End) {
    return SeekRaw(offset, origin);
  }
  const int64_t base = origin == SeekOrigin::Begin ? 0 : static_cast<int64_t>(Position());
  if (offset > std::numeric_limits<int64_t>::max() - base) {
    return false;
  }
  const int64_t target = base + offset;
  if (target >= 0 && static_cast<uint64_t>(target) >= HeldFrom() &&
      static_cast<uint64_t>(target) <= m_rawPosition) {
    m_next = static_cast<uint32_t>(static_cast<uint64_t>(target) - HeldFrom());
    return true;
  }
  return SeekRaw(target, SeekOrigin::Begin);
}

// A refused move keeps the buffer, since the system's position has not moved either.
bool CFile::SeekRaw(int64_t offset, SeekOrigin origin) {
  uint64_t position = 0;
  if (!m_raw->Seek(offset, origin, position)) {
    return false;
  }
  m_rawPosition = position;
  m_held = m_next = 0;
  return true;
}

FileHandle OpenFile(const char* path, FileAccess access) {
  if (path == nullptr) {
    return kNoFile;
  }
  std::unique_ptr<IRawFile> raw = OpenRawFile(path, access);
  if (raw == nullptr) {
    return kNoFile;
  }
  return new (std::nothrow) CFile(std::move(raw), access);
}

bool GetFileSize(FileHandle file, uint64_t& size) {
  return file != kNoFile && file->Size(size);
}

bool ReadFile(FileHandle file, void* buffer, uint32_t count, uint32_t& bytesRead) {
  bytesRead = 0;
  return file != kNoFile && file->Read(static_cast<char*>(buffer), count, bytesRead);
}

bool WriteFile(FileHandle file, const void* data, uint32_t count) {
  return file != kNoFile && file->Write(data, count);
}

bool SeekFile(FileHandle file, int64_t offset, SeekOrigin origin) {
  return file != kNoFile && file->Seek(offset, origin);
}

void CloseFile(FileHandle file) {
  delete file;
}

}  // namespace os
