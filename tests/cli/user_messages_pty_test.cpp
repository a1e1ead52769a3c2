// What the zervane program says, run as a user runs it against the simulated radio inside
// it: any file name in a JSON document, --quiet alike on every command, and messages in the
// user's words with the port, the file and the counts given, never placeholders.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/rdk_image.h"
#include "zervane/toolkit/image_file.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Puts the status and both streams into one text for failure messages, so a failed expectation
// shows whatever the program said, on whichever stream it said it.
std::string Text(const ProgramResult& result) {
  return "status " + std::to_string(result.status) + "\nout: " + result.out +
         "\nerr: " + result.err;
}

// Gives a test its own folder and an RDK image built in memory. Save turns bytes into an input
// file and returns its path, Zervane runs the program on it, and RunSuggested runs a command taken
// out of the program's own error text.
class UserMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name are both part of the folder's name, so tests that run at
    // the same time in separate processes don't share files, and neither do two tests of one
    // process.
    folder = fs::temp_directory_path() /
             ("zervane-words-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string Path(const std::string& name) const { return (folder / name).string(); }
  std::string Save(const std::string& name, uint32_t address, const rdk::Bytes& bytes,
                   ImageFormat format = ImageFormat::kSRecord) const {
    WriteImageFile(Path(name), format, {ImageRange{address, bytes}});
    return Path(name);
  }
  static ProgramResult Zervane(const std::vector<std::string>& args) {
    return RunProgram(ZERVANE_PROGRAM, args);
  }
  // A command the program suggested, run through the shell as the user would paste it.
  static ProgramResult RunSuggested(const std::string& err, const std::string& start,
                                    const std::string& end) {
    // The command is the text from start up to, but not including, end. If start is not found, the
    // second find begins at npos and fails too, so the check below covers both.
    const size_t at = err.find(start);
    const size_t stop = err.find(end, at);
    if (at == std::string::npos || stop == std::string::npos) {
      // The function returns a value, which rules out ASSERT macros. The failure is recorded here
      // and an empty result goes back to the caller.
      ADD_FAILURE() << "no " << start << "... in\n" << err;
      return {};
    }
    const std::string command = err.substr(at, stop - at);
    // Dropping 7 characters takes off the word "zervane" and keeps the space after it, so " status
    // --port ..." is appended to the path of the program under test. The shell then undoes the
    // quoting, which is the part a direct run would not exercise.
    return RunProgram("/bin/sh", {"-c", std::string(ZERVANE_PROGRAM) + command.substr(7)});
  }

  rdk::Image image = rdk::Build(rdk::EveryForm());
  fs::path folder;
};

// A file name that is not UTF-8 (Latin-1 "café") goes into JSON, pictures and pages with
// U+FFFD for its byte.
TEST_F(UserMessagesTest, AFileNameThatIsNotUtf8IsWrittenAsUtf8) {
  // E9 is "é" in Latin-1, but in UTF-8 it opens a longer sequence, and the dot after it cannot
  // continue one. The byte is therefore invalid on its own and has to be replaced before it can
  // stand in JSON.
  const std::string latin1 = Save("caf\xE9.srec", 0, image.bytes);
  const std::string other = Save("other.srec", 0, image.bytes);
  const std::string replaced = Path("caf\xEF\xBF\xBD.srec");
  struct Case {
    std::vector<std::string> args;
    const char* name;  // where the name stands in the document
  };
  // The name stands at a different place in each document, and diff is run with the two files in
  // both orders, so both of its name fields are covered.
  const Case cases[] = {
      {{"info", latin1, "--json"}, "/file"},
      {{"info", latin1, "--rdk", "--json"}, "/file"},
      {{"diff", latin1, other, "--json"}, "/a/name"},
      {{"diff", other, latin1, "--json"}, "/b/name"},
  };
  for (const Case& c : cases) {
    const ProgramResult result = Zervane(c.args);
    ASSERT_EQ(result.status, 0) << Text(result);
    const json document = json::parse(result.out);
    EXPECT_EQ(document.at(json::json_pointer(c.name)).get<std::string>(), replaced) << result.out;
  }
  for (const char* picture : {"map.svg", "map.html"}) {
    const ProgramResult result = Zervane({"map", latin1, "-o", Path(picture)});
    ASSERT_EQ(result.status, 0) << Text(result);
    std::string text;
    // Reading up to a null character takes in the whole file at once, since an SVG or HTML text
    // holds none.
    std::getline(std::ifstream(Path(picture)), text, '\0');
    EXPECT_TRUE(Contains(text, "caf\xEF\xBF\xBD.srec: RDK codeplug")) << picture;
    EXPECT_FALSE(Contains(text, "caf\xE9")) << picture;
  }
}

// Nothing but errors and the data asked for, whichever the command.
TEST_F(UserMessagesTest, QuietMeansTheSameOnEveryCommand) {
  const std::string rdkFile = Save("rdk.srec", 0, image.bytes);
  const std::string plain = Save("plain.srec", 0x1000, rdk::Bytes(40, 0x5A));
  const std::string sim = "sim:" + rdkFile;
  struct Case {
    std::vector<std::string> args;
    const char* out;  // what standard output holds, "" for nothing, null for this machine's
  };
  // The order matters at the end: import reads the x.yaml that export has just written. The table
  // is run twice, once for each spelling of the option, so the commands that write files carry
  // --force to get past the files of the first round.
  const Case cases[] = {
      {{"write", plain, "--port", "sim", "--verify"}, ""},
      {{"write", plain, "--port", "sim", "--backup", Path("b.srec"), "--force"}, ""},
      {{"write", rdkFile, "--rdk", "--port", "sim"}, ""},
      {{"read", "--port", sim, "--rdk", "-o", Path("r1.srec"), "--force"}, ""},
      {{"read", "--port", sim, "--size", "16", "-o", Path("r2.srec"), "--force"}, ""},
      {{"verify", rdkFile, "--port", sim, "--plain"}, ""},
      {{"edit", rdkFile, "--field", "0x8001:0:2:0=0A0B", "-o", Path("e.srec"), "--force"}, ""},
      {{"map", rdkFile, "-o", Path("m.svg"), "--force"}, ""},
      {{"map", plain, "-o", Path("m.html"), "--force"}, ""},
      {{"info", plain}, "0x001000-0x001027  40 bytes"},
      {{"diff", rdkFile, rdkFile}, "The same"},
      {{"status", "--port", "sim"}, "answers"},
      {{"write", plain, "--port", "sim", "--dry-run"}, "Would write 40 bytes"},
      {{"ports"}, nullptr},
      {{"export", rdkFile, "-o", Path("x.yaml"), "--force"}, ""},
      {{"import", Path("x.yaml"), "-o", Path("i.srec"), "--force"}, ""},
  };
  for (const char* quiet : {"--quiet", "-q"}) {
    for (const Case& c : cases) {
      std::vector<std::string> args = c.args;
      args.push_back(quiet);
      const ProgramResult result = Zervane(args);
      EXPECT_EQ(result.status, 0) << c.args[0] << " " << quiet << "\n" << Text(result);
      EXPECT_EQ(result.err, "") << c.args[0] << " " << quiet;
      // The ports of the machine that runs the test are unknown, so for this case just the status
      // and the empty error stream are checked.
      if (c.out == nullptr) {
        continue;
      }
      if (*c.out == '\0') {
        EXPECT_EQ(result.out, "") << c.args[0] << " " << quiet;
      } else {
        EXPECT_TRUE(Contains(result.out, c.out)) << c.args[0] << " " << quiet << "\n" << result.out;
      }
    }
  }
  // A wrong checksum is an error: a quiet read still says which one.
  rdk::Bytes damaged = image.bytes;
  // The last byte of section 1 is its checksum. Flipping its bits is certain to change it, while
  // the data it covers stays as it was.
  damaged.at(image.section1Length - 1) ^= 0xFF;
  const std::string wrong = Save("wrong.srec", 0, damaged);
  const ProgramResult read =
      Zervane({"read", "--port", "sim:" + wrong, "--rdk", "-o", Path("w.srec"), "-q"});
  // Status 4 reports the wrong checksum although the read itself went through. Standard output
  // stays empty, so --quiet moves nothing there.
  EXPECT_EQ(read.status, 4) << Text(read);
  EXPECT_EQ(read.out, "");
  EXPECT_TRUE(Contains(read.err, "section 1 WRONG")) << read.err;
}

// edit of a file that is no RDK codeplug image says what edit changes and which header
// check the file fails, in the header's own numbers.
TEST_F(UserMessagesTest, AnEditOfAFileThatIsNoRdkImageSaysWhy) {
  // The header survives in these 100 bytes, so it still declares the full length of section 1,
  // which the file can no longer hold.
  const rdk::Bytes head(image.bytes.begin(), image.bytes.begin() + 100);
  // Only the last byte is missing: the header's sizes still fit the codeplug itself, but not the
  // checksum byte that follows it.
  const rdk::Bytes withoutChecksum(image.bytes.begin(), image.bytes.end() - 1);
  struct Case {
    std::string file;
    std::string why;
  };
  // Each file breaks a different condition, and the expected numbers come from the image and not
  // from constants: first the start address, then the length of section 1, then the size of the
  // whole codeplug.
  const Case cases[] = {
      {Save("plain.srec", 0x1000, image.bytes),
       "its bytes start at 0x001000, and an RDK image is one range of bytes from address 0"},
      {Save("head.bin", 0, head, ImageFormat::kBinary), "its first two bytes give section 1 " +
                                                            std::to_string(image.section1Length) +
                                                            " bytes, and the file holds 100 bytes"},
      {Save("short.bin", 0, withoutChecksum, ImageFormat::kBinary),
       "its header gives a codeplug of " + std::to_string(image.CodeplugSize()) +
           " bytes and the checksum byte after it, and the file holds " +
           std::to_string(withoutChecksum.size()) + " bytes"},
  };
  for (const Case& c : cases) {
    const ProgramResult result =
        Zervane({"edit", c.file, "--field", "0x8001:0:2:0=0A", "-o", Path("o")});
    EXPECT_EQ(result.status, 3) << Text(result);
    EXPECT_TRUE(Contains(result.err, c.file + " is not an RDK codeplug image: " + c.why))
        << result.err;
    EXPECT_TRUE(Contains(result.err, "edit changes RDK codeplug images")) << result.err;
    EXPECT_FALSE(Contains(result.err, "Unable to initialize")) << result.err;
    // The refusal has to come before the output is created. The cases share the name "o", so a
    // file left by one would also show up in the next.
    EXPECT_FALSE(fs::exists(Path("o")));
  }
}

// The radio's failures in the user's words: a refusal is the radio answering, not a matter of
// the cable; a port that cannot be opened is named.
TEST_F(UserMessagesTest, RadioFailuresAreSaidInTheUsersWords) {
  const std::string file = Save("plain.srec", 0x1000, rdk::Bytes(64, 0x33));
  const std::string missing = Path("ttyUSB9");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> says;
    std::vector<std::string> never;
  };
  // The first radio refuses opcode 0x17, the write request, so it does answer and advice about
  // cables would mislead. The second port is a path in the test's folder that was never created.
  const Case cases[] = {
      {{"write", file, "--port", "sim", "--sim-fault", "nack@op:0x17"},
       {"zervane: programming the radio failed\n",
        "the last attempt ended with: the radio refused the request",
        "the radio answered, so the cable and the port work"},
       {"check the cable", "General communication error"}},
      {{"status", "--port", missing},
       {"zervane: cannot open the serial port " + missing + "\n", missing + " does not exist"},
       {"Unable to open"}},
  };
  for (const Case& c : cases) {
    const ProgramResult result = Zervane(c.args);
    EXPECT_EQ(result.status, 1) << Text(result);
    for (const std::string& part : c.says) {
      EXPECT_TRUE(Contains(result.err, part)) << part << "\n" << result.err;
    }
    for (const std::string& part : c.never) {
      EXPECT_FALSE(Contains(result.err, part)) << part << "\n" << result.err;
    }
  }
}

// The hints name the port and the file given, quoted for the shell, and do what they say.
TEST_F(UserMessagesTest, HintsNameThePortAndTheFileGivenAndWorkWhenRun) {
  // The space in the name forces the hint to quote it. Without quotes the shell would split the
  // port into two arguments and the suggested command would fail.
  const std::string memory = Save("my radio.srec", 0, image.bytes);
  const ProgramResult silent = Zervane({"write", Save("p.srec", 0x1000, rdk::Bytes(8, 1)), "--port",
                                        "sim:" + memory, "--sim-fault", "silent@op:0x17"});
  EXPECT_EQ(silent.status, 1) << Text(silent);
  EXPECT_TRUE(
      Contains(silent.err, "zervane status --port 'sim:" + memory + "' tells whether it answers"))
      << silent.err;
  // The suggested command carries no --sim-fault, so the simulated radio started for it answers,
  // although the one in the failed write was silent.
  const ProgramResult status = RunSuggested(silent.err, "zervane status", " tells");
  EXPECT_EQ(status.status, 0) << Text(status);
  EXPECT_TRUE(Contains(status.out, "answers")) << status.out;

  rdk::Bytes damaged = image.bytes;
  damaged.at(image.section1Length - 1) ^= 0xFF;
  const std::string wrong = Save("my codeplug.srec", 0, damaged);
  // --no answers the checksum question in advance, so the write ends with status 3 and a hint
  // instead of going on to the radio.
  const ProgramResult refused = Zervane({"write", wrong, "--rdk", "--port", "sim", "--no"});
  EXPECT_EQ(refused.status, 3) << Text(refused);
  EXPECT_TRUE(Contains(refused.err, "zervane info '" + wrong + "' --rdk shows them"))
      << refused.err;
  const ProgramResult info = RunSuggested(refused.err, "zervane info", " shows");
  // The suggested info succeeds in showing the checksums, but they are still wrong in the file,
  // and that is what status 4 tells.
  EXPECT_EQ(info.status, 4) << Text(info);
  EXPECT_TRUE(Contains(info.out, "section 1 WRONG")) << info.out;

  const std::string rdkFile = Save("my rdk.srec", 0, image.bytes);
  // Address 0 holds the first byte of the header, part of the length of section 1. The layout
  // doesn't give it out for editing, so --set is refused.
  const ProgramResult edit = Zervane({"edit", rdkFile, "--set", "0x0=00", "-o", Path("o")});
  EXPECT_EQ(edit.status, 3) << Text(edit);
  EXPECT_TRUE(Contains(edit.err, "0x0=00 refused: the layout keeps that byte from edits"))
      << edit.err;
  EXPECT_TRUE(Contains(edit.err, "zervane info '" + rdkFile + "' --rdk shows the layout"))
      << edit.err;
  const ProgramResult layout = RunSuggested(edit.err, "zervane info", " shows");
  EXPECT_EQ(layout.status, 0) << Text(layout);
  EXPECT_TRUE(Contains(layout.out, "RDK layout")) << layout.out;
  EXPECT_FALSE(Contains(silent.err + refused.err + edit.err, "PORT")) << "a placeholder";
}

// A folder for temporary files that is not there is a file that cannot be written, said as
// such, not an abort.
TEST_F(UserMessagesTest, AMissingTemporaryFolderIsSaidAndEndsWithStatus3) {
  const std::string file = Save("plain.srec", 0x1000, rdk::Bytes(16, 0x21));
  // The shell takes the argument after the script as $0 and the rest as "$@", so the arguments
  // need no quoting in the script. TMPDIR is set for that one command, and standard output goes to
  // /dev/null because "-" sends the image there.
  const ProgramResult result =
      RunProgram("/bin/sh", {"-c", "TMPDIR=" + Path("gone") + " \"$0\" \"$@\" >/dev/null",
                             ZERVANE_PROGRAM, "read", "--port", "sim:" + file, "--address",
                             "0x1000", "--size", "16", "-o", "-"});
  EXPECT_EQ(result.status, 3) << Text(result);
  EXPECT_TRUE(Contains(result.err,
                       "zervane: cannot write -: the system's folder for temporary files cannot "
                       "be used"))
      << result.err;
}

// One of a thing is said in the singular wherever a count is printed.
TEST_F(UserMessagesTest, OneOfAThingIsSaidInTheSingular) {
  const std::string one = Save("one.srec", 0x10, {0x42});
  const std::string two = Save("two.srec", 0x10, {0x43});
  const std::string map = Path("d.svg");
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // The expected texts end in a space, a line feed or further words where a plural could slip
  // through: "1 byte" alone would also be found in "1 bytes". The outputs r, b and e have
  // different names, so none needs --force.
  const Case cases[] = {
      {{"info", one}, "srec, 1 byte in 1 record\n  0x000010-0x000010  1 byte\n"},
      {{"read", "--port", "sim:" + one, "--address", "0x10", "--size", "1", "-o", Path("r")},
       "Read 1 byte at 0x000010-0x000010"},
      {{"write", one, "--port", "sim", "--backup", Path("b"), "--verify"},
       "Saved the radio's 1 byte about to be replaced"},
      {{"write", one, "--port", "sim"}, "Wrote 1 byte of "},
      {{"write", one, "--port", "sim"}, "Writing: 1 piece, 1 byte\n"},
      {{"verify", one, "--port", "sim:" + one}, ": 1 byte in 1 range\n"},
      {{"diff", one, two}, "0x000010  1 byte "},
      {{"diff", one, two}, "1 byte differs of 1 compared"},
      {{"edit", Save("rdk.srec", 0, image.bytes), "--field", "0x8001:0:2:0=0A", "-o", Path("e")},
       "with 1 edit;"},
  };
  for (const Case& c : cases) {
    const ProgramResult result = Zervane(c.args);
    // The messages are spread over both streams, so they are searched together. The status is not
    // compared here and appears in the failure text alone.
    EXPECT_TRUE(Contains(result.out + result.err, c.says)) << c.says << "\n" << Text(result);
  }
  Zervane({"diff", one, two, "--map", map});
  std::string svg;
  std::getline(std::ifstream(map), svg, '\0');
  // The start of the picture is enough for a failure message, and substr takes less where the text
  // is shorter.
  EXPECT_TRUE(Contains(svg, "1 difference from")) << svg.substr(0, 400);
}

}  // namespace
