// Reading "FileVersion" from a PE file's version resource, for the version text of the
// kinds that the engine compares by version.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builder/project_archive.h"
#include "core/string.h"
#include "payload/pe_image.h"

namespace bv {
namespace {

struct Image {
  const std::vector<uint8_t>& bytes;
  uint32_t table = 0, count = 0;

  bool In(size_t at, size_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
  // File offset of a virtual address, or 0 when no section holds it.
  size_t Offset(uint32_t rva) const {
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = bytes.data() + table + i * kSectionEntrySize;
      uint32_t va = ReadLe32(e + 0x0C), size = ReadLe32(e + 0x10), raw = ReadLe32(e + 0x14);
      if (rva >= va && rva - va < size) return raw + (rva - va);
    }
    return 0;
  }
};

// The first entry of a resource directory whose id is `id` (any when id < 0): its offset
// relative to the resource section, with the subdirectory bit kept.
bool DirectoryEntry(const Image& img, size_t rsrc, size_t dir, int id, uint32_t& target) {
  if (!img.In(rsrc + dir, 16)) return false;
  const uint8_t* d = img.bytes.data() + rsrc + dir;
  uint32_t entries = ReadLe16(d + 12) + ReadLe16(d + 14);
  for (uint32_t i = 0; i < entries; ++i) {
    if (!img.In(rsrc + dir + 16 + i * 8, 8)) return false;
    const uint8_t* e = d + 16 + i * 8;
    uint32_t name = ReadLe32(e);
    if (id >= 0 && ((name & 0x80000000u) || name != static_cast<uint32_t>(id))) continue;
    target = ReadLe32(e + 4);
    return true;
  }
  return false;
}

// A VS_VERSIONINFO-style node: wLength, wValueLength, wType, key, value, children.
struct VersionNode {
  size_t start = 0, end = 0;
  String key;
  size_t value = 0, value_length = 0;  // value_length in bytes
  size_t children = 0;
};

bool ReadNode(const std::vector<uint8_t>& b, size_t at, size_t limit, VersionNode& n) {
  if (at + 6 > limit) return false;
  uint16_t length = ReadLe16(b.data() + at), value_length = ReadLe16(b.data() + at + 2),
           type = ReadLe16(b.data() + at + 4);
  if (length < 6 || at + length > limit) return false;
  n.start = at;
  n.end = at + length;
  size_t p = at + 6;
  n.key.clear();
  while (p + 2 <= n.end && ReadLe16(b.data() + p) != 0) {
    n.key.push_back(static_cast<char16_t>(ReadLe16(b.data() + p)));
    p += 2;
  }
  p += 2;
  p = (p + 3) & ~size_t(3);
  n.value = p;
  n.value_length = type == 1 ? value_length * 2u : value_length;
  if (n.value + n.value_length > n.end) n.value_length = n.end > n.value ? n.end - n.value : 0;
  n.children = (n.value + n.value_length + 3) & ~size_t(3);
  return true;
}

// Children of `parent` whose key is `key`.
bool FindChild(const std::vector<uint8_t>& b, const VersionNode& parent, const String& key, VersionNode& out) {
  for (size_t at = parent.children; at + 6 <= parent.end;) {
    VersionNode child;
    if (!ReadNode(b, at, parent.end, child)) return false;
    if (key.empty() || child.key == key) {
      out = child;
      return true;
    }
    at = (child.end + 3) & ~size_t(3);
  }
  return false;
}

}  // namespace

std::string FileVersionOf(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return {};
  uint32_t e_lfanew = ReadLe32(bytes.data() + 0x3C);
  if (e_lfanew > bytes.size() || bytes.size() - e_lfanew < 0x18 + 0x70 + 0x80) return {};
  const uint8_t* pe = bytes.data() + e_lfanew;
  if (std::memcmp(pe, "PE\0\0", 4) != 0) return {};
  Image img{bytes, e_lfanew + 0x18u + ReadLe16(pe + 0x14), ReadLe16(pe + 6)};
  if (!img.In(img.table, static_cast<size_t>(img.count) * kSectionEntrySize)) return {};
  // The resource directory entry lies at a different place in PE32 and PE32+.
  size_t directories = ReadLe16(pe + 0x18) == 0x20B ? 0x18 + 0x70 : 0x18 + 0x60;

  uint32_t rsrc_rva = ReadLe32(pe + directories + 2 * 8);
  size_t rsrc = img.Offset(rsrc_rva);
  if (rsrc_rva == 0 || rsrc == 0) return {};
  uint32_t t1, t2, t3;
  if (!DirectoryEntry(img, rsrc, 0, 16, t1) || !(t1 & 0x80000000u)) return {};
  if (!DirectoryEntry(img, rsrc, t1 & 0x7FFFFFFF, -1, t2) || !(t2 & 0x80000000u)) return {};
  if (!DirectoryEntry(img, rsrc, t2 & 0x7FFFFFFF, -1, t3) || (t3 & 0x80000000u)) return {};
  if (!img.In(rsrc + t3, 16)) return {};
  uint32_t data_rva = ReadLe32(bytes.data() + rsrc + t3), data_size = ReadLe32(bytes.data() + rsrc + t3 + 4);
  size_t data = img.Offset(data_rva);
  if (data == 0 || !img.In(data, data_size)) return {};

  VersionNode root, string_info, table, value;
  if (!ReadNode(bytes, data, data + data_size, root) || root.key != u"VS_VERSION_INFO") return {};
  String table_key;
  VersionNode var_info, translation;
  if (FindChild(bytes, root, u"VarFileInfo", var_info) && FindChild(bytes, var_info, u"Translation", translation) &&
      translation.value_length >= 4) {
    uint16_t language = ReadLe16(bytes.data() + translation.value);
    uint16_t code_page = ReadLe16(bytes.data() + translation.value + 2);
    char key[16];
    std::snprintf(key, sizeof key, "%04X%04X", language, code_page);
    table_key = FromAscii(key);
  }
  if (!FindChild(bytes, root, u"StringFileInfo", string_info)) return {};
  // The table the first translation names; without one, the first table.
  if (!FindChild(bytes, string_info, table_key, table)) {
    String lower = table_key;
    for (char16_t& c : lower) c = AsciiLower(c);
    if (table_key.empty() || !FindChild(bytes, string_info, lower, table)) return {};
  }
  if (!FindChild(bytes, table, u"FileVersion", value)) return {};
  String text;
  for (size_t p = value.value; p + 2 <= value.value + value.value_length; p += 2) {
    char16_t c = static_cast<char16_t>(ReadLe16(bytes.data() + p));
    if (c == 0) break;
    text.push_back(c == u',' ? u'.' : c);
  }
  return ToUtf8(text);
}

}  // namespace bv
