/*
 * Turns the codeplug's three section checks into a JSON array, and that array into text or a
 * single verdict. SectionChecksums builds the array in section order, and the other public
 * functions read only its entries, so they need no codeplug but depend on its keys and order.
 */
#include "rdk_checksums.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "codeplug/codeplug.h"

namespace {

// With the checksum flag of section 3 clear, edits keep no sum for its bytes, yet the check
// before programming compares the byte after it all the same: a failing section 3 of such an
// image says why.
std::string UnkeptSection3Note(const CCodeplug& codeplug, const CCodeplug::SectionChecksum& sum) {
  LayoutInfo layout{};
  // A note needs all three: a failing sum, a readable layout and a clear flag. A section 3 that
  // fails with its flag set gets none.
  if (sum.Holds() || !codeplug.GetLayoutInfo(layout) || layout.Section3Checksum != 0) {
    return "";
  }
  char note[400];
  // The byte named is the first one past the section: a start of 0x100 and a length of 0x36 give
  // 0x000136.
  std::snprintf(note, sizeof note,
                "section 3 carries no checksum (the flag in its header is clear): edits do not "
                "keep the byte after it (0x%06X) matching the section's sum, but programming "
                "compares it all the same and asks whether to program anyway (--yes programs "
                "the image as it is)",
                layout.Section3Start + layout.Section3Length);
  return note;
}

}  // namespace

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
  const std::string note = UnkeptSection3Note(codeplug, codeplug.CheckSectionSum(3));
  if (!note.empty()) {
    // The loop ended with section 3, so the last entry is the one the note belongs to.
    sections.back()["note"] = note;
  }
  return sections;
}

std::string Section3Note(const nlohmann::json& checksums) {
  // Index 2 is section 3, so the array must hold all three entries; an entry without a note gives
  // the empty default.
  return checksums[2].value("note", "");
}

std::string DescribeChecksum(const nlohmann::json& sum) {
  char part[120];
  // Tested before "right", so the text for a checksum outside the image shows no stored byte or
  // address.
  if (!sum["inImage"].get<bool>()) {
    std::snprintf(part, sizeof part, "section %d WRONG (its checksum lies outside the image)",
                  sum["section"].get<int>());
  } else if (sum["right"].get<bool>()) {
    std::snprintf(part, sizeof part, "section %d right (%02X at 0x%06X)", sum["section"].get<int>(),
                  sum["stored"].get<unsigned>(), sum["address"].get<unsigned>());
  } else {
    std::snprintf(part, sizeof part,
                  "section %d WRONG (0x%06X holds %02X, its bytes call for %02X)",
                  sum["section"].get<int>(), sum["address"].get<unsigned>(),
                  sum["stored"].get<unsigned>(), sum["expected"].get<unsigned>());
  }
  return part;
}

std::string DescribeChecksums(const nlohmann::json& checksums) {
  std::string text;
  for (const nlohmann::json& sum : checksums) {
    // The separator goes before each entry but the first, which is known by the text still being
    // empty.
    text += (text.empty() ? "" : ", ") + DescribeChecksum(sum);
  }
  return text;
}

// An entry outside the image counts by its "right" value like the others; an empty array holds.
bool ChecksumsHold(const nlohmann::json& checksums) {
  for (const nlohmann::json& sum : checksums) {
    if (!sum["right"].get<bool>()) {
      return false;
    }
  }
  return true;
}
