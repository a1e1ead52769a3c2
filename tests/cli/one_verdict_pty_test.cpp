// One meaning of a codeplug file for every command: each small file below gets one verdict,
// refused for one reason or taken as one kind of image, from info, write --dry-run, write,
// verify, diff, map and edit alike. Files that are taken are written to the simulated radio
// first; verify and diff then find the radio holding what the write left there.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// An S1 record of data at address, or of type 5 counting count records.
std::string Record(int type, uint32_t address, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes{static_cast<uint8_t>(data.size() + 3),
                             static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  std::string line = "S" + std::to_string(type);
  char hex[3];
  for (uint8_t byte : bytes) {
    sum += byte;
    std::snprintf(hex, sizeof hex, "%02X", byte);
    line += hex;
  }
  std::snprintf(hex, sizeof hex, "%02X", ~sum & 0xFF);
  return line + hex + "\n";
}

std::vector<uint8_t> Counting(uint8_t first, size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<uint8_t>(first + i);
  }
  return bytes;
}

// What every command of a row says of one file. "FILE" and "MEM" (the simulated radio's
// memory after the write) stand in the arguments for their paths.
struct Expect {
  std::vector<std::string> args;
  int status;
  std::string says;
};

struct Verdict {
  std::string file;
  std::vector<Expect> expects;
};

class OneVerdictTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("zervane-verdict-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string Path(const std::string& name) const { return (folder / name).string(); }
  std::string Save(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
    return Path(name);
  }
  std::string Sample() const {
    std::ifstream in(ZERVANE_SAMPLE_DIR "/sample-rdk.srec", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The sample RDK codeplug as a binary image, one byte of its first section changed.
  std::string WrongChecksums() const {
    const std::string bin = Path("rdk.bin");
    const ProgramResult read =
        RunProgram(ZERVANE_PROGRAM, {"read", "--port", "sim:" ZERVANE_SAMPLE_DIR "/sample-rdk.srec",
                                     "--rdk", "-o", bin, "--format", "bin", "--quiet"});
    EXPECT_EQ(read.status, 0) << read.err;
    std::fstream file(bin, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(0x30);
    const char byte = static_cast<char>(file.get() ^ 0xFF);
    file.seekp(0x30);
    file.put(byte);
    return bin;
  }

  fs::path folder;
};

const std::string kNotRdk = "is not an RDK codeplug image";
const std::string kEdit = "--field";

// A file that every command refuses, for the same reason.
std::vector<Expect> RefusedByAll(int status, const std::string& why) {
  return {{{"info", "FILE"}, status, why},
          {{"write", "FILE", "--port", "sim", "--dry-run"}, status, why},
          {{"verify", "FILE", "--port", "sim"}, status, why},
          {{"diff", "FILE", "--port", "sim"}, status, why},
          {{"map", "FILE", "-o", "MAP.svg"}, status, why},
          {{"edit", "FILE", "--set", "0x1000=01", "-o", "EDIT.srec"}, status, why}};
}

// A file that every command takes, written as taken, then found in the radio as written.
std::vector<Expect> TakenByAll(const std::string& takenAs, const std::string& drawnAs,
                               const std::string& editSays, int editStatus,
                               std::vector<std::string> placed = {}) {
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), placed.begin(), placed.end());
    return args;
  };
  const bool rdk = drawnAs.rfind("RDK codeplug", 0) == 0;
  return {
      {{"info", "FILE"}, 0, rdk ? "(an RDK codeplug: zervane info " : ""},
      {with({"write", "FILE", "--port", "sim", "--dry-run"}), 0, takenAs},
      {with({"write", "FILE", "--port", "sim", "--yes", "--sim-save", "MEM"}), 0, takenAs},
      {with({"verify", "FILE", "--port", "sim:MEM"}), 0, "matches"},
      {with({"diff", "FILE", "--port", "sim:MEM"}), 0, "The same"},
      {{"map", "FILE", "-o", "MAP.svg"}, 0, drawnAs},
      {{"edit", "FILE", "--field", "0x8001:0:2:0=0A0B", "-o", "EDIT.srec"}, editStatus, editSays}};
}

TEST_F(OneVerdictTest, EachFileGetsOneVerdictFromEveryCommand) {
  const std::string sixteen = Record(1, 0x1000, Counting(0, 16));
  const std::string srecAddress = Save("placed.srec", sixteen);
  std::vector<Verdict> verdicts = {
      {Save("disagree.srec",
            sixteen + Record(1, 0x1010, Counting(16, 4)) + Record(1, 0x1008, {0x08, 0xEE})),
       RefusedByAll(3, "disagree.srec: line 1 and line 3 give 0x001009 different bytes")},
      {Save("agree.srec", sixteen + Record(1, 0x1008, Counting(8, 4))),
       TakenByAll("16 bytes of", "plain image, 16 bytes in 1 range", kNotRdk, 3)},
      {Save("rdk.srec", Sample()),
       TakenByAll("(RDK S-record)", "RDK codeplug, 310 bytes", "section 1 right", 0)},
      {WrongChecksums(),
       TakenByAll("(RDK binary)", "RDK codeplug, 310 bytes", "section 1 WRONG", 0)},
      {Save("plain.bin", std::string(512, '\xA5')),
       TakenByAll("(binary)", "plain image, 512 bytes", kNotRdk, 3)},
      {Save("gapped.srec", sixteen + Record(1, 0x2000, Counting(0, 16))),
       TakenByAll("0x001000-0x00100F, 0x002000-0x00200F", "plain image, 32 bytes in 2 ranges",
                  kNotRdk, 3)},
      {Save("placed.bin", std::string(64, '\xC3')),
       TakenByAll("at 0x002000-0x00203F", "plain image, 64 bytes", kNotRdk, 3,
                  {"--address", "0x2000"})},
      {srecAddress,
       {{{"write", "FILE", "--port", "sim", "--address", "0x2000"}, 2, "is an S-record file"},
        {{"verify", "FILE", "--port", "sim", "--address", "0x2000"}, 2, "is an S-record file"},
        {{"diff", "FILE", "--port", "sim", "--address", "0x2000"}, 2, "is an S-record file"}}},
      {Save("count.srec", sixteen + Record(5, 1, {}) + Record(1, 0x1010, Counting(16, 16))),
       TakenByAll("32 bytes of", "plain image, 32 bytes in 1 range", kNotRdk, 3)},
  };
  for (Verdict& verdict : verdicts) {
    const std::string memory = Path(fs::path(verdict.file).filename().string() + ".mem.srec");
    for (Expect& expect : verdict.expects) {
      std::vector<std::string> args;
      for (std::string arg : expect.args) {
        arg = arg == "FILE" ? verdict.file : arg == "MEM" ? memory : arg;
        if (arg == "sim:MEM") {
          arg = "sim:" + memory;
        }
        if (arg == "MAP.svg" || arg == "EDIT.srec") {
          arg = Path(arg);
          args.push_back(arg);
          args.push_back("--force");
          continue;
        }
        args.push_back(arg);
      }
      const ProgramResult result = RunProgram(ZERVANE_PROGRAM, args);
      const std::string what = verdict.file + ": " + expect.args[0];
      EXPECT_EQ(result.status, expect.status) << what << "\n" << result.out << result.err;
      EXPECT_TRUE(Contains(result.out + result.err, expect.says))
          << what << " does not say " << expect.says << "\n"
          << result.out << result.err;
    }
  }
}

}  // namespace
