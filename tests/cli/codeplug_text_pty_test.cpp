// export and import run as a user runs them: the shipped names file on the shipped sample, an
// edit by name that diff places and the simulated radio takes, and refusals that leave no
// file behind.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "zervane/toolkit/image_file.hpp"

namespace {

namespace fs = std::filesystem;

const std::string kSample = ZERVANE_SAMPLE_DIR "/sample-rdk.srec";
const std::string kNames = ZERVANE_SAMPLE_DIR "/sample-rdk-names.yaml";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Gives each test a folder of its own and runs the real program as a separate command, so the
// tests see only exit statuses, output and files.
class CodeplugTextProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    folder = fs::temp_directory_path() /
             ("zervane-text-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
  }
  // Runs after a failed ASSERT too, so an aborted test leaves no folder behind.
  void TearDown() override { fs::remove_all(folder); }

  std::string Path(const std::string& name) const { return (folder / name).string(); }
  static std::string Read(const std::string& path) {
    std::ostringstream text;
    // Binary mode keeps line endings as they are, so texts compare byte for byte. A file that
    // cannot be opened reads as empty.
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
  }
  static ProgramResult Zervane(const std::vector<std::string>& args) {
    return RunProgram(ZERVANE_PROGRAM, args);
  }

  fs::path folder;
};

TEST_F(CodeplugTextProgramTest, TheSampleNamesFileEditsTheSampleByNameAndTheRadioTakesIt) {
  const std::string text = Path("radio.yaml");
  const ProgramResult exported = Zervane({"export", kSample, "--names", kNames, "-o", text});
  ASSERT_EQ(exported.status, 0) << exported.err;
  std::string yaml = Read(text);
  // Bytes 25 26 read as one big-endian number give the channel: 0x2526 is 9510.
  const std::string record =
      "{bytes: \"25 26 27 28\", channel: 9510, power: 7, step: 2, code: \"28\"}";
  ASSERT_TRUE(Contains(yaml, record)) << yaml;
  ASSERT_TRUE(Contains(yaml, "label: \"ef\"")) << yaml;
  // An import of the unedited text must give back the sample's bytes, which shows that a later
  // difference comes from the edit alone.
  const ProgramResult same = Zervane({"import", text, "--names", kNames, "-o", Path("same.bin")});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(ReadImageFile(Path("same.bin"), std::nullopt).ranges.at(0).bytes,
            ReadImageFile(kSample, std::nullopt).ranges.at(0).bytes);

  // The 13 characters of "channel: 9510" are replaced. The assertion on the record above
  // guarantees a match; without one, replace would throw.
  yaml.replace(yaml.find("channel: 9510"), 13, "channel: 1234");
  const std::string edited = Path("edited.yaml");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // import reads it.
  std::ofstream(edited, std::ios::binary) << yaml;
  const std::string image = Path("edited.srec");
  const ProgramResult imported = Zervane({"import", edited, "--names", kNames, "-o", image});
  const ProgramResult diff = Zervane({"diff", kSample, image, "--rdk"});
  const ProgramResult write = Zervane({"write", image, "--port", "sim", "--rdk", "--verify"});
  const ProgramResult texts = Zervane({"diff", text, edited, "--names", kNames});
  // Without the names the text's named fields are keys the program does not know.
  const ProgramResult unnamed = Zervane({"diff", kSample, edited});
  // Exported without names, so that info can read the text without a names file.
  const std::string plain = Path("plain.yaml");
  const ProgramResult plainExport = Zervane({"export", kSample, "-o", plain});
  const ProgramResult info = Zervane({"info", plain});

  // The commands above have all run by now; a failed import stops the test here, with its own
  // message, before the checks that depend on its image.
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_TRUE(Contains(imported.out, "section 1 right")) << imported.out;
  // Status 4 is a comparison that found differences, unlike the 3 of a refused input below.
  EXPECT_EQ(diff.status, 4) << diff.err;
  // The new channel 1234 is 0x04D2, stored as 04 D2 in place of 25 26.
  EXPECT_TRUE(
      Contains(diff.out, "block 0x8001, list 0, record 1, bytes 0-1\n      A: 25 26   B: 04 D2"))
      << diff.out;
  // The channel accounts for two of the three. Its bytes now add up to 0xD6 instead of 0x4B, so a
  // checksum over them changes as well.
  EXPECT_TRUE(Contains(diff.out, "3 bytes differ")) << diff.out;
  EXPECT_EQ(write.status, 0) << write.err;
  EXPECT_TRUE(Contains(write.out, "verified")) << write.out;
  EXPECT_EQ(texts.status, 4) << texts.err;
  EXPECT_TRUE(Contains(texts.out, "block 0x8001, list 0, record 1, bytes 0-1")) << texts.out;
  // A text is told as text: it has bytes, not records.
  ASSERT_EQ(plainExport.status, 0) << plainExport.err;
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(Contains(info.out, plain + ": text, 311 bytes (an RDK codeplug")) << info.out;
  EXPECT_EQ(unnamed.status, 3);
  EXPECT_TRUE(Contains(unnamed.err, "unknown key channel")) << unnamed.err;
  EXPECT_TRUE(Contains(unnamed.err, "--names")) << unnamed.err;
}

TEST_F(CodeplugTextProgramTest, ARefusedImportNamesItsLineAndWritesNothing) {
  const std::string text = Path("radio.yaml");
  ASSERT_EQ(Zervane({"export", kSample, "-o", text}).status, 0);
  std::string yaml = Read(text);
  // The edit keeps the text's length and changes only the stated size, so it no longer agrees with
  // the export.
  const size_t at = yaml.find("size: 24");
  yaml.replace(at, 8, "size: 25");
  std::ofstream(text, std::ios::binary) << yaml;
  // Lines count from 1: the newlines before the edit, plus one, give the line the refusal must
  // name.
  const int line =
      1 + static_cast<int>(std::count(yaml.begin(), yaml.begin() + static_cast<long>(at), '\n'));
  std::ofstream(Path("kept.srec")) << "kept";

  const ProgramResult fresh = Zervane({"import", text, "-o", Path("out.srec")});
  // With --force the existing file is no reason to refuse, so only the bad text can be what keeps
  // it untouched.
  const ProgramResult kept = Zervane({"import", text, "-o", Path("kept.srec"), "--force"});
  // The output here is the edited text itself, so a wrongly allowed export would put "size: 24"
  // back and fail the last comparison.
  const ProgramResult again = Zervane({"export", kSample, "-o", text});

  EXPECT_EQ(fresh.status, 3);
  EXPECT_TRUE(Contains(fresh.err, "radio.yaml: line " + std::to_string(line) + ", column 11:"))
      << fresh.err;
  EXPECT_TRUE(Contains(fresh.err, "nothing was written")) << fresh.err;
  EXPECT_FALSE(fs::exists(Path("out.srec")));
  EXPECT_EQ(kept.status, 3);
  EXPECT_EQ(Read(Path("kept.srec")), "kept");
  // An existing output is kept unless --force.
  EXPECT_NE(again.status, 0);
  EXPECT_TRUE(Contains(again.err, "--force")) << again.err;
  EXPECT_EQ(Read(text), yaml);
}

}  // namespace
