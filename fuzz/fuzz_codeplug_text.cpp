// A codeplug's text, as a user may have edited it, imported: whatever it holds, the import
// refuses it with a place or gives an image, and an image it gives exports to a text that
// imports to the very same image.
#include <string>
#include <vector>

#include "codeplug_text.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> image;
  try {
    image = ImportCodeplugText(text, nullptr);
  } catch (const CTextFileError& refused) {
    FUZZ_CHECK(!refused.Text().empty());
    return 0;
  } catch (const CToolkitError& refused) {
    FUZZ_CHECK(!refused.Text().empty());
    return 0;
  }
  try {
    FUZZ_CHECK(ImportCodeplugText(ExportCodeplugText(image, nullptr), nullptr) == image);
  } catch (const CTextFileError&) {
    FUZZ_CHECK(!"an image's own export is refused");
  }
  return 0;
}
