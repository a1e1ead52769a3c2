#include "message_words.h"

#include <cstdio>

#include <nlohmann/json.hpp>

std::string Counted(uint64_t count, const std::string& one, const std::string& many) {
  const std::string word = count == 1 ? one : (many.empty() ? one + "s" : many);
  return std::to_string(count) + " " + word;
}

std::string ValidUtf8(const std::string& text) {
  const nlohmann::json asText = text;
  return nlohmann::json::parse(
             asText.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
      .get<std::string>();
}

std::string InterruptedText(uint64_t done, uint64_t total, const char* verb, uint32_t lastAddress) {
  char text[200];
  if (done == 0) {
    std::snprintf(text, sizeof text, "interrupted: no byte %s", verb);
  } else {
    std::snprintf(text, sizeof text, "interrupted: %llu of %s %s, up to address 0x%06X",
                  static_cast<unsigned long long>(done), Counted(total, "byte").c_str(), verb,
                  lastAddress);
  }
  return text;
}
