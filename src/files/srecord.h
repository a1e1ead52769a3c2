#pragma once
// S-record codeplug files: read record by record from the file or from its text held in
// memory, verified and counted; written as S1, S2 or S3 lines with LF endings and closed
// by a terminator of this format's own.
#include <cstdint>

#include <cstddef>

#include "files/file_module.h"
#include "files/image_record.h"
#include "files/srecord_scan.h"

class SRecord : public FileModule {
 public:
  // "S", type, count, up to 255 bytes as hex, one line-ending character and a zero.
  static constexpr int kLineBufferSize = 4 + 2 * 255 + 1 + 1;
  // Holds the data of any one record.
  static constexpr uint32_t kRecordDataSize = 515;
  // Data bytes per record written by WriteSrecData.
  static constexpr uint32_t kPieceSize = 32;

  // Capacity 0 reads straight from the file; a file that fits a nonzero capacity is read
  // whole by Open and its records are taken from that text.
  explicit SRecord(uint32_t capacity);

  // Whether a text starts as an S-record file does ("S", a record type, two hexadecimal
  // digits), which tells such a file from a raw image.
  static bool LooksLikeRecords(const char* text, size_t length);
  // A file open for writing gets its terminator before it is closed.
  ~SRecord() override;

  bool Open(const char* path, int32_t mode) override;
  // Whether the first record reads with a good checksum; reading starts at it afterwards.
  bool IsValid();
  // Both count from the current position to the end of the records, then rewind.
  int32_t CountRecords();
  uint32_t CountDataBytes();
  // Concatenates the data of all records, at most capacity bytes, without checksum
  // checks. Reading from the file also sets the address of the first record with data.
  bool ReadAll(ImageRecord& record, uint32_t capacity);
  // The next record's data (at least kRecordDataSize bytes of room) and address; false at
  // the end of the records, on a record that is not S0 to S3, or on a wrong checksum.
  bool ReadRecord(ImageRecord& record);
  // The line, counted from 1, of the record ReadRecord gave last.
  uint32_t RecordLine() const { return m_scan.RecordLine(); }

  // Type 0 or 1 writes the smallest record type that holds the address; 2 or 3 raises it.
  bool WriteSrec(const ImageRecord& record, int32_t type);
  // Writes the block as records of at most kPieceSize data bytes.
  bool WriteSrecData(const ImageRecord& record, int32_t type);
  void WriteTerminator();
  // The end record that WriteTerminator writes after records of the largest type written
  // (1 to 3).
  static const char* TerminatorFor(int32_t recordType);
  uint32_t FileSize();

  // Takes zero-terminated S-record lines, allocated with new[], as the record source; the
  // object releases them unless DetachText gives them back first.
  void AttachText(char* text);
  // The same for length characters, which may hold zero bytes: they are no record's.
  void AttachText(char* text, uint32_t length);
  // The next piece of a text that comes in pieces of whole lines, in place of the piece
  // before, read to its end: lines, the data records an S5 or S6 record counts, and the
  // terminator are followed from one piece to the next, so the pieces read as one text.
  void ContinueText(char* text, uint32_t length);
  char* DetachText();

  // The first place since the start of the file or text (its first piece) where the records
  // read so far stop being S-records that read whole: a character that is none of theirs,
  // a wrong checksum, a count record that does not count the data records before it, a
  // data record after the terminator. Null while there is none. The reader's rules stay
  // as they are; this says where a strict reader would stop, and why.
  const SRecordFault* Fault() const;

 private:
  using LineBuffer = char[kLineBufferSize];
  // Where records are read from: the file at its position, or the text held in memory.
  enum class ReadMode : uint8_t { kFile, kText };

  bool HasSource() const { return m_readMode == ReadMode::kText || IsOpen(); }
  void FinishFile();
  void StartScan();
  void TakeText(char* text, uint32_t length);
  void Rewind();
  int ReadNextLine(LineBuffer& line);
  template <typename Visit>
  void ForEachRecord(LineBuffer& line, Visit visit);

  static int GetCountField(const char* line);
  static uint32_t DecodeData(uint8_t* dest, const char* line);
  static uint32_t GetRecordAddress(const char* line);
  static uint8_t ComputeChecksum(const ImageRecord& record, int recordType);
  static bool VerifyChecksum(const ImageRecord& record, const char* line);

  // The record's two fields, in its order after FileModule's; then the reader's own.
  uint8_t m_textAttached = 0;
  // Nothing written yet counts as S1, so such a file gets the S9 terminator.
  int32_t m_lastRecordType = 1;
  // Bound of the text: the content buffer's capacity, or the attached text's length.
  uint32_t m_textLength = 0;
  // Text mode from an Open that filled the content buffer or from AttachText.
  ReadMode m_readMode = ReadMode::kFile;
  // A buffer the file filled ends at its first zero; attached text only at its length.
  bool m_stopAtZero = false;
  // What the reading of this file or text has met, and what it had met at the start of
  // the current piece, where a rewind starts again.
  CSRecordScan m_scan;
  CSRecordScan m_scanAtStart;
};
