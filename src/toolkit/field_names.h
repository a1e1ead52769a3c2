#pragma once
// A names file: a shop's names for the fields of an RDK codeplug's records, each a place
// (block, list, byte offset in the record) and a type, and the typed codecs that turn a
// field's bytes into a value a person reads and back.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace YAML {
class Node;
}

// A fault in a text file, at a line and column counted from 1 (0 when no place applies).
class CTextFileError {
 public:
  CTextFileError(std::string text, int line, int column)
      : m_text(std::move(text)), m_line(line), m_column(column) {}

  const std::string& Text() const { return m_text; }
  int Line() const { return m_line; }
  int Column() const { return m_column; }
  // "line 12, column 5: TEXT".
  std::string Placed() const;

 private:
  std::string m_text;
  int m_line;
  int m_column;
};

// The error at a node's place in its file.
CTextFileError ErrorAt(const YAML::Node& node, const std::string& text);
// The node's text; throws CTextFileError at the node when it is not a single value.
std::string Scalar(const YAML::Node& node, const std::string& what);

struct FieldType {
  enum class Kind { kU8, kU16le, kU16be, kU32le, kU32be, kBcd, kAscii, kBits, kHex };
  Kind kind = Kind::kU8;
  uint32_t length = 1;    // bytes the field spans
  uint32_t firstBit = 0;  // bits a..b: bit 0 is the low bit of the field's first byte
  uint32_t lastBit = 0;
};

struct NamedField {
  std::string name;
  uint32_t block = 0;
  uint32_t list = 0;
  uint32_t offset = 0;  // byte offset in the record
  FieldType type;
  uint8_t pad = 0;  // pads a shorter ascii text
  int line = 0;     // where the names file gives it
};

struct FieldNames {
  std::vector<NamedField> fields;

  // The fields of one list of a block, in the file's order.
  std::vector<const NamedField*> For(uint32_t block, uint32_t list) const;
};

// Throws CTextFileError at the place of the first fault.
FieldNames ParseFieldNames(const std::string& text);

// A field's value as a person reads it: a number, or a text (bcd digits, ascii, hex).
struct FieldValue {
  bool isText = false;
  uint64_t number = 0;
  std::string text;
};

// The value of the field's bytes (length bytes from bytes), or nothing when they are not a
// value of its type (an ascii field with bytes that are not printable text, bcd with a
// nibble above 9).
std::optional<FieldValue> DecodeField(const NamedField& field, const uint8_t* bytes);
// Stores the node's value in the field's bytes; throws CTextFileError at the node for a
// value that does not fit the type.
void EncodeField(const NamedField& field, const YAML::Node& value, uint8_t* bytes);

// "0x8003" or "12" for a number written as a YAML scalar; throws CTextFileError at the node
// unless it is a whole number up to limit.
uint32_t NumberAt(const YAML::Node& node, uint32_t limit, const std::string& what);
