#include "json_output.h"

#include <cstdio>
#include <nlohmann/json.hpp>

std::string JsonText(const nlohmann::json& document, int indent) {
  return document.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

void PrintJson(const nlohmann::json& document) {
  std::printf("%s\n", JsonText(document, 2).c_str());
}
