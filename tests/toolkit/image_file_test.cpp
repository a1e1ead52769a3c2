// Codeplug files larger than the pieces the program reads them in.
#include "zervane/toolkit/image_file.hpp"

#include <unistd.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zervane/toolkit/error.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  }
  return bytes;
}

class ImageFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const {
    return (fs::temp_directory_path() / ("zervane-image-" + std::to_string(getpid()) + "-" + name))
        .string();
  }
  void TearDown() override {
    for (const std::string& path : m_written) {
      fs::remove(path);
    }
  }
  std::string Written(const std::string& name, const std::string& text) {
    m_written.push_back(Path(name));
    std::ofstream(m_written.back(), std::ios::binary) << text;
    return m_written.back();
  }
  std::string SRecordText(uint32_t address, const std::vector<uint8_t>& bytes) {
    const std::string path = Path("source.srec");
    m_written.push_back(path);
    WriteImageFile(path, ImageFormat::kSRecord, {ImageRange{address, bytes}});
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
  }

 private:
  std::vector<std::string> m_written;
};

// Hundreds of KiB of records, with and without empty lines between them, and a binary image:
// every byte comes back where it was, however the pieces fall.
TEST_F(ImageFileTest, AFileOfManyPiecesReadsWhole) {
  const std::vector<uint8_t> data = Pattern(300000);
  const std::string text = SRecordText(0x10000, data);
  std::string spaced;
  for (char c : text) {
    spaced += c;
    if (c == '\n') {
      spaced += "\r\n";
    }
  }
  for (const std::string& records : {text, spaced}) {
    const ImageFile image = ReadImageFile(Written("image.srec", records), std::nullopt);
    ASSERT_EQ(image.format, ImageFormat::kSRecord);
    ASSERT_EQ(image.ranges.size(), 1u);
    EXPECT_EQ(image.ranges[0].address, 0x10000u);
    EXPECT_EQ(image.ranges[0].bytes, data);
    EXPECT_EQ(image.recordCount, (data.size() + 31) / 32);
  }

  const ImageFile binary = ReadImageFile(
      Written("image.bin", std::string(data.begin(), data.end())), ImageFormat::kBinary);
  ASSERT_EQ(binary.ranges.size(), 1u);
  EXPECT_EQ(binary.ranges[0].bytes, data);
}

// A bad record far into the file is named by its own line and column.
TEST_F(ImageFileTest, ABadRecordFarIntoTheFileIsFoundOnItsLine) {
  std::string text = SRecordText(0, Pattern(200000));
  size_t at = 0;
  for (int line = 1; line < 5000; ++line) {
    at = text.find('\n', at) + 1;
  }
  text[at + 9] = 'G';  // a data digit of line 5000
  try {
    ReadImageFile(Written("bad.srec", text), std::nullopt);
    ADD_FAILURE() << "a bad record was read";
  } catch (const CToolkitError& failure) {
    EXPECT_NE(failure.Text().find("bad.srec:5000:10: not a valid S-record file"), std::string::npos)
        << failure.Text();
  }
}

#ifndef _WIN32  // a file size limit, set in a child process
// A file whose last bytes cannot be written (its end record cut short, as on a full disk) is
// a failure, not a file written: the writer of the records says nothing of its end record.
TEST_F(ImageFileTest, AnSRecordFileWhoseEndRecordDoesNotGoOutIsAFailure) {
  const std::vector<uint8_t> bytes = Pattern(300);
  const size_t whole = SRecordText(0x1000, bytes).size();
  const std::string path = Path("cut.srec");
  const pid_t child = fork();
  if (child == 0) {
    // Writes past the limit fail with EFBIG, as root too.
    signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = whole - 4;
    const rlimit size{limit, limit};
    setrlimit(RLIMIT_FSIZE, &size);
    try {
      WriteImageFile(path, ImageFormat::kSRecord, {ImageRange{0x1000, bytes}});
    } catch (const CToolkitError& failure) {
      _exit(failure.Text().find("end record") != std::string::npos ? 3 : 4);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  fs::remove(path);
}
#endif

}  // namespace
