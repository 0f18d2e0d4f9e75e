#include "payload/payload_reader.h"

#include <algorithm>

#include "payload/checksum.h"
#include "payload/xz.h"

namespace bv {

bool DecodeMasterBlock(const uint8_t* block, size_t size, const SetupHeader& header, Bytes& out) {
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
  out.section = LocateSetupSection(file, std::min(size, kPeHeaderReadSize));
  if (out.section.outcome == SetupSectionLocation::kNoSection) {
    outcome.kind = PayloadOutcome::kNoSection;
    return outcome;
  }
  if (out.section.outcome == SetupSectionLocation::kCorrupt) return corrupt(out.section.corrupt_number);
  if (out.section.raw_offset > size) return corrupt(10);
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

}  // namespace bv
