/*
 * Reads the uninstall records into plain values: registry paths with their root and key, quoted
 * shared-file and font lists, and a check of the product's registry key. Each parser drops what it
 * cannot read instead of failing.
 */
#include "uninstall/uninstall_plan.h"

#include "core/text_forms.h"
#include "install/files/shared_files.h"
#include "uninstall/removal_rules.h"

namespace bv {

// Leading blanks and a single leading backslash are dropped, and the first part is matched
// case-insensitively against the short and long root names. HKAU has only a short name. Trailing
// backslashes of the key are removed, so "HKLM" alone gives an empty key.
RegistryPath ParseRegistryPath(StringView path) {
  struct Root {
    const char16_t* short_name;
    const char16_t* long_name;
    RecordRoot root;
  };
  static const Root kRoots[] = {
      {u"HKLM", u"HKEY_LOCAL_MACHINE", RecordRoot::kLocalMachine},
      {u"HKCU", u"HKEY_CURRENT_USER", RecordRoot::kCurrentUser},
      {u"HKCR", u"HKEY_CLASSES_ROOT", RecordRoot::kClassesRoot},
      {u"HKU", u"HKEY_USERS", RecordRoot::kUsers},
      {u"HKCC", u"HKEY_CURRENT_CONFIG", RecordRoot::kCurrentConfig},
      {u"HKAU", nullptr, RecordRoot::kAllUsers},
  };
  StringView p = path;
  while (!p.empty() && (p.front() == u' ' || p.front() == u'\t')) p.remove_prefix(1);
  if (!p.empty() && p.front() == u'\\') p.remove_prefix(1);
  size_t end = p.find(u'\\');
  StringView head = p.substr(0, end);
  StringView rest = end == StringView::npos ? StringView() : p.substr(end + 1);
  for (const Root& r : kRoots) {
    if (EqualsIgnoreAsciiCase(head, r.short_name) || (r.long_name && EqualsIgnoreAsciiCase(head, r.long_name))) {
      String key(rest);
      while (!key.empty() && key.back() == u'\\') key.pop_back();
      return {r.root, key};
    }
  }
  return {};
}

// Splits at the last backslash. "HKLM\X" fails because its key is empty, and a trailing backslash
// gives an empty value name.
bool ParseRegistryValueLine(StringView line, RegistryPath& key, String& value_name) {
  size_t at = line.rfind(u'\\');
  if (at == StringView::npos) return false;
  key = ParseRegistryPath(line.substr(0, at));
  value_name = String(line.substr(at + 1));
  return key.root != RecordRoot::kNone && !key.key.empty();
}

// Takes the text between each pair of quotes and ignores whatever lies between pairs. An unmatched
// final quote ends the scan. The suffix is only ever one of the three known characters, and empty
// entries and empty paths are skipped.
std::vector<SharedEntry> ParseSharedRecord(const std::string& record) {
  std::vector<SharedEntry> entries;
  size_t i = 0;
  while (i < record.size()) {
    size_t open = record.find('"', i);
    if (open == std::string::npos) break;
    size_t close = record.find('"', open + 1);
    if (close == std::string::npos) break;
    std::string entry = record.substr(open + 1, close - open - 1);
    i = close + 1;
    if (entry.empty()) continue;
    char last = entry.back();
    char suffix = (last == kSharedKeep || last == kSharedComServer || last == kSharedTypeLib) ? last : 0;
    std::string path = SharedEntryPath(entry);
    if (!path.empty()) entries.push_back({DecodePath(path), suffix});
  }
  return entries;
}

std::vector<FontEntry> ParseFontList(const std::string& list) {
  std::vector<std::string> quoted;
  size_t i = 0;
  while (i < list.size()) {
    size_t open = list.find('"', i);
    if (open == std::string::npos) break;
    size_t close = list.find('"', open + 1);
    if (close == std::string::npos) break;
    quoted.push_back(list.substr(open + 1, close - open - 1));
    i = close + 1;
  }
  std::vector<FontEntry> fonts;
  // Entries are read as name and file pairs, and an odd last item is dropped.
  for (size_t k = 0; k + 1 < quoted.size(); k += 2) fonts.push_back({quoted[k], quoted[k + 1]});
  return fonts;
}

std::string ComposeFontList(const std::vector<FontEntry>& fonts) {
  std::string out;
  // The inverse of ParseFontList, with a trailing blank after every pair.
  for (const FontEntry& f : fonts) out += "\"" + f.display_name + "\" \"" + f.file_name + "\" ";
  return out;
}

String ProductRegistryRefusal(StringView product_registry) {
  String name(product_registry);
  while (!name.empty() && name.front() == u'\\') name.erase(0, 1);
  while (!name.empty() && name.back() == u'\\') name.pop_back();
  if (name.empty()) return u"no key named";
  // A doubled backslash left inside the name means an empty part.
  if (name.find(u"\\\\") != String::npos) return u"an empty key name";
  size_t end = name.find(u'\\');
  String first = name.substr(0, end);
  static const char16_t* const kShared[] = {u"Microsoft", u"Classes", u"Policies", u"Wow6432Node", u"Clients",
                                             u"RegisteredApplications", u"Wine", u"ODBC", u"Intel", u"Khronos"};
  // A shared system name standing alone is refused, such as "Clients".
  for (const char16_t* s : kShared)
    if (EqualsIgnoreAsciiCase(first, s) && end == String::npos) return u"a key of the system: Software\\" + first;
  // Below these four names, at least three parts are needed: "Microsoft\X" is refused while
  // "Microsoft\X\Y" is accepted. Other names need only two parts, such as "Clients\X".
  if (EqualsIgnoreAsciiCase(first, u"Microsoft") || EqualsIgnoreAsciiCase(first, u"Classes") ||
      EqualsIgnoreAsciiCase(first, u"Policies") || EqualsIgnoreAsciiCase(first, u"Wow6432Node")) {
    // Below these only a key that names a product of its own two levels down is accepted.
    size_t second = name.find(u'\\', end + 1);
    if (second == String::npos) return u"a key of the system: Software\\" + name;
  }
  return {};
}

}  // namespace bv
