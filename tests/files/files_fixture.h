#pragma once
// Helpers of the file tests: a fresh directory per test, captured messages, and a limit on
// the size of files this process may write, which makes writes fail on demand.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "os/dialog.h"

namespace files_test {

// The bytes of a file, empty when it cannot be read.
inline std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && m_dir.empty(); ++attempt) {
      std::filesystem::path candidate =
          std::filesystem::temp_directory_path() / ("zervane-files-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) {
        m_dir = candidate;
      }
    }
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string Path(const std::string& name) const { return (m_dir / name).string(); }

  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  std::string Get(const std::string& name) const { return Contents(Path(name)); }

  std::filesystem::path m_dir;
};

struct ShownMessage {
  std::string text;
  unsigned style;
};

// Collects what is shown in message boxes while it lives.
class MessageLog {
 public:
  MessageLog() { os::SetMessageHandler(&MessageLog::Record, this); }
  ~MessageLog() { os::SetMessageHandler(nullptr, nullptr); }
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  const std::vector<ShownMessage>& Shown() const { return m_shown; }

 private:
  static int Record(void* context, const char* text, unsigned style) {
    static_cast<MessageLog*>(context)->m_shown.push_back({text, style});
    return os::kIdOk;
  }
  std::vector<ShownMessage> m_shown;
};

#ifdef _WIN32
// Windows has no limit on the size of the files a process writes: tests that make writes
// fail that way check kHasFileSizeLimit first.
inline constexpr bool kHasFileSizeLimit = false;
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t /*bytes*/) {}
};
#else
inline constexpr bool kHasFileSizeLimit = true;

// While it lives, writes that would grow a file past bytes fail (with SIGXFSZ ignored).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit m_old{};
  void (*m_oldHandler)(int);
};
#endif

}  // namespace files_test
