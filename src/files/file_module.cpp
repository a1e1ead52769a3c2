#include "files/file_module.h"

#include <cstring>
#include <new>

#include "os/dialog.h"

namespace {

void ShowFileMessage(const char* text) {
  os::ShowMessage(text, os::kMbOk | os::kMbIconExclamation);
}

}  // namespace

FileModule::FileModule(uint32_t capacity) : m_capacity(capacity) {}

FileModule::~FileModule() {
  Close();
  ReleaseContent();
  m_readPosition = 0;
}

bool FileModule::Open(const char* path, int32_t mode) {
  // A second open on the same object lets go of the first file instead of leaking it.
  Close();
  m_openMode = mode;
  m_file = os::OpenFile(path, mode == kModeRead ? os::FileAccess::Read : os::FileAccess::Write);
  if (m_file == os::kNoFile) {
    ShowFileMessage("File open failed! Operation returned Invalid File Handle");
    return false;
  }
  uint64_t size = 0;
  os::GetFileSize(m_file, size);
  if (!HoldContentFor(size)) {
    ShowFileMessage("Memory allocation for storing file content failed");
    return false;
  }
  m_readPosition = 0;
  return true;
}

// Keeps a zeroed buffer when the whole file fits the capacity, else none. The full size
// is compared, so a file beyond 4 GiB never passes for a small one.
bool FileModule::HoldContentFor(uint64_t fileSize) {
  if (m_capacity == 0 || fileSize > m_capacity) {
    ReleaseContent();
    return true;
  }
  if (m_content == nullptr) {
    m_content = new (std::nothrow) char[m_capacity];
    if (m_content == nullptr) {
      return false;
    }
  }
  ClearBuffer(m_content, m_capacity);
  return true;
}

void FileModule::Close() {
  if (m_file != os::kNoFile) {
    os::CloseFile(m_file);
    m_file = os::kNoFile;
  }
}

bool FileModule::ReadWhole() {
  if (m_openMode != kModeRead || m_content == nullptr || m_file == os::kNoFile) {
    return false;
  }
  uint32_t bytesRead = 0;
  return os::ReadFile(m_file, m_content, m_capacity, bytesRead);
}

bool FileModule::WriteWhole() {
  if (m_openMode == kModeRead || m_content == nullptr || m_file == os::kNoFile) {
    return false;
  }
  return os::WriteFile(m_file, m_content, m_capacity);
}

void FileModule::ClearBuffer(void* buffer, uint32_t count) {
  if (buffer != nullptr) {
    std::memset(buffer, 0, count);
  }
}

void FileModule::ReleaseContent() {
  delete[] m_content;
  m_content = nullptr;
}

int SetWorkingDirectory(const char* path) {
  return os::ChangeDirectory(path) ? 1 : 0;
}
