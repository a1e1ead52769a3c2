// Where a text stops being S-records that read whole, as the reader reports it: the first
// bad character by line and column, in file and text reading alike and in a text read a
// piece of whole lines at a time; and what the reader reads of the texts it takes whole.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/srecord.h"
#include "files_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Read {
  std::vector<uint32_t> addresses;
  Bytes bytes;
  std::optional<SRecordFault> fault;
};

char* CopyText(std::string_view text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

// Every record up to the end of the records or the first that does not read.
void ReadRecords(SRecord& reader, Read& read) {
  uint8_t data[SRecord::kRecordDataSize];
  ImageRecord record{data, 0, 0};
  while (reader.ReadRecord(record)) {
    read.addresses.push_back(record.Address);
    read.bytes.insert(read.bytes.end(), data, data + record.Length);
  }
  if (const SRecordFault* fault = reader.Fault()) {
    read.fault = *fault;
  }
}

class SRecordFaultTest : public files_test::TempDirTest {
 protected:
  enum class Mode { kFile, kText, kLines };

  // The text read from a file, as attached text, or attached a line at a time.
  Read ReadAs(const std::string& text, Mode mode) {
    Read read;
    SRecord reader(0);
    if (mode == Mode::kFile) {
      Put("in.srec", text);
      EXPECT_TRUE(reader.Open(Path("in.srec").c_str(), FileModule::kModeRead));
      ReadRecords(reader, read);
      return read;
    }
    if (mode == Mode::kText || text.empty()) {
      reader.AttachText(CopyText(text), static_cast<uint32_t>(text.size()));
      ReadRecords(reader, read);
      return read;
    }
    for (size_t start = 0, pieces = 0; start < text.size() && !read.fault; ++pieces) {
      const size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
      const std::string_view line = std::string_view(text).substr(start, end - start);
      if (pieces == 0) {
        reader.AttachText(CopyText(line), static_cast<uint32_t>(line.size()));
      } else {
        reader.ContinueText(CopyText(line), static_cast<uint32_t>(line.size()));
      }
      ReadRecords(reader, read);
      start = end;
    }
    return read;
  }

  static constexpr Mode kModes[] = {Mode::kFile, Mode::kText, Mode::kLines};

  static const char* Name(Mode mode) {
    return mode == Mode::kFile ? "file" : mode == Mode::kText ? "text" : "lines";
  }
};

TEST_F(SRecordFaultTest, FilesThatReadWholeHaveNoFault) {
  const char* const good[] = {
      "S1060000010203F3\nS9030000FC",
      "S1060000010203F3\r\nS9030000FC\r\n",
      "S00600004844521B\nS1060000010203F3\n",  // srec_cat's header, LF only
      "S207010000010203F1\nS801FE",
      "S1060000010203F3\n\nS1060003040506E7\n",
      "S1060000010203F3\nS9030000FC\nanything after the terminator",
      "S1060000010203F3\nS5030001FB\nS9030000FC\n",  // srec_cat's count record
      "S1060000010203F3\nS604000001FA\nS9030000FC\n",
  };
  for (const char* text : good) {
    for (const Mode mode : kModes) {
      EXPECT_FALSE(ReadAs(text, mode).fault) << text << " (" << Name(mode) << ")";
    }
  }
}

TEST_F(SRecordFaultTest, TheFirstBadCharacterIsFoundWithItsLineAndColumn) {
  struct Case {
    std::string text;
    uint32_t line;
    uint32_t column;
    const char* what;
  };
  const Case cases[] = {
      {"", 1, 1, "empty"},
      {"X1060000010203F3\n", 1, 1, "starts with"},
      {"S1060000010203F3\nS106000001020GF3\n", 2, 14, "hexadecimal"},
      {"S1060000010203F4\n", 1, 15, "checksum F4, but the record's bytes give F3"},
      {"S1060000010203\n", 1, 15, "cut short"},
      {"S1060000010203F3\nS10600", 2, 7, "cut short"},
      {"S5030001FB\n", 1, 2, "the S5 record counts 1 data records, but 0 come before it"},
      {"S1060000010203F3\nS604000002F9\n", 2, 2, "counts 2 data records, but 1"},
      {"S4030000FC\n", 1, 2, "S4 records are not read"},
      {"S1060000010203F3\nS9030000FC\nS1060003040506E7\n", 3, 1,
       "a data record after the terminator on line 2 would not be read"},
      {"S1060000010203F3\nS9030000FC\nnotes\nS1060003040506E7\n", 4, 1,
       "a data record after the terminator on line 2"},
      {"S1020000FD\n", 1, 3, "too small"},
      {"S5020000FD\n", 1, 3, "count 02 is too small for the address and checksum of an S5"},
      {"S1060000010203F3 \n", 1, 17, "goes on"},
      {"S1060000010203F3S1060003040506E7\n", 1, 17, "goes on"},
      {"S1060000010203F3\rS9030000FC", 1, 17, "CR without LF"},
      {"S1060000010203F3\n# a note\nS1060003040506E7\n", 2, 1, "starts with"},
      {std::string("S1060000010203F3\nS106\0", 22), 2, 5, "hexadecimal"},
  };
  for (const Case& c : cases) {
    for (const Mode mode : kModes) {
      SCOPED_TRACE(testing::Message() << c.text << " (" << Name(mode) << ")");
      const std::optional<SRecordFault> fault = ReadAs(c.text, mode).fault;
      ASSERT_TRUE(fault.has_value());
      EXPECT_EQ(fault->line, c.line);
      EXPECT_EQ(fault->column, c.column);
      EXPECT_NE(fault->what.find(c.what), std::string::npos) << fault->what;
    }
  }
}

// Headers and count records give no data; the records around them are all read, and
// nothing from the terminator on.
TEST_F(SRecordFaultTest, CountRecordsAreSkippedAndTheRecordsAfterThemRead) {
  const std::string text =
      "S00600004844521B\r\nS1060000010203F3\r\nS5030001FB\r\nS1060003040506E7\r\n"
      "S9030000FC\r\nnotes\n";
  for (const Mode mode : kModes) {
    SCOPED_TRACE(Name(mode));
    const Read read = ReadAs(text, mode);
    EXPECT_FALSE(read.fault);
    EXPECT_EQ(read.addresses, (std::vector<uint32_t>{0, 3}));
    EXPECT_EQ(read.bytes, (Bytes{1, 2, 3, 4, 5, 6}));
  }
}

// A count record that does not count the records before it is noted, and skipped all the
// same: the records after it are not lost.
TEST_F(SRecordFaultTest, AWrongCountRecordLosesNoRecord) {
  Put("in.srec", "S1060000010203F3\nS5030005F7\nS1060003040506E7\n");
  SRecord reader(0);
  ASSERT_TRUE(reader.Open(Path("in.srec").c_str(), FileModule::kModeRead));
  EXPECT_EQ(reader.CountRecords(), 2);
  EXPECT_EQ(reader.CountDataBytes(), 6u);
  ASSERT_NE(reader.Fault(), nullptr);
  EXPECT_EQ(reader.Fault()->line, 2u);
}

TEST_F(SRecordFaultTest, ContentTellsAnSRecordFileFromARawImage) {
  auto looks = [](std::string_view text) {
    return SRecord::LooksLikeRecords(text.data(), text.size());
  };
  EXPECT_TRUE(looks("S1060000010203F3\n"));
  EXPECT_TRUE(looks("S00600004844521B\n"));
  EXPECT_FALSE(looks(std::string("S\x01\x02\x03", 4)));
  EXPECT_FALSE(looks("\x7F" + std::string("ELF")));
  EXPECT_FALSE(looks("S1"));
}

// A text read a line at a time reads to what the whole text reads to, and stops at the
// same place: the counts, the terminator and what follows it are followed from one piece
// to the next.
TEST_F(SRecordFaultTest, ATextReadInPiecesReadsAsTheWholeText) {
  const char* const texts[] = {
      "S00600004844521B\r\nS1060000010203F3\r\nS5030001FB\r\nS9030000FC\r\nnotes\n",
      "S1060000010203F3\n\nS1060003040506E7\n",
      "S1060000010203F3\r\n\r\n\r\nS1060003040506E7\r\n",
      "S1060000010203F3\nS604000001FA\nS9030000FC\n",
      "S1060000010203F3\nS106000001020GF3\n",
      "S1060000010203F3\nS10600",
      "S1060000010203F3\nS604000002F9\n",
      "S1060000010203F3\nS9030000FC\nS1060003040506E7\n",
      "S1060000010203F3\nS9\nS1060003040506E7\n",
      "S1060000010203F3\nS9030000FC\nnotes\nS1060003040506E7\n",
  };
  for (const std::string text : texts) {
    SCOPED_TRACE(text);
    const Read whole = ReadAs(text, Mode::kText);
    const Read byLine = ReadAs(text, Mode::kLines);
    EXPECT_EQ(byLine.addresses, whole.addresses);
    EXPECT_EQ(byLine.bytes, whole.bytes);
    ASSERT_EQ(byLine.fault.has_value(), whole.fault.has_value());
    if (whole.fault) {
      EXPECT_EQ(byLine.fault->line, whole.fault->line);
      EXPECT_EQ(byLine.fault->column, whole.fault->column);
      EXPECT_EQ(byLine.fault->what, whole.fault->what);
    }
  }
}

}  // namespace
