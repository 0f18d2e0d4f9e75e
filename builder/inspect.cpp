// `brevandor-build inspect`: the header and the settings of an installer, read with the
// engine's own reader.
#include <cstdio>
#include <string>
#include <vector>

#include "builder/build.h"
#include "builder/extract.h"
#include "builder/json_text.h"
#include "core/codepage.h"
#include "install/run/settings.h"
#include "payload/payload_reader.h"

namespace bv {
namespace {

// A small tree rendered either as JSON or as indented "key: value" lines.
struct Node {
  // A default Node is an empty object, which is what the root of the tree needs.
  enum Kind { kText, kNumber, kBool, kObject, kArray } kind = kObject;
  // Empty for array elements; the text rendering numbers them instead.
  std::string key;
  // Holds values already formatted: numbers and booleans as their literal text, so rendering only
  // chooses whether to quote them.
  std::string value;
  std::vector<Node> children;

  // Each builder returns a reference to the new child so nested parts can be filled. That
  // reference stays valid only until another child is added to the same parent, since push_back
  // may reallocate.
  Node& Object(const std::string& k) { return Add(k, kObject, ""); }
  Node& Array(const std::string& k) { return Add(k, kArray, ""); }
  Node& Text(const std::string& k, const std::string& v) { return Add(k, kText, v); }
  // Engine strings are converted to UTF-8 here, so every stored value is UTF-8 text.
  Node& Text(const std::string& k, const String& v) { return Add(k, kText, ToUtf8(v)); }
  Node& Number(const std::string& k, uint64_t v) { return Add(k, kNumber, std::to_string(v)); }
  // %.17g prints enough digits for the double to read back exactly; 0.1 prints as
  // 0.10000000000000001.
  Node& Float(const std::string& k, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return Add(k, kNumber, buffer);
  }
  // Stored as text, so JSON shows it quoted ("0x1F"), because JSON has no hexadecimal numbers.
  Node& Hex(const std::string& k, uint64_t v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(v));
    return Add(k, kText, buffer);
  }
  Node& Bool(const std::string& k, bool v) { return Add(k, kBool, v ? "true" : "false"); }
  // Records only the byte count, under the key with "-bytes" added: a 3000-byte start sound shows
  // as "start-sound-bytes": 3000.
  Node& Size(const std::string& k, const Bytes& b) { return Number(k + "-bytes", b.size()); }

 private:
  Node& Add(const std::string& k, Kind kind, const std::string& v) {
    children.push_back(Node{kind, k, v, {}});
    return children.back();
  }
};

// `in_object` decides whether the key is printed, so array elements and the root (called with
// false) print no key. Each level indents by two spaces, and an empty container renders as "{}" or
// "[]" on one line.
void RenderJson(const Node& n, bool in_object, int depth, std::string& out) {
  std::string pad(static_cast<size_t>(depth) * 2, ' ');
  out += pad;
  if (in_object) out += JsonString(n.key) + ": ";
  switch (n.kind) {
    case Node::kText: out += JsonString(n.value); break;
    case Node::kNumber:
    case Node::kBool: out += n.value; break;
    case Node::kObject:
    case Node::kArray: {
      bool object = n.kind == Node::kObject;
      out += object ? "{" : "[";
      for (size_t i = 0; i < n.children.size(); ++i) {
        out += i ? ",\n" : "\n";
        RenderJson(n.children[i], object, depth + 1, out);
      }
      if (!n.children.empty()) out += "\n" + pad;
      out += object ? "}" : "]";
    }
  }
}

// Only CR and LF are escaped, which keeps every value on one line of text output; quotes are left
// as they are.
std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// The root itself is not printed. Elements without a key get their 1-based position as a label
// ("[1]", "[2]"), empty containers show "(none)", and text is quoted while numbers stay bare.
void RenderText(const Node& n, int depth, std::string& out) {
  for (size_t i = 0; i < n.children.size(); ++i) {
    const Node& c = n.children[i];
    std::string label = c.key.empty() ? "[" + std::to_string(i + 1) + "]" : c.key;
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + label + ":";
    if (c.kind == Node::kObject || c.kind == Node::kArray) {
      out += c.children.empty() ? " (none)\n" : "\n";
      RenderText(c, depth + 1, out);
    } else {
      out += " " + (c.kind == Node::kText ? "\"" + Escaped(c.value) + "\"" : c.value) + "\n";
    }
  }
}

// Besides the header fields, this records where the section sits in the file and how many bytes
// the decoded master record has.
void AddHeader(Node& root, const InstallerPayload& p) {
  Node& h = root.Object("header");
  h.Text("engine-version", p.header.engine_version);
  h.Hex("product-flags2", p.header.product_flags2);
  // The scrambling is shown as "blowfish" when UsesBlowfish is true and as "xor" otherwise.
  h.Text("scrambling", p.header.UsesBlowfish() ? "blowfish" : "xor");
  h.Number("master-size", p.header.master_size);
  h.Hex("master-checksum", p.header.master_checksum);
  h.Hex("stub-checksum", p.header.stub_checksum);
  h.Number("archive-end", static_cast<uint64_t>(p.header.archive_end));
  h.Number("archive-size", static_cast<uint64_t>(p.header.archive_size));
  h.Hex("archive-checksum", p.header.archive_checksum);
  h.Number("entry-count", p.header.entry_sizes.size());
  h.Number("section-offset", p.section.raw_offset);
  h.Number("section-size", p.section.raw_size);
  h.Number("decoded-master-bytes", p.master_record.size());
}

// Reads the bytes as code page 1252 and returns UTF-8. It is used for settings fields kept as
// narrow byte strings rather than String.
std::string Narrow(const std::string& s) { return ToUtf8(FromCodePage(s, 1252)); }

// The archive's records (builder/extract.cpp reads them with the engine's reader).
bool AddArchive(Node& root, const Bytes& file, std::string& error) {
  ArchiveListing listing;
  // Reads the whole file again through ListInstallerArchive. Its error message and failure come
  // back unchanged.
  if (ListInstallerArchive(file, listing, error) != 0) return false;
  Node& files = root.Array("files");
  for (const ArchiveListing::Entry& e : listing.entries) {
    Node& f = files.Object("");
    f.Text("name", e.name);
    f.Text("kind", std::string(KindName(e.kind)));
    f.Hex("flags", e.flags);
    f.Number("size", e.size);
    // The lambda runs at once and formats the CRC as 8 uppercase hex digits, the same form as the
    // listing.
    f.Text("crc", [&] {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08X", e.crc);
      return std::string(hex);
    }());
    f.Text("destination", e.destination);
    // The info is left out when empty, and the attributes when they hold 0xFFFFFFFF.
    if (!e.info.empty()) f.Text("info", e.info);
    f.Text("date", e.date);
    if (e.attributes != 0xFFFFFFFFu) f.Hex("attributes", e.attributes);
  }
  return true;
}

// Adds the settings in a fixed order. License and readme texts, the bitmap, icons and the sound
// appear only as sizes, and some groups only when the flag or value guarding them is set.
void AddRecord(Node& root, const MasterRecord& r) {
  Node& s = root.Object("settings");
  s.Hex("product-flags", r.product_flags);
  s.Number("interface-mode", r.interface_mode);
  s.Text("taskbar-text", r.taskbar_text);
  s.Text("display-title", r.display_title);
  s.Float("title-size", r.title_size);
  s.Hex("progress-placement", r.progress_placement);
  s.Number("status-hold-time", r.status_hold_time);
  s.Number("shortcut-mode", r.shortcut_mode);
  s.Text("company-name", r.company_name);
  s.Text("product-name", r.product_name);
  s.Text("description", r.description);
  s.Number("bitness", r.bitness);
  s.Number("shared-folder-base", r.shared_folder_base);
  s.Text("shared-path", r.shared_path);
  s.Text("portable-shared-path", r.portable_shared_path);
  s.Text("product-start-menu", r.product_start_menu);
  s.Text("display-version", r.display_version);
  s.Text("default-install-path", r.default_install_path);
  s.Text("product-registry", r.product_registry);
  s.Text("registry-script", r.registry_script);
  s.Text("registry-merge-file", r.registry_merge_file);
  s.Text("app-path-exe", r.app_path_exe);
  s.Number("bitmap-size", r.bitmap_size);
  s.Number("stretch-mode", r.stretch_mode);
  s.Number("uninstall-fonts", r.uninstall_fonts);
  s.Text("link-text", r.link_text);
  Node& lic = s.Array("license-texts");
  for (const Bytes& t : r.license_texts) lic.Number("", t.size());
  Node& rd = s.Array("readme-texts");
  for (const Bytes& t : r.readme_texts) rd.Number("", t.size());
  s.Text("uninstall-subdir", r.uninstall_subdir);
  s.Text("uninstaller-name", Narrow(r.uninstaller_name));
  s.Text("uninstall-key-name", r.uninstall_key_name);
  s.Text("uninstall-data-line", r.uninstall_data_line);
  s.Text("dialog-font", r.dialog_font);
  s.Text("wizard-caption", r.wizard_caption);
  s.Hex("dialog-color", r.dialog_color);
  s.Number("dialog-color-option", r.dialog_color_option);
  s.Hex("title-color", r.title_color);
  s.Number("title-shadow", r.title_shadow);
  s.Number("title-position", r.title_position);
  s.Text("title-font", r.title_font);
  s.Hex("top-color", r.top_color);
  s.Hex("bottom-color", r.bottom_color);
  s.Size("background-bitmap", r.background_bitmap);
  s.Number("bitmap-tpi", r.bitmap_tpi);
  s.Number("copyright-pos", r.copyright_pos);
  if (r.copyright_pos) {
    s.Hex("copyright-color", r.copyright_color);
    s.Float("copyright-size", r.copyright_size);
    s.Text("copyright-text", r.copyright_text);
    s.Text("copyright-font", r.copyright_font);
  }
  // Each of these groups appears only when its bit of product_flags is set.
  if (r.product_flags & 0x10) {
    s.Hex("panel-color", r.panel_color);
    s.Hex("panel-color2", r.panel_color2);
  }
  if (r.product_flags & 0x10000) {
    s.Text("master-product-key", r.master_product_key);
    s.Text("master-product-name", r.master_product_name);
    s.Text("master-min-version", r.master_min_version);
  }
  s.Size("start-sound", r.start_sound);
  s.Text("desktop-folder", r.desktop_folder);
  s.Size("desktop-folder-icon", r.desktop_folder_icon);
  s.Text("pre-install-batch", Narrow(r.pre_install_batch));
  s.Text("post-install-batch", Narrow(r.post_install_batch));
  s.Text("exit-batch", Narrow(r.exit_batch));
  s.Text("uninstall-batch1", Narrow(r.uninstall_batch1));
  s.Text("uninstall-batch2", Narrow(r.uninstall_batch2));
  s.Text("upgrade-batch", Narrow(r.upgrade_batch));
  s.Text("reinstall-batch", Narrow(r.reinstall_batch));
  s.Hex("excluded-systems", r.excluded_systems);
  s.Number("archive-placement", r.archive_placement);
  s.Text("launch-command1", r.launch_command1);
  s.Text("launch-command2", r.launch_command2);
  s.Text("launch-command3", r.launch_command3);
  s.Text("start-notify-url", r.start_notify_url);
  s.Text("install-notify-url", r.install_notify_url);
  s.Text("installed-notify-url", r.installed_notify_url);
  s.Text("upgraded-notify-url", r.upgraded_notify_url);
  s.Text("downgraded-notify-url", r.downgraded_notify_url);
  s.Text("reinstalled-notify-url", r.reinstalled_notify_url);
  s.Text("notify-url", r.notify_url);
  s.Text("support-url", r.support_url);
  s.Text("abort-notify-url", r.abort_notify_url);
  s.Text("corrupt-notify-url", r.corrupt_notify_url);
  s.Text("upgrade-warning-below", Narrow(r.upgrade_warning_below));
  s.Text("no-downgrade-below", Narrow(r.no_downgrade_below));
  char date[32];
  // build_date packs the year in bits 16 and up, the month in bits 8 to 15 and the day in bits 0
  // to 7; this unpacks them into "yyyy/mm/dd".
  std::snprintf(date, sizeof date, "%04u/%02u/%02u", r.build_date >> 16, (r.build_date >> 8) & 0xFF, r.build_date & 0xFF);
  s.Text("build-date", date);
  // Only whether an install password is set is shown, never its value.
  s.Bool("install-password-set", !r.install_password.empty());
  s.Text("must-uninstall-below", r.must_uninstall_below);
  s.Text("firewall-list", r.firewall_list);
  s.Text("add-to-path-subfolder", r.add_to_path_subfolder);
  s.Number("extra-disk-space", r.extra_disk_space);
  Node& styles = s.Array("dialog-styles");
  for (uint32_t v : r.dialog_styles) styles.Number("", v);
  s.Number("stub-verification", r.stub_verification);
  // The uninstaller icon size is shown only when bit 0x4 of product_flags is set.
  if (r.product_flags & 0x4) s.Size("uninstaller-icon", r.uninstaller_icon);
  Node& del = s.Array("delete-list");
  for (const DeleteRecord& d : r.delete_list) {
    Node& o = del.Object("");
    o.Text("path", Narrow(d.path));
    o.Number("condition-kind", d.condition_kind);
    o.Text("condition-value", Narrow(d.condition_value));
    o.Number("flags", d.flags);
  }
  Node& assoc = s.Array("associations");
  for (const FileAssociationRecord& a : r.associations) {
    Node& o = assoc.Object("");
    o.Number("mode", a.mode);
    o.Text("extension", Narrow(a.extension));
    o.Text("prog-id", Narrow(a.prog_id));
    o.Text("description", Narrow(a.description));
    o.Text("verbs", Narrow(a.verbs));
    o.Text("verb-label", Narrow(a.verb_label));
    o.Text("command", a.command);
    o.Text("language", a.language);
    o.Text("icon", a.icon);
  }
  Node& shortcuts = s.Array("shortcuts");
  for (const ShortcutRecord& c : r.shortcuts) {
    Node& o = shortcuts.Object("");
    o.Text("target", c.target);
    o.Text("description", c.description);
    o.Text("icon", c.icon);
    o.Text("arguments", c.arguments);
    o.Text("start-in", c.start_in);
    o.Number("desktop", c.desktop);
    o.Number("start-menu", c.start_menu);
    o.Number("startup", c.startup);
    o.Text("folder", Narrow(c.folder));
    o.Number("window-state", c.window_state);
    o.Number("permanent", c.permanent);
  }
  s.Text("root-shortcut-name", r.root_shortcut_name);
  s.Text("root-shortcut-target", r.root_shortcut_target);
  s.Text("taskbar-pin-name", r.taskbar_pin_name);
  s.Text("taskbar-pin-target", r.taskbar_pin_target);
  Node& settings = s.Array("settings-list");
  for (const SettingRecord& v : r.settings_list) {
    Node& o = settings.Object("");
    o.Text("name", Narrow(v.name));
    o.Number("type", v.type);
    o.Text("value", v.value);
  }
  s.Text("support-offer", r.support_offer);
  s.Size("product-icon", r.product_icon);
  Node& rules = s.Array("window-closing");
  for (const AutoCloseRecord& a : r.auto_close) {
    Node& o = rules.Object("");
    o.Text("class", a.pattern1);
    o.Text("title", a.pattern2);
    o.Text("prompt", Narrow(a.prompt));
    o.Number("method", a.method);
    o.Number("phase-mask", a.phase_mask);
  }
  Node& langs = s.Array("languages");
  for (const String& l : r.languages) langs.Text("", l);
  s.Number("string-count", r.string_count);
}

// The names and the proposed folder as the engine derives them (without a command line;
// the program-files folder stands as a variable because the target system decides it).
void AddApplied(Node& root, const MasterRecord& r) {
  InstallSettings s;
  // Copies the record into the MasterRecord base of an InstallSettings, so ApplyDerivedSettings
  // works on the same values the engine would. It runs with default RunOptions and placeholder
  // folder names.
  static_cast<MasterRecord&>(s) = r;
  RunOptions options;
  InstallPathContext context;
  context.windows_folder = u"%WinDir%";
  // A bitness of 1 selects the %ProgramW6432% placeholder, and any other value %ProgramFiles%.
  context.program_files = r.bitness == 1 ? u"%ProgramW6432%" : u"%ProgramFiles%";
  ApplyDerivedSettings(s, options, context);
  Node& a = root.Object("applied");
  a.Text("product-name", s.product_name);
  a.Text("description", s.description);
  a.Text("shared-path", s.shared_path);
  a.Text("product-start-menu", s.product_start_menu);
  a.Text("uninstall-key-name", s.uninstall_key_name);
  a.Text("desktop-folder", s.desktop_folder);
  a.Text("default-install-path", s.default_install_path);
  a.Text("dialog-font-name", s.dialog_font_name);
  a.Number("dialog-font-size", s.dialog_font_size);
  a.Text("wizard-caption", s.wizard_caption);
  a.Bool("mono-color", s.mono_color);
  // With no languages, an empty string is shown instead of indexing into the language list.
  a.Text("current-language", s.languages.empty() ? String() : s.languages[s.current_language]);
  Node& strings = a.Object("strings");
  for (size_t n = 0; n < s.string_count; ++n) {
    // Strings are stored per string number and then per language: with 3 languages and current
    // language 1, string 2 sits at index 2 * 3 + 1 = 7. Indexes past the table and empty strings
    // are skipped.
    size_t index = n * s.languages.size() + s.current_language;
    if (index < s.strings.size() && !s.strings[index].empty()) strings.Text(std::to_string(n), s.strings[index]);
  }
}

}  // namespace

// Builds the tree in the order header, settings, applied values, files, then renders it as JSON or
// text. On any failure it returns false with the message in `error` and leaves `out` untouched.
bool InspectInstaller(const Bytes& file, bool json, std::string& out, std::string& error) {
  InstallerPayload payload;
  PayloadOutcome outcome = ReadInstallerPayload(file.data(), file.size(), payload);
  switch (outcome.kind) {
    case PayloadOutcome::kNoSection: error = "no installation data (no .setup section)"; return false;
    case PayloadOutcome::kVersionMismatch:
      error = "installation data for engine version " + payload.header.engine_version;
      return false;
    case PayloadOutcome::kCorrupt:
      error = "damaged installation data: corrupt error " + std::to_string(outcome.corrupt_number);
      return false;
    case PayloadOutcome::kOk: break;
  }
  MasterRecord record;
  int corrupt = ReadMasterRecord(payload.master_record, record);
  Node root;
  // The header goes into the tree before the settings are checked, but the tree is dropped if the
  // settings turn out damaged.
  AddHeader(root, payload);
  if (corrupt != 0) {
    error = "damaged settings: corrupt error " + std::to_string(corrupt);
    return false;
  }
  AddRecord(root, record);
  AddApplied(root, record);
  if (!AddArchive(root, file, error)) return false;
  out.clear();
  if (json) {
    RenderJson(root, false, 0, out);
    // JSON output gets a final newline; in text output every line already ends with one.
    out += "\n";
  } else {
    RenderText(root, 0, out);
  }
  return true;
}

}  // namespace bv
