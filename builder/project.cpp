// Reading a project file into the installation data. Each table of the file has one reader
// function below; they are called in the order of docs/project-file.md.
#include "builder/project.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "builder/project_reader.h"
#include "builder/strings_en.h"
#include "core/codepage.h"
#include "install/system/firewall_list.h"
#include "install/system/registry_text.h"
#include "net/notification_address.h"
#include "ui/background_window_layout.h"

namespace bv {
namespace {

// Moves a mask into the upper 32 bits of the 64-bit product_flags: High(0x2) is 0x200000000.
constexpr uint64_t High(uint64_t bit) { return bit << 32; }

// Product flags an author names. Every name is a boolean key of [flags]; true sets the bit,
// false clears it (also when a default or another setting set it).
struct NamedFlag {
  const char* name;
  uint64_t bit;
  bool word2;  // ProductFlags2
};

// ReadFlags walks this table in order. One value can appear in both words, such as 0x200000 for
// no-cancel and for install-folder-uninstall-shortcut, because word2 picks the field it goes to.
const NamedFlag kNamedFlags[] = {
    {"uninstaller", 0x4, false},
    {"must-uninstall-older", 0x1, false},
    {"start-menu-uninstall-shortcut", 0x2, false},
    {"desktop-uninstall-shortcut", High(0x2), false},
    {"uninstall-data-folder-shortcut", High(0x40), false},
    {"install-folder-uninstall-shortcut", 0x200000, true},
    {"install-log-shortcut", High(0x8000000), false},
    {"single-instance", 0x100, false},
    {"no-existing-installation-prompt", 0x10000000, false},
    {"no-background-window", 0x20000000, false},
    {"maximised-background", High(0x100), false},
    {"errors-in-automatic-mode", High(0x8), false},
    {"install-type-from-versions", High(0x10), false},
    {"new-style-folder-picker", High(0x20), false},
    {"portable-without-uninstaller", High(0x1000000), false},
    {"desktop-folder-is-product-name", High(0x4000000), false},
    {"registry-64-bit-view", High(0x1), false},
    {"verify-written-files", 0x40000, false},
    {"replace-on-restart", 0x800, false},
    {"log-every-file", 0x100000, false},
    {"hide-file-names", High(0x20000), false},
    {"no-cancel", 0x200000, false},
    {"remove-installation-folder", 0x400, false},
    {"ask-before-removing-shared-files", 0x20000, false},
    {"restart-after-uninstall", High(0x2000), false},
    {"restore-point", 0x2, true},
    {"uninstaller-without-payload", 0x20, true},
    {"license-must-be-scrolled", 0x800000, true},
    {"show-disk-space", 0x400000, true},
    {"uninstall-success-message", 0x40000, true},
    {"reinstall-batch-only-when-reinstalling", 0x1, true},
    {"pre-install-batch-title", 0x40, true},
    {"upgrade-batch-title", 0x100, true},
    {"reinstall-batch-title", 0x200, true},
    {"post-install-batch-title", 0x80, true},
    {"hidden-pre-install-batch", 0x800000, false},
    {"hidden-post-install-batch", 0x1000000, false},
    {"hidden-exit-batch", 0x2000000, false},
    {"hidden-uninstall-before-batch", 0x4000000, false},
    {"hidden-uninstall-after-batch", 0x8000000, false},
    {"hidden-upgrade-batch", High(0x10000000), false},
    {"hidden-reinstall-batch", High(0x20000000), false},
    {"save-readme-files", High(0x4000), false},
    {"save-license-files", High(0x8000), false},
    {"restart-marker", High(0x200000), false},
};

// Shorthand for FromUtf8 on literals.
String U(const char* utf8) { return FromUtf8(utf8); }

// Packs the current UTC date as year << 16 | month << 8 | day, with month counted from 1.
uint32_t BuildDateNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  return (static_cast<uint32_t>(tm.tm_year + 1900) << 16) | (static_cast<uint32_t>(tm.tm_mon + 1) << 8) |
         static_cast<uint32_t>(tm.tm_mday);
}

// What an empty project gets: a product called by its name, an uninstaller, English.
void ApplyBuilderDefaults(MasterRecord& r) {
  // 0x4 is the bit the uninstaller flag names.
  r.product_flags = 0x4;
  r.title_size = 32.0 / 26;  // the engine's scale: 1 is 26 points
  r.title_color = 0x00FFFFFF;
  r.title_shadow = 2;
  r.title_position = 1;
  r.top_color = 0x00800000;     // dark blue
  r.bottom_color = 0x00000000;  // black
  r.title_font = U("Arial");
  r.dialog_font = U("MS Shell Dlg,8");
  r.wizard_caption = U("<product> Setup");
  r.uninstall_subdir = U("uninstall");
  r.uninstaller_name = "uninstall.exe";
  // Style 1 for each of the eight pages listed under [wizard.styles].
  r.dialog_styles.fill(1);
  r.progress_placement = 0;
  r.build_date = BuildDateNow();
  r.languages = {U("English")};
}

void ReadProduct(ProjectSection& p, MasterRecord& r, bool& name_given) {
  // name_given tells ReadRoot whether the key was read at all; ReadRoot also refuses an empty
  // name.
  name_given = p.Text("name", r.product_name);
  p.Text("company", r.company_name);
  p.Text("version", r.display_version);
  p.Text("description", r.description);
  p.Text("install-folder", r.default_install_path);
  p.Text("start-menu-folder", r.product_start_menu);
  p.Text("uninstall-key", r.uninstall_key_name);
  p.Text("registry-key", r.product_registry);
  p.Text("shared-folder", r.shared_path);
  p.Uint("shared-folder-base", r.shared_folder_base, 255);
  p.Text("portable-shared-folder", r.portable_shared_path);
  p.Text("app-path", r.app_path_exe);
  // A non-empty add-to-path sets bit 0x1000; an empty value leaves it clear.
  if (p.Text("add-to-path", r.add_to_path_subfolder) && !r.add_to_path_subfolder.empty()) r.product_flags |= 0x1000;
  size_t bitness;
  // The choice index is stored as it is: any 0, 64-bit 1, 32-bit 2.
  if (p.Choice("bitness", {"any", "64-bit", "32-bit"}, bitness)) r.bitness = static_cast<uint8_t>(bitness);
  p.Uint("excluded-systems", r.excluded_systems, 0xFFFFFFFF);
  p.Uint("extra-disk-space", r.extra_disk_space, 0x7FFFFFFFFFFFFFFF);
  // High(0x1000) is set whenever the key is read, whatever its value.
  if (p.Narrow("upgrade-warning-below", r.upgrade_warning_below, kCodePageWestern)) r.product_flags |= High(0x1000);
  p.Narrow("no-downgrade-below", r.no_downgrade_below, kCodePageWestern);
  // Checked after narrowing, so the count is in Western code-page bytes.
  if (r.no_downgrade_below.size() > 255) p.Fail("no-downgrade-below", "longer than 255 bytes");
  // Sets the same bit as the must-uninstall-older flag, which [flags] can still clear later.
  if (p.Text("must-uninstall-below", r.must_uninstall_below)) r.product_flags |= 0x1;
  p.Text("password", r.install_password);
  p.Text("support-url", r.support_url);
  size_t shortcuts;
  if (p.Choice("shortcuts-for", {"current-user", "all-users"}, shortcuts)) r.shortcut_mode = static_cast<uint8_t>(shortcuts);
  p.Finish();
}

void ReadDisplay(ProjectSection& d, MasterRecord& r) {
  d.Text("taskbar-text", r.taskbar_text);
  d.Text("title", r.display_title);
  double title_points = 0;
  // On the engine's scale 26 points make 1, so 13 points give 0.5; values outside 1 to 1000 are
  // refused.
  if (d.Float("title-size", title_points, 1, 1000)) r.title_size = title_points / 26;
  d.Color("title-color", r.title_color);
  d.Text("title-font", r.title_font);
  d.Uint("title-shadow", r.title_shadow, 255);
  d.Uint("title-position", r.title_position, 6);
  d.Color("top-color", r.top_color);
  d.Color("bottom-color", r.bottom_color);
  // A bitmap that parses sets bit 0x8000 and resets bitmap_tpi to 0xFFFFFFFF; bitmap-resolution is
  // read after it and can replace that value.
  if (d.File("bitmap", r.background_bitmap)) {
    BmpPicture picture;
    if (!ParseBmp(r.background_bitmap.data(), r.background_bitmap.size(), picture))
      d.Fail("bitmap", "not a bitmap file the installer can show (a .bmp of 1, 4, 8, 16, 24 or 32 bits, uncompressed)");
    r.product_flags |= 0x8000;
    r.bitmap_tpi = 0xFFFFFFFF;  // no transparent palette index unless one is given
  }
  d.Uint("bitmap-size", r.bitmap_size, 100);
  d.Uint("bitmap-resolution", r.bitmap_tpi, 0xFFFFFFFF);
  d.Uint("stretch-mode", r.stretch_mode, 0xFFFFFFFF);
  d.File("start-sound", r.start_sound);
  size_t h = 0, v = 0;
  d.Choice("progress-horizontal", {"as-opened", "left", "right", "center"}, h);
  d.Choice("progress-vertical", {"as-opened", "top", "bottom", "center"}, v);
  // Horizontal choice in bits 0 to 2, vertical from bit 3: right (2) and bottom (2) give 2 | 16 =
  // 18, and absent keys count as 0.
  r.progress_placement = static_cast<uint32_t>(h) | (static_cast<uint32_t>(v) << 3);
  // Defaults are set before each key is read, so an empty table gives position 5, size 1 and
  // colour 0xC0C0C0.
  if (auto c = d.Table("copyright")) {
    r.copyright_pos = 5;
    c->Text("text", r.copyright_text);
    c->Text("font", r.copyright_font);
    r.copyright_size = 1;
    c->Float("size", r.copyright_size, 0.01, 100);
    r.copyright_color = 0x00C0C0C0;
    c->Color("color", r.copyright_color);
    c->Uint("position", r.copyright_pos, 6);
    if (r.copyright_pos == 0) c->Fail("position", "0 means no copyright line: leave the table out instead");
    c->Finish();
  }
  d.Finish();
}

void ReadTexts(ProjectSection& t, const std::vector<String>& languages, std::vector<Bytes>& texts,
               const std::string& what) {
  // Keys are language names; each one's position in languages picks its slot in texts.
  for (const std::string& key : t.Keys()) {
    String lang = FromUtf8(key);
    size_t index = 0;
    while (index < languages.size() && languages[index] != lang) ++index;
    if (index == languages.size()) t.Fail(key, "no language of this name (add it under [languages])");
    if (index >= kMaxLicenseTexts) t.Fail(key, "only the first 20 languages can have " + what + " texts");
    // Grows texts to the highest index used and leaves earlier slots empty: with English, German
    // and French and only French given, texts has three entries, the first two empty.
    if (texts.size() <= index) texts.resize(index + 1);
    t.File(key, texts[index]);
  }
  t.Finish();
}

void ReadWizard(ProjectSection& w, MasterRecord& r, uint32_t& flags2) {
  const std::vector<String>& languages = r.languages;
  w.Text("caption", r.wizard_caption);
  w.Text("font", r.dialog_font);
  w.Color("color", r.dialog_color);
  w.Uint("color-option", r.dialog_color_option, 255);
  bool panel = false;
  if (w.Color("panel-color", r.panel_color)) panel = true;
  if (w.Color("panel-color2", r.panel_color2)) panel = true;
  // Either panel colour sets bit 0x10.
  if (panel) r.product_flags |= 0x10;
  w.Text("link", r.link_text);
  w.Text("support-offer", r.support_offer);
  w.Uint("status-hold-time", r.status_hold_time, 9999);
  size_t mode;
  if (w.Choice("interface", {"command-line", "automatic", "interactive"}, mode)) r.interface_mode = static_cast<uint8_t>(mode);
  // Each page key inverts its bit: true clears it, false sets it, and an absent key leaves the bit
  // as the defaults and earlier keys left it.
  if (auto pages = w.Table("pages")) {
    bool on;
    if (pages->Bool("greeting", on)) r.product_flags = on ? r.product_flags & ~High(0x800) : r.product_flags | High(0x800);
    if (pages->Bool("folder", on)) r.product_flags = on ? r.product_flags & ~0x80ull : r.product_flags | 0x80;
    if (pages->Bool("summary", on)) r.product_flags = on ? r.product_flags & ~0x400000ull : r.product_flags | 0x400000;
    if (pages->Bool("start-menu", on)) flags2 = on ? flags2 & ~0x800u : flags2 | 0x800u;
    pages->Finish();
  }
  if (auto styles = w.Table("styles")) {
    const char* names[] = {"greeting", "language", "license", "readme", "folder", "start-menu", "progress", "summary"};
    // Eight values from 0 to 3 go into dialog_styles in the order of names.
    for (size_t i = 0; i < 8; ++i) styles->Uint(names[i], r.dialog_styles[i], 3);
    styles->Finish();
  }
  // Needs r.languages filled, which ReadRoot does before calling this.
  if (auto t = w.Table("license")) ReadTexts(*t, languages, r.license_texts, "licence");
  if (auto t = w.Table("readme")) ReadTexts(*t, languages, r.readme_texts, "readme");
  w.Finish();
}

void ReadUninstaller(ProjectSection& u, MasterRecord& r) {
  u.Text("subfolder", r.uninstall_subdir);
  u.Narrow("file-name", r.uninstaller_name, kCodePageWestern);
  if (r.uninstaller_name.size() > 255) u.Fail("file-name", "longer than 255 bytes");
  u.File("icon", r.uninstaller_icon);
  // A String holds 16-bit units, so the limit is 0xFFFF bytes at two per unit: 32767 units pass
  // and 32768 fail.
  if (u.Text("data-line", r.uninstall_data_line) && r.uninstall_data_line.size() * 2 > 0xFFFF)
    u.Fail("data-line", "too long");
  size_t fonts;
  if (u.Choice("fonts", {"keep", "ask", "remove"}, fonts)) r.uninstall_fonts = static_cast<uint32_t>(fonts);
  u.Finish();
}

void ReadBatches(ProjectSection& b, MasterRecord& r) {
  // Every batch text is narrowed to the Western code page.
  unsigned cp = kCodePageWestern;
  b.Narrow("pre-install", r.pre_install_batch, cp);
  b.Narrow("post-install", r.post_install_batch, cp);
  b.Narrow("exit", r.exit_batch, cp);
  b.Narrow("uninstall-before", r.uninstall_batch1, cp);
  b.Narrow("uninstall-after", r.uninstall_batch2, cp);
  b.Narrow("upgrade", r.upgrade_batch, cp);
  b.Narrow("reinstall", r.reinstall_batch, cp);
  b.Finish();
}

void ReadNotify(ProjectSection& n, MasterRecord& r) {
  // Each address is empty (nothing is sent) or an http:// or https:// address.
  auto address = [&n](const char* key, String& out) {
    // An empty value is accepted; any other value must pass IsHttpAddress.
    if (n.Text(key, out) && !out.empty() && !IsHttpAddress(out))
      n.Fail(key, "\"" + ToUtf8(out) + "\" is not an http:// or https:// address");
  };
  address("start", r.start_notify_url);
  address("install", r.install_notify_url);
  address("installed", r.installed_notify_url);
  address("upgraded", r.upgraded_notify_url);
  address("downgraded", r.downgraded_notify_url);
  address("reinstalled", r.reinstalled_notify_url);
  address("uninstalled", r.notify_url);
  address("cancelled", r.abort_notify_url);
  address("corrupt", r.corrupt_notify_url);
  n.Finish();
}

void ReadLaunch(ProjectSection& l, MasterRecord& r, uint32_t& flags2) {
  struct {
    const char* key;
    const char* checked;
    String* command;
    uint32_t bit;
  } rows[] = {{"program", "program-checked", &r.launch_command1, 0x4},
              {"readme", "readme-checked", &r.launch_command2, 0x8},
              {"notes", "notes-checked", &r.launch_command3, 0x10}};
  // Each row reads its command and, when its -checked key is given, sets or clears its bit in
  // flags2 (0x4, 0x8 or 0x10).
  for (auto& row : rows) {
    l.Text(row.key, *row.command);
    bool checked;
    if (l.Bool(row.checked, checked)) flags2 = checked ? flags2 | row.bit : flags2 & ~row.bit;
  }
  l.Finish();
}

// CSV field quoting of the registry-entries text: quotes only where needed.
String CsvField(const String& s) {
  // Only fields with a comma, quote or line break are quoted, with inner quotes doubled: a"b
  // becomes "a""b", while abc stays abc.
  if (s.find_first_of(u",\"\r\n") == String::npos) return s;
  String out = u"\"";
  for (char16_t c : s) {
    if (c == u'"') out += u'"';
    out += c;
  }
  return out + u"\"";
}

// Data that the engine would turn into something else than the author wrote is refused:
// numbers must be numbers of their size, binary data pairs of hexadecimal digits.
void CheckRegistryData(ProjectSection& e, size_t type, const String& data) {
  // Type codes follow ReadRegistry's list: 3 binary, 4 dword, 11 qword; other types pass
  // unchecked.
  if (type == 3) {
    std::vector<uint8_t> bytes;
    if (!ParseBinaryDatum(data, bytes)) e.Fail("data", "binary data is pairs of hexadecimal digits (\"0A 1B FF\")");
    return;
  }
  if (type != 4 && type != 11) return;
  const std::string text = ToUtf8(data);
  // Only a dword may carry one leading sign.
  size_t digits_from = (type == 4 && !text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  // At most 20 digits after the sign, so the text stays short before strtoll or strtoull sees it.
  bool number = text.size() > digits_from && text.size() - digits_from <= 20;
  for (size_t i = digits_from; number && i < text.size(); ++i) number = text[i] >= '0' && text[i] <= '9';
  const char* what = type == 4 ? "a dword is a whole number from -2147483648 to 4294967295"
                               : "a qword is a whole number from 0 to 18446744073709551615";
  if (!number) e.Fail("data", "\"" + text + "\" is not a number: " + what);
  // errno is cleared first, so any ERANGE comes from this conversion.
  errno = 0;
  if (type == 4) {
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // The range spans signed and unsigned 32-bit values: -1 and 4294967295 pass, 4294967296 fails.
    if (errno == ERANGE || value < -2147483648LL || value > 4294967295LL) e.Fail("data", text + " is too large: " + what);
  } else {
    std::strtoull(text.c_str(), nullptr, 10);
    // Only values past 64 bits are refused: 18446744073709551616 sets ERANGE.
    if (errno == ERANGE) e.Fail("data", text + " is too large: " + what);
  }
}

void ReadRegistry(ProjectSection& g, MasterRecord& r) {
  Bytes merge;
  // The merge file's bytes are read as UTF-8.
  if (g.File("merge-file", merge)) r.registry_merge_file = FromUtf8(std::string(merge.begin(), merge.end()));
  for (ProjectSection& e : g.Tables("entry")) {
    String key, name, data;
    if (!e.Text("key", key)) e.Fail("key", "missing");
    RegistryKeyPath where;
    if (ParseRegistryKeyPath(key, where) != 0)
      e.Fail("key", "\"" + ToUtf8(key) +
                        "\" names no registry root: begin with \\HKLM, \\HKCU, \\HKCR, \\HKU, \\HKCC, \\HKAU "
                        "(every user) or a long form such as \\HKEY_LOCAL_MACHINE");
    // A table that gives only key writes a line holding just the key.
    bool has_value = e.Has("name") || e.Has("type") || e.Has("data") || e.Has("action");
    if (!has_value) {
      r.registry_script += CsvField(key) + u"\r\n";
      e.Finish();
      continue;
    }
    e.Text("name", name);
    size_t type = 0;
    // The gaps keep each name's index equal to its stored type code; a missing type leaves index
    // 0, whose empty name is refused.
    const std::vector<std::string> types = {"", "string", "expand-string", "binary", "dword", "", "", "", "", "", "",
                                            "qword"};
    e.Choice("type", types, type);
    if (types[type].empty()) e.Fail("type", "missing (string, expand-string, binary, dword or qword)");
    e.Text("data", data);
    CheckRegistryData(e, type, data);
    // Defaults: action set (1), with removal at uninstall.
    size_t action = 1;
    e.Choice("action", {"none", "set", "delete", "create"}, action);
    bool remove = true;
    e.Bool("remove-at-uninstall", remove);
    // Stored action codes: the first of each pair leaves the value at uninstall, the second
    // removes it.
    const int codes[4][2] = {{0, 2}, {1, 3}, {4, 5}, {6, 7}};
    // Example: delete (2) kept at uninstall gives codes[2][0] = 4.
    int code = codes[action][remove ? 1 : 0];
    // One CSV line: key, name, type code, data and action code, ended by CR LF.
    r.registry_script += CsvField(key) + u"," + CsvField(name) + u"," + FromUInt(type) + u"," + CsvField(data) +
                         u"," + FromUInt(static_cast<uint64_t>(code)) + u"\r\n";
    e.Finish();
  }
  g.Finish();
}

// An absent key gives 0.
uint8_t ShortcutPlace(ProjectSection& s, const char* key) {
  bool on = false;
  s.Bool(key, on);
  return on ? 1 : 0;
}

void ReadShortcuts(ProjectSection& root, MasterRecord& r, std::vector<ShortcutTarget>& targets) {
  for (ProjectSection& s : root.Tables("shortcut")) {
    ShortcutRecord sc;
    if (!s.Text("target", sc.target)) s.Fail("target", "missing: the program or document the shortcut opens");
    // Targets are kept with their location and checked by CheckShortcutTargets once the files have
    // been read.
    targets.push_back({sc.target, s.Located("target")});
    s.Text("name", sc.description);
    CheckShortcutName(s, "name", sc.description);
    s.Text("icon", sc.icon);
    s.Text("arguments", sc.arguments);
    s.Text("start-in", sc.start_in);
    sc.desktop = ShortcutPlace(s, "desktop");
    sc.start_menu = ShortcutPlace(s, "start-menu");
    sc.startup = ShortcutPlace(s, "startup");
    s.Narrow("folder", sc.folder, kCodePageWestern);
    size_t window = 0;
    s.Choice("window", {"normal", "minimized", "maximized"}, window);
    sc.window_state = static_cast<uint8_t>(window);
    sc.permanent = ShortcutPlace(s, "permanent");
    // A shortcut needs at least one place: desktop, start menu, startup or a folder.
    if (!sc.desktop && !sc.start_menu && !sc.startup && sc.folder.empty())
      s.Fail("target", "the shortcut goes nowhere: set desktop, start-menu, startup or folder");
    s.Finish();
    r.shortcuts.push_back(std::move(sc));
  }
  // The limit is checked after every table has been read.
  if (r.shortcuts.size() > kMaxListRecords) root.Fail("shortcut", "more than 1000 shortcuts");
  if (auto t = root.Table("root-shortcut")) {
    t->Text("name", r.root_shortcut_name);
    CheckShortcutName(*t, "name", r.root_shortcut_name);
    if (!t->Text("target", r.root_shortcut_target) || r.root_shortcut_target.empty())
      t->Fail("target", "missing: the program the root shortcut starts");
    t->Finish();
  }
  if (auto t = root.Table("taskbar-pin")) {
    t->Text("name", r.taskbar_pin_name);
    CheckShortcutName(*t, "name", r.taskbar_pin_name);
    if (!t->Text("target", r.taskbar_pin_target) || r.taskbar_pin_target.empty())
      t->Fail("target", "missing: the program to pin");
    t->Finish();
  }
  if (auto t = root.Table("desktop-folder")) {
    t->Text("name", r.desktop_folder);
    CheckShortcutName(*t, "name", r.desktop_folder);
    t->File("icon", r.desktop_folder_icon);
    t->Finish();
  }
}

void ReadAssociations(ProjectSection& root, MasterRecord& r) {
  for (ProjectSection& a : root.Tables("association")) {
    FileAssociationRecord rec;
    size_t mode = 0;
    a.Choice("mode", {"normal", "default-verb", "open-with"}, mode);
    rec.mode = static_cast<uint32_t>(mode);
    if (!a.Narrow("extension", rec.extension, kCodePageWestern)) a.Fail("extension", "missing");
    if (rec.extension.size() < 2 || rec.extension[0] != '.' ||
        rec.extension.find_first_of(" \\/:*?\"<>|", 1) != std::string::npos)
      a.Fail("extension", "\"" + rec.extension + "\" is not a file extension: write it with its dot (\".acn\")");
    a.Narrow("prog-id", rec.prog_id, kCodePageWestern);
    a.Narrow("description", rec.description, kCodePageWestern);
    // open unless verbs is given.
    rec.verbs = "open";
    a.Narrow("verbs", rec.verbs, kCodePageWestern);
    a.Narrow("verb-label", rec.verb_label, kCodePageWestern);
    a.Text("command", rec.command);
    a.Text("language", rec.language);
    a.Text("icon", rec.icon);
    a.Finish();
    r.associations.push_back(std::move(rec));
  }
  if (r.associations.size() > kMaxListRecords) root.Fail("association", "more than 1000 associations");
}

void ReadFirewall(ProjectSection& root, MasterRecord& r) {
  for (ProjectSection& f : root.Tables("firewall")) {
    String line;
    if (f.Text("definition", line)) {
      // The engine's own form, "program or port;name;protocols;stays", checked as it reads it.
      for (const char* key : {"program", "port", "name", "tcp", "udp", "keep-at-uninstall"})
        if (f.Has(key)) f.Fail(key, "give either definition or the separate keys");
      std::vector<FirewallEntry> entries;
      // The definition must hold no line break and parse as exactly one entry.
      if (line.find_first_of(u"\r\n") != String::npos || !ParseFirewallList(line, entries) || entries.size() != 1)
        f.Fail("definition", "expected one line of exactly four fields separated by \";\"");
    } else {
      String first, name;
      int64_t port = -1;
      bool has_program = f.Text("program", first);
      // A port from 1 to 65535 becomes the first field as text; giving it together with program is
      // refused.
      if (f.Int("port", port, 1, 65535)) {
        if (has_program) f.Fail("port", "give either program or port");
        first = FromUInt(static_cast<uint64_t>(port));
      } else if (!has_program) {
        f.Fail("program", "missing (or give a port)");
      }
      f.Text("name", name);
      // Defaults: TCP only, removed at uninstall.
      bool tcp = true, udp = false, keep = false;
      f.Bool("tcp", tcp);
      f.Bool("udp", udp);
      f.Bool("keep-at-uninstall", keep);
      if (first.find_first_of(u";\r\n") != String::npos) f.Fail("program", "may not hold \";\" or line breaks");
      if (name.find_first_of(u";\r\n") != String::npos) f.Fail("name", "may not hold \";\" or line breaks");
      // A port rule needs at least one protocol; a program rule may have none.
      if (!has_program && !tcp && !udp) f.Fail("tcp", "a port needs tcp or udp");
      uint16_t number = 0;
      // A program text that FirewallPortField reads as a port number is refused.
      if (has_program && FirewallPortField(first, number))
        f.Fail("program", "a number names a port: use port = " + ToUtf8(first));
      // Example: port 8080, name Web, TCP only and keep false give 8080;Web;1;0.
      line = first + u";" + name + u";" + FromUInt((tcp ? 1 : 0) | (udp ? 2 : 0)) + u";" + (keep ? u"1" : u"0");
    }
    r.firewall_list += line + u"\r\n";
    f.Finish();
  }
}

void ReadAutoClose(ProjectSection& root, MasterRecord& r) {
  for (ProjectSection& c : root.Tables("close-window")) {
    AutoCloseRecord rule;
    c.Text("class", rule.pattern1);
    c.Text("title", rule.pattern2);
    // A rule needs at least one pattern.
    if (rule.pattern1.empty() && rule.pattern2.empty()) c.Fail("class", "give a window class or title pattern");
    // kAutoCloseEnd marks the end of the list, so a class equal to it is refused.
    if (rule.pattern1 == kAutoCloseEnd) c.Fail("class", "is the list's terminator");
    c.Narrow("prompt", rule.prompt, kCodePageWestern);
    size_t method = 0;
    c.Choice("method", {"close", "quit", "ask", "terminate"}, method);
    rule.method = static_cast<uint32_t>(method);
    rule.phase_mask = 0;
    // Without when, the rule covers installation only (mask 1); listing both phases gives 3.
    if (const toml::node* n = c.Node("when")) {
      const toml::array* list = n->as_array();
      if (!list) c.Fail("when", "expected a list of \"install\", \"uninstall\"");
      for (const toml::node& item : *list) {
        std::string v = item.is_string() ? item.as_string()->get() : "";
        if (v == "install")
          rule.phase_mask |= 1;
        else if (v == "uninstall")
          rule.phase_mask |= 2;  // the installation keeps it for the uninstaller, which asks for method 2
        else
          c.Fail("when", "expected a list of \"install\", \"uninstall\"");
      }
    } else {
      rule.phase_mask = 1;
    }
    // The same 0xFFFF-byte limit as the uninstall data line, at two bytes per unit.
    for (const String* s : {&rule.pattern1, &rule.pattern2})
      if (s->size() * 2 > 0xFFFF) c.Fail("class", "too long");
    c.Finish();
    r.auto_close.push_back(std::move(rule));
  }
  if (r.auto_close.size() > kMaxListRecords) root.Fail("close-window", "more than 1000 rules");
}

void ReadDeletes(ProjectSection& root, MasterRecord& r) {
  for (ProjectSection& d : root.Tables("delete")) {
    DeleteRecord rec;
    if (!d.Narrow("path", rec.path, kCodePageWestern)) d.Fail("path", "missing");
    // kDeleteListEnd marks the end of the list, so a path equal to it is refused.
    if (rec.path == kDeleteListEnd) d.Fail("path", "is the list's terminator");
    // The engine's condition kinds: 1 the file's date equals the value, 2 it is the value's
    // or later, 3 the value's or earlier; 4 the file's size equals the value, 5 it is larger,
    // 6 smaller.
    static const uint8_t kKinds[] = {0, 3, 1, 2, 6, 4, 5};
    size_t kind = 0;
    d.Choice("condition", {"none", "date-before", "date-equal", "date-after", "value-below", "value-equal", "value-above"},
             kind);
    // Maps the choice order to the engine's codes: date-before gives 3 and value-below gives 6.
    rec.condition_kind = kKinds[kind];
    d.Narrow("value", rec.condition_value, kCodePageWestern);
    bool install = true, uninstall = false, on_restart = false, restart_if_locked = false;
    d.Bool("install", install);
    d.Bool("uninstall", uninstall);
    d.Bool("on-restart", on_restart);
    d.Bool("on-restart-if-locked", restart_if_locked);
    // Bits: on-restart 1, if-locked 2, install 4, uninstall 8; the defaults give 4.
    rec.flags = static_cast<uint8_t>((on_restart ? 1 : 0) | (restart_if_locked ? 2 : 0) | (install ? 4 : 0) |
                                     (uninstall ? 8 : 0));
    d.Finish();
    r.delete_list.push_back(std::move(rec));
  }
  if (r.delete_list.size() > kMaxListRecords) root.Fail("delete", "more than 1000 rules");
}

void ReadSettingsList(ProjectSection& root, MasterRecord& r) {
  for (ProjectSection& s : root.Tables("setting")) {
    SettingRecord rec;
    if (!s.Narrow("name", rec.name, kCodePageWestern)) s.Fail("name", "missing");
    if (rec.name.size() > 255) s.Fail("name", "longer than 255 bytes");
    size_t type = 0;
    // Each index equals the stored type: string 1, expand-string 2, dword 4; the gaps are refused.
    const std::vector<std::string> types = {"", "string", "expand-string", "", "dword"};
    s.Choice("type", types, type);
    if (types[type].empty()) s.Fail("type", "missing (string, expand-string or dword)");
    rec.type = static_cast<uint8_t>(type);
    s.Text("value", rec.value);
    s.Finish();
    r.settings_list.push_back(std::move(rec));
  }
  if (r.settings_list.size() > kMaxListRecords) root.Fail("setting", "more than 1000 settings");
}

void ReadMasterProduct(ProjectSection& m, MasterRecord& r) {
  // The table's presence alone sets bit 0x10000.
  r.product_flags |= 0x10000;
  m.Text("uninstall-key", r.master_product_key);
  m.Text("name", r.master_product_name);
  m.Text("min-version", r.master_min_version);
  m.Finish();
}

// [languages]: English is always there (with the built-in table) unless `list` says
// otherwise; [strings.NAME] replaces strings by number.
void ReadLanguages(ProjectSection& root, MasterRecord& r) {
  std::vector<String> english = EnglishStringTable();
  if (auto l = root.Table("languages")) {
    // A list replaces English entirely; each name must be a non-empty string.
    if (const toml::node* n = l->Node("list")) {
      const toml::array* list = n->as_array();
      if (!list || list->empty()) l->Fail("list", "expected a list of language names");
      r.languages.clear();
      for (const toml::node& item : *list) {
        if (!item.is_string() || item.as_string()->get().empty()) l->Fail("list", "expected a list of language names");
        r.languages.push_back(FromUtf8(item.as_string()->get()));
      }
      // The count is checked after the whole list has been read.
      if (r.languages.size() > kMaxLanguages) l->Fail("list", "more than 200 languages");
    }
    l->Finish();
  }
  size_t count = english.size();
  // One map per language, from string number to text.
  std::vector<std::map<size_t, String>> overrides(r.languages.size());
  if (auto s = root.Table("strings")) {
    for (const std::string& lang : s->Keys()) {
      size_t index = 0;
      while (index < r.languages.size() && r.languages[index] != FromUtf8(lang)) ++index;
      if (index == r.languages.size()) s->Fail(lang, "no language of this name in [languages] list");
      auto table = s->Table(lang);
      for (const std::string& key : table->Keys()) {
        // Keys have at most five digits, so stoul cannot overflow; numbers must stay below
        // kMaxStrings.
        if (key.empty() || key.size() > 5 || key.find_first_not_of("0123456789") != std::string::npos)
          table->Fail(key, "a string is named by its number");
        size_t number = std::stoul(key);
        if (number >= kMaxStrings) table->Fail(key, "string numbers go up to 9999");
        String text;
        table->Text(key, text);
        overrides[index][number] = text;
        // count grows past the English table when an override numbers a later string.
        count = std::max(count, number + 1);
      }
      table->Finish();
    }
    s->Finish();
  }
  r.string_count = count;
  // One row per string number and one column per language: with 3 languages, string 7 of language
  // 1 sits at 7 * 3 + 1 = 22.
  r.strings.assign(count * r.languages.size(), String());
  // Numbers beyond the English table that have no override stay empty.
  for (size_t n = 0; n < count; ++n)
    for (size_t l = 0; l < r.languages.size(); ++l) {
      auto it = overrides[l].find(n);
      // Every language starts from the English text, so that a partial translation still
      // shows something sensible.
      r.strings[n * r.languages.size() + l] =
          it != overrides[l].end() ? it->second : (n < english.size() ? english[n] : String());
    }
}

void ReadFlags(ProjectSection& f, MasterRecord& r, uint32_t& flags2) {
  for (const NamedFlag& flag : kNamedFlags) {
    bool on;
    if (!f.Bool(flag.name, on)) continue;
    // word2 bits go to flags2 and the rest to the 64-bit product_flags; an absent key changes
    // nothing.
    if (flag.word2)
      flags2 = on ? flags2 | static_cast<uint32_t>(flag.bit) : flags2 & ~static_cast<uint32_t>(flag.bit);
    else
      r.product_flags = on ? r.product_flags | flag.bit : r.product_flags & ~flag.bit;
  }
  uint64_t raw;
  // The raw masks are ORed in after the named keys, so they only add bits, and a bit they carry
  // stays set even where a named key is false.
  if (f.Flags("product-flags", raw, ~0ull)) r.product_flags |= raw;
  if (f.Flags("product-flags2", raw, 0xFFFFFFFF)) flags2 |= static_cast<uint32_t>(raw);
  f.Finish();
}

void ReadInstaller(ProjectSection& i, Project& project) {
  size_t scrambling = 0;
  // Index 1 (blowfish) turns Blowfish on and xor turns it off; without the key the project's value
  // stays.
  if (i.Choice("scrambling", {"xor", "blowfish"}, scrambling)) project.blowfish = scrambling == 1;
  std::string key;
  if (const toml::node* n = i.Node("key")) {
    if (!n->is_string()) i.Fail("key", "expected 16 hexadecimal digits");
    key = n->as_string()->get();
    if (key.size() != 16 || key.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      i.Fail("key", "expected 16 hexadecimal digits");
    // Each pair of hex digits gives one byte, in order: a key beginning 1f2e gives 0x1f, then
    // 0x2e.
    for (size_t b = 0; b < 8; ++b) project.key[b] = static_cast<uint8_t>(std::stoul(key.substr(2 * b, 2), nullptr, 16));
    project.key_given = true;
  }
  size_t mode;
  if (i.Choice("stub-verification", {"none", "checksum", "signature"}, mode))
    project.record.stub_verification = static_cast<uint32_t>(mode);
  // Stored as the xz preset, from 0 to 9.
  i.Uint("compression-level", project.xz_preset, 9);
  i.Finish();
}

void ReadRoot(ProjectSection& root, Project& project) {
  MasterRecord& r = project.record;
  ApplyBuilderDefaults(r);
  bool name_given = false;
  if (auto p = root.Table("product")) ReadProduct(*p, r, name_given);
  // A missing or empty name fails. The error points at the product table when there is one, and
  // otherwise at the start of the file.
  if (!name_given || r.product_name.empty()) {
    if (root.Has("product"))
      root.Table("product")->Fail("name", "missing: every project names its product");
    throw ProjectError(project.path + ":1: product.name: missing: every project names its product");
  }
  // Languages come before wizard, whose license and readme tables look names up in r.languages.
  ReadLanguages(root, r);
  if (auto t = root.Table("display")) ReadDisplay(*t, r);
  if (auto t = root.Table("wizard")) ReadWizard(*t, r, project.product_flags2);
  if (auto t = root.Table("uninstaller")) ReadUninstaller(*t, r);
  if (auto t = root.Table("batches")) ReadBatches(*t, r);
  if (auto t = root.Table("notify")) ReadNotify(*t, r);
  if (auto t = root.Table("launch")) ReadLaunch(*t, r, project.product_flags2);
  if (auto t = root.Table("registry")) ReadRegistry(*t, r);
  if (auto t = root.Table("master-product")) ReadMasterProduct(*t, r);
  Bytes icon;
  if (root.File("product-icon", icon)) r.product_icon = std::move(icon);
  std::vector<ShortcutTarget> shortcut_targets;
  ReadShortcuts(root, r, shortcut_targets);
  ReadAssociations(root, r);
  ReadFirewall(root, r);
  ReadAutoClose(root, r);
  ReadDeletes(root, r);
  ReadSettingsList(root, r);
  if (auto t = root.Table("installer")) ReadInstaller(*t, project);
  // Flags last: a named flag the author sets to false wins over what other keys implied.
  if (auto t = root.Table("flags")) ReadFlags(*t, r, project.product_flags2);
  // Files are read before root.Finish and before the shortcut targets are checked against them.
  ReadFilesSection(root, project);
  root.Finish();
  CheckShortcutTargets(shortcut_targets, project);

  // What the reader would refuse, refused here with a clear message.
  if (r.uninstall_data_line.size() > 0) project.product_flags2 |= 0x2000;
  // An empty title or taskbar text falls back to the product name, the taskbar text with " Setup"
  // appended.
  if (r.display_title.empty()) r.display_title = r.product_name;
  if (r.taskbar_text.empty()) r.taskbar_text = r.product_name + u" Setup";
  // Without a given key, each build draws a new one, keeping only the low byte of each random
  // value.
  if (!project.key_given) {
    std::random_device random;
    for (uint8_t& b : project.key) b = static_cast<uint8_t>(random());
  }
  if (project.blowfish) project.product_flags2 |= 0x1000;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

bool ParseProject(const std::string& text, const std::string& path, Project& project, std::string& error) {
  // Reset first, so nothing from an earlier parse survives in project.
  project = Project();
  project.path = path;
  project.base_dir = DirectoryOf(path);
  try {
    toml::table table = toml::parse(text, path);
    ProjectSection root(table, path, project.base_dir, "");
    ReadRoot(root, project);
  } catch (const toml::parse_error& e) {
    // TOML syntax errors are reported as path:line: description.
    error = path + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
    return false;
  } catch (const ProjectError& e) {
    // A ProjectError's message is passed through as it is.
    error = e.what();
    return false;
  }
  return true;
}

bool LoadProject(const std::string& path, Project& project, std::string& error) {
  // Read in binary mode, so line endings reach the TOML parser unchanged.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot read the project file";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ParseProject(text.str(), path, project, error);
}

}  // namespace bv
