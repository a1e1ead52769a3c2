// The radio's memory to and from S-record files: records land at their own addresses.
#include <gtest/gtest.h>

#include "files/files_fixture.h"
#include "files/srecord.h"
#include "radio_memory.h"
#include "support/rdk_image.h"

namespace {

using Bytes = std::vector<uint8_t>;

class RadioMemoryFileTest : public files_test::TempDirTest {
 protected:
  // Writes all the runs to one file in the test's directory. A failed ASSERT returns from this
  // helper only, so the calling test still runs on.
  void WriteRecords(const std::string& name, const std::vector<std::pair<uint32_t, Bytes>>& runs) {
    SRecord file(0);
    ASSERT_TRUE(file.Open(Path(name).c_str(), FileModule::kModeWrite));
    for (const auto& [address, bytes] : runs) {
      // ImageRecord holds a pointer to non-const bytes, hence the cast.
      const ImageRecord record{const_cast<uint8_t*>(bytes.data()),
                               static_cast<uint32_t>(bytes.size()), address};
      ASSERT_TRUE(file.WriteSrecData(record, 0));
    }
  }
};

TEST_F(RadioMemoryFileTest, LoadsEveryRecordAtItsAddressAndSavesItBack) {
  const rdk::Image image = rdk::Build(rdk::EveryForm());
  const Bytes high = {0xAB, 0xCD, 0xEF};
  WriteRecords("in.srec", {{0, image.bytes}, {0x012345, high}});
  CRadioMemory memory;
  ASSERT_TRUE(memory.LoadSrecord(Path("in.srec").c_str()));
  EXPECT_EQ(memory.Read(0, image.bytes.size()), image.bytes);
  // The bytes on either side of the three must still read as erased, 0xFF.
  EXPECT_EQ(memory.Read(0x012344, 5), (Bytes{0xFF, 0xAB, 0xCD, 0xEF, 0xFF}));

  ASSERT_TRUE(memory.SaveSrecord(Path("out.srec").c_str()));
  CRadioMemory again;
  ASSERT_TRUE(again.LoadSrecord(Path("out.srec").c_str()));
  // The first range is compared from address 0, the second holds the three bytes at 0x012345; the
  // space between is not compared.
  EXPECT_EQ(again.Read(0, 0x2000), memory.Read(0, 0x2000));
  EXPECT_EQ(again.Read(0x012000, 0x1000), memory.Read(0x012000, 0x1000));
}

TEST_F(RadioMemoryFileTest, AFileThatDoesNotReadWholeIsReported) {
  files_test::MessageLog messages;  // the file layer's own message for a missing file
  CRadioMemory memory;
  EXPECT_FALSE(memory.LoadSrecord(Path("missing.srec").c_str()));
  // The second record's checksum is wrong.
  Put("bad.srec", "S1051000AABB85\nS1051002CCDD00\nS9030000FC");
  EXPECT_FALSE(memory.LoadSrecord(Path("bad.srec").c_str()));
  // The first record is good: 0x05 + 0x10 + 0xAA + 0xBB = 0x17A, and 0x85 is the complement of
  // 0x7A. It stays in memory, so a false result does not mean the memory is unchanged.
  EXPECT_EQ(memory.Read(0x1000, 2), (Bytes{0xAA, 0xBB}));
}

}  // namespace
