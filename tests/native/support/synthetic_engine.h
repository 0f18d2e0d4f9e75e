// A small PE32 image with four sections, shaped like a mingw executable, for tests that must
// not depend on the Windows build tree.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "payload/pe_image.h"

namespace bvtest {

// `sections` sections of 0x200 raw bytes each (filled with their index); header room for
// `spare_entries` more section-table entries before the first section's data.
inline std::vector<uint8_t> SyntheticEngine(int sections = 4, int spare_entries = 4) {
  const uint32_t e_lfanew = 0x80, optional_size = 0xE0;
  const uint32_t table = e_lfanew + 0x18 + optional_size;
  uint32_t headers = table + (sections + spare_entries) * 0x28;
  headers = (headers + 0x1FF) / 0x200 * 0x200;
  std::vector<uint8_t> image(headers + sections * 0x200, 0);
  uint8_t* d = image.data();
  d[0] = 'M';
  d[1] = 'Z';
  bv::WriteLe32(d + 0x3C, e_lfanew);
  uint8_t* pe = d + e_lfanew;
  std::memcpy(pe, "PE\0\0", 4);
  bv::WriteLe16(pe + 4, 0x14C);
  bv::WriteLe16(pe + 6, static_cast<uint16_t>(sections));
  bv::WriteLe16(pe + 0x14, optional_size);
  bv::WriteLe16(pe + 0x16, 0x0102);
  bv::WriteLe16(pe + 0x18, 0x10B);
  bv::WriteLe32(pe + 0x20, 0x400);           // SizeOfInitializedData
  bv::WriteLe32(pe + 0x38, 0x1000);          // SectionAlignment
  bv::WriteLe32(pe + 0x3C, 0x200);           // FileAlignment
  bv::WriteLe32(pe + 0x50, 0x1000 * (sections + 1));  // SizeOfImage
  bv::WriteLe32(pe + 0x54, headers);         // SizeOfHeaders
  bv::WriteLe32(pe + 0x58, 0x12345678);      // image checksum: kept as it is
  for (int i = 0; i < sections; ++i) {
    uint8_t* e = d + table + i * 0x28;
    e[0] = '.';
    e[1] = static_cast<uint8_t>('a' + i);
    bv::WriteLe32(e + 0x08, 0x180);
    bv::WriteLe32(e + 0x0C, 0x1000 * (i + 1));
    bv::WriteLe32(e + 0x10, 0x200);
    bv::WriteLe32(e + 0x14, headers + i * 0x200);
    bv::WriteLe32(e + 0x24, 0x40000040);
    std::memset(d + headers + i * 0x200, i + 1, 0x200);
  }
  return image;
}

}  // namespace bvtest
