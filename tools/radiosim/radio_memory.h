#pragma once
// The radio's memory: the whole 24-bit address space, kept as pages that exist only once
// written. Unwritten bytes read as erased flash (0xFF).
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class CRadioMemory {
 public:
  static constexpr uint32_t kAddressMask = 0xFFFFFF;
  static constexpr uint8_t kErased = 0xFF;

  // Addresses wrap at 24 bits.
  std::vector<uint8_t> Read(uint32_t address, size_t size) const;
  void Write(uint32_t address, const uint8_t* bytes, size_t size);
  void Erase() { m_pages.clear(); }

 private:
  static constexpr uint32_t kPageSize = 4096;
  using Page = std::array<uint8_t, kPageSize>;

  std::map<uint32_t, Page> m_pages;  // by page number
};
