#pragma once
// Words that messages share.
#include <cstdint>
#include <string>

// "1 byte", "2 bytes": count with the word for one or, for any other count, many (one with
// an "s" when not given).
std::string Counted(uint64_t count, const std::string& one, const std::string& many = "");
