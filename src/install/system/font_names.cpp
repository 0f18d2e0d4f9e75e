// Reading the "name" table of an sfnt font. Every offset and length is checked against the
// data: the builder meets fonts from anywhere.
#include "install/system/font_names.h"

namespace bv {
namespace {

constexpr uint32_t Tag(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}

struct Bytes {
  const uint8_t* data;
  size_t size;
  bool Has(size_t offset, size_t length) const { return offset <= size && length <= size - offset; }
  uint16_t U16(size_t at) const { return uint16_t(data[at] << 8 | data[at + 1]); }
  uint32_t U32(size_t at) const { return uint32_t(U16(at)) << 16 | U16(at + 2); }
};

// Name id 4 (full name) of the font whose table directory starts at `at`. Preference:
// Windows Unicode in US English, any Windows Unicode record, then Macintosh Roman.
String FullName(const Bytes& b, size_t at, bool& cff) {
  if (!b.Has(at, 12)) return {};
  const uint32_t version = b.U32(at);
  if (version != 0x00010000 && version != Tag('t', 'r', 'u', 'e') && version != Tag('O', 'T', 'T', 'O')) return {};
  cff = cff || version == Tag('O', 'T', 'T', 'O');
  const uint16_t tables = b.U16(at + 4);
  if (!b.Has(at + 12, size_t(tables) * 16)) return {};
  size_t name_at = 0, name_size = 0;
  for (uint16_t i = 0; i < tables; ++i) {
    size_t record = at + 12 + size_t(i) * 16;
    if (b.U32(record) == Tag('n', 'a', 'm', 'e')) {
      name_at = b.U32(record + 8);
      name_size = b.U32(record + 12);
    }
  }
  if (name_size < 6 || !b.Has(name_at, name_size)) return {};
  const Bytes table{b.data + name_at, name_size};
  const uint16_t count = table.U16(2);
  const size_t strings = table.U16(4);
  if (!table.Has(6, size_t(count) * 12)) return {};
  int best_rank = 0;
  String best;
  for (uint16_t i = 0; i < count; ++i) {
    size_t r = 6 + size_t(i) * 12;
    const uint16_t platform = table.U16(r), encoding = table.U16(r + 2), language = table.U16(r + 4);
    if (table.U16(r + 6) != 4) continue;
    const size_t length = table.U16(r + 8), offset = strings + table.U16(r + 10);
    if (!table.Has(offset, length)) continue;
    int rank = 0;
    String text;
    if (platform == 3 && (encoding == 1 || encoding == 10)) {
      rank = language == 0x409 ? 3 : 2;
      for (size_t k = 0; k + 1 < length; k += 2) text.push_back(char16_t(table.U16(offset + k)));
    } else if (platform == 1 && encoding == 0) {
      rank = 1;
      // Macintosh Roman: the ASCII half is all a name needs here; others become "?".
      for (size_t k = 0; k < length; ++k) {
        uint8_t c = table.data[offset + k];
        text.push_back(c < 0x80 ? char16_t(c) : u'?');
      }
    }
    if (rank > best_rank && !text.empty()) {
      best_rank = rank;
      best = text;
    }
  }
  return best;
}

}  // namespace

String FontDisplayName(const uint8_t* data, size_t size) {
  const Bytes b{data, size};
  if (!b.Has(0, 12)) return {};
  bool cff = false;
  String name;
  if (b.U32(0) == Tag('t', 't', 'c', 'f')) {
    const uint32_t fonts = b.U32(8);
    if (fonts == 0 || fonts > 256 || !b.Has(12, size_t(fonts) * 4)) return {};
    for (uint32_t i = 0; i < fonts; ++i) {
      String one = FullName(b, b.U32(12 + size_t(i) * 4), cff);
      if (one.empty()) return {};
      if (!name.empty()) name += u" & ";
      name += one;
    }
  } else {
    name = FullName(b, 0, cff);
  }
  if (name.empty()) return {};
  return name + (cff ? u" (OpenType)" : u" (TrueType)");
}

}  // namespace bv
