// Installation settings: silent-mode flags, interface mode, name defaults, dialog font,
// the proposed folder, the current language and the localised-string lookup.
#include <gtest/gtest.h>

#include "install/run/settings.h"

namespace bv {
namespace {

// ForceSilentFlags works on the full 64-bit word. It clears eight bits, one of them in the low
// half and seven in the high half, written as shifts by 32, and it sets five bits. All-ones input
// exposes the cleared set, and zero input exposes the set ones.
TEST(Settings, SilentModeForcesExactlyTheListedBits) {
  // Every bit set: the listed ones are cleared, the rest stay.
  uint64_t all = ~0ull;
  uint64_t forced = ForceSilentFlags(all);
  EXPECT_EQ(forced, ~0ull & ~(0x80ull | 0x80000000ull | (0x4ull << 32) | (0x8ull << 32) | (0x10ull << 32) |
                              (0x200ull << 32) | (0x1000ull << 32) | (0x80000ull << 32)));
  // No bit set: only the listed ones are set.
  EXPECT_EQ(ForceSilentFlags(0), 0x200000ull | 0x400000ull | 0x10000000ull | 0x20000000ull | (0x800ull << 32));
}

// In these rows silent never changes. Mode 0 keeps automatic as it is, and mode 1 turns it on.
// Mode 2 turns it off unless the run is silent. Mode 3 with automatic set keeps it, and mode 255
// with it clear leaves it clear.
TEST(Settings, InterfaceMode) {
  struct Row {
    uint8_t mode;
    bool automatic, silent;
    bool expected_automatic;
  } rows[] = {
      {0, false, false, false}, {0, true, false, true},  {1, false, false, true}, {1, true, true, true},
      {2, true, false, false},  {2, true, true, true},   {3, true, false, true},  {255, false, false, false},
  };
  for (const Row& r : rows) {
    RunOptions o;
    o.automatic = r.automatic;
    o.silent = r.silent;
    ApplyInterfaceMode(r.mode, o);
    EXPECT_EQ(o.automatic, r.expected_automatic) << int(r.mode) << r.automatic << r.silent;
    EXPECT_EQ(o.silent, r.silent);
  }
}

// With /n empty, the options take the product name. Description, start menu and uninstall key
// default to the product name, and the shared path defaults to the company.
TEST(Settings, NameDefaults) {
  InstallSettings s;
  s.product_name = u"Acme Editor";
  s.company_name = u"Acme";
  RunOptions o;
  ApplyNameDefaults(s, o);
  EXPECT_EQ(o.product_name, u"Acme Editor");  // an empty /n is filled from the data
  EXPECT_EQ(s.description, u"Acme Editor");
  EXPECT_EQ(s.shared_path, u"Acme");
  EXPECT_EQ(s.product_start_menu, u"Acme Editor");
  EXPECT_EQ(s.uninstall_key_name, u"Acme Editor");
  EXPECT_EQ(s.desktop_folder, u"");  // only with high bit 0x4000000

  // Here the /n name replaces product_name before the defaults are derived, so every default and
  // the master fields carry "Other". With no company, the shared path falls back to that name.
  InstallSettings t;
  t.product_name = u"Acme Editor";
  t.description = u"Text editor";
  t.product_flags = (0x4000000ull << 32) | 0x10000;
  RunOptions n;
  n.product_name = u"Other";
  ApplyNameDefaults(t, n);
  EXPECT_EQ(t.product_name, u"Other");
  EXPECT_EQ(t.description, u"Text editor");  // a description of its own stays
  EXPECT_EQ(t.shared_path, u"Other");         // no company: the product name
  EXPECT_EQ(t.desktop_folder, u"Other");
  EXPECT_EQ(t.master_product_key, u"Other");
  EXPECT_EQ(t.master_product_name, u"Other");

  // A description that is empty in the data becomes the /n name "Other", not the data's "Acme". So
  // the override is applied before the description default.
  InstallSettings e;
  e.product_name = u"Acme";
  RunOptions m;
  m.product_name = u"Other";
  ApplyNameDefaults(e, m);
  EXPECT_EQ(e.description, u"Other");  // an empty description becomes the /n name
}

// The rows show the text splitting at its last comma only when a number follows, with blanks
// before the digits allowed. Otherwise the whole text is the name and the size is 0. 99999 clamps
// to 0xFFFF.
TEST(Settings, DialogFontSplit) {
  struct Row {
    const char16_t* font;
    const char16_t* name;
    uint16_t points;
  } rows[] = {
      {u"Tahoma,8", u"Tahoma", 8},
      {u"Segoe UI, 9", u"Segoe UI", 9},
      {u"MS Shell Dlg 2,10", u"MS Shell Dlg 2", 10},
      {u"Arial", u"Arial", 0},
      {u"Odd,face,12", u"Odd,face", 12},
      {u"Arial,", u"Arial,", 0},
      {u"Arial,big", u"Arial,big", 0},
      {u"Huge,99999", u"Huge", 0xFFFF},
      {u"", u"", 0},
  };
  for (const Row& r : rows) {
    String name;
    // points starts at 1, so the rows that expect 0 prove the function writes it.
    uint16_t points = 1;
    SplitDialogFont(r.font, name, points);
    EXPECT_EQ(ToUtf8(name), ToUtf8(r.name)) << ToUtf8(r.font);
    EXPECT_EQ(points, r.points) << ToUtf8(r.font);
  }
}

// Replaces only %ProductName%. Passing it as the expander shows that expansion happens before the
// path is judged relative.
String UpperExpand(const String& s) {
  String out = s;
  ReplaceAll(out, u"%ProductName%", u"Acme");
  return out;
}

// An empty or relative stored path goes under program_files, and an empty one gets the product
// name. A drive path, a UNC path or an HKLM/hkcu path (any case) is kept. A "<os>" prefix becomes
// windows_folder. "<master>" alone is kept, but with a suffix it counts as relative.
TEST(Settings, DefaultInstallPath) {
  InstallPathContext c;
  c.product_name = u"Acme Editor";
  c.windows_folder = u"C:\\windows";
  c.program_files = u"C:\\Program Files (x86)";
  c.expand = &UpperExpand;
  struct Row {
    const char16_t* stored;
    const char16_t* expected;
  } rows[] = {
      {u"", u"C:\\Program Files (x86)\\Acme Editor"},
      {u"Acme\\Editor", u"C:\\Program Files (x86)\\Acme\\Editor"},
      {u"D:\\Apps\\Acme", u"D:\\Apps\\Acme"},
      {u"\\\\server\\share\\Acme", u"\\\\server\\share\\Acme"},
      {u"<os>\\Acme", u"C:\\windows\\Acme"},
      {u"%ProductName%", u"C:\\Program Files (x86)\\Acme"},
      {u"<master>", u"<master>"},
      {u"HKLM\\Software\\Acme\\Path", u"HKLM\\Software\\Acme\\Path"},
      {u"hkcu\\Software\\Acme\\Path", u"hkcu\\Software\\Acme\\Path"},
      {u"<master>\\sub", u"C:\\Program Files (x86)\\<master>\\sub"},
  };
  for (const Row& r : rows) EXPECT_EQ(ToUtf8(ResolveDefaultInstallPath(r.stored, c)), ToUtf8(r.expected)) << ToUtf8(r.stored);
  // A trailing backslash on program_files is not doubled: "Acme" gives C:\Program Files\Acme.
  c.program_files = u"C:\\Program Files\\";
  EXPECT_EQ(ResolveDefaultInstallPath(u"Acme", c), u"C:\\Program Files\\Acme");
}

// The index is that of the last entry spelled exactly "English". Lowercase does not match, and
// without a match the result is 0.
TEST(Settings, CurrentLanguage) {
  EXPECT_EQ(DefaultLanguageIndex({u"Deutsch", u"Français"}), 0u);
  EXPECT_EQ(DefaultLanguageIndex({u"Deutsch", u"English"}), 1u);
  EXPECT_EQ(DefaultLanguageIndex({u"English", u"Deutsch", u"English"}), 2u);
  EXPECT_EQ(DefaultLanguageIndex({u"english"}), 0u);
}

// ReadSettingsHead and then ReadSettingsRest run on one reader in that order. Settings() is shared
// state, so it is reset before and after the test. The head forces the silent flags because
// o.silent is set.
TEST(Settings, ReadingAppliesEverythingInOrder) {
  MasterRecord r;
  r.product_flags = 0x80 | (0x8ull << 32);
  r.interface_mode = 2;
  r.product_name = u"Acme";
  r.wizard_caption = u"<product> - <description>";
  r.dialog_font = u"Tahoma,8";
  r.top_color = r.bottom_color = 0x123456;
  r.languages = {u"Deutsch", u"English"};
  r.string_count = 2;
  r.strings = {u"de0", u"en0", u"de1", u"<product>/<description>/<os>"};
  Bytes bytes = WriteMasterRecord(r);

  InstallSettings& s = Settings();
  s = InstallSettings();
  RunOptions o;
  o.silent = o.automatic = true;
  MasterRecordReader reader(bytes);
  ASSERT_EQ(ReadSettingsHead(reader, s, o), 0);
  EXPECT_EQ(s.product_flags, ForceSilentFlags(r.product_flags));
  EXPECT_TRUE(o.automatic);  // mode 2 does not switch a silent run's automatic off
  auto context = [](uint8_t bitness) {
    InstallPathContext c;
    c.windows_folder = u"C:\\windows";
    c.program_files = bitness == 1 ? u"C:\\Program Files" : u"C:\\Program Files (x86)";
    return c;
  };
  // The unary + turns the captureless lambda into the function pointer that maps a bitness to a
  // path context.
  ASSERT_EQ(ReadSettingsRest(reader, s, o, +context), 0);
  // Equal top and bottom colours give mono_color. The caption shows that the description defaulted
  // to the product name.
  EXPECT_EQ(s.wizard_caption, u"Acme - Acme");
  EXPECT_EQ(s.default_install_path, u"C:\\Program Files (x86)\\Acme");
  EXPECT_EQ(s.dialog_font_name, u"Tahoma");
  EXPECT_EQ(s.dialog_font_size, 8);
  EXPECT_TRUE(s.mono_color);
  EXPECT_EQ(s.current_language, 1u);
  // Strings are stored string by string with one entry per language, at index*2+language here.
  // With English at index 1, string 1 is the fourth entry, with <product>, <description> and <os>
  // filled in. Out-of-range indices or languages give an empty string.
  EXPECT_EQ(LocalizedString(0), u"en0");
  EXPECT_EQ(LocalizedString(1), u"Acme/Acme/C:\\windows");
  EXPECT_EQ(LocalizedString(2), u"");
  EXPECT_EQ(LocalizedString(-1), u"");
  s.current_language = 2;
  EXPECT_EQ(LocalizedString(0), u"");
  s = InstallSettings();
}

// Fourteen strings in two languages, with string 13 holding the error text. Flipping a bit of the
// end mark makes ReadSettingsRest return 32, and the current language is then English, index 1.
TEST(Settings, AnErrorAfterTheLanguagesIsReportedInTheDefaultLanguage) {
  MasterRecord r;
  r.languages = {u"Deutsch", u"English"};
  r.string_count = 14;
  r.strings.assign(28, u"");
  r.strings[13 * 2 + 0] = u"kaputt %d";
  r.strings[13 * 2 + 1] = u"damaged %d";
  Bytes bytes = WriteMasterRecord(r);
  bytes.back() ^= 1;  // end mark
  InstallSettings& s = Settings();
  s = InstallSettings();
  RunOptions o;
  MasterRecordReader reader(bytes);
  ASSERT_EQ(ReadSettingsHead(reader, s, o), 0);
  auto context = [](uint8_t) { return InstallPathContext(); };
  EXPECT_EQ(ReadSettingsRest(reader, s, o, +context), 32);
  EXPECT_EQ(LocalizedString(13), u"damaged %d");
  s = InstallSettings();
}

}  // namespace
}  // namespace bv
