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
  if (loc.e_lfanew < 0x40 || loc.e_lfanew > 0x1000) return corrupt(43);
  if (size < loc.e_lfanew + 0x18u) return corrupt(44);
  loc.section_count = ReadLe16(data + loc.e_lfanew + 6);
  if (loc.section_count < 4 || loc.section_count > 99) return corrupt(44);
  uint32_t optional_size = ReadLe16(data + loc.e_lfanew + 0x14);
  loc.section_table = loc.e_lfanew + 0x18 + optional_size;
  for (uint32_t i = 0; i < loc.section_count; ++i) {
    size_t entry = loc.section_table + static_cast<size_t>(i) * 0x28;
    if (entry + 0x28 > size) break;
    char name[9] = {};
    std::memcpy(name, data + entry, 8);
    if (std::strcmp(name, ".setup") != 0) continue;
    loc.entry_index = i;
    loc.virtual_address = ReadLe32(data + entry + 0x0C);
    loc.raw_size = ReadLe32(data + entry + 0x10);
    loc.raw_offset = ReadLe32(data + entry + 0x14);
    if (loc.raw_offset == 0) return corrupt(9);
    loc.outcome = SetupSectionLocation::kFound;
    return loc;
  }
  loc.outcome = SetupSectionLocation::kNoSection;
  return loc;
}

}  // namespace bv
