#include "field_names.h"

#include <yaml-cpp/yaml.h>

#include <cctype>
#include <set>

#include "message_words.h"

namespace {

constexpr uint32_t kLongestRecord = 255;
// A bits field lies in the first 8 bytes from its offset, so that it fits one 64-bit value.
constexpr uint32_t kLastBit = 63;

bool IsDigits(const std::string& text, int base) {
  if (text.empty()) {
    return false;
  }
  for (char c : text) {
    const bool digit = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                                  : std::isdigit(static_cast<unsigned char>(c)) != 0;
    if (!digit) {
      return false;
    }
  }
  return true;
}

// A whole number, decimal or 0x hex, up to limit.
std::optional<uint64_t> ParseWhole(const std::string& text, uint64_t limit) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (!IsDigits(digits, hex ? 16 : 10) || digits.size() > 20) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (char c : digits) {
    const uint64_t digit = static_cast<uint64_t>(
        std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    if (digit > limit || value > (limit - digit) / (hex ? 16 : 10)) {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + digit;
  }
  return value;
}

// "u16le", "bcd 4", "ascii 8", "bits 3..5", "hex 2".
FieldType ParseType(const YAML::Node& node) {
  const std::string text = Scalar(node, "type");
  const size_t space = text.find(' ');
  const std::string word = text.substr(0, space);
  const std::string size = space == std::string::npos ? "" : text.substr(space + 1);
  const std::pair<const char*, FieldType> fixed[] = {{"u8", {FieldType::Kind::kU8, 1}},
                                                     {"u16le", {FieldType::Kind::kU16le, 2}},
                                                     {"u16be", {FieldType::Kind::kU16be, 2}},
                                                     {"u32le", {FieldType::Kind::kU32le, 4}},
                                                     {"u32be", {FieldType::Kind::kU32be, 4}}};
  for (const auto& [name, type] : fixed) {
    if (text == name) {
      return type;
    }
  }
  const std::pair<const char*, FieldType::Kind> sized[] = {{"bcd", FieldType::Kind::kBcd},
                                                           {"ascii", FieldType::Kind::kAscii},
                                                           {"hex", FieldType::Kind::kHex}};
  for (const auto& [name, kind] : sized) {
    if (word == name) {
      const std::optional<uint64_t> length = ParseWhole(size, kLongestRecord);
      if (!length || *length == 0) {
        throw ErrorAt(node, word + " takes a length of 1 to 255 bytes: \"" + word + " N\"");
      }
      return {kind, static_cast<uint32_t>(*length)};
    }
  }
  if (word == "bits") {
    const size_t dots = size.find("..");
    const std::optional<uint64_t> first = ParseWhole(size.substr(0, dots), kLastBit);
    const std::optional<uint64_t> last =
        dots == std::string::npos ? first : ParseWhole(size.substr(dots + 2), kLastBit);
    if (!first || !last || *last < *first || *last - *first >= 32) {
      throw ErrorAt(node,
                    "bits takes \"bits A..B\": bit A to bit B of the field's first 8 bytes (A "
                    "<= B <= 63, at most 32 bits; bit 0 is the low bit of the field's first "
                    "byte)");
    }
    return {FieldType::Kind::kBits, static_cast<uint32_t>(*last / 8 + 1),
            static_cast<uint32_t>(*first), static_cast<uint32_t>(*last)};
  }
  throw ErrorAt(node, "\"" + text +
                          "\" is not a field type: u8, u16le, u16be, u32le, u32be, bcd N, "
                          "ascii N, bits A..B or hex N");
}

bool ValidName(const std::string& name) {
  if (name.empty() || name == "bytes" ||
      !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) {
    return false;
  }
  for (char c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) {
      return false;
    }
  }
  return true;
}

NamedField ParseEntry(const YAML::Node& key, const YAML::Node& entry) {
  NamedField field;
  field.name = Scalar(key, "a field's name");
  field.line = key.Mark().line + 1;
  if (!ValidName(field.name)) {
    throw ErrorAt(key, "\"" + field.name +
                           "\" is not a field name: letters, digits, _ and -, starting with a "
                           "letter or _, and not \"bytes\"");
  }
  if (!entry.IsMap()) {
    throw ErrorAt(entry, field.name + " is {block: ID, list: L, field: OFFSET, type: TYPE}");
  }
  bool typed = false;
  bool placed = false;
  for (const auto& item : entry) {
    const std::string name = Scalar(item.first, "a key");
    if (name == "block") {
      field.block = NumberAt(item.second, 0xFFFF, "block");
      placed = true;
    } else if (name == "list") {
      field.list = NumberAt(item.second, 0xFF, "list");
    } else if (name == "field") {
      field.offset = NumberAt(item.second, kLongestRecord - 1, "field");
    } else if (name == "type") {
      field.type = ParseType(item.second);
      typed = true;
    } else if (name == "pad") {
      field.pad = static_cast<uint8_t>(NumberAt(item.second, 0xFF, "pad"));
    } else {
      throw ErrorAt(item.first, "unknown key " + name +
                                    ": a field has block, list, field, "
                                    "type and pad");
    }
  }
  if (!placed || !typed) {
    throw ErrorAt(entry, field.name +
                             " needs block: and type: (list: and field: are 0 unless "
                             "given)");
  }
  return field;
}

uint64_t LittleEndian(const uint8_t* bytes, uint32_t length) {
  uint64_t value = 0;
  for (uint32_t i = length; i > 0; --i) {
    value = value << 8 | bytes[i - 1];
  }
  return value;
}

uint64_t BigEndian(const uint8_t* bytes, uint32_t length) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < length; ++i) {
    value = value << 8 | bytes[i];
  }
  return value;
}

bool BigEndianKind(FieldType::Kind kind) {
  return kind == FieldType::Kind::kU16be || kind == FieldType::Kind::kU32be;
}

uint64_t BitMask(const FieldType& type) {
  return ((uint64_t{1} << (type.lastBit - type.firstBit + 1)) - 1) << type.firstBit;
}

std::string TextValue(const NamedField& field, const YAML::Node& value) {
  if (!value.IsScalar()) {
    throw ErrorAt(value, field.name + " takes a single value");
  }
  return value.Scalar();
}

void EncodeText(const NamedField& field, const YAML::Node& value, uint8_t* bytes) {
  const std::string text = TextValue(field, value);
  const uint32_t length = field.type.length;
  switch (field.type.kind) {
    case FieldType::Kind::kAscii:
      if (text.size() > length) {
        throw ErrorAt(value, field.name + " holds at most " + std::to_string(length) +
                                 " characters; this text has " + std::to_string(text.size()));
      }
      for (char c : text) {
        if (c < 0x20 || c > 0x7E) {
          throw ErrorAt(value, field.name + " holds printable ASCII characters only");
        }
      }
      for (uint32_t i = 0; i < length; ++i) {
        bytes[i] = i < text.size() ? static_cast<uint8_t>(text[i]) : field.pad;
      }
      return;
    case FieldType::Kind::kBcd: {
      if (!IsDigits(text, 10) || text.size() > 2 * length) {
        throw ErrorAt(value, field.name + " holds up to " + std::to_string(2 * length) +
                                 " decimal digits (bcd " + std::to_string(length) + ")");
      }
      const std::string digits = std::string(2 * length - text.size(), '0') + text;
      for (uint32_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>((digits[2 * i] - '0') << 4 | (digits[2 * i + 1] - '0'));
      }
      return;
    }
    default: {
      std::string digits;
      for (char c : text) {
        if (c != ' ') {
          digits += c;
        }
      }
      if (!IsDigits(digits, 16) || digits.size() != 2 * length) {
        throw ErrorAt(value, field.name + " is " + Counted(length, "byte") + " of hex (\"" +
                                 std::string(length == 1 ? "0A" : "0A 1B") + "\")");
      }
      for (uint32_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
      }
      return;
    }
  }
}

}  // namespace

std::string CTextFileError::Placed() const {
  if (m_line == 0) {
    return m_text;
  }
  return "line " + std::to_string(m_line) + ", column " + std::to_string(m_column) + ": " + m_text;
}

CTextFileError ErrorAt(const YAML::Node& node, const std::string& text) {
  const YAML::Mark mark = node.Mark();
  return CTextFileError(text, mark.is_null() ? 0 : mark.line + 1,
                        mark.is_null() ? 0 : mark.column + 1);
}

std::string Scalar(const YAML::Node& node, const std::string& what) {
  if (!node.IsScalar()) {
    throw ErrorAt(node, what + " is a single value");
  }
  return node.Scalar();
}

uint32_t NumberAt(const YAML::Node& node, uint32_t limit, const std::string& what) {
  const std::optional<uint64_t> value = ParseWhole(Scalar(node, what), limit);
  if (!value) {
    throw ErrorAt(node, what + " is a whole number up to " + std::to_string(limit) + ", not \"" +
                            node.Scalar() + "\"");
  }
  return static_cast<uint32_t>(*value);
}

std::vector<const NamedField*> FieldNames::For(uint32_t block, uint32_t list) const {
  std::vector<const NamedField*> found;
  for (const NamedField& field : fields) {
    if (field.block == block && field.list == list) {
      found.push_back(&field);
    }
  }
  return found;
}

FieldNames ParseFieldNames(const std::string& text) {
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::ParserException& error) {
    throw CTextFileError(error.msg, error.mark.line + 1, error.mark.column + 1);
  }
  FieldNames names;
  if (root.IsNull()) {
    return names;
  }
  if (!root.IsMap()) {
    throw ErrorAt(root,
                  "a names file maps each name to {block: ID, list: L, field: OFFSET, "
                  "type: TYPE}");
  }
  std::set<std::string> seen;
  for (const auto& item : root) {
    names.fields.push_back(ParseEntry(item.first, item.second));
    if (!seen.insert(names.fields.back().name).second) {
      throw ErrorAt(item.first, names.fields.back().name + " is named twice");
    }
  }
  return names;
}

std::optional<FieldValue> DecodeField(const NamedField& field, const uint8_t* bytes) {
  const FieldType& type = field.type;
  FieldValue value;
  switch (type.kind) {
    case FieldType::Kind::kBits:
      value.number = (LittleEndian(bytes, type.length) & BitMask(type)) >> type.firstBit;
      return value;
    case FieldType::Kind::kAscii: {
      uint32_t end = type.length;
      while (end > 0 && bytes[end - 1] == field.pad) {
        --end;
      }
      for (uint32_t i = 0; i < end; ++i) {
        if (bytes[i] < 0x20 || bytes[i] > 0x7E) {
          return std::nullopt;
        }
      }
      value.isText = true;
      value.text.assign(bytes, bytes + end);
      return value;
    }
    case FieldType::Kind::kBcd:
      value.isText = true;
      for (uint32_t i = 0; i < type.length; ++i) {
        if ((bytes[i] >> 4) > 9 || (bytes[i] & 0x0F) > 9) {
          return std::nullopt;
        }
        value.text += static_cast<char>('0' + (bytes[i] >> 4));
        value.text += static_cast<char>('0' + (bytes[i] & 0x0F));
      }
      return value;
    case FieldType::Kind::kHex: {
      value.isText = true;
      static const char kDigits[] = "0123456789ABCDEF";
      for (uint32_t i = 0; i < type.length; ++i) {
        value.text +=
            (i == 0 ? "" : " ") + std::string{kDigits[bytes[i] >> 4]} + kDigits[bytes[i] & 0x0F];
      }
      return value;
    }
    default:
      value.number = BigEndianKind(type.kind) ? BigEndian(bytes, type.length)
                                              : LittleEndian(bytes, type.length);
      return value;
  }
}

void EncodeField(const NamedField& field, const YAML::Node& value, uint8_t* bytes) {
  const FieldType& type = field.type;
  if (type.kind == FieldType::Kind::kAscii || type.kind == FieldType::Kind::kBcd ||
      type.kind == FieldType::Kind::kHex) {
    EncodeText(field, value, bytes);
    return;
  }
  const bool bits = type.kind == FieldType::Kind::kBits;
  const uint32_t width = bits ? type.lastBit - type.firstBit + 1 : 8 * type.length;
  const uint64_t limit = (uint64_t{1} << width) - 1;
  const std::optional<uint64_t> number = ParseWhole(TextValue(field, value), limit);
  if (!number) {
    throw ErrorAt(value, field.name + " is a whole number from 0 to " + std::to_string(limit) +
                             ", not \"" + value.Scalar() + "\"");
  }
  uint64_t stored = *number;
  if (bits) {
    stored = (LittleEndian(bytes, type.length) & ~BitMask(type)) | (stored << type.firstBit);
  }
  for (uint32_t i = 0; i < type.length; ++i) {
    const uint32_t shift = 8 * (BigEndianKind(type.kind) ? type.length - 1 - i : i);
    bytes[i] = static_cast<uint8_t>(stored >> shift);
  }
}
