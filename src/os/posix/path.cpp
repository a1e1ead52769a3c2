#include "os/path.h"

namespace os {

std::filesystem::path FilePath(const std::string& name) {
  return name;
}

std::FILE* OpenStream(const std::string& name, const char* mode) {
  return std::fopen(name.c_str(), mode);
}

}  // namespace os
