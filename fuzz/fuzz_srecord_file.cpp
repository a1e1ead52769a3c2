// The S-record reader reading straight from a file (capacity 0): the input is the file.
#include "scratch_file.h"
#include "srecord_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = WriteScratchFile("srecord", data, size);
  SRecord reader(0);
  FUZZ_CHECK(reader.Open(path.c_str(), FileModule::kModeRead));
  CheckReader(reader);
  return 0;
}
