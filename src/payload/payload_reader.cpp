/*
 * Turns an installer's file bytes into its installation data. ReadInstallerPayload locates the
 * .setup section, parses its header, decodes the master block and tests it against the header's
 * checksum, filling an InstallerPayload. LocateArchive and ForEachArchiveRecord then use that
 * payload's section location and header to find and walk the stored archive. Each step stops at
 * its first failure and reports a corrupt-installation number.
 */
#include "payload/payload_reader.h"

#include <algorithm>

#include "payload/archive.h"
#include "payload/checksum.h"
#include "payload/xz.h"

namespace bv {

bool DecodeMasterBlock(const uint8_t* block, size_t size, const SetupHeader& header, Bytes& out) {
  // Copied first because Descramble and XzDecodeInPlace both rewrite the buffer in place, and
  // `block` is read-only.
  out.assign(block, block + size);
  Descramble(out, header.Scrambling());
  return XzDecodeInPlace(out);
}

PayloadOutcome ReadInstallerPayload(const uint8_t* file, size_t size, InstallerPayload& out) {
  PayloadOutcome outcome;
  auto corrupt = [&outcome](int number) {
    outcome.kind = PayloadOutcome::kCorrupt;
    outcome.corrupt_number = number;
    return outcome;
  };
  // Only the file's start is passed. kPeHeaderReadSize covers the headers and section table, and a
  // smaller file passes its whole size.
  out.section = LocateSetupSection(file, std::min(size, kPeHeaderReadSize));
  if (out.section.outcome == SetupSectionLocation::kNoSection) {
    outcome.kind = PayloadOutcome::kNoSection;
    return outcome;
  }
  if (out.section.outcome == SetupSectionLocation::kCorrupt) return corrupt(out.section.corrupt_number);
  // An offset beyond the file would make the subtraction below wrap. An offset equal to the size
  // leaves an empty section.
  if (out.section.raw_offset > size) return corrupt(10);
  // The raw size is cut to what the file holds, so ParseSetupHeader's reads stay inside the file.
  size_t section_size = std::min<size_t>(out.section.raw_size, size - out.section.raw_offset);
  const uint8_t* section = file + out.section.raw_offset;
  HeaderParse parse = ParseSetupHeader(section, section_size, out.header);
  if (parse.outcome == HeaderParse::kVersionMismatch) {
    outcome.kind = PayloadOutcome::kVersionMismatch;
    return outcome;
  }
  if (parse.outcome == HeaderParse::kCorrupt) return corrupt(parse.corrupt_number);
  out.master_offset = parse.master_offset;
  out.archive_start = parse.archive_start;
  if (!DecodeMasterBlock(section + parse.master_offset, out.header.master_size, out.header, out.master_record))
    return corrupt(47);
  if (Crc32(out.master_record.data(), out.master_record.size()) != out.header.master_checksum) return corrupt(25);
  return outcome;
}

bool LocateArchive(const uint8_t* file, size_t size, const InstallerPayload& p, uint8_t placement,
                   const uint8_t** archive, size_t* length) {
  *archive = nullptr;
  *length = 0;
  uint64_t start = static_cast<uint64_t>(p.section.raw_offset) + p.archive_start;
  if (start > size) return false;
  // A nonzero placement puts the archive behind the section in the file, so its length runs to the
  // end of the file's own bytes rather than to the header's archive end.
  if (placement != 0) {
    *archive = file + start;
    *length = static_cast<size_t>(FileArchiveLength(file, size, p.section.e_lfanew, size, start,
                                                    static_cast<uint64_t>(p.header.archive_size)));
    return true;
  }
  // Placement 0: archive_end is a section offset like archive_start, and end < start catches an
  // end that falls inside the master block.
  uint64_t end = static_cast<uint64_t>(p.section.raw_offset) + static_cast<uint64_t>(p.header.archive_end);
  uint64_t section_end = std::min<uint64_t>(static_cast<uint64_t>(p.section.raw_offset) + p.section.raw_size, size);
  if (end < start || end > section_end) return false;
  *archive = file + start;
  *length = static_cast<size_t>(end - start);
  return true;
}

int ForEachArchiveRecord(const uint8_t* file, size_t size, const InstallerPayload& p, uint8_t placement,
                         bool compressed, const std::function<bool(size_t index, ArchiveRecord& record)>& visit) {
  const uint8_t* archive = nullptr;
  size_t length = 0;
  if (!LocateArchive(file, size, p, placement, &archive, &length)) return 46;
  if (int corrupt = CheckArchive(archive, length, p.header.archive_size, p.header.archive_checksum)) return corrupt;
  ArchiveReader reader(archive, length, p.header.Scrambling(), compressed);
  // One record is read for each entry of the header's size table, and ParseArchiveRecord checks it
  // against that entry's size.
  for (size_t i = 0; i < p.header.entry_sizes.size(); ++i) {
    Bytes bytes;
    if (int corrupt = reader.NextRecord(bytes)) return corrupt;
    ArchiveRecord record;
    if (int corrupt = ParseArchiveRecord(bytes, p.header.entry_sizes[i], record)) return corrupt;
    // Stopping through `visit` still returns 0.
    if (!visit(i, record)) break;
  }
  return 0;
}

}  // namespace bv
