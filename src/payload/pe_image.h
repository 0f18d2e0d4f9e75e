// Locating the `.setup` section of a PE executable from the bytes at the start of its file.
//
//   0x3C            u16  e_lfanew         (0x40..0x1000, else corrupt 43)
//   e_lfanew + 6    u16  section count    (4..99, else corrupt 44)
//   e_lfanew + 0x14 u16  optional-header size
//   e_lfanew + 0x18 + optional-header size: section table, 0x28 bytes an entry:
//     +0x00 name[8], +0x0C virtual address, +0x10 raw size, +0x14 raw-data file offset
#pragma once
#include <cstddef>
#include <cstdint>

namespace bv {

// Bytes of the file's start that always cover the headers and the whole section table.
constexpr size_t kPeHeaderReadSize = 0x1000 + 0x18 + 0x10000 + 99 * 0x28;

struct SetupSectionLocation {
  enum Outcome { kFound, kNoSection, kCorrupt } outcome = kNoSection;
  int corrupt_number = 0;          // when kCorrupt
  uint32_t e_lfanew = 0;
  uint32_t section_count = 0;
  uint32_t section_table = 0;      // file offset of the section table
  uint32_t entry_index = 0;        // index of the .setup entry
  uint32_t virtual_address = 0;
  uint32_t raw_size = 0;
  uint32_t raw_offset = 0;
};

// `data` holds the first `size` bytes of the file (at most kPeHeaderReadSize are needed).
SetupSectionLocation LocateSetupSection(const uint8_t* data, size_t size);

inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void WriteLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void WriteLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace bv
