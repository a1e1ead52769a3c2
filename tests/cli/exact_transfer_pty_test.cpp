// The program's transfers move exactly the bytes asked for: run against the simulated radio
// holding a recognisable pattern, a write changes the file's bytes and nothing else, a read
// asks for exactly the bytes it writes out, and a write stopped part way can be finished.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "codeplug/codeplug.h"
#include "radio_sim.h"
#include "support/bytes.h"
#include "support/program_run.h"
#include "support/radio_link.h"
#include "support/rdk_image.h"
#include "support/written_memory.h"
#include "zervane/toolkit/image_file.hpp"

namespace {

namespace fs = std::filesystem;

// Both opcodes are compared with the second byte of a logged frame, which is how Requests tells
// writes from reads.
constexpr uint8_t kWriteOpcode = 0x17;
constexpr uint8_t kReadOpcode = 0x11;
// The radio's memory is checked over this window; it holds the pattern before each test.
constexpr uint32_t kWindow = 0x8000;

// A pattern that does not repeat every 256 bytes, so data that lands 256 bytes off is noticed. The
// factor 7 alone would repeat: at i = 256 it adds 1792, which is 0 modulo 256, but i / 251 adds 1
// there. Different seeds keep a file's bytes apart from the radio's pattern.
Bytes Counting(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  }
  return bytes;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// An S1 record of the bytes at address, as any tool may write it.
std::string S1(uint32_t address, const Bytes& bytes) {
  // The count covers two address bytes, the data and the checksum. It has to fit one byte, so a
  // record can hold at most 252 data bytes.
  const uint8_t count = static_cast<uint8_t>(bytes.size() + 3);
  unsigned sum = count + (address >> 8 & 0xFF) + (address & 0xFF);
  char text[16];
  std::snprintf(text, sizeof text, "S1%02X%04X", count, address & 0xFFFF);
  std::string line = text;
  for (uint8_t byte : bytes) {
    std::snprintf(text, sizeof text, "%02X", byte);
    line += text;
    sum += byte;
  }
  // The checksum is the complement of the low byte of the sum. One byte 0x10 at 0x1000 gives the
  // count 4 and the sum 0x04 + 0x10 + 0x00 + 0x10 = 0x24, so the record ends in DB.
  std::snprintf(text, sizeof text, "%02X\n", ~sum & 0xFF);
  return line + text;
}

// A file of the ranges in records of recordSize bytes.
std::string SRecordText(const std::vector<ImageRange>& ranges, size_t recordSize) {
  std::string text;
  for (const ImageRange& range : ranges) {
    for (size_t at = 0; at < range.bytes.size(); at += recordSize) {
      // The last record of a range takes what is left: 100 bytes in records of 16 make six full
      // ones and one of 4. A record never spans two ranges, so gaps in the ranges stay gaps in the
      // file.
      const size_t count = std::min(recordSize, range.bytes.size() - at);
      text += S1(range.address + static_cast<uint32_t>(at),
                 Bytes(range.bytes.begin() + static_cast<long>(at),
                       range.bytes.begin() + static_cast<long>(at + count)));
    }
  }
  return text + "S9030000FC\n";
}

// Puts the pattern into a simulated radio and starts it, then lets the program talk to it as to a
// real port. The radio stays in this process, so a test can look at its memory and its frame log
// after the program has ended.
class ExactTransferTest : public ::testing::Test {
 protected:
  ExactTransferTest() : pattern(Counting(kWindow, 0x11)) {
    radio.Poke(0, pattern);
    radio.Start();
  }

  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("zervane-exact-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string Save(const std::string& name, const std::string& content) const {
    const std::string path = (folder / name).string();
    // The stream is a temporary and closes at the end of the statement, so the content is on disk
    // before any program opens the path.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string Save(const std::string& name, const Bytes& bytes) const {
    return Save(name, std::string(bytes.begin(), bytes.end()));
  }
  std::string Path(const std::string& name) const { return (folder / name).string(); }

  ProgramResult Run(std::vector<std::string> args) const {
    // The port is added here, so callers must not give one themselves.
    args.push_back("--port");
    args.push_back(radio.SlavePath());
    return RunProgram(ZERVANE_PROGRAM, args);
  }

  size_t Requests(uint8_t opcode) const {
    size_t count = 0;
    for (const CRadioSim::Frame& frame : radio.FrameLog()) {
      // Counts every logged frame with the opcode, repeated attempts included, so an exact count
      // also shows that nothing was sent twice. Frames too short to have an opcode are passed
      // over.
      count += frame.size() > 1 && frame[1] == opcode ? 1 : 0;
    }
    return count;
  }

  // The pattern with the ranges written over it.
  Bytes PatternWith(const std::vector<ImageRange>& ranges) const {
    return WrittenOver(pattern, ranges);
  }

  CRadioSim radio;
  Bytes pattern;
  fs::path folder;
};

// A file, how it is written, and what it puts in the radio.
struct WriteCase {
  const char* name;
  std::string file;
  std::vector<std::string> options;
  std::vector<ImageRange> written;
  size_t writeRequests;
};

size_t Pieces(size_t bytes) {
  // Requests carry up to 32 bytes, so this is a division rounded up: 32 bytes take 1 request, 33
  // take 2 and 1000 take 32.
  return (bytes + 31) / 32;
}

class ExactWriteTest : public ExactTransferTest {
 protected:
  std::vector<WriteCase> Cases() const {
    // The first range starts at an odd address, so a write that rounds to a piece boundary would
    // touch bytes in front of it and fail.
    const std::vector<ImageRange> gapped = {{0x1003, Counting(100, 1)}, {0x2000, Counting(40, 2)}};
    const Bytes binary = Counting(1000, 3);
    const rdk::Image image = rdk::Build(rdk::EveryForm());
    // Starting 16 bytes above the trailer leaves it out of the range written. It still has to be
    // set, in a request of its own, which is the 1 added to the count in both RDK cases.
    const uint32_t rdkFrom = image.trailerAddress + 0x10;
    return {
        // Records of 10 bytes still go out in whole pieces: 4 for 100 bytes, 2 for 40.
        {"S-record with short records and a gap",
         Save("gapped.srec", SRecordText(gapped, 10)),
         {},
         gapped,
         6},
        {"binary of 1000 bytes",
         Save("image.bin", binary),
         {"--address", "0x3000"},
         {{0x3000, binary}},
         32},
        {"RDK image and its trailer",
         Save("radio.srec", SRecordText({{0, image.bytes}}, 16)),
         {"--rdk"},
         {{0, image.bytes}, {image.trailerAddress, {0}}},
         Pieces(image.bytes.size()) + 1},
        // The rest of an RDK write: its trailer lies below the bytes written.
        {"RDK image from an address above its trailer",
         Save("radio.srec", SRecordText({{0, image.bytes}}, 16)),
         {"--rdk", "--from", std::to_string(rdkFrom)},
         {{rdkFrom, Bytes(image.bytes.begin() + rdkFrom, image.bytes.end())},
          {image.trailerAddress, {0}}},
         Pieces(image.bytes.size() - rdkFrom) + 1},
    };
  }
};

TEST_F(ExactWriteTest, AWriteChangesTheFilesBytesAndNothingElse) {
  for (const WriteCase& c : Cases()) {
    // Each case starts from the plain pattern and an empty log. Otherwise the bytes and requests
    // of the case before would count in this one.
    radio.Poke(0, pattern);
    radio.ClearLog();
    std::vector<std::string> args{"write", c.file, "--verify"};
    args.insert(args.end(), c.options.begin(), c.options.end());

    const ProgramResult result = Run(args);

    ASSERT_EQ(result.status, 0) << c.name << "\n" << result.err;
    // Compares the whole window, not only the written ranges, so a stray byte anywhere in it is
    // found.
    EXPECT_EQ(radio.Peek(0, kWindow), PatternWith(c.written)) << c.name;
    EXPECT_EQ(Requests(kWriteOpcode), c.writeRequests) << c.name;
    EXPECT_TRUE(Contains(result.out, "Wrote ")) << c.name << "\n" << result.out;
  }
}

TEST_F(ExactWriteTest, ABackupPutBackLeavesEveryByteAsItWas) {
  for (const WriteCase& c : Cases()) {
    radio.Poke(0, pattern);
    // Each case needs its own file name, since --backup onto an existing file is refused without
    // --force.
    const std::string backup = Path(std::string("backup-") + std::to_string(c.writeRequests));
    std::vector<std::string> args{"write", c.file, "--backup", backup};
    args.insert(args.end(), c.options.begin(), c.options.end());

    const ProgramResult written = Run(args);
    ASSERT_EQ(written.status, 0) << c.name << "\n" << written.err;
    // Makes sure the write changed something; without this, a restore that does nothing would
    // pass.
    ASSERT_NE(radio.Peek(0, kWindow), pattern) << c.name;
    // Run without any of the case's options: the backup alone has to say which addresses its bytes
    // belong to, gaps included.
    const ProgramResult restored = Run({"write", backup});

    ASSERT_EQ(restored.status, 0) << c.name << "\n" << restored.err;
    EXPECT_EQ(radio.Peek(0, kWindow), pattern) << c.name;
  }
}

TEST_F(ExactWriteTest, AWriteStoppedPartWayIsFinishedByTheCommandItShows) {
  const ImageRange range{0x1000, Counting(300, 9)};
  const std::string file = Save("image.srec", SRecordText({range}, 32));
  // Frame 0 is the test-mode request; the fifth write (at 0x001080) gets no answer to any
  // of its attempts.
  for (size_t frame = 5; frame < 5 + 4; ++frame) {
    radio.ScheduleFault(radio.FrameCount() + frame, {.kind = FaultKind::kSilent});
  }

  const ProgramResult stopped = Run({"write", file});

  EXPECT_EQ(stopped.status, 1) << stopped.err;
  EXPECT_TRUE(Contains(stopped.err, "the radio confirmed 128 of 300 bytes, the last at 0x00107F"))
      << stopped.err;
  EXPECT_TRUE(Contains(stopped.err, "partly programmed")) << stopped.err;
  const size_t at = stopped.err.find("zervane write ");
  ASSERT_NE(at, std::string::npos) << stopped.err;
  // Takes the command from the message up to the end of its line and splits it at white space.
  // This works while no argument in it contains a space.
  std::istringstream command(stopped.err.substr(at, stopped.err.find('\n', at) - at));
  std::vector<std::string> words;
  for (std::string word; command >> word;) {
    words.push_back(word);
  }
  ASSERT_GT(words.size(), 2u);
  EXPECT_EQ(words.back(), "0x001080");
  radio.ClearLog();
  const ProgramResult finished =
      RunProgram(ZERVANE_PROGRAM, std::vector<std::string>(words.begin() + 1, words.end()));

  EXPECT_EQ(finished.status, 0) << finished.err;
  // Only the remaining 172 bytes are sent, in 6 requests. The 128 confirmed bytes must not go out
  // again.
  EXPECT_EQ(Requests(kWriteOpcode), Pieces(300 - 0x80));
  EXPECT_EQ(radio.Peek(0, kWindow), PatternWith({range}));
}

TEST_F(ExactTransferTest, AReadAsksForExactlyTheBytesItSaves) {
  // The sizes lie around the 32-byte request: one byte, one full piece, one byte more than that,
  // an uneven length and many full pieces.
  for (uint32_t size : {1u, 32u, 33u, 1000u, 4096u}) {
    radio.ClearLog();
    const std::string out = Path("read-" + std::to_string(size) + ".bin");

    const ProgramResult result =
        Run({"read", "--size", std::to_string(size), "--address", "0x100", "-o", out, "-f", "bin"});

    ASSERT_EQ(result.status, 0) << size << "\n" << result.err;
    EXPECT_EQ(Requests(kReadOpcode), Pieces(size)) << size;
    // The whole log is as long as the count of read requests, so a read sends no frame of any
    // other kind.
    EXPECT_EQ(radio.FrameLog().size(), Pieces(size)) << size;
    const ImageFile saved = ReadImageFile(out, ImageFormat::kBinary);
    EXPECT_EQ(saved.ranges.at(0).bytes,
              Bytes(pattern.begin() + 0x100, pattern.begin() + 0x100 + size))
        << size;
  }
}

TEST_F(ExactTransferTest, AnRdkReadTakesItsSizeFromTheHeaderAndRefusesAnErasedRadio) {
  const rdk::Image image = rdk::Build(rdk::EveryForm());
  radio.Poke(0, image.bytes);
  const ProgramResult read = Run({"read", "--rdk", "-o", Path("radio.srec")});
  // Has to be taken before the log is cleared for the second read.
  const size_t requests = Requests(kReadOpcode);
  // Overwrites the start of the image, its header included, with 0xFF, as erased memory reads. The
  // rest of the codeplug stays, and the program must not take the radio for programmed because of
  // it.
  radio.Poke(0, Bytes(0x100, 0xFF));
  radio.ClearLog();
  const ProgramResult erased = Run({"read", "--rdk", "-o", Path("erased.srec")});

  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_TRUE(
      Contains(read.err, "RDK codeplug is " + std::to_string(image.bytes.size()) + " bytes"))
      << read.err;
  // Four requests find out the codeplug's size before the codeplug itself is read. The erased
  // radio gets the same four and no more, so the refusal comes before any further reading, and no
  // output file is left behind.
  EXPECT_EQ(requests, 4 + Pieces(image.bytes.size()));
  EXPECT_EQ(ReadImageFile(Path("radio.srec"), std::nullopt).ranges.at(0).bytes, image.bytes);
  EXPECT_EQ(erased.status, 3) << erased.err;
  EXPECT_TRUE(Contains(erased.err, "directory at 0x00FFFF lies outside its section 3"))
      << erased.err;
  EXPECT_TRUE(Contains(erased.err, "the radio holds no RDK codeplug")) << erased.err;
  EXPECT_EQ(Requests(kReadOpcode), 4u);
  EXPECT_FALSE(fs::exists(Path("erased.srec")));
}

// Without a section 3 checksum the codeplug ends with its section 3; the byte after it,
// which the checksum check still looks at, is read for the check but not saved.
TEST_F(ExactTransferTest, AnRdkReadWithoutSection3ChecksumSavesTheCodeplugAndChecksTheByteAfter) {
  rdk::ImageSpec spec = rdk::EveryForm();
  spec.section3Checksum = false;
  rdk::Image image = rdk::Build(spec);
  // Gives the byte after section 3 the value a right checksum would have there: with a section sum
  // of 0x20 it becomes 0x3A, making 0x5A together. The check then reports section 3 as right only
  // if that byte was really read.
  uint8_t sum = 0;
  for (uint32_t i = 0; i < image.section3Length; ++i) {
    sum = static_cast<uint8_t>(sum + image.bytes[image.section3Start + i]);
  }
  image.bytes.back() = static_cast<uint8_t>(0x5A - sum);
  radio.Poke(0, image.bytes);

  const ProgramResult read = Run({"read", "--rdk", "-o", Path("radio.bin"), "-f", "bin"});

  EXPECT_EQ(read.status, 0) << read.err << read.out;
  EXPECT_TRUE(Contains(read.out, "section 3 right")) << read.out;
  EXPECT_EQ(Requests(kReadOpcode), 4 + Pieces(image.bytes.size()));
  EXPECT_EQ(ReadImageFile(Path("radio.bin"), ImageFormat::kBinary).ranges.at(0).bytes,
            Bytes(image.bytes.begin(), image.bytes.end() - 1));
}

TEST_F(ExactTransferTest, WritesThatCannotBeExactAreRefusedBeforeAnythingIsSent) {
  const std::string file = Save("image.srec", SRecordText({{0x1000, Counting(100, 4)}}, 16));
  // The records overlap from 0x001008 on, where the different seeds give different bytes. In
  // same.srec the second record repeats the first 8 bytes exactly, and that is accepted: only a
  // contradiction is refused, not an overlap.
  const std::string overlapping =
      Save("overlap.srec", S1(0x1000, Counting(16, 1)) + S1(0x1008, Counting(16, 2)));
  const std::string same =
      Save("same.srec", S1(0x1000, Counting(16, 1)) + S1(0x1000, Counting(8, 1)));
  const std::string gapped =
      Save("gapped.srec", SRecordText({{0, Counting(40, 1)}, {0x100, Counting(40, 1)}}, 16));
  const Bytes rdkBytes = rdk::Build(rdk::EveryForm()).bytes;
  const std::string rdkImage = Save("rdk.bin", rdkBytes);
  const std::string rdkAbove = Save("above.srec", SRecordText({{0x100, rdkBytes}}, 16));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  // The file covers 0x001000 to 0x001063, so 0x1064 is the first address with nothing left to
  // write. The rows with status 0 are dry runs: they succeed, but must stay as silent as the
  // refusals. The last row names the source file as its own backup, which --force does not permit.
  const Case cases[] = {
      {{"write", overlapping}, 3, "overlap.srec: line 1 and line 2 give 0x001008 different bytes"},
      {{"write", file, "--from", "0x1064"}, 2, "holds no byte there or above"},
      {{"write", file, "--from", "lots"}, 2, "--from lots"},
      {{"write", gapped, "--rdk"}, 3, "an RDK image is one run of bytes"},
      // An RDK codeplug sits at address 0, where its trailer byte is counted from.
      {{"write", rdkImage, "--rdk", "--address", "0x100"}, 2, "--address excludes --rdk"},
      {{"verify", rdkImage, "--rdk", "--address", "0x100"}, 2, "--address excludes --rdk"},
      {{"diff", rdkImage, "--rdk", "--address", "0x100"}, 2, "--address excludes --rdk"},
      {{"write", rdkAbove, "--rdk"}, 3, "an RDK image starts at address 0"},
      {{"verify", rdkAbove, "--rdk"}, 3, "an RDK image starts at address 0"},
      {{"write", file, "--dry-run", "--verify"},
       0,
       "Would write 100 bytes of " + file + " (S-record) to the radio on "},
      {{"write", same, "--dry-run"}, 0, "16 bytes"},
      {{"write", file, "--backup", same}, 3, same + " exists: --force replaces it"},
      {{"write", file, "--backup", file, "--force"}, 3, file},
  };
  for (const Case& c : cases) {
    radio.ClearLog();
    const ProgramResult result = Run(c.args);
    EXPECT_EQ(result.status, c.status) << c.args[1] << "\n" << result.err;
    EXPECT_TRUE(Contains(result.err + result.out, c.says)) << result.err << result.out;
    // The point of each row: the radio has seen no frame at all, so a refused command cannot have
    // changed it.
    EXPECT_TRUE(radio.FrameLog().empty()) << c.args[1];
  }
  const ProgramResult dryRun = Run({"write", file, "--dry-run", "--verify"});
  // 100 bytes take 4 pieces, and --verify reads the same 4 back.
  EXPECT_TRUE(Contains(dryRun.out, "at 0x001000-0x001063: 4 write requests and 4 read requests"))
      << dryRun.out;
}

// The same 64 KiB image, once as an S-record file of 16-byte records through the program and
// once through the codeplug's piecewise programming, sends the very same frames.
TEST_F(ExactTransferTest, A64KiBExactWriteSendsTheFramesOfThePiecewiseWrite) {
  // 64 KiB is the most that the 16-bit addresses of S1 records can reach from address 0.
  const Bytes image = Counting(0x10000, 5);
  const std::string file = Save("big.srec", SRecordText({{0, image}}, 16));
  // A second simulated radio with its own log, so the two writes can run side by side without
  // mixing their frames.
  CRadioLink link;
  CCodeplug codeplug;
  ASSERT_EQ(codeplug.StageImage(image.data(), image.size(), 0, CRadioLink::kPort), 1);

  // Both at once: each takes half a minute of pacing.
  std::future<ProgramResult> program = std::async(std::launch::async, [&] {
    return Run({"write", file});
  });
  codeplug.ProgramRadio();
  const ProgramResult result = program.get();

  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<CRadioSim::Frame> exact = radio.FrameLog();
  // 65536 / 32 = 2048 data requests, and two more frames around them.
  EXPECT_EQ(exact.size(), 0x10000 / 32 + 2);
  EXPECT_EQ(exact, link.Radio.FrameLog());
}

}  // namespace
