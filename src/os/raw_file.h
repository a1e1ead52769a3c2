#pragma once
// A file as each system offers it, without a buffer: what every system implements below
// the buffered file service of file.h.
#include <cstdint>
#include <memory>

#include "os/file.h"

namespace os {

class IRawFile {
 public:
  // Closes the file; one opened for writing is flushed to disk first.
  virtual ~IRawFile() = default;
  virtual bool Size(uint64_t& size) = 0;
  // Up to count bytes from the current position; fewer only at the end of the file.
  virtual bool Read(void* buffer, uint32_t count, uint32_t& bytesRead) = 0;
  // All count bytes at the current position.
  virtual bool Write(const void* data, uint32_t count) = 0;
  // Moves the position and gives the new one, counted from the start; a refused move
  // leaves the position where it was.
  virtual bool Seek(int64_t offset, SeekOrigin origin, uint64_t& position) = 0;
};

// Opens with the share rules of OpenFile; null on failure.
std::unique_ptr<IRawFile> OpenRawFile(const char* path, FileAccess access);

}  // namespace os
