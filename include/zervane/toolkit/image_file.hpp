#pragma once
// Codeplug files as the program takes and gives them: S-record files (read through the
// library's reader, refused at the first character where they stop being records that read
// whole) and raw binary images.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zervane/toolkit/constants.hpp"

enum class ImageFormat { kBinary, kSRecord };

// Bytes that follow on from one address.
struct ImageRange {
  uint32_t address = 0;
  std::vector<uint8_t> bytes;

  // Counted past 32 bits: an S3 range may end at the top of its addresses.
  uint64_t End() const { return uint64_t{address} + bytes.size(); }
};

struct ImageFile {
  std::string path;
  ImageFormat format = ImageFormat::kBinary;
  // In file order; records that follow on from each other make one range.
  std::vector<ImageRange> ranges;
  uint32_t recordCount = 0;  // data records of an S-record file
  bool codeplugText =
      false;  // read from a codeplug's text (zervane export), format as written back

  size_t ByteCount() const;
};

size_t ByteCount(const std::vector<ImageRange>& ranges);

// "bin", "srec", or empty for "tell by the content". Throws CToolkitError (usage) for
// anything else.
std::optional<ImageFormat> FormatByName(const std::string& name);
const char* FormatName(ImageFormat format);

// Reads the file, "-" standard input; a binary image starts at address 0. Throws
// CToolkitError (file) when it cannot be read, is empty, a folder, text that is not
// S-records (unless format says binary) or not a valid S-record file.
ImageFile ReadImageFile(const std::string& path, std::optional<ImageFormat> format);

// The file's ranges at the radio addresses they go to: their own, or from address on for a
// file of one range. Throws CToolkitError for a file without data, for an address given
// with several ranges, and for bytes beyond the last radio address. An image passed as an
// rvalue gives its bytes up instead of having them copied.
std::vector<ImageRange> PlaceImage(ImageFile image, std::optional<uint32_t> address);

// The ranges in address order, those that touch or overlap joined. Where two overlap they
// must agree: throws CToolkitError (file), naming path, when they give an address different
// bytes.
std::vector<ImageRange> JoinRanges(std::vector<ImageRange> ranges, const std::string& path);

// The file as messages name it: "standard input" for "-".
std::string DisplayName(const std::string& path);

// Decimal, or hexadecimal after "0x"; nothing when the text is not a number up to limit.
std::optional<uint32_t> ParseNumber(const std::string& text, uint32_t limit);

// "0x001000": radio addresses as the program shows them.
std::string HexAddress(uint32_t address);

// Whether path stands for a standard stream ("-").
bool IsStandardStream(const std::string& path);

// Writes the ranges (a binary file takes one) to path as they stand; name is the file as
// messages call it. Throws CToolkitError when it cannot.
void WriteImageFile(const std::string& name, const std::string& path, ImageFormat format,
                    const std::vector<ImageRange>& ranges);
// The same, named by its path.
void WriteImageFile(const std::string& path, ImageFormat format,
                    const std::vector<ImageRange>& ranges);
