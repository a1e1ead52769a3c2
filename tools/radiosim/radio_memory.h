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

  // S-record files: every data record is stored at its own address. False, with the memory
  // as far as it was read, when the file cannot be opened or a record does not read.
  bool LoadSrecord(const char* path);
  // Writes every page ever written, whole (erased bytes in them included), as records at
  // their addresses.
  bool SaveSrecord(const char* path) const;

 private:
  static constexpr uint32_t kPageSize = 4096;
  using Page = std::array<uint8_t, kPageSize>;

  std::map<uint32_t, Page> m_pages;  // by page number
};
