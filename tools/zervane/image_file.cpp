#include "image_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>
#include <utility>

#include "command_failure.h"
#include "files/srecord.h"
#include "host_system.h"
#include "output_file.h"
#include "srecord_check.h"

namespace {

// Larger than the S-record text of the whole address space: more is no codeplug, and an
// endless stream (a device, a pipe) must not fill the memory.
constexpr size_t kLargestFile = 64u << 20;

// Read as a stream, so that standard input and pipes given by their path read whole too.
std::string ReadStream(std::istream& in, const std::string& name) {
  std::string content;
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    content.append(chunk, static_cast<size_t>(in.gcount()));
    if (content.size() > kLargestFile) {
      throw CCommandFailure(kExitFile, name + " is larger than any codeplug file (64 MiB)");
    }
  }
  if (in.bad()) {
    throw CCommandFailure(kExitFile, "cannot read " + name + ": " + std::strerror(errno));
  }
  return content;
}

std::string ReadWholeFile(const std::string& path) {
  if (IsStandardStream(path)) {
    SetBinaryMode(StandardStream::kInput);
    return ReadStream(std::cin, DisplayName(path));
  }
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    throw CCommandFailure(kExitFile, path + " is a folder, not a codeplug file");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw CCommandFailure(kExitFile, "cannot open " + path + ": " + std::strerror(errno));
  }
  return ReadStream(in, path);
}

// Printable characters and line layout only: what a text file holds and an image does not.
bool LooksLikeText(const std::string& content) {
  const size_t sample = std::min<size_t>(content.size(), 4096);
  return std::all_of(
      content.begin(), content.begin() + static_cast<std::ptrdiff_t>(sample),
      [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n'; });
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

// The records as the library reads them from the text the check has found good.
void ReadRecords(ImageFile& image, const std::string& records) {
  SRecord file(0);
  char* text = new char[records.size() + 1];
  std::memcpy(text, records.c_str(), records.size() + 1);
  file.AttachText(text);  // the reader frees it
  uint8_t data[SRecord::kRecordDataSize];
  ImageRecord record{data, 0, 0};
  while (file.ReadRecord(record)) {
    ++image.recordCount;
    AddRecord(image, record);
  }
}

// The records the library's reader is to take, once the whole text has been found good.
std::string CheckedRecords(const std::string& path, const std::string& text) {
  SRecordCheck check = CheckSRecords(text);
  if (const std::optional<SRecordProblem>& problem = check.problem) {
    throw CCommandFailure(kExitFile, DisplayName(path) + ":" + std::to_string(problem->line) + ":" +
                                         std::to_string(problem->column) +
                                         ": not a valid S-record file: " + problem->what);
  }
  return std::move(check.records);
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
  if (content.empty()) {
    throw CCommandFailure(kExitFile, DisplayName(path) + " is empty: it holds no codeplug");
  }
  image.format =
      format.value_or(LooksLikeSRecord(content) ? ImageFormat::kSRecord : ImageFormat::kBinary);
  if (!format && image.format == ImageFormat::kBinary && LooksLikeText(content)) {
    std::vector<std::string> remedies{"--format bin takes it as a binary image all the same"};
    // S-records further in, after a blank line or a note: the check says what is wrong.
    if (content.find("\nS") != std::string::npos) {
      remedies.insert(remedies.begin(),
                      "--format srec reads it as S-records and shows where it "
                      "stops being one");
    }
    throw CCommandFailure(kExitFile, DisplayName(path) + " is text, but not S-records",
                          std::move(remedies));
  }
  if (image.format == ImageFormat::kBinary) {
    if (content.size() > kRadioAddressSpace) {
      throw CCommandFailure(kExitFile, path + " is larger than the radio's 16 MiB address space");
    }
    image.ranges.push_back(ImageRange{0, std::vector<uint8_t>(content.begin(), content.end())});
    return image;
  }
  ReadRecords(image, CheckedRecords(path, content));
  return image;
}

std::string DisplayName(const std::string& path) {
  return IsStandardStream(path) ? "standard input" : path;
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
