// The PE layout the installer relies on: locating the `.setup` section from the bytes at
// the start of the file, and the uninstaller image (the executable without that section).
//
//   0x3C            u16  e_lfanew         (0x40..0x1000, else corrupt 43)
//   e_lfanew + 6    u16  section count    (4..99, else corrupt 44)
//   e_lfanew + 0x14 u16  optional-header size
//   e_lfanew + 0x20 u32  SizeOfInitializedData
//   e_lfanew + 0x38 u32  SectionAlignment,  + 0x3C u32 FileAlignment
//   e_lfanew + 0x50 u32  SizeOfImage,       + 0x54 u32 SizeOfHeaders
//   e_lfanew + 0x58 u32  image checksum (the stub checksum starts right after it)
//   e_lfanew + 0x18 + optional-header size: section table, 0x28 bytes an entry:
//     +0x00 name[8], +0x08 virtual size, +0x0C virtual address, +0x10 raw size,
//     +0x14 raw-data file offset, +0x24 characteristics
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bv {

// Bytes of the file's start that always cover the headers and the whole section table.
constexpr size_t kPeHeaderReadSize = 0x1000 + 0x18 + 0x10000 + 99 * 0x28;
constexpr uint32_t kSectionEntrySize = 0x28;

struct SetupSectionLocation {
  enum Outcome { kFound, kNoSection, kCorrupt } outcome = kNoSection;
  int corrupt_number = 0;          // when kCorrupt
  uint32_t e_lfanew = 0;
  uint32_t section_count = 0;
  uint32_t section_table = 0;      // file offset of the section table
  uint32_t entry_index = 0;        // index of the .setup entry
  uint32_t virtual_size = 0;
  uint32_t virtual_address = 0;
  uint32_t raw_size = 0;
  uint32_t raw_offset = 0;

  // Bytes of section data that the mapped image holds (the virtual size, or the raw size
  // when the virtual size is 0).
  uint32_t MappedSize() const { return virtual_size != 0 ? virtual_size : raw_size; }
};

// `data` holds the first `size` bytes of the file (at most kPeHeaderReadSize are needed).
SetupSectionLocation LocateSetupSection(const uint8_t* data, size_t size);

// The uninstaller image: `stub` is the file's first `loc.raw_offset` bytes, `behind` the
// file's bytes after the section's raw data (usually none). Removes the section from the
// headers: section count, SizeOfInitializedData and SizeOfImage lowered, later section
// entries moved up (their raw offsets lowered by the section's raw size) and the freed
// last entry cleared. For an installer made by the builder this is the engine, byte for byte.
std::vector<uint8_t> MakeUninstallerImage(std::vector<uint8_t> stub, const uint8_t* behind, size_t behind_size,
                                          const SetupSectionLocation& loc);

// The file offset of the security entry of the data directories (entry 4: file offset and
// length of the certificate table that a signature appends behind the last section), or 0
// when the headers in `data` have none. Signing changes that entry and the image checksum
// and nothing else in front of the sections.
size_t SecurityDirectoryOffset(const uint8_t* data, size_t size, uint32_t e_lfanew);

// Where the file's own bytes end: the start of the certificate table when the security
// entry names one that lies inside a file of `file_size` bytes, else `file_size`.
uint64_t SignedContentEnd(const uint8_t* data, size_t size, uint32_t e_lfanew, uint64_t file_size);

// The length of an archive that starts at file `position` and runs to the end of the file's
// own bytes. Signing aligns its certificate table to 8 bytes with up to 7 zero bytes: they
// do not count when they lie just behind an archive of the `expected` length.
uint64_t FileArchiveLength(const uint8_t* data, size_t size, uint32_t e_lfanew, uint64_t file_size,
                           uint64_t position, uint64_t expected);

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
