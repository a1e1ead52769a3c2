// The commands that a write stopped part way prints (to finish it, to put back what was
// there, to make the check that was cut short) run as printed, in the situation that printed
// them. The simulated radio inside the program carries its memory from one run to the next
// in its --sim-save file, which is then checked byte by byte.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/bytes.h"
#include "support/program_run.h"
#include "support/rdk_image.h"
#include "support/written_memory.h"
#include "zervane/toolkit/image_file.hpp"

namespace {

namespace fs = std::filesystem;

// The radio's memory is checked over this window; it holds the pattern before each run.
constexpr uint32_t kWindow = 0x2000;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Hex6(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", value);
  return text;
}

size_t Pieces(size_t bytes) {
  return (bytes + 31) / 32;
}

// The words of a line as a POSIX shell splits them: '...' quotes, a backslash escapes.
std::vector<std::string> ShellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\'') {
      const size_t end = std::min(line.find('\'', i + 1), line.size());
      word += line.substr(i + 1, end - i - 1);
      i = end;
      inWord = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      inWord = true;
    } else if (c == ' ') {
      if (inWord) {
        words.push_back(word);
      }
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) {
    words.push_back(word);
  }
  return words;
}

// The arguments of the command that err gives after intro, on the same line or the next, as
// the shell would give them; empty when there is none.
std::vector<std::string> Suggested(const std::string& err, const std::string& intro) {
  const size_t at = err.find(intro);
  const size_t start = at == std::string::npos ? at : err.find("zervane ", at);
  if (start == std::string::npos) {
    return {};
  }
  const std::vector<std::string> words =
      ShellWords(err.substr(start, err.find('\n', start) - start));
  return std::vector<std::string>(words.begin() + 1, words.end());
}

// The program with args, its standard input from the file input when one is given.
ProgramResult RunWithInput(const std::vector<std::string>& args, const std::string& input) {
  if (input.empty()) {
    return RunProgram(ZERVANE_PROGRAM, args);
  }
  std::vector<std::string> shell{"-c", "in=$1; shift; exec \"$@\" <\"$in\"", "sh", input,
                                 ZERVANE_PROGRAM};
  shell.insert(shell.end(), args.begin(), args.end());
  return RunProgram("/bin/sh", shell);
}

// The file a command's simulated radio is saved to, or "" without --sim-save.
std::string SavedTo(const std::vector<std::string>& args) {
  const auto at = std::find(args.begin(), args.end(), "--sim-save");
  return at == args.end() || at + 1 == args.end() ? "" : *(at + 1);
}

class FinishingCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("zervane-finish-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
    for (uint32_t i = 0; i < kWindow; ++i) {
      pattern.push_back(static_cast<uint8_t>(0x89 + i * 7 + i / 251));
    }
    WriteImageFile(Path("radio.srec"), ImageFormat::kSRecord, {ImageRange{0, pattern}});
    binary = Counting(3, 300);
    WriteImageFile(Path("cp.bin"), ImageFormat::kBinary, {ImageRange{0, binary}});
    WriteImageFile(Path("rdk.srec"), ImageFormat::kSRecord, {ImageRange{0, image.bytes}});
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string Path(const std::string& name) const { return (folder / name).string(); }

  // The window of the radio's memory saved in file.
  Bytes Memory(const std::string& file) const {
    Bytes memory(kWindow, 0xFF);
    for (const ImageRange& range : ReadImageFile(file, std::nullopt).ranges) {
      for (size_t i = 0; i < range.bytes.size(); ++i) {
        if (range.address + i < kWindow) {
          memory[range.address + i] = range.bytes[i];
        }
      }
    }
    return memory;
  }

  // The pattern with the ranges written over it.
  Bytes PatternWith(const std::vector<ImageRange>& ranges) const {
    return WrittenOver(pattern, ranges);
  }

  // The RDK image as programming leaves it, its trailer byte 0.
  std::vector<ImageRange> RdkWritten() const {
    Bytes bytes = image.bytes;
    bytes.at(image.trailerAddress) = 0;
    return {{0, bytes}};
  }

  // A write from the pattern radio into partial.srec, the memory it leaves saved there.
  std::vector<std::string> WriteArgs(const std::string& file,
                                     const std::vector<std::string>& options) const {
    std::vector<std::string> args{
        "write", file, "--port", "sim:" + Path("radio.srec"), "--sim-save", Path("partial.srec")};
    args.insert(args.end(), options.begin(), options.end());
    return args;
  }

  fs::path folder;
  Bytes pattern;
  Bytes binary;
  const rdk::Image image = rdk::Build(rdk::EveryForm());
};

TEST_F(FinishingCommandTest, AStoppedWriteIsFinishedOrPutBackByTheCommandsItPrints) {
  const uint32_t rdkPieces = static_cast<uint32_t>(Pieces(image.bytes.size()));
  // The backup reads every byte the write changes first, then frame N is the test-mode
  // request; the radio refuses from the fault's frame on.
  struct Case {
    const char* name;
    std::string file;
    std::string input;   // standard input, for the file "-"
    std::string backup;  // "-": to standard output
    std::vector<std::string> options;
    uint32_t firstWriteFrame;
    uint32_t refusedFrom;  // counted from the first write request
    std::vector<ImageRange> written;
    std::string from;
  };
  const Case cases[] = {
      {"binary at an address, verified",
       Path("cp.bin"),
       "",
       Path("before.srec"),
       {"--address", "0x1000", "--verify"},
       10 + 1,
       3,
       {{0x1000, binary}},
       Hex6(0x1000 + 3 * 32)},
      // Both are given again on standard input.
      {"binary from standard input, its backup to standard output",
       "-",
       Path("cp.bin"),
       "-",
       {"--address", "0x1000"},
       10 + 1,
       3,
       {{0x1000, binary}},
       Hex6(0x1000 + 3 * 32)},
      {"RDK image stopped in its bytes",
       Path("rdk.srec"),
       "",
       Path("before.srec"),
       {"--rdk"},
       rdkPieces + 1,
       4,
       RdkWritten(),
       Hex6(4 * 32)},
      // The trailer goes last though it lies inside the image: nothing but it is left.
      {"RDK image stopped at its trailer",
       Path("rdk.srec"),
       "",
       Path("before.srec"),
       {"--rdk"},
       rdkPieces + 1,
       rdkPieces,
       RdkWritten(),
       Hex6(static_cast<uint32_t>(image.bytes.size()))},
      // Every piece confirmed, the closing request refused: the last piece goes again.
      {"RDK image whose closing request is refused",
       Path("rdk.srec"),
       "",
       Path("before.srec"),
       {"--rdk"},
       rdkPieces + 1,
       rdkPieces + 1,
       RdkWritten(),
       Hex6(static_cast<uint32_t>(image.bytes.size()))},
  };
  ASSERT_NE(pattern.at(image.trailerAddress), 0);
  for (const Case& c : cases) {
    fs::remove(Path("partial.srec"));
    fs::remove(Path("before.srec"));
    std::vector<std::string> options = c.options;
    options.insert(options.end(),
                   {"--backup", c.backup, "--sim-fault",
                    "nack@" + std::to_string(c.firstWriteFrame + c.refusedFrom) + "+20"});
    const ProgramResult stopped = RunWithInput(WriteArgs(c.file, options), c.input);
    ASSERT_EQ(stopped.status, 1) << c.name << "\n" << stopped.err;
    const std::string backup = c.backup == "-" ? Path("out.srec") : c.backup;
    if (c.backup == "-") {
      std::ofstream(backup) << stopped.out;
    }

    // Each goes on from the radio saved in partial.srec, into a file of its own.
    const std::vector<std::string> finish = Suggested(stopped.err, "to finish the job");
    ASSERT_FALSE(finish.empty()) << c.name << "\n" << stopped.err;
    EXPECT_EQ(finish.back(), c.from) << c.name << "\n" << stopped.err;
    EXPECT_EQ(SavedTo(finish), Path("partial-2.srec")) << c.name << "\n" << stopped.err;
    const ProgramResult finished = RunWithInput(finish, c.input);
    EXPECT_EQ(finished.status, 0) << c.name << "\n" << finished.err;
    EXPECT_EQ(Memory(SavedTo(finish)), PatternWith(c.written)) << c.name;
    fs::remove(SavedTo(finish));

    const std::vector<std::string> restore =
        Suggested(stopped.err, "to put back what was there before");
    ASSERT_FALSE(restore.empty()) << c.name << "\n" << stopped.err;
    const ProgramResult restored = RunWithInput(restore, c.backup == "-" ? backup : "");
    EXPECT_EQ(restored.status, 0) << c.name << "\n" << restored.err;
    EXPECT_EQ(Memory(SavedTo(restore)), pattern) << c.name;
    fs::remove(SavedTo(restore));
  }
}

// Ctrl-C is pressed while the radio works on the last piece: the radio holds its reply for
// 300 ms (the link waits 500), and the signal goes once the trace shows the piece sent.
TEST_F(FinishingCommandTest, CtrlCWithTheLastPieceFinishesTheWriteOrGivesTheCheckToMake) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> options;
    uint32_t pieces;
    std::vector<ImageRange> written;
  };
  const Case cases[] = {
      {"binary at an address", Path("cp.bin"), {"--address", "0x1000"}, 10, {{0x1000, binary}}},
      {"binary at an address, verified",
       Path("cp.bin"),
       {"--address", "0x1000", "--verify"},
       10,
       {{0x1000, binary}}},
      {"RDK image, verified",
       Path("rdk.srec"),
       {"--rdk", "--verify"},
       static_cast<uint32_t>(Pieces(image.bytes.size())) + 1,
       RdkWritten()},
  };
  for (const Case& c : cases) {
    fs::remove(Path("partial.srec"));
    std::vector<std::string> options = c.options;
    // Frame 0 is the test-mode request.
    options.insert(options.end(),
                   {"--trace", "--sim-fault", "slow-reply=300@" + std::to_string(c.pieces)});
    CRunningProgram program(ZERVANE_PROGRAM, WriteArgs(c.file, options));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto writesSent = [&] {
      const std::string err = program.ErrSoFar();
      size_t count = 0;
      for (size_t at = err.find("sent  F"); at != std::string::npos;
           at = err.find("sent  F", at + 1)) {
        count += err.compare(at + 9, 3, "17 ") == 0 ? 1 : 0;  // a write request
      }
      return count;
    };
    while (writesSent() < c.pieces && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    program.Signal(SIGINT);
    const ProgramResult result = program.Wait();

    EXPECT_EQ(Memory(Path("partial.srec")), PatternWith(c.written)) << c.name;
    const bool verify = c.options.back() == "--verify";
    if (!verify) {
      EXPECT_EQ(result.status, 0) << c.name << "\n" << result.err;
      EXPECT_TRUE(Contains(result.err, "sent  F1 10 FE")) << c.name << "\n" << result.err;
      EXPECT_TRUE(Contains(result.out, "Wrote 300 bytes")) << c.name << "\n" << result.out;
      EXPECT_TRUE(Contains(result.err, "Ctrl-C came with the last piece: the write was finished"))
          << c.name << "\n"
          << result.err;
      continue;
    }
    EXPECT_EQ(result.status, 130) << c.name << "\n" << result.err;
    EXPECT_TRUE(Contains(result.err, "interrupted while verifying")) << c.name << "\n"
                                                                     << result.err;
    const std::vector<std::string> check = Suggested(result.err, "to compare the radio's memory");
    ASSERT_FALSE(check.empty()) << c.name << "\n" << result.err;
    const ProgramResult checked = RunProgram(ZERVANE_PROGRAM, check);
    EXPECT_EQ(checked.status, 0) << c.name << "\n" << checked.err;
    EXPECT_TRUE(Contains(checked.out, "The radio's memory matches")) << c.name << "\n"
                                                                     << checked.out;
  }
}

}  // namespace
