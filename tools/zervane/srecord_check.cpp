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
  return type >= '1' && type <= '3' ? type - '0' + 1 : 2;
}

// Walks the text record by record, keeping line and column of the position it looks at.
class CSRecordScanner {
 public:
  explicit CSRecordScanner(std::string_view text) : m_text(text) {}

  std::optional<SRecordProblem> Run() {
    while (m_at < m_text.size()) {
      std::optional<SRecordProblem> problem = ScanRecord();
      if (problem || m_ended) {
        return problem;
      }
      problem = SkipLineEnds();
      if (problem) {
        return problem;
      }
    }
    return std::nullopt;
  }

 private:
  std::optional<SRecordProblem> ScanRecord() {
    if (Peek() != 'S') {
      return Problem("a record starts with \"S\" here");
    }
    Advance();
    const char type = Peek();
    if (type == '7' || type == '8' || type == '9') {
      m_ended = true;  // the terminator ends the records; the reader stops here
      return std::nullopt;
    }
    if (type < '0' || type > '3') {
      return Problem(type >= '4' && type <= '6'
                         ? std::string("S") + type +
                               " records are not read; only S0 to S3 and a terminator"
                         : "a record type (0 to 3, or 7 to 9) is expected here");
    }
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
    for (int i = 0; i < count - 1; ++i) {
      int value = 0;
      if (auto problem = ReadByte(value)) {
        return problem;
      }
      sum += static_cast<unsigned>(value);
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
};

}  // namespace

std::optional<SRecordProblem> FindSRecordProblem(std::string_view text) {
  if (text.empty()) {
    return SRecordProblem{1, 1, "the file is empty"};
  }
  return CSRecordScanner(text).Run();
}

bool LooksLikeSRecord(std::string_view text) {
  return text.size() >= 4 && text[0] == 'S' && text[1] >= '0' && text[1] <= '9' &&
         HexValue(text[2]) >= 0 && HexValue(text[3]) >= 0;
}
