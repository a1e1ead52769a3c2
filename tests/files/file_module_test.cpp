// FileModule: the content buffer rules, whole-file reads and writes, and its messages.
#include "files/file_module.h"

#include <filesystem>
#include <string>

#include "files_fixture.h"

namespace {

using files_test::FileSizeLimit;
using files_test::MessageLog;
using files_test::TempDirTest;

constexpr unsigned kExclamationOk = os::kMbOk | os::kMbIconExclamation;
constexpr const char* kOpenFailed = "File open failed! Operation returned Invalid File Handle";

class FileModuleTest : public TempDirTest {};

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>('A' + i % 26);
  }
  return bytes;
}

struct CapacityCase {
  uint32_t capacity;
  size_t fileSize;
  bool buffered;
};

// A file that fits the capacity is read into a zeroed buffer of capacity bytes; a larger
// one, or capacity 0, gets no buffer and no whole-file read.
TEST_F(FileModuleTest, ContentBufferFollowsTheCapacity) {
  const CapacityCase cases[] = {
      {0, 10, false}, {1000, 1000, true}, {1000, 1001, false}, {1000, 10, true}, {1000, 0, true},
  };
  for (const CapacityCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", file " << c.fileSize);
    const std::string contents = Pattern(c.fileSize);
    Put("image.bin", contents);
    FileModule file(c.capacity);
    ASSERT_TRUE(file.Open(Path("image.bin").c_str(), FileModule::kModeRead));
    EXPECT_EQ(file.Content() != nullptr, c.buffered);
    EXPECT_EQ(file.ReadWhole(), c.buffered);
    if (c.buffered) {
      std::string expected = contents + std::string(c.capacity - c.fileSize, '\0');
      EXPECT_EQ(std::string(file.Content(), c.capacity), expected);
    }
  }
}

// A reopened buffer is zeroed again, so a shorter second file shows no bytes of the first.
TEST_F(FileModuleTest, ReopenZeroesTheBufferAndFreesTheFirstFile) {
  Put("long.bin", Pattern(100));
  Put("short.bin", "xy");
  FileModule file(100);
  ASSERT_TRUE(file.Open(Path("long.bin").c_str(), FileModule::kModeWrite));
  ASSERT_TRUE(file.Open(Path("short.bin").c_str(), FileModule::kModeRead));
  ASSERT_TRUE(file.ReadWhole());
  EXPECT_EQ(std::string(file.Content(), 100), "xy" + std::string(98, '\0'));
  // The first file was closed by the second open: nobody else is locked out.
  FileModule other(0);
  EXPECT_TRUE(other.Open(Path("long.bin").c_str(), FileModule::kModeWrite));
}

TEST_F(FileModuleTest, WritingEmptiesTheFileAndWritesTheWholeCapacity) {
  Put("out.bin", Pattern(50));
  {
    FileModule file(16);
    ASSERT_TRUE(file.Open(Path("out.bin").c_str(), FileModule::kModeWrite));
    EXPECT_EQ(std::filesystem::file_size(Path("out.bin")), 0u);
    ASSERT_NE(file.Content(), nullptr);
    file.Content()[0] = 'Z';
    EXPECT_FALSE(file.ReadWhole());
    EXPECT_TRUE(file.WriteWhole());
  }
  EXPECT_EQ(Get("out.bin"), "Z" + std::string(15, '\0'));
}

TEST_F(FileModuleTest, WholeFileCallsFailInTheWrongModeOrWhenThePlatformFails) {
  Put("in.bin", Pattern(10));
  FileModule reader(100);
  ASSERT_TRUE(reader.Open(Path("in.bin").c_str(), FileModule::kModeRead));
  EXPECT_FALSE(reader.WriteWhole());
  EXPECT_EQ(Get("in.bin"), Pattern(10));

  FileModule writer(100);
  ASSERT_TRUE(writer.Open(Path("out.bin").c_str(), FileModule::kModeWrite));
  if (files_test::kHasFileSizeLimit) {
    FileSizeLimit limit(10);
    EXPECT_FALSE(writer.WriteWhole());
  }

  // Reading process memory at address 0 is an I/O error.
  FileModule broken(100);
  if (broken.Open("/proc/self/mem", FileModule::kModeRead)) {
    EXPECT_FALSE(broken.ReadWhole());
  }
}

TEST_F(FileModuleTest, RefusedOpensShowTheMessage) {
  Put("busy.bin", "busy");
  FileModule holder(0);
  ASSERT_TRUE(holder.Open(Path("busy.bin").c_str(), FileModule::kModeRead));
  MessageLog log;
  FileModule missing(0);
  EXPECT_FALSE(missing.Open(Path("missing.bin").c_str(), FileModule::kModeRead));
  FileModule second(0);
  EXPECT_FALSE(second.Open(Path("busy.bin").c_str(), FileModule::kModeWrite));
  ASSERT_EQ(log.Shown().size(), 2u);
  for (const files_test::ShownMessage& shown : log.Shown()) {
    EXPECT_EQ(shown.text, kOpenFailed);
    EXPECT_EQ(shown.style, kExclamationOk);
  }
  EXPECT_EQ(Get("busy.bin"), "busy");
}

TEST_F(FileModuleTest, SetWorkingDirectoryReportsNonzeroOnSuccess) {
  const std::filesystem::path before = std::filesystem::current_path();
  EXPECT_NE(SetWorkingDirectory(m_dir.string().c_str()), 0);
  Put("here.bin", "here");
  FileModule file(16);
  EXPECT_TRUE(file.Open("here.bin", FileModule::kModeRead));
  EXPECT_EQ(SetWorkingDirectory(Path("missing").c_str()), 0);
  EXPECT_NE(SetWorkingDirectory(before.string().c_str()), 0);
}

}  // namespace
