#pragma once
// Follows an S-record text as the reader takes it, character by character, keeping the line
// and column it has come to, and notes the first place where the text stops being records
// that read whole: a bad character, a wrong checksum or count record, a line that goes on
// after its record, a data record after the terminator. It carries on from one piece of a
// text to the next, so that a text read a piece at a time is followed as one.
#include <cstdint>
#include <optional>
#include <string>

namespace srecord {

// The value of one hexadecimal digit of either case; -1 for any other character.
int HexDigit(char c);
// The byte of two hex digits at text, or -1. Stops at the first bad character, so it never
// looks past a line's terminating zero.
int HexByte(const char* text);
// The bytes of the address of a record of this type digit: S0 and S5 have two, as S1 does,
// S6 three, as S2 does; 0 for a type whose address is not read.
int AddressBytes(char type);

}  // namespace srecord

// Where a text stops being S-records, counted from 1, and why.
struct SRecordFault {
  uint32_t line = 0;
  uint32_t column = 0;
  std::string what;
};

class CSRecordScan {
 public:
  struct Place {
    uint32_t line = 1;
    uint32_t column = 1;
  };

  const std::optional<SRecordFault>& Fault() const { return m_fault; }
  Place Here() const { return m_here; }
  // Whether any character has been read: a text that gives none at its start is empty.
  bool Started() const { return m_started; }
  // Whether the records have ended at a terminator; what follows is only looked through.
  bool Ended() const { return m_terminatorLine != 0; }
  // Whether a piece ended between two records, so that the next starts with what lies
  // between them.
  bool BetweenRecords() const { return m_between != Between::kNone; }
  // The line of the last record read whole.
  uint32_t RecordLine() const { return m_recordLine; }

  // Back to where start was, for another pass over the same text; a fault noted stays, as
  // the text holds it.
  void RestartFrom(const CSRecordScan& start);

  // The characters read, in order.
  void Pass(const char* chars, uint32_t count);
  // Notes a fault at a place unless an earlier one is noted.
  void Note(Place at, std::string what);
  void NoteAt(Place recordStart, uint32_t offset, std::string what);

  // The first characters of a record ("S", type and count; fewer where the text ends),
  // read from start.
  void CheckHead(const char* head, uint32_t got, Place start);
  // Whether the count leaves room for the record's address and checksum.
  void CheckCount(const char* line, int count, Place start);
  // The wanted digits after the count, of which got were read.
  void CheckDigits(const char* digits, uint32_t got, uint32_t wanted, Place start);
  // A record read whole, its count's digits from character 4: its checksum, and a count
  // record's count against the data records before it.
  void CheckRecord(const char* line, int count, Place start);

  // What lies between a record and the next: its line ending, then empty lines.
  void StartBetween() { m_between = Between::kAfterChecksum; }
  void PassBetween(char c);
  // found tells whether the next record's "S" ends the stretch, or the text.
  void EndBetween(bool found);

  // The terminator on the line of start; the rest of the text is looked through for data
  // records, which would not be read.
  void EndAt(Place start);
  void PassAfterEnd(char c);

 private:
  enum class Between : uint8_t { kNone, kAfterChecksum, kAfterCr, kLineStart };

  std::optional<SRecordFault> m_fault;
  Place m_here;
  bool m_started = false;
  char m_last = '\0';
  uint32_t m_dataRecords = 0;  // S1 to S3 records so far, which S5 and S6 records count
  Between m_between = Between::kNone;
  Place m_crAt;
  uint32_t m_terminatorLine = 0;
  uint32_t m_recordLine = 0;
  bool m_sawRecordStart = false;  // an "S" at the start of a line after the terminator
  Place m_recordStartAt;
};
