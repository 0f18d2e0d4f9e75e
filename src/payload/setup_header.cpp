/*
 * Reads and writes the header at the start of the .setup section. Its fields come in this order:
 * magic, zero-terminated engine version, flags, master size and checksum, stub checksum, archive
 * end, entry count, archive size and checksum, the entry-size table, and a Blowfish key only when
 * that method is selected. The master block follows directly. ParseSetupHeader checks each field
 * as it reads and returns the master and archive offsets; WriteSetupHeader emits the same fields
 * in the same order and stops before the master block.
 */
#include "payload/setup_header.h"

#include <cstring>

#include "payload/checksum.h"
#include "payload/pe_image.h"

namespace bv {
namespace {

// U32, I32 and Cstr fail without moving when data runs out. Skip does not check, so callers test
// remaining() first.
class HeaderReader {
 public:
  HeaderReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool U32(uint32_t& v) {
    if (size_ - pos_ < 4) return false;
    v = ReadLe32(data_ + pos_);
    pos_ += 4;
    return true;
  }
  bool I32(int32_t& v) {
    uint32_t u;
    if (!U32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
  }
  bool Cstr(std::string& s) {
    if (pos_ >= size_) return false;
    // Without a zero inside the data the read fails rather than taking the rest as text.
    const void* end = std::memchr(data_ + pos_, 0, size_ - pos_);
    if (end == nullptr) return false;
    size_t n = static_cast<const uint8_t*>(end) - (data_ + pos_);
    s.assign(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n + 1;
    return true;
  }
  size_t remaining() const { return size_ - pos_; }
  size_t pos() const { return pos_; }
  const uint8_t* here() const { return data_ + pos_; }
  void Skip(size_t n) { pos_ += n; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Splits off the next dotted part of `v`.
std::string_view NextPart(std::string_view& v) {
  size_t dot = v.find('.');
  std::string_view part = v.substr(0, dot);
  // With no dot the whole rest is this part. The rest becomes empty, which ends
  // CompareDottedVersions once both sides are empty.
  v = dot == std::string_view::npos ? std::string_view() : v.substr(dot + 1);
  return part;
}

// Leading digits compare as a number, then any trailing text compares byte by byte. For example,
// "007a" and "7b" strip to 7 and 7, then "a" < "b" gives -1.
int ComparePart(std::string_view a, std::string_view b) {
  auto digits = [](std::string_view s) {
    size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    return n;
  };
  size_t da = digits(a), db = digits(b);
  std::string_view na = a.substr(0, da), nb = b.substr(0, db);
  while (!na.empty() && na[0] == '0') na.remove_prefix(1);
  while (!nb.empty() && nb[0] == '0') nb.remove_prefix(1);
  // Once leading zeros are stripped, the longer digit run is the larger number, so runs of any
  // length compare without overflow.
  if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
  if (int c = na.compare(nb)) return c < 0 ? -1 : 1;
  int c = a.substr(da).compare(b.substr(db));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

HeaderParse ParseSetupHeader(const uint8_t* data, size_t size, SetupHeader& out) {
  HeaderParse result;
  auto corrupt = [&result](int number) {
    result.outcome = HeaderParse::kCorrupt;
    result.corrupt_number = number;
    return result;
  };
  HeaderReader r(data, size);
  uint32_t magic = 0;
  if (!r.U32(magic) || magic != kSetupMagic) return corrupt(20);
  if (!r.Cstr(out.engine_version)) return corrupt(20);
  // Any other engine version, older or newer, is a mismatch rather than corruption, and parsing
  // stops there.
  if (CompareDottedVersions(out.engine_version, kInstallerVersion) != 0) {
    result.outcome = HeaderParse::kVersionMismatch;
    return result;
  }
  if (!r.U32(out.product_flags2) || !r.U32(out.master_size)) return corrupt(20);
  if (out.master_size == 0 || out.master_size >= kMaxMasterSize) return corrupt(22);
  if (!r.U32(out.master_checksum) || !r.U32(out.stub_checksum)) return corrupt(22);
  if (!r.I32(out.archive_end)) return corrupt(45);
  if (out.archive_end < 0) return corrupt(45);
  int32_t count = 0;
  if (!r.I32(count) || count < 0) return corrupt(27);
  if (!r.I32(out.archive_size)) return corrupt(29);
  if (out.archive_size < 0) return corrupt(29);
  if (!r.U32(out.archive_checksum)) return corrupt(29);
  // Worked out in 64 bits from the count before it is tested, so even a huge count cannot overflow
  // the sum.
  result.length = r.pos() + static_cast<uint64_t>(count) * 4 + (out.UsesBlowfish() ? out.key.size() : 0) +
                  out.master_size;
  // A count whose table cannot fit in the section is as wrong as a negative one.
  if (static_cast<uint64_t>(count) * 4 > r.remaining()) return corrupt(27);
  // The test above guarantees the table's bytes, so each I32 read below succeeds.
  out.entry_sizes.resize(static_cast<size_t>(count));
  for (int32_t& entry : out.entry_sizes) {
    r.I32(entry);
    if (entry < 0 || entry > kMaxEntrySize) return corrupt(28);
  }
  if (out.UsesBlowfish()) {
    if (r.remaining() < out.key.size()) return corrupt(22);
    std::memcpy(out.key.data(), r.here(), out.key.size());
    r.Skip(out.key.size());
  }
  // Only the master block must fit. The archive after it is bounded by LocateArchive.
  if (r.remaining() < out.master_size) return corrupt(22);
  result.master_offset = r.pos();
  result.archive_start = r.pos() + out.master_size;
  return result;
}

std::vector<uint8_t> WriteSetupHeader(const SetupHeader& h, size_t* stub_checksum_offset) {
  std::vector<uint8_t> out;
  PutU32(out, kSetupMagic);
  out.insert(out.end(), h.engine_version.begin(), h.engine_version.end());
  out.push_back(0);
  PutU32(out, h.product_flags2);
  PutU32(out, h.master_size);
  PutU32(out, h.master_checksum);
  // The stub checksum's offset is reported so the caller can overwrite that field afterwards.
  if (stub_checksum_offset) *stub_checksum_offset = out.size();
  PutU32(out, h.stub_checksum);
  // Signed fields are stored as their bit patterns, the same bytes that I32 reads back.
  PutU32(out, static_cast<uint32_t>(h.archive_end));
  PutU32(out, static_cast<uint32_t>(h.entry_sizes.size()));
  PutU32(out, static_cast<uint32_t>(h.archive_size));
  PutU32(out, h.archive_checksum);
  for (int32_t e : h.entry_sizes) PutU32(out, static_cast<uint32_t>(e));
  if (h.UsesBlowfish()) out.insert(out.end(), h.key.begin(), h.key.end());
  return out;
}

int CompareDottedVersions(std::string_view a, std::string_view b) {
  // A side that runs out compares as an empty part. So "1.2" is below "1.2.1" (empty against 1),
  // but equals "1.2.0", since "0" strips to empty.
  while (!a.empty() || !b.empty()) {
    std::string_view pa = NextPart(a), pb = NextPart(b);
    if (int c = ComparePart(pa, pb)) return c;
  }
  return 0;
}

uint32_t StubChecksum(const uint8_t* file, size_t size, uint32_t e_lfanew, uint32_t raw_offset) {
  // Starts right after the image checksum at e_lfanew + 0x58, so that field never counts.
  size_t from = static_cast<size_t>(e_lfanew) + 0x5C;
  if (raw_offset <= from || raw_offset > size) return 0;
  // A signature, added after the build, fills in the security entry of the data directories:
  // the entry counts as zeros (as the builder wrote it), so that signing keeps the checksum.
  const size_t security = SecurityDirectoryOffset(file, size, e_lfanew);
  // When the security entry is not wholly inside the covered range, the range is hashed straight
  // through.
  if (security < from || security + 8 > raw_offset) return Crc32(file + from, raw_offset - from);
  static const uint8_t kZeros[8] = {};
  // The CRC is carried across three pieces through its seed, with eight zeros in place of the
  // security entry.
  uint32_t crc = Crc32(file + from, security - from);
  crc = Crc32(kZeros, sizeof kZeros, crc);
  return Crc32(file + security + 8, raw_offset - security - 8, crc);
}

}  // namespace bv
