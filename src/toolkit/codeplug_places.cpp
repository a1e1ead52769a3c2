#include "codeplug_places.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "codeplug/codeplug.h"
#include "codeplug_file.h"
#include "errors/error.h"
#include "message_words.h"
#include "rdk_checksums.h"
#include "zervane/toolkit/constants.hpp"
#include "zervane/toolkit/error.hpp"

namespace {

// The longest value a place takes.
constexpr size_t kLongestValue = 255;

uint32_t Number(const std::string& text, const std::string& context, uint32_t limit) {
  std::optional<uint32_t> value = ParseNumber(text, limit);
  if (!value) {
    throw CToolkitError(ErrorKind::kUsage,
                        context + ": " + text + " is not a number up to " + std::to_string(limit));
  }
  return *value;
}

std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string::npos;
       at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

CodeplugPlace PlaceOf(const std::vector<std::string>& parts, const std::string& text,
                      const std::string& context) {
  CodeplugPlace place;
  place.text = text;
  if (parts.size() == 1) {
    place.address = Number(parts[0], context, kRadioAddressSpace - 1);
    return place;
  }
  if (parts.size() != 4) {
    throw CToolkitError(ErrorKind::kUsage,
                        context + ": a place is ID:LIST:RECORD:OFFSET (a field) or an address");
  }
  place.field = true;
  place.identifier = Number(parts[0], context, 0xFFFF);
  place.list = Number(parts[1], context, 0xFFFF);
  place.record = Number(parts[2], context, 0xFFFF);
  place.offset = Number(parts[3], context, 0xFFFF);
  return place;
}

// The layout's refusal, in the user's words.
[[noreturn]] void Refused(const std::string& what, const CError& error,
                          const std::vector<std::string>& remedies) {
  throw CToolkitError(ErrorKind::kFile, what + " refused: " + InUserWords(error.GetText()),
                      remedies);
}

ImageFile ImageOf(const std::string& file, const std::vector<uint8_t>& bytes) {
  ImageFile image;
  image.path = file;
  image.ranges.push_back(ImageRange{0, bytes});
  return image;
}

const std::vector<uint8_t>& CopyBytes(const CCodeplug& codeplug, std::vector<uint8_t>& into,
                                      size_t length) {
  const uint8_t* data = codeplug.GetImageBuffer()->Data;
  into.assign(data, data + length);
  return into;
}

void WriteField(CCodeplug& codeplug, const CodeplugPlace& place, const std::vector<uint8_t>& bytes,
                const std::vector<std::string>& remedies, const std::string& what) {
  std::vector<uint8_t> source(bytes);
  ImageRecord record{source.data(), static_cast<uint32_t>(source.size()), 0};
  try {
    codeplug.WriteBlockField(record, place.identifier, static_cast<int32_t>(place.list),
                             static_cast<int32_t>(place.record), static_cast<int32_t>(place.offset),
                             static_cast<int32_t>(source.size()));
  } catch (const CError& error) {
    Refused(what, error, remedies);
  }
}

}  // namespace

CodeplugPlace ParsePlace(const std::string& text, const std::string& context) {
  return PlaceOf(SplitAt(text, ':'), text, context);
}

std::vector<uint8_t> HexBytes(const std::string& text, const std::string& context) {
  std::vector<uint8_t> bytes;
  if (text.empty() || text.size() % 2 != 0 || text.size() / 2 > kLongestValue) {
    throw CToolkitError(ErrorKind::kUsage,
                        context + ": the value is 1 to 255 bytes of two hex digits each");
  }
  for (size_t i = 0; i < text.size(); i += 2) {
    const std::optional<uint32_t> byte = ParseNumber("0x" + text.substr(i, 2), 0xFF);
    if (!byte) {
      throw CToolkitError(ErrorKind::kUsage,
                          context + ": " + text.substr(i, 2) + " is not a hex byte");
    }
    bytes.push_back(static_cast<uint8_t>(*byte));
  }
  return bytes;
}

std::string HexText(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (const uint8_t byte : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  return text;
}

PlaceValue ParseValue(const std::string& text, bool field) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos) {
    throw CToolkitError(ErrorKind::kUsage, text + ": a value is WHERE=HEX");
  }
  PlaceValue value{ParsePlace(text.substr(0, equals), text),
                   HexBytes(text.substr(equals + 1), text)};
  if (value.place.field != field) {
    throw CToolkitError(ErrorKind::kUsage,
                        text + (field ? ": a field is ID:LIST:RECORD:OFFSET=HEX"
                                      : ": an address is a number, as 0x1F0=HEX"));
  }
  return value;
}

KeptPlace ParseKept(const std::string& text, const std::string& context) {
  std::vector<std::string> parts = SplitAt(text, ':');
  if (parts.size() != 2 && parts.size() != 5) {
    throw CToolkitError(
        ErrorKind::kUsage,
        context + ": a place to keep is ID:LIST:RECORD:OFFSET:SIZE or ADDRESS:SIZE");
  }
  KeptPlace kept;
  kept.size = Number(parts.back(), context, kLongestValue);
  if (kept.size == 0) {
    throw CToolkitError(ErrorKind::kUsage, context + ": keeps no byte");
  }
  const std::string place = text.substr(0, text.rfind(':'));
  parts.pop_back();
  kept.place = PlaceOf(parts, place, context);
  return kept;
}

CImageCopy::CImageCopy(std::vector<ImageRange> ranges, bool rdk, std::string file,
                       std::vector<std::string> layoutRemedies)
    : m_ranges(std::move(ranges)),
      m_file(std::move(file)),
      m_layoutRemedies(std::move(layoutRemedies)) {
  // An image that is no RDK image is refused as such when it is planned; until then its
  // bytes are plain bytes.
  if (rdk && m_ranges.size() == 1 && m_ranges.front().address == 0) {
    m_codeplug = LoadRdkImage(ImageOf(m_file, m_ranges.front().bytes), false);
  }
}

CImageCopy::~CImageCopy() = default;

void CImageCopy::RequireInside(uint32_t address, size_t count, const std::string& what) const {
  for (const ImageRange& range : m_ranges) {
    if (address >= range.address && address + uint64_t{count} <= range.End()) {
      return;
    }
  }
  throw CToolkitError(ErrorKind::kUsage, what + ": " + std::to_string(count) + " bytes at " +
                                             HexAddress(address) + " go outside " +
                                             DisplayName(m_file) + "'s bytes");
}

void CImageCopy::PutBytes(uint32_t address, const std::vector<uint8_t>& bytes,
                          const std::string& what) {
  RequireInside(address, bytes.size(), what);
  if (!m_codeplug) {
    for (ImageRange& range : m_ranges) {
      if (address >= range.address && address + uint64_t{bytes.size()} <= range.End()) {
        std::copy(bytes.begin(), bytes.end(), range.bytes.begin() + (address - range.address));
      }
    }
    return;
  }
  try {
    for (size_t i = 0; i < bytes.size(); ++i) {
      int32_t position = 0;
      uint8_t checksum = 0;
      m_codeplug->EditByte(address + static_cast<uint32_t>(i), bytes[i], position, checksum);
    }
  } catch (const CError& error) {
    Refused(what, error, m_layoutRemedies);
  }
}

void CImageCopy::Put(const PlaceValue& value) {
  if (!value.place.field) {
    PutBytes(value.place.address, value.bytes, value.place.text + "=" + HexText(value.bytes));
    return;
  }
  if (!m_codeplug) {
    throw CToolkitError(
        ErrorKind::kUsage,
        value.place.text + ": a field is a place in an RDK image (" + "--rdk), through its layout");
  }
  WriteField(*m_codeplug, value.place, value.bytes, m_layoutRemedies,
             value.place.text + "=" + HexText(value.bytes));
}

// A field's address: the bytes that change when every byte of it is turned over, in a
// codeplug of its own, leaving out the checksum bytes that follow them.
uint32_t CImageCopy::Address(const KeptPlace& kept) const {
  if (!kept.place.field) {
    RequireInside(kept.place.address, kept.size, kept.place.text);
    return kept.place.address;
  }
  if (!m_codeplug) {
    throw CToolkitError(
        ErrorKind::kUsage,
        kept.place.text + ": a field is a place in an RDK image (" + "--rdk), through its layout");
  }
  const size_t length = m_ranges.front().bytes.size();
  std::vector<uint8_t> before;
  CopyBytes(*m_codeplug, before, length);
  std::unique_ptr<CCodeplug> scratch = LoadRdkImage(ImageOf(m_file, before), true);
  std::vector<uint8_t> field(kept.size);
  ImageRecord record{field.data(), kept.size, 0};
  try {
    scratch->ReadBlockField(record, kept.place.identifier, static_cast<int32_t>(kept.place.list),
                            static_cast<int32_t>(kept.place.record),
                            static_cast<int32_t>(kept.place.offset),
                            static_cast<int32_t>(kept.size));
  } catch (const CError& error) {
    Refused(kept.place.text, error, m_layoutRemedies);
  }
  for (uint8_t& byte : field) {
    byte = static_cast<uint8_t>(~byte);
  }
  WriteField(*scratch, kept.place, field, m_layoutRemedies, kept.place.text);
  std::set<uint32_t> checksums;
  for (const nlohmann::json& sum : SectionChecksums(*scratch)) {
    checksums.insert(sum["address"].get<uint32_t>());
  }
  std::vector<uint8_t> after;
  CopyBytes(*scratch, after, length);
  for (uint32_t i = 0; i < length; ++i) {
    if (before[i] != after[i] && checksums.count(i) == 0) {
      return i;
    }
  }
  throw CToolkitError(ErrorKind::kFile, kept.place.text + ": the layout gives the field no bytes");
}

std::vector<ImageRange> CImageCopy::Ranges() const {
  if (!m_codeplug) {
    return m_ranges;
  }
  std::vector<uint8_t> bytes;
  return {ImageRange{0, CopyBytes(*m_codeplug, bytes, m_ranges.front().bytes.size())}};
}

std::vector<ImageRange> CImageCopy::KeptRanges(const std::vector<KeptPlace>& keeps) const {
  std::vector<ImageRange> ranges;
  for (const KeptPlace& kept : keeps) {
    ranges.push_back(ImageRange{Address(kept), std::vector<uint8_t>(kept.size)});
  }
  return ranges;
}

std::vector<PlaceValue> CImageCopy::PutKept(const std::vector<KeptPlace>& keeps,
                                            const std::vector<ImageRange>& read) {
  std::vector<PlaceValue> kept;
  for (size_t i = 0; i < keeps.size() && i < read.size(); ++i) {
    kept.push_back(PlaceValue{keeps[i].place, read[i].bytes});
    Put(kept.back());
  }
  return kept;
}

std::unique_ptr<CImageCopy> MakeImageCopy(const ImageFile& image, std::optional<uint32_t> address,
                                          bool rdk, const std::vector<PlaceValue>& values,
                                          const std::vector<KeptPlace>& keeps,
                                          std::vector<std::string> layoutRemedies) {
  auto copy = std::make_unique<CImageCopy>(PlaceImage(image, address), rdk, image.path,
                                           std::move(layoutRemedies));
  for (const PlaceValue& value : values) {
    copy->Put(value);
  }
  copy->KeptRanges(keeps);
  return copy;
}
