/*
 * Builds, checks, parses and rewrites the uninstall data file "Uninstall.DAT": a body of recorded
 * path lines followed by bracketed sections. Path lines accumulate in a process-wide list through
 * RecordPathLine, and section contents in the process-wide UninstallData from UninstallSections.
 * WriteUninstallData composes both and replaces the file. LoadUninstallData reads the file,
 * rejects what IsGenuineUninstallData refuses, parses the rest into UninstallSections and makes
 * its [Strings] the localised-string table. RewriteUninstallData writes what is left after an
 * uninstall, and the window-pattern helpers match AutoClose rules.
 */
#include "install/records/uninstall_data.h"

#include <algorithm>
#include <unordered_set>

#include "core/text_format.h"
#include "core/text_forms.h"
#include "install/records/record_context.h"
#include "install/records/record_file.h"
#include "install/run/settings.h"

namespace bv {

// The texts the uninstaller needs: RecordUninstallerTexts stores each of these ids, and
// IsGenuineUninstallData requires each one.
const int kUninstallerTextIds[32] = {10, 15, 20, 30, 34, 35, 49, 53, 55, 56, 57, 58, 59, 65, 67, 68,
                                     69, 70, 71, 74, 79, 80, 99, 100, 101, 104, 107, 108, 109, 110, 111, 115};

namespace {

// The order must match the Section enum; index 0 is [Strings], which BeginsWithOtherHeader skips.
const char* const kSectionHeaders[] = {"[Strings]", "[AutoClose]", "[Associations]", "[Firewall]",
                                       "[INF]",     "[MSI]",       "[Registry2]",    "[ConditionalDelete]"};
// kBody is the state before the first header.
enum Section { kBody = -1, kStrings, kAutoClose, kAssociations, kFirewall, kInf, kMsi, kRegistry2, kConditionalDelete };

// `text` is the body as CR LF lines; `folders` holds the keys of kind-1 lines already recorded.
struct FileListState {
  std::string text;
  std::unordered_set<String> folders;
};

FileListState& ListState() {
  static FileListState state;
  return state;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view TrimEnd(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal number with an optional sign, as far as it goes; commas are skipped when
// `skip_commas` is set. Values beyond the int range are clamped.
int ParseNumber(std::string_view s, bool skip_commas) {
  // Digits stop adding once v reaches 2^31, so long numbers cannot overflow before the clamp;
  // "1,000" gives 1000 with skip_commas and 1 without.
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] == ',' && skip_commas) continue;
    if (s[i] < '0' || s[i] > '9') break;
    if (v < 0x80000000LL) v = v * 10 + (s[i] - '0');
  }
  if (negative) v = -v;
  if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
  if (v < -0x7FFFFFFFLL - 1) v = -0x7FFFFFFFLL - 1;
  return static_cast<int>(v);
}

// Prints the byte as signed, e.g. 200 becomes "-56"; the parser's uint8_t cast turns -56 back into
// 200.
std::string SignedByte(uint8_t b) { return Format8("%d", static_cast<int>(static_cast<int8_t>(b))); }

// One line of the file: its text and the text with its line end, as they stand.
struct RawLine {
  std::string_view text;
  std::string_view with_end;
};

// A line ends at CR, LF, CR LF or LF CR; the last line needs no line end.
std::vector<RawLine> SplitLines(std::string_view bytes) {
  // "a\r\nb\n\rc" gives "a", "b", "c"; "\r\r" gives two empty lines, since a CR pairs only with
  // LF; a final line end adds no extra empty line.
  std::vector<RawLine> lines;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t start = i;
    while (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n') ++i;
    size_t text_end = i;
    if (i < bytes.size()) {
      char first = bytes[i++];
      char pair = first == '\r' ? '\n' : '\r';
      if (i < bytes.size() && bytes[i] == pair) ++i;
    }
    lines.push_back({bytes.substr(start, text_end - start), bytes.substr(start, i - start)});
  }
  return lines;
}

int HeaderIndex(std::string_view trimmed) {
  for (int k = 0; k < 8; ++k)
    if (trimmed == kSectionHeaders[k]) return k;
  // -2 is "not a header", distinct from kBody (-1).
  return -2;
}

// Compares the untrimmed line start; starting at 1 means a "[Strings]" line does not end a string
// text.
bool BeginsWithOtherHeader(std::string_view raw) {
  for (int k = 1; k < 8; ++k)
    if (raw.substr(0, std::string_view(kSectionHeaders[k]).size()) == kSectionHeaders[k]) return true;
  return false;
}

void AppendSection(std::string& out, const char* header) {
  out += "\r\n\r\n";
  out += header;
  out += "\r\n";
}

void AppendLine(std::string& out, std::string_view line) {
  out += line;
  // A line that already ends in CR or LF is kept as it is; an empty line still gets CR LF.
  if (line.empty() || (line.back() != '\n' && line.back() != '\r')) out += "\r\n";
}

}  // namespace

// Upper-cases a-z and the Latin-1 letters 0xE0 to 0xFE (except 0xF7) by subtracting 0x20, and maps
// 0xFF to U+0178, so folder paths differing only in these cases share a key.
String FolderSetKey(std::string_view path8) {
  String key = DecodePath(path8);
  for (char16_t& c : key) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
    else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) c = static_cast<char16_t>(c - 0x20);
    else if (c == 0xFF) c = 0x178;
  }
  return key;
}

const std::string& UninstallFileList() { return ListState().text; }

bool RecordPathLine(std::string_view text, int kind) {
  FileListState& s = ListState();
  // A kind-1 line whose folder key was seen before is dropped and returns false; kinds 1 to 4 get
  // a prefix, while 0 and other values get none.
  if (kind == 1 && !s.folders.insert(FolderSetKey(text)).second) return false;
  static const char* const kPrefixes[] = {"", "~", "!", "^", "*"};
  if (kind >= 1 && kind <= 4) s.text += kPrefixes[kind];
  s.text += text;
  s.text += "\r\n";
  return true;
}

bool RecordWidePath(StringView text, int kind) {
  // Kind 2 text is stored as UTF-8, every other kind in the encoded 8-bit path form.
  return RecordPathLine(kind == 2 ? ToUtf8(text) : EncodePath(text), kind);
}

// Merges the body of an earlier file into the current list, skipping lines already present,
// including repeats inside the earlier body; the prefix is turned back into the kind, so
// RecordPathLine restores it and kind 1 still goes through the folder check.
void KeepEarlierRecords(std::string_view earlier) {
  // Lines compare as the uninstaller matches paths: without regard to ASCII case.
  auto key = [](std::string_view line) {
    std::string k(line);
    for (char& c : k)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return k;
  };
  std::unordered_set<std::string> have;
  const std::string& list = UninstallFileList();
  // Splits the current list on CR LF to seed the set of known lines.
  for (size_t pos = 0; pos < list.size();) {
    size_t end = list.find("\r\n", pos);
    if (end == std::string::npos) end = list.size();
    have.insert(key(std::string_view(list).substr(pos, end - pos)));
    pos = end + 2;
  }
  for (const std::string& line : ParseUninstallData(earlier).body) {
    if (line.empty() || !have.insert(key(line)).second) continue;
    switch (line[0]) {
      case '~': RecordPathLine(std::string_view(line).substr(1), 1); break;
      case '!': RecordPathLine(std::string_view(line).substr(1), 2); break;
      case '^': RecordPathLine(std::string_view(line).substr(1), 3); break;
      case '*': RecordPathLine(std::string_view(line).substr(1), 4); break;
      default: RecordPathLine(line, 0);
    }
  }
}

void ClearUninstallList() {
  ListState().text.clear();
  ListState().folders.clear();
}

std::string InfLine(StringView driver_path) { return EncodePath(driver_path); }

std::string MsiLine(StringView package_path, int option) {
  // Quoted encoded path, a comma, then the option in decimal; ParseMsiLine reads it back.
  return "\"" + EncodePath(package_path) + "\"," + Format8("%d", option);
}

bool ParseMsiLine(std::string_view line, String& package_path, int& option) {
  // At the last comma: a package path may itself hold commas, the option number cannot.
  size_t comma = line.rfind(',');
  if (comma == std::string_view::npos) return false;
  std::string_view number = Trim(line.substr(comma + 1));
  if (number.empty()) return false;
  // A sign is allowed only as the first character of the option.
  for (size_t i = 0; i < number.size(); ++i)
    if (!(number[i] >= '0' && number[i] <= '9') && !(i == 0 && (number[i] == '-' || number[i] == '+'))) return false;
  std::string path;
  // Every quote in the path part is removed; e.g. "\"C:\\x,y.msi\",2" gives the path C:\x,y.msi
  // and option 2.
  for (char c : Trim(line.substr(0, comma)))
    if (c != '"') path.push_back(c);
  package_path = DecodePath(path);
  option = ParseNumber(number, false);
  return true;
}

// Drops blank lines and lines whose fourth ';' field starts with '1'; "a;b;c;1" is dropped, while
// "a;b;c;0" and "a;b" are kept with their own line ends.
std::vector<std::string> FirewallLinesForUninstall(std::string_view definitions) {
  std::vector<std::string> kept;
  for (const RawLine& line : SplitLines(definitions)) {
    if (Trim(line.text).empty()) continue;
    // The fourth field: after the third ";".
    size_t at = 0;
    int seps = 0;
    for (; at < line.text.size() && seps < 3; ++at)
      if (line.text[at] == ';') ++seps;
    bool stays = seps == 3 && at < line.text.size() && line.text[at] == '1';
    if (!stays) kept.emplace_back(line.with_end);
  }
  return kept;
}

std::string ComposeUninstallData(std::string_view file_list, const UninstallData& d) {
  std::string out(file_list);
  // The [Strings] section is always written, even when there are no texts, and the product title
  // line always comes last in it.
  AppendSection(out, "[Strings]");
  for (const LocalizedText& s : d.strings) {
    out += "~" + Format8("%d", s.id) + "\r\n";
    out += ToUtf8(s.text);
    out += "\r\n";
  }
  out += "~999\r\n";
  out += ToUtf8(d.product_title);
  out += "\r\n";

  if (!d.auto_close.empty()) {
    AppendSection(out, "[AutoClose]");
    for (const AutoCloseRule& r : d.auto_close)
      out += WriteCsvLine({ToUtf8(r.class_pattern), ToUtf8(r.title_pattern), r.prompt, Format8("%d", r.method)});
  }
  if (!d.associations.empty()) {
    AppendSection(out, "[Associations]");
    for (const AssociationRecord& a : d.associations)
      out += a.extension + "~!~" + a.prog_id + "~!~" + a.verb + "~!~" + EncodePath(a.icon) + "\r\n";
  }
  if (!d.firewall_lines.empty()) {
    AppendSection(out, "[Firewall]");
    for (const std::string& l : d.firewall_lines) AppendLine(out, l);
  }
  if (!d.inf_lines.empty()) {
    AppendSection(out, "[INF]");
    for (const std::string& l : d.inf_lines) AppendLine(out, l);
  }
  if (!d.msi_lines.empty()) {
    AppendSection(out, "[MSI]");
    for (const std::string& l : d.msi_lines) AppendLine(out, l);
  }
  if (!d.registry2.empty()) {
    AppendSection(out, "[Registry2]");
    out += d.registry2;
  }
  bool any_uninstall_rule = false;
  // Only deletions with flag bit 8 are written, and the section appears only when at least one has
  // it.
  for (const FileDeletion& f : d.conditional_deletes) any_uninstall_rule |= (f.flags & 8) != 0;
  if (any_uninstall_rule) {
    AppendSection(out, "[ConditionalDelete]");
    for (const FileDeletion& f : d.conditional_deletes)
      if (f.flags & 8) out += WriteCsvLine({f.pattern, SignedByte(f.kind), f.value, SignedByte(f.flags)});
  }
  return out;
}

UninstallData ParseUninstallData(std::string_view bytes) {
  UninstallData d;
  const std::vector<RawLine> lines = SplitLines(bytes);
  // Lines before the first header form the body; in every section, lines that fail the section's
  // format are dropped without notice.
  int section = kBody;
  size_t i = 0;
  while (i < lines.size()) {
    std::string_view line = Trim(lines[i].text);
    int header = HeaderIndex(line);
    if (header >= 0) {
      section = header;
      ++i;
      continue;
    }
    if (line.empty()) {  // blank lines carry no meaning
      ++i;
      continue;
    }
    switch (section) {
      case kBody: d.body.emplace_back(line); break;
      case kStrings: {
        if (line[0] != '~') break;
        int id = ParseNumber(line.substr(1), true);
        // For ids outside 1 to 1000 this line is skipped, and the text lines after it are read as
        // ordinary lines, where lines without "~" are ignored.
        if (id < 1 || id > 1000) break;
        // The text runs over the following lines up to the next "~" line or section.
        size_t j = i + 1;
        std::string text;
        for (; j < lines.size(); ++j) {
          std::string_view raw = lines[j].text;
          // The untrimmed text decides where a string ends.
          if ((!raw.empty() && raw[0] == '~') || BeginsWithOtherHeader(raw)) break;
          text += lines[j].with_end;
        }
        // Trailing blanks and the final line end are trimmed; inner line ends stay in the text.
        String decoded = FromUtf8(TrimEnd(text));
        if (id == kProductTitleId) d.product_title = decoded;
        else d.strings.push_back({id, decoded});
        i = j;  // the stopping line is read again
        continue;
      }
      case kAutoClose: {
        std::vector<std::string> f = ReadCsvLine(line);
        if (f.size() != 4) break;
        AutoCloseRule r;
        r.class_pattern = FromUtf8(f[0]);
        r.title_pattern = FromUtf8(f[1]);
        r.prompt = f[2];
        r.method = ParseNumber(f[3], false);
        // Method 2 gives phase mask 4; any other method gives 2.
        r.phase_mask = r.method == 2 ? 4 : 2;
        d.auto_close.push_back(std::move(r));
        break;
      }
      case kAssociations: {
        std::string_view fields[4];
        std::string_view rest = line;
        int n = 0;
        // At most three "~!~" splits, so the fourth field keeps any later separators; the icon
        // field is optional, but the first three fields must not be blank.
        for (; n < 3; ++n) {
          size_t sep = rest.find("~!~");
          if (sep == std::string_view::npos) break;
          fields[n] = rest.substr(0, sep);
          rest.remove_prefix(sep + 3);
        }
        fields[n] = rest;
        if (n < 2 || Trim(fields[0]).empty() || Trim(fields[1]).empty() || Trim(fields[2]).empty()) break;
        d.associations.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                                  n == 3 ? DecodePath(fields[3]) : String()});
        break;
      }
      case kFirewall: d.firewall_lines.emplace_back(line); break;
      case kInf: d.inf_lines.emplace_back(line); break;
      case kMsi: d.msi_lines.emplace_back(line); break;
      case kRegistry2:
        // Registry2 lines are stored trimmed and rejoined with CR LF.
        d.registry2 += line;
        d.registry2 += "\r\n";
        break;
      case kConditionalDelete: {
        std::vector<std::string> f = ReadCsvLine(line);
        if (f.size() != 4) break;
        d.conditional_deletes.push_back({f[0], static_cast<uint8_t>(ParseNumber(f[1], false)), f[2],
                                         static_cast<uint8_t>(ParseNumber(f[3], false))});
        break;
      }
    }
    ++i;
  }
  return d;
}

UninstallData& UninstallSections() {
  static UninstallData data;
  return data;
}

void RecordUninstallerTexts(const String& display_title) {
  UninstallData& d = UninstallSections();
  d.strings.clear();
  // Replaces all texts with the fixed ids, in their listed order.
  for (int id : kUninstallerTextIds) d.strings.push_back({id, LocalizedString(id)});
  String title = LocalizedString(114);
  // When localised string 114 is not empty, it overrides the display title.
  d.product_title = title.empty() ? display_title : title;
}

String UninstallDataPath() { return JoinPath(UninstallerFolder(), u"Uninstall.DAT"); }

bool WriteUninstallData() {
  return StatusIsSuccess(WriteWholeFile(UninstallDataPath(), ComposeUninstallData(UninstallFileList(), UninstallSections())));
}

String RecordWriteFailureText(const String& path, uint32_t last_error, StringView system_text) {
  String text = LocalizedString(31) + u" " + path + u"\r\n";
  // The code line appears only for a nonzero error, and it ends with a blank line.
  if (last_error != 0) text += u"Code " + FromUInt(last_error) + u": " + String(system_text) + u"\r\n\r\n";
  return text;
}

namespace {
// The texts of [Strings] become the localised-string table: one language, ids as loaded.
void UseLoadedTexts(const UninstallData& d) {
  InstallSettings& s = Settings();
  size_t count = 0;
  // The table is sized to the largest id + 1; e.g. ids 10 and 115 give 116 entries, and the
  // missing ids stay empty.
  for (const LocalizedText& t : d.strings) count = std::max<size_t>(count, static_cast<size_t>(t.id) + 1);
  s.languages.assign(1, u"");
  s.current_language = 0;
  s.string_count = count;
  s.strings.assign(count, String());
  for (const LocalizedText& t : d.strings) s.strings[static_cast<size_t>(t.id)] = t.text;
}
}  // namespace

namespace {
// Accepts an optional leading '|', then a drive letter, colon and backslash, or two backslashes
// followed by something other than a backslash.
bool IsDriveOrUncPath(std::string_view p) {
  if (!p.empty() && p[0] == '|') p.remove_prefix(1);
  if (p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' && p[2] == '\\')
    return true;
  return p.size() >= 3 && p[0] == '\\' && p[1] == '\\' && p[2] != '\\';
}
}  // namespace

// Besides the CR LF ending and the absence of NUL bytes, this requires exactly one [Strings]
// section holding the title id and every id in kUninstallerTextIds; ids count only from "~" lines
// of at most four digits.
bool IsGenuineUninstallData(std::string_view bytes) {
  // Every line our writer makes ends with CR LF: a file cut short ends elsewhere.
  if (bytes.size() < 2 || bytes.substr(bytes.size() - 2) != "\r\n") return false;
  if (bytes.find('\0') != std::string_view::npos) return false;
  bool in_body = true, in_strings = false, seen_strings = false;
  std::unordered_set<int> ids;
  for (const RawLine& raw : SplitLines(bytes)) {
    std::string_view line = Trim(raw.text);
    int header = HeaderIndex(line);
    if (header >= 0) {
      in_body = false;
      in_strings = header == kStrings;
      if (in_strings && seen_strings) return false;  // one [Strings] section only
      seen_strings |= in_strings;
      continue;
    }
    if (line.empty()) continue;
    if (in_body) {
      // A body line is a path or a registry item; anything else is not ours.
      char kind = line[0];
      if (kind == '~') {
        if (!IsDriveOrUncPath(line.substr(1))) return false;
      } else if (kind == '!' || kind == '^' || kind == '*') {
        // '!', '^' and '*' lines need at least three characters, prefix included.
        if (line.size() < 3) return false;
      } else if (!IsDriveOrUncPath(line)) {
        return false;
      }
    } else if (in_strings && raw.text.size() > 1 && raw.text[0] == '~') {
      std::string_view number = raw.text.substr(1);
      bool digits = !number.empty();
      for (char c : number) digits &= c >= '0' && c <= '9';
      if (digits && number.size() <= 4) ids.insert(ParseNumber(number, false));
    }
  }
  if (!seen_strings || !ids.count(kProductTitleId)) return false;
  for (int id : kUninstallerTextIds)
    if (!ids.count(id)) return false;
  return true;
}

bool LoadUninstallData(int& status) {
  std::string bytes;
  if (!ReadWholeFile(UninstallDataPath(), bytes, status)) return false;
  if (!IsGenuineUninstallData(bytes)) {
    status = kFileCorrupted;
    return false;
  }
  // Replaces all section data with what the file holds.
  UninstallSections() = ParseUninstallData(bytes);
  UseLoadedTexts(UninstallSections());
  return true;
}

String UninstallDataLoadFailureText(StringView product, StringView path, int status) {
  return u"The uninstall information for " + String(product) + u" could not be loaded.\r\n\r\nFilepath: " +
         String(path) + u"\r\nCode " + FromInt(status) + u": " + FromAscii(StatusText(status));
}

bool RewriteUninstallData(const std::vector<std::string>& remaining_lines,
                          const std::vector<std::string>& failed_msi_lines) {
  UninstallData& d = UninstallSections();
  // The firewall and driver steps run after the rewrite, and their failures are not
  // recorded: the file goes without their lines, but the steps still work off them.
  std::vector<std::string> firewall_lines = std::move(d.firewall_lines);
  std::vector<std::string> inf_lines = std::move(d.inf_lines);
  // Associations are cleared for good; firewall and driver lines are put back after the write.
  d.associations.clear();
  d.firewall_lines.clear();
  d.inf_lines.clear();
  d.msi_lines = failed_msi_lines;
  // The list is cleared before and after the write, so the file gets only remaining_lines,
  // recorded as kind 0 with any prefixes they already carry.
  ClearUninstallList();
  for (const std::string& line : remaining_lines) RecordPathLine(line, 0);
  bool ok = WriteUninstallData();
  ClearUninstallList();
  d.firewall_lines = std::move(firewall_lines);
  d.inf_lines = std::move(inf_lines);
  return ok;
}

AutoCloseRule ToAutoCloseRule(const AutoCloseRecord& record) {
  return {record.pattern1, record.pattern2, record.prompt, static_cast<int>(record.method), record.phase_mask};
}

void RecordAutoCloseRules(const std::vector<AutoCloseRecord>& records) {
  std::vector<AutoCloseRule>& rules = UninstallSections().auto_close;
  rules.clear();
  for (const AutoCloseRecord& r : records) rules.push_back(ToAutoCloseRule(r));
}

bool WindowPatternMatches(StringView pattern, StringView text) {
  // A leading "*" means "contains the rest", and a lone "*" matches nothing; otherwise the match
  // is exact and case-sensitive.
  if (!pattern.empty() && pattern[0] == u'*') {
    if (pattern.size() == 1) return false;
    return text.find(pattern.substr(1)) != StringView::npos;
  }
  return pattern == text;
}

bool WindowMatchesRule(const AutoCloseRule& rule, const String* class_name, StringView title) {
  // A rule with both patterns empty matches no window; a null class_name skips the class check.
  if (rule.class_pattern.empty() && rule.title_pattern.empty()) return false;
  if (!rule.class_pattern.empty() && class_name && !WindowPatternMatches(rule.class_pattern, *class_name)) return false;
  if (!rule.title_pattern.empty() && !WindowPatternMatches(rule.title_pattern, title)) return false;
  return true;
}

}  // namespace bv
