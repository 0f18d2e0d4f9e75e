/*
 * Holds the process-wide settings and the steps that fill them from a master record. The head step
 * reads the first fields, then forces the silent flags and applies the interface mode. The rest
 * step reads the remainder and picks the language. Only when no corruption is found does it derive
 * the names, the proposed folder, the dialog font and the caption.
 */
#include "install/run/settings.h"

namespace bv {

InstallSettings& Settings() {
  static InstallSettings settings;
  return settings;
}

String LocalizedString(int number) {
  const InstallSettings& s = Settings();
  // An empty language list always fails here, since any index is at least its size of 0.
  if (number < 0 || static_cast<size_t>(number) >= s.string_count || s.current_language >= s.languages.size())
    return {};
  // Strings are stored number-major: with 3 languages, string 5 in language 1 is strings[5*3+1] =
  // strings[16].
  size_t index = static_cast<size_t>(number) * s.languages.size() + s.current_language;
  if (index >= s.strings.size()) return {};
  String text = s.strings[index];
  ReplaceAll(text, u"<product>", s.product_name);
  ReplaceAll(text, u"<description>", s.description);
  ReplaceAll(text, u"<os>", s.windows_folder);
  return text;
}

uint64_t ForceSilentFlags(uint64_t flags) { return (flags & ~kSilentClearedFlags) | kSilentSetFlags; }

void ApplyInterfaceMode(uint8_t mode, RunOptions& options) {
  if (mode == 1)
    options.automatic = true;
  else if (mode == 2 && !options.silent)
    options.automatic = false;
}

void ApplyNameDefaults(InstallSettings& s, RunOptions& options) {
  if (!options.product_name.empty())
    s.product_name = options.product_name;
  else
    options.product_name = s.product_name;
  if (s.description.empty()) s.description = s.product_name;
  // When no company name is set, SharedPath takes the product name, which is already final here:
  // the /n value if one was given.
  if (s.shared_path.empty()) s.shared_path = s.company_name.empty() ? s.product_name : s.company_name;
  if (s.product_start_menu.empty()) s.product_start_menu = s.product_name;
  if (s.uninstall_key_name.empty()) s.uninstall_key_name = s.product_name;
  if (s.product_flags & 0x10000) {
    if (s.master_product_key.empty()) s.master_product_key = s.product_name;
    if (s.master_product_name.empty()) s.master_product_name = s.product_name;
  }
  if (s.desktop_folder.empty() && (s.product_flags & (0x4000000ull << 32))) s.desktop_folder = s.product_name;
}

// Splits at the last comma: "Face Name, 12" gives "Face Name" and 12, with spaces before the
// digits skipped and spaces before the comma trimmed.
void SplitDialogFont(const String& font, String& name, uint16_t& points) {
  size_t comma = font.rfind(u',');
  name = font;
  points = 0;
  if (comma == String::npos) return;
  uint32_t value = 0;
  size_t digits = 0;
  for (size_t i = comma + 1; i < font.size(); ++i) {
    char16_t c = font[i];
    if (c == u' ' && digits == 0) continue;
    if (c < u'0' || c > u'9') break;
    value = value * 10 + (c - u'0');
    // Clamps while reading, so "Face,99999" gives 65535 and the uint32_t never overflows.
    if (value > 0xFFFF) value = 0xFFFF;
    ++digits;
  }
  if (digits == 0) return;
  name = font.substr(0, comma);
  while (!name.empty() && name.back() == u' ') name.pop_back();
  points = static_cast<uint16_t>(value);
}

bool IsDeferredInstallPath(const String& path) {
  return path == u"<master>" || StartsWithIgnoreAsciiCase(path, u"HKLM\\") ||
         StartsWithIgnoreAsciiCase(path, u"HKCU\\");
}

namespace {

// Any leading backslash counts as absolute here, so "\Apps" is not joined to the program-files
// folder.
bool IsAbsolutePath(const String& path) {
  if (path.size() >= 2 && path[1] == u':') return true;
  return !path.empty() && path[0] == u'\\';
}

}  // namespace

// An empty stored path with product "Tool" and program files "C:\Program Files" yields "C:\Program
// Files\Tool"; the product name in that case is not expanded.
String ResolveDefaultInstallPath(const String& stored, const InstallPathContext& context) {
  String path = stored;
  if (path.empty()) {
    path = context.product_name;
  } else {
    ReplaceAll(path, u"<os>", context.windows_folder);
    // Expansion follows the "<os>" substitution, so an "<os>" produced by a variable stays
    // literal.
    if (context.expand) path = context.expand(path);
  }
  if (IsDeferredInstallPath(path) || IsAbsolutePath(path)) return path;
  String base = context.program_files;
  if (!base.empty() && base.back() != u'\\') base += u'\\';
  return base + path;
}

size_t DefaultLanguageIndex(const std::vector<String>& languages) {
  size_t index = 0;
  for (size_t i = 0; i < languages.size(); ++i)
    if (languages[i] == u"English") index = i;
  return index;
}

String ExpandWizardCaption(const String& caption, const String& product, const String& description) {
  String text = caption;
  ReplaceAll(text, u"<product>", product);
  ReplaceAll(text, u"<description>", description);
  return text;
}

// Names are defaulted first, so the path rule and the caption see the final product name, which
// also replaces the one in the context.
void ApplyDerivedSettings(InstallSettings& s, RunOptions& options, const InstallPathContext& context) {
  ApplyNameDefaults(s, options);
  s.windows_folder = context.windows_folder;
  InstallPathContext path_context = context;
  path_context.product_name = s.product_name;
  s.default_install_path = ResolveDefaultInstallPath(s.default_install_path, path_context);
  SplitDialogFont(s.dialog_font, s.dialog_font_name, s.dialog_font_size);
  s.mono_color = s.top_color == s.bottom_color;
  s.current_language = DefaultLanguageIndex(s.languages);
  s.wizard_caption = ExpandWizardCaption(s.wizard_caption, s.product_name, s.description);
}

// The silent flags and the interface mode are applied even when ReadHead reports corruption; the
// number is returned afterwards.
int ReadSettingsHead(MasterRecordReader& reader, InstallSettings& s, RunOptions& options) {
  int corrupt = reader.ReadHead(s);
  if (options.silent) s.product_flags = ForceSilentFlags(s.product_flags);
  ApplyInterfaceMode(s.interface_mode, options);
  return corrupt;
}

int ReadSettingsRest(MasterRecordReader& reader, InstallSettings& s, RunOptions& options,
                     InstallPathContext (*system_context)(uint8_t bitness)) {
  int corrupt = reader.ReadRest(s);
  // The language is chosen as the names are read, so that an error found after them (the
  // end mark) is already reported in it.
  s.current_language = DefaultLanguageIndex(s.languages);
  if (corrupt != 0) return corrupt;
  // The system context is built only now, since the bitness is read in this step.
  ApplyDerivedSettings(s, options, system_context(s.bitness));
  return 0;
}

}  // namespace bv
