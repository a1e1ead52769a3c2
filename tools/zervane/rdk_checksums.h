#pragma once
// The three section checksums of an RDK image held by a codeplug, as the program shows them.
#include <nlohmann/json_fwd.hpp>
#include <string>

class CCodeplug;

// One entry per section: address, the byte stored, the byte expected, and whether it holds.
nlohmann::json SectionChecksums(const CCodeplug& codeplug);
// "section 1 right, section 2 right, section 3 WRONG (holds 12, its bytes call for 34)".
std::string DescribeChecksums(const nlohmann::json& checksums);
bool ChecksumsHold(const nlohmann::json& checksums);
