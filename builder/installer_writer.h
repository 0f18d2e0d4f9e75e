// Puts an installer together: engine + `.setup` section holding the header, the entry-size
// table, the optional Blowfish key, the master block and the archive.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "payload/setup_header.h"

namespace bv {

struct InstallerSpec {
  std::vector<uint8_t> engine;         // the engine executable's bytes
  std::vector<uint8_t> master_record;  // the serialised master record (WriteMasterRecord)
  uint32_t product_flags2 = 0;         // bit 0x1000 is taken from `blowfish`
  bool blowfish = false;
  std::array<uint8_t, 8> key{};
  uint32_t xz_preset = 6;              // 0..9, optionally | kXzExtreme
  // The archive: each block as it is stored before scrambling (xz-compressed when the
  // master record's ProductFlags has bit 0x20), and each record's data length.
  std::vector<std::vector<uint8_t>> archive_blocks;
  std::vector<int32_t> entry_sizes;
  // The master record's ArchivePlacement: non-zero makes the engine read the archive from
  // the file up to its end, so the section's zero padding is counted into the archive.
  uint8_t archive_placement = 0;
  std::string engine_version = kInstallerVersion;  // another value only in tests
};

// Where the parts landed, for tests and `inspect`.
struct InstallerLayout {
  uint32_t e_lfanew = 0;
  uint32_t raw_offset = 0;        // file offset of the section data
  uint32_t raw_size = 0;
  uint32_t virtual_address = 0;
  size_t stub_checksum_offset = 0;  // section offsets from here on
  size_t master_offset = 0;
  size_t archive_start = 0;
  size_t archive_end = 0;
  SetupHeader header;
};

// Fails with a message in `error` when the engine cannot take the section or the data does
// not fit the format's limits.
bool WriteInstaller(const InstallerSpec& spec, std::vector<uint8_t>& out, std::string& error,
                    InstallerLayout* layout = nullptr);
// The same, consuming the blocks of `spec` as it goes: memory stays near twice the installer.
bool WriteInstaller(InstallerSpec&& spec, std::vector<uint8_t>& out, std::string& error,
                    InstallerLayout* layout = nullptr);

// Frames the archive blocks: for each, its stored length, its CRC-32 and the scrambled bytes.
std::vector<uint8_t> FrameArchive(const std::vector<std::vector<uint8_t>>& blocks, const ScrambleKey& key);
// The same, releasing each block once it is framed.
std::vector<uint8_t> FrameArchive(std::vector<std::vector<uint8_t>>&& blocks, const ScrambleKey& key);

// Writes `bytes` to `path` through a temporary file in the same folder and a rename, so that
// `path` is either the old file or the complete new one. Marks it executable on POSIX.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace bv
