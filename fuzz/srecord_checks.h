#pragma once
// What the S-record reader holds on any text, from a file or from memory: the two counts,
// a walk with ReadRecord and ReadAll all see the same records; a record never holds more
// than one line can carry; ReadAll returns exactly the bytes of the records, the first
// capacity of them when it is given less room, and writes nothing past that.
#include <cstring>
#include <memory>
#include <vector>

#include "files/srecord.h"
#include "fuzz_check.h"

inline void CheckReader(SRecord& reader) {
  constexpr uint32_t kMostRecordData = 252;  // an S1 line's count less address and checksum
  const bool valid = reader.IsValid();
  const int32_t records = reader.CountRecords();
  const uint32_t dataBytes = reader.CountDataBytes();
  FUZZ_CHECK(records >= 0);

  std::vector<uint8_t> walked;
  std::unique_ptr<uint8_t[]> piece(new uint8_t[SRecord::kRecordDataSize]);
  for (int32_t i = 0; i < records; ++i) {
    ImageRecord record{piece.get(), 0, 0};
    const bool good = reader.ReadRecord(record);
    if (i == 0) {
      FUZZ_CHECK(good == valid);
    }
    FUZZ_CHECK(record.Length <= kMostRecordData);
    walked.insert(walked.end(), piece.get(), piece.get() + record.Length);
  }
  FUZZ_CHECK(walked.size() == dataBytes);
  FUZZ_CHECK(reader.CountRecords() == 0);  // the walk ended at the end of the records

  for (const uint32_t capacity : {dataBytes, dataBytes / 2}) {
    std::unique_ptr<uint8_t[]> all(new uint8_t[capacity + 1]);
    all[capacity] = 0xA5;
    ImageRecord image{all.get(), 0, 0};
    FUZZ_CHECK(reader.ReadAll(image, capacity));
    FUZZ_CHECK(image.Length == capacity);
    FUZZ_CHECK(capacity == 0 || std::memcmp(all.get(), walked.data(), capacity) == 0);
    FUZZ_CHECK(all[capacity] == 0xA5);
    reader.CountRecords();  // back to the first record
  }
}
