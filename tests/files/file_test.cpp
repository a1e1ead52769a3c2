// The file service: share rules, emptying on open for writing, and plain I/O.
#include "os/file.h"
#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "files_fixture.h"
#include "os/path.h"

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
  EXPECT_EQ(os::OpenFile(m_dir.string().c_str(), FileAccess::Read), os::kNoFile);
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

// Reads go through a buffer of 64 KiB: a file several times that size, read in pieces
// small and large with steps back and jumps anywhere, must give exactly the bytes and
// positions that a file without a buffer gives.
TEST_F(OsFileTest, BufferedReadsGiveTheFilesBytesAtEveryPosition) {
  std::string content(200003, '\0');
  for (size_t i = 0; i < content.size(); ++i) {
    content[i] = static_cast<char>((i * 7) ^ (i >> 9));
  }
  Put("big.bin", content);
  os::FileHandle file = os::OpenFile(Path("big.bin").c_str(), FileAccess::Read);
  ASSERT_NE(file, os::kNoFile);
  std::mt19937 random(13);
  const uint32_t readSizes[] = {1, 1, 4, 65, 515, 65535, 65536, 140000};
  std::string buffer(140000, '\0');
  int64_t position = 0;
  const int64_t size = static_cast<int64_t>(content.size());
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    switch (random() % 5) {
      case 0:
      case 1: {
        const uint32_t count = readSizes[random() % std::size(readSizes)];
        uint32_t got = 0;
        ASSERT_TRUE(os::ReadFile(file, buffer.data(), count, got));
        const int64_t expected = std::clamp<int64_t>(size - position, 0, count);
        ASSERT_EQ(got, expected);
        ASSERT_EQ(buffer.substr(0, got), content.substr(std::min(position, size), got));
        position += got;
        break;
      }
      case 2: {
        const int64_t back = -static_cast<int64_t>(random() % 3);  // the reader's step back
        const bool allowed = position + back >= 0;
        ASSERT_EQ(os::SeekFile(file, back, os::SeekOrigin::Current), allowed);
        position += allowed ? back : 0;
        break;
      }
      case 3: {
        const int64_t target = static_cast<int64_t>(random() % (content.size() + 10));
        ASSERT_TRUE(os::SeekFile(file, target, os::SeekOrigin::Begin));
        position = target;
        break;
      }
      default: {
        const int64_t fromEnd = -static_cast<int64_t>(random() % 70000);
        ASSERT_TRUE(os::SeekFile(file, fromEnd, os::SeekOrigin::End));
        position = size + fromEnd;
        break;
      }
    }
  }
  // A refused move leaves the position where it was.
  ASSERT_TRUE(os::SeekFile(file, 5, os::SeekOrigin::Begin));
  EXPECT_FALSE(os::SeekFile(file, -6, os::SeekOrigin::Current));
  EXPECT_FALSE(os::SeekFile(file, -1, os::SeekOrigin::Begin));
  uint32_t got = 0;
  ASSERT_TRUE(os::ReadFile(file, buffer.data(), 3, got));
  EXPECT_EQ(buffer.substr(0, got), content.substr(5, 3));
  os::CloseFile(file);
}

TEST_F(OsFileTest, ChangesTheWorkingDirectory) {
  const std::filesystem::path before = std::filesystem::current_path();
  EXPECT_TRUE(os::ChangeDirectory(m_dir.string().c_str()));
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(m_dir));
  EXPECT_FALSE(os::ChangeDirectory(Path("missing").c_str()));
  EXPECT_TRUE(os::ChangeDirectory(before.string().c_str()));
}

// The names in a folder, in UTF-8.
std::set<std::string> Names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(os::FileName(entry.path().filename()));
  }
  return names;
}

void MakeFile(const std::string& path) {
  os::FileHandle file = os::OpenFile(path.c_str(), FileAccess::Write);
  ASSERT_NE(file, os::kNoFile) << path;
  EXPECT_TRUE(os::WriteFile(file, "x", 1));
  os::CloseFile(file);
}

// The program holds names in UTF-8 and says so; a host program of the library gives them in
// the system's narrow form. Either way the file made is the one of that very name.
TEST_F(OsFileTest, OpensANameInTheFormTheProgramHoldsNamesIn) {
  const std::string folder = os::FileName(m_dir / os::FilePath("Ωé 電波"));
  std::filesystem::create_directory(os::FilePath(folder));
  const std::filesystem::path before = std::filesystem::current_path();
  os::SetFileNamesUtf8(true);
  MakeFile(os::FileName(m_dir / os::FilePath("Ωé.bin")));
  const bool changed = os::ChangeDirectory(folder.c_str());
  os::SetFileNamesUtf8(false);
  EXPECT_TRUE(changed);
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(os::FilePath(folder)));
  std::filesystem::current_path(before);
  std::set<std::string> expected{"Ωé.bin", "Ωé 電波"};
#ifdef _WIN32
  char narrow[16] = {};
  BOOL lost = FALSE;
  const int made =
      ::WideCharToMultiByte(CP_ACP, 0, L"\u00e9.bin", -1, narrow, sizeof narrow, nullptr, &lost);
  if (made > 0 && !lost) {  // é has a form in the usual ANSI code pages
    MakeFile(m_dir.string() + "\\" + narrow);
    expected.insert("é.bin");
  }
#endif
  EXPECT_EQ(Names(m_dir), expected);
}

}  // namespace
