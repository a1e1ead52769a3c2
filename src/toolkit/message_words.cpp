#include "message_words.h"

std::string Counted(uint64_t count, const std::string& one, const std::string& many) {
  const std::string word = count == 1 ? one : (many.empty() ? one + "s" : many);
  return std::to_string(count) + " " + word;
}
