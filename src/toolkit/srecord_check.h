#pragma once
// Finds where a text stops being S-records that the library's reader takes whole, so that a
// bad file is refused with the line and column of its first bad character instead of being
// read up to that point and programmed short.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct SRecordProblem {
  size_t line;    // from 1
  size_t column;  // from 1
  std::string what;
};

struct SRecordCheck {
  std::optional<SRecordProblem> problem;
  // The records for the library's reader: the data records and headers, each with its line
  // ending, without the count records (S5, S6, checked against the records before them)
  // and without anything from the terminator on.
  std::string records;
};

// The text's first problem, if any. Data records after the terminator are one: the reader
// would drop them without a word.
SRecordCheck CheckSRecords(std::string_view text);

class CSRecordScanner;

// The same check of a text that comes in pieces, each of whole lines, in their order, so
// that a file need not be held whole: a problem's line and column count from the start of
// the text, and each piece's records are those of CheckSRecords that lie in it.
class CSRecordPieceCheck {
 public:
  CSRecordPieceCheck();
  ~CSRecordPieceCheck();
  CSRecordPieceCheck(const CSRecordPieceCheck&) = delete;
  CSRecordPieceCheck& operator=(const CSRecordPieceCheck&) = delete;

  SRecordCheck Next(std::string_view lines);

 private:
  std::unique_ptr<CSRecordScanner> m_scanner;
};
std::optional<SRecordProblem> FindSRecordProblem(std::string_view text);

// Whether the text starts as an S-record file does ("S", a record type, hex digits), which
// tells such a file from a raw image.
bool LooksLikeSRecord(std::string_view text);
