#include "os/path.h"

#include "os/win32/wide_text.h"

namespace os {

std::filesystem::path FilePath(const std::string& name) {
  return WideFromUtf8(name);
}

std::FILE* OpenStream(const std::string& name, const char* mode) {
  const std::string modeText = mode;
  return ::_wfopen(WideFromUtf8(name).c_str(), WideFromUtf8(modeText).c_str());
}

}  // namespace os
