// SRecord writing: line layout, record types, terminators, limits and write failures.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/srecord.h"
#include "files_fixture.h"
#include "support/bytes.h"

namespace {

class SRecordWriteTest : public files_test::TempDirTest {
 protected:
  // Writes each block with WriteSrecData and returns the file as it is once closed.
  std::string Written(const std::vector<std::pair<ImageRecord, int32_t>>& blocks) {
    {
      SRecord file(0);
      EXPECT_TRUE(file.Open(Path("out.srec").c_str(), FileModule::kModeWrite));
      for (const auto& [record, type] : blocks) {
        EXPECT_TRUE(file.WriteSrecData(record, type));
      }
    }
    return Get("out.srec");
  }
};

TEST_F(SRecordWriteTest, FortyBytesBecomeTwoS1LinesAndTheS9Terminator) {
  Bytes data = Counting(0, 40);
  EXPECT_EQ(Written({{{data.data(), 40, 0x1000}, 0}}),
            "S1231000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1FDC\n"
            "S10B10202021222324252627A8\n"
            "S9030000FC");
}

struct TypeCase {
  uint32_t address;
  int32_t type;
  Bytes data;
  const char* line;
};

// The type argument only raises the record type the address needs.
TEST_F(SRecordWriteTest, RecordTypeFollowsAddressAndType) {
  const TypeCase cases[] = {
      {0x12345, 1, {0xAB}, "S205012345ABE6\n"},
      {0x10, 3, {0x01, 0x02}, "S307000000100102E5\n"},
      {0x1000, 0, {0xAA, 0xBB}, "S1051000AABB85\n"},
      {0xFFFF, 0, {}, "S103FFFFFE\n"},
      {0xFFFF, 1, {}, "S103FFFFFE\n"},
      {0xFFFF, 2, {}, "S20400FFFFFD\n"},
      {0xFFFFFF, 0, {}, "S204FFFFFFFE\n"},
      {0x1000000, 1, {0x5A}, "S306010000005A9E\n"},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.line);
    Bytes data = c.data;
    SRecord file(0);
    ASSERT_TRUE(file.Open(Path("one.srec").c_str(), FileModule::kModeWrite));
    ASSERT_TRUE(
        file.WriteSrec({data.data(), static_cast<uint32_t>(data.size()), c.address}, c.type));
    file.Close();
    EXPECT_EQ(Get("one.srec"), c.line);
  }
}

struct TerminatorCase {
  const char* name;
  std::vector<uint32_t> addresses;
  const char* terminator;
};

// The last record written chooses the terminator; an object that wrote nothing ends its
// file as an S1 file would.
TEST_F(SRecordWriteTest, TerminatorFollowsTheLastRecordType) {
  const TerminatorCase cases[] = {
      {"S1", {0x1000}, "S9030000FC"},        {"S2", {0x12345}, "S801FE"},
      {"S3", {0x1234567}, "S701FE"},         {"S3 then S1", {0x1234567, 0x1000}, "S9030000FC"},
      {"nothing written", {}, "S9030000FC"},
  };
  for (const TerminatorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data = {0x11, 0x22};
    std::vector<std::pair<ImageRecord, int32_t>> blocks;
    for (uint32_t address : c.addresses) {
      blocks.push_back({{data.data(), 2, address}, 0});
    }
    std::string text = Written(blocks);
    ASSERT_GE(text.size(), std::strlen(c.terminator));
    EXPECT_EQ(text.substr(text.size() - std::strlen(c.terminator)), c.terminator);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(c.addresses.size()));
  }
}

// Only a file opened with mode 1 gets an end record. Attaching text closes a file being
// written as it stands, and so does destroying one opened with another writing mode.
TEST_F(SRecordWriteTest, EndRecordOnlyForOpenMode1) {
  Bytes data = {0xAA, 0xBB};
  const ImageRecord record{data.data(), 2, 0x1000};
  {
    SRecord file(0);
    ASSERT_TRUE(file.Open(Path("attached.srec").c_str(), FileModule::kModeWrite));
    ASSERT_TRUE(file.WriteSrec(record, 0));
    char* text = new char[1]{};
    file.AttachText(text);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Get("attached.srec"), "S1051000AABB85\n");
  }
  EXPECT_EQ(Get("attached.srec"), "S1051000AABB85\n");
  {
    SRecord file(0);
    ASSERT_TRUE(file.Open(Path("mode2.srec").c_str(), 2));
    ASSERT_TRUE(file.WriteSrec(record, 0));
  }
  EXPECT_EQ(Get("mode2.srec"), "S1051000AABB85\n");
}

// Each piece gets the type its own address needs: a block crossing 0x10000 moves to S2.
TEST_F(SRecordWriteTest, BlocksSplitIntoPiecesOfThirtyTwoBytes) {
  Bytes data = Counting(0, 33);
  EXPECT_EQ(Written({{{data.data(), 33, 0xFFF0}, 0}, {{data.data(), 0, 0x5000}, 0}}),
            "S123FFF0000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1FFD\n"
            "S20501001020C9\n"
            "S801FE");
}

struct LimitCase {
  uint32_t address;
  uint32_t length;
  bool written;
};

// The count is one byte; a longer record is refused instead of writing a corrupt line.
TEST_F(SRecordWriteTest, RecordsLongerThanTheCountAllowsAreRefused) {
  const LimitCase cases[] = {
      {0x1000, 252, true},   {0x1000, 253, false},   {0x12345, 251, true},
      {0x12345, 252, false}, {0x1234567, 250, true}, {0x1234567, 251, false},
  };
  Bytes data(253, 0x42);
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " " << std::dec << c.length);
    SRecord file(0);
    ASSERT_TRUE(file.Open(Path("long.srec").c_str(), FileModule::kModeWrite));
    testing::internal::CaptureStdout();
    EXPECT_EQ(file.WriteSrec({data.data(), c.length, c.address}, 0), c.written);
    std::string printed = testing::internal::GetCapturedStdout();
    file.Close();
    std::string text = Get("long.srec");
    if (c.written) {
      EXPECT_EQ(text.substr(2, 2), "FF");
      EXPECT_TRUE(printed.empty());
    } else {
      EXPECT_TRUE(text.empty());
      EXPECT_NE(printed.find("SRecord::WriteSrec:"), std::string::npos);
    }
  }
}

TEST_F(SRecordWriteTest, WriteFailuresArePrintedAndReported) {
  if (!files_test::kHasFileSizeLimit) {
    GTEST_SKIP() << "writes cannot be made to fail here";
  }
  Bytes data = Counting(0, 200);
  SRecord file(0);
  ASSERT_TRUE(file.Open(Path("full.srec").c_str(), FileModule::kModeWrite));
  testing::internal::CaptureStdout();
  {
    // Two 75-character lines fit; the third does not. The captured output stays below.
    files_test::FileSizeLimit limit(200);
    EXPECT_FALSE(file.WriteSrecData({data.data(), 200, 0x1000}, 0));
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "SRecord::WriteSrec: Write to srecord file failed at srec addr = 1040\n"
            "SRecord::WriteSrecData: Write to file failed at address 000040\n");
}

TEST_F(SRecordWriteTest, NothingIsWrittenWithoutAnOpenFile) {
  Bytes data = {1};
  SRecord file(0);
  EXPECT_FALSE(file.WriteSrec({data.data(), 1, 0}, 0));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(file.WriteSrecData({data.data(), 1, 0}, 0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "SRecord::WriteSrecData: Write to file failed at address 000000\n");
}

// What the writer writes, the reader reads back, S1, S2 and S3 alike.
TEST_F(SRecordWriteTest, ReaderReadsWhatTheWriterWrote) {
  for (int32_t type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    Bytes data = Counting(0, 200);
    Written({{{data.data(), 200, 0x8000}, type}});
    SRecord file(0);
    ASSERT_TRUE(file.Open(Path("out.srec").c_str(), FileModule::kModeRead));
    EXPECT_TRUE(file.IsValid());
    EXPECT_EQ(file.CountRecords(), 7);
    Bytes read(200);
    ImageRecord record{read.data(), 0, 0};
    ASSERT_TRUE(file.ReadAll(record, 200));
    EXPECT_EQ(read, data);
    EXPECT_EQ(record.Address, 0x8000u);
  }
}

}  // namespace
