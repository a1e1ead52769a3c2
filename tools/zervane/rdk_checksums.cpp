#include "rdk_checksums.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "codeplug/codeplug.h"

nlohmann::json SectionChecksums(const CCodeplug& codeplug) {
  nlohmann::json sections = nlohmann::json::array();
  for (int section = 1; section <= 3; ++section) {
    const CCodeplug::SectionChecksum sum = codeplug.CheckSectionSum(section);
    sections.push_back({{"section", section},
                        {"address", sum.Address},
                        {"inImage", sum.InBuffer},
                        {"stored", sum.Stored},
                        {"expected", sum.Expected},
                        {"right", sum.Holds()}});
  }
  return sections;
}

std::string DescribeChecksums(const nlohmann::json& checksums) {
  std::string text;
  for (const nlohmann::json& sum : checksums) {
    char part[120];
    if (!sum["inImage"].get<bool>()) {
      std::snprintf(part, sizeof part, "section %d WRONG (its checksum lies outside the image)",
                    sum["section"].get<int>());
    } else if (sum["right"].get<bool>()) {
      std::snprintf(part, sizeof part, "section %d right (%02X at 0x%06X)",
                    sum["section"].get<int>(), sum["stored"].get<unsigned>(),
                    sum["address"].get<unsigned>());
    } else {
      std::snprintf(part, sizeof part,
                    "section %d WRONG (0x%06X holds %02X, its bytes call for %02X)",
                    sum["section"].get<int>(), sum["address"].get<unsigned>(),
                    sum["stored"].get<unsigned>(), sum["expected"].get<unsigned>());
    }
    text += (text.empty() ? "" : ", ") + std::string(part);
  }
  return text;
}

bool ChecksumsHold(const nlohmann::json& checksums) {
  for (const nlohmann::json& sum : checksums) {
    if (!sum["right"].get<bool>()) {
      return false;
    }
  }
  return true;
}
