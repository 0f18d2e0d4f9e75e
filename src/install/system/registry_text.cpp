/*
 * Pure text handling for the registry phase, with no system calls and no shared state. Key paths
 * are matched against the root table one whole component at a time. Registry-entries text is read
 * by a quote-aware scanner, and RegistryRecordLine quotes fields in the same way, so a record
 * written by it reads back to the same fields. A value's data becomes the little-endian bytes of
 * its type. The PATH functions all compare items through ComparableItem, so "has", "with" and
 * "without" agree on what counts as the same folder.
 */
#include "install/system/registry_text.h"

namespace bv {
namespace {

struct RootName {
  const char16_t* short_name;
  const char16_t* long_name;
  KeyRoot root;
};

// Order does not matter: NamesRoot needs a whole first component, so "HKU" never matches
// "HKUX\...". HKAU has no long name and matches only in its short form.
constexpr RootName kRoots[] = {
    {u"HKLM", u"HKEY_LOCAL_MACHINE", KeyRoot::kLocalMachine},
    {u"HKCU", u"HKEY_CURRENT_USER", KeyRoot::kCurrentUser},
    {u"HKCR", u"HKEY_CLASSES_ROOT", KeyRoot::kClassesRoot},
    {u"HKU", u"HKEY_USERS", KeyRoot::kUsers},
    {u"HKCC", u"HKEY_CURRENT_CONFIG", KeyRoot::kCurrentConfig},
    {u"HKDD", u"HKEY_DYN_DATA", KeyRoot::kDynData},
    {u"HKAU", nullptr, KeyRoot::kAllUsers},
};

bool IsBlankChar(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Only space, tab, CR and LF count as blanks.
StringView Trim(StringView s) {
  while (!s.empty() && IsBlankChar(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankChar(s.back())) s.remove_suffix(1);
  return s;
}

// `path` (after its leading backslash) names `name` as a whole first component; the rest
// after the separating backslash goes to `rest`.
bool NamesRoot(StringView path, StringView name, StringView& rest) {
  if (path.size() < name.size() || !EqualsIgnoreAsciiCase(path.substr(0, name.size()), name)) return false;
  if (path.size() == name.size()) {
    rest = {};
    return true;
  }
  if (path[name.size()] != u'\\') return false;
  rest = path.substr(name.size() + 1);
  return true;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// UTF-16 little-endian with a two-byte terminator: "ab" gives 61 00 62 00 00 00.
void AppendText(std::vector<uint8_t>& bytes, StringView text) {
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
}

template <typename T>
void AppendLittleEndian(std::vector<uint8_t>& bytes, T value) {
  // Lowest byte first: 0x01020304 gives 04 03 02 01.
  for (size_t i = 0; i < sizeof(T); ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One PATH item in the form it is compared in.
String ComparableItem(StringView item, ExpandFn expand) {
  // ` "C:\Tools\" ` becomes C:\TOOLS: trimmed, unquoted, the trailing backslash dropped, then
  // upper-cased. Expansion runs only when `expand` is given and a '%' is present, before the
  // separator strip. "C:\" keeps its backslash.
  StringView t = Trim(item);
  if (t.size() >= 2 && t.front() == u'"' && t.back() == u'"') t = Trim(t.substr(1, t.size() - 2));
  String s(t);
  if (expand && s.find(u'%') != String::npos) s = expand(s);
  // A trailing separator does not matter, except in a drive's root ("C:\\").
  while (s.size() > 1 && (s.back() == u'\\' || s.back() == u'/') && !(s.size() == 3 && s[1] == u':')) s.pop_back();
  return ToUpperInvariant(s);
}

// The items of a PATH value with their positions: [begin, end) of each item's text.
struct PathItem {
  size_t begin, end;
};
// n semicolons give n+1 items, empty ones included: "a;;b" gives [0,1), [2,2), [3,4), and an empty
// value gives one empty item.
std::vector<PathItem> PathItems(StringView value) {
  std::vector<PathItem> items;
  size_t start = 0;
  for (size_t i = 0; i <= value.size(); ++i) {
    if (i == value.size() || value[i] == u';') {
      items.push_back({start, i});
      start = i + 1;
    }
  }
  return items;
}

}  // namespace

uint32_t ParseRegistryKeyPath(StringView path, RegistryKeyPath& out) {
  // Reset first, so a failed parse leaves root kNone and an empty subkey.
  out = RegistryKeyPath{};
  StringView p = path;
  // The leading backslash is optional, and trailing ones are cut from the subkey:
  // "\HKEY_CURRENT_USER\Software\" gives kCurrentUser, "Software".
  if (!p.empty() && p.front() == u'\\') p.remove_prefix(1);
  for (const RootName& r : kRoots) {
    StringView rest;
    if (NamesRoot(p, r.short_name, rest) || (r.long_name && NamesRoot(p, r.long_name, rest))) {
      while (!rest.empty() && rest.back() == u'\\') rest.remove_suffix(1);
      out.root = r.root;
      out.subkey = String(rest);
      return 0;
    }
  }
  return kErrorBadPathName;
}

StringView RegistryRootName(KeyRoot root) {
  // kNone is not in the table, so it yields an empty view.
  for (const RootName& r : kRoots)
    if (r.root == root) return r.short_name;
  return {};
}

// Needs both backslashes: "\HKAU" alone or "HKAU\x" gives false.
bool IsAllUsersPath(StringView path) { return StartsWithIgnoreAsciiCase(path, u"\\HKAU\\"); }

// Inside quotes CR and LF go into the field; outside, they end the record. An unclosed quote runs
// to the end of the text. Text after a closing quote joins the same field: "ab"cd gives abcd.
std::vector<RegistryRecord> ReadRegistryRecords(StringView text) {
  std::vector<RegistryRecord> records;
  size_t i = 0;
  while (i < text.size()) {
    RegistryRecord record;
    String field;
    bool quoted = false, any = false;
    size_t start = i;
    for (; i < text.size(); ++i) {
      char16_t c = text[i];
      if (quoted) {
        if (c == u'"') {
          if (i + 1 < text.size() && text[i + 1] == u'"') {
            field += u'"';
            ++i;
          } else {
            quoted = false;
          }
        } else {
          field += c;
        }
        continue;
      }
      if (c == u'\r' || c == u'\n') break;
      any = true;
      if (c == u'"') {
        quoted = true;
      } else if (c == u',') {
        record.fields.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    size_t end = i;
    // CR, LF or CR LF each end one line. `a,"b""c"` CR LF `d` gives {a, b"c}, then {d}.
    if (i < text.size() && text[i] == u'\r') ++i;
    if (i < text.size() && text[i] == u'\n') ++i;
    // Only a line with no characters is skipped; a line of spaces becomes a record with one field
    // holding those spaces.
    if (!any && Trim(text.substr(start, end - start)).empty()) continue;
    // The last field is pushed here, so every record has at least one field, and "key," gives two,
    // the second empty.
    record.fields.push_back(field);
    record.text = String(text.substr(start, end - start));
    records.push_back(std::move(record));
  }
  return records;
}

String RegistryRecordLine(const std::vector<String>& fields) {
  String line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line += u',';
    const String& f = fields[i];
    // Only fields holding a comma, quote, CR or LF are quoted: `say "hi"` becomes `"say ""hi"""`.
    if (f.find_first_of(u",\"\r\n") == String::npos) {
      line += f;
      continue;
    }
    line += u'"';
    for (char16_t c : f) {
      if (c == u'"') line += u'"';
      line += c;
    }
    line += u'"';
  }
  return line;
}

RegistryAction InstallActionOf(StringView action_field) {
  StringView a = Trim(action_field);
  // Action 2 does nothing at installation but is still removed at uninstall.
  if (a == u"1" || a == u"3") return RegistryAction::kSet;
  if (a == u"6" || a == u"7") return RegistryAction::kSetIfMissing;
  if (a == u"4" || a == u"5") return RegistryAction::kDelete;
  return RegistryAction::kNothing;
}

bool ActionRemovedAtUninstall(StringView action_field) {
  StringView a = Trim(action_field);
  return a == u"2" || a == u"3" || a == u"5" || a == u"7";
}

// "-1" gives 0u - 1 = 0xFFFFFFFF. "12abc" gives 12, while "abc" and "" give 0; larger numbers wrap
// modulo 2^32.
uint32_t ParseDwordDatum(StringView data) {
  StringView d = Trim(data);
  bool negative = false;
  if (!d.empty() && (d.front() == u'+' || d.front() == u'-')) {
    negative = d.front() == u'-';
    d.remove_prefix(1);
  }
  uint32_t value = 0;
  for (char16_t c : d) {
    if (c < u'0' || c > u'9') break;
    value = value * 10 + static_cast<uint32_t>(c - u'0');
  }
  return negative ? 0u - value : value;
}

uint64_t ParseQwordDatum(StringView data) {
  StringView d = Trim(data);
  // There is no sign here: "-1" stops at '-' and gives 0.
  if (d.empty()) return ~0ull;
  uint64_t value = 0;
  for (char16_t c : d) {
    if (c < u'0' || c > u'9') break;
    value = value * 10 + static_cast<uint64_t>(c - u'0');
  }
  return value;
}

// Only spaces are dropped, so a tab fails the parse. "0A ff" gives 0A FF, and an empty datum
// succeeds with no bytes.
bool ParseBinaryDatum(StringView data, std::vector<uint8_t>& out) {
  out.clear();
  String digits;
  for (char16_t c : data)
    if (c != u' ') digits += c;
  if (digits.size() % 2) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    int high = HexDigit(digits[i]), low = HexDigit(digits[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return true;
}

bool ConvertRegistryDatum(uint32_t type, StringView data, std::vector<uint8_t>& bytes) {
  bytes.clear();
  switch (type) {
    case 1:
    case 2:
      AppendText(bytes, data);
      return true;
    case 3:
      return ParseBinaryDatum(data, bytes);
    case 4:
      AppendLittleEndian(bytes, ParseDwordDatum(data));
      return true;
    case 11:
      AppendLittleEndian(bytes, ParseQwordDatum(data));
      return true;
    // Other types succeed with no bytes.
    default:
      return true;
  }
}

uint32_t ParseRegistryType(StringView field) {
  StringView f = Trim(field);
  // At most nine digits, so 999999999 is the largest value and the sum cannot overflow 32 bits.
  if (f.empty() || f.size() > 9) return 0;
  uint32_t value = 0;
  for (char16_t c : f) {
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + static_cast<uint32_t>(c - u'0');
  }
  return value;
}

bool PathHasFolder(StringView path_value, StringView folder, ExpandFn expand) {
  const String wanted = ComparableItem(folder, expand);
  // A blank folder never matches any item, not even an empty one.
  if (wanted.empty()) return false;
  for (const PathItem& item : PathItems(path_value))
    if (ComparableItem(path_value.substr(item.begin, item.end - item.begin), expand) == wanted) return true;
  return false;
}

// "C:\A" gives "C:\A;D:\B", and "C:\A;" gets no second ';'. A blank value is replaced by the
// folder alone. No duplicate check is made here.
String PathWithFolder(StringView path_value, StringView folder) {
  String out(path_value);
  if (Trim(out).empty()) return String(folder);
  if (out.back() != u';') out += u';';
  return out + String(folder);
}

// Kept items keep their original text, not their comparable form. "A;B;A" without A gives "B";
// "A;;B" without B gives "A;", because the empty item stays.
String PathWithoutFolder(StringView path_value, StringView folder, ExpandFn expand, bool& removed) {
  removed = false;
  const String wanted = ComparableItem(folder, expand);
  if (wanted.empty()) return String(path_value);
  const std::vector<PathItem> items = PathItems(path_value);
  String out;
  bool first = true;
  for (const PathItem& item : items) {
    StringView text = path_value.substr(item.begin, item.end - item.begin);
    if (ComparableItem(text, expand) == wanted) {
      removed = true;
      continue;
    }
    if (!first) out += u';';
    out += text;
    first = false;
  }
  return out;
}

String AssociationBackupName(StringView product_name) {
  String name;
  for (char16_t c : product_name)
    if (c != u'\\' && c != u'\r' && c != u'\n' && c != u'\t') name += c;
  return name + u" Backup";
}

// "open, print,,edit " gives {open, print, edit}.
std::vector<std::string> SplitVerbs(std::string_view verbs) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= verbs.size(); ++i) {
    if (i < verbs.size() && verbs[i] != ',') continue;
    std::string_view v = verbs.substr(start, i - start);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    if (!v.empty()) out.emplace_back(v);
    start = i + 1;
  }
  return out;
}

// "txt" gives ".txt"; an empty extension gives ".".
std::string WithLeadingPoint(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') return std::string(extension);
  return "." + std::string(extension);
}

bool IsBlank(StringView text) { return Trim(text).empty(); }

}  // namespace bv
