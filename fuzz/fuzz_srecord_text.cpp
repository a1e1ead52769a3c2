// The S-record reader taking its records from text in memory: text attached by the caller
// (first input byte even), or a file read whole into a buffer it fills to the last byte,
// with no zero after it (odd).
#include <cstring>

#include "scratch_file.h"
#include "srecord_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  const bool fromFile = (data[0] & 1) != 0;
  ++data;
  --size;
  if (fromFile) {
    const std::string& path = WriteScratchFile("srecord-text", data, size);
    SRecord reader(static_cast<uint32_t>(size));
    FUZZ_CHECK(reader.Open(path.c_str(), FileModule::kModeRead));
    CheckReader(reader);
    return 0;
  }
  char* text = new char[size + 1];
  std::memcpy(text, data, size);
  text[size] = '\0';
  SRecord reader(0);
  reader.AttachText(text);
  CheckReader(reader);
  return 0;
}
