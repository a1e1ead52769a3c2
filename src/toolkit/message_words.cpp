/*
 * Puts counts, stopped transfers and library failures into words for messages. The functions keep
 * no state between calls; InterruptedText words its total through Counted, and InUserWords tries a
 * constant table before it cuts off a class name.
 */
#include "message_words.h"

#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

std::string Counted(uint64_t count, const std::string& one, const std::string& many) {
  // Adding an "s" does not suit every word, so "entry" needs "entries" passed as many.
  const std::string word = count == 1 ? one : (many.empty() ? one + "s" : many);
  return std::to_string(count) + " " + word;
}

std::string ValidUtf8(const std::string& text) {
  const nlohmann::json asText = text;
  // Writing the text as JSON replaces the bad bytes, and parsing it back undoes the quotes and
  // escapes that writing added.
  return nlohmann::json::parse(
             asText.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
      .get<std::string>();
}

std::string InterruptedText(uint64_t done, uint64_t total, const char* verb, uint32_t lastAddress) {
  char text[200];
  // With nothing done there is no last address to give, so lastAddress is ignored.
  if (done == 0) {
    std::snprintf(text, sizeof text, "interrupted: no byte %s", verb);
  } else {
    // The text from Counted lives until the call ends, so its c_str() stays valid here. Text
    // beyond 199 characters is cut off.
    std::snprintf(text, sizeof text, "interrupted: %llu of %s %s, up to address 0x%06X",
                  static_cast<unsigned long long>(done), Counted(total, "byte").c_str(), verb,
                  lastAddress);
  }
  return text;
}

namespace {

// The link's and the radio's failures as the user would say them; the library's own text
// stays in the trace.
struct LibraryWords {
  const char* part;
  const char* words;
};
// The first match wins. Causes such as "Negative Ack" stand before the general "error while"
// entries, so a text with both gives the cause; keep to this when adding rows.
const LibraryWords kLibraryWords[] = {
    {"No data received when timeout", "the radio did not answer in time"},
    {"Timeout after receiving", "the radio's answer stopped part way"},
    {"Timeout after sending out", "the port did not send the request out in time"},
    {"does not match transmitted character",
     "a byte sent came back changed on the line (its echo differs)"},
    {"Negative Ack", "the radio refused the request"},
    {"Received NACK", "the radio refused the request"},
    {"Unsupported Opcode", "the radio does not know the request"},
    {"contained checksum error", "the radio's answer arrived damaged (its checksum is wrong)"},
    {"Timeout occurred while sending SBEP command",
     "the radio did not acknowledge the request in time"},
    {"SBEP reply message is corrupted", "the radio's answer arrived garbled"},
    {"General Communication Error", "the exchange with the radio failed"},
    {"error while programming codeplug", "programming the radio failed"},
    {"error while writing codeplug", "writing to the radio failed"},
    {"error while reading codeplug", "reading from the radio failed"},
    // What the layout says when it refuses an edit.
    {"Accessing non editable address",
     "the layout keeps that byte from edits (a header, checksum or read-only byte)"},
    {"Unable to find codeplug block id", "the image has no block with that identifier or index"},
    {"The requested list is out of range",
     "the block has no such list, record or byte (the field reaches past its records)"},
    {"Read block header failed", "the block's header cannot be read"},
    {"Unable to find codeplug block that contains address", "no block holds that address"},
    {"Unable to determine data checksum location",
     "the layout finds no checksum byte that covers it"},
};

}  // namespace

std::string InUserWords(const std::string& libraryText) {
  for (const LibraryWords& entry : kLibraryWords) {
    // The match is case-sensitive, and the entry's words replace the whole text, including any
    // details around the matched part.
    if (std::strstr(libraryText.c_str(), entry.part) != nullptr) {
      return entry.words;
    }
  }
  // "CWinSerial::OpenPort: GetCommState returned false": the class and its operation are
  // the library's business.
  const size_t scope = libraryText.find("::");
  const size_t colon = libraryText.find(": ", scope == std::string::npos ? 0 : scope);
  // The first space must come after the "::", so a sentence that merely mentions a class further
  // on stays whole. In the example above, "::" is at 10 and ": " at 20, so the text from 22 on is
  // kept: "GetCommState returned false".
  if (!libraryText.empty() && libraryText[0] == 'C' && scope != std::string::npos &&
      colon != std::string::npos && libraryText.find(' ') > scope) {
    return libraryText.substr(colon + 2);
  }
  return libraryText;
}
