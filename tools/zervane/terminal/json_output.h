#pragma once
// JSON documents as the program writes them.
#include <nlohmann/json_fwd.hpp>
#include <string>

// document as JSON text, on one line or indented by indent. JSON text is UTF-8: a byte of a
// string that is not part of a UTF-8 character (a Latin-1 file name, say) is written as
// U+FFFD, the replacement character, so that any name can be written.
std::string JsonText(const nlohmann::json& document, int indent = -1);

// Prints document on standard output, indented.
void PrintJson(const nlohmann::json& document);
