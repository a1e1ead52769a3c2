/*
 * Checks the rules for writing a result to disk. Constructing a COutputFile decides whether the
 * target may be written and throws CToolkitError if not; Write then hands a callback the path to
 * fill. The tests work in a folder named after process and test, made in SetUp and removed in
 * TearDown, so counting its entries also shows whether a partial file was left behind.
 */
#include "output_file.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zervane/toolkit/error.hpp"

namespace {

namespace fs = std::filesystem;

// Permissions a user set on a file, which the file that replaces it takes over: on Windows
// those std::filesystem sets there, read-only (the other attributes are the file system's
// test).
#ifdef _WIN32
constexpr fs::perms kUserPermissions =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
#else
// Mode 0640. Under the common umask 022 a new file would get 0644, so finding 0640 on the
// replacement shows that the mode was carried over.
constexpr fs::perms kUserPermissions =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
#endif

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("zervane-output-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string PathOf(const std::string& name) const { return (folder / name).string(); }
  // The unnamed stream closes at the end of its statement, so the content is on disk before the
  // path is returned.
  std::string Make(const std::string& name, const std::string& content) const {
    std::ofstream(PathOf(name), std::ios::binary) << content;
    return PathOf(name);
  }
  static std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The stream closes before the callback returns, so Write goes on with a complete file.
  static void Put(const COutputFile& output, const std::string& content) {
    output.Write(
        [&](const std::string& path) { std::ofstream(path, std::ios::binary) << content; });
  }
  // Counts direct entries only; a default-made iterator marks the end.
  size_t EntriesInFolder() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
  }

  fs::path folder;
};

TEST_F(OutputFileTest, AnExistingFileIsReplacedOnlyWithForceAndKeepsItsPermissions) {
  const std::string path = Make("out.srec", "old");
  fs::permissions(path, kUserPermissions);
  EXPECT_THROW(COutputFile(path, false), CToolkitError);
  EXPECT_EQ(Content(path), "old");
  // The refusal names the caller's way of forcing.
  for (const std::string& words : {std::string(), std::string("force=True")}) {
    try {
      // Either arm should throw while constructing. Without words the message must fall back to
      // --force; with them it must quote "force=True".
      words.empty() ? COutputFile(path, false) : COutputFile(path, false, {}, {}, words);
      ADD_FAILURE() << "replaced without force";
    } catch (const CToolkitError& failure) {
      EXPECT_EQ(failure.Text(),
                path + " exists: " + (words.empty() ? "--force" : words) + " replaces it");
    }
  }

  Put(COutputFile(path, true), "new");
  EXPECT_EQ(Content(path), "new");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, kUserPermissions);
  EXPECT_EQ(EntriesInFolder(), 1u);  // no temporary file left beside it
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);  // Windows removes it then

  Put(COutputFile(PathOf("fresh.bin"), false), "bytes");
  EXPECT_EQ(Content(PathOf("fresh.bin")), "bytes");
}

#ifndef _WIN32  // mingw's std::filesystem makes no symbolic links on Windows
TEST_F(OutputFileTest, ASymbolicLinkKeepsPointingWhereItDid) {
  const std::string target = Make("real.srec", "old");
  // The link's text is relative, so it has to be resolved from the link's folder, not from the
  // working directory.
  fs::create_symlink("real.srec", folder / "link.srec");
  Put(COutputFile(PathOf("link.srec"), true), "new");
  // Putting a new file under the link's own name would pass a content check through the link, but
  // would leave real.srec old and the link gone.
  EXPECT_TRUE(fs::is_symlink(folder / "link.srec"));
  EXPECT_EQ(Content(target), "new");

  // A link to nothing yet makes the file where it points.
  fs::create_symlink("later.srec", folder / "dangling.srec");
  // Force is not needed here, since the file pointed to does not exist yet.
  Put(COutputFile(PathOf("dangling.srec"), false), "made");
  EXPECT_TRUE(fs::is_symlink(folder / "dangling.srec"));
  EXPECT_EQ(Content(PathOf("later.srec")), "made");
}
#endif

TEST_F(OutputFileTest, OutputsThatMustNotBeWrittenAreRefusedBeforeAnyWork) {
  const std::string input = Make("in.srec", "input");
  // A second name for the same file, which comparing paths as text would not detect.
  fs::create_hard_link(input, folder / "twin.srec");
  fs::create_directory(folder / "sub");
  struct Case {
    std::string path;
    const char* says;
  };
  std::vector<Case> cases = {
      {input, "is also the file read"},
      {PathOf("twin.srec"), "is also the file read"},
      {PathOf("sub"), "is a folder"},
      {PathOf("missing/out.srec"), "there is no folder"},
  };
#ifndef _WIN32
  fs::create_symlink("in.srec", folder / "alias.srec");
  cases.push_back({PathOf("alias.srec"), "is also the file read"});
#endif
  for (const Case& c : cases) {
    try {
      // Force is on, so a refusal cannot come merely from the target existing.
      COutputFile(c.path, true, {input});
      ADD_FAILURE() << c.path << " taken";
    } catch (const CToolkitError& failure) {
      EXPECT_EQ(failure.Kind(), ErrorKind::kFile) << c.path;
      EXPECT_NE(failure.Text().find(c.says), std::string::npos) << failure.Text();
      // Paths in the message must end as the caller gave them: a longer name such as in.srec.1
      // would fail here.
      EXPECT_EQ(failure.Text().find(".srec."), std::string::npos) << failure.Text();
    }
  }
  EXPECT_EQ(Content(input), "input");
}

TEST_F(OutputFileTest, AFailedWriteLeavesTheTargetAsItWas) {
  const std::string path = Make("out.srec", "old");
  const COutputFile output(path, true);
  // The callback fails after writing part of the content. Its exception must come out of Write,
  // with the partial file removed and the old one untouched.
  EXPECT_THROW(output.Write([](const std::string& partial) {
    std::ofstream(partial) << "half";
    throw CToolkitError(ErrorKind::kFile, "cannot write");
  }),
               CToolkitError);
  EXPECT_EQ(Content(path), "old");
  EXPECT_EQ(EntriesInFolder(), 1u);
}

TEST_F(OutputFileTest, ADeviceIsWrittenDirectlyWithoutForce) {
#ifdef _WIN32
  // The null device has its name in every folder; nothing is made beside it.
  Put(COutputFile(PathOf("NUL"), false), "discarded");
  EXPECT_EQ(EntriesInFolder(), 0u);
#else
  // The device exists, yet no force is asked for. It must still be a character device afterwards,
  // not a regular file put in its place.
  Put(COutputFile("/dev/null", false), "discarded");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
#endif
}

}  // namespace
