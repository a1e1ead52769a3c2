// The zervane program run as a user runs it, against the simulated radio on a
// pseudo-terminal (and against its own "sim"), checked by its output, its exit status and
// what the radio received.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pseudo_terminal.h"
#include "radio_sim.h"
#include "support/bytes.h"
#include "support/program_run.h"
#include "support/rdk_image.h"
#include "version.h"
#include "zervane/toolkit/image_file.hpp"

// POSIX leaves it to the program to declare environ. posix_spawn gets it below so that the child
// runs in the test's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The request that closes a completed write. Its absence from the radio's log is how the tests
// tell that a write stopped early.
const Bytes kFinishFrame{0xF1, 0x10, 0xFE};

// The step of 13 is odd, so the values repeat only after 256 bytes, and bytes that land at a wrong
// nearby address show up. Seed 7 gives 7, 20, 33. Two seeds that differ give different bytes at
// every position.
Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(seed + i * 13);
  }
  return bytes;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Whether nobody holds the device: the library locks it while it has it open.
bool PortIsFree(const std::string& device) {
  // O_NONBLOCK keeps the open from waiting on the line, and O_NOCTTY keeps the device from
  // becoming the test's controlling terminal. A device that cannot be opened counts as not free.
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  // A lock held through another open of the device makes this fail at once instead of waiting. One
  // that is gained here goes away again with the close below.
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

// A section's own checksum byte, changed so that the section no longer verifies.
rdk::Image WithSectionDamaged(int section) {
  rdk::Image image = rdk::Build(rdk::EveryForm());
  // The entries follow the section numbers 1 to 3: the last byte of section 1, the byte just
  // before section 3, which ends section 2, and the byte right after the codeplug. Section 2 thus
  // takes entry 1.
  const uint32_t checksumAt[] = {image.section1Length - 1, image.section3Start - 1,
                                 image.CodeplugSize()};
  image.bytes.at(checksumAt[section - 1]) ^= 0xFF;
  return image;
}

// One write request taken apart. The defaulted comparison lets a test compare whole lists of
// writes with EXPECT_EQ.
struct WriteSeen {
  uint32_t address;
  Bytes data;
  bool operator==(const WriteSeen&) const = default;
};

// The write requests the radio received, in order.
std::vector<WriteSeen> WritesReceived(const CRadioSim& radio) {
  std::vector<WriteSeen> writes;
  for (const Bytes& frame : radio.FrameLog()) {
    const std::optional<radio::DecodedFrame> decoded = radio::DecodeFrame(frame);
    // Frames that don't decode, carry another opcode or are too short for an address are passed
    // over, so the result may be shorter than the log.
    if (decoded && decoded->opcode == 0x17 && decoded->data.size() >= 3) {
      const Bytes& data = decoded->data;
      // The first three bytes are the address, highest byte first, and the rest is the data. 00 30
      // 00 AA is one byte, AA, for address 0x003000.
      writes.push_back({uint32_t{data[0]} << 16 | uint32_t{data[1]} << 8 | data[2],
                        Bytes(data.begin() + 3, data.end())});
    }
  }
  return writes;
}

// Six digits cover the radio's 24-bit addresses in the form the program prints them: 0x40 becomes
// 0x000040.
std::string Hex6(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", value);
  return text;
}

// Holds one simulated radio on a pseudo-terminal and one folder for a test. The radio outlives the
// single program runs, so its memory and log carry over from one Run to the next. A test that
// looks at a single run calls ClearLog first.
class ZervaneProgramTest : public ::testing::Test {
 protected:
  // The radio is running before SetUp and before the test body, so SlavePath can be handed to the
  // program at once. Derived fixtures pass other options through this constructor.
  explicit ZervaneProgramTest(RadioSimOptions options = {}) : radio(std::move(options)) {
    radio.Start();
  }

  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("zervane-cli-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string FilePath(const std::string& name) const { return (folder / name).string(); }

  std::string WriteBinary(const std::string& name, const Bytes& bytes) const {
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before a program is started on it. Empty bytes still create a file, which is then empty.
    std::ofstream(FilePath(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return FilePath(name);
  }
  // S-records carry their own addresses, so a file made here is written to the radio without
  // --address, unlike one from WriteBinary.
  std::string WriteSRecords(const std::string& name, uint32_t address, const Bytes& bytes) const {
    WriteImageFile(FilePath(name), ImageFormat::kSRecord, {ImageRange{address, bytes}});
    return FilePath(name);
  }
  std::string WriteText(const std::string& name, const std::string& text) const {
    std::ofstream(FilePath(name)) << text;
    return FilePath(name);
  }

  // The program on the radio's line; the port option comes last.
  ProgramResult Run(std::vector<std::string> args) const {
    args.push_back("--port");
    args.push_back(radio.SlavePath());
    return RunProgram(ZERVANE_PROGRAM, args);
  }

  bool FinishSent() const {
    // Looks at the whole log, so a closing request from an earlier run counts as well unless the
    // log was cleared in between.
    for (const Bytes& frame : radio.FrameLog()) {
      if (frame == kFinishFrame) {
        return true;
      }
    }
    return false;
  }

  CRadioSim radio;
  fs::path folder;
};

TEST_F(ZervaneProgramTest, WriteThenReadBackGivesTheSameBytes) {
  struct Case {
    const char* name;
    bool srecord;
    uint32_t address;
    Bytes image;
    std::vector<std::string> writeOptions;
    std::vector<std::string> readOptions;
  };
  const Bytes plain = Pattern(200, 7);
  const rdk::Image fixture = rdk::Build(rdk::EveryForm());
  // Programming an RDK image ends with a 0 written to its trailer byte.
  Bytes rdkImage = fixture.bytes;
  rdkImage[fixture.trailerAddress] = 0;
  // A binary file has no address of its own: it goes to 0 unless --address says otherwise. The
  // S-record case gives no address for the write but has to name it for the read, which has no
  // file to take it from.
  const Case cases[] = {
      {"binary at 0", false, 0, plain, {}, {"--size", "200"}},
      {"binary at --address",
       false,
       0x4000,
       plain,
       {"--address", "0x4000"},
       {"--size", "200", "--address", "0x4000"}},
      {"S-record at its own address", true, 0x2000, plain, {}, {"--size", "200", "-a", "0x2000"}},
      {"RDK S-record", true, 0, fixture.bytes, {"--rdk"}, {"--rdk"}},
  };
  for (const Case& c : cases) {
    const std::string file = c.srecord ? WriteSRecords("image.srec", c.address, c.image)
                                       : WriteBinary("image.bin", c.image);
    // --verify stands at index 2, ahead of the case's own options. The end of the loop relies on
    // that place to take it out again.
    std::vector<std::string> write{"write", file, "--verify"};
    write.insert(write.end(), c.writeOptions.begin(), c.writeOptions.end());
    // The cases share back.srec, so from the second one on the read has to replace an existing
    // file.
    std::vector<std::string> read{"read", "-o", FilePath("back.srec"), "--force"};
    read.insert(read.end(), c.readOptions.begin(), c.readOptions.end());

    const ProgramResult written = Run(write);
    const ProgramResult readBack = Run(read);

    EXPECT_EQ(written.status, 0) << c.name << "\n" << written.err;
    EXPECT_TRUE(Contains(written.out, "verified")) << c.name << "\n" << written.out;
    // Only the RDK case changes what it is given, in its trailer byte. The other images have to be
    // in the radio exactly as they are in the file.
    const Bytes& stored = c.writeOptions == std::vector<std::string>{"--rdk"} ? rdkImage : c.image;
    EXPECT_EQ(radio.Peek(c.address, c.image.size()), stored) << c.name;
    ASSERT_EQ(readBack.status, 0) << c.name << "\n" << readBack.err;
    const ImageFile back = ReadImageFile(FilePath("back.srec"), std::nullopt);
    // Without exactly one range the indexing below would read a missing element or check just part
    // of the data, so this one is an ASSERT.
    ASSERT_EQ(back.ranges.size(), 1u) << c.name;
    EXPECT_EQ(back.ranges[0].address, c.address) << c.name;
    EXPECT_EQ(back.ranges[0].bytes, stored) << c.name;
    // Turns the write command into the matching verify: the command word is exchanged and --verify
    // dropped, while file and options stay. For the RDK case it has to pass with the trailer byte
    // at 0 in the radio.
    write[0] = "verify";
    write.erase(write.begin() + 2);  // --verify
    const ProgramResult verified = Run(write);
    EXPECT_EQ(verified.status, 0) << c.name << "\n" << verified.err;
  }
}

TEST_F(ZervaneProgramTest, AnRdkImageReadBackHasItsChecksumsCheckedAndShown) {
  const rdk::Image image = rdk::Build(rdk::EveryForm());
  radio.Poke(0, image.bytes);
  // Adding 1 makes the checksum of section 1 wrong whatever its value was, since even FF wraps
  // round to 00. Section 2 is untouched and has to be reported as right.
  radio.Poke(image.section1Length - 1,
             {static_cast<uint8_t>(image.bytes[image.section1Length - 1] + 1)});

  const ProgramResult result = Run({"read", "--rdk", "-o", FilePath("back.srec")});

  // The file is saved all the same, and the status tells a script.
  EXPECT_EQ(result.status, 4) << result.err;
  EXPECT_TRUE(fs::exists(FilePath("back.srec")));
  EXPECT_TRUE(Contains(result.err, "wrong section checksums")) << result.err;
  EXPECT_TRUE(Contains(result.out, "section 1 WRONG")) << result.out;
  EXPECT_TRUE(Contains(result.out, "section 2 right")) << result.out;
  // The saved file holds the radio's bytes as they were, wrong checksum included, so info on it
  // comes to the same status 4 without a radio.
  const ProgramResult info = RunProgram(ZERVANE_PROGRAM, {"info", FilePath("back.srec"), "--rdk"});
  EXPECT_EQ(info.status, 4) << info.err;
  EXPECT_TRUE(Contains(info.err, "has wrong section checksums")) << info.err;
}

TEST_F(ZervaneProgramTest, TheChecksumQuestionIsAnsweredNoWithoutTerminalOrFlagAndYesWithYes) {
  struct Case {
    std::vector<std::string> answer;
    int status;
    bool written;
  };
  for (int section = 1; section <= 3; ++section) {
    const std::string file = WriteBinary("bad.bin", WithSectionDamaged(section).bytes);
    // No answer and --no have to end alike, with status 3 and nothing written. --yes comes last,
    // when the two refusals have been seen with the same file.
    for (const Case& c : {Case{{}, 3, false}, Case{{"--no"}, 3, false}, Case{{"--yes"}, 0, true}}) {
      radio.ClearLog();
      std::vector<std::string> args{"write", file, "--rdk"};
      args.insert(args.end(), c.answer.begin(), c.answer.end());

      const ProgramResult result = Run(args);

      EXPECT_EQ(result.status, c.status) << "section " << section << "\n" << result.err;
      // The question's text is expected even where a flag answers it. The [y/N] prompt is left out
      // here, because the test on a terminal expects it just when somebody is really asked.
      EXPECT_TRUE(Contains(result.err, "Codeplug image has checksum error, program anyway?"))
          << "section " << section << "\n"
          << result.err;
      // An empty log means that the refusal came before the first request, not merely before the
      // first write.
      EXPECT_EQ(radio.FrameLog().empty(), !c.written) << "section " << section;
    }
  }
}

// The program on a terminal of its own (standard input, output and error), as a person runs it.
ProgramResult RunOnTerminal(CPseudoTerminal& terminal, const std::vector<std::string>& args,
                            const std::string& waitFor, const std::string& typed) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child opens the terminal as descriptor 0, and the two dup2 steps then make 1 and 2 copies
  // of it. They depend on this order, as 0 has to be open first.
  posix_spawn_file_actions_addopen(&actions, 0, terminal.SlavePath().c_str(), O_RDWR | O_NOCTTY, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  // posix_spawn wants pointers to non-const characters but doesn't change them. The pointers lead
  // into args, which the caller keeps alive through the call, and the list has to end with a null
  // pointer.
  std::vector<char*> argv{const_cast<char*>(ZERVANE_PROGRAM)};
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, ZERVANE_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ProgramResult result;
  if (spawned != 0) {
    return result;
  }
  bool answered = false;
  int status = 0;
  // waitpid gives 0 while the child runs. quiet counts reads in a row that brought nothing and
  // goes back to 0 on output, so a child that keeps talking is not cut off, while one that is
  // silent for 100 reads ends the loop.
  for (int quiet = 0; waitpid(pid, &status, WNOHANG) == 0 && quiet < 100;) {
    uint8_t buffer[512];
    const size_t got = terminal.ReadSome(buffer, sizeof buffer, 100);
    quiet = got == 0 ? quiet + 1 : 0;
    result.out.append(reinterpret_cast<const char*>(buffer), got);
    // The answer is typed once, after the question has appeared in the output gathered so far,
    // which also finds a question split over two reads. If the write fails, answered stays false
    // and the next pass tries again.
    if (!answered && Contains(result.out, waitFor)) {
      answered = terminal.WriteAll(reinterpret_cast<const uint8_t*>(typed.data()), typed.size());
    }
  }
  // A child collected by the loop makes this call fail with -1 and leaves status alone. A result
  // of 0 means that it still runs after the silence, so it is killed and then waited for, which
  // leaves no zombie behind.
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // A death by signal is given as a shell gives it, 128 plus the signal's number: SIGKILL, which
  // is 9, comes out as 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

TEST_F(ZervaneProgramTest, TheChecksumQuestionIsAskedOnTheTerminalUnlessYesOrNoAnswersIt) {
  const std::string file = WriteBinary("bad.bin", WithSectionDamaged(1).bytes);
  struct Case {
    const char* answer;
    const char* typed;  // when asked; a flag that answers must keep the question from being asked
    bool asked;
    bool written;
  };
  // With a flag, the typed text says the opposite of it. If the program read the terminal in spite
  // of the flag, the status and the log would come out the other way round.
  const Case cases[] = {
      {nullptr, "n\n", true, false},
      {nullptr, "y\n", true, true},
      {"--no", "y\n", false, false},
      {"--yes", "n\n", false, true},
  };
  for (const Case& c : cases) {
    radio.ClearLog();
    // A new terminal for each case, so that typed text left unread by one run is not waiting for
    // the next.
    CPseudoTerminal terminal;
    std::vector<std::string> args{"write", file, "--rdk", "--port", radio.SlavePath()};
    if (c.answer != nullptr) {
      args.push_back(c.answer);
    }

    const ProgramResult result = RunOnTerminal(terminal, args, "program anyway? [y/N] ", c.typed);

    const std::string name = c.answer != nullptr ? c.answer : c.typed;
    EXPECT_EQ(result.status, c.written ? 0 : 3) << name << "\n" << result.out;
    EXPECT_EQ(Contains(result.out, "[y/N]"), c.asked) << name << "\n" << result.out;
    EXPECT_EQ(radio.FrameLog().empty(), !c.written) << name << "\n" << result.out;
  }
}

TEST_F(ZervaneProgramTest, BackupSavesWhatTheWriteReplacesAndWritesItBack) {
  const Bytes before = Pattern(96, 40);
  // The old and the new bytes come from different seeds, so the later comparison with before shows
  // both that the write changed the radio and that the backup undid it.
  radio.Poke(0x3000, before);
  const std::string file = WriteBinary("image.bin", Pattern(96, 1));

  const ProgramResult written =
      Run({"write", file, "--address", "0x3000", "--backup", FilePath("before.srec")});
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_NE(radio.Peek(0x3000, 96), before);
  // No address is given: the backup is an S-record file and carries 0x3000 itself.
  const ProgramResult restored = Run({"write", FilePath("before.srec")});

  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(radio.Peek(0x3000, 96), before);
}

// An RDK image with a count record and then a record far past its end: the record is read,
// not dropped at the count record, and edit refuses the file as more than one range instead
// of writing it out without that record.
TEST(ZervaneFileTest, EditRefusesAnRdkFileWithARecordAfterACountRecord) {
  const rdk::Image image = rdk::Build(rdk::EveryForm());
  const fs::path folder = fs::temp_directory_path() / ("zervane-s5-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string plain = (folder / "plain.srec").string();
  WriteImageFile(plain, ImageFormat::kSRecord, {ImageRange{0, image.bytes}});
  std::ostringstream text;
  text << std::ifstream(plain, std::ios::binary).rdbuf();
  std::string records = text.str();
  // The file written by WriteImageFile ends without a line feed after the terminator, so the last
  // line feed is the one before it. Cutting there leaves whole lines to which more records can be
  // added.
  records.erase(records.rfind('\n') + 1);  // the terminator
  // One line feed stands for one data record, which gives the number that the count record has to
  // state.
  const auto count = static_cast<unsigned>(std::count(records.begin(), records.end(), '\n'));
  char counted[16];
  // The count record is 03, the count in two bytes, and the complement of their sum. A count of 1
  // gives 03+00+01 = 04 and so S5030001FB.
  std::snprintf(counted, sizeof counted, "S503%04X%02X\n", count,
                ~(3 + (count >> 8) + (count & 0xFF)) & 0xFF);
  const std::string file = (folder / "counted.srec").string();
  // The added record holds two bytes at 0x8000, beyond the image. Its sum is 05+80+00+AA+BB = 1EA,
  // and the complement of EA is 15. It stands before the terminator, so it belongs to the file.
  std::ofstream(file, std::ios::binary) << records << counted << "S1058000AABB15\nS9030000FC\n";
  const std::string edited = (folder / "edited.srec").string();

  const ProgramResult info = RunProgram(ZERVANE_PROGRAM, {"info", file});
  const ProgramResult edit =
      RunProgram(ZERVANE_PROGRAM, {"edit", file, "--field", "0x8001:0:2:0=0A0B", "-o", edited});

  EXPECT_EQ(info.status, 0) << info.err;
  // This line shows that the record after the count was read. With two separate ranges the file no
  // longer passes for an RDK image, so info doesn't call it one.
  EXPECT_NE(info.out.find("0x008000-0x008001  2 bytes"), std::string::npos) << info.out;
  EXPECT_EQ(info.out.find("RDK codeplug"), std::string::npos) << info.out;
  EXPECT_EQ(edit.status, 3) << edit.err;
  EXPECT_NE(edit.err.find("is not an RDK codeplug image: its bytes lie in 2 ranges"),
            std::string::npos)
      << edit.err;
  EXPECT_FALSE(fs::exists(edited));
  fs::remove_all(folder);
}

TEST(ZervaneFileTest, InfoAndEditShowAndKeepTheLayoutOfAnRdkImage) {
  const rdk::Image image = rdk::Build(rdk::EveryForm());
  const fs::path folder = fs::temp_directory_path() / ("zervane-edit-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string file = (folder / "radio.srec").string();
  const std::string edited = (folder / "edited.srec").string();
  WriteImageFile(file, ImageFormat::kSRecord, {ImageRange{0, image.bytes}});
  // BlockAt finds the block at the address of the second fixed block. Its dataBytes are addresses
  // within the image that the layout allows to be edited, which is why --set may name one.
  const rdk::Block& block = image.BlockAt(image.fixedBlocks[1]);
  char set[32];
  std::snprintf(set, sizeof set, "0x%X=5A", block.dataBytes[1]);

  const ProgramResult info = RunProgram(ZERVANE_PROGRAM, {"info", file, "--rdk", "--json"});
  const ProgramResult text = RunProgram(ZERVANE_PROGRAM, {"info", file, "--rdk"});
  const ProgramResult edit = RunProgram(
      ZERVANE_PROGRAM, {"edit", file, "--set", set, "--field", "0x8001:0:2:0=0A0B", "-o", edited});
  // Runs on the output of the edit before it, so the order of these runs matters. The first info
  // has to see the file as it was built.
  const ProgramResult after = RunProgram(ZERVANE_PROGRAM, {"info", edited, "--rdk", "--json"});
  const ProgramResult refused = RunProgram(
      ZERVANE_PROGRAM, {"edit", file, "--set", "0x0=00", "-o", (folder / "no.srec").string()});

  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(nlohmann::json::parse(info.out)["rdkCodeplug"].get<bool>());
  const nlohmann::json layout = nlohmann::json::parse(info.out)["rdk"];
  EXPECT_EQ(layout["layout"]["section2Start"], image.section2Start);
  EXPECT_EQ(layout["layout"]["section3Start"], image.section3Start);
  EXPECT_EQ(layout["layout"]["directoryCount"], image.directory.size());
  // The program's list is compared by position, so it has to give the fixed blocks in the order in
  // which the image was built.
  for (size_t i = 0; i < image.fixedBlocks.size(); ++i) {
    EXPECT_EQ(layout["fixedBlocks"][i]["block"]["address"], image.fixedBlocks[i]);
    EXPECT_EQ(layout["fixedBlocks"][i]["block"]["size"],
              image.BlockAt(image.fixedBlocks[i]).declaredSize);
  }
  EXPECT_EQ(layout["readOnlyArea"]["address"], image.readOnlyOffset);
  EXPECT_TRUE(layout["checksumsRight"].get<bool>());
  // Every block's header form and list count, in both forms: a short header holds one list.
  std::vector<nlohmann::json> shown;
  // Blocks are reached by two ways, and an entry without a block is shown as null. Collecting both
  // lists first lets the loop below look up a block by address without knowing where it hangs.
  for (const char* part : {"fixedBlocks", "directory"}) {
    for (const nlohmann::json& entry : layout[part]) {
      if (!entry["block"].is_null()) {
        shown.push_back(entry["block"]);
      }
    }
  }
  ASSERT_EQ(text.status, 0) << text.err;
  for (const rdk::Block& expected : image.blocks) {
    // For a short header the list count is taken as 1, whatever the spec holds.
    const size_t lists = expected.spec.longHeader ? expected.spec.listCounts.size() : 1;
    // "long" is padded to the width of "short", as the program lines up its columns. The line
    // searched for below is exact, spaces included.
    const std::string form = expected.spec.longHeader ? "long " : "short";
    bool found = false;
    for (const nlohmann::json& entry : shown) {
      if (entry["address"] == expected.address) {
        found = true;
        EXPECT_EQ(entry["header"], expected.spec.longHeader ? "long" : "short");
        EXPECT_EQ(entry["lists"], lists) << Hex6(expected.address);
      }
    }
    // Without this check a block missing from the JSON would go unnoticed, because the comparisons
    // inside the loop would simply not run.
    EXPECT_TRUE(found) << Hex6(expected.address);
    const std::string line = Hex6(expected.address) + "  " + form + " header  " +
                             std::to_string(lists) + (lists == 1 ? " list x " : " lists x ");
    EXPECT_TRUE(Contains(text.out, line)) << line << "\n" << text.out;
  }

  ASSERT_EQ(edit.status, 0) << edit.err;
  ASSERT_EQ(after.status, 0) << after.err;
  // The edit changed bytes that the checksums cover, so they can be right only because edit worked
  // them out anew.
  EXPECT_TRUE(nlohmann::json::parse(after.out)["rdk"]["checksumsRight"].get<bool>());
  const ImageFile changed = ReadImageFile(edited, std::nullopt);
  EXPECT_EQ(changed.ranges[0].bytes[block.dataBytes[1]], 0x5A);
  EXPECT_NE(changed.ranges[0].bytes, image.bytes);

  EXPECT_EQ(refused.status, 3);
  EXPECT_TRUE(Contains(refused.err, "the layout keeps that byte from edits")) << refused.err;
  EXPECT_FALSE(fs::exists(folder / "no.srec"));
  fs::remove_all(folder);
}

// One S1 record: count, 16-bit address, data, and the complement of their sum.
std::string S1Record(uint16_t address, const Bytes& data) {
  // The count covers the two address bytes, the data and the checksum, hence 3 more than the data.
  // It has to fit in one byte, so data may hold at most 252 bytes.
  Bytes fields{static_cast<uint8_t>(data.size() + 3), static_cast<uint8_t>(address >> 8),
               static_cast<uint8_t>(address)};
  fields.insert(fields.end(), data.begin(), data.end());
  uint8_t sum = 0;
  std::string line = "S1";
  for (uint8_t byte : fields) {
    // The sum is kept to its low 8 bits. For 01 02 03 at address 0 the fields 06 00 00 01 02 03
    // add up to 0C, and the record ends in F3.
    sum = static_cast<uint8_t>(sum + byte);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    line += hex;
  }
  char hex[4];
  std::snprintf(hex, sizeof hex, "%02X\n", static_cast<uint8_t>(~sum));
  return line + hex;
}

TEST_F(ZervaneProgramTest, AFileWriteSendsEveryRecordWhereItBelongsAndThenTheClosingRequest) {
  const Bytes first = Pattern(16, 1);
  const Bytes second = Pattern(5, 60);
  const Bytes apart = Pattern(9, 90);
  // The first record ends at 0x100F and the second begins at 0x1010, so they join into 21 bytes.
  // The third leaves a gap from 0x1015 up to 0x3000.
  const std::string gapped =
      WriteText("gapped.srec", S1Record(0x1000, first) + S1Record(0x1010, second) +
                                   S1Record(0x3000, apart) + "S9030000FC\n");
  const Bytes whole = Pattern(40, 3);
  const std::string contiguous = WriteSRecords("whole.srec", 0x2000, whole);

  const ProgramResult gappedWrite = Run({"write", gapped});
  // What the first write left in the log is copied out here, because the log is cleared before the
  // second write.
  const std::vector<WriteSeen> gappedWrites = WritesReceived(radio);
  const Bytes gappedLast = radio.FrameLog().back();
  const Bytes gap = radio.Peek(0x1015, 0x3000 - 0x1015);
  radio.ClearLog();
  const ProgramResult contiguousWrite = Run({"write", contiguous});

  ASSERT_EQ(gappedWrite.status, 0) << gappedWrite.err;
  // Each run of records at its own address, records that follow on joined into one piece;
  // the gap is left as it was.
  Bytes joined = first;
  joined.insert(joined.end(), second.begin(), second.end());
  const std::vector<WriteSeen> runs{{0x1000, joined}, {0x3000, apart}};
  EXPECT_EQ(gappedWrites, runs);
  // Memory that nobody has written reads as 0xFF in the simulated radio, so a fill of the gap with
  // any other value would show.
  EXPECT_TRUE(gap == Bytes(0x3000 - 0x1015, 0xFF));
  EXPECT_EQ(gappedLast, kFinishFrame);
  ASSERT_EQ(contiguousWrite.status, 0) << contiguousWrite.err;
  EXPECT_EQ(radio.Peek(0x2000, whole.size()), whole);
  EXPECT_EQ(radio.FrameLog().back(), kFinishFrame);
}

TEST_F(ZervaneProgramTest, AnEditSection3CannotKeepIsSaidBeforeWritingAndInfoExplainsIt) {
  enum class Where { kSection3Record, kLastByte, kSection1Record };
  struct Case {
    const char* name;
    bool section3Checksum;
    Where where;
    bool breaksSection3;
  };
  // An edit breaks section 3 only when two things meet: the byte lies in that section, and the
  // section has no checksum that could be worked out again. The last two cases take away one of
  // them each.
  const Case cases[] = {
      {"section 3 record, no checksum", false, Where::kSection3Record, true},
      {"the image's last byte, no checksum", false, Where::kLastByte, true},
      {"section 3 record with its checksum", true, Where::kSection3Record, false},
      {"section 1 record, no section 3 checksum", false, Where::kSection1Record, false},
  };
  for (const Case& c : cases) {
    rdk::ImageSpec spec = rdk::EveryForm();
    spec.section3Checksum = c.section3Checksum;
    const rdk::Image image = rdk::Build(spec);
    // The last byte of the image is the starting choice, and the kLastByte case keeps it because
    // the condition in the loop is false for every block.
    uint32_t address = static_cast<uint32_t>(image.bytes.size() - 1);
    for (const rdk::Block& block : image.blocks) {
      const bool inSection3 = block.address >= image.section3Start;
      // Takes the first block on the wanted side of section3Start: at or after it for a section 3
      // record, before it for the other kind.
      if (c.where != Where::kLastByte && inSection3 == (c.where == Where::kSection3Record)) {
        address = block.dataBytes.at(0);
        break;
      }
    }
    // Flipping all bits makes sure that the edit changes something. Setting the same value again
    // would leave the section as valid as before.
    const uint8_t value = image.bytes[address] ^ 0xFF;
    char set[32];
    std::snprintf(set, sizeof set, "0x%X=%02X", address, value);
    const std::string file = WriteSRecords("radio.srec", 0, image.bytes);
    // The case's position in the table goes into the name, so the outputs don't collide and edit
    // needs no --force.
    const std::string edited = FilePath(std::to_string(&c - cases) + "-edited.srec");

    const ProgramResult edit =
        RunProgram(ZERVANE_PROGRAM, {"edit", file, "--set", set, "-o", edited});
    const ProgramResult text = RunProgram(ZERVANE_PROGRAM, {"info", edited, "--rdk"});
    const ProgramResult json = RunProgram(ZERVANE_PROGRAM, {"info", edited, "--rdk", "--json"});

    ASSERT_EQ(edit.status, 0) << c.name << "\n" << edit.err;
    EXPECT_EQ(ReadImageFile(edited, std::nullopt).ranges[0].bytes.at(address), value) << c.name;
    // The edit still ends with status 0 and writes the file. The warning has to appear just in the
    // cases that break the section, so both a missing and a needless one fail the test.
    EXPECT_EQ(Contains(edit.err, "zervane: warning: " + edited + " will no longer verify: "),
              c.breaksSection3)
        << c.name << "\n"
        << edit.err;
    const std::string why = "section 3 carries no checksum (the flag in its header is clear)";
    EXPECT_EQ(Contains(edit.err, why), c.breaksSection3) << c.name << "\n" << edit.err;
    EXPECT_EQ(Contains(text.out, "\n  " + why), c.breaksSection3) << c.name << "\n" << text.out;
    // The sections are listed in order, so index 2 is section 3. The note is present only together
    // with a wrong result.
    const nlohmann::json section3 = nlohmann::json::parse(json.out)["rdk"]["checksums"][2];
    EXPECT_EQ(section3["right"], !c.breaksSection3) << c.name;
    EXPECT_EQ(section3.contains("note"), c.breaksSection3) << c.name;
  }
}

TEST_F(ZervaneProgramTest, VerifyAfterWritingCatchesAByteTheRadioStoredWrong) {
  // The second write follows the test-mode request.
  for (const std::string& file : {WriteBinary("image.bin", Pattern(128, 1)),
                                  WriteSRecords("image.srec", 0, Pattern(128, 1))}) {
    radio.ClearLog();
    // Frames are numbered from 0, so FrameCount() is the next one, the test-mode request, and 2
    // further on is the second write. Pieces are 32 bytes long, so byte 5 of the second is 32 + 5
    // = 37, the 0x000025 expected below.
    radio.ScheduleFault(radio.FrameCount() + 2, {.kind = FaultKind::kStoreWrong, .byteIndex = 5});

    const ProgramResult result = Run({"write", file, "--verify"});

    EXPECT_EQ(result.status, 4) << result.err;
    EXPECT_TRUE(Contains(result.err, "1 of 128 bytes differ")) << result.err;
    EXPECT_TRUE(Contains(result.err, "0x000025: expected")) << result.err;
    // A write that fails its verification must not be closed as if it had gone well, and the port
    // has to be released all the same.
    EXPECT_FALSE(FinishSent());
    EXPECT_TRUE(PortIsFree(radio.SlavePath()));
  }
}

TEST_F(ZervaneProgramTest, VerifyListsTheFirstDifferencesAndEndsWithStatus4) {
  const Bytes image = Pattern(64, 3);
  const std::string file = WriteSRecords("image.srec", 0x1000, image);
  Bytes altered = image;
  // The two changed bytes lie at 0x1000 + 10 = 0x00100A and 0x1000 + 40 = 0x001028, the addresses
  // looked for in the message.
  altered[10] ^= 0xFF;
  altered[40] ^= 0x01;
  radio.Poke(0x1000, altered);

  const ProgramResult result = Run({"verify", file});

  EXPECT_EQ(result.status, 4);
  EXPECT_TRUE(Contains(result.err, "2 of 64 bytes differ")) << result.err;
  EXPECT_TRUE(Contains(result.err, "0x00100A")) << result.err;
  EXPECT_TRUE(Contains(result.err, "0x001028")) << result.err;
}

TEST_F(ZervaneProgramTest, EveryFailureEndsWithItsExitStatusAndSaysWhy) {
  const std::string good = WriteBinary("image.bin", Pattern(40, 9));
  // The second line has a Z as its 12th character, after S1, 06, 0003, 04 and a 0, which gives the
  // position 2:12 expected below.
  const std::string bad = WriteText("bad.srec", "S1060000010203F3\nS1060003040Z06E7\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // The statuses fall into groups: 2 for a command line that makes no sense, 3 for a file that
  // cannot be used, 1 for a radio or a port that fails. 0x1000000 is one past the last 24-bit
  // address, and the huge file is one byte over 256 KiB = 262144.
  const Case cases[] = {
      {"unknown option",
       {"write", good, "--bogus", "--port", "sim"},
       2,
       "zervane: unknown option --bogus for write; its options are --help, --port,"},
      {"no command", {}, 2, "zervane: a command is needed: write, read, verify, info"},
      {"unknown command", {"bogus"}, 2, "zervane: unknown command bogus; the commands are write"},
      {"bad address", {"write", good, "--port", "sim", "--address", "0x1000000"}, 2, "--address"},
      {"missing file", {"write", FilePath("none.bin"), "--port", "sim"}, 3, "No such file"},
      {"empty file", {"write", WriteBinary("empty.bin", {}), "--port", "sim"}, 3, "is empty"},
      {"folder", {"info", folder.string()}, 3, "is a folder, not a codeplug file"},
      {"text", {"info", WriteText("notes.txt", "radio notes\n")}, 3, "--format bin takes it"},
      {"data after the end",
       {"info", WriteText("end.srec", "S1060000010203F3\nS9030000FC\nS1060003040506E7\n")},
       3,
       "end.srec:3:1: not a valid S-record file: a data record after the terminator"},
      {"nothing to read", {"read", "--port", "sim", "--size", "0", "-o", good}, 2, "--size 0"},
      {"bad fault", {"status", "--port", "sim", "--sim-fault", "nack"}, 2, "not a fault"},
      {"fault off sim", {"status", "--port", "COM1", "--sim-fault", "nack@0"}, 2, "--port sim"},
      {"refusing sim",
       {"status", "--port", "sim", "--sim-fault", "nack@op:0x23"},
       1,
       "zervane: the radio refused the request"},
      {"bad S-record", {"write", bad, "--port", "sim"}, 3, "bad.srec:2:12: not a valid S-record"},
      {"missing port", {"write", good, "--port", "/dev/zervane-no-such-port"}, 1, "does not exist"},
      {"not a port",
       {"status", "--port", "/dev/null"},
       1,
       "/dev/null is a special file of the system, not a serial port"},
      {"too large for a codeplug",
       {"info", WriteBinary("huge.bin", Bytes(256 * 1024 + 1, 0)), "--rdk"},
       3,
       "holds 262145 bytes: 256 KiB is the largest codeplug"},
      {"output is the simulated radio's memory",
       {"read", "--port", "sim:" + good, "--size", "16", "-o", good, "--force"},
       3,
       "image.bin is also the file read: write the output to another file"},
  };
  for (const Case& c : cases) {
    // The program is started directly and not through Run, since the cases bring their own port or
    // are about having none.
    const ProgramResult result = RunProgram(ZERVANE_PROGRAM, c.args);
    EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.err;
    EXPECT_TRUE(Contains(result.err, c.says)) << c.name << "\n" << result.err;
  }
}

TEST_F(ZervaneProgramTest, StandardInputAndPipesAreReadWholeAndCountRecordsChecked) {
  // As srec_cat writes it: a header, the data, a count of the data records, the terminator.
  const std::string file =
      WriteText("counted.srec", "S00600004844521B\nS1060000010203F3\nS5030001FB\nS9030000FC\n");
  const std::string program = ZERVANE_PROGRAM;
  for (const std::string& command :
       {program + " info - <" + file, "cat " + file + " | " + program + " info /dev/stdin",
        program + " info " + file}) {
    const ProgramResult result = RunProgram("/bin/sh", {"-c", command});
    EXPECT_EQ(result.status, 0) << command << "\n" << result.err;
    // The header and the count record are not counted: there is one data record, as the S5 record
    // states.
    EXPECT_TRUE(Contains(result.out, "3 bytes in 1 record\n")) << command << "\n" << result.out;
  }
}

TEST_F(ZervaneProgramTest, StandardOutputIsWrittenThroughNeverReplacedOrCutShort) {
  const std::string log = WriteText("log.txt", "before\n");
  const std::string program = ZERVANE_PROGRAM;
  // Sixteen FF bytes at address 0: the count is 16 + 3 = 13 hex, the sum 13 + FF0 = 1003 hex, and
  // the complement of 03 is FC. No line feed follows the terminator, so two outputs in a row join
  // directly.
  const std::string erased = "S1130000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC\nS9030000FC";
  for (const char* output : {"-", "/dev/stdout"}) {
    const ProgramResult result = RunProgram(
        "/bin/sh", {"-c", program + " read --port sim --size 16 -o " + output + " >>" + log});
    EXPECT_EQ(result.status, 0) << output << "\n" << result.err;
    // The summary goes to standard error here, because standard output carries the image itself
    // and a line of text would spoil it.
    EXPECT_TRUE(Contains(result.err, "Read 16 bytes")) << output << "\n" << result.err;
  }
  std::ifstream in(log, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "before\n" + erased + erased);
  // Putting a finished file in place of the output by its name would have replaced this link,
  // which the whole system shares.
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}

// --sim-save is an output as -o and --backup are: never an input (the simulated radio's own
// memory file included) or another output, kept unless --force, refused before the radio is
// touched, and a save that fails fails the command.
TEST_F(ZervaneProgramTest, TheSimulatedRadiosSavedMemoryIsAnOutputLikeAnyOther) {
  const std::string codeplug = WriteSRecords("dA.srec", 0x100, Pattern(40, 7));
  const std::string kept = WriteText("kept.srec", "mine\n");
  const std::string backup = FilePath("b1.srec");
  const std::string read = FilePath("o1.srec");
  struct Case {
    std::vector<std::string> args;
    const char* says;
    bool radioTouched;
  };
  // The second case shows that --force replaces an old output but doesn't allow an output that is
  // also an input. /dev/full takes the open and refuses the data, so that save fails after the
  // radio has been used.
  const Case cases[] = {
      {{"verify", codeplug, "--port", "sim", "--sim-save", codeplug},
       "is also the file read",
       false},
      {{"status", "--port", "sim:" + codeplug, "--sim-save", codeplug, "--force"},
       "is also the file read",
       false},
      {{"write", codeplug, "--port", "sim", "--backup", backup, "--sim-save", backup},
       "is also another output",
       false},
      {{"read", "--port", "sim", "--size", "16", "-o", read, "--sim-save", read},
       "is also another output",
       false},
      {{"status", "--port", "sim", "--sim-save", kept}, "exists: --force replaces it", false},
      {{"status", "--port", "sim", "--sim-save", "/dev/full"}, "No space left on device", true},
  };
  // Taken by value, since an argument is added to the case.
  for (Case c : cases) {
    const std::string command = c.args[0] + " " + c.args[1] + " ... " + c.args.back();
    c.args.push_back("--trace");
    const ProgramResult result = RunProgram(ZERVANE_PROGRAM, c.args);
    EXPECT_EQ(result.status, 3) << command << "\n" << result.err;
    EXPECT_TRUE(Contains(result.err, c.says)) << command << "\n" << result.err;
    // --trace reports the frames sent, so " sent " in the error text tells whether the radio was
    // reached before the command failed.
    EXPECT_EQ(Contains(result.err, " sent "), c.radioTouched) << command << "\n" << result.err;
  }
  // The refused commands left no mark: the input still holds its bytes, and neither the backup nor
  // the read was begun as a file.
  EXPECT_EQ(ReadImageFile(codeplug, std::nullopt).ranges.at(0).bytes, Pattern(40, 7));
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_FALSE(fs::exists(read));

  const ProgramResult forced = RunProgram(
      ZERVANE_PROGRAM, {"status", "--port", "sim:" + codeplug, "--sim-save", kept, "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  // The saved memory begins at address 0, so the codeplug's first byte is found at index 0x100.
  EXPECT_EQ(ReadImageFile(kept, std::nullopt).ranges.at(0).bytes.at(0x100), Pattern(40, 7)[0]);
}

// The program as a user other than root, whom a read-only file stops: as this user when the
// tests are not root, else as nobody in a folder of its own.
ProgramResult RunAsUser(const fs::path& folder, const std::vector<std::string>& args) {
  // Root gets past the permission bits, so a read-only file would not stand in its way and the
  // test would prove nothing.
  if (geteuid() != 0) {
    return RunProgram(ZERVANE_PROGRAM, args);
  }
  // The folder belongs to root here, and the other user needs write access to it to create and
  // replace files.
  fs::permissions(folder, fs::perms::all);
  std::vector<std::string> asNobody = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                       ZERVANE_PROGRAM};
  asNobody.insert(asNobody.end(), args.begin(), args.end());
  return RunProgram("/usr/bin/setpriv", asNobody);
}

TEST_F(ZervaneProgramTest, AReadOnlyOutputIsReplacedWithForceAndStaysReadOnly) {
  const std::string output = FilePath("ro.srec");
  const ProgramResult made =
      RunAsUser(folder, {"read", "--port", "sim", "--size", "64", "-o", output, "--quiet"});
  // The first file has to be made by the same user as the second run, so that it belongs to the
  // one who replaces it.
  ASSERT_EQ(made.status, 0) << made.err;
  fs::permissions(output, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  const ProgramResult result = RunAsUser(
      folder, {"read", "--port", "sim", "--size", "1024", "-o", output, "--force", "--quiet"});

  EXPECT_EQ(result.status, 0) << result.err;
  // A different size from the first run shows that the content is new: 1024 bytes of blank memory
  // in place of 64.
  EXPECT_EQ(ReadImageFile(output, std::nullopt).ranges[0].bytes, Bytes(1024, 0xFF));
  EXPECT_EQ(fs::status(output).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // One entry means that the output is the only file left and that no intermediate file was
  // forgotten beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
}

TEST_F(ZervaneProgramTest, AWriteReachingPastTheRadiosLastAddressSendsNothing) {
  // 16 bytes more than fit below 0x1000000, which would wrap round to the bottom of the
  // radio's memory.
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  // 0xFFFF00 + 272 is 0x1000010, 16 past the end of the radio's addresses. The binary below
  // reaches as far: 32 bytes from 0xFFFFF0, where 16 fit.
  const std::string top = WriteSRecords("top.srec", 0xFFFF00, Pattern(272, 3));
  const std::string binary = WriteBinary("image.bin", Pattern(32, 9));
  // An S3 address far above the radio's, whose room below 2^32 is no measure of the radio's.
  const std::string high = WriteSRecords("high.srec", 0x20000000, Pattern(16, 5));
  const Case cases[] = {
      {"S-record", {"write", top}},
      {"S3 record above the radio's addresses, compared with the radio", {"diff", high}},
      {"S-record with backup", {"write", top, "--backup", FilePath("b.srec")}},
      {"binary", {"write", binary, "--address", "0xFFFFF0"}},
  };
  for (const Case& c : cases) {
    const ProgramResult result = Run(c.args);
    // The range comes from a file, so the refusal has status 3. The empty log shows that the part
    // which would have fitted was not sent either.
    EXPECT_EQ(result.status, 3) << c.name << "\n" << result.err;
    EXPECT_TRUE(Contains(result.err, "past the radio's last address 0xFFFFFF")) << c.name << "\n"
                                                                                << result.err;
    EXPECT_TRUE(radio.FrameLog().empty()) << c.name;
    EXPECT_TRUE(PortIsFree(radio.SlavePath())) << c.name;
  }
  EXPECT_FALSE(fs::exists(FilePath("b.srec")));

  // The last 16 bytes of the radio are written exactly, and nothing at its bottom.
  const Bytes bottom = radio.Peek(0, 64);
  const ProgramResult fits =
      Run({"write", WriteBinary("top.bin", Pattern(16, 9)), "-a", "0xFFFFF0"});
  EXPECT_EQ(fits.status, 0) << fits.err;
  EXPECT_EQ(radio.Peek(0xFFFFF0, 16), Pattern(16, 9));
  EXPECT_EQ(radio.Peek(0, 64), bottom);

  // They read back as well; one byte more is refused before the radio is asked.
  const ProgramResult readTop =
      Run({"read", "--size", "16", "-a", "0xFFFFF0", "-o", FilePath("top-back.srec")});
  ASSERT_EQ(readTop.status, 0) << readTop.err;
  const ImageFile back = ReadImageFile(FilePath("top-back.srec"), std::nullopt);
  ASSERT_EQ(back.ranges.size(), 1u);
  EXPECT_EQ(back.ranges[0].address, 0xFFFFF0u);
  EXPECT_EQ(back.ranges[0].bytes, Pattern(16, 9));
  const size_t frames = radio.FrameLog().size();
  const ProgramResult pastTop =
      Run({"read", "--size", "17", "-a", "0xFFFFF0", "-o", FilePath("past.srec")});
  // Here the range comes from --size on the command line, which makes it a usage error with status
  // 2, where a file that is too long gave 3.
  EXPECT_EQ(pastTop.status, 2) << pastTop.err;
  EXPECT_TRUE(Contains(pastTop.err, "--size goes past the radio's last address 0xFFFFFF"))
      << pastTop.err;
  EXPECT_EQ(radio.FrameLog().size(), frames);
}

TEST_F(ZervaneProgramTest, ARadioThatDoesNotAnswerOrAPortInUseEndWithStatus1AndTheRemedy) {
  const std::string file = WriteBinary("image.bin", Pattern(40, 9));
  // Silent from the start, and silent only to writes after answering the test-mode request.
  radio.FaultNextFrames(1000, {.kind = FaultKind::kSilent});
  const ProgramResult silent = Run({"write", file});
  radio.ClearFaults();
  // Just the write request stays unanswered, so the program has heard from the radio before it
  // fails. That difference has to show in the two hints checked below.
  radio.FaultOpcode(0x17, {.kind = FaultKind::kSilent});
  const ProgramResult stopped = Run({"write", file});
  radio.ClearFaults();
  for (const ProgramResult& result : {silent, stopped}) {
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "programming the radio failed"));
    EXPECT_TRUE(
        Contains(result.err, "the last attempt ended with: the radio did not answer in time"))
        << result.err;
    // The name of an internal class would mean nothing to the user and has to be kept out of the
    // message.
    EXPECT_FALSE(Contains(result.err, "CWinSerial")) << result.err;
  }
  EXPECT_TRUE(Contains(silent.err, "nothing came back from the radio")) << silent.err;
  EXPECT_TRUE(Contains(silent.err, "programming mode")) << silent.err;
  EXPECT_TRUE(Contains(stopped.err, "the radio answered at first")) << stopped.err;

  const int holder = open(radio.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // The lock is taken the way the library takes it. It belongs to this open of the device, so the
  // program, which opens the device itself, runs into it until holder is closed.
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  const ProgramResult busy = Run({"status"});
  close(holder);
  EXPECT_EQ(busy.status, 1);
  EXPECT_TRUE(Contains(busy.err, "held by another program")) << busy.err;
}

// The same fixture with a radio that keeps pace, so that a transfer lasts long enough for a test
// to step in while it runs.
class ZervaneSlowRadioTest : public ZervaneProgramTest {
 protected:
  ZervaneSlowRadioTest() : ZervaneProgramTest(RadioSimOptions{.pace = true}) {}
};

TEST_F(ZervaneSlowRadioTest, AStopSignalStopsAfterTheCurrentRequestAndGivesThePortBack) {
  const std::string file = WriteBinary("image.bin", Pattern(8192, 5));
  const struct {
    int signal;
    // The statuses are 128 plus the signal: SIGINT is 2, SIGTERM 15 and SIGHUP 1.
    int status;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& c : cases) {
    radio.ClearLog();
    const size_t framesBefore = radio.FrameCount();
    CRunningProgram program(ZERVANE_PROGRAM, {"write", file, "--port", radio.SlavePath()});
    // The signal is held back until six more frames have come in, so that it meets a write under
    // way and not the start of the program.
    ASSERT_TRUE(radio.WaitForFrames(framesBefore + 6, 20000)) << c.signal;

    program.Signal(c.signal);
    const ProgramResult result = program.Wait();

    EXPECT_EQ(result.status, c.status) << result.err;
    // Every piece the radio took was answered before the stop: the count and the last byte
    // of the last piece are known from what it received.
    const std::vector<WriteSeen> writes = WritesReceived(radio);
    ASSERT_FALSE(writes.empty()) << c.signal;
    const WriteSeen& last = writes.back();
    const std::string stopped =
        "interrupted: " + std::to_string(writes.size() * 32) + " of 8192 bytes written, " +
        "up to address " + Hex6(last.address + static_cast<uint32_t>(last.data.size()) - 1) + "\n";
    EXPECT_TRUE(Contains(result.err, stopped)) << stopped << result.err;
    EXPECT_TRUE(Contains(result.err, "port given back")) << result.err;
    // And the command that writes the rest, from the first byte not confirmed.
    EXPECT_TRUE(Contains(result.err, "zervane write " + file + " --port " + radio.SlavePath() +
                                         " --from " + Hex6(last.address + 32) + "\n"))
        << result.err;
    EXPECT_TRUE(PortIsFree(radio.SlavePath()));
    EXPECT_FALSE(FinishSent());
    // 8192 bytes are 256 pieces. Fewer than 20 frames show that the program stopped soon after the
    // signal and didn't finish the file first.
    EXPECT_LT(radio.FrameCount() - framesBefore, 20u) << c.signal;
  }
}

TEST_F(ZervaneSlowRadioTest, CtrlCDuringTheVerificationSaysTheCheckWasCutShort) {
  const std::string file = WriteBinary("image.bin", Pattern(320, 5));
  CRunningProgram program(ZERVANE_PROGRAM,
                          {"write", file, "--verify", "--port", radio.SlavePath()});
  // All ten pieces written, and the first read back sent.
  while (WritesReceived(radio).size() < 10) {
    ASSERT_TRUE(radio.WaitForFrames(radio.FrameCount() + 1, 20000));
  }
  ASSERT_TRUE(radio.WaitForFrames(radio.FrameCount() + 1, 20000));

  program.Signal(SIGINT);
  const ProgramResult result = program.Wait();

  EXPECT_EQ(result.status, 130) << result.err;
  // The message has to keep two things apart: the data is in the radio, but nobody has confirmed
  // it. The hint is therefore a verify and not a write from some address on.
  EXPECT_TRUE(Contains(result.err,
                       "zervane: interrupted while verifying: all 320 bytes were "
                       "written, but reading them back was cut short"))
      << result.err;
  EXPECT_TRUE(Contains(result.err, "zervane verify " + file + " --port " + radio.SlavePath()))
      << result.err;
  EXPECT_FALSE(FinishSent());
}

// An output that was not there when the read began but is when it ends was made by someone
// else: it is kept, and so is what was read, in a file the failure names.
TEST_F(ZervaneSlowRadioTest, AFileMadeAtTheOutputDuringAReadIsKeptAndSoIsTheRead) {
  const std::string output = FilePath("late.srec");
  radio.Poke(0, Pattern(320, 9));
  CRunningProgram program(ZERVANE_PROGRAM,
                          {"read", "--size", "320", "-o", output, "--port", radio.SlavePath()});
  // Once frames arrive, the program is past its check of the output's name and is reading. A file
  // made earlier would be refused at the start, which is a different path.
  ASSERT_TRUE(radio.WaitForFrames(3, 20000));
  WriteText("late.srec", "mine\n");
  const ProgramResult result = program.Wait();

  EXPECT_EQ(result.status, 3) << result.err;
  std::ifstream in(output);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine\n");
  const std::string named = "what was written for it is in ";
  const size_t at = result.err.find(named);
  ASSERT_NE(at, std::string::npos) << result.err;
  // The name runs from the end of the fixed words to the end of the line, and the length leaves
  // out both what comes before the words and the words themselves.
  const std::string finished =
      result.err.substr(at + named.size(), result.err.find('\n', at) - at - named.size());
  // The data that was read stays in the output's own folder, where the user will look for it.
  EXPECT_EQ(fs::path(finished).parent_path(), folder);
  EXPECT_EQ(ReadImageFile(finished, std::nullopt).ranges[0].bytes, Pattern(320, 9));
}

// The line goes down under a write: the simulated radio inside hangs up in the middle of
// a frame, or a paced radio's pseudo-terminal closes while the program writes. Either way
// the program says the port went away and ends with the radio's status.
TEST(ZervanePortGoneTest, APortThatGoesAwayMidWriteIsSaidToHaveGoneAway) {
  const fs::path file = fs::temp_directory_path() / ("zervane-gone-" + std::to_string(getpid()));
  WriteImageFile(file.string(), ImageFormat::kBinary, {ImageRange{0, Pattern(4096, 3)}});

  const ProgramResult hungUp = RunProgram(
      ZERVANE_PROGRAM, {"write", file.string(), "--port", "sim", "--sim-fault", "hang-up=10@3"});

  // Kept in an optional so that reset can destroy the radio, and close its side of the line with
  // it, while the program is still writing.
  std::optional<CRadioSim> radio(std::in_place, RadioSimOptions{.pace = true});
  radio->Start();
  CRunningProgram writing(ZERVANE_PROGRAM, {"write", file.string(), "--port", radio->SlavePath()});
  // Waits until the write is under way, so that the port vanishes from under an open transfer and
  // not before the program has opened it.
  ASSERT_TRUE(radio->WaitForFrames(5, 20000));
  radio.reset();
  const ProgramResult closed = writing.Wait();
  fs::remove(file);

  for (const ProgramResult& result : {hungUp, closed}) {
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(Contains(result.err, "the serial port went away: was the cable unplugged?"))
        << result.err;
    // Neither run may claim success on standard output before or after the failure.
    EXPECT_FALSE(Contains(result.out, "Wrote")) << result.out;
  }
}

TEST(ZervaneSimTest, EveryCommandRunsAgainstTheSimulatedRadioInside) {
  const fs::path file = fs::temp_directory_path() / ("zervane-sim-" + std::to_string(getpid()));
  WriteImageFile(file.string(), ImageFormat::kSRecord, {ImageRange{0x800, Pattern(300, 2)}});
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // The verify loads the same file as the radio's memory, so it has to match. The status with
  // nack@0+3 succeeds in spite of early refusals, so it has to try again. 300 bytes from 0x800 end
  // at 0x800 + 0x12B = 0x92B.
  const Case cases[] = {
      {{"write", file.string(), "--port", "sim", "--verify"}, "verified"},
      {{"verify", file.string(), "--port", "sim:" + file.string()}, "matches"},
      {{"status", "--port", "sim"}, "RADIOSIM"},
      {{"status", "--port", "sim", "--sim-fault", "nack@0+3"}, "RADIOSIM"},
      {{"read", "--port", "sim:" + file.string(), "--size", "300", "--address", "0x800", "-o",
        file.string() + ".back"},
       "Read 300 bytes at 0x000800-0x00092B"},
  };
  for (const Case& c : cases) {
    const ProgramResult result = RunProgram(ZERVANE_PROGRAM, c.args);
    EXPECT_EQ(result.status, 0) << c.args[0] << "\n" << result.err;
    EXPECT_TRUE(Contains(result.out, c.says)) << c.args[0] << "\n" << result.out;
  }
  // Reads the last case's output, so the data has gone from the file into the simulated memory and
  // back into a second file.
  EXPECT_EQ(ReadImageFile(file.string() + ".back", std::nullopt).ranges[0].bytes, Pattern(300, 2));
  fs::remove(file);
  fs::remove(file.string() + ".back");
}

// The commands that finish or undo a write that stopped part way are given as the shell
// takes them back; standard input cannot be named again, so its data is asked for again.
TEST(ZervaneSimTest, AStoppedWriteNamesItsFilesAsTheShellTakesThemBack) {
  const fs::path folder = fs::temp_directory_path() / ("zervane-hint-" + std::to_string(getpid()));
  fs::create_directories(folder);
  // The space and the apostrophe need different care in the shell: quotes are enough for the
  // space, but an apostrophe ends them.
  const std::string file = (folder / "my file's.bin").string();
  WriteImageFile(file, ImageFormat::kBinary, {ImageRange{0, Pattern(100, 4)}});
  const std::string plain = (folder / "plain.bin").string();
  fs::copy_file(file, plain);
  const std::string backup = (folder / "b k.srec").string();
  // Frame 7 is the write request of the third piece, after the backup's session.
  const std::vector<std::string> refuse = {"--port", "sim", "--sim-fault", "nack@7+20"};
  const std::string program = ZERVANE_PROGRAM;
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {program,
       {"write", file, "--backup", backup},
       {"to finish the job:\n    zervane write '" + folder.string() + "/my file'\\''s.bin' " +
            "--port sim --from 0x000040\n",
        "to put back what was there before: zervane write '" + backup + "' --port sim\n"}},
      {"/bin/sh",
       {"-c", program + " write - --backup - \"$@\" <" + plain + " >/dev/null", "sh"},
       {"to finish the job, give the same input again on standard input to:\n"
        "    zervane write - --port sim --from 0x000040\n",
        "to put back what was there before, give the backup that went to standard output on "
        "standard input to: zervane write - --port sim\n"}},
  };
  for (Case c : cases) {
    c.args.insert(c.args.end(), refuse.begin(), refuse.end());
    const ProgramResult result = RunProgram(c.program, c.args);
    EXPECT_EQ(result.status, 1) << c.args[0] << "\n" << result.err;
    for (const std::string& part : c.says) {
      EXPECT_TRUE(Contains(result.err, part)) << part << "\n" << result.err;
    }
  }
  fs::remove_all(folder);
}

TEST(ZervaneHelpTest, OptionsMayStandBeforeTheCommandAndTheVersionIsTold) {
  const ProgramResult status = RunProgram(ZERVANE_PROGRAM, {"--port", "sim", "-q", "status"});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_TRUE(Contains(status.out, "answers")) << status.out;

  const ProgramResult version = RunProgram(ZERVANE_PROGRAM, {"--version"});
  EXPECT_EQ(version.status, 0);
  // A search backwards from position 0 can match only at the very start, so this tests how the
  // output begins. The version is joined to the word by the compiler as one literal.
  EXPECT_EQ(version.out.rfind("zervane " ZERVANE_VERSION, 0), 0u) << version.out;

  const ProgramResult help = RunProgram(ZERVANE_PROGRAM, {"--help"});
  EXPECT_TRUE(Contains(help.out, "Exit status:\n  0    success\n")) << help.out;
  EXPECT_TRUE(Contains(help.out, "  143  stopped by SIGTERM")) << help.out;
}

TEST(ZervaneHelpTest, EveryCommandHelpsWithExamples) {
  for (const char* command :
       {"write", "read", "verify", "info", "edit", "status", "ports", "diff", "map"}) {
    const ProgramResult result = RunProgram(ZERVANE_PROGRAM, {command, "--help"});
    EXPECT_EQ(result.status, 0) << command;
    // The example has to start with the very command that was asked about, which catches help text
    // copied from another one.
    EXPECT_TRUE(Contains(result.out, "Examples:\n  zervane " + std::string(command))) << command;
  }
}

}  // namespace
