// The toolkit's file services on Windows: a file made beside its target takes the target's
// place in one step where rename would refuse an existing target, keeping the old file's
// attributes.
#include "file_system.h"

#include <process.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileSystemWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("zervane-file-system-" + std::to_string(_getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  fs::path folder;
};

TEST_F(FileSystemWin32Test, ANewFileBesideItsTargetReplacesTheTargetInOneStep) {
  const fs::path target = folder / "out.srec";
  std::ofstream(target, std::ios::binary) << "old";

  const TemporaryFile first = CreateFileBeside(target.string());
  const TemporaryFile second = CreateFileBeside(target.string());
  ASSERT_NE(first.stream, nullptr);
  ASSERT_NE(second.stream, nullptr);
  EXPECT_NE(first.path, second.path);
  EXPECT_EQ(fs::path(first.path).parent_path(), folder);
  std::fputs("new\n", first.stream);  // binary: the line ends with LF alone
  std::fclose(first.stream);
  std::fclose(second.stream);

  ASSERT_TRUE(PutFileInPlace(first.path, target.string(), true));
  EXPECT_EQ(Content(target), "new\n");
  EXPECT_FALSE(fs::exists(first.path));
  std::remove(second.path.c_str());
}

// The file put in place keeps the attributes the user set on the old one; a read-only file is
// replaced only when asked, as on POSIX, and a file that stays keeps the new one beside it.
TEST_F(FileSystemWin32Test, AReplacedFileKeepsItsAttributesAndOnlyAReplaceMayReplaceIt) {
  const fs::path target = folder / "ro.srec";
  std::ofstream(target, std::ios::binary) << "old";
  constexpr DWORD kSet = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  ASSERT_TRUE(::SetFileAttributesA(target.string().c_str(), kSet));
  const TemporaryFile made = CreateFileBeside(target.string());
  ASSERT_NE(made.stream, nullptr);
  std::fputs("new", made.stream);
  std::fclose(made.stream);

  errno = 0;
  EXPECT_FALSE(PutFileInPlace(made.path, target.string(), false));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Content(target), "old");
  EXPECT_EQ(Content(made.path), "new");

  ASSERT_TRUE(PutFileInPlace(made.path, target.string(), true));
  EXPECT_EQ(Content(target), "new");
  EXPECT_EQ(::GetFileAttributesA(target.string().c_str()) & kSet, kSet);
  ::SetFileAttributesA(target.string().c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FileSystemWin32Test, AFileThatCannotBeMadeOrMovedSaysWhyInErrno) {
  errno = 0;
  EXPECT_EQ(CreateFileBeside((folder / "none" / "out.srec").string()).stream, nullptr);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_FALSE(PutFileInPlace((folder / "missing").string(), (folder / "out").string(), true));
  EXPECT_EQ(errno, ENOENT);
}

// Devices and pipes are named in the device namespace, in any folder; files never are.
TEST_F(FileSystemWin32Test, DevicesAndPipesAreKnownByTheirNames) {
  std::ofstream(folder / "a.srec", std::ios::binary) << "file";
  for (const fs::path& device : {fs::path("NUL"), fs::path("con"), folder / "NUL.srec",
                                 fs::path("\\\\.\\COM1"), fs::path("\\\\.\\pipe\\zervane")}) {
    EXPECT_TRUE(IsDeviceOrPipe(device.string())) << device;
  }
  for (const fs::path& file : {folder / "a.srec", folder / "new.srec", folder}) {
    EXPECT_FALSE(IsDeviceOrPipe(file.string())) << file;
  }
}

}  // namespace
