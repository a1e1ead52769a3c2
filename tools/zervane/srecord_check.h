#pragma once
// Finds where a text stops being S-records that the library's reader takes whole, so that a
// bad file is refused with the line and column of its first bad character instead of being
// read up to that point and programmed short.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct SRecordProblem {
  size_t line;    // from 1
  size_t column;  // from 1
  std::string what;
};

std::optional<SRecordProblem> FindSRecordProblem(std::string_view text);

// Whether the text starts as an S-record file does ("S", a record type, hex digits), which
// tells such a file from a raw image.
bool LooksLikeSRecord(std::string_view text);
