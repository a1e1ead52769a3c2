/*
 * Reads and writes byte by byte over sparse pages, splitting each wrapped address into a page
 * number and an offset, so a range may cross pages or the end of memory. Reading creates no page.
 */
#include "radio_memory.h"

std::vector<uint8_t> CRadioMemory::Read(uint32_t address, size_t size) const {
  std::vector<uint8_t> bytes(size, kErased);
  for (size_t i = 0; i < size; ++i) {
    const uint32_t at = static_cast<uint32_t>(address + i) & kAddressMask;
    auto page = m_pages.find(at / kPageSize);
    if (page != m_pages.end()) {
      bytes[i] = page->second[at % kPageSize];
    }
  }
  return bytes;
}

void CRadioMemory::Write(uint32_t address, const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const uint32_t at = static_cast<uint32_t>(address + i) & kAddressMask;
    auto [page, added] = m_pages.try_emplace(at / kPageSize);
    if (added) {
      // A new page starts as zeros, so it is filled first; otherwise the unwritten neighbours of
      // this byte would read as 0x00 instead of erased.
      page->second.fill(kErased);
    }
    page->second[at % kPageSize] = bytes[i];
  }
}
