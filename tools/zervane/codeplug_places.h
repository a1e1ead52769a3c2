#pragma once
// Places in a codeplug as the user names them, and the copy of an image that a radio gets:
// a field of an RDK image's block ("ID:L:R:F": block identifier, list, record and byte
// offset in the record) or bytes at a radio address ("0x1F0"). Values go into the copy and
// an RDK image's checksums are kept right as edit keeps them; a value that does not fit its
// place is refused before anything is sent.
#include <cstdint>
#include <memory>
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
// CCommandFailure (usage) when it is neither.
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
// "--field ID:L:R:F=HEX" or "--set 0xADDR=HEX": the value as a command line gives it.
std::string ValueOption(const PlaceValue& value);

// A run of bytes to keep: "ID:L:R:F:N" or "0xADDR:N".
struct KeptPlace {
  CodeplugPlace place;
  uint32_t size = 0;
};
KeptPlace ParseKept(const std::string& text);

// The image a radio gets: the file's bytes at the radio addresses they go to, with values
// put in. An RDK image is changed through its layout, every covering checksum kept.
class CImageCopy {
 public:
  // ranges are the image's bytes at their radio addresses; an RDK image is one range from 0.
  CImageCopy(std::vector<ImageRange> ranges, bool rdk, std::string file);
  ~CImageCopy();
  CImageCopy(const CImageCopy&) = delete;
  CImageCopy& operator=(const CImageCopy&) = delete;

  // Throws CCommandFailure (usage) when the value does not fit its place, (file) when the
  // layout refuses it.
  void Put(const PlaceValue& value);
  // The radio address of a place to keep, refused as Put refuses.
  uint32_t Address(const KeptPlace& kept) const;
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
};

// The copy of the file a radio gets: its bytes at the radio addresses they go to (from
// address, an option's text, for a file of one range), the values put in, every place to
// keep checked.
std::unique_ptr<CImageCopy> MakeImageCopy(const ImageFile& image, const std::string& address,
                                          bool rdk, const std::vector<PlaceValue>& values,
                                          const std::vector<std::string>& keeps);
// The values of --set and --field.
std::vector<PlaceValue> OptionValues(const std::vector<std::string>& sets,
                                     const std::vector<std::string>& fields);

class CRadioTarget;
struct ReportOptions;
// Reads the places to keep (--keep texts) from the radio, in a session of their own, puts
// them into its copy, checksums kept, and says what was kept. Failures are the program's.
void KeepRadioBytes(CCodeplug& codeplug, const CRadioTarget& target,
                    const std::vector<std::string>& keeps, const ReportOptions& report,
                    CImageCopy& copy);
