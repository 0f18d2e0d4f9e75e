/*
 * Reads and writes archive records in their stored field order, and works out where a record's
 * file is installed. RecordReader walks a record's bytes with bounds checks, and the three parse
 * entry points share ReadRecordFields for fields 1 to 11. They differ only in what they check and
 * where they leave the data. The writers emit the same fields in the same order, so a written
 * record parses back. ResolveDestination chooses a path from the destination text, then the
 * uninstall-folder flag, then the kind.
 */
#include "payload/archive_record.h"

#include <cstring>

#include "payload/checksum.h"
#include "payload/pe_image.h"

namespace bv {
namespace {

// A read cursor over a byte buffer: each read returns false rather than run past the end. Skip is
// unchecked, so callers test remaining() first.
class RecordReader {
 public:
  RecordReader(const Bytes& b) : data_(b.data()), size_(b.size()) {}
  bool U32(uint32_t& v) {
    if (size_ - pos_ < 4) return false;
    v = ReadLe32(data_ + pos_);
    pos_ += 4;
    return true;
  }
  // The string must end with a zero byte inside the buffer. It excludes that zero, and the cursor
  // moves past it.
  bool Cstr(std::string& s) {
    if (pos_ >= size_) return false;
    const void* end = std::memchr(data_ + pos_, 0, size_ - pos_);
    if (!end) return false;
    size_t n = static_cast<const uint8_t*>(end) - (data_ + pos_);
    s.assign(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n + 1;
    return true;
  }
  // Reads little-endian 16-bit units up to a zero unit. If the buffer ends first it returns false,
  // and `s` keeps the units already read.
  bool Wstr(String& s) {
    s.clear();
    for (;;) {
      if (size_ - pos_ < 2) return false;
      char16_t c = static_cast<char16_t>(ReadLe16(data_ + pos_));
      pos_ += 2;
      if (c == 0) return true;
      s.push_back(c);
    }
  }
  size_t pos() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  void Skip(size_t n) { pos_ += n; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

void PutU32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutCstr(Bytes& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}
// Each unit is written low byte first, then a zero unit ends the string, matching Wstr.
void PutWstr(Bytes& out, const String& s) {
  for (char16_t c : s) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

// Each byte becomes the code unit of the same value, so 0xE9 becomes U+00E9.
String WidenLatin1(const std::string& s) {
  String out;
  for (unsigned char c : s) out.push_back(c);
  return out;
}

bool EndsWithSeparator(const String& s) { return !s.empty() && (s.back() == u'\\' || s.back() == u'/'); }

}  // namespace

// Kinds 0 to 12, except 2 and 3.
bool IsValidKind(uint32_t kind) { return kind <= 12 && kind != 2 && kind != 3; }

bool IsInstallFolderKind(uint32_t kind) {
  return kind == 0 || kind == 5 || kind == 9 || kind == 10 || kind == 11 || kind == 12;
}

namespace {
// Fields 1 to 11: 0, 70 or 100.
int ReadRecordFields(RecordReader& r, ArchiveRecord& out) {
  if (!r.Cstr(out.name)) return 100;
  if (out.name.empty()) return 70;
  // The && chain stops at the first short field, so everything after it is left unread.
  bool ok = r.U32(out.kind) && r.U32(out.flags) && r.U32(out.attributes);
  for (uint32_t& v : out.date) ok = ok && r.U32(v);
  ok = ok && r.Cstr(out.info);
  // The optional fields are cleared first, so a reused `out` keeps no stale icon or option when
  // they are absent.
  out.shortcut_icon.clear();
  if (ok && out.HasShortcutIcon()) ok = r.Wstr(out.shortcut_icon);
  ok = ok && r.Cstr(out.shortcut_arguments) && r.Wstr(out.destination) && r.Cstr(out.start_in);
  out.package_option = 0;
  if (ok && out.kind == kKindPackage) ok = r.U32(out.package_option);
  return ok ? 0 : 100;
}
}  // namespace

int ParseArchiveRecordHead(const Bytes& head, ArchiveRecord& out, size_t& data_at) {
  RecordReader r(head);
  if (int failed = ReadRecordFields(r, out)) return failed;
  data_at = r.pos();
  out.data.clear();
  return 0;
}

int ParseArchiveRecordInPlace(const Bytes& bytes, int32_t entry_size, ArchiveRecord& out, size_t& data_at) {
  RecordReader r(bytes);
  if (int failed = ReadRecordFields(r, out)) return failed;
  // Size limits are tested after the fields, so a damaged field reports 70 or 100 before 71 or 72.
  if (entry_size < 0) return 71;
  if (entry_size > 0x40000000) return 72;
  size_t n = static_cast<size_t>(entry_size);
  // The data and its 4-byte checksum must fit. Bytes after the checksum are allowed, and since n
  // is at most 0x40000000, n + 4 cannot overflow.
  if (r.remaining() < n + 4) return 100;
  data_at = r.pos();
  r.Skip(n);
  r.U32(out.data_checksum);
  if (Crc32(bytes.data() + data_at, n) != out.data_checksum) return 100;
  // Kind is checked last, so a record with both a bad checksum and a bad kind reports 100.
  if (!IsValidKind(out.kind)) return 110;
  return 0;
}

int ParseArchiveRecord(Bytes& bytes, int32_t entry_size, ArchiveRecord& out) {
  size_t data_at = 0;
  if (int failed = ParseArchiveRecordInPlace(bytes, entry_size, out, data_at)) return failed;
  size_t n = static_cast<size_t>(entry_size);
  // Hand the data over without a second copy: shift it to the front and cut the rest.
  if (data_at != 0) std::memmove(bytes.data(), bytes.data() + data_at, n);
  bytes.resize(n);
  out.data.swap(bytes);
  return 0;
}

Bytes WriteArchiveRecordHead(const ArchiveRecord& r) {
  Bytes out;
  PutCstr(out, r.name);
  PutU32(out, r.kind);
  PutU32(out, r.flags);
  PutU32(out, r.attributes);
  for (uint32_t v : r.date) PutU32(out, v);
  PutCstr(out, r.info);
  if (r.HasShortcutIcon()) PutWstr(out, r.shortcut_icon);
  PutCstr(out, r.shortcut_arguments);
  PutWstr(out, r.destination);
  PutCstr(out, r.start_in);
  if (r.kind == kKindPackage) PutU32(out, r.package_option);
  return out;
}

Bytes WriteArchiveRecord(const ArchiveRecord& r) {
  Bytes out = WriteArchiveRecordHead(r);
  out.insert(out.end(), r.data.begin(), r.data.end());
  PutU32(out, Crc32(r.data.data(), r.data.size()));
  return out;
}

std::string LastPathElement(const std::string& name) {
  size_t cut = name.find_last_of("\\/");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

bool IsAbsolutePath(const String& p) {
  // Any second character ':' counts as absolute, including drive-relative "C:x".
  if (p.size() >= 2 && p[1] == u':') return true;                     // C:\..., C:x
  return p.size() >= 2 && (p[0] == u'\\' || p[0] == u'/') && (p[1] == u'\\' || p[1] == u'/');  // UNC
}

// For example, "C:\App\" joined with "\bin\a.dll" gives "C:\App\bin\a.dll". An empty folder leaves
// a leading backslash.
String JoinRecordPath(const String& folder, const String& relative) {
  String out = folder;
  while (EndsWithSeparator(out)) out.pop_back();
  size_t start = 0;
  while (start < relative.size() && (relative[start] == u'\\' || relative[start] == u'/')) ++start;
  out += u'\\';
  out.append(relative, start, String::npos);
  return out;
}

int ResolveDestination(const ArchiveRecord& record, const DestinationContext& c, Destination& out) {
  if (!IsValidKind(record.kind)) return 110;
  String name = c.decode_name ? c.decode_name(record.name) : WidenLatin1(record.name);
  for (char16_t& ch : name)
    if (ch == u'/') ch = u'\\';
  String destination = record.destination;
  // When portable, only a relative shared destination containing a folder is kept, under the
  // portable path. Any other destination is emptied and falls to the kind rules below.
  if (record.kind == kKindShared && c.portable && !c.portable_shared_path.empty() && !destination.empty()) {
    bool relative_with_folder = destination.find(u'\\') != String::npos && !IsAbsolutePath(destination) &&
                                destination[0] != u'%';
    destination = relative_with_folder ? JoinRecordPath(c.portable_shared_path, destination) : String();
  }
  if (!destination.empty()) {
    if (c.expand) destination = c.expand(destination);
    // Several trailing separators collapse to one backslash, which still marks a folder.
    if (EndsWithSeparator(destination)) {
      while (EndsWithSeparator(destination)) destination.pop_back();
      destination += u'\\';
    }
    if (!IsAbsolutePath(destination))
      destination = JoinRecordPath(record.kind == kKindShared ? c.shared_dir : c.install_dir, destination);
    // A folder destination receives the name's last element. For example, "Tools\" with
    // install_dir "C:\App" and name "src\a.exe" gives "C:\App\Tools\a.exe".
    if (EndsWithSeparator(destination)) {
      size_t cut = name.find_last_of(u'\\');
      destination += cut == String::npos ? name : name.substr(cut + 1);
    }
    out.path = destination;
    // Any explicit destination counts as inside the install folder, whatever its kind.
    out.in_install_folder = true;
    return 0;
  }
  out.in_install_folder = IsInstallFolderKind(record.kind);
  // The uninstall flag overrides the kind's folder, while in_install_folder still follows the
  // kind.
  if (record.flags & kFileUninstallFolder) {
    out.path = JoinRecordPath(c.uninstall_dir, name);
    return 0;
  }
  switch (record.kind) {
    case kKindShared: out.path = JoinRecordPath(c.shared_dir, name); break;
    case kKindFont: out.path = JoinRecordPath(c.fonts_dir, name); break;
    case kKindSystem:
    case kKindComServer:
    case kKindTypeLibrary: out.path = JoinRecordPath(c.system_dir, name); break;
    default: out.path = JoinRecordPath(c.install_dir, name); break;
  }
  return 0;
}

}  // namespace bv
