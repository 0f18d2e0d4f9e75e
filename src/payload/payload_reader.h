// Reading the installation data from an installer held in memory as its file bytes: what
// `brevandor-build inspect` and the tests use. The engine runs the same steps on its mapped
// image (container_win32.cpp); both share ParseSetupHeader and DecodeMasterBlock.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "payload/archive_record.h"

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

// The stored archive of an installer read by ReadInstallerPayload, by `placement` (the
// master record's ArchivePlacement): inside the section up to the archive end, or from the
// file up to the end of its own bytes (a signature's certificate table behind them does not
// count). Empty (and false) when those bounds lie outside the file.
bool LocateArchive(const uint8_t* file, size_t size, const InstallerPayload& payload, uint8_t placement,
                   const uint8_t** archive, size_t* length);

// Reads every record of the archive in order, checking it as the engine does, and hands
// each to `visit` (which may stop the walk by returning false). `compressed` is ProductFlags
// bit 0x20. 0, or the corrupt number (46, 55, 60..63, 70..72, 100, 110).
int ForEachArchiveRecord(const uint8_t* file, size_t size, const InstallerPayload& payload, uint8_t placement,
                         bool compressed, const std::function<bool(size_t index, ArchiveRecord& record)>& visit);

}  // namespace bv
