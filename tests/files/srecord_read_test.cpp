// SRecord reading: the accepted layouts, counting, verification, and bad files.
#include <cstring>
#include <string>
#include <vector>

#include "files/srecord.h"
#include "files_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// AA BB at 0x1000, CC at 0x1002, DD EE at 0x1003.
constexpr const char* kA = "S1051000AABB85";
// The count 04 covers two address bytes, one data byte and the checksum. The checksum is the
// complement of the low byte of the sum: 04 + 10 + 02 + CC = E2, so 1D.
constexpr const char* kB = "S1041002CC1D";
constexpr const char* kC = "S1051003DDEE1C";
constexpr const char* kHeader = "S00600004844521B";
// The data of the three records joined in address order. Each record starts where the one before
// it ends, so a plain run of bytes describes them without gaps.
const Bytes kABC = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

// The ending follows the last line too. A text that must stop without one gets its last line
// appended outside this call.
std::string Lines(std::initializer_list<std::string> lines, const std::string& ending) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + ending;
  }
  return text;
}

// The leading S is put back because the readers look for a capital S; lower-case digits are what
// is under test. The text must not be empty, since its first character is written.
std::string Lower(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  text[0] = 'S';
  return text;
}

// The values are single bits so that a case can name one mode or both in its mask.
enum Mode { kFile = 1, kText = 2, kBoth = kFile | kText };

// Capacity 0 reads from the file; a capacity of exactly the file's size holds its text
// with no terminating zero behind it.
uint32_t CapacityFor(Mode mode, const std::string& contents) {
  // Empty contents would give capacity 0 in text mode as well, which selects file reading; callers
  // skip that combination.
  return mode == kFile ? 0 : static_cast<uint32_t>(contents.size());
}

class SRecordReadTest : public files_test::TempDirTest {
 protected:
  // Opens contents in the given mode; text mode needs a nonempty file.
  std::unique_ptr<SRecord> OpenWith(const std::string& contents, Mode mode) {
    Put("in.srec", contents);
    auto file = std::make_unique<SRecord>(CapacityFor(mode, contents));
    EXPECT_TRUE(file->Open(Path("in.srec").c_str(), FileModule::kModeRead));
    return file;
  }

  // The buffer has exactly the capacity passed to ReadAll, so one byte too many is already an
  // overrun. The address starts as 0xDEADBEEF, a value no test text uses, which shows whether
  // ReadAll set it.
  static Bytes ReadAllBytes(SRecord& file, uint32_t capacity, uint32_t* address = nullptr) {
    Bytes data(capacity);
    ImageRecord record{data.data(), 0, 0xDEADBEEF};
    EXPECT_TRUE(file.ReadAll(record, capacity));
    EXPECT_LE(record.Length, capacity);
    data.resize(record.Length);
    if (address != nullptr) {
      *address = record.Address;
    }
    return data;
  }
};

// One row serves both modes unless its mask names one. Where the modes differ, as with a
// lower-case s, each has a row of its own.
struct LayoutCase {
  const char* name;
  std::string contents;
  int modes;
  int32_t records;
  Bytes data;
  uint32_t firstAddress;  // read from the file only
  bool valid;
};

TEST_F(SRecordReadTest, AcceptedLayouts) {
  // The data expected follows from each record's count. In the S2 and S3 row, count 05 less three
  // address bytes and the checksum leaves one byte, AB; count 07 less four address bytes and the
  // checksum leaves two, 01 02.
  const LayoutCase cases[] = {
      {"LF endings", Lines({kA, kB, kC, "S9030000FC"}, "\n"), kBoth, 3, kABC, 0x1000, true},
      {"CR LF endings", Lines({kA, kB, kC, "S9030000FC"}, "\r\n"), kBoth, 3, kABC, 0x1000, true},
      {"header with CR LF is skipped", Lines({kHeader, kA, kB, kC}, "\r\n"), kBoth, 3, kABC, 0x1000,
       true},
      {"header with LF is skipped", Lines({kHeader, kA, kB, kC}, "\n"), kBoth, 3, kABC, 0x1000,
       true},
      {"header without data",
       Lines({"S0030000FC", kA}, "\n"),
       kBoth,
       1,
       {0xAA, 0xBB},
       0x1000,
       true},
      {"lower-case digits", Lines({Lower(kA), Lower(kB), Lower(kC)}, "\n"), kBoth, 3, kABC, 0x1000,
       true},
      {"lower-case s ends the records",
       Lines({"s1051000aabb85", kB, kC}, "\n"),
       kFile,
       0,
       {},
       0,
       false},
      {"text mode does not check the s",
       Lines({"s1051000aabb85", kB, kC}, "\n"),
       kText,
       3,
       {0xCC, 0xDD, 0xEE},
       0,
       false},
      {"anything up to the next S is skipped",
       std::string(kA) + "\n\n# comment\r\n" + kB + "  \n12 34\n" + kC + "\n", kBoth, 3, kABC,
       0x1000, true},
      // Not four characters taken across the line ending ("\nS10"): the short line ends the
      // records in both modes, and nothing is counted that is not read.
      {"an empty first line ends the records",
       "\n" + Lines({kA, kB, "S9030000FC"}, "\n"),
       kBoth,
       0,
       {},
       0,
       false},
      // The count after the line ending reads, and so would a record of no digits.
      {"a line ending first ends the records whatever follows",
       "\nS00\n" + Lines({kA, kB}, "\n"),
       kBoth,
       0,
       {},
       0,
       false},
      {"a line ending second ends the records whatever follows",
       "S\n00\n" + Lines({kA, kB}, "\n"),
       kBoth,
       0,
       {},
       0,
       false},
      {"a CR LF first line ends the records",
       "\r\n" + Lines({kA, kB}, "\r\n"),
       kBoth,
       0,
       {},
       0,
       false},
      {"no end line and no final line ending", Lines({kA, kB}, "\n") + kC, kBoth, 3, kABC, 0x1000,
       true},
      {"S8 ends the records",
       Lines({kA, "S801FE", kB}, "\n"),
       kBoth,
       1,
       {0xAA, 0xBB},
       0x1000,
       true},
      {"S7 ends the records",
       Lines({kA, "S701FE", kB}, "\n"),
       kBoth,
       1,
       {0xAA, 0xBB},
       0x1000,
       true},
      {"S5 is skipped and the records after it are read",
       Lines({kA, "S5030001FB", kB}, "\n"),
       kBoth,
       2,
       {0xAA, 0xBB, 0xCC},
       0x1000,
       true},
      {"S6 is skipped and the records after it are read",
       Lines({kA, "S604000001FA", kB}, "\n"),
       kBoth,
       2,
       {0xAA, 0xBB, 0xCC},
       0x1000,
       true},
      {"S2 and S3",
       Lines({"S205012345ABE6", "S307000000100102E5"}, "\n"),
       kBoth,
       2,
       {0xAB, 0x01, 0x02},
       0x12345,
       true},
      {"address of the first record with data",
       Lines({"S1032000DC", kA}, "\n"),
       kBoth,
       2,
       {0xAA, 0xBB},
       0x1000,
       true},
  };
  for (const LayoutCase& c : cases) {
    for (Mode mode : {kFile, kText}) {
      if ((c.modes & mode) == 0) {
        continue;
      }
      SCOPED_TRACE(testing::Message() << c.name << (mode == kFile ? " (file)" : " (text)"));
      auto file = OpenWith(c.contents, mode);
      // The four calls share one open reader, so each has to start again at the first record,
      // wherever the call before it stopped.
      EXPECT_EQ(file->IsValid(), c.valid);
      // Records without data count as well: S1032000DC followed by kA gives two records but two
      // bytes. A text-mode line with a lower-case s is likewise counted while its bytes are left
      // out.
      EXPECT_EQ(file->CountRecords(), c.records);
      EXPECT_EQ(file->CountDataBytes(), c.data.size());
      uint32_t address = 0;
      EXPECT_EQ(ReadAllBytes(*file, 4096, &address), c.data);
      // Reading as text leaves the caller's address alone, so the preset value must still be
      // there. Reading from the file stores the address of the first record that has data.
      EXPECT_EQ(address, mode == kFile ? c.firstAddress : 0xDEADBEEF);
    }
  }
}

// The counts are those of the records before the first one that cannot be read. With kA, a line
// holding ZZ and then kB, that is one record and two bytes; kB is not reached.
struct BadCase {
  const char* name;
  std::string contents;
  int32_t records;
  uint32_t dataBytes;
};

// Whatever the file holds, the readers stop or fail inside their buffers. Under the
// sanitizer build every overrun here is a failure.
TEST_F(SRecordReadTest, BadFilesStayInsideTheBuffers) {
  // Count FF covers two address bytes, 252 data bytes and the checksum, so the record ends after
  // 506 of the 1000 digits and the rest must be passed over. With kA behind it the total is 252 +
  // 2 = 254 bytes. The checksum digits AA do not match, which counting ignores.
  const std::string longLine = "S1FF1000" + std::string(1000, 'A') + "\n";
  const BadCase cases[] = {
      {"empty file", "", 0, 0},
      {"only an end line", "S9030000FC", 0, 0},
      {"count larger than the line", Lines({"S1FF1000AABB", kA}, "\n"), 0, 0},
      {"count too small for the address", Lines({"S101FE", kA}, "\n"), 0, 0},
      {"non-hexadecimal count", Lines({"S1G51000AABB85", kA}, "\n"), 0, 0},
      {"non-hexadecimal data", Lines({kA, "S1051000ZZBB85", kB}, "\n"), 1, 2},
      {"truncated last record", Lines({kA}, "\n") + "S1051003DD", 1, 2},
      {"truncated start of a record", Lines({kA}, "\n") + "S1", 1, 2},
      {"binary bytes", Lines({kA}, "\n") + std::string("\0\xff\x01S\x02", 5) + kB, 1, 2},
      {"zero byte inside a record", std::string("S105") + '\0' + "1000AABB85\n", 0, 0},
      {"line longer than 515 characters", longLine + kA + "\n", 2, 254},
      {"header count beyond the file", "S0FF0000", 0, 0},
      {"header count beyond its line", Lines({"S00900004844521B", kA, kB}, "\n"), 0, 0},
      {"header count too small for its address", Lines({"S0020000", kA}, "\n"), 0, 0},
      {"maximal S1 record without line ending", "S1FF1000" + std::string(506, 'F'), 1, 252},
  };
  for (const BadCase& c : cases) {
    for (Mode mode : {kFile, kText}) {
      // A capacity equal to the size of an empty file is 0, so this would repeat the file-mode
      // run.
      if (mode == kText && c.contents.empty()) {
        continue;
      }
      SCOPED_TRACE(testing::Message() << c.name << (mode == kFile ? " (file)" : " (text)"));
      auto file = OpenWith(c.contents, mode);
      EXPECT_EQ(file->CountRecords(), c.records);
      EXPECT_EQ(file->CountDataBytes(), c.dataBytes);
      EXPECT_EQ(ReadAllBytes(*file, c.dataBytes).size(), c.dataBytes);
      file = OpenWith(c.contents, mode);
      // Half the room makes ReadAll stop early, even inside a record: for kA alone the capacity is
      // 1 and just AA may be stored.
      EXPECT_EQ(ReadAllBytes(*file, c.dataBytes / 2).size(), c.dataBytes / 2);
      file = OpenWith(c.contents, mode);
      Bytes scratch(SRecord::kRecordDataSize);
      ImageRecord record{scratch.data(), 0, 0};
      int32_t read = 0;
      // A false result with a nonzero length is a record with a wrong checksum, which still counts
      // as read; false with length 0 is the end. The bound lets the loop go one record past the
      // expected number, so a reader that never ends fails the check below instead of hanging.
      while (read <= c.records && (file->ReadRecord(record) || record.Length != 0)) {
        ++read;
      }
      EXPECT_LE(read, c.records);
    }
  }
}

// IsValid has to read the first record to judge it. The calls are repeated and mixed so that a
// position left behind by one would show as a missing record in the next.
TEST_F(SRecordReadTest, IsValidDoesNotConsumeTheFirstRecord) {
  for (Mode mode : {kFile, kText}) {
    SCOPED_TRACE(mode == kFile ? "file" : "text");
    auto file = OpenWith(Lines({kA, kB, kC, "S9030000FC"}, "\r\n"), mode);
    EXPECT_TRUE(file->IsValid());
    EXPECT_EQ(file->CountRecords(), 3);
    EXPECT_EQ(file->CountRecords(), 3);
    EXPECT_EQ(file->CountDataBytes(), 5u);
    EXPECT_TRUE(file->IsValid());
    EXPECT_EQ(ReadAllBytes(*file, 100), kABC);
  }
}

TEST_F(SRecordReadTest, ReadRecordReturnsEachRecordThenAnEmptyOne) {
  struct Expected {
    uint32_t address;
    Bytes data;
  };
  const Expected expected[] = {{0x1000, {0xAA, 0xBB}}, {0x1002, {0xCC}}, {0x1003, {0xDD, 0xEE}}};
  for (Mode mode : {kFile, kText}) {
    SCOPED_TRACE(mode == kFile ? "file" : "text");
    auto file = OpenWith(Lines({kA, kB, kC, "S9030000FC"}, "\n"), mode);
    Bytes scratch(SRecord::kRecordDataSize, 0x55);
    ImageRecord record{scratch.data(), 0, 0};
    for (const Expected& e : expected) {
      ASSERT_TRUE(file->ReadRecord(record));
      EXPECT_EQ(record.Address, e.address);
      // Just the first Length bytes belong to this record; the rest of the buffer may hold bytes
      // of an earlier, longer one.
      EXPECT_EQ(Bytes(scratch.begin(), scratch.begin() + record.Length), e.data);
    }
    EXPECT_FALSE(file->ReadRecord(record));
    EXPECT_EQ(record.Length, 0u);
    EXPECT_EQ(record.Address, 0u);
    // The third record left DD here, so a zero shows that the call at the end of the records
    // clears the buffer's start as well as the length and address.
    EXPECT_EQ(scratch[0], 0);
  }
}

// One wrong checksum character fails ReadRecord (and IsValid when it is the first record);
// ReadAll does not check.
TEST_F(SRecordReadTest, WrongChecksumCharacter) {
  for (Mode mode : {kFile, kText}) {
    SCOPED_TRACE(mode == kFile ? "file" : "text");
    // The right checksum for this line is 1D, so 1E is off by one in its last digit.
    auto file = OpenWith(Lines({kA, "S1041002CC1E", kC}, "\n"), mode);
    Bytes scratch(SRecord::kRecordDataSize);
    ImageRecord record{scratch.data(), 0, 0};
    EXPECT_TRUE(file->ReadRecord(record));
    // The failed record is still consumed: the next call returns kC rather than the same line
    // again.
    EXPECT_FALSE(file->ReadRecord(record));
    EXPECT_TRUE(file->ReadRecord(record));

    file.reset();  // a reader keeps writers out of the file on Windows
    file = OpenWith(Lines({"S1051000AABB86", kB}, "\n"), mode);
    EXPECT_FALSE(file->IsValid());
    // The first record fails IsValid, yet its AA BB is delivered together with the CC of the
    // second.
    EXPECT_EQ(ReadAllBytes(*file, 100), Bytes({0xAA, 0xBB, 0xCC}));
  }
}

TEST_F(SRecordReadTest, ReadAllAddressWithoutDataComesFromTheLastLine) {
  uint32_t address = 0;
  // The first line has an address, 0x2000, but no data, and the terminator's address field is
  // 0000. The result is 0 here and 0x2000 once the terminator is gone.
  auto file = OpenWith(Lines({"S1032000DC", "S9030000FC"}, "\n"), kFile);
  EXPECT_TRUE(ReadAllBytes(*file, 100, &address).empty());
  EXPECT_EQ(address, 0u);
  file.reset();
  file = OpenWith(Lines({"S1032000DC"}, "\n"), kFile);
  EXPECT_TRUE(ReadAllBytes(*file, 100, &address).empty());
  EXPECT_EQ(address, 0x2000u);
}

// The capacity chooses the mode: a file too big for it is read from the file, where an S4
// line ends the records; a file that fits is read as text, which passes it. Both skip the
// header and the count record.
TEST_F(SRecordReadTest, CapacityChoosesFileOrTextMode) {
  // The text is 92 characters long with its CR LF endings, which lies between the two capacities
  // used below, 10 and 4096.
  const std::string contents = Lines({kHeader, kA, kB, "S5030002FA", "S4051003DDEE1B", kC}, "\r\n");
  Put("in.srec", contents);
  SRecord small(10);
  ASSERT_TRUE(small.Open(Path("in.srec").c_str(), FileModule::kModeRead));
  EXPECT_EQ(small.Content(), nullptr);
  EXPECT_TRUE(small.IsValid());
  // These are kA and kB; the S4 line stops the reading before kC.
  EXPECT_EQ(small.CountRecords(), 2);
  EXPECT_EQ(small.FileSize(), contents.size());

  SRecord large(4096);
  ASSERT_TRUE(large.Open(Path("in.srec").c_str(), FileModule::kModeRead));
  EXPECT_NE(large.Content(), nullptr);
  EXPECT_TRUE(large.IsValid());
  // The S4 line is counted here along with kA, kB and kC, but its two bytes are not: the data is 2
  // + 1 + 2 = 5 bytes.
  EXPECT_EQ(large.CountRecords(), 4);
  EXPECT_EQ(large.CountDataBytes(), 5u);
}

// The copy comes from new[] because the reader takes ownership of attached text. It includes the
// terminating zero, which marks the end when AttachText is given no length.
char* CopyText(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

TEST_F(SRecordReadTest, AttachedTextReplacesTheFile) {
  Put("in.srec", Lines({kA}, "\n"));
  SRecord file(0);
  ASSERT_TRUE(file.Open(Path("in.srec").c_str(), FileModule::kModeRead));
  file.AttachText(CopyText(Lines({kA, kB}, "\n")));
  EXPECT_FALSE(file.IsOpen());
  // The file holds one record and the text two, so a count of 2 can come from the text alone.
  EXPECT_EQ(file.CountRecords(), 2);

  // A second text replaces the first, which the object releases.
  char* text = CopyText(Lines({kA, kB, kC, "S9030000FC"}, "\n"));
  file.AttachText(text);
  EXPECT_TRUE(file.IsValid());
  EXPECT_EQ(file.CountRecords(), 3);
  EXPECT_EQ(ReadAllBytes(file, 100), kABC);

  // Detaching hands back the same pointer and the ownership with it, so the test deletes the text
  // itself. The reader is left with neither file nor text and reports no records.
  EXPECT_EQ(file.DetachText(), text);
  EXPECT_EQ(file.CountRecords(), 0);
  Bytes scratch(SRecord::kRecordDataSize);
  ImageRecord record{scratch.data(), 0, 0};
  EXPECT_FALSE(file.ReadRecord(record));
  delete[] text;

  // Attached text the object still holds is released with it.
  SRecord owner(0);
  owner.AttachText(CopyText(kA));
  EXPECT_EQ(owner.CountRecords(), 1);
}

}  // namespace
