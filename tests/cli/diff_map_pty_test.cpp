// zervane diff and zervane map run as a user runs them: over RDK and plain files, against
// the simulated radio inside the program, and their pictures opened by real renderers.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "image_file.h"
#include "support/program_run.h"
#include "support/rdk_image.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class DiffMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("zervane-diff-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
    original = Save("radio.srec", image.bytes);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string Path(const std::string& name) const { return (folder / name).string(); }
  std::string Save(const std::string& name, const rdk::Bytes& bytes) const {
    WriteImageFile(Path(name), ImageFormat::kSRecord, {ImageRange{0, bytes}});
    return Path(name);
  }
  static ProgramResult Zervane(const std::vector<std::string>& args) {
    return RunProgram(ZERVANE_PROGRAM, args);
  }

  rdk::Image image = rdk::Build(rdk::EveryForm());
  fs::path folder;
  std::string original;
};

TEST_F(DiffMapTest, AFieldWriteIsPlacedAndAHeaderChangeIsAGeometryDifference) {
  const std::string edited = Path("edited.srec");
  ASSERT_EQ(Zervane({"edit", original, "--field", "0x8001:0:2:0=0A0B", "-o", edited}).status, 0);
  rdk::Bytes counted = image.bytes;
  counted[image.directory[10] + 5] = 0;  // list 0's record count of a section-3 block
  const std::string recounted = Save("recounted.srec", counted);

  const ProgramResult field = Zervane({"diff", original, edited, "--json"});
  const ProgramResult fieldText = Zervane({"diff", original, edited});
  const ProgramResult geometry = Zervane({"diff", original, recounted});

  ASSERT_EQ(field.status, 4) << field.err;
  const json report = json::parse(field.out);
  EXPECT_EQ(report["layout"], "rdk");
  EXPECT_FALSE(report["geometryDiffers"].get<bool>());
  const json& place = report["differences"][0]["place"];
  EXPECT_EQ(place["kind"], "record");
  EXPECT_EQ(place["block"], "0x8001");
  EXPECT_EQ(place["list"], 0);
  EXPECT_EQ(place["record"], 2);
  EXPECT_EQ(place["offset"], 0);
  EXPECT_EQ(report["differences"][0]["length"], 2);
  EXPECT_EQ(report["differences"][0]["b"], "0A0B");
  EXPECT_EQ(report["differences"][1]["place"]["kind"], "record-extra");
  for (const char* side : {"a", "b"}) {
    EXPECT_EQ(report["checksums"][side].size(), 3u);
    EXPECT_TRUE(report["checksums"][side][0]["right"].get<bool>());
  }
  EXPECT_EQ(fieldText.status, 4);
  EXPECT_TRUE(Contains(fieldText.out, "block 0x8001, list 0, record 2, bytes 0-1"))
      << fieldText.out;
  EXPECT_TRUE(Contains(fieldText.out, "Section checksums:")) << fieldText.out;

  EXPECT_EQ(geometry.status, 4) << geometry.err;
  EXPECT_TRUE(Contains(geometry.out, "block 10, list 0 record count (geometry)")) << geometry.out;
  EXPECT_TRUE(Contains(geometry.out, "The geometry differs")) << geometry.out;
}

TEST_F(DiffMapTest, ExitStatusesSaySameDifferentOrAFileProblem) {
  const std::string plain = Path("plain.bin");
  std::ofstream(plain, std::ios::binary) << std::string("\x00\x01\xFE\xFF plain", 10);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"diff", original, original}, 0, "The same"},
      {{"diff", original, plain}, 4, "only in A"},
      {{"diff", original, plain, "--rdk"},
       3,
       "plain.bin: Unable to initialize codeplug with RDK format"},
      {{"diff", original, Path("missing.srec")}, 3, "cannot open"},
      {{"diff", original}, 2, "give a second file or --port PORT"},
      {{"diff", original, original, "--port", "sim"}, 2, "give a second file or --port PORT"},
  };
  for (const Case& c : cases) {
    const ProgramResult result = Zervane(c.args);
    EXPECT_EQ(result.status, c.status) << c.args.back() << "\n" << result.out << result.err;
    EXPECT_TRUE(Contains(result.out + result.err, c.says)) << result.out << result.err;
  }
}

TEST_F(DiffMapTest, TheRadioHoldingTheFileShowsNoDifference) {
  const std::string port = "sim:" + original;
  const ProgramResult same = Zervane({"diff", original, "--port", port, "--json", "--quiet"});
  rdk::Bytes other = image.bytes;
  other[30] ^= 0x01;
  const ProgramResult differs = Zervane({"diff", Save("other.srec", other), "--port", port});

  ASSERT_EQ(same.status, 0) << same.err;
  const json report = json::parse(same.out);
  EXPECT_TRUE(report["equal"].get<bool>());
  EXPECT_EQ(report["b"]["source"], "radio");
  EXPECT_EQ(report["comparedBytes"], image.bytes.size());
  EXPECT_EQ(differs.status, 4) << differs.err;
  EXPECT_TRUE(Contains(differs.out, "0x00001E  1 byte")) << differs.out;
}

}  // namespace
