/*
 * Adds a .setup section to a PE executable held in memory. ReadHeaders validates the MZ and PE
 * headers, the alignments and the section count, and gathers what the other functions need.
 * SetupSectionHead refuses an engine that already has a .setup entry or has no zeroed room for one
 * more table entry. It places the section after the file's end and after every section in memory,
 * and returns the patched engine bytes padded up to the section's raw offset. AppendSetupSection
 * puts the data behind that head, and SetupSectionRawSize reports the size the section would take
 * without building anything.
 */
#include "builder/pe_section_writer.h"

#include <algorithm>
#include <cstring>

#include "payload/pe_image.h"

namespace bv {
namespace {

constexpr uint32_t kSetupCharacteristics = 0x40000040;  // initialised data, readable

// Zero is excluded explicitly, since 0 & (0 - 1) is also 0.
bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }
// Rounds up to a multiple of a: 0x5A10 with a = 0x200 gives 0x5C00.
uint64_t AlignUp(uint64_t v, uint32_t a) { return (v + a - 1) / a * a; }

// count is NumberOfSections and table the file offset of the first section-table entry.
struct EngineHeaders {
  uint32_t e_lfanew = 0;
  uint32_t count = 0;
  uint32_t table = 0;
  uint32_t section_alignment = 0;
  uint32_t file_alignment = 0;
};

bool ReadHeaders(const std::vector<uint8_t>& engine, EngineHeaders& h, std::string& error) {
  const uint8_t* d = engine.data();
  if (engine.size() < 0x40 || d[0] != 'M' || d[1] != 'Z') {
    error = "the engine is not an executable (no MZ header)";
    return false;
  }
  // Read as 16 bits and required to equal the 32-bit value, so the upper half must be zero. It
  // must also lie between 0x40 and 0x1000, with room for the PE signature, the file header and
  // 0x60 bytes of optional header.
  h.e_lfanew = ReadLe16(d + 0x3C);
  if (ReadLe32(d + 0x3C) != h.e_lfanew || h.e_lfanew < 0x40 || h.e_lfanew > 0x1000 ||
      engine.size() < h.e_lfanew + 0x18u + 0x60u || std::memcmp(d + h.e_lfanew, "PE\0\0", 4) != 0) {
    error = "the engine has no PE header within its first 4 KiB";
    return false;
  }
  const uint8_t* pe = d + h.e_lfanew;
  uint16_t magic = ReadLe16(pe + 0x18);
  if (magic != 0x10B && magic != 0x20B) {
    error = "the engine's optional header is neither PE32 nor PE32+";
    return false;
  }
  // Offsets from the PE signature: NumberOfSections at 6, SizeOfOptionalHeader at 0x14 (the
  // section table follows that header), SectionAlignment at 0x38 and FileAlignment at 0x3C.
  h.count = ReadLe16(pe + 6);
  h.table = h.e_lfanew + 0x18 + ReadLe16(pe + 0x14);
  h.section_alignment = ReadLe32(pe + 0x38);
  h.file_alignment = ReadLe32(pe + 0x3C);
  if (!IsPowerOfTwo(h.section_alignment) || !IsPowerOfTwo(h.file_alignment)) {
    error = "the engine's section or file alignment is not a power of two";
    return false;
  }
  // The count checked includes .setup, so engines with 3 to 98 sections pass.
  if (h.count + 1 < 4 || h.count + 1 > 99) {
    error = "the engine has " + std::to_string(h.count) + " sections; with .setup it must have 4 to 99";
    return false;
  }
  if (engine.size() < h.table + static_cast<size_t>(h.count) * kSectionEntrySize) {
    error = "the engine's section table runs past the end of the file";
    return false;
  }
  return true;
}

uint32_t RawSizeFor(const EngineHeaders& h, size_t data_size) {
  // Rounded to the larger alignment so raw and virtual sizes agree: with 0x1000 and 0x200, 0x1801
  // bytes give 0x2000, and 0 bytes still give 0x1000.
  uint32_t unit = std::max(h.section_alignment, h.file_alignment);
  return static_cast<uint32_t>(AlignUp(std::max<size_t>(data_size, 1), unit));
}

}  // namespace

uint32_t SetupSectionRawSize(const std::vector<uint8_t>& engine, size_t data_size) {
  EngineHeaders h;
  std::string error;
  // The error text is dropped; 0 signals an unusable engine.
  return ReadHeaders(engine, h, error) ? RawSizeFor(h, data_size) : 0;
}

bool AppendSetupSection(const std::vector<uint8_t>& engine, const std::vector<uint8_t>& data,
                        std::vector<uint8_t>& out, std::string& error, SetupSectionPlacement* placement) {
  std::vector<uint8_t> head;
  SetupSectionPlacement p;
  if (!SetupSectionHead(engine, data.size(), head, error, &p)) return false;
  // out is assigned only after the head succeeded; the gap between the data's end and raw_size
  // stays zero.
  out.assign(static_cast<size_t>(p.raw_offset) + p.raw_size, 0);
  std::memcpy(out.data(), head.data(), head.size());
  std::memcpy(out.data() + p.raw_offset, data.data(), data.size());
  if (placement) *placement = p;
  return true;
}

bool SetupSectionHead(const std::vector<uint8_t>& engine, size_t data_size, std::vector<uint8_t>& out,
                      std::string& error, SetupSectionPlacement* placement) {
  EngineHeaders h;
  if (!ReadHeaders(engine, h, error)) return false;
  const uint8_t* d = engine.data();
  const uint8_t* pe = d + h.e_lfanew;
  // SizeOfHeaders and SizeOfImage from the optional header.
  uint32_t size_of_headers = ReadLe32(pe + 0x54);
  uint64_t memory_end = ReadLe32(pe + 0x50);
  uint32_t first_raw = UINT32_MAX;
  for (uint32_t i = 0; i < h.count; ++i) {
    const uint8_t* e = d + h.table + static_cast<size_t>(i) * kSectionEntrySize;
    // Matches the name exactly, padded with zero bytes to all eight.
    if (std::memcmp(e, ".setup\0", 7) == 0 && (e[7] == 0)) {
      error = "the engine already carries a .setup section";
      return false;
    }
    uint32_t vsize = ReadLe32(e + 0x08), va = ReadLe32(e + 0x0C), raw_size = ReadLe32(e + 0x10),
             raw = ReadLe32(e + 0x14);
    // Memory ends at the furthest of SizeOfImage and each section's address plus its virtual size,
    // or its raw size when the virtual size is 0.
    memory_end = std::max<uint64_t>(memory_end, static_cast<uint64_t>(va) + (vsize ? vsize : raw_size));
    // Sections without file data do not limit how far the header may grow.
    if (raw != 0 && raw_size != 0) first_raw = std::min(first_raw, raw);
  }
  size_t slot = h.table + static_cast<size_t>(h.count) * kSectionEntrySize;
  // The new entry goes right after the last one. It must fit inside SizeOfHeaders, before the
  // first section's file data and inside the file, and be all zero bytes so nothing is
  // overwritten.
  bool slot_free = slot + kSectionEntrySize <= size_of_headers && slot + kSectionEntrySize <= first_raw &&
                   slot + kSectionEntrySize <= engine.size();
  for (size_t i = 0; slot_free && i < kSectionEntrySize; ++i) slot_free = d[slot + i] == 0;
  if (!slot_free) {
    error = "the engine's header has no free room for one more section-table entry";
    return false;
  }
  uint64_t raw_offset = AlignUp(engine.size(), h.file_alignment);
  uint64_t virtual_address = AlignUp(memory_end, h.section_alignment);
  uint32_t raw_size = RawSizeFor(h, data_size);
  if (raw_offset + raw_size > 0xFFFFFFFFull || virtual_address + raw_size > 0xFFFFFFFFull ||
      data_size > raw_size) {
    error = "the installation data is too large for one executable";
    return false;
  }

  // The head ends at raw_offset; the file-alignment gap after the engine's bytes is zero.
  out.assign(raw_offset, 0);
  std::memcpy(out.data(), d, engine.size());
  uint8_t* npe = out.data() + h.e_lfanew;
  // Counts the section in NumberOfSections and SizeOfInitializedData; SizeOfImage becomes the
  // section's end in memory.
  WriteLe16(npe + 6, static_cast<uint16_t>(h.count + 1));
  WriteLe32(npe + 0x20, ReadLe32(npe + 0x20) + raw_size);
  WriteLe32(npe + 0x50, static_cast<uint32_t>(virtual_address + raw_size));
  uint8_t* e = out.data() + slot;
  std::memcpy(e, ".setup\0\0", 8);
  // VirtualSize and SizeOfRawData are both raw_size; PointerToRawData is the raw offset.
  WriteLe32(e + 0x08, raw_size);
  WriteLe32(e + 0x0C, static_cast<uint32_t>(virtual_address));
  WriteLe32(e + 0x10, raw_size);
  WriteLe32(e + 0x14, static_cast<uint32_t>(raw_offset));
  WriteLe32(e + 0x24, kSetupCharacteristics);
  if (placement) {
    placement->e_lfanew = h.e_lfanew;
    placement->raw_offset = static_cast<uint32_t>(raw_offset);
    placement->raw_size = raw_size;
    placement->virtual_address = static_cast<uint32_t>(virtual_address);
  }
  return true;
}

}  // namespace bv
