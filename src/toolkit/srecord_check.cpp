#include "srecord_check.h"

#include <cstdint>
#include <cstdio>

#include "files/srecord.h"

namespace {

int HexValue(char c) {
  return SRecord::HexDigitValue(c);
}

std::string Hex2(unsigned value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

int AddressBytes(char type) {
  if (type >= '1' && type <= '3') {
    return type - '0' + 1;
  }
  return type == '6' ? 3 : 2;
}

bool IsDataRecord(char type) {
  return type >= '1' && type <= '3';
}

bool IsCountRecord(char type) {
  return type == '5' || type == '6';
}

}  // namespace

// Walks the text record by record, keeping line and column of the position it looks at. The
// text may come in pieces of whole lines: what it has seen goes on to the next piece.
class CSRecordScanner {
 public:
  SRecordCheck Run(std::string_view text) {
    m_text = text;
    m_at = 0;
    m_lineStart = 0;
    SRecordCheck check;
    if (m_ended) {
      check.problem = FindDataAfterTerminator();
      return check;
    }
    // A piece after the first may start with the empty lines that follow a record; the
    // reader is not given them, since it takes a text that starts with one as ended.
    if (m_pieces++ > 0) {
      check.problem = SkipEmptyLines();
    }
    while (m_at < m_text.size() && !check.problem) {
      const size_t start = m_at;
      check.problem = ScanRecord();
      if (m_ended) {
        check.problem = check.problem ? check.problem : FindDataAfterTerminator();
        break;
      }
      if (!check.problem) {
        check.problem = SkipLineEnds();
      }
      if (!IsCountRecord(m_type)) {
        check.records.append(m_text.substr(start, m_at - start));
      }
    }
    return check;
  }

 private:
  std::optional<SRecordProblem> ScanRecord() {
    if (Peek() != 'S') {
      return Problem("a record starts with \"S\" here");
    }
    Advance();
    const char type = Peek();
    m_type = type;
    if (type == '7' || type == '8' || type == '9') {
      m_ended = true;  // the terminator ends the records; the reader stops here
      m_terminatorLine = m_line;
      return std::nullopt;
    }
    if ((type < '0' || type > '3') && !IsCountRecord(type)) {
      return Problem(type == '4' ? "S4 records are not read; only S0 to S3, S5, S6 and a terminator"
                                 : "a record type (0 to 3, 5 to 9) is expected here");
    }
    const size_t typeColumnAt = m_at;
    Advance();
    int count = 0;
    if (auto problem = ReadByte(count)) {
      return problem;
    }
    if (count < AddressBytes(type) + 1) {
      Back(2);
      return Problem("count " + Hex2(static_cast<unsigned>(count)) +
                     " is too small for the address and checksum of an S" + type + " record");
    }
    unsigned sum = static_cast<unsigned>(count);
    uint32_t address = 0;
    for (int i = 0; i < count - 1; ++i) {
      int value = 0;
      if (auto problem = ReadByte(value)) {
        return problem;
      }
      sum += static_cast<unsigned>(value);
      if (i < AddressBytes(type)) {
        address = (address << 8) | static_cast<uint32_t>(value);
      }
    }
    int checksum = 0;
    if (auto problem = ReadByte(checksum)) {
      return problem;
    }
    const unsigned expected = ~sum & 0xFF;
    if (static_cast<unsigned>(checksum) != expected) {
      Back(2);
      return Problem("checksum " + Hex2(static_cast<unsigned>(checksum)) +
                     ", but the record's bytes give " + Hex2(expected));
    }
    if (IsDataRecord(type)) {
      ++m_dataRecords;
    } else if (IsCountRecord(type) && address != m_dataRecords) {
      m_at = typeColumnAt;
      return Problem(std::string("the S") + type + " record counts " + std::to_string(address) +
                     " data records, but " + std::to_string(m_dataRecords) + " come before it");
    }
    return std::nullopt;
  }

  // Past the terminator's line, a data record would be lost; other text is left alone.
  std::optional<SRecordProblem> FindDataAfterTerminator() {
    while (m_at < m_text.size()) {
      const bool lineStart = m_at == m_lineStart;
      if (lineStart && Peek() == 'S' && IsDataRecord(Peek(1))) {
        return Problem("a data record after the terminator on line " +
                       std::to_string(m_terminatorLine) + " would not be read");
      }
      Advance();
    }
    return std::nullopt;
  }

  std::optional<SRecordProblem> ReadByte(int& value) {
    for (int digit = 0; digit < 2; ++digit) {
      if (m_at >= m_text.size() || Peek() == '\r' || Peek() == '\n') {
        return Problem("the record is cut short");
      }
      if (HexValue(Peek()) < 0) {
        return Problem("a hexadecimal digit is expected here");
      }
      Advance();
    }
    value = HexValue(m_text[m_at - 2]) * 16 + HexValue(m_text[m_at - 1]);
    return std::nullopt;
  }

  // After a record: its line ending (CR LF or LF), then any empty lines.
  std::optional<SRecordProblem> SkipLineEnds() {
    if (m_at < m_text.size() && Peek() != '\n' && Peek() != '\r') {
      return Problem("the line goes on after the record's checksum");
    }
    return SkipEmptyLines();
  }

  std::optional<SRecordProblem> SkipEmptyLines() {
    while (m_at < m_text.size() && (Peek() == '\r' || Peek() == '\n')) {
      if (Peek() == '\r' && Peek(1) != '\n') {
        return Problem("a CR without LF");
      }
      Advance();
    }
    return std::nullopt;
  }

  char Peek(size_t ahead = 0) const {
    return m_at + ahead < m_text.size() ? m_text[m_at + ahead] : '\0';
  }

  void Advance() {
    if (m_text[m_at++] == '\n') {
      ++m_line;
      m_lineStart = m_at;
    }
  }

  void Back(size_t count) { m_at -= count; }  // never across a line ending

  SRecordProblem Problem(std::string what) const {
    return SRecordProblem{m_line, m_at - m_lineStart + 1, std::move(what)};
  }

  std::string_view m_text;
  size_t m_at = 0;
  size_t m_line = 1;
  size_t m_lineStart = 0;
  bool m_ended = false;
  size_t m_terminatorLine = 0;
  size_t m_pieces = 0;         // pieces of the text scanned so far
  char m_type = '\0';          // of the record scanned last
  uint32_t m_dataRecords = 0;  // S1 to S3 records so far
};

CSRecordPieceCheck::CSRecordPieceCheck() : m_scanner(std::make_unique<CSRecordScanner>()) {}

CSRecordPieceCheck::~CSRecordPieceCheck() = default;

SRecordCheck CSRecordPieceCheck::Next(std::string_view lines) {
  return m_scanner->Run(lines);
}

SRecordCheck CheckSRecords(std::string_view text) {
  if (text.empty()) {
    return SRecordCheck{SRecordProblem{1, 1, "the file is empty"}, {}};
  }
  return CSRecordPieceCheck().Next(text);
}

std::optional<SRecordProblem> FindSRecordProblem(std::string_view text) {
  return CheckSRecords(text).problem;
}

bool LooksLikeSRecord(std::string_view text) {
  return text.size() >= 4 && text[0] == 'S' && text[1] >= '0' && text[1] <= '9' &&
         HexValue(text[2]) >= 0 && HexValue(text[3]) >= 0;
}
