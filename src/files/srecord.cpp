#include "files/srecord.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// The bytes of a type 1, 2 or 3 record's address; 0 for any other type.
int AddressBytes(int recordType) {
  return recordType >= 1 && recordType <= 3 ? recordType + 1 : 0;
}

// 1, 2 or 3 for an S1, S2 or S3 line, else 0.
int DataRecordType(const char* line) {
  return line[0] == 'S' && line[1] >= '1' && line[1] <= '3' ? line[1] - '0' : 0;
}

bool IsEndOfFileType(char digit) {
  return digit == '7' || digit == '8' || digit == '9';
}

bool IsReadableType(const char* line) {
  return line[0] == 'S' && line[1] >= '0' && line[1] <= '3';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

// The byte of two hex digits at text, or -1. Stops at the first bad character, so it
// never looks past a line's terminating zero.
int HexByte(const char* text) {
  int high = HexDigit(text[0]);
  if (high < 0) {
    return -1;
  }
  int low = HexDigit(text[1]);
  return low < 0 ? -1 : high * 16 + low;
}

bool AllHex(const char* text, int count) {
  for (int i = 0; i < count; ++i) {
    if (HexDigit(text[i]) < 0) {
      return false;
    }
  }
  return true;
}

// A data record needs room for its address and checksum in its count.
bool CountFitsType(const char* line, int count) {
  int recordType = DataRecordType(line);
  return recordType == 0 || count >= AddressBytes(recordType) + 1;
}

// Copies text up to and including the next LF, at most the line's characters, stopping at
// a zero or the end of the text; returns the characters copied.
int CopyLine(char* line, const char* text, uint32_t available) {
  const uint32_t limit = std::min<uint32_t>(available, SRecord::kLineBufferSize - 1);
  uint32_t length = 0;
  while (length < limit && text[length] != '\0') {
    line[length] = text[length];
    if (text[length++] == '\n') {
      break;
    }
  }
  line[length] = '\0';
  return static_cast<int>(length);
}

char* AppendHex(char* out, uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    *out++ = kDigits[(value >> shift) & 0xF];
  }
  return out;
}

int ChooseRecordType(uint32_t address, int32_t requested) {
  if (address > 0xFFFFFF || requested == 3) {
    return 3;
  }
  if (address > 0xFFFF || requested == 2) {
    return 2;
  }
  return 1;
}

// The count is one byte: address, data and checksum must fit 255.
uint32_t MaxDataBytes(int recordType) {
  return static_cast<uint32_t>(255 - AddressBytes(recordType) - 1);
}

void PrintWriterMessage(const char* format, uint32_t value) {
  std::printf(format, value);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

SRecord::SRecord(uint32_t capacity) : FileModule(capacity) {}

SRecord::~SRecord() {
  FinishFile();
}

// A file being written gets its terminator before it is closed.
void SRecord::FinishFile() {
  if (IsOpen() && m_openMode != kModeRead) {
    WriteTerminator();
  }
  Close();
}

bool SRecord::Open(const char* path, int32_t mode) {
  FinishFile();
  // The base would take attached text for a buffer of capacity bytes; it is ours to free.
  if (m_textAttached != 0) {
    ReleaseContent();
    m_textAttached = 0;
  }
  m_lastRecordType = 1;
  if (!FileModule::Open(path, mode)) {
    return false;
  }
  if (!InTextMode()) {
    return true;
  }
  m_textLength = m_capacity;
  return ReadWhole();
}

bool SRecord::IsValid() {
  uint8_t scratch[kRecordDataSize];
  ImageRecord record{scratch, 0, 0};
  bool valid = ReadRecord(record);
  Rewind();
  return valid;
}

void SRecord::Rewind() {
  m_readPosition = 0;
  if (!InTextMode() && IsOpen()) {
    os::SeekFile(m_file, 0, os::SeekOrigin::Begin);
  }
}

template <typename Visit>
void SRecord::ForEachRecord(LineBuffer& line, Visit visit) {
  while (ReadNextLine(line) != 0) {
    visit(line);
  }
}

int32_t SRecord::CountRecords() {
  if (!HasSource()) {
    return 0;
  }
  LineBuffer line{};
  int32_t records = 0;
  ForEachRecord(line, [&](const char*) { ++records; });
  Rewind();
  return records;
}

uint32_t SRecord::CountDataBytes() {
  LineBuffer line{};
  uint32_t bytes = 0;
  ForEachRecord(line, [&](const char* record) { bytes += DecodeData(nullptr, record); });
  Rewind();
  return bytes;
}

bool SRecord::ReadAll(ImageRecord& record, uint32_t capacity) {
  LineBuffer line{};
  uint8_t piece[kRecordDataSize];
  uint32_t stored = 0;
  bool haveDataAddress = false;
  uint32_t dataAddress = 0;
  ForEachRecord(line, [&](const char* text) {
    uint32_t length = DecodeData(piece, text);
    if (length > 0 && !haveDataAddress) {
      dataAddress = GetRecordAddress(text);
      haveDataAddress = true;
    }
    uint32_t taken = std::min(length, capacity - stored);
    if (taken > 0 && record.Data != nullptr) {
      std::memcpy(record.Data + stored, piece, taken);
      stored += taken;
    }
  });
  record.Length = stored;
  if (!InTextMode()) {
    // Without data, the last line read gives the address: 0 for an end-of-file line.
    record.Address = haveDataAddress ? dataAddress : GetRecordAddress(line);
  }
  return true;
}

bool SRecord::ReadRecord(ImageRecord& record) {
  if (!HasSource() || record.Data == nullptr) {
    return false;
  }
  LineBuffer line{};
  if (ReadNextLine(line) == 0) {
    record.Data[0] = 0;
    record.Length = 0;
    record.Address = 0;
    return false;
  }
  if (!IsReadableType(line)) {
    return false;
  }
  record.Length = DecodeData(record.Data, line);
  record.Address = GetRecordAddress(line);
  return VerifyChecksum(record, line);
}

int SRecord::ReadNextLine(LineBuffer& line) {
  return InTextMode() ? ReadRecordFromText(line) : ReadRecordFromFile(line);
}

void SRecord::SeekToEnd() {
  os::SeekFile(m_file, 0, os::SeekOrigin::End);
}

// Reads the next data record from the file into line; 0 when the records end. A short
// start (including an empty or truncated file) counts as the end of the file.
int SRecord::ReadRecordFromFile(LineBuffer& line) {
  for (;;) {
    uint32_t got = 0;
    if (!os::ReadFile(m_file, line, 4, got) || got < 4) {
      if (got > 0) {
        line[got] = '\0';
      }
      SeekToEnd();
      return 0;
    }
    line[4] = '\0';
    // Tested first: any line whose second character is 7, 8 or 9 ends the records.
    if (IsEndOfFileType(line[1])) {
      SeekToEnd();
      return 0;
    }
    if (!IsReadableType(line)) {
      return 0;
    }
    int count = GetCountField(line);
    if (count < 0) {
      return 0;
    }
    if (line[1] != '0') {
      return ReadDataBody(line, count);
    }
    if (!SkipHeader(count)) {
      return 0;
    }
  }
}

// The rest of a header record and exactly two line-ending characters (CR LF).
bool SRecord::SkipHeader(int count) {
  char discard[2 * 255 + 2];
  uint32_t got = 0;
  return os::ReadFile(m_file, discard, static_cast<uint32_t>(count * 2 + 2), got);
}

// Reads address, data, checksum and one line-ending character after the first four
// characters, then skips to the next "S". A record cut short by the end of the file or
// holding anything but hex digits ends the records rather than yield made-up bytes.
int SRecord::ReadDataBody(LineBuffer& line, int count) {
  if (!CountFitsType(line, count)) {
    return 0;
  }
  const uint32_t wanted = static_cast<uint32_t>(count * 2 + 1);
  uint32_t got = 0;
  bool read = os::ReadFile(m_file, line + 4, wanted, got);
  line[4 + got] = '\0';
  if (!read || got < wanted - 1 || !AllHex(line + 4, count * 2)) {
    return 0;
  }
  SkipToNextRecord();
  return 4 + count * 2;
}

// Anything between a record's line ending and the next "S" is skipped.
void SRecord::SkipToNextRecord() {
  char c = 0;
  uint32_t got = 0;
  while (os::ReadFile(m_file, &c, 1, got) && got == 1) {
    if (c == 'S') {
      os::SeekFile(m_file, -1, os::SeekOrigin::Current);
      return;
    }
  }
}

// Takes the line at the read position from the text; 0 when the records end. The text
// is bounded by its length as well as by its zero, so a buffer the file filled to the
// last byte is never read past.
int SRecord::ReadRecordFromText(LineBuffer& line) {
  const uint32_t position = static_cast<uint32_t>(m_readPosition);
  if (m_textLength == 0 || m_content[0] == '\0' || position >= m_textLength ||
      m_content[position] == '\0') {
    return 0;
  }
  const char* text = m_content + position;
  const uint32_t available = m_textLength - position;
  int length = CopyLine(line, text, available);
  if (length < 4 || IsEndOfFileType(line[1])) {
    return 0;
  }
  int count = GetCountField(line);
  if (count < 0 || !CountFitsType(line, count) || length < 4 + count * 2 ||
      !AllHex(line + 4, count * 2)) {
    return 0;
  }
  uint32_t next = std::min<uint32_t>(static_cast<uint32_t>(count * 2 + 5), available);
  while (next < available && text[next] != '\0' && text[next] != 'S') {
    ++next;
  }
  m_readPosition = static_cast<int32_t>(position + next);
  return 4 + count * 2;
}

int SRecord::GetCountField(const char* line) {
  return HexByte(line + 2);
}

// With dest null, only counts the data bytes.
uint32_t SRecord::DecodeData(uint8_t* dest, const char* line) {
  int recordType = DataRecordType(line);
  int count = GetCountField(line);
  if (recordType == 0 || count < 0 || !CountFitsType(line, count)) {
    return 0;
  }
  int length = count - AddressBytes(recordType) - 1;
  const char* digits = line + 4 + 2 * AddressBytes(recordType);
  for (int i = 0; dest != nullptr && i < length; ++i) {
    dest[i] = static_cast<uint8_t>(HexByte(digits + 2 * i));
  }
  return static_cast<uint32_t>(length);
}

uint32_t SRecord::GetRecordAddress(const char* line) {
  uint32_t address = 0;
  for (int i = 0; i < AddressBytes(DataRecordType(line)); ++i) {
    int byte = HexByte(line + 4 + 2 * i);
    if (byte < 0) {
      return 0;
    }
    address = (address << 8) | static_cast<uint32_t>(byte);
  }
  return address;
}

uint8_t SRecord::ComputeChecksum(const ImageRecord& record, int recordType) {
  const int addressBytes = AddressBytes(recordType);
  uint32_t sum = record.Length + static_cast<uint32_t>(addressBytes) + 1;
  for (int i = 0; i < addressBytes; ++i) {
    sum += (record.Address >> (8 * i)) & 0xFF;
  }
  for (uint32_t i = 0; i < record.Length; ++i) {
    sum += record.Data[i];
  }
  return static_cast<uint8_t>(0xFF - (sum & 0xFF));
}

bool SRecord::VerifyChecksum(const ImageRecord& record, const char* line) {
  int recordType = DataRecordType(line);
  if (recordType == 0 || record.Length != DecodeData(nullptr, line)) {
    return false;
  }
  int field = HexByte(line + 4 + 2 * AddressBytes(recordType) + 2 * record.Length);
  return field == ComputeChecksum(record, recordType);
}

bool SRecord::WriteSrec(const ImageRecord& record, int32_t type) {
  if (!IsOpen()) {
    return false;
  }
  if (record.Data == nullptr && record.Length > 0) {
    return false;
  }
  const int recordType = ChooseRecordType(record.Address, type);
  // A longer record would wrap its one-byte count and write a corrupt line.
  if (record.Length > MaxDataBytes(recordType)) {
    PrintWriterMessage("SRecord::WriteSrec: Record too long for one line at srec addr = %X",
                       record.Address);
    return false;
  }
  m_lastRecordType = recordType;
  LineBuffer line;
  char* out = line;
  *out++ = 'S';
  *out++ = static_cast<char>('0' + recordType);
  out = AppendHex(out, record.Length + static_cast<uint32_t>(AddressBytes(recordType)) + 1, 2);
  out = AppendHex(out, record.Address, 2 * AddressBytes(recordType));
  for (uint32_t i = 0; i < record.Length; ++i) {
    out = AppendHex(out, record.Data[i], 2);
  }
  out = AppendHex(out, ComputeChecksum(record, recordType), 2);
  *out++ = '\n';
  if (!os::WriteFile(m_file, line, static_cast<uint32_t>(out - line))) {
    PrintWriterMessage("SRecord::WriteSrec: Write to srecord file failed at srec addr = %X",
                       record.Address);
    return false;
  }
  return true;
}

bool SRecord::WriteSrecData(const ImageRecord& record, int32_t type) {
  for (uint32_t offset = 0; offset < record.Length; offset += kPieceSize) {
    ImageRecord piece{record.Data == nullptr ? nullptr : record.Data + offset,
                      std::min(kPieceSize, record.Length - offset), record.Address + offset};
    if (!WriteSrec(piece, type)) {
      PrintWriterMessage("SRecord::WriteSrecData: Write to file failed at address %06X", offset);
      return false;
    }
  }
  return true;
}

void SRecord::WriteTerminator() {
  static constexpr const char* kTerminators[] = {"S9030000FC", "S801FE", "S701FE"};
  const char* terminator = kTerminators[std::clamp(m_lastRecordType, 1, 3) - 1];
  if (IsOpen()) {
    os::WriteFile(m_file, terminator, static_cast<uint32_t>(std::strlen(terminator)));
  }
}

uint32_t SRecord::FileSize() {
  uint64_t size = 0;
  if (!IsOpen() || !os::GetFileSize(m_file, size)) {
    return 0;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(size, std::numeric_limits<uint32_t>::max()));
}

void SRecord::AttachText(char* text) {
  if (m_textAttached == 0) {
    FinishFile();
    ReleaseContent();
    m_textAttached = 1;
  } else if (m_content != text) {
    // The earlier text is ours; replacing it must not leak it.
    ReleaseContent();
  }
  m_readPosition = 0;
  m_content = text;
  m_textLength = text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text));
}

char* SRecord::DetachText() {
  char* text = nullptr;
  if (m_textAttached != 0) {
    text = m_content;
    m_content = nullptr;
  } else {
    // Our own file buffer is nobody else's to take back.
    ReleaseContent();
  }
  m_readPosition = 0;
  m_textAttached = 0;
  return text;
}
