#pragma once
// File names as the program holds them, in UTF-8, and the system's paths for them.
#include <cstdio>
#include <filesystem>
#include <string>

namespace os {

// The system's path for a file name in UTF-8: on Windows its wide form, which the file calls
// take whatever the ANSI code page; elsewhere the name's bytes as they stand.
std::filesystem::path FilePath(const std::string& name);

// The UTF-8 name of a system path: what FilePath made it from.
std::string FileName(const std::filesystem::path& path);

// std::fopen of a file name in UTF-8.
std::FILE* OpenStream(const std::string& name, const char* mode);

// Whether the names given to OpenFile and ChangeDirectory are in UTF-8, as a program that
// takes its arguments in UTF-8 holds them. Off at start: host programs of the library give
// names in the system's own narrow form (on Windows the ANSI code page). Systems whose names
// are plain bytes have one form only, and ignore it.
void SetFileNamesUtf8(bool utf8);
bool FileNamesUtf8();

}  // namespace os
