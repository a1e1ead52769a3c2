// Interoperability with srec_cat, the S-record tool other software speaks: files it writes
// read to the same bytes here, and files written here read to the same bytes there.
#include <cstdlib>
#include <string>
#include <vector>

#include "files/srecord.h"
#include "files_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool HaveSrecCat() {
  return std::system("command -v srec_cat >/dev/null 2>&1") == 0;
}

// 300 bytes: not a multiple of srec_cat's 32-byte lines, so the last line is short.
Bytes Image() {
  Bytes image(300);
  uint32_t state = 12345;
  for (uint8_t& byte : image) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 16);
  }
  return image;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

class SrecCatTest : public files_test::TempDirTest {
 protected:
  void SetUp() override {
    if (!HaveSrecCat()) {
      GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
    }
    TempDirTest::SetUp();
  }

  bool SrecCat(const std::string& arguments) {
    std::string command = "cd '" + m_dir.string() + "' && srec_cat " + arguments + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
  }

  // What srec_cat reads from an S-record file, as bytes from the given address on.
  Bytes SrecCatReads(const std::string& name, uint32_t address) {
    Put("peer.bin", "");
    if (!SrecCat(name + " -offset -" + Hex(address) + " -o peer.bin -binary")) {
      return {};
    }
    std::string bytes = Get("peer.bin");
    return Bytes(bytes.begin(), bytes.end());
  }

  void WriteImage(const Bytes& image, uint32_t address, int32_t type) {
    SRecord file(0);
    ASSERT_TRUE(file.Open(Path("ours.srec").c_str(), FileModule::kModeWrite));
    Bytes data = image;
    ASSERT_TRUE(
        file.WriteSrecData({data.data(), static_cast<uint32_t>(data.size()), address}, type));
  }
};

struct PeerFileCase {
  const char* name;
  int addressLength;
  uint32_t address;
  const char* options;
};

// srec_cat's files in file mode, as a codeplug reads them. Its header is skipped whether
// its lines end in LF or CR LF; its S5 count line, after the data, ends the records.
TEST_F(SrecCatTest, ItsFilesReadToTheSameBytesAndFirstAddress) {
  const PeerFileCase cases[] = {
      {"S1, header, CR LF", 2, 0x1000, "-line-termination=crlf"},
      {"S2, header, CR LF", 3, 0x12345, "-line-termination=crlf"},
      {"S3, header, CR LF", 4, 0x1234567, "-line-termination=crlf"},
      {"S1, LF", 2, 0x1000, "-disable=header"},
      {"S2, LF", 3, 0x12345, "-disable=header"},
      {"S3, LF", 4, 0x1234567, "-disable=header"},
      {"S2, CR LF", 3, 0x12345, "-disable=header -line-termination=crlf"},
      {"S1, header, LF", 2, 0x1000, ""},
      {"S3, header, LF", 4, 0x1234567, ""},
  };
  const Bytes image = Image();
  Put("image.bin", std::string(image.begin(), image.end()));
  for (const PeerFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SrecCat("image.bin -binary -offset " + Hex(c.address) +
                        " -o peer.srec -motorola -address-length=" +
                        std::to_string(c.addressLength) + " " + c.options));
    SRecord file(0);
    ASSERT_TRUE(file.Open(Path("peer.srec").c_str(), FileModule::kModeRead));
    ASSERT_TRUE(file.IsValid());
    EXPECT_EQ(file.CountDataBytes(), image.size());
    Bytes read(4096);
    ImageRecord record{read.data(), 0, 0};
    ASSERT_TRUE(file.ReadAll(record, 4096));
    read.resize(record.Length);
    EXPECT_EQ(read, image);
    EXPECT_EQ(record.Address, c.address);
  }
}

TEST_F(SrecCatTest, OurS1FilesReadToTheSameBytes) {
  const Bytes image = Image();
  WriteImage(image, 0x1000, 1);
  EXPECT_EQ(SrecCatReads("ours.srec", 0x1000), image);
}

// srec_cat refuses the S8 and S7 terminators of this format (count 01, no address); all
// that comes before them reads to the same bytes.
TEST_F(SrecCatTest, OurS2AndS3FilesMatchBeforeTheTerminator) {
  struct Case {
    int32_t type;
    uint32_t address;
    const char* terminator;
  };
  const Bytes image = Image();
  for (const Case& c : {Case{2, 0x12345, "S801FE"}, Case{3, 0x1234567, "S701FE"}}) {
    SCOPED_TRACE(c.terminator);
    WriteImage(image, c.address, c.type);
    std::string text = Get("ours.srec");
    ASSERT_EQ(text.substr(text.size() - 6), c.terminator);
    EXPECT_FALSE(SrecCat("ours.srec -o peer.bin -binary"));
    Put("cut.srec", text.substr(0, text.size() - 6));
    EXPECT_EQ(SrecCatReads("cut.srec", c.address), image);
  }
}

}  // namespace
