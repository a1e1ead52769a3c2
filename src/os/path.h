#pragma once
// File names as the program holds them, in UTF-8, and the system's paths for them.
#include <cstdio>
#include <filesystem>
#include <string>

namespace os {

// The system's path for a file name in UTF-8: on Windows its wide form, which the file calls
// take whatever the ANSI code page; elsewhere the name's bytes as they stand.
std::filesystem::path FilePath(const std::string& name);

// std::fopen of a file name in UTF-8.
std::FILE* OpenStream(const std::string& name, const char* mode);

}  // namespace os
