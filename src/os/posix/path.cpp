#include "os/path.h"

namespace os {

std::filesystem::path FilePath(const std::string& name) {
  return name;
}

std::string FileName(const std::filesystem::path& path) {
  return path.string();
}

std::FILE* OpenStream(const std::string& name, const char* mode) {
  return std::fopen(name.c_str(), mode);
}

void SetFileNamesUtf8(bool) {}

bool FileNamesUtf8() {
  return false;
}

}  // namespace os
