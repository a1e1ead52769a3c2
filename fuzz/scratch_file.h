#pragma once
// A file of this process's own that holds the fuzz input, for targets that read files.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz_check.h"

inline const std::string& WriteScratchFile(const char* name, const uint8_t* data, size_t size) {
  static const std::string path =
      std::string("/tmp/zervane-fuzz-") + name + "-" + std::to_string(getpid());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  const bool written = std::fwrite(data, 1, size, file) == size;
  FUZZ_CHECK(std::fclose(file) == 0 && written);
  return path;
}
