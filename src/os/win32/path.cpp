#include "os/path.h"

#include <atomic>

#include "os/win32/wide_text.h"

namespace os {

namespace {

std::atomic<bool> g_utf8Names{false};

}  // namespace

std::filesystem::path FilePath(const std::string& name) {
  return WideFromUtf8(name);
}

std::string FileName(const std::filesystem::path& path) {
  return Utf8FromWide(path.native());
}

std::FILE* OpenStream(const std::string& name, const char* mode) {
  const std::string modeText = mode;
  return ::_wfopen(WideFromUtf8(name).c_str(), WideFromUtf8(modeText).c_str());
}

void SetFileNamesUtf8(bool utf8) {
  g_utf8Names = utf8;
}

bool FileNamesUtf8() {
  return g_utf8Names;
}

}  // namespace os
