// The toolkit reads S-record files only through the library's reader: every text of the
// srecord project's test suite that the toolkit takes reads, straight from the file, to the
// same records and bytes there, and every one it refuses is one where the reader notes the
// same place, or one whose records give an address two different bytes (the toolkit takes
// no file with two meanings). The corpus lives outside the project; without it the test is
// skipped.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files/srecord.h"
#include "zervane/toolkit/error.hpp"
#include "zervane/toolkit/image_file.hpp"

namespace {

namespace fs = std::filesystem;

fs::path CorpusDir() {
  const char* fromEnvironment = std::getenv("ZERVANE_SRECORD_CORPUS");
  return fromEnvironment != nullptr ? fs::path(fromEnvironment) : fs::path(ZERVANE_SRECORD_CORPUS);
}

// The ranges the library's reader makes of a file read from the file, records that follow
// on from each other joined, as the program joins them.
struct LibraryReading {
  std::vector<ImageRange> ranges;
  uint32_t records = 0;
  bool conflicting = false;  // two records give one address different bytes
  std::string fault;         // ":line:column: not a valid S-record file: what", empty for none
};

LibraryReading ReadWithLibrary(const std::string& path) {
  LibraryReading reading;
  SRecord reader(0);
  EXPECT_TRUE(reader.Open(path.c_str(), FileModule::kModeRead));
  uint8_t data[SRecord::kRecordDataSize];
  ImageRecord record{data, 0, 0};
  std::map<uint32_t, uint8_t> given;
  while (reader.ReadRecord(record)) {
    ++reading.records;
    if (record.Length == 0) {
      continue;
    }
    for (uint32_t i = 0; i < record.Length; ++i) {
      const auto [at, first] = given.emplace(record.Address + i, data[i]);
      reading.conflicting = reading.conflicting || (!first && at->second != data[i]);
    }
    if (reading.ranges.empty() || reading.ranges.back().End() != record.Address) {
      reading.ranges.push_back(ImageRange{record.Address, {}});
    }
    std::vector<uint8_t>& bytes = reading.ranges.back().bytes;
    bytes.insert(bytes.end(), data, data + record.Length);
  }
  if (const SRecordFault* fault = reader.Fault()) {
    reading.fault = ":" + std::to_string(fault->line) + ":" + std::to_string(fault->column) +
                    ": not a valid S-record file: " + fault->what;
  }
  return reading;
}

TEST(SRecordCorpusToolkitTest, TheToolkitReadsWhatTheLibraryReads) {
  if (!fs::is_directory(CorpusDir() / "lf")) {
    GTEST_SKIP() << "the S-record corpus is not at " << CorpusDir()
                 << " (set ZERVANE_SRECORD_CORPUS to its folder)";
  }
  const std::string path =
      (fs::temp_directory_path() / ("zervane-corpus-" + std::to_string(getpid()) + ".srec"))
          .string();
  int taken = 0;
  int refused = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(CorpusDir() / "lf")) {
    std::ostringstream text;
    text << std::ifstream(entry.path(), std::ios::binary).rdbuf();
    std::string crlf;
    for (const char c : text.str()) {
      crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    for (const std::string& variant : {text.str(), crlf}) {
      SCOPED_TRACE(entry.path().filename().string() +
                   (variant.size() == text.str().size() ? " (LF)" : " (CR LF)"));
      std::ofstream(path, std::ios::binary | std::ios::trunc) << variant;
      const LibraryReading library = ReadWithLibrary(path);
      try {
        const ImageFile image = ReadImageFile(path, ImageFormat::kSRecord);
        ++taken;
        EXPECT_EQ(library.fault, "");
        EXPECT_EQ(image.recordCount, library.records);
        ASSERT_EQ(image.ranges.size(), library.ranges.size());
        for (size_t i = 0; i < image.ranges.size(); ++i) {
          EXPECT_EQ(image.ranges[i].address, library.ranges[i].address);
          EXPECT_EQ(image.ranges[i].bytes, library.ranges[i].bytes);
        }
      } catch (const CToolkitError& failure) {
        ++refused;
        if (failure.Text().find("different bytes") != std::string::npos) {
          EXPECT_TRUE(library.conflicting) << failure.Text();
          continue;
        }
        ASSERT_NE(library.fault, "") << failure.Text();
        EXPECT_NE(failure.Text().find(library.fault), std::string::npos)
            << failure.Text() << " / " << library.fault;
      }
    }
  }
  fs::remove(path);
  std::cout << taken << " texts taken, " << refused << " refused\n";
  EXPECT_GT(taken, 0);
}

}  // namespace
