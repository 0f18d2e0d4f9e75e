// Appends the `.setup` section to an engine executable as a proper PE section, so that the
// loader maps it and the engine finds its data at module base + virtual address.
//
// The section goes behind everything in the file (raw offset = file size rounded up to the
// file alignment) and behind every section in memory (virtual address rounded up to the
// section alignment). Its raw size and virtual size are the data length rounded up to the
// section alignment, so that taking the raw size off SizeOfImage and SizeOfInitializedData,
// as the engine does for its uninstaller image, gives the engine's own header back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace bv {

struct SetupSectionPlacement {
  uint32_t e_lfanew = 0;
  uint32_t raw_offset = 0;
  uint32_t raw_size = 0;
  uint32_t virtual_address = 0;
};

// Builds the installer from `engine` and the section `data`. Fails with a message in
// `error` (and `out` untouched) when the engine is not a PE image the engine's reader
// accepts, already carries a `.setup` section, or has no room in its header for one more
// section-table entry.
bool AppendSetupSection(const std::vector<uint8_t>& engine, const std::vector<uint8_t>& data,
                        std::vector<uint8_t>& out, std::string& error, SetupSectionPlacement* placement = nullptr);

// The engine's bytes up to the section's raw offset (the file alignment's zero padding
// included), with the headers and the section-table entry for a section of `data_size`
// bytes: what AppendSetupSection puts in front of the data. Same failures.
bool SetupSectionHead(const std::vector<uint8_t>& engine, size_t data_size, std::vector<uint8_t>& head,
                      std::string& error, SetupSectionPlacement* placement = nullptr);

// The raw size AppendSetupSection would give a section of `data_size` bytes; 0 when the
// engine is not usable.
uint32_t SetupSectionRawSize(const std::vector<uint8_t>& engine, size_t data_size);

}  // namespace bv
