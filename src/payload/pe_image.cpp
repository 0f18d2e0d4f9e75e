/*
 * Reads and rewrites the PE headers around the .setup section. LocateSetupSection checks e_lfanew
 * and the section count, then scans the section table for the entry named ".setup"; its result
 * feeds the uninstaller image and the archive lookup. SecurityDirectoryOffset, SignedContentEnd
 * and FileArchiveLength build on one another to find where the file's own bytes end when a
 * certificate table follows them.
 */
#include "payload/pe_image.h"

#include <cstring>

namespace bv {

SetupSectionLocation LocateSetupSection(const uint8_t* data, size_t size) {
  SetupSectionLocation loc;
  auto corrupt = [&loc](int n) {
    loc.outcome = SetupSectionLocation::kCorrupt;
    loc.corrupt_number = n;
    return loc;
  };
  if (size < 0x40) return corrupt(43);
  loc.e_lfanew = ReadLe16(data + 0x3C);
  // Only the low 16 bits of e_lfanew are read.
  if (loc.e_lfanew < 0x40 || loc.e_lfanew > 0x1000) return corrupt(43);
  if (size < loc.e_lfanew + 0x18u) return corrupt(44);
  loc.section_count = ReadLe16(data + loc.e_lfanew + 6);
  if (loc.section_count < 4 || loc.section_count > 99) return corrupt(44);
  uint32_t optional_size = ReadLe16(data + loc.e_lfanew + 0x14);
  loc.section_table = loc.e_lfanew + 0x18 + optional_size;
  for (uint32_t i = 0; i < loc.section_count; ++i) {
    size_t entry = loc.section_table + static_cast<size_t>(i) * kSectionEntrySize;
    // An entry cut off by the data ends the scan as kNoSection, not as corrupt.
    if (entry + kSectionEntrySize > size) break;
    // Nine bytes with a final zero let an eight-character name compare as a string. Zero padding
    // after ".setup" matches; any other suffix does not.
    char name[9] = {};
    std::memcpy(name, data + entry, 8);
    if (std::strcmp(name, ".setup") != 0) continue;
    loc.entry_index = i;
    loc.virtual_size = ReadLe32(data + entry + 0x08);
    loc.virtual_address = ReadLe32(data + entry + 0x0C);
    loc.raw_size = ReadLe32(data + entry + 0x10);
    loc.raw_offset = ReadLe32(data + entry + 0x14);
    // A matching entry without raw data is corrupt 9 rather than absent.
    if (loc.raw_offset == 0) return corrupt(9);
    loc.outcome = SetupSectionLocation::kFound;
    return loc;
  }
  loc.outcome = SetupSectionLocation::kNoSection;
  return loc;
}

size_t SecurityDirectoryOffset(const uint8_t* data, size_t size, uint32_t e_lfanew) {
  const size_t optional = static_cast<size_t>(e_lfanew) + 0x18;
  // Zero means no entry. Any real result is at least 0x40 + 0x18 + 0x60 + 0x20, so it never
  // collides with that.
  if (e_lfanew < 0x40 || optional + 2 > size || ReadLe16(data + e_lfanew + 0x14) == 0) return 0;
  const uint16_t magic = ReadLe16(data + optional);
  // Directories start 0x60 bytes into a PE32 optional header (magic 0x10B) and 0x70 into PE32+
  // (0x20B).
  const size_t directories = magic == 0x20B ? 0x70 : magic == 0x10B ? 0x60 : 0;
  if (directories == 0 || ReadLe16(data + e_lfanew + 0x14) < directories + 5 * 8) return 0;
  // The u32 just before the directories holds their count, which must reach the fifth entry.
  if (optional + directories + 5 * 8 > size || ReadLe32(data + optional + directories - 4) < 5) return 0;
  // For PE32 with e_lfanew 0x80: 0x98 + 0x60 + 0x20 = 0x118.
  return optional + directories + 4 * 8;
}

uint64_t SignedContentEnd(const uint8_t* data, size_t size, uint32_t e_lfanew, uint64_t file_size) {
  size_t entry = SecurityDirectoryOffset(data, size, e_lfanew);
  if (entry == 0) return file_size;
  const uint64_t table = ReadLe32(data + entry), length = ReadLe32(data + entry + 4);
  // A table that is empty or runs past the file does not count as a signature.
  if (table == 0 || length == 0 || table + length > file_size) return file_size;
  return table;
}

uint64_t FileArchiveLength(const uint8_t* data, size_t size, uint32_t e_lfanew, uint64_t file_size,
                           uint64_t position, uint64_t expected) {
  const uint64_t end = SignedContentEnd(data, size, e_lfanew, file_size);
  const uint64_t found = end > position ? end - position : 0;
  // With expected 1000 and a certificate table at position + 1004, found is 1004, which is 4 over,
  // so 1000 is returned. A result 8 or more over, or one from an unsigned file, is returned as
  // measured.
  if (end != file_size && found > expected && found - expected < 8) return expected;
  return found;
}

std::vector<uint8_t> MakeUninstallerImage(std::vector<uint8_t> image, const uint8_t* behind, size_t behind_size,
                                          const SetupSectionLocation& loc) {
  // Appended first, so the header edits below apply to the final image.
  image.insert(image.end(), behind, behind + behind_size);
  uint8_t* pe = image.data() + loc.e_lfanew;
  if (image.size() < loc.e_lfanew + 0x58u) return image;
  WriteLe16(pe + 6, static_cast<uint16_t>(loc.section_count - 1));
  WriteLe32(pe + 0x20, ReadLe32(pe + 0x20) - loc.raw_size);
  WriteLe32(pe + 0x50, ReadLe32(pe + 0x50) - loc.raw_size);
  size_t table_end = loc.section_table + static_cast<size_t>(loc.section_count) * kSectionEntrySize;
  if (table_end > image.size()) return image;
  // Entries after the removed one shift up a slot over it. Entries before it keep their place and
  // offsets.
  for (uint32_t i = loc.entry_index + 1; i < loc.section_count; ++i) {
    uint8_t* from = image.data() + loc.section_table + static_cast<size_t>(i) * kSectionEntrySize;
    uint8_t* to = from - kSectionEntrySize;
    std::memmove(to, from, kSectionEntrySize);
    // Only data that lay behind the removed section moves; an entry without raw data (raw
    // offset 0) keeps it.
    uint32_t raw = ReadLe32(to + 0x14);
    if (raw > loc.raw_offset) WriteLe32(to + 0x14, raw - loc.raw_size);
  }
  // The last entry's old place would otherwise keep a copy of a section entry (the removed
  // one when it was last) in the header's free room.
  std::memset(image.data() + table_end - kSectionEntrySize, 0, kSectionEntrySize);
  return image;
}

}  // namespace bv
