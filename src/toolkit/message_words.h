#pragma once
// Words that messages share.
#include <cstdint>
#include <string>

// "1 byte", "2 bytes": count with the word for one or, for any other count, many (one with
// an "s" when not given).
std::string Counted(uint64_t count, const std::string& one, const std::string& many = "");

// text with each byte that is no part of a UTF-8 character replaced by U+FFFD, the
// replacement character, by the rule JSON documents are written with: for pictures and pages,
// which must be UTF-8 whatever bytes a file name holds.
std::string ValidUtf8(const std::string& text);

// "interrupted: no byte written", "interrupted: 96 of 256 bytes written, up to address
// 0x00105F": how far a stopped transfer got, verb saying what it did to the bytes.
std::string InterruptedText(uint64_t done, uint64_t total, const char* verb, uint32_t lastAddress);

// A library failure text in the user's words: what it means, without the library's class
// names; a text that needs no change is given back as it is.
std::string InUserWords(const std::string& libraryText);
