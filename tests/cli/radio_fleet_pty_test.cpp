// Many radios at once: four radiosim radios on pseudo-terminals, each with its own memory,
// written, read and verified by one command. Each radio must end with the template, its own
// values and the bytes it kept, checksums right and nothing else changed; a fault on one
// radio fails that radio alone, and the command it suggests finishes it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "radio_fault.h"
#include "radio_replies.h"
#include "radio_sim.h"
#include "support/bytes.h"
#include "support/program_run.h"
#include "support/rdk_image.h"
#include "zervane/toolkit/image_file.hpp"

namespace {

namespace fs = std::filesystem;

constexpr size_t kRadios = 4;
// The radios' memory is checked over this window; each holds its own pattern before a run.
constexpr uint32_t kWindow = 0x800;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Hex(const Bytes& bytes) {
  std::string text;
  for (const uint8_t byte : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  return text;
}

class RadioFleetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("zervane-fleet-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
    WriteImageFile(Path("template.srec"), ImageFormat::kSRecord, {ImageRange{0, image.bytes}});
    for (size_t r = 0; r < kRadios; ++r) {
      radios.push_back(std::make_unique<CRadioSim>(options));
      Bytes memory(kWindow);
      for (uint32_t i = 0; i < kWindow; ++i) {
        memory[i] = static_cast<uint8_t>(0x31 * (r + 1) + i * 7);
      }
      radios.back()->Poke(0, memory);
      before.push_back(memory);
      radios.back()->Start();
    }
  }
  void TearDown() override {
    for (auto& radio : radios) {
      radio->Stop();
    }
    fs::remove_all(folder);
  }

  std::string Path(const std::string& name) const { return (folder / name).string(); }
  std::string Port(size_t r) const { return radios[r]->SlavePath(); }
  Bytes Memory(size_t r) const { return radios[r]->Peek(0, kWindow); }

  // A field's address: the first record of the block's list, then record and offset.
  uint32_t FieldAddress(size_t fixedBlock, size_t list, uint32_t record, uint32_t offset) const {
    const rdk::Block& block = image.BlockAt(image.fixedBlocks[fixedBlock]);
    return block.listStarts[list] + record * block.spec.recordSize + offset;
  }

  // The memory radio r must hold after a write of the template with values (address:
  // bytes) put in: the image sealed, its trailer 0, everything else as it was.
  Bytes Expected(size_t r, const std::vector<std::pair<uint32_t, Bytes>>& values) const {
    rdk::Image copy = image;
    for (const auto& [address, bytes] : values) {
      std::copy(bytes.begin(), bytes.end(), copy.bytes.begin() + address);
    }
    rdk::SealSections(copy);
    Bytes memory = before[r];
    std::copy(copy.bytes.begin(), copy.bytes.end(), memory.begin());
    memory[copy.trailerAddress] = 0;
    return memory;
  }

  std::string WriteValues(const std::string& text) const {
    std::ofstream(Path("values.csv")) << text;
    return Path("values.csv");
  }

  nlohmann::json Report() const {
    std::ifstream file(Path("report.json"));
    return nlohmann::json::parse(file);
  }

  std::vector<std::string> FleetArgs(std::vector<std::string> args) const {
    for (size_t r = 0; r < kRadios; ++r) {
      args.insert(args.end(), {"--port", Port(r)});
    }
    return args;
  }

  bool NothingSent() const {
    for (const auto& radio : radios) {
      if (radio->FrameCount() != 0) {
        return false;
      }
    }
    return true;
  }

  fs::path folder;
  rdk::Image image = rdk::Build(rdk::EveryForm());
  RadioSimOptions options;
  std::vector<std::unique_ptr<CRadioSim>> radios;
  std::vector<Bytes> before;
};

// The values each radio gets and the identity it keeps, in places no block checksum covers.
struct FleetPlaces {
  uint32_t field;  // 0x8000:0:1:0, two bytes
  uint32_t unit;   // an address column, one byte
  uint32_t kept;   // 0x8000:0:0:0, two bytes, kept from each radio
};

class RadioFleetWriteTest : public RadioFleetTest {
 protected:
  void SetUp() override {
    RadioFleetTest::SetUp();
    places = {FieldAddress(0, 0, 1, 0), FieldAddress(0, 0, 2, 0), FieldAddress(0, 0, 0, 0)};
    const std::vector<uint32_t> used = {places.field, places.field + 1, places.unit, places.kept,
                                        places.kept + 1};
    for (const rdk::Checksum& sum : image.checksums) {
      for (const uint32_t covered : sum.covered) {
        ASSERT_EQ(std::count(used.begin(), used.end(), covered), 0) << covered;
      }
    }
    std::string csv = "port,0x8000:0:1:0,0x" + HexAddress(places.unit).substr(2) + "\n";
    for (size_t r = 0; r < kRadios; ++r) {
      csv += Port(r) + "," + Hex(FieldValue(r)) + "," + Hex(UnitValue(r)) + "\n";
    }
    values = WriteValues(csv);
  }

  static Bytes FieldValue(size_t r) { return {static_cast<uint8_t>(0xA0 + r), 0x5A}; }
  static Bytes UnitValue(size_t r) { return {static_cast<uint8_t>(r + 1)}; }
  Bytes KeptValue(size_t r) const {
    return Bytes(before[r].begin() + places.kept, before[r].begin() + places.kept + 2);
  }

  Bytes ExpectedAfterWrite(size_t r) const {
    return Expected(
        r,
        {{places.field, FieldValue(r)}, {places.unit, UnitValue(r)}, {places.kept, KeptValue(r)}});
  }

  std::vector<std::string> WriteArgs() const {
    return FleetArgs({"write", Path("template.srec"), "--rdk", "--verify", "--values", values,
                      "--keep", "0x8000:0:0:0:2", "--report", Path("report.json")});
  }

  FleetPlaces places{};
  std::string values;
};

TEST_F(RadioFleetWriteTest, EachRadioGetsTheTemplateItsValuesAndKeepsItsOwnBytes) {
  const ProgramResult result = RunProgram(ZERVANE_PROGRAM, WriteArgs());
  ASSERT_EQ(result.status, 0) << result.err << result.out;
  const nlohmann::json report = Report();
  EXPECT_EQ(report["status"], 0);
  for (size_t r = 0; r < kRadios; ++r) {
    EXPECT_EQ(Memory(r), ExpectedAfterWrite(r)) << "radio " << r;
    const nlohmann::json& entry = report["radios"][r];
    EXPECT_EQ(entry["port"], Port(r));
    EXPECT_EQ(entry["status"], 0);
    EXPECT_EQ(entry["verified"], true);
    EXPECT_EQ(entry["confirmed"], entry["bytes"]);
    EXPECT_EQ(entry["values"]["0x8000:0:1:0"], Hex(FieldValue(r)));
    EXPECT_EQ(entry["kept"]["0x8000:0:0:0:2"], Hex(KeptValue(r)));
    EXPECT_TRUE(entry["finishing"].is_null());
    EXPECT_TRUE(Contains(result.out, Port(r))) << result.out;
  }
  // Not on a terminal: one line per event, each naming its radio.
  EXPECT_TRUE(Contains(result.err, Port(0) + ": Writing")) << result.err;
  EXPECT_TRUE(Contains(result.err, Port(3) + ": done")) << result.err;
}

// One radio's fault fails that radio alone; the command the table gives for it, run once
// the fault is gone, leaves it as the others.
TEST_F(RadioFleetWriteTest, AFaultOnOneRadioFailsItAloneAndItsFinishingCommandFinishesIt) {
  struct Case {
    const char* fault;
    int status;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"nack@op:0x17", 1, "programming the radio failed"},
      {"store-wrong=3@op:0x17", 4, "bytes differ"},
      {"", 1, "cannot open the serial port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    for (size_t r = 0; r < kRadios; ++r) {
      radios[r]->Poke(0, before[r]);
      radios[r]->ClearFaults();
    }
    std::vector<std::string> args = WriteArgs();
    args.push_back("--force");
    const std::string missing = Path("no-such-port");
    if (*c.fault != '\0') {
      radios[2]->ApplyFault(*ParseFaultTarget(c.fault));
    } else {
      std::replace(args.begin(), args.end(), Port(2), missing);
      std::stringstream csv;
      csv << std::ifstream(values).rdbuf();
      std::string text = csv.str();
      text.replace(text.find(Port(2) + ","), Port(2).size(), missing);
      std::ofstream(Path("missing.csv")) << text;
      std::replace(args.begin(), args.end(), values, Path("missing.csv"));
    }
    const ProgramResult result = RunProgram(ZERVANE_PROGRAM, args);
    EXPECT_EQ(result.status, c.status) << result.err << result.out;
    const nlohmann::json report = Report();
    EXPECT_EQ(report["status"], c.status);
    for (size_t r = 0; r < kRadios; ++r) {
      const nlohmann::json& entry = report["radios"][r];
      if (r != 2) {
        EXPECT_EQ(entry["status"], 0) << r;
        EXPECT_EQ(Memory(r), ExpectedAfterWrite(r)) << "radio " << r;
        continue;
      }
      EXPECT_EQ(entry["status"], c.status);
      EXPECT_EQ(entry["verified"], false);
      EXPECT_TRUE(Contains(entry["message"], c.says)) << entry["message"];
      const std::string finishing = entry["finishing"];
      EXPECT_TRUE(Contains(result.out, finishing)) << result.out;
      if (*c.fault == '\0') {
        EXPECT_EQ(entry["port"], missing);
        EXPECT_EQ(Memory(2), before[2]);
        continue;
      }
      radios[2]->ClearFaults();
      const std::vector<std::string> words = ShellWords(finishing);
      ASSERT_EQ(words.front(), "zervane");
      const ProgramResult finished =
          RunProgram(ZERVANE_PROGRAM, std::vector<std::string>(words.begin() + 1, words.end()));
      EXPECT_EQ(finished.status, 0) << finishing << "\n" << finished.err;
      EXPECT_EQ(Memory(2), ExpectedAfterWrite(2));
    }
  }
}

// What can be refused is refused before any radio is sent a byte.
TEST_F(RadioFleetWriteTest, ValuesThatCannotBeUsedAreRefusedBeforeAnythingIsSent) {
  const std::string header = "port,0x8000:0:1:0\n";
  auto rows = [&](size_t count, const std::string& value) {
    std::string text = header;
    for (size_t r = 0; r < count; ++r) {
      text += Port(r) + "," + value + "\n";
    }
    return text;
  };
  struct Case {
    std::string csv;
    std::string says;
  };
  const std::vector<Case> cases = {
      {rows(3, "0102"), "has no row"},
      {rows(4, "0102") + Path("elsewhere") + ",0102\n", "is not given with --port"},
      {rows(4, "0102") + Port(1) + ",0102\n", "has a row already"},
      {rows(4, "01020304050607"), "refused"},
      {"port,0x7FFF\n" + rows(4, "01").substr(header.size()), "outside"},
      {rows(4, "0G"), "is not a hex byte"},
      {"name,0x10\n", "the first column is \"port\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    WriteValues(c.csv);
    const ProgramResult result = RunProgram(
        ZERVANE_PROGRAM, FleetArgs({"write", Path("template.srec"), "--rdk", "--values", values}));
    EXPECT_NE(result.status, 0);
    EXPECT_TRUE(Contains(result.err, c.says)) << result.err;
    EXPECT_TRUE(NothingSent());
  }
  const ProgramResult twice = RunProgram(
      ZERVANE_PROGRAM, {"write", Path("template.srec"), "--port", Port(0), "--port", Port(0)});
  EXPECT_EQ(twice.status, 2);
  EXPECT_TRUE(Contains(twice.err, "is given twice")) << twice.err;
  EXPECT_TRUE(NothingSent());
}

// read -o DIR and write --backup DIR: one S-record file per radio named after its port; a
// verify of every radio against its own file.
TEST_F(RadioFleetTest, ReadAndBackupGiveOneFilePerRadioAndVerifyChecksEach) {
  const std::string out = Path("read");
  const ProgramResult read =
      RunProgram(ZERVANE_PROGRAM, FleetArgs({"read", "--size", "0x800", "-o", out}));
  ASSERT_EQ(read.status, 0) << read.err << read.out;
  for (size_t r = 0; r < kRadios; ++r) {
    std::string name = Port(r).substr(5) + ".srec";  // "/dev/pts/3": "pts-3.srec"
    std::replace(name.begin(), name.end(), '/', '-');
    const std::string file = (fs::path(out) / name).string();
    const ImageFile saved = ReadImageFile(file, std::nullopt);
    ASSERT_EQ(saved.ranges.size(), 1u) << file;
    EXPECT_EQ(saved.ranges.front().bytes, before[r]) << file;
  }
  // The files are kept unless --force, and that is known before any radio is asked.
  const size_t frames = radios[0]->FrameCount();
  const ProgramResult again =
      RunProgram(ZERVANE_PROGRAM, FleetArgs({"read", "--size", "0x800", "-o", out}));
  EXPECT_EQ(again.status, 3) << again.err;
  EXPECT_EQ(radios[0]->FrameCount(), frames);
  // Every radio against the same file: the one that holds it matches, the others differ.
  WriteImageFile(Path("radio1.srec"), ImageFormat::kSRecord, {ImageRange{0, before[1]}});
  const ProgramResult verify = RunProgram(
      ZERVANE_PROGRAM, FleetArgs({"verify", Path("radio1.srec"), "--report", Path("report.json")}));
  EXPECT_EQ(verify.status, 4) << verify.err << verify.out;
  const nlohmann::json report = Report();
  for (size_t r = 0; r < kRadios; ++r) {
    EXPECT_EQ(report["radios"][r]["status"], r == 1 ? 0 : 4) << r;
    EXPECT_EQ(report["radios"][r]["verified"], r == 1) << r;
  }
}

// Ctrl-C during a paced write of every radio: each stops between pieces, says how far it
// got, and the command it gives finishes it.
class RadioFleetStopTest : public RadioFleetWriteTest {
 protected:
  void SetUp() override {
    options.pace = true;
    RadioFleetWriteTest::SetUp();
  }
};

TEST_F(RadioFleetStopTest, CtrlCStopsEveryRadioBetweenPiecesAndEachSaysHowFar) {
  std::vector<std::string> args = WriteArgs();
  CRunningProgram program(ZERVANE_PROGRAM, args);
  for (size_t r = 0; r < kRadios; ++r) {
    ASSERT_TRUE(radios[r]->WaitForFrames(6, 20000)) << r;
  }
  program.Signal(SIGINT);
  const ProgramResult result = program.Wait();
  EXPECT_EQ(result.status, 130) << result.err << result.out;
  const nlohmann::json report = Report();
  for (size_t r = 0; r < kRadios; ++r) {
    const nlohmann::json& entry = report["radios"][r];
    EXPECT_EQ(entry["status"], 130) << r;
    EXPECT_TRUE(Contains(entry["message"], "interrupted")) << entry["message"];
    const std::vector<std::string> words = ShellWords(entry["finishing"]);
    const ProgramResult finished =
        RunProgram(ZERVANE_PROGRAM, std::vector<std::string>(words.begin() + 1, words.end()));
    EXPECT_EQ(finished.status, 0) << entry["finishing"] << "\n" << finished.err;
    EXPECT_EQ(Memory(r), ExpectedAfterWrite(r)) << r;
  }
}

// A radio's run whose fleet went away (its event pipe broken) stops between pieces as on a
// hang-up, with the session closed, rather than being killed part way by the broken pipe.
TEST_F(RadioFleetStopTest, ARunWhoseFleetIsGoneStopsBetweenPiecesAsOnAHangUp) {
  int events[2];
  ASSERT_EQ(pipe(events), 0);
  const pid_t run = fork();
  if (run == 0) {
    close(events[0]);  // the fleet's end is the fleet's alone
    dup2(events[1], 3);
    execl(ZERVANE_PROGRAM, ZERVANE_PROGRAM, "write", Path("template.srec").c_str(), "--rdk",
          "--port", Port(0).c_str(), "--events", "3", "--quiet", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(events[1]);
  char first = 0;
  ASSERT_EQ(read(events[0], &first, 1), 1);  // the run has begun to tell its steps
  ASSERT_TRUE(radios[0]->WaitForFrames(3, 20000));
  close(events[0]);
  int status = 0;
  ASSERT_EQ(waitpid(run, &status, 0), run);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 129);
  const size_t frames = radios[0]->FrameCount();
  EXPECT_LT(frames, image.bytes.size() / 32);  // stopped part way, between pieces
}

}  // namespace
