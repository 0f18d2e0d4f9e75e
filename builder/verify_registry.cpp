/*
 * Parses the text hives of a Wine prefix into RegHive maps and turns parsed values back into
 * readable text. ParseWineRegistry walks the text line by line, joining lines that end in a
 * backslash. Each bracketed line opens a key and records its parent paths; each value line goes to
 * ParseData, which picks the form by its prefix and stores the bytes as the registry holds them.
 * Key paths and quoted strings are decoded by UnescapeUntil. Keys and value names are filed under
 * their RegUpper form, so lookups ignore letter case. RegTypeName and DescribeRegData render a
 * value for a report.
 */
#include "builder/verify_registry.h"

#include <cstdio>

#include "core/string.h"

namespace bv {
namespace {

// Returns -1 for anything that is not a hex digit; callers test for a negative result.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes each code unit low byte first (UTF-16LE). With `with_null`, two zero bytes are appended
// as the terminator. Example: u"A" with null becomes 41 00 00 00.
std::string Utf16Bytes(const std::u16string& text, bool with_null) {
  std::string out;
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  if (with_null) out.append(2, '\0');
  return out;
}

// A trailing odd byte cannot form a code unit and is dropped.
std::u16string Utf16FromBytes(std::string_view bytes) {
  std::u16string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
  return out;
}

// Parses `data` (the text after "=") of one value.
bool ParseData(std::string_view data, RegValue& value, std::string& error) {
  // Accepts blanks around commas and a trailing comma. An empty list gives empty data. Example:
  // "01, ff" gives bytes 0x01 0xFF, while a single digit such as "1" fails because its low digit
  // is missing.
  auto hex_bytes = [&](std::string_view list) {
    std::string out;
    size_t i = 0;
    while (i < list.size()) {
      while (i < list.size() && (list[i] == ' ' || list[i] == '\t')) ++i;
      if (i == list.size()) break;
      int high = HexDigit(list[i]), low = i + 1 < list.size() ? HexDigit(list[i + 1]) : -1;
      if (high < 0 || low < 0) {
        error = "bad hexadecimal byte";
        return false;
      }
      out += static_cast<char>(high << 4 | low);
      i += 2;
      while (i < list.size() && (list[i] == ' ' || list[i] == '\t')) ++i;
      if (i < list.size()) {
        if (list[i] != ',') {
          error = "bad hexadecimal list";
          return false;
        }
        ++i;
      }
    }
    value.data = out;
    return true;
  };
  // `close < 2` rejects "()". Example: "(2):\"x\"" sets type 2 and leaves "\"x\"" in `rest`.
  auto type_in_parens = [&](std::string_view& rest) {
    // "(<hex>):" after the word
    size_t close = rest.find("):");
    if (rest.empty() || rest[0] != '(' || close == std::string_view::npos || close < 2) return false;
    uint32_t type = 0;
    for (size_t i = 1; i < close; ++i) {
      int d = HexDigit(rest[i]);
      if (d < 0) return false;
      type = type << 4 | static_cast<uint32_t>(d);
    }
    value.type = type;
    rest.remove_prefix(close + 2);
    return true;
  };
  // A bare quoted string is REG_SZ. The str(...) form keeps its parsed type; both fall through to
  // the string parsing at the end.
  if (!data.empty() && data[0] == '"') {
    value.type = kRegSz;
  } else if (data.substr(0, 3) == "str") {
    data.remove_prefix(3);
    if (!type_in_parens(data) || data.empty() || data[0] != '"') {
      error = "bad str() value";
      return false;
    }
  } else if (data.substr(0, 6) == "dword:") {
    data.remove_prefix(6);
    // Exactly eight hex digits are required. Example: "0000002a" gives n = 42, stored as 2a 00 00
    // 00.
    if (data.size() != 8) {
      error = "bad dword value";
      return false;
    }
    uint32_t n = 0;
    for (char c : data) {
      int d = HexDigit(c);
      if (d < 0) {
        error = "bad dword value";
        return false;
      }
      n = n << 4 | static_cast<uint32_t>(d);
    }
    value.type = kRegDword;
    value.data.clear();
    for (int i = 0; i < 4; ++i) value.data += static_cast<char>(n >> (8 * i) & 0xFF);
    return true;
  } else if (data.substr(0, 4) == "hex:") {
    value.type = kRegBinary;
    return hex_bytes(data.substr(4));
  } else if (data.substr(0, 3) == "hex") {
    data.remove_prefix(3);
    if (!type_in_parens(data)) {
      error = "bad hex() value";
      return false;
    }
    // The hex(...) form keeps its parsed type with the bytes exactly as listed. For example,
    // hex(b) holds a QWORD's eight little-endian bytes.
    return hex_bytes(data);
  } else {
    error = "unknown value form";
    return false;
  }
  std::u16string text;
  size_t end = 0;
  // Parsing starts after the opening quote at index 1. `end + 1 != size` rejects anything after
  // the closing quote. Example: "\"ab\"" has size 4 and end 3.
  if (!ParseWineRegString(data, 1, text, end) || end + 1 != data.size()) {
    error = "bad string value";
    return false;
  }
  // Stored with its null terminator, matching how the registry keeps texts.
  value.data = Utf16Bytes(text, true);
  return true;
}

}  // namespace

namespace {
// Decodes escaped text from `i` up to the first unescaped `terminator`.
bool UnescapeUntil(std::string_view s, size_t i, char terminator, std::u16string& out, size_t& end) {
  out.clear();
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == static_cast<unsigned char>(terminator)) {
      end = i;
      return true;
    }
    if (c != '\\') {
      if (c < 0x80) {
        out += static_cast<char16_t>(c);
        ++i;
      } else {
        // Not written by Wine, but a hand-edited file may hold UTF-8.
        size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        out += FromUtf8(s.substr(i, length));
        i += length;
      }
      continue;
    }
    // A backslash as the last character has nothing to escape, so the text is rejected.
    if (++i >= s.size()) return false;
    char e = s[i];
    switch (e) {
      case 'a': out += u'\a'; ++i; break;
      case 'b': out += u'\b'; ++i; break;
      case 'e': out += u'\x1b'; ++i; break;
      case 'f': out += u'\f'; ++i; break;
      case 'n': out += u'\n'; ++i; break;
      case 'r': out += u'\r'; ++i; break;
      case 't': out += u'\t'; ++i; break;
      case 'v': out += u'\v'; ++i; break;
      // Up to four hex digits follow \x. Example: "\x00e9" gives U+00E9, while "\x" with no digit
      // fails.
      case 'x': {
        ++i;
        uint32_t n = 0;
        int digits = 0;
        while (digits < 4 && i < s.size() && HexDigit(s[i]) >= 0) {
          n = n << 4 | static_cast<uint32_t>(HexDigit(s[i]));
          ++i;
          ++digits;
        }
        if (digits == 0) return false;
        out += static_cast<char16_t>(n);
        break;
      }
      default:
        // The loop starts at the first octal digit itself and reads at most three. Example: "\033"
        // gives 27.
        if (e >= '0' && e <= '7') {
          uint32_t n = 0;
          int digits = 0;
          while (digits < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7') {
            n = n << 3 | static_cast<uint32_t>(s[i] - '0');
            ++i;
            ++digits;
          }
          out += static_cast<char16_t>(n);
        } else {
          out += static_cast<char16_t>(static_cast<unsigned char>(e));
          ++i;
        }
    }
  }
  return false;
}
}  // namespace

bool ParseWineRegString(std::string_view s, size_t i, std::u16string& out, size_t& end) {
  return UnescapeUntil(s, i, '"', out, end);
}

// Both key paths and value names go through this, so "Software" and "SOFTWARE" reach the same map
// entry.
std::string RegUpper(std::string_view utf8) {
  std::u16string wide = FromUtf8(utf8);
  for (char16_t& c : wide) c = InvariantUpper(c);
  return ToUtf8(wide);
}

bool ParseWineRegistry(std::string_view text, const std::string& root, RegHive& hive, std::string& error) {
  RegKey* key = nullptr;
  // `number` counts physical lines, so an error in a joined value names the last line of the
  // group.
  size_t pos = 0, number = 0;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    pos = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A value's data that goes on in the next line (hexadecimal lists).
    while (!line.empty() && line.back() == '\\' && line[0] != '[' && pos < text.size()) {
      end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view next = text.substr(pos, end - pos);
      pos = end + 1;
      ++number;
      if (!next.empty() && next.back() == '\r') next.remove_suffix(1);
      while (!next.empty() && (next[0] == ' ' || next[0] == '\t')) next.remove_prefix(1);
      line.pop_back();
      line += next;
    }
    if (line.empty() || line[0] == ';' || line[0] == '#') {
      // "#link" marks the most recent key. Other comment and metadata lines are skipped.
      if (key && line == "#link") key->link = true;
      continue;
    }
    if (number == 1 && line.rfind("WINE REGISTRY Version", 0) == 0) continue;
    if (line[0] == '[') {
      // "[path] time": backslashes and brackets in the path are escaped.
      std::u16string path;
      size_t close = 0;
      if (!UnescapeUntil(line, 1, ']', path, close)) return fail("key line without ']'");
      std::string full = root.empty() ? ToUtf8(path) : root + "\\" + ToUtf8(path);
      // operator[] either creates the key or reuses it. A key written twice merges its values, and
      // `path` takes the later spelling.
      RegKey& k = hive[RegUpper(full)];
      k.path = full;
      key = &k;
      // Wine writes a key only when it has values or no sub-keys: its parents exist too.
      for (size_t slash = full.find_last_of('\\'); slash != std::string::npos && slash > root.size();
           slash = full.find_last_of('\\', slash - 1)) {
        std::string parent = full.substr(0, slash);
        RegKey& p = hive[RegUpper(parent)];
        if (!p.path.empty()) break;
        p.path = parent;
      }
      continue;
    }
    if (!key) return fail("value before the first key");
    RegValue value;
    size_t eq = 0;
    // "@" is the default value, which keeps an empty name.
    if (line[0] == '@') {
      eq = 1;
    } else if (line[0] == '"') {
      std::u16string name;
      size_t close = 0;
      if (!ParseWineRegString(line, 1, name, close)) return fail("value name without its closing quote");
      value.name = ToUtf8(name);
      eq = close + 1;
    } else {
      return fail("not a key, value or comment");
    }
    if (eq >= line.size() || line[eq] != '=') return fail("no '=' after the value name");
    std::string why;
    if (!ParseData(std::string_view(line).substr(eq + 1), value, why)) return fail(why);
    // A repeated value name overwrites the earlier value.
    key->values[RegUpper(value.name)] = value;
  }
  return true;
}

// Types 0 and 5 have no named constants. Any other unknown number is rendered like "type 9".
std::string RegTypeName(uint32_t type) {
  switch (type) {
    case 0: return "REG_NONE";
    case kRegSz: return "REG_SZ";
    case kRegExpandSz: return "REG_EXPAND_SZ";
    case kRegBinary: return "REG_BINARY";
    case kRegDword: return "REG_DWORD";
    case 5: return "REG_DWORD_BIG_ENDIAN";
    case kRegLink: return "REG_LINK";
    case kRegMultiSz: return "REG_MULTI_SZ";
    case kRegQword: return "REG_QWORD";
  }
  return "type " + std::to_string(type);
}

// Text types are decoded only when their byte count is even; odd ones fall through to the hex
// dump. The trailing null is removed except for links. Multi-strings also lose their final extra
// null and show inner nulls as '|'. Example: "a\0b\0\0" shows as "a|b".
std::string DescribeRegData(const RegValue& value, size_t limit) {
  const std::string& d = value.data;
  if ((value.type == kRegSz || value.type == kRegExpandSz || value.type == kRegMultiSz || value.type == kRegLink) &&
      d.size() % 2 == 0) {
    std::u16string text = Utf16FromBytes(d);
    if (!text.empty() && text.back() == 0 && value.type != kRegLink) text.pop_back();
    if (value.type == kRegMultiSz) {
      if (!text.empty() && text.back() == 0) text.pop_back();
      for (char16_t& c : text)
        if (c == 0) c = u'|';
    }
    return ToUtf8(text);
  }
  // Bytes are read little-endian. Example: 2a 00 00 00 shows as "42 (0x0000002a)".
  if (value.type == kRegDword && d.size() == 4) {
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(d[static_cast<size_t>(i)]);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%u (0x%08x)", n, n);
    return buffer;
  }
  if (value.type == kRegQword && d.size() == 8) {
    unsigned long long n = 0;
    for (int i = 7; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(d[static_cast<size_t>(i)]);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%llu (0x%016llx)", n, n);
    return buffer;
  }
  std::string out;
  // At most `limit` bytes are shown. Example: 70 bytes with the default limit of 64 show 64 bytes
  // followed by ",... (70 bytes)".
  for (size_t i = 0; i < d.size() && i < limit; ++i) {
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned char>(d[i]));
    if (i) out += ',';
    out += buffer;
  }
  if (d.size() > limit) out += ",... (" + std::to_string(d.size()) + " bytes)";
  return out;
}

}  // namespace bv
