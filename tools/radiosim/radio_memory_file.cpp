// The radio's memory to and from S-record files, through the library's own reader and writer.
#include "files/srecord.h"
#include "radio_memory.h"

bool CRadioMemory::LoadSrecord(const char* path) {
  SRecord file(0);
  if (!file.Open(path, FileModule::kModeRead)) {
    return false;
  }
  // Every record must read: one that does not (a bad checksum) ends the reading early.
  const int32_t records = file.CountRecords();
  uint8_t data[SRecord::kRecordDataSize];
  ImageRecord record{data, 0, 0};
  int32_t read = 0;
  while (read < records && file.ReadRecord(record)) {
    Write(record.Address, record.Data, record.Length);
    ++read;
  }
  return read == records;
}

bool CRadioMemory::SaveSrecord(const char* path) const {
  SRecord file(0);
  if (!file.Open(path, FileModule::kModeWrite)) {
    return false;
  }
  for (const auto& [number, page] : m_pages) {
    const ImageRecord record{const_cast<uint8_t*>(page.data()), kPageSize, number * kPageSize};
    if (!file.WriteSrecData(record, 0)) {
      return false;
    }
  }
  return true;
}
