#include "files/srecord.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

using srecord::AddressBytes;
using srecord::HexByte;
using srecord::HexDigit;
using Place = CSRecordScan::Place;

// 1, 2 or 3 for an S1, S2 or S3 line, else 0.
int DataRecordType(const char* line) {
  return line[0] == 'S' && line[1] >= '1' && line[1] <= '3' ? line[1] - '0' : 0;
}

char TypeDigit(int recordType) {
  return static_cast<char>('0' + recordType);
}

bool IsEndOfFileType(char digit) {
  return digit == '7' || digit == '8' || digit == '9';
}

bool IsReadableType(const char* line) {
  return line[0] == 'S' && line[1] >= '0' && line[1] <= '3';
}

// S5 and S6 count the data records before them; like a header, they hold no data.
bool IsCountRecord(const char* line) {
  return line[1] == '5' || line[1] == '6';
}

bool IsHeader(const char* line) {
  return line[1] == '0';
}

bool IsSkippedRecord(const char* line) {
  return IsHeader(line) || IsCountRecord(line);
}

bool AllHex(const char* text, int count) {
  for (int i = 0; i < count; ++i) {
    if (HexDigit(text[i]) < 0) {
      return false;
    }
  }
  return true;
}

// A record needs room for its address and checksum in its count; the text reader's
// records of a type it does not read are not held to it.
bool CountFitsType(const char* line, int count) {
  const int addressBytes = AddressBytes(line[1]);
  return addressBytes == 0 || count >= addressBytes + 1;
}

// The characters of a file, from its current position on.
class FileChars {
 public:
  explicit FileChars(os::FileHandle file) : m_file(file) {}

  // Up to count characters; fewer at the end of the file or on a read error.
  uint32_t Take(char* out, uint32_t count) {
    uint32_t got = 0;
    return os::ReadFile(m_file, out, count, got) ? got : 0;
  }
  // Leaves the next "S" as the next character, or the file at its end (false); each
  // character passed goes to visit.
  template <typename Visit>
  bool SkipToRecordStart(Visit visit) {
    char c = 0;
    while (Take(&c, 1) == 1) {
      if (c == 'S') {
        os::SeekFile(m_file, -1, os::SeekOrigin::Current);
        return true;
      }
      visit(c);
    }
    return false;
  }
  template <typename Visit>
  void SkipToEnd(Visit visit) {
    char chunk[4096];
    for (uint32_t got = 0; (got = Take(chunk, sizeof chunk)) > 0;) {
      for (uint32_t i = 0; i < got; ++i) {
        visit(chunk[i]);
      }
    }
    os::SeekFile(m_file, 0, os::SeekOrigin::End);
  }

 private:
  os::FileHandle m_file;
};

// The characters of a text from a read position on, bounded by its length and, for a
// buffer the file filled, by its first zero, so that such a buffer is never read past.
class TextChars {
 public:
  TextChars(const char* text, uint32_t length, bool stopAtZero, int32_t& position)
      : m_text(text), m_length(length), m_stopAtZero(stopAtZero), m_position(position) {}

  uint32_t Take(char* out, uint32_t count) {
    uint32_t got = 0;
    while (got < count && More()) {
      out[got++] = m_text[m_position++];
    }
    return got;
  }
  template <typename Visit>
  bool SkipToRecordStart(Visit visit) {
    for (; More(); ++m_position) {
      if (m_text[m_position] == 'S') {
        return true;
      }
      visit(m_text[m_position]);
    }
    return false;
  }
  template <typename Visit>
  void SkipToEnd(Visit visit) {
    for (; More(); ++m_position) {
      visit(m_text[m_position]);
    }
  }

 private:
  bool More() const {
    const auto position = static_cast<uint32_t>(m_position);
    return position < m_length && (!m_stopAtZero || m_text[position] != '\0');
  }

  const char* m_text;
  uint32_t m_length;
  bool m_stopAtZero;
  int32_t& m_position;
};

// Passes what lies between a record and the next "S"; false when the text ends first.
template <typename Chars>
bool SkipBetweenRecords(Chars& chars, CSRecordScan& scan) {
  const bool found = chars.SkipToRecordStart([&](char c) { scan.PassBetween(c); });
  scan.EndBetween(found);
  return found;
}

// Ends the records at a terminator whose line starts at start, looking through the rest:
// first the characters already taken after its type digit.
template <typename Chars>
int EndRecords(Chars& chars, CSRecordScan& scan, Place start, const char* taken, uint32_t count) {
  scan.EndAt(start);
  for (uint32_t i = 0; i < count; ++i) {
    scan.PassAfterEnd(taken[i]);
  }
  chars.SkipToEnd([&](char c) { scan.PassAfterEnd(c); });
  return 0;
}

// Reads the next data record into line, "S", type and count followed by the count's
// digits and a zero, and returns its length in characters: 0 when the records end. A
// line of type 7, 8 or 9 ends them, and so does a bad count, a digit that is not
// hexadecimal or a line or record cut short. Anything after a record up to the next "S" is
// skipped, its line ending included, LF or CR LF; so are a header record and the count
// records S5 and S6, which hold no data. Only the file reader checks the "S" and the type
// digit. The scan follows every character and notes the first that is not part of records
// that read whole.
template <typename Chars>
int ReadRecordLine(Chars& chars, char* line, bool checkType, CSRecordScan& scan) {
  if (scan.Ended()) {
    chars.SkipToEnd([&](char c) { scan.PassAfterEnd(c); });
    return 0;
  }
  if (scan.BetweenRecords() && !SkipBetweenRecords(chars, scan)) {
    return 0;
  }
  for (;;) {
    const Place start = scan.Here();
    const uint32_t got = chars.Take(line, 4);
    line[got] = '\0';
    scan.CheckHead(line, got, start);
    // Tested first: any line whose second character is 7, 8 or 9 ends the records.
    if (got > 1 && IsEndOfFileType(line[1])) {
      scan.Pass(line, 2);
      return EndRecords(chars, scan, start, line + 2, got - 2);
    }
    scan.Pass(line, got);
    if (got < 4) {
      chars.SkipToEnd([](char) {});
      return 0;
    }
    if (checkType && !IsReadableType(line) && !(line[0] == 'S' && IsCountRecord(line))) {
      return 0;
    }
    // A line ending in place of the "S" or the type: a line too short for a record, which
    // ends the records. The text reader checks neither, so it would otherwise read a record
    // across the ending. One in place of a count digit fails the count below.
    if (line[0] == '\n' || line[1] == '\n') {
      return 0;
    }
    const int count = HexByte(line + 2);
    if (count < 0) {
      return 0;
    }
    scan.CheckCount(line, count, start);
    if (!CountFitsType(line, count)) {
      return 0;
    }
    const auto digits = static_cast<uint32_t>(count * 2);
    const uint32_t body = chars.Take(line + 4, digits);
    line[4 + body] = '\0';
    scan.CheckDigits(line + 4, body, digits, start);
    scan.Pass(line + 4, body);
    if (body < digits || !AllHex(line + 4, count * 2)) {
      return 0;
    }
    scan.CheckRecord(line, count, start);
    scan.StartBetween();
    const bool more = SkipBetweenRecords(chars, scan);
    if (!IsSkippedRecord(line)) {
      return 4 + count * 2;
    }
    if (!more) {
      return 0;
    }
  }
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
  return static_cast<uint32_t>(255 - AddressBytes(TypeDigit(recordType)) - 1);
}

void PrintWriterMessage(const char* format, uint32_t value) {
  std::printf(format, value);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

bool SRecord::LooksLikeRecords(const char* text, size_t length) {
  return length >= 4 && text[0] == 'S' && text[1] >= '0' && text[1] <= '9' &&
         HexDigit(text[2]) >= 0 && HexDigit(text[3]) >= 0;
}

SRecord::SRecord(uint32_t capacity) : FileModule(capacity) {}

SRecord::~SRecord() {
  FinishFile();
}

// A file opened for writing (mode 1) gets its terminator before it is closed.
void SRecord::FinishFile() {
  if (IsOpen() && m_openMode == kModeWrite) {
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
  m_readMode = ReadMode::kFile;
  StartScan();
  if (!FileModule::Open(path, mode)) {
    return false;
  }
  if (m_content == nullptr) {
    return true;
  }
  m_readMode = ReadMode::kText;
  m_textLength = m_capacity;
  m_stopAtZero = true;
  return ReadWhole();
}

bool SRecord::IsValid() {
  uint8_t scratch[kRecordDataSize];
  ImageRecord record{scratch, 0, 0};
  bool valid = ReadRecord(record);
  Rewind();
  return valid;
}

void SRecord::StartScan() {
  m_scan = CSRecordScan();
  m_scanAtStart = m_scan;
}

const SRecordFault* SRecord::Fault() const {
  return m_scan.Fault() ? &*m_scan.Fault() : nullptr;
}

void SRecord::Rewind() {
  m_scan.RestartFrom(m_scanAtStart);
  m_readPosition = 0;
  if (m_readMode == ReadMode::kFile && IsOpen()) {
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
  if (m_readMode == ReadMode::kFile) {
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
  if (!HasSource()) {
    return 0;
  }
  if (m_readMode == ReadMode::kText) {
    TextChars text(m_content, m_textLength, m_stopAtZero, m_readPosition);
    return ReadRecordLine(text, line, false, m_scan);
  }
  FileChars file(m_file);
  return ReadRecordLine(file, line, true, m_scan);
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
  int length = count - AddressBytes(line[1]) - 1;
  const char* digits = line + 4 + 2 * AddressBytes(line[1]);
  for (int i = 0; dest != nullptr && i < length; ++i) {
    dest[i] = static_cast<uint8_t>(HexByte(digits + 2 * i));
  }
  return static_cast<uint32_t>(length);
}

uint32_t SRecord::GetRecordAddress(const char* line) {
  uint32_t address = 0;
  const int addressBytes = DataRecordType(line) != 0 ? AddressBytes(line[1]) : 0;
  for (int i = 0; i < addressBytes; ++i) {
    int byte = HexByte(line + 4 + 2 * i);
    if (byte < 0) {
      return 0;
    }
    address = (address << 8) | static_cast<uint32_t>(byte);
  }
  return address;
}

uint8_t SRecord::ComputeChecksum(const ImageRecord& record, int recordType) {
  const int addressBytes = AddressBytes(TypeDigit(recordType));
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
  int field = HexByte(line + 4 + 2 * AddressBytes(line[1]) + 2 * record.Length);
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
  const int addressBytes = AddressBytes(TypeDigit(recordType));
  out = AppendHex(out, record.Length + static_cast<uint32_t>(addressBytes) + 1, 2);
  out = AppendHex(out, record.Address, 2 * addressBytes);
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

const char* SRecord::TerminatorFor(int32_t recordType) {
  static constexpr const char* kTerminators[] = {"S9030000FC", "S801FE", "S701FE"};
  return kTerminators[std::clamp(recordType, 1, 3) - 1];
}

void SRecord::WriteTerminator() {
  const char* terminator = TerminatorFor(m_lastRecordType);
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
  AttachText(text, text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text)));
}

void SRecord::AttachText(char* text, uint32_t length) {
  TakeText(text, length);
  StartScan();
}

void SRecord::ContinueText(char* text, uint32_t length) {
  TakeText(text, length);
  m_scanAtStart = m_scan;
}

void SRecord::TakeText(char* text, uint32_t length) {
  if (m_textAttached == 0) {
    // The text replaces the file, which is closed as it is: an end record belongs only to
    // a written file's own end.
    Close();
    ReleaseContent();
    m_textAttached = 1;
  } else if (m_content != text) {
    // The earlier text is ours; replacing it must not leak it.
    ReleaseContent();
  }
  m_readPosition = 0;
  m_content = text;
  m_readMode = ReadMode::kText;
  m_textLength = text == nullptr ? 0 : length;
  m_stopAtZero = false;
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
  m_readMode = ReadMode::kFile;
  return text;
}
