#include "files/srecord_scan.h"

#include <cstdio>

namespace srecord {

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

int HexByte(const char* text) {
  int high = HexDigit(text[0]);
  if (high < 0) {
    return -1;
  }
  int low = HexDigit(text[1]);
  return low < 0 ? -1 : high * 16 + low;
}

int AddressBytes(char type) {
  switch (type) {
    case '0':
    case '1':
    case '5':
      return 2;
    case '2':
    case '6':
      return 3;
    case '3':
      return 4;
    default:
      return 0;
  }
}

}  // namespace srecord

namespace {

std::string Hex2(int value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value) & 0xFF);
  return text;
}

bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}

bool IsCountType(char type) {
  return type == '5' || type == '6';
}

}  // namespace

void CSRecordScan::RestartFrom(const CSRecordScan& start) {
  std::optional<SRecordFault> fault = std::move(m_fault);
  *this = start;
  if (!m_fault) {
    m_fault = std::move(fault);
  }
}

void CSRecordScan::Pass(const char* chars, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (chars[i] == '\n') {
      ++m_here.line;
      m_here.column = 1;
    } else {
      ++m_here.column;
    }
  }
  if (count > 0) {
    m_started = true;
    m_last = chars[count - 1];
  }
}

void CSRecordScan::Note(Place at, std::string what) {
  if (!m_fault) {
    m_fault = SRecordFault{at.line, at.column, std::move(what)};
  }
}

void CSRecordScan::NoteAt(Place recordStart, uint32_t offset, std::string what) {
  Note(Place{recordStart.line, recordStart.column + offset}, std::move(what));
}

void CSRecordScan::CheckHead(const char* head, uint32_t got, Place start) {
  if (got == 0) {
    if (!m_started) {
      Note(start, "the file is empty");
    }
    return;
  }
  if (head[0] != 'S') {
    NoteAt(start, 0, "a record starts with \"S\" here");
    return;
  }
  const char type = got > 1 ? head[1] : '\0';
  if (type == '7' || type == '8' || type == '9') {
    return;
  }
  if (srecord::AddressBytes(type) == 0) {
    NoteAt(start, 1,
           type == '4' ? "S4 records are not read; only S0 to S3, S5, S6 and a terminator"
                       : "a record type (0 to 3, 5 to 9) is expected here");
    return;
  }
  for (uint32_t at = 2; at < 4; ++at) {
    if (at >= got || IsLineEnd(head[at])) {
      NoteAt(start, at, "the record is cut short");
      return;
    }
    if (srecord::HexDigit(head[at]) < 0) {
      NoteAt(start, at, "a hexadecimal digit is expected here");
      return;
    }
  }
}

void CSRecordScan::CheckCount(const char* line, int count, Place start) {
  if (count < srecord::AddressBytes(line[1]) + 1) {
    NoteAt(start, 2,
           "count " + Hex2(count) + " is too small for the address and checksum of an S" + line[1] +
               " record");
  }
}

void CSRecordScan::CheckDigits(const char* digits, uint32_t got, uint32_t wanted, Place start) {
  for (uint32_t i = 0; i < wanted; ++i) {
    if (i >= got || IsLineEnd(digits[i])) {
      NoteAt(start, 4 + i, "the record is cut short");
      return;
    }
    if (srecord::HexDigit(digits[i]) < 0) {
      NoteAt(start, 4 + i, "a hexadecimal digit is expected here");
      return;
    }
  }
}

void CSRecordScan::CheckRecord(const char* line, int count, Place start) {
  m_recordLine = start.line;
  const char* bytes = line + 4;
  int sum = count;
  for (int i = 0; i + 1 < count; ++i) {
    sum += srecord::HexByte(bytes + 2 * i);
  }
  const int checksum = srecord::HexByte(bytes + 2 * (count - 1));
  const int expected = ~sum & 0xFF;
  if (checksum != expected) {
    NoteAt(start, static_cast<uint32_t>(4 + 2 * (count - 1)),
           "checksum " + Hex2(checksum) + ", but the record's bytes give " + Hex2(expected));
  }
  const char type = line[1];
  if (type >= '1' && type <= '3') {
    ++m_dataRecords;
    return;
  }
  if (!IsCountType(type)) {
    return;
  }
  uint32_t counted = 0;
  for (int i = 0; i < srecord::AddressBytes(type); ++i) {
    counted = counted << 8 | static_cast<uint32_t>(srecord::HexByte(bytes + 2 * i));
  }
  if (counted != m_dataRecords) {
    NoteAt(start, 1,
           std::string("the S") + type + " record counts " + std::to_string(counted) +
               " data records, but " + std::to_string(m_dataRecords) + " come before it");
  }
}

void CSRecordScan::PassBetween(char c) {
  switch (m_between) {
    case Between::kAfterChecksum:
      if (!IsLineEnd(c)) {
        Note(m_here, "the line goes on after the record's checksum");
      }
      break;
    case Between::kAfterCr:
      if (c != '\n') {
        Note(m_crAt, "a CR without LF");
      }
      break;
    case Between::kLineStart:
      if (!IsLineEnd(c)) {
        Note(m_here, "a record starts with \"S\" here");
      }
      break;
    case Between::kNone:
      break;
  }
  if (c == '\r') {
    m_crAt = m_here;
  }
  m_between = c == '\r' ? Between::kAfterCr : c == '\n' ? Between::kLineStart : m_between;
  Pass(&c, 1);
}

void CSRecordScan::EndBetween(bool found) {
  if (m_between == Between::kAfterCr) {
    Note(m_crAt, "a CR without LF");
  } else if (found && m_between == Between::kAfterChecksum) {
    Note(m_here, "the line goes on after the record's checksum");
  }
  m_between = found ? Between::kNone : m_between;
}

void CSRecordScan::EndAt(Place start) {
  m_terminatorLine = start.line;
  m_between = Between::kNone;
}

void CSRecordScan::PassAfterEnd(char c) {
  const bool lineStart = m_last == '\n';
  if (m_sawRecordStart && c >= '1' && c <= '3') {
    Note(m_recordStartAt, "a data record after the terminator on line " +
                              std::to_string(m_terminatorLine) + " would not be read");
  }
  m_sawRecordStart = lineStart && c == 'S';
  if (m_sawRecordStart) {
    m_recordStartAt = m_here;
  }
  Pass(&c, 1);
}
