#pragma once
// The three section checksums of an RDK image held by a codeplug, as the program shows them.
#include <nlohmann/json_fwd.hpp>
#include <string>

class CCodeplug;

// One entry per section: address, the byte stored, the byte expected, and whether it holds;
// a failing section 3 that carries no checksum also has a note saying why it fails.
nlohmann::json SectionChecksums(const CCodeplug& codeplug);
// That note, or an empty text.
std::string Section3Note(const nlohmann::json& checksums);
// One entry: "section 1 right (0D at 0x000072)", "section 3 WRONG (0x000136 holds 53, its
// bytes call for AC)".
std::string DescribeChecksum(const nlohmann::json& sum);
// "section 1 right, section 2 right, section 3 WRONG (holds 12, its bytes call for 34)".
std::string DescribeChecksums(const nlohmann::json& checksums);
bool ChecksumsHold(const nlohmann::json& checksums);
