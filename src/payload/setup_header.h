// The header at the start of the `.setup` section, shared by the builder's writer and the
// engine's reader. All integers little-endian; offsets are from the start of the section.
//
//   u32      magic 0xA4F23DE5                       (else corrupt 20)
//   cstr     engine version, "45.0"                 (else the version-mismatch message)
//   u32      ProductFlags2                          (bit 0x1000: Blowfish scrambling)
//   u32      master size S, 1..52,428,799           (else corrupt 22)
//   u32      master checksum: CRC-32 of the decoded master record; XOR scrambling word
//   u32      stub checksum: CRC-32 of the file from e_lfanew + 0x5C to the section's data
//   i32      archive end (section offset), >= 0     (else corrupt 45)
//   i32      entry count N, >= 0                    (else corrupt 27)
//   i32      archive size, >= 0                     (else corrupt 29)
//   u32      archive checksum: CRC-32 of the stored archive
//   N x i32  entry sizes, each 0..0x40000000        (else corrupt 28)
//   8 bytes  Blowfish key                           (only with ProductFlags2 bit 0x1000)
//   S bytes  master block: the xz-compressed, scrambled master record
//   ...      the archive (see archive.h), from here to the archive end
//
// Reading never runs past the bytes it is given: a header cut short by the end of the
// section is corrupt, with the number of the check nearest to where it is cut (20 before
// the master size; 27 when the entry-size table cannot fit; 22 for the key and the master
// block).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "payload/scramble.h"

namespace bv {

constexpr uint32_t kSetupMagic = 0xA4F23DE5;
constexpr char kInstallerVersion[] = "45.0";
constexpr uint32_t kMaxMasterSize = 0x3200000;  // exclusive
constexpr int32_t kMaxEntrySize = 0x40000000;   // inclusive

// ProductFlags2 bits of this layer.
constexpr uint32_t kFlags2StrippedUninstaller = 0x20;
constexpr uint32_t kFlags2Blowfish = 0x1000;

struct SetupHeader {
  std::string engine_version = kInstallerVersion;
  uint32_t product_flags2 = 0;
  uint32_t master_size = 0;
  uint32_t master_checksum = 0;
  uint32_t stub_checksum = 0;
  int32_t archive_end = 0;
  int32_t archive_size = 0;
  uint32_t archive_checksum = 0;
  std::vector<int32_t> entry_sizes;  // the entry count is their number
  std::array<uint8_t, 8> key{};      // only with kFlags2Blowfish

  bool UsesBlowfish() const { return (product_flags2 & kFlags2Blowfish) != 0; }
  ScrambleKey Scrambling() const { return ScrambleKey{UsesBlowfish(), master_checksum, key}; }
};

struct HeaderParse {
  enum Outcome { kOk, kCorrupt, kVersionMismatch } outcome = kOk;
  int corrupt_number = 0;
  size_t master_offset = 0;  // section offset of the master block (kOk)
  size_t archive_start = 0;  // master_offset + S: where the archive begins (kOk)
  // The bytes the header and the master block take as the fields declare them (entry
  // count, key bit, master size), once reading got past the fixed fields; else 0. A header
  // cut short is whole when read again this long (or as long as the section, if shorter).
  uint64_t length = 0;
};

// Reads and checks the header from the `size` bytes at `data` (the section's data). On
// kVersionMismatch `out.engine_version` holds the version found; other fields of `out` are
// filled as far as reading got.
HeaderParse ParseSetupHeader(const uint8_t* data, size_t size, SetupHeader& out);

// The header bytes up to and including the key (the master block follows). Also gives the
// offset of the stub checksum field, which the builder fills in last.
std::vector<uint8_t> WriteSetupHeader(const SetupHeader& header, size_t* stub_checksum_offset = nullptr);

// Compares dotted version numbers ("45" equals "45.0.0"); a part's leading digits compare
// as a number, anything after them as text. <0, 0, >0.
int CompareDottedVersions(std::string_view a, std::string_view b);

// CRC-32 of `file` from e_lfanew + 0x5C up to `raw_offset` (the section's data), with the
// security entry of the data directories counted as zeros (a signature fills it in after
// the build); 0 for a range that is empty or runs past `size`.
uint32_t StubChecksum(const uint8_t* file, size_t size, uint32_t e_lfanew, uint32_t raw_offset);

}  // namespace bv
