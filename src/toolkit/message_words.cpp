#include "message_words.h"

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
