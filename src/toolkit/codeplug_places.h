#pragma once
// Places in a codeplug as the user names them, and the copy of an image that a radio gets:
// a field of an RDK image's block ("ID:L:R:F": block identifier, list, record and byte
// offset in the record) or bytes at a radio address ("0x1F0"). Values go into the copy and
// an RDK image's checksums are kept right as edit keeps them; a value that does not fit its
// place is refused before anything is sent.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zervane/toolkit/image_file.hpp"

class CCodeplug;

struct CodeplugPlace {
  bool field = false;
  uint32_t identifier = 0;  // a field's block, list, record and offset
  uint32_t list = 0;
  uint32_t record = 0;
  uint32_t offset = 0;
  uint32_t address = 0;  // bytes at an address
  std::string text;      // as the user wrote it
};

// "ID:L:R:F" or an address; context names the option or column in messages. Throws
// CToolkitError (usage) when it is neither, as every parse here does for what it refuses.
CodeplugPlace ParsePlace(const std::string& text, const std::string& context);
// Two hex digits a byte, 1 to 255 bytes.
std::vector<uint8_t> HexBytes(const std::string& text, const std::string& context);
std::string HexText(const std::vector<uint8_t>& bytes);

// Bytes for a place.
struct PlaceValue {
  CodeplugPlace place;
  std::vector<uint8_t> bytes;
};
// "WHERE=HEX", a field when field is set, else an address.
PlaceValue ParseValue(const std::string& text, bool field);

// A run of bytes to keep: "ID:L:R:F:N" or "0xADDR:N"; context names it in messages.
struct KeptPlace {
  CodeplugPlace place;
  uint32_t size = 0;
};
KeptPlace ParseKept(const std::string& text, const std::string& context);

// The image a radio gets: the file's bytes at the radio addresses they go to, with values
// put in. An RDK image is changed through its layout, every covering checksum kept.
class CImageCopy {
 public:
  // ranges are the image's bytes at their radio addresses; an RDK image is one range from 0.
  // layoutRemedies go with the layout's refusal of a value.
  CImageCopy(std::vector<ImageRange> ranges, bool rdk, std::string file,
             std::vector<std::string> layoutRemedies = {});
  ~CImageCopy();
  CImageCopy(const CImageCopy&) = delete;
  CImageCopy& operator=(const CImageCopy&) = delete;

  // Throws CToolkitError (usage) when the value does not fit its place, (file) when the
  // layout refuses it.
  void Put(const PlaceValue& value);
  // The radio address of a place to keep, refused as Put refuses.
  uint32_t Address(const KeptPlace& kept) const;
  // Where the radio's bytes to keep are read from, a range of the right size for each.
  std::vector<ImageRange> KeptRanges(const std::vector<KeptPlace>& keeps) const;
  // Puts the bytes read at KeptRanges in, checksums kept; returns them as values.
  std::vector<PlaceValue> PutKept(const std::vector<KeptPlace>& keeps,
                                  const std::vector<ImageRange>& read);
  // The bytes with every value put in.
  std::vector<ImageRange> Ranges() const;
  // An RDK image's codeplug, holding its bytes.
  const CCodeplug& Codeplug() const { return *m_codeplug; }

 private:
  void PutBytes(uint32_t address, const std::vector<uint8_t>& bytes, const std::string& what);
  void RequireInside(uint32_t address, size_t count, const std::string& what) const;

  std::vector<ImageRange> m_ranges;
  std::unique_ptr<CCodeplug> m_codeplug;  // an RDK image's, holding its bytes
  std::string m_file;
  std::vector<std::string> m_layoutRemedies;
};

// The copy of the file a radio gets: its bytes at the radio addresses they go to (a binary
// image's at address), the values put in, every place to keep checked.
std::unique_ptr<CImageCopy> MakeImageCopy(const ImageFile& image, std::optional<uint32_t> address,
                                          bool rdk, const std::vector<PlaceValue>& values,
                                          const std::vector<KeptPlace>& keeps,
                                          std::vector<std::string> layoutRemedies);
