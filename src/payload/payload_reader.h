// Reading the installation data from an installer held in memory as its file bytes: what
// `brevandor-build inspect` and the tests use. The engine runs the same steps on its mapped
// image (container_win32.cpp); both share ParseSetupHeader and DecodeMasterBlock.
#pragma once
#include <cstdint>
#include <vector>

#include "payload/pe_image.h"
#include "payload/setup_header.h"

namespace bv {

// Copies and decodes the stored master block: descrambles by the header's method, then
// decompresses. False (with `out` holding what was decoded) when the xz data is damaged:
// corrupt 47. The checksum test (corrupt 25) is the caller's, after it.
bool DecodeMasterBlock(const uint8_t* block, size_t size, const SetupHeader& header, Bytes& out);

struct InstallerPayload {
  SetupSectionLocation section;
  SetupHeader header;
  size_t master_offset = 0;  // section offsets
  size_t archive_start = 0;
  Bytes master_record;       // decoded, checksum tested
};

struct PayloadOutcome {
  enum Kind { kOk, kNoSection, kCorrupt, kVersionMismatch } kind = kOk;
  int corrupt_number = 0;
};

// Finds the section in `file`, parses the header, decodes the master record and tests its
// checksum. The section data is taken from the file (the raw data), bounded by the file.
PayloadOutcome ReadInstallerPayload(const uint8_t* file, size_t size, InstallerPayload& out);

}  // namespace bv
