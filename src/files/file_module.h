#pragma once
// One file opened for reading or writing, with an optional whole-file content buffer of a
// capacity fixed at construction. Failures are shown to the user and reported as false;
// nothing is thrown.
#include <cstdint>

#include "os/file.h"

class FileModule {
 public:
  static constexpr int32_t kModeRead = 0;
  static constexpr int32_t kModeWrite = 1;

  // A capacity of 0 means never a content buffer.
  explicit FileModule(uint32_t capacity);
  virtual ~FileModule();
  FileModule(const FileModule&) = delete;
  FileModule& operator=(const FileModule&) = delete;

  // Mode 0 opens an existing file for reading; any other mode creates or empties one for
  // writing. A file that fits the capacity gets a zeroed content buffer of capacity bytes.
  virtual bool Open(const char* path, int32_t mode);
  void Close();
  // Reads up to capacity bytes into the content buffer; the tail past the file's end
  // stays zero.
  bool ReadWhole();
  // Writes all capacity bytes of the content buffer, zero bytes included.
  bool WriteWhole();
  static void ClearBuffer(void* buffer, uint32_t count);

  bool IsOpen() const { return m_file != os::kNoFile; }
  const char* Content() const { return m_content; }
  char* Content() { return m_content; }
  uint32_t Capacity() const { return m_capacity; }

 protected:
  void ReleaseContent();

  // In the order of the file record; SRecord's fields follow them.
  os::FileHandle m_file = os::kNoFile;
  char* m_content = nullptr;
  const uint32_t m_capacity;
  int32_t m_readPosition = 0;
  int32_t m_openMode = kModeRead;

 private:
  bool HoldContentFor(uint64_t fileSize);
};

// Makes path the process's current directory; nonzero on success.
int SetWorkingDirectory(const char* path);
