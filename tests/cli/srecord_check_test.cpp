/*
 * Feeds short S-record texts to the checker and compares what it reports: no problem, or a line, a
 * column and part of the message. CheckSRecords also returns the records meant for the reader, and
 * LooksLikeSRecord decides from the content alone whether a text is such a file.
 * CSRecordPieceCheck does the same check piece by piece and carries its state from one call of
 * Next to the next, so one object has to be given a file's lines in order. The last test takes the
 * whole check as the measure for the piece check.
 */
#include "srecord_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace {

TEST(SRecordCheckTest, FilesTheReaderTakesWholePass) {
  // A record's last byte is the complement of the sum of the bytes after its type. For
  // S1060000010203F3 the sum is 06+00+00+01+02+03 = 0C, and its complement is F3.
  const char* const good[] = {
      "S1060000010203F3\nS9030000FC",
      "S1060000010203F3\r\nS9030000FC\r\n",
      "S00600004844521B\nS1060000010203F3\n",  // srec_cat's header, LF only
      "S207010000010203F1\nS801FE",
      "S1060000010203F3\n\nS1060003040506E7\n",
      "S1060000010203F3\nS9030000FC\nanything after the terminator",
      "S1060000010203F3\nS5030001FB\nS9030000FC\n",  // srec_cat's count record
      "S1060000010203F3\nS604000001FA\nS9030000FC\n",
  };
  for (const char* text : good) {
    EXPECT_EQ(FindSRecordProblem(text), std::nullopt) << text;
  }
}

TEST(SRecordCheckTest, TheFirstBadCharacterIsFoundWithItsLineAndColumn) {
  struct Case {
    const char* text;
    size_t line;
    size_t column;
    const char* what;
  };
  const Case cases[] = {
      {"", 1, 1, "empty"},
      {"X1060000010203F3\n", 1, 1, "starts with"},
      {"S1060000010203F3\nS106000001020GF3\n", 2, 14, "hexadecimal"},
      {"S1060000010203F4\n", 1, 15, "checksum F4, but the record's bytes give F3"},
      {"S1060000010203\n", 1, 15, "cut short"},
      {"S1060000010203F3\nS10600", 2, 7, "cut short"},
      {"S5030001FB\n", 1, 2, "the S5 record counts 1 data records, but 0 come before it"},
      {"S1060000010203F3\nS604000002F9\n", 2, 2, "counts 2 data records, but 1"},
      {"S4030000FC\n", 1, 2, "S4 records are not read"},
      {"S1060000010203F3\nS9030000FC\nS1060003040506E7\n", 3, 1,
       "a data record after the terminator on line 2 would not be read"},
      {"S1020000FD\n", 1, 3, "too small"},
      {"S1060000010203F3 \n", 1, 17, "goes on"},
      {"S1060000010203F3\rS9030000FC", 1, 17, "CR without LF"},
  };
  for (const Case& c : cases) {
    const std::optional<SRecordProblem> problem = FindSRecordProblem(c.text);
    ASSERT_TRUE(problem.has_value()) << c.text;
    EXPECT_EQ(problem->line, c.line) << c.text;
    EXPECT_EQ(problem->column, c.column) << c.text;
    EXPECT_NE(problem->what.find(c.what), std::string::npos) << c.text << ": " << problem->what;
  }
}

TEST(SRecordCheckTest, TheReaderIsGivenTheRecordsWithoutCountsOrWhatFollowsTheTerminator) {
  const SRecordCheck check =
      CheckSRecords("S00600004844521B\r\nS1060000010203F3\r\nS5030001FB\r\nS9030000FC\r\nnotes\n");
  EXPECT_EQ(check.problem, std::nullopt);
  EXPECT_EQ(check.records, "S00600004844521B\r\nS1060000010203F3\r\n");
}

TEST(SRecordCheckTest, ContentTellsAnSRecordFileFromARawImage) {
  EXPECT_TRUE(LooksLikeSRecord("S1060000010203F3\n"));
  EXPECT_TRUE(LooksLikeSRecord("S00600004844521B\n"));
  EXPECT_FALSE(LooksLikeSRecord(std::string("S\x01\x02\x03", 4)));
  // The literal is split because a hex escape takes in as many hex digits as follow it, and the E
  // of ELF is one.
  EXPECT_FALSE(LooksLikeSRecord("\x7F" + std::string("ELF")));
  EXPECT_FALSE(LooksLikeSRecord("S1"));
}

// The reader skips the empty lines between records.
std::string WithoutEmptyLines(const std::string& records) {
  std::string kept;
  for (size_t start = 0; start < records.size();) {
    // When no line feed is left, find gives npos, which min brings down to the last index, so end
    // becomes records.size() and the loop finishes. For "ab", a line feed and "c" the ends are 3
    // and 4.
    const size_t end = std::min(records.find('\n', start), records.size() - 1) + 1;
    const std::string line = records.substr(start, end - start);
    if (line != "\n" && line != "\r\n") {
      kept += line;
    }
    start = end;
  }
  return kept;
}

// A file checked a line at a time finds what the check of its whole text finds, at the same
// line and column, and hands the reader the same records: the counts, the terminator and
// what follows it are followed from one piece to the next.
TEST(SRecordCheckTest, ThePieceCheckFindsWhatTheWholeCheckFinds) {
  const char* const texts[] = {
      "S00600004844521B\r\nS1060000010203F3\r\nS5030001FB\r\nS9030000FC\r\nnotes\n",
      "S1060000010203F3\n\nS1060003040506E7\n",
      "S1060000010203F3\nS604000001FA\nS9030000FC\n",
      "S1060000010203F3\nS106000001020GF3\n",
      "S1060000010203F3\nS10600",
      "S1060000010203F3\nS604000002F9\n",
      "S1060000010203F3\nS9030000FC\nS1060003040506E7\n",
      "S1060000010203F3\nS9030000FC\nnotes\nS1060003040506E7\n",
  };
  for (const std::string text : texts) {
    const SRecordCheck whole = CheckSRecords(text);
    CSRecordPieceCheck pieces;
    SRecordCheck byLine;
    for (size_t start = 0; start < text.size() && !byLine.problem;) {
      const size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
      SRecordCheck piece = pieces.Next(std::string_view(text).substr(start, end - start));
      byLine.problem = piece.problem;
      byLine.records += piece.records;
      start = end;
    }
    ASSERT_EQ(byLine.problem.has_value(), whole.problem.has_value()) << text;
    if (whole.problem) {
      EXPECT_EQ(byLine.problem->line, whole.problem->line) << text;
      EXPECT_EQ(byLine.problem->column, whole.problem->column) << text;
      EXPECT_EQ(byLine.problem->what, whole.problem->what) << text;
    } else {
      // Empty lines are taken out of both sides, so the two checks may differ in whether they pass
      // them on.
      EXPECT_EQ(WithoutEmptyLines(byLine.records), WithoutEmptyLines(whole.records)) << text;
    }
  }
}

}  // namespace
