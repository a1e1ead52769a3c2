// The file service: share rules, emptying on open for writing, and plain I/O.
#include "os/file.h"

#include <unistd.h>

#include <filesystem>

#include "files_fixture.h"

namespace {

using files_test::TempDirTest;
using os::FileAccess;

class OsFileTest : public TempDirTest {};

struct ShareCase {
  const char* name;
  FileAccess holder;
  FileAccess second;
  bool allowed;
};

// Readers share; a writer shuts out everybody, and nobody writes while another holds it.
TEST_F(OsFileTest, SecondOpenFollowsTheShareRules) {
  const ShareCase cases[] = {
      {"reader then reader", FileAccess::Read, FileAccess::Read, true},
      {"reader then writer", FileAccess::Read, FileAccess::Write, false},
      {"writer then reader", FileAccess::Write, FileAccess::Read, false},
      {"writer then writer", FileAccess::Write, FileAccess::Write, false},
  };
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(c.name);
    Put("shared.bin", "contents");
    os::FileHandle first = os::OpenFile(Path("shared.bin").c_str(), c.holder);
    ASSERT_NE(first, os::kNoFile);
    os::FileHandle second = os::OpenFile(Path("shared.bin").c_str(), c.second);
    EXPECT_EQ(second != os::kNoFile, c.allowed);
    os::CloseFile(second);
    os::CloseFile(first);
    // Closing released the locks: a writer gets the file again.
    os::FileHandle later = os::OpenFile(Path("shared.bin").c_str(), FileAccess::Write);
    EXPECT_NE(later, os::kNoFile);
    os::CloseFile(later);
  }
}

TEST_F(OsFileTest, RefusedWriterLeavesTheFileIntact) {
  Put("kept.bin", "precious");
  os::FileHandle reader = os::OpenFile(Path("kept.bin").c_str(), FileAccess::Read);
  ASSERT_NE(reader, os::kNoFile);
  EXPECT_EQ(os::OpenFile(Path("kept.bin").c_str(), FileAccess::Write), os::kNoFile);
  os::CloseFile(reader);
  EXPECT_EQ(Get("kept.bin"), "precious");
}

TEST_F(OsFileTest, WriterCreatesOrEmptiesAndReaderNeedsAnExistingFile) {
  Put("old.bin", "old contents");
  os::FileHandle file = os::OpenFile(Path("old.bin").c_str(), FileAccess::Write);
  ASSERT_NE(file, os::kNoFile);
  uint64_t size = 99;
  EXPECT_TRUE(os::GetFileSize(file, size));
  EXPECT_EQ(size, 0u);
  os::CloseFile(file);

  EXPECT_EQ(os::OpenFile(Path("missing.bin").c_str(), FileAccess::Read), os::kNoFile);
  EXPECT_EQ(os::OpenFile(m_dir.c_str(), FileAccess::Read), os::kNoFile);
  file = os::OpenFile(Path("new.bin").c_str(), FileAccess::Write);
  EXPECT_NE(file, os::kNoFile);
  os::CloseFile(file);
  EXPECT_TRUE(std::filesystem::exists(Path("new.bin")));
}

TEST_F(OsFileTest, ReadsWritesAndSeeks) {
  os::FileHandle file = os::OpenFile(Path("io.bin").c_str(), FileAccess::Write);
  ASSERT_NE(file, os::kNoFile);
  EXPECT_TRUE(os::WriteFile(file, "0123456789", 10));
  os::CloseFile(file);

  file = os::OpenFile(Path("io.bin").c_str(), FileAccess::Read);
  ASSERT_NE(file, os::kNoFile);
  char buffer[16] = {};
  uint32_t got = 0;
  ASSERT_TRUE(os::SeekFile(file, 4, os::SeekOrigin::Begin));
  ASSERT_TRUE(os::ReadFile(file, buffer, 3, got));
  EXPECT_EQ(std::string(buffer, got), "456");
  ASSERT_TRUE(os::SeekFile(file, -1, os::SeekOrigin::Current));
  ASSERT_TRUE(os::ReadFile(file, buffer, 16, got));
  EXPECT_EQ(std::string(buffer, got), "6789");  // short only at the end of the file
  ASSERT_TRUE(os::SeekFile(file, 0, os::SeekOrigin::End));
  ASSERT_TRUE(os::ReadFile(file, buffer, 16, got));
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(os::WriteFile(file, "x", 1));  // opened for reading
  os::CloseFile(file);
}

TEST_F(OsFileTest, ChangesTheWorkingDirectory) {
  const std::filesystem::path before = std::filesystem::current_path();
  EXPECT_TRUE(os::ChangeDirectory(m_dir.c_str()));
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(m_dir));
  EXPECT_FALSE(os::ChangeDirectory(Path("missing").c_str()));
  EXPECT_TRUE(os::ChangeDirectory(before.c_str()));
}

}  // namespace
