#include "image_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "command_failure.h"
#include "files/srecord.h"
#include "output_file.h"
#include "srecord_check.h"

namespace {

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw CCommandFailure(kExitFile, "cannot open " + path + ": " + std::strerror(errno));
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    throw CCommandFailure(kExitFile, "cannot read " + path + ": " + std::strerror(errno));
  }
  return content.str();
}

void AddRecord(ImageFile& image, const ImageRecord& record) {
  if (record.Length == 0) {
    return;
  }
  if (image.ranges.empty() || image.ranges.back().End() != record.Address) {
    image.ranges.push_back(ImageRange{record.Address, {}});
  }
  std::vector<uint8_t>& bytes = image.ranges.back().bytes;
  bytes.insert(bytes.end(), record.Data, record.Data + record.Length);
}

// The records as the library reads them, once the check has found the whole file good.
void ReadRecords(ImageFile& image) {
  SRecord file(0);
  if (!file.Open(image.path.c_str(), SRecord::kModeRead)) {
    throw CCommandFailure(kExitFile, "cannot open " + image.path);
  }
  uint8_t data[SRecord::kRecordDataSize];
  ImageRecord record{data, 0, 0};
  while (file.ReadRecord(record)) {
    ++image.recordCount;
    AddRecord(image, record);
  }
}

void CheckSRecordText(const std::string& path, const std::string& text) {
  if (std::optional<SRecordProblem> problem = FindSRecordProblem(text)) {
    throw CCommandFailure(kExitFile, path + ":" + std::to_string(problem->line) + ":" +
                                         std::to_string(problem->column) +
                                         ": not a valid S-record file: " + problem->what);
  }
}

int RecordTypeFor(uint32_t lastAddress) {
  return lastAddress > 0xFFFFFF ? 3 : lastAddress > 0xFFFF ? 2 : 1;
}

// name is the file as the user knows it, path where its content is written.
void WriteSRecords(const std::string& name, const std::string& path,
                   const std::vector<ImageRange>& ranges) {
  SRecord file(0);
  if (!file.Open(path.c_str(), SRecord::kModeWrite)) {
    throw CCommandFailure(kExitFile, "cannot write " + name);
  }
  // One record type for the whole file, the one its highest address needs.
  uint32_t last = 0;
  for (const ImageRange& range : ranges) {
    last = std::max(last, range.bytes.empty() ? range.address : range.End() - 1);
  }
  for (const ImageRange& range : ranges) {
    std::vector<uint8_t> copy = range.bytes;
    ImageRecord record{copy.data(), static_cast<uint32_t>(copy.size()), range.address};
    if (!file.WriteSrecData(record, RecordTypeFor(last))) {
      throw CCommandFailure(kExitFile, "cannot write " + name);
    }
  }
}

void WriteBinary(const std::string& name, const std::string& path,
                 const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    throw CCommandFailure(kExitFile, "cannot write " + name + ": " + std::strerror(errno));
  }
}

}  // namespace

size_t ByteCount(const std::vector<ImageRange>& ranges) {
  size_t count = 0;
  for (const ImageRange& range : ranges) {
    count += range.bytes.size();
  }
  return count;
}

size_t ImageFile::ByteCount() const {
  return ::ByteCount(ranges);
}

std::optional<ImageFormat> FormatByName(const std::string& name) {
  if (name.empty()) {
    return std::nullopt;
  }
  if (name == "bin") {
    return ImageFormat::kBinary;
  }
  if (name == "srec") {
    return ImageFormat::kSRecord;
  }
  throw CCommandFailure(kExitUsage, "--format takes bin or srec, not " + name);
}

const char* FormatName(ImageFormat format) {
  return format == ImageFormat::kSRecord ? "S-record" : "binary";
}

ImageFile ReadImageFile(const std::string& path, std::optional<ImageFormat> format) {
  ImageFile image;
  image.path = path;
  const std::string content = ReadWholeFile(path);
  image.format =
      format.value_or(LooksLikeSRecord(content) ? ImageFormat::kSRecord : ImageFormat::kBinary);
  if (image.format == ImageFormat::kBinary) {
    if (content.size() > kRadioAddressSpace) {
      throw CCommandFailure(kExitFile, path + " is larger than the radio's 16 MiB address space");
    }
    if (!content.empty()) {
      image.ranges.push_back(ImageRange{0, std::vector<uint8_t>(content.begin(), content.end())});
    }
    return image;
  }
  CheckSRecordText(path, content);
  ReadRecords(image);
  return image;
}

std::string HexAddress(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", address);
  return text;
}

std::vector<ImageRange> PlaceImage(const ImageFile& image, std::optional<uint32_t> address) {
  if (image.ranges.empty()) {
    throw CCommandFailure(kExitFile, image.path + " holds no data");
  }
  std::vector<ImageRange> placed = image.ranges;
  if (address) {
    if (placed.size() > 1) {
      throw CCommandFailure(kExitUsage, "--address moves a file of one address range only; " +
                                            image.path + " holds " + std::to_string(placed.size()));
    }
    placed.front().address = *address;
  }
  for (const ImageRange& range : placed) {
    if (range.bytes.size() > kRadioAddressSpace - range.address) {
      throw CCommandFailure(kExitFile, image.path + ": " + std::to_string(range.bytes.size()) +
                                           " bytes from " + HexAddress(range.address) +
                                           " go past the radio's last address 0xFFFFFF");
    }
  }
  return placed;
}

void WriteImageFile(const COutputFile& output, ImageFormat format,
                    const std::vector<ImageRange>& ranges) {
  if (format == ImageFormat::kBinary && ranges.size() != 1) {
    throw CCommandFailure(kExitUsage, "a binary file holds one address range; " +
                                          std::to_string(ranges.size()) + " need an S-record file");
  }
  output.Write([&](const std::string& path) {
    if (format == ImageFormat::kSRecord) {
      WriteSRecords(output.Path(), path, ranges);
    } else {
      WriteBinary(output.Path(), path, ranges.front().bytes);
    }
  });
}

void WriteImageFile(const std::string& path, ImageFormat format,
                    const std::vector<ImageRange>& ranges) {
  WriteImageFile(COutputFile(path, true), format, ranges);
}
