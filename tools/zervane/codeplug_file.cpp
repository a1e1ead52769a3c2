#include "codeplug_file.h"

#include "codeplug/codeplug.h"
#include "command_failure.h"
#include "failure_report.h"

void LoadIntoCodeplug(CCodeplug& codeplug, const ImageFile& image, bool rdk) {
  if (image.ranges.empty()) {
    throw CCommandFailure(kExitFile, image.path + " holds no data");
  }
  RunLibraryWork(nullptr, [&] {
    if (image.format == ImageFormat::kSRecord) {
      codeplug.SetLayoutFormat(rdk ? 1 : 0, 0);
      codeplug.LoadFile(image.path.c_str());
    } else {
      const std::vector<uint8_t>& bytes = image.ranges.front().bytes;
      codeplug.SetLayoutFormat(rdk ? 1 : 0, static_cast<int32_t>(bytes.size()));
      codeplug.InitFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
  });
  if (rdk && codeplug.GetLayoutParsed() == 0) {
    throw CCommandFailure(kExitFile,
                          image.path + " is not an RDK image: its layout header does not parse");
  }
}

ImageRange BufferRange(const CCodeplug& codeplug) {
  const uint8_t* data = codeplug.GetImageBuffer()->Data;
  return ImageRange{codeplug.GetStartAddress(),
                    std::vector<uint8_t>(data, data + codeplug.GetPaddedLength())};
}
