/*
 * Compares file and registry snapshots of a Wine prefix taken around an install and uninstall run,
 * and turns the differences into a verification report. CompareSnapshots yields sorted Change
 * items. AnalyseRoundTrip runs it over four snapshots to sort changes into what the installation
 * added, what the uninstaller lost, what was left behind and what Wine itself changed. FindRecord
 * explains each finding by matching it against records drawn from the installation's uninstall
 * data and key values, with NormalKey and upper-casing bringing both sides to one spelling.
 * RenderVerifyText and RenderVerifyJson then print one filled VerifyResult, the text form in
 * sections and the JSON form with every list.
 */
#include "builder/verify_report.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "builder/json_text.h"
#include "core/string.h"
#include "core/text_forms.h"
#include "install/records/uninstall_data.h"

namespace bv {
namespace {

// Also works when text is shorter than prefix: compare clamps the length it reads, so "HK" against
// "HKLM\\" is simply unequal.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Always 16 lowercase hex digits, zero padded, so a hash of 255 prints as 00000000000000ff; the
// 24-byte buffer holds those 16 and the terminator.
std::string Hex64(uint64_t n) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(n));
  return buffer;
}

// The type letter picks the wording: 'd' folders carry no size, 'l' links show their target, and
// any other letter is described by size and hash.
std::string DescribeFile(const FileState& s) {
  switch (s.type) {
    case 'd': return "folder";
    case 'l': return "link to " + s.target;
    default: return std::to_string(s.size) + " bytes, crc64 " + Hex64(s.hash);
  }
}

// Type name followed by the data as DescribeRegData renders it; used for a value's before and
// after text.
std::string DescribeValue(const RegValue& v) { return RegTypeName(v.type) + " " + DescribeRegData(v); }

// Classes keys below HKLM or HKCU (HKEY_CLASSES_ROOT is their union); the 32-bit view
// has its own.
std::string ClassesRest(const std::string& upper) {
  // The caller appends a backslash, so the Classes key itself yields an empty rest and gets no
  // category; only keys below it return text. No prefix here is a prefix of another, so the order
  // does not matter.
  for (const char* prefix : {"HKLM\\SOFTWARE\\CLASSES\\", "HKCU\\SOFTWARE\\CLASSES\\", "HKLM\\SOFTWARE\\WOW6432NODE\\CLASSES\\",
                             "HKCU\\SOFTWARE\\WOW6432NODE\\CLASSES\\"})
    if (StartsWith(upper, prefix)) return upper.substr(std::string(prefix).size());
  return {};
}

// Returns one of three category words, or empty. Example: "HKLM\Software\Classes\CLSID\{x}" gives
// rest "CLSID\{X}\" and so "COM registration", while "HKCU\Software\Classes\.txt" gives
// "association". The trailing backslash keeps a key named "CLSIDX" from matching "CLSID\".
std::string Category(const std::string& key_path) {
  std::string upper = RegUpper(key_path) + "\\";
  std::string rest = ClassesRest(upper);
  if (!rest.empty()) {
    for (const char* com : {"CLSID\\", "INTERFACE\\", "TYPELIB\\", "APPID\\"})
      if (StartsWith(rest, com)) return "COM registration";
    return "association";
  }
  // A service needs text after the Services prefix, so the Services key itself, whose upper form
  // equals the prefix once the backslash is added, stays uncategorised.
  for (const char* prefix : {"HKLM\\SYSTEM\\CURRENTCONTROLSET\\SERVICES\\", "HKLM\\SYSTEM\\CONTROLSET001\\SERVICES\\"})
    if (StartsWith(upper, prefix) && upper.size() > std::string(prefix).size()) return "service";
  return {};
}

// At least one of a and b must be non-null, since s dereferences whichever is given, preferring b.
// The kind therefore comes from the after state when there is one, so a file that became a folder
// is reported as a folder. A ".lnk" ending in any case makes it a shortcut.
Change FileChange(ChangeState state, const std::string& path, const FileState* a, const FileState* b) {
  Change c;
  const FileState& s = b ? *b : *a;
  c.kind = s.type == 'd' ? ItemKind::kFolder : EndsWith(RegUpper(path), ".LNK") ? ItemKind::kShortcut : ItemKind::kFile;
  c.state = state;
  c.path = path;
  if (a) c.before = DescribeFile(*a);
  if (b) c.after = DescribeFile(*b);
  return c;
}

// --- the installation's records, normalised for comparison ---------------------------

// Registry paths as the records write them ("\HKLM\Software\X", "HKEY_LOCAL_MACHINE\..",
// "HKCR\.."), in the snapshot's form and upper case, without the 32-bit view's node: the
// engine writes the product's entries in the 32-bit view, where they land below
// Wow6432Node.
std::string NormalKey(std::string path) {
  // Worked example: "\HKEY_LOCAL_MACHINE\Software\Wow6432Node\X\" becomes
  // "HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432NODE\X" after trimming, then "HKLM\SOFTWARE\WOW6432NODE\X"
  // through the root table, then "HKLM\SOFTWARE\X" once the node is dropped.
  path = RegUpper(path);
  while (!path.empty() && path[0] == '\\') path.erase(0, 1);
  while (!path.empty() && path.back() == '\\') path.pop_back();
  struct Root {
    const char* from;
    const char* to;
  };
  // Both HKEY_CLASSES_ROOT spellings map to the machine's Classes key, and HKAU maps to HKCU, so
  // records and snapshot paths meet in one spelling; only the first matching root is applied.
  const Root roots[] = {{"HKEY_LOCAL_MACHINE\\", "HKLM\\"}, {"HKEY_CURRENT_USER\\", "HKCU\\"},
                        {"HKEY_CLASSES_ROOT\\", "HKLM\\SOFTWARE\\CLASSES\\"}, {"HKCR\\", "HKLM\\SOFTWARE\\CLASSES\\"},
                        {"HKEY_USERS\\", "HKU\\"}, {"HKAU\\", "HKCU\\"}};
  // Appending a backslash lets a bare root such as "HKEY_USERS" match. The min keeps substr in
  // range in that case, leaving "HKU\", whose backslash the later trim removes.
  for (const Root& r : roots)
    if (StartsWith(path + "\\", r.from)) {
      path = r.to + path.substr(std::min(path.size(), std::string(r.from).size()));
      break;
    }
  for (const char* node : {"HKLM\\SOFTWARE\\WOW6432NODE", "HKCU\\SOFTWARE\\WOW6432NODE"}) {
    std::string n = node;
    // The first 13 characters of either node string are "HKLM\SOFTWARE" or "HKCU\SOFTWARE", so
    // only the "\WOW6432NODE" part is cut out and the rest of the path is kept.
    if (StartsWith(path + "\\", n + "\\")) path = n.substr(0, 13) + path.substr(std::min(path.size(), n.size()));
  }
  while (!path.empty() && path.back() == '\\') path.pop_back();
  // Classes of the user and of the machine meet in HKEY_CLASSES_ROOT.
  if (StartsWith(path + "\\", "HKCU\\SOFTWARE\\CLASSES\\")) path = "HKLM" + path.substr(4);
  // The result has no leading or trailing backslash, so callers can compare keys with == and test
  // for subkeys with StartsWith(key, match + "\\").
  return path;
}

// One item the installation's records claim. kind decides how FindRecord compares match: kPath by
// equality, kKeyTree as the key or any subkey, kValue by equality of key and name, kPattern
// through WildcardMatch.
struct Record {
  enum Kind { kPath, kKeyTree, kValue, kPattern } kind;
  std::string match;  // upper-case path, normal key, or normal key + "\n" + upper name
  // Human-readable source of the record; FindRecord returns it as it stands, and the report shows
  // it on its record lines.
  std::string words;
};

// Drops the last component; a path without a backslash yields an empty string.
std::string Parent(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Builds the list in a fixed order. FindRecord returns the first match of each kind, so earlier
// records win when several name the same item.
std::vector<Record> CollectRecords(const InstallationRecords& in) {
  std::vector<Record> out;
  // A missing key gives an empty string, which the checks below treat as unknown.
  auto value = [&](const char* name) {
    auto it = in.key_values.find(name);
    return it == in.key_values.end() ? std::string() : it->second;
  };
  // The parsed data supplies body lines, association records, the [Registry2] text and deletion
  // rules, each turned into records below.
  UninstallData data = ParseUninstallData(in.uninstall_data);
  for (const std::string& line : data.body) {
    if (line.empty()) continue;
    // The first character tags a body line: '~' a folder, '!' a value, '^' or '*' a whole key,
    // anything else a file path. Paths are decoded and upper-cased so they compare with
    // upper-cased change paths.
    switch (line[0]) {
      case '~':
        out.push_back({Record::kPath, RegUpper(ToUtf8(DecodePath(line.substr(1)))), "folder line of Uninstall.DAT"});
        break;
      case '!': {
        std::string text = line.substr(1);
        // The value name is the text after the last backslash, so "HKLM\Software\X\Name" gives key
        // "HKLM\SOFTWARE\X" and name "NAME". A line with no backslash has no key and is dropped.
        size_t slash = text.find_last_of('\\');
        if (slash == std::string::npos) break;
        out.push_back({Record::kValue, NormalKey(text.substr(0, slash)) + "\n" + RegUpper(text.substr(slash + 1)),
                       "registry value line (!) of Uninstall.DAT"});
        break;
      }
      case '^':
      case '*':
        out.push_back({Record::kKeyTree, NormalKey(line.substr(1)), "registry key line (" + line.substr(0, 1) + ") of Uninstall.DAT"});
        break;
      default:
        out.push_back({Record::kPath, RegUpper(ToUtf8(DecodePath(line))), "file line of Uninstall.DAT"});
    }
  }
  for (const AssociationRecord& a : data.associations) {
    std::string words = "association record " + a.extension + " ~ " + a.prog_id + " ~ " + a.verb + " of Uninstall.DAT";
    // Each association yields two key trees, one for the extension and one for the program id,
    // both under the machine's Classes key once normalised.
    out.push_back({Record::kKeyTree, NormalKey("HKCR\\" + a.extension), words});
    out.push_back({Record::kKeyTree, NormalKey("HKCR\\" + a.prog_id), words});
  }
  // [Registry2]: wide CSV lines, a key alone or a value (key, name, ..., type).
  size_t pos = 0;
  // Splits the section at '\n' and trims '\r' and trailing spaces, so CRLF text works; pos steps
  // past each newline, and the final line needs no terminator.
  while (pos < data.registry2.size()) {
    size_t end = data.registry2.find('\n', pos);
    if (end == std::string::npos) end = data.registry2.size();
    std::string line = data.registry2.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> fields = ReadCsvLine(line);
    // One field means a key on its own; two or more mean a value named by the second field.
    // Further fields are not used for matching, and a line yielding no fields adds nothing.
    if (fields.size() == 1)
      out.push_back({Record::kKeyTree, NormalKey(fields[0]), "registry definition [Registry2] of Uninstall.DAT"});
    else if (fields.size() >= 2)
      out.push_back({Record::kValue, NormalKey(fields[0]) + "\n" + RegUpper(fields[1]),
                     "registry definition [Registry2] of Uninstall.DAT"});
  }
  // Conditional deletion rules of the uninstallation: a file pattern, relative to the
  // installation folder unless absolute; only %InstallDir% is known here.
  std::string install_dir = value("INSTALLLOCATION");
  for (const FileDeletion& rule : data.conditional_deletes) {
    // Rules without bit 8 in flags are skipped, and so are all rules when the installation folder
    // is unknown, because their paths could not be resolved.
    if (!(rule.flags & 8) || install_dir.empty()) continue;
    std::string pattern = ToUtf8(DecodePath(rule.pattern));
    std::string upper = RegUpper(pattern);
    // The search runs on an upper-case copy, so "%InstallDir%" in any case is found. The copy is
    // rebuilt after each replacement because the lengths change and the old offsets no longer fit.
    for (size_t at = upper.find("%INSTALLDIR%"); at != std::string::npos; at = upper.find("%INSTALLDIR%")) {
      pattern.replace(at, 12, install_dir);
      upper = RegUpper(pattern);
    }
    // A variable still left here is unknown, so the rule cannot be resolved and adds no record.
    if (pattern.find('%') != std::string::npos) continue;
    // A pattern counts as absolute when its second character is a colon or it starts with two
    // backslashes; otherwise it is joined to the installation folder, so "*.tmp" with folder
    // "C:\Prog" becomes "C:\PROG\*.TMP".
    if (!(pattern.size() > 2 && pattern[1] == ':') && !StartsWith(pattern, "\\\\")) pattern = install_dir + "\\" + pattern;
    out.push_back({Record::kPattern, RegUpper(pattern), "conditional deletion rule " + rule.pattern + " of Uninstall.DAT"});
  }
  // The product's Uninstall key counts as a whole tree, so every value and subkey under it finds
  // this record.
  if (!in.key_path.empty())
    out.push_back({Record::kKeyTree, NormalKey(in.key_path), "the product's Uninstall key (deleted at the end of a successful uninstall run)"});
  std::string location = value("INSTALLLOCATION");
  std::string subdir = value("UNINSTALLSUBDIR");
  if (!location.empty()) {
    out.push_back({Record::kPath, RegUpper(location), "the installation folder (removed by the self-deletion when empty)"});
    std::string folder = subdir.empty() ? location : location + "\\" + subdir;
    out.push_back({Record::kPath, RegUpper(folder + "\\Uninstall.DAT"),
                   "the uninstall data file (deleted at the end of a successful uninstall run)"});
    out.push_back({Record::kPath, RegUpper(folder + "\\Install.log"),
                   "the install log (deleted by the uninstall run unless product flag 0x0040000000000000 keeps it)"});
    // The uninstaller sub-folder and its parents inside the installation folder.
    for (std::string f = folder; f.size() > location.size(); f = Parent(f))
      out.push_back({Record::kPath, RegUpper(f), "the uninstaller folder (removed by the self-deletion when empty)"});
  }
  if (!in.uninstaller_path.empty())
    out.push_back({Record::kPath, RegUpper(in.uninstaller_path),
                   "the uninstaller program (it removes itself after the uninstall run, through delunins.bat)"});
  std::string product_registry = value("PRODUCTREGISTRY");
  if (!product_registry.empty()) {
    // ProductRegistry is recorded under both the HKLM and the HKCU Software key, so a change in
    // either hive finds it.
    out.push_back({Record::kKeyTree, NormalKey("HKLM\\Software\\" + product_registry), "the product's registry key (ProductRegistry)"});
    out.push_back({Record::kKeyTree, NormalKey("HKCU\\Software\\" + product_registry), "the product's registry key (ProductRegistry)"});
  }
  if (!in.start_menu_folder.empty())
    out.push_back({Record::kPath, RegUpper(in.start_menu_folder), "the product's start-menu folder (ProductStartMenu)"});
  std::string shared = RegUpper(value("SHAREDFILES"));
  // The "SHARED\n" prefix marks this record for the shared-count rule in FindRecord, which accepts
  // a SharedDLLs value whose name appears anywhere in the upper-cased SharedFiles text.
  if (!shared.empty()) out.push_back({Record::kValue, "SHARED\n" + shared, "the shared-file counts (SharedFiles)"});
  return out;
}

// --- the parts of the report ----------------------------------------------------------

const char* KindWord(ItemKind k) {
  // These words serve as the JSON "kind" strings and as the text report's item labels; the final
  // return covers values outside the enum.
  switch (k) {
    case ItemKind::kFile: return "file";
    case ItemKind::kFolder: return "folder";
    case ItemKind::kShortcut: return "shortcut";
    case ItemKind::kKey: return "registry key";
    case ItemKind::kValue: return "registry value";
  }
  return "";
}

// Gives the JSON "state" string; a value outside the enum yields an empty string.
const char* StateWord(ChangeState s) {
  switch (s) {
    case ChangeState::kAdded: return "added";
    case ChangeState::kRemoved: return "removed";
    case ChangeState::kChanged: return "changed";
  }
  return "";
}

// A registry value shows as its key, a colon, then its quoted name, or "(default)" for the unnamed
// value, e.g. HKCU\X : "Size".
std::string ItemName(const Change& c) {
  if (c.kind != ItemKind::kValue) return c.path;
  return c.path + " : " + (c.value_name.empty() ? std::string("(default)") : "\"" + c.value_name + "\"");
}

// Optional fields appear only when non-empty, so an added item has no "before". The record is
// written only when asked for, and then even if it is empty.
std::string JsonChange(const Change& c, bool with_record) {
  std::string out = "{\"kind\": " + JsonString(KindWord(c.kind)) + ", \"state\": " + JsonString(StateWord(c.state)) +
                    ", \"path\": " + JsonString(c.path);
  if (c.kind == ItemKind::kValue) out += ", \"value\": " + JsonString(c.value_name);
  if (!c.before.empty()) out += ", \"before\": " + JsonString(c.before);
  if (!c.after.empty()) out += ", \"after\": " + JsonString(c.after);
  if (!c.category.empty()) out += ", \"category\": " + JsonString(c.category);
  if (!c.verdict.empty()) out += ", \"verdict\": " + JsonString(c.verdict);
  if (with_record) out += ", \"record\": " + JsonString(c.record);
  return out + "}";
}

// Each item sits on its own line, indented two spaces past pad, with commas only between items; an
// empty list prints as [] on one line.
std::string JsonList(const std::vector<Change>& list, bool with_record, const std::string& pad) {
  if (list.empty()) return "[]";
  std::string out = "[\n";
  for (size_t i = 0; i < list.size(); ++i) out += pad + "  " + JsonChange(list[i], with_record) + (i + 1 < list.size() ? ",\n" : "\n");
  return out + pad + "]";
}

std::string Seconds(double s) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f s", s);
  return buffer;
}

// "*" and "?" within one path component, as the file enumeration matches them.
bool WildcardMatch(const std::string& pattern, const std::string& text) {
  // Greedy match with one backtrack point. On a mismatch after a '*', the star takes one more
  // character and matching resumes, but it never takes a backslash; so "C:\P\*.TMP" matches
  // "C:\P\A.TMP" and not "C:\P\SUB\A.TMP". '?' also refuses a backslash.
  size_t p = 0, t = 0, star = std::string::npos, mark = 0;
  while (t < text.size()) {
    // A '*' in the pattern never takes this literal branch, so every pattern star goes to the star
    // branch below.
    if (p < pattern.size() && (pattern[p] == '?' ? text[t] != '\\' : pattern[p] == text[t] && pattern[p] != '*')) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string::npos && text[mark] != '\\') {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match an empty rest, so a pattern ending in '*' also accepts an empty last
  // component.
  return p == pattern.size();
}

// Whether the item of `c` exists in `s`.
bool Holds(const Snapshot& s, const Change& c) {
  // Lookups upper-case the path and value name, so they find items only if the snapshot maps are
  // keyed in upper case. A value counts only when its key exists and holds that name.
  if (c.kind == ItemKind::kKey || c.kind == ItemKind::kValue) {
    auto key = s.registry.find(RegUpper(c.path));
    if (key == s.registry.end()) return false;
    return c.kind == ItemKind::kKey || key->second.values.count(RegUpper(c.value_name)) > 0;
  }
  return s.files.count(RegUpper(c.path)) > 0;
}

}  // namespace

// Walks before, then after, for files and for registry keys. A file missing afterwards is removed,
// one whose state differs is changed and reported under its later spelling, and one found only
// afterwards is added. A removed or added key also reports each of its values.
std::vector<Change> CompareSnapshots(const Snapshot& before, const Snapshot& after) {
  std::vector<Change> out;
  for (const auto& [key, entry] : before.files) {
    auto it = after.files.find(key);
    if (it == after.files.end())
      out.push_back(FileChange(ChangeState::kRemoved, entry.first, &entry.second, nullptr));
    else if (it->second.second != entry.second)
      out.push_back(FileChange(ChangeState::kChanged, it->second.first, &entry.second, &it->second.second));
  }
  for (const auto& [key, entry] : after.files)
    if (!before.files.count(key)) out.push_back(FileChange(ChangeState::kAdded, entry.first, nullptr, &entry.second));

  // The value name comes from the after value when there is one, and the category from the key's
  // path, so values share their key's group in the report.
  auto value_change = [&](ChangeState state, const RegKey& key, const RegValue* a, const RegValue* b) {
    Change c;
    c.kind = ItemKind::kValue;
    c.state = state;
    c.path = key.path;
    c.value_name = (b ? b : a)->name;
    if (a) c.before = DescribeValue(*a);
    if (b) c.after = DescribeValue(*b);
    c.category = Category(key.path);
    out.push_back(c);
  };
  auto key_change = [&](ChangeState state, const RegKey& key) {
    Change c;
    c.kind = ItemKind::kKey;
    c.state = state;
    c.path = key.path;
    c.category = Category(key.path);
    out.push_back(c);
  };
  for (const auto& [name, key] : before.registry) {
    auto it = after.registry.find(name);
    if (it == after.registry.end()) {
      key_change(ChangeState::kRemoved, key);
      for (const auto& [vn, v] : key.values) value_change(ChangeState::kRemoved, key, &v, nullptr);
      continue;
    }
    // Values are matched by their map key; a changed value is reported under the after key's path
    // spelling.
    for (const auto& [vn, v] : key.values) {
      auto vi = it->second.values.find(vn);
      if (vi == it->second.values.end())
        value_change(ChangeState::kRemoved, key, &v, nullptr);
      else if (vi->second != v)
        value_change(ChangeState::kChanged, it->second, &v, &vi->second);
    }
    for (const auto& [vn, v] : it->second.values)
      if (!key.values.count(vn)) value_change(ChangeState::kAdded, it->second, nullptr, &v);
  }
  for (const auto& [name, key] : after.registry) {
    if (before.registry.count(name)) continue;
    key_change(ChangeState::kAdded, key);
    for (const auto& [vn, v] : key.values) value_change(ChangeState::kAdded, key, nullptr, &v);
  }
  // Files, folders and shortcuts come first, then registry items. Within each part, items follow
  // upper-cased path order, a key comes before its values, and values follow by upper-cased name;
  // the stable sort keeps insertion order for items that compare equal.
  std::stable_sort(out.begin(), out.end(), [](const Change& a, const Change& b) {
    bool a_reg = a.kind == ItemKind::kKey || a.kind == ItemKind::kValue;
    bool b_reg = b.kind == ItemKind::kKey || b.kind == ItemKind::kValue;
    if (a_reg != b_reg) return !a_reg;
    std::string ua = RegUpper(a.path), ub = RegUpper(b.path);
    if (ua != ub) return ua < ub;
    return (a.kind == ItemKind::kKey ? 0 : 1) < (b.kind == ItemKind::kKey ? 0 : 1) ||
           ((a.kind == b.kind) && RegUpper(a.value_name) < RegUpper(b.value_name));
  });
  return out;
}

// Returns why a change is Wine's own rather than the installer's, or empty if it is not. A
// non-empty reason moves the change to the ignored list in AnalyseRoundTrip and keeps it out of
// the losses.
std::string WineChurnReason(const Change& change) {
  // A folder gets a trailing backslash, so the temporary folder itself matches the same prefix as
  // the files in it.
  std::string upper = RegUpper(change.path) + (change.kind == ItemKind::kFolder ? "\\" : "");
  // The console rule tests equality, so the key and its values are ignored but its subkeys are
  // not; the display rule takes the class keys and everything below them.
  if (change.kind == ItemKind::kKey || change.kind == ItemKind::kValue) {
    // Wine's console host writes its defaults when it first opens a console window (the
    // uninstaller's self-deletion batch runs in one).
    if (upper == "HKCU\\CONSOLE") return "the console defaults that Wine's console host writes when it first opens a console window";
    // The display adapters and monitors of the X display, recorded again each time Wine's
    // desktop starts.
    for (const char* set : {"HKLM\\SYSTEM\\CURRENTCONTROLSET\\CONTROL\\CLASS\\", "HKLM\\SYSTEM\\CONTROLSET001\\CONTROL\\CLASS\\"})
      for (const char* cls : {"{4D36E968-E325-11CE-BFC1-08002BE10318}", "{4D36E96E-E325-11CE-BFC1-08002BE10318}"})
        if (upper == std::string(set) + cls || StartsWith(upper, std::string(set) + cls + "\\"))
          return "the display adapters and monitors that Wine records each time its desktop starts on a display";
    // Every Windows has the shared-file count key; a fresh Wine prefix gets it when a
    // program first opens it. Its values (the counts) are reported.
    if (change.kind == ItemKind::kKey && (upper == "HKLM\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\SHAREDDLLS" ||
                                          upper == "HKLM\\SOFTWARE\\WOW6432NODE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\SHAREDDLLS"))
      return "a key that every Windows has (the shared-file counts); a fresh Wine prefix gets it when a program first opens it";
    // Any other registry change is not churn; the temporary-folder rule below applies to file
    // items only.
    return {};
  }
  // The system's temporary folder belongs to Wine's own programs; the engine keeps its
  // temporary files in the user's.
  if (StartsWith(upper, "C:\\WINDOWS\\TEMP\\")) return "Wine's system temporary folder (Wine's own programs write there)";
  return {};
}

std::string UninstallerPathOf(const std::string& command) {
  size_t start = command.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  if (command[start] == '"') {
    size_t close = command.find('"', start + 1);
    return close == std::string::npos ? std::string() : command.substr(start + 1, close - start - 1);
  }
  size_t space = command.find(' ', start);
  return command.substr(start, space == std::string::npos ? std::string::npos : space - start);
}

// Builds the record list afresh for each change. Files and shortcuts try exact paths, then
// deletion patterns; folders try only exact paths. Values try an exact key and name, then the
// shared-count rule, and then, like keys, fall back to any key tree that is the key or one of its
// ancestors.
std::string FindRecord(const Change& change, const InstallationRecords& records) {
  std::vector<Record> list = CollectRecords(records);
  if (change.kind == ItemKind::kFile || change.kind == ItemKind::kFolder || change.kind == ItemKind::kShortcut) {
    std::string upper = RegUpper(change.path);
    for (const Record& r : list)
      if (r.kind == Record::kPath && r.match == upper) return r.words;
    if (change.kind != ItemKind::kFolder)
      for (const Record& r : list)
        if (r.kind == Record::kPattern && WildcardMatch(r.match, upper)) return r.words;
    return "not recorded";
  }
  // The change path is normalised the same way as the records, so a change below Wow6432Node
  // matches a record written without that node.
  std::string key = NormalKey(change.path);
  if (change.kind == ItemKind::kValue) {
    std::string match = key + "\n" + RegUpper(change.value_name);
    for (const Record& r : list) {
      if (r.kind == Record::kValue && r.match == match) return r.words;
      // A shared-file count is a value named by the file's path.
      if (r.kind == Record::kValue && StartsWith(r.match, "SHARED\n") &&
          key == "HKLM\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\SHAREDDLLS" &&
          r.match.find(RegUpper(change.value_name)) != std::string::npos)
        return r.words;
    }
  }
  // Testing for r.match plus a backslash keeps "HKLM\SOFTWARE\X" from claiming "HKLM\SOFTWARE\XY".
  for (const Record& r : list)
    if (r.kind == Record::kKeyTree && (key == r.match || StartsWith(key, r.match + "\\"))) return r.words;
  return "not recorded";
}

// Takes four snapshots in run order: clean, installed, before the uninstall, and after it. Fills
// added, losses, leftovers, held and ignored, and sets exit_status to 0 when no losses or
// leftovers remain, else 1. Churn from both the installation comparison and the clean-to-final
// comparison lands in ignored.
void AnalyseRoundTrip(const Snapshot& before, const Snapshot& installed, const Snapshot& before_uninstall,
                      const Snapshot& after, const InstallationRecords& records, VerifyResult& result) {
  auto split_churn = [&](std::vector<Change> list) {
    std::vector<Change> kept;
    for (Change& c : list) {
      std::string reason = WineChurnReason(c);
      if (reason.empty()) {
        kept.push_back(std::move(c));
      } else {
        c.record = reason;
        result.ignored.push_back(std::move(c));
      }
    }
    return kept;
  };
  result.added = split_churn(CompareSnapshots(before, installed));

  // Identity of an item across comparisons: its upper path plus "k" for keys and file items, or
  // "v" and the upper name for values, so a key and its unnamed value stay apart.
  auto id = [](const Change& c) { return RegUpper(c.path) + "\n" + (c.kind == ItemKind::kValue ? "v" + RegUpper(c.value_name) : "k"); };
  // Built from a second, unfiltered comparison, so it can hold churn items too; only changed items
  // enter.
  std::set<std::string> changed_by_installation;
  for (const Change& c : CompareSnapshots(before, installed))
    if (c.state == ChangeState::kChanged) changed_by_installation.insert(id(c));

  // Losses: what the uninstaller removed or changed that the installation did not add:
  // what was there before the installation, and what was made after it (the user's files).
  for (const Change& c : CompareSnapshots(before_uninstall, after)) {
    // A change is a loss only in the three cases below. Anything else, such as removing an item
    // the installation added, is skipped.
    if (c.state == ChangeState::kAdded || !WineChurnReason(c).empty()) continue;
    bool in_before = Holds(before, c), in_installed = Holds(installed, c);
    Change loss = c;
    // Worked cases: a file in the clean snapshot that is gone at the end was there before; a file
    // absent from both the clean and the installed snapshot, yet present before the uninstall, was
    // made after installation.
    if (c.state == ChangeState::kRemoved && in_before) {
      loss.verdict = "removed by the uninstaller; it was there before the installation";
    } else if (c.state == ChangeState::kRemoved && !in_installed) {
      loss.verdict = "removed by the uninstaller; it was made after the installation";
    } else if (c.state == ChangeState::kChanged && in_before && !changed_by_installation.count(id(c))) {
      loss.verdict = "changed by the uninstaller; the installation had not changed it";
    } else {
      continue;
    }
    // For a loss, an item no record names gets its own wording instead of "not recorded".
    loss.record = FindRecord(loss, records);
    if (loss.record == "not recorded") loss.record = "no record names it";
    result.losses.push_back(loss);
  }
  std::set<std::string> lost;
  // Items already reported as losses are not reported again as leftovers.
  for (const Change& c : result.losses) lost.insert(id(c));

  // Leftovers: how the prefix differs from the clean one.
  for (Change& c : split_churn(CompareSnapshots(before, after))) {
    // Worked cases: a file the installation added that is still present is "left after
    // uninstalling"; a value the installation changed and the uninstaller left reads "changed by
    // the installation, not restored"; one changed only later reads "changed during the
    // uninstallation".
    std::string key = id(c);
    if (lost.count(key)) continue;
    if (c.state == ChangeState::kAdded) {
      c.verdict = "left after uninstalling";
    } else if (c.state == ChangeState::kRemoved) {
      c.verdict = "removed by the installation, not restored";
    } else {
      c.verdict = changed_by_installation.count(key) ? "changed by the installation, not restored"
                                                      : "changed during the uninstallation";
    }
    c.record = FindRecord(c, records);
    result.leftovers.push_back(c);
  }
  // A recorded folder that stays because leftovers are still in it is their consequence,
  // not a finding of its own.
  std::vector<Change> kept;
  // A recorded added folder moves to held when any other leftover lies inside it, unless that
  // leftover is itself a recorded folder. E.g. recorded "C:\P" with an unrecorded "C:\P\log.txt"
  // still present goes to held, while the file stays a leftover.
  for (Change& c : result.leftovers) {
    bool holds = false;
    if (c.kind == ItemKind::kFolder && c.state == ChangeState::kAdded && c.record != "not recorded") {
      std::string inside = RegUpper(c.path) + "\\";
      for (const Change& o : result.leftovers)
        if (StartsWith(RegUpper(o.path), inside) && !(o.kind == ItemKind::kFolder && o.record != "not recorded")) holds = true;
    }
    if (holds) {
      c.verdict = "not empty: leftovers are still in it";
      result.held.push_back(std::move(c));
    } else {
      kept.push_back(std::move(c));
    }
  }
  result.leftovers = std::move(kept);
  // Held folders do not count toward the status; only losses and leftovers do.
  result.exit_status = result.losses.empty() && result.leftovers.empty() ? 0 : 1;
}

// Looks only at the part after the last separator, so when several runs are appended to one log,
// the latest counts. Returns empty when that part has no marker, and a placeholder when the marker
// is followed by nothing, so callers can tell the two apart.
std::string InstallLogFailureSummary(const std::string& log) {
  const std::string separator = "\r\n\r\n**********************************************\r\n";
  size_t start = log.rfind(separator);
  std::string last = start == std::string::npos ? log : log.substr(start + separator.size());
  const std::string marker = "*** FAILURE SUMMARY ***\r\n";
  size_t at = last.find(marker);
  if (at == std::string::npos) return {};
  std::string summary = last.substr(at + marker.size());
  while (!summary.empty() && (summary.back() == '\r' || summary.back() == '\n' || summary.back() == ' ')) summary.pop_back();
  return summary.empty() ? "(an empty failure summary)" : summary;
}

// Writes the header, the steps with times and exit codes, the log and notes, then the findings,
// the installation's changes by group and the result line; lists print in the order
// AnalyseRoundTrip left them.
std::string RenderVerifyText(const VerifyResult& r) {
  std::string out = "brevandor-build verify " + r.installer + "\n";
  if (!r.upgrade_from.empty()) out += "  upgrading from " + r.upgrade_from + "\n";
  out += "  mode " + r.mode + ", under Wine " + (r.wine_version.empty() ? std::string("?") : r.wine_version) + "\n\n";
  out += "Steps\n";
  for (const StepResult& s : r.steps) {
    char line[256];
    // Names are padded to 30 columns and times right-aligned in 8; snprintf cuts a longer line to
    // the 255 characters the buffer holds.
    std::snprintf(line, sizeof line, "  %-30s %8s", s.name.c_str(), Seconds(s.seconds).c_str());
    out += line;
    if (s.has_exit_code) out += "   exit code " + std::to_string(s.exit_code);
    if (!s.note.empty()) out += "   " + s.note;
    out += "\n";
  }
  out += "\n";
  if (!r.uninstall_key.empty()) out += "Uninstall key: " + r.uninstall_key + "\n";
  if (!r.uninstall_command.empty()) out += "Uninstalled with: " + r.uninstall_command + "\n";
  if (r.install_log.empty()) {
    out += "Install log: none found\n";
  } else {
    out += "Install log: " + r.install_log + "\n";
    if (r.failure_summary.empty()) {
      out += "  no failure summary\n";
    } else {
      out += "  failure summary:\n";
      // Each summary line is indented under its heading and loses a trailing '\r', so CRLF
      // summaries print one line per line.
      size_t pos = 0;
      while (pos < r.failure_summary.size()) {
        size_t end = r.failure_summary.find('\n', pos);
        if (end == std::string::npos) end = r.failure_summary.size();
        std::string line = r.failure_summary.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out += "    " + line + "\n";
        pos = end + 1;
      }
    }
  }
  for (const std::string& n : r.notes) out += "Note: " + n + "\n";
  if (!r.error.empty()) out += "\nCould not finish: " + r.error + "\n";
  out += "\n";

  auto findings = [&](const char* title, const std::vector<Change>& list, const char* none) {
    out += std::string(title) + " (" + std::to_string(list.size()) + ")\n";
    if (list.empty()) out += std::string("  ") + none + "\n";
    for (const Change& c : list) {
      out += "  " + std::string(KindWord(c.kind)) + " " + ItemName(c) + "\n";
      out += "      " + c.verdict + "\n";
      if (!c.before.empty()) out += "      was: " + c.before + "\n";
      if (!c.after.empty()) out += "      now: " + c.after + "\n";
      out += "      record: " + c.record + "\n";
    }
    out += "\n";
  };
  // After an error, the finding sections appear only when they have something in them.
  if (r.error.empty() || !r.leftovers.empty() || !r.losses.empty()) {
    findings("Data loss: removed or changed by the uninstaller, not added by the installation", r.losses, "none");
    findings("Left after uninstalling", r.leftovers, "nothing");
    if (!r.held.empty()) findings("Recorded folders kept because leftovers are in them", r.held, "");
  }

  out += "What the installation changed\n";
  struct Group {
    const char* title;
    bool (*pick)(const Change&);
  };
  // Only registry items get a category, and Category gives at most one word, so each change lands
  // in exactly one group: file items by kind, categorised registry items by category, and the rest
  // as plain keys or values.
  const Group groups[] = {
      {"folders", [](const Change& c) { return c.kind == ItemKind::kFolder; }},
      {"files", [](const Change& c) { return c.kind == ItemKind::kFile; }},
      {"shortcuts", [](const Change& c) { return c.kind == ItemKind::kShortcut; }},
      {"associations", [](const Change& c) { return c.category == "association"; }},
      {"COM registrations", [](const Change& c) { return c.category == "COM registration"; }},
      {"services", [](const Change& c) { return c.category == "service"; }},
      {"registry keys", [](const Change& c) { return c.kind == ItemKind::kKey && c.category.empty(); }},
      {"registry values", [](const Change& c) { return c.kind == ItemKind::kValue && c.category.empty(); }},
  };
  for (const Group& g : groups) {
    std::vector<const Change*> picked;
    for (const Change& c : r.added)
      if (g.pick(c)) picked.push_back(&c);
    out += "  " + std::string(g.title) + " (" + std::to_string(picked.size()) + ")\n";
    for (const Change* c : picked) {
      // '+' means added, '-' removed and '~' changed. Removed items show their before text, others
      // their after text, and folders show none. Keys in a category group are prefixed "key "
      // because those groups mix keys and values.
      out += "    " + std::string(c->state == ChangeState::kAdded ? "+ " : c->state == ChangeState::kRemoved ? "- " : "~ ");
      if (c->kind == ItemKind::kKey && !c->category.empty()) out += "key ";
      out += ItemName(*c);
      const std::string& what = c->state == ChangeState::kRemoved ? c->before : c->after;
      if (!what.empty() && c->kind != ItemKind::kFolder) out += " = " + what;
      out += "\n";
    }
  }
  // Only the count is printed here; the JSON form lists each ignored change with its reason.
  if (!r.ignored.empty())
    out += "\nIgnored as Wine's own changes: " + std::to_string(r.ignored.size()) + " (listed with --json)\n";
  if (!r.prefix_kept.empty()) out += "\nThe prefix is kept in " + r.prefix_kept + "\n";
  out += "\nResult: ";
  // Any status other than 0 or 1 reads as could not verify.
  if (r.exit_status == 0)
    out += "nothing left, nothing lost (exit 0)\n";
  else if (r.exit_status == 1)
    out += std::to_string(r.losses.size()) + " lost, " + std::to_string(r.leftovers.size()) + " left (exit 1)\n";
  else
    out += "could not verify (exit 2)\n";
  return out;
}

// Carries the same data as the text form, plus the ignored list, the record of each finding, and
// seconds to three decimals. Empty upgrade_from, install_log and failure_summary become null,
// while uninstall_key and uninstall_command stay empty strings.
std::string RenderVerifyJson(const VerifyResult& r) {
  std::string out = "{\n";
  out += "  \"installer\": " + JsonString(r.installer) + ",\n";
  out += "  \"upgrade_from\": " + (r.upgrade_from.empty() ? std::string("null") : JsonString(r.upgrade_from)) + ",\n";
  out += "  \"mode\": " + JsonString(r.mode) + ",\n";
  out += "  \"wine_version\": " + JsonString(r.wine_version) + ",\n";
  out += "  \"exit_status\": " + std::to_string(r.exit_status) + ",\n";
  out += "  \"result\": " +
         JsonString(r.exit_status == 0 ? "clean" : r.exit_status == 1 ? "findings" : "could not verify") + ",\n";
  if (!r.error.empty()) out += "  \"error\": " + JsonString(r.error) + ",\n";
  out += "  \"steps\": [";
  for (size_t i = 0; i < r.steps.size(); ++i) {
    const StepResult& s = r.steps[i];
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", s.seconds);
    out += std::string(i ? "," : "") + "\n    {\"name\": " + JsonString(s.name) + ", \"seconds\": " + seconds;
    if (s.has_exit_code) out += ", \"exit_code\": " + std::to_string(s.exit_code);
    if (!s.note.empty()) out += ", \"note\": " + JsonString(s.note);
    out += "}";
  }
  // With no steps the bracket closes on the same line as it opened; otherwise each step and the
  // closing bracket get their own lines.
  out += r.steps.empty() ? "],\n" : "\n  ],\n";
  out += "  \"uninstall_key\": " + JsonString(r.uninstall_key) + ",\n";
  out += "  \"uninstall_command\": " + JsonString(r.uninstall_command) + ",\n";
  out += "  \"install_log\": " + (r.install_log.empty() ? std::string("null") : JsonString(r.install_log)) + ",\n";
  out += "  \"failure_summary\": " + (r.failure_summary.empty() ? std::string("null") : JsonString(r.failure_summary)) + ",\n";
  out += "  \"notes\": [";
  for (size_t i = 0; i < r.notes.size(); ++i) out += (i ? ", " : "") + JsonString(r.notes[i]);
  out += "],\n";
  out += "  \"data_loss\": " + JsonList(r.losses, true, "  ") + ",\n";
  out += "  \"leftovers\": " + JsonList(r.leftovers, true, "  ") + ",\n";
  out += "  \"held_by_leftovers\": " + JsonList(r.held, true, "  ") + ",\n";
  // The installation's changes are written without a record field, since FindRecord is never run
  // on them.
  out += "  \"installation\": " + JsonList(r.added, false, "  ") + ",\n";
  out += "  \"ignored\": " + JsonList(r.ignored, true, "  ") + "\n";
  // The ignored line was written without a comma; popping its newline lets a comma be appended, so
  // the object stays valid JSON.
  if (!r.prefix_kept.empty()) {
    out.pop_back();
    out += ",\n  \"prefix_kept\": " + JsonString(r.prefix_kept) + "\n";
  }
  return out + "}\n";
}

}  // namespace bv
