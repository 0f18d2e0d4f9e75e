// The files and archive part of a project file:
//
//   [archive]
//   block-size = 4194304        # bytes of a decoded block (or "4 MiB", "512 KiB")
//   dictionary-size = "4 MiB"   # the xz dictionary's upper limit (the installer allocates it)
//   compression-level = 6       # xz preset 0..9 (default: the installer's level)
//   extreme = false             # xz's slower, slightly smaller variant
//   compress = true             # ProductFlags bit 0x20
//   placement = "section"       # or "file": the engine reads the archive from the file
//   date = "2024-05-01 12:00:00"  # one date for every file (reproducible builds)
//
//   [[files]]
//   source = "bin/**/*.dll"     # file, folder (recursive) or pattern; relative to the project
//   ...                         # see docs/project-file.md
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "builder/project.h"
#include "builder/project_archive.h"
#include "builder/project_reader.h"
#include "core/codepage.h"
#include "core/text_forms.h"
#include "install/system/font_names.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

using Date = std::array<uint32_t, 6>;

// The index of a name is the kind number stored in the record, so "font" is 4, "package" 11 and
// "applet" 12. The two empty names keep indexes 2 and 3 unused, because ReadFileEntry refuses a
// kind that matches an empty name.
const std::vector<std::string> kKindNames = {"install", "shared",     "",           "",
                                             "font",    "startup",    "system",     "com-server",
                                             "type-library", "always-overwrite", "driver", "package",
                                             "applet"};
// Paired by index with kReplaceBits: the chosen name's index picks the bits ORed into the record's
// flags. For example, "existing-only" is index 2 and sets 0x08. The default index 0, "normal",
// adds nothing.
const std::vector<std::string> kReplaceNames = {"normal", "never", "existing-only", "missing-only", "not-if-newer"};
const uint32_t kReplaceBits[] = {0x00, 0x04, 0x08, 0x0C, 0x10};

// Accepts a bare date (three fields read, time 00:00:00) or a date with time (seven fields read).
// A date followed by a separator but no full time is refused. Between date and time only a blank
// or 'T' is allowed. Seconds may reach 60.
bool ParseDateText(const std::string& text, Date& out) {
  unsigned y, mo, d, h = 0, mi = 0, s = 0;
  char sep = ' ';
  int n = std::sscanf(text.c_str(), "%4u-%2u-%2u%c%2u:%2u:%2u", &y, &mo, &d, &sep, &h, &mi, &s);
  if (n != 3 && n != 7) return false;
  if (n == 7 && sep != ' ' && sep != 'T') return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return false;
  out = {y, mo, d, h, mi, s};
  return true;
}

// A date key: "yyyy-mm-dd HH:MM:SS" text or a TOML date(-time).
bool ReadDate(ProjectSection& t, const std::string& key, Date& out) {
  // A TOML date-time gives all six fields, and a TOML date gives midnight. A text goes through
  // ParseDateText. Any other value, or unreadable text, throws through Fail, so the function
  // returns false only when the key is absent.
  const toml::node* n = t.Node(key);
  if (!n) return false;
  if (const auto* dt = n->as_date_time()) {
    const toml::date_time& v = dt->get();
    out = {v.date.year, v.date.month, v.date.day, v.time.hour, v.time.minute, v.time.second};
    return true;
  }
  if (const auto* d = n->as_date()) {
    out = {d->get().year, d->get().month, d->get().day, 0, 0, 0};
    return true;
  }
  if (n->is_string() && ParseDateText(n->as_string()->get(), out)) return true;
  t.Fail(key, "expected a date such as \"2024-05-01 12:00:00\"");
}

// tm_year counts from 1900 and tm_mon from 0, hence the offsets. The result of gmtime or localtime
// is dereferenced and copied at once into tm.
Date FromTimeT(std::time_t t, bool utc) {
  std::tm tm = *(utc ? std::gmtime(&t) : std::localtime(&t));
  return {static_cast<uint32_t>(tm.tm_year + 1900), static_cast<uint32_t>(tm.tm_mon + 1),
          static_cast<uint32_t>(tm.tm_mday), static_cast<uint32_t>(tm.tm_hour), static_cast<uint32_t>(tm.tm_min),
          static_cast<uint32_t>(tm.tm_sec)};
}

// The file's modification time as a local date, the engine's convention for stored dates.
Date FileDate(const std::string& path) {
  // If the time cannot be read, for example because the file is gone, the result is an all-zero
  // date rather than an error.
  std::error_code ec;
  fs::file_time_type ft = fs::last_write_time(fs::u8path(path), ec);
  if (ec) return {};
  // file_clock and system_clock may count from different epochs. So the time is first converted to
  // system time, cast to system_clock's duration, and then turned into time_t.
  auto sys = std::chrono::file_clock::to_sys(ft);
  return FromTimeT(std::chrono::system_clock::to_time_t(
                       std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys)),
                   false);
}

// A size in bytes: a number, or a text such as "4 MiB" or "512 KiB"; `range` is how the
// error names the limits.
bool ReadByteSize(ProjectSection& t, const char* key, int64_t low, int64_t high, const char* range, size_t& out) {
  // An integer is taken as bytes. A text is a number followed by an optional unit, with blanks
  // allowed before the unit. For example, "4 MiB" gives 4 * 1048576 = 4194304, and "1.5 KiB" gives
  // 1536. Only B, KiB and MiB are known. Another unit, or a text with no leading number, fails.
  const toml::node* n = t.Node(key);
  if (!n) return false;
  int64_t value = 0;
  if (const auto* i = n->as_integer()) {
    value = i->get();
  } else if (n->is_string()) {
    std::string text = n->as_string()->get();
    char* end = nullptr;
    double number = std::strtod(text.c_str(), &end);
    std::string unit = end ? end : "";
    unit.erase(0, unit.find_first_not_of(' '));
    double scale = unit.empty() || unit == "B" ? 1 : unit == "KiB" ? 1024 : unit == "MiB" ? 1048576 : -1;
    if (scale < 0 || end == text.c_str()) t.Fail(key, "expected bytes, or a size such as \"4 MiB\"");
    value = static_cast<int64_t>(number * scale);
  } else {
    t.Fail(key, "expected bytes, or a size such as \"4 MiB\"");
  }
  // The range is checked in bytes after scaling. So for block-size, "256 MiB" (268435456) is
  // exactly the upper limit and passes.
  if (value < low || value > high) t.Fail(key, std::string("must lie between ") + range);
  out = static_cast<size_t>(value);
  return true;
}

bool ReadBlockSize(ProjectSection& t, size_t& out) {
  return ReadByteSize(t, "block-size", 4096, 256 * 1048576, "4 KiB and 256 MiB", out);
}

// Returns 0xFFFFFFFF when the key is absent. Neither the integer form nor the list form can
// produce that value, since both stay within 16 bits. A list ORs one bit per name: ["read-only",
// "hidden"] gives 0x3, and an empty list gives 0. A non-text item reads as an empty name and
// fails.
uint32_t ReadAttributes(ProjectSection& t) {
  const toml::node* n = t.Node("attributes");
  if (!n) return 0xFFFFFFFF;  // leave the file's attributes as written
  if (const auto* i = n->as_integer()) {
    if (i->get() < 0 || i->get() > 0xFFFF) t.Fail("attributes", "expected attribute names or 0..65535");
    return static_cast<uint32_t>(i->get());
  }
  const auto* list = n->as_array();
  if (!list) t.Fail("attributes", "expected a list such as [\"read-only\", \"hidden\"]");
  uint32_t bits = 0;
  for (const toml::node& item : *list) {
    std::string name = item.is_string() ? item.as_string()->get() : "";
    if (name == "read-only") bits |= 0x1;
    else if (name == "hidden") bits |= 0x2;
    else if (name == "system") bits |= 0x4;
    else if (name == "archive") bits |= 0x20;
    else t.Fail("attributes", "unknown attribute \"" + name + "\" (read-only, hidden, system, archive)");
  }
  return bits;
}

// One [[files]] element: every file it matches, with the same settings.
void ReadFileEntry(ProjectSection& t, const std::string& base_dir, const Date* fixed_date,
                   std::vector<ArchiveEntry>& out) {
  // Every setting is read once into the prototype record, which is then copied into an entry for
  // each matched file. All files of one pattern therefore share kind, flags, attributes, texts and
  // date. Fail throws, so the lines below may rely on source being present.
  String source_wide;
  if (!t.Text("source", source_wide)) t.Fail("source", "missing: the file, folder or pattern to add");
  std::string source = ToUtf8(source_wide);
  ArchiveRecord proto;
  size_t kind = 0;
  // Without a kind key, kind stays 0, "install". A kind of "" would match an empty slot in
  // kKindNames and is refused here.
  if (t.Choice("kind", kKindNames, kind)) {
    if (kKindNames[kind].empty()) t.Fail("kind", "unknown kind");
  }
  proto.kind = static_cast<uint32_t>(kind);
  size_t rule = 0;
  t.Choice("replace", kReplaceNames, rule);
  proto.flags |= kReplaceBits[rule];
  bool flag = false;
  if (t.Bool("desktop-shortcut", flag) && flag) proto.flags |= kFileDesktopShortcut;
  // The comma expression resets flag to false before each read. Without it, an absent key would
  // leave flag holding the previous key's true value, and its bit would be set by mistake.
  if (t.Bool("start-menu-shortcut", (flag = false, flag)) && flag) proto.flags |= kFileStartMenuShortcut;
  if (t.Bool("permanent", (flag = false, flag)) && flag) proto.flags |= kFilePermanent;
  if (t.Bool("uninstall-folder", (flag = false, flag)) && flag) proto.flags |= kFileUninstallFolder;
  if (t.Bool("remove-package", (flag = false, flag)) && flag) {
    // Checks like this one compare against the kind read above, so they work whatever order the
    // keys have in the file.
    if (proto.kind != kKindPackage) t.Fail("remove-package", "only for kind = \"package\"");
    proto.flags |= kFilePackageRemoval;
  }
  proto.attributes = ReadAttributes(t);
  String text;
  if (t.Text("info", text)) proto.info = ToUtf8(text);
  t.Text("destination", proto.destination);
  t.Text("shortcut-icon", proto.shortcut_icon);
  if (!proto.HasShortcutIcon() && !proto.shortcut_icon.empty())
    t.Fail("shortcut-icon", "needs desktop-shortcut or start-menu-shortcut");
  // Shortcut arguments are stored as 8-bit Western text. Narrow fails when a character does not
  // survive the conversion.
  t.Narrow("shortcut-arguments", proto.shortcut_arguments, kCodePageWestern);
  if (t.Text("shortcut-start-in", text)) proto.start_in = EncodePath(text);
  // An applet's class identifier travels in the start-in field.
  if (t.Text("class-id", text)) {
    // class-id and shortcut-start-in share one field, so an applet may give only the class-id.
    // Only the length and the outer braces are checked: 36 characters between "{" and "}".
    if (proto.kind != kKindApplet) t.Fail("class-id", "only for kind = \"applet\"");
    if (!proto.start_in.empty()) t.Fail("class-id", "an applet has no shortcut-start-in");
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}')
      t.Fail("class-id", "expected a class identifier such as \"{8E2D4C6A-1B3F-4A5E-9C7D-0F1E2D3C4B5A}\"");
    proto.start_in = EncodePath(text);
  } else if (proto.kind == kKindApplet) {
    t.Fail("class-id", "missing: an applet needs its class identifier");
  }
  int64_t option = 0;
  // Limiting the value to 0..0xFFFFFFFF keeps the cast to uint32_t lossless.
  if (t.Int("package-option", option, 0, 0xFFFFFFFFll)) {
    if (proto.kind != kKindPackage) t.Fail("package-option", "only for kind = \"package\"");
    proto.package_option = static_cast<uint32_t>(option);
  }
  // date and name are read before any matching, so every key this element uses has been marked
  // read before Finish at the end.
  Date own_date{};
  bool has_own_date = ReadDate(t, "date", own_date);
  String name_override;
  bool renamed = t.Text("name", name_override);

  std::vector<MatchedFile> matched;
  std::string error;
  if (!MatchSources(base_dir, source, matched, error)) t.Fail("source", error);
  if (matched.empty()) t.Fail("source", "matches no file");
  // Renaming several files would give them all one stored name, so name requires exactly one
  // match.
  if (renamed && matched.size() != 1) t.Fail("name", "only for a source that is one file");
  for (const MatchedFile& m : matched) {
    ArchiveEntry e;
    e.record = proto;
    std::string name = renamed ? ToUtf8(name_override) : m.name;
    // Stored names use backslashes. For example, a matched name "sub/a.dll" is stored as
    // "sub\a.dll".
    std::replace(name.begin(), name.end(), '/', '\\');
    e.record.name = EncodePath(FromUtf8(name));
    // Precedence: the element's own date first, then the fixed date from [archive] or
    // SOURCE_DATE_EPOCH, then the file's modification time in local time.
    e.record.date = has_own_date ? own_date : fixed_date ? *fixed_date : FileDate(m.path);
    e.source_path = m.path;
    // Without an info key, files of the kinds from kKindStartup to kKindTypeLibrary are read whole
    // into memory, and their version resource fills info.
    if (e.record.info.empty() && e.record.kind >= kKindStartup && e.record.kind <= kKindTypeLibrary) {
      std::ifstream in(fs::u8path(m.path), std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      e.record.info = FileVersionOf(bytes);
    }
    if (e.record.info.empty() && e.record.kind == kKindFont) {
      // The Fonts key lists a font under the name its own name table gives.
      std::ifstream in(fs::u8path(m.path), std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      String display = FontDisplayName(bytes.data(), bytes.size());
      // A font whose display name cannot be read stops the build, unless the element gives info
      // explicitly.
      if (display.empty()) t.Fail("info", m.name + " is not a TrueType or OpenType font with a name: give its name");
      e.record.info = ToUtf8(display);
    }
    out.push_back(std::move(e));
  }
  // Finish comes last, after every getter above has marked its key, so only truly unknown keys of
  // the element are reported.
  t.Finish();
}

// Splits on both '/' and '\' and drops empty elements, so "a//b/" and "/a\b" both give {"a", "b"}.
// The loop runs until start passes size(), so the last element is taken too.
std::vector<std::string> SplitElements(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// A '*' tries every split point: it matches the rest of the pattern against each suffix of t, from
// the whole text down to empty. A '?' matches any one character. For example, with "*.dll" against
// "a.dll", the first try fails at 'a' against '.', and the suffix ".dll" then matches. A '*' never
// crosses a separator, since elements hold none.
bool ElementMatch(const char* p, const char* t) {
  for (; *p; ++p, ++t) {
    if (*p == '*') {
      for (const char* rest = t;; ++rest) {
        if (ElementMatch(p + 1, rest)) return true;
        if (!*rest) return false;
      }
    }
    if (!*t || (*p != '?' && *p != *t)) return false;
  }
  return *t == 0;
}

bool MatchElements(const std::vector<std::string>& p, size_t pi, const std::vector<std::string>& t, size_t ti) {
  if (pi == p.size()) return ti == t.size();
  if (p[pi] == "**") {
    for (size_t skip = ti; skip <= t.size(); ++skip)
      if (MatchElements(p, pi + 1, t, skip)) return true;
    return false;
  }
  return ti < t.size() && ElementMatch(p[pi].c_str(), t[ti].c_str()) && MatchElements(p, pi + 1, t, ti + 1);
}

// The generic form uses '/' separators on every platform. Its UTF-8 bytes are copied into a
// std::string.
std::string Utf8Of(const fs::path& p) {
  std::u8string s = p.generic_u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace

// Both sides are split the same way, so '/' and '\' are interchangeable and doubled separators are
// ignored.
bool GlobMatch(const std::string& pattern, const std::string& text) {
  return MatchElements(SplitElements(pattern), 0, SplitElements(text), 0);
}

bool MatchSources(const std::string& base_dir, const std::string& pattern, std::vector<MatchedFile>& out,
                  std::string& error) {
  out.clear();
  std::vector<std::string> parts = SplitElements(pattern);
  // A pattern is absolute when it starts with a separator or a drive such as "C:". The leading
  // separator is kept in root, because SplitElements drops it.
  bool absolute = !pattern.empty() && (pattern[0] == '/' || pattern[0] == '\\' ||
                                       (pattern.size() > 1 && pattern[1] == ':'));
  // The fixed part: the elements before the first one with a wildcard.
  size_t fixed = 0;
  while (fixed < parts.size() && parts[fixed].find_first_of("*?") == std::string::npos) ++fixed;
  fs::path root = absolute ? fs::u8path(pattern.substr(0, pattern.find_first_of("/\\") + 1)) : fs::u8path(base_dir);
  size_t first = 0;
  // parts[0] is the drive itself, so the fixed-part loop starts after it. For example,
  // "C:\tools\*.exe" gives root "C:/tools" and matches "*.exe" below it.
  if (absolute && pattern.size() > 1 && pattern[1] == ':') first = 1;  // "C:" is in the root already
  if (absolute && pattern.size() > 1 && pattern[1] == ':') root = fs::u8path(parts[0] + "/");
  for (size_t i = first; i < fixed; ++i) root /= fs::u8path(parts[i]);
  std::error_code ec;
  if (fixed == parts.size()) {
    if (fs::is_regular_file(root, ec)) {
      out.push_back({Utf8Of(root), Utf8Of(root.filename())});
      return true;
    }
    if (!fs::is_directory(root, ec)) {
      error = "\"" + pattern + "\" does not exist";
      return false;
    }
    parts.push_back("**");
    parts.push_back("*");
  } else if (!fs::is_directory(root, ec)) {
    error = "folder of \"" + pattern + "\" does not exist";
    return false;
  }
  // Only the elements after the fixed part are matched, against paths relative to root.
  std::vector<std::string> rest(parts.begin() + static_cast<long>(fixed), parts.end());
  // Any error in ec ends the walk through the loop condition. Folders fail is_regular_file and are
  // skipped.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string relative = Utf8Of(fs::relative(it->path(), root, ec));
    if (MatchElements(rest, 0, SplitElements(relative), 0)) out.push_back({Utf8Of(it->path()), relative});
  }
  // An error left in ec after the walk, including one from relative, fails the whole match.
  if (ec) {
    error = "cannot list \"" + Utf8Of(root) + "\": " + ec.message();
    return false;
  }
  // Entries come out in stored-name order, independent of directory order. A single file returns
  // earlier and needs no sorting.
  std::sort(out.begin(), out.end(), [](const MatchedFile& a, const MatchedFile& b) { return a.name < b.name; });
  return true;
}

// spec takes the blocks and entry sizes only when BuildArchive succeeds; otherwise spec is left as
// it was.
bool AddArchiveToSpec(const ProjectArchive& archive, InstallerSpec& spec, std::string& error) {
  BuiltArchive built;
  if (!BuildArchive(archive.entries, archive.options, built, error)) return false;
  spec.archive_blocks = std::move(built.blocks);
  spec.entry_sizes = std::move(built.entry_sizes);
  return true;
}

void ReadFilesSection(ProjectSection& root, Project& project) {
  ProjectArchive& archive = project.archive;
  // The project's preset is the default, and compression-level below replaces it.
  archive.options.xz_preset = project.xz_preset;
  Date fixed{};
  bool has_fixed = false;
  // Presence is taken before Table, so that an [archive] table with no keys still counts for the
  // flag decision at the end.
  bool has_archive = root.Has("archive");
  if (auto t = root.Table("archive")) {
    ReadBlockSize(*t, archive.options.block_size);
    size_t dictionary = 0;
    if (ReadByteSize(*t, "dictionary-size", 65536, 64 * 1048576, "64 KiB and 64 MiB", dictionary))
      archive.options.dictionary_size = static_cast<uint32_t>(dictionary);
    // extreme is ORed in after the level is read, so it applies to the default preset and to an
    // explicit level alike.
    t->Uint("compression-level", archive.options.xz_preset, 9);
    bool extreme = false;
    if (t->Bool("extreme", extreme) && extreme) archive.options.xz_preset |= 0x80000000u;
    t->Bool("compress", archive.options.compress);
    size_t placement = 0;
    // The index is stored as is: 0 for "section", 1 for "file".
    if (t->Choice("placement", {"section", "file"}, placement))
      project.record.archive_placement = static_cast<uint8_t>(placement);
    has_fixed = ReadDate(*t, "date", fixed);
    // Finish checks [archive] before any [[files]] element is read, so an unknown key there fails
    // first.
    t->Finish();
  }
  // The convention of reproducible builds: SOURCE_DATE_EPOCH fixes every date (UTC).
  if (!has_fixed) {
    // The environment is used only when [archive] gives no date. The value is read as decimal
    // seconds and split in UTC, and text without digits reads as 0. The build date below packs
    // year << 16 | month << 8 | day, so 2024-05-01 gives 0x7E80501.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
      fixed = FromTimeT(static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10)), true);
      has_fixed = true;
    }
  }
  // A fixed date also stands for the day of the build, so that the installer carries no
  // time stamp of its own.
  if (has_fixed) project.record.build_date = (fixed[0] << 16) | (fixed[1] << 8) | fixed[2];
  // Each [[files]] element appends its entries in turn. Installation order therefore follows the
  // elements' order in the file, and within one element the sorted match order.
  for (ProjectSection& t : root.Tables("files"))
    ReadFileEntry(t, project.base_dir, has_fixed ? &fixed : nullptr, archive.entries);
  // Bit 0x20 tells the engine that blocks are compressed: it follows the archive whenever
  // there is one; a project without files keeps whatever its flags say.
  if (!has_archive && archive.entries.empty()) return;
  // Reached only with an [archive] table or at least one file. compress sets bit 0x20, and
  // compress = false clears it even if the project's flags had it set.
  if (archive.options.compress)
    project.record.product_flags |= 0x20;
  else
    project.record.product_flags &= ~0x20ull;
}

}  // namespace bv
