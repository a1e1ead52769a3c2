// The S-record texts of the srecord project's own test suite, read as other tools write
// them: LF endings and an S0 header, as they stand; CR LF copies; copies without the
// header. Every variant reads to the same records, in file and in text mode, and those
// records agree with what srec_cat reads from the file. The corpus lives outside the
// project; without it the test is skipped.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files/srecord.h"
#include "files_fixture.h"

namespace {

namespace fs = std::filesystem;

using Memory = std::map<uint32_t, uint8_t>;

fs::path CorpusDir() {
  const char* fromEnvironment = std::getenv("ZERVANE_SRECORD_CORPUS");
  return fromEnvironment != nullptr ? fs::path(fromEnvironment) : fs::path(ZERVANE_SRECORD_CORPUS);
}

bool HaveSrecCat() {
  return std::system("command -v srec_cat >/dev/null 2>&1") == 0;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines, const std::string& ending) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + ending;
  }
  return text;
}

bool IsDataLine(const std::string& line) {
  return line.size() >= 2 && line[0] == 'S' && line[1] >= '1' && line[1] <= '3';
}

// Whether a line that ends the records stands before the last data line: anything but a
// data or header record, an empty line included at the start.
bool StopsBeforeItsData(const std::vector<std::string>& lines) {
  const auto last = std::find_if(lines.rbegin(), lines.rend(), IsDataLine);
  return std::any_of(lines.begin(), last.base(), [](const std::string& line) {
    return !IsDataLine(line) && line.rfind("S0", 0) != 0;
  });
}

// What one pass of ReadRecord takes from a file: the bytes at their addresses, the number
// of records, and whether every record's checksum was right.
struct Reading {
  Memory memory;
  size_t records = 0;
  bool checksumsRight = true;
};

Reading ReadRecords(const std::string& path, uint32_t capacity, size_t lineCount) {
  Reading reading;
  SRecord file(capacity);
  EXPECT_TRUE(file.Open(path.c_str(), FileModule::kModeRead));
  std::vector<uint8_t> data(SRecord::kRecordDataSize);
  // A pass never returns more records than the text has lines.
  for (size_t calls = 0; calls <= lineCount; ++calls) {
    ImageRecord record{data.data(), UINT32_MAX, UINT32_MAX};
    const bool right = file.ReadRecord(record);
    if (!right && record.Length == 0 && record.Address == 0) {
      return reading;  // the end of the records
    }
    if (record.Length == UINT32_MAX) {
      continue;  // a line that is no record: text mode passes it
    }
    ++reading.records;
    reading.checksumsRight = reading.checksumsRight && right;
    for (uint32_t i = 0; i < record.Length; ++i) {
      reading.memory[record.Address + i] = data[i];
    }
  }
  ADD_FAILURE() << "more records than lines";
  return reading;
}

class SRecordCorpusTest : public files_test::TempDirTest {
 protected:
  void SetUp() override {
    if (!fs::is_directory(CorpusDir() / "lf")) {
      GTEST_SKIP() << "the S-record corpus is not at " << CorpusDir()
                   << " (set ZERVANE_SRECORD_CORPUS to its folder)";
    }
    TempDirTest::SetUp();
  }

  // What srec_cat reads from a file, written back out as plain S3 records that the reader
  // takes whole; false when srec_cat refuses the file.
  bool SrecCatReads(const fs::path& source, Memory& memory) {
    const std::string out = Path("peer.srec");
    const std::string command = "srec_cat '" + source.string() + "' -o '" + out +
                                "' -motorola -address-length=4 -disable=header "
                                "-disable=data-count -disable=exec-start-address 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
      return false;
    }
    memory = ReadRecords(out, 0, LinesOf(Get("peer.srec")).size()).memory;
    return true;
  }
};

TEST_F(SRecordCorpusTest, ReadsAsSrecCatWhereverItsRulesAllow) {
  const bool compare = HaveSrecCat();
  if (!compare) {
    std::cout << "srec_cat (Debian package srecord) is not installed: the variants are "
                 "compared with each other only\n";
  }
  std::vector<fs::path> sources;
  for (const fs::directory_entry& entry : fs::directory_iterator(CorpusDir() / "lf")) {
    sources.push_back(entry.path());
  }
  std::sort(sources.begin(), sources.end());
  ASSERT_FALSE(sources.empty());

  int readWhole = 0, readInPart = 0, refusedBySrecCat = 0;
  for (const fs::path& source : sources) {
    SCOPED_TRACE(source.filename().string());
    Put("lf.srec", files_test::Contents(source));
    const std::vector<std::string> lines = LinesOf(Get("lf.srec"));
    std::vector<std::string> withoutHeader;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(withoutHeader),
                 [](const std::string& line) { return line.rfind("S0", 0) != 0; });
    Put("crlf.srec", Joined(lines, "\r\n"));
    Put("bare.srec", Joined(withoutHeader, "\n"));

    Memory peer;
    const bool peerRead = compare && SrecCatReads(source, peer);
    refusedBySrecCat += compare && !peerRead ? 1 : 0;
    const auto dataLines =
        static_cast<size_t>(std::count_if(lines.begin(), lines.end(), IsDataLine));
    for (const bool textMode : {false, true}) {
      SCOPED_TRACE(textMode ? "text mode" : "file mode");
      auto read = [&](const std::string& name) {
        const uint32_t capacity = textMode ? static_cast<uint32_t>(Get(name).size()) : 0;
        return ReadRecords(Path(name), capacity, lines.size());
      };
      const Reading asWritten = read("lf.srec");
      for (const char* variant : {"crlf.srec", "bare.srec"}) {
        const Reading other = read(variant);
        EXPECT_EQ(other.memory, asWritten.memory) << variant;
        EXPECT_EQ(other.records, asWritten.records) << variant;
      }
      if (!peerRead) {
        continue;
      }
      // Every byte read here is the byte srec_cat reads at that address; a file whose every
      // data line was read reads to all of them.
      EXPECT_TRUE(asWritten.checksumsRight);
      for (const auto& [address, byte] : asWritten.memory) {
        auto found = peer.find(address);
        ASSERT_NE(found, peer.end()) << "address " << address;
        EXPECT_EQ(found->second, byte) << "address " << address;
      }
      if (asWritten.records >= dataLines) {
        EXPECT_EQ(asWritten.memory, peer);
        readWhole += textMode ? 0 : 1;
      } else {
        std::cout << source.filename().string() << (textMode ? " (text)" : " (file)") << ": "
                  << asWritten.records << " of " << dataLines << " data lines\n";
        EXPECT_TRUE(StopsBeforeItsData(lines)) << "the records end without a reason";
        readInPart += textMode ? 0 : 1;
      }
    }
  }
  std::cout << sources.size() << " files: " << readWhole << " read whole, " << readInPart
            << " in part, " << refusedBySrecCat << " refused by srec_cat\n";
}

}  // namespace
