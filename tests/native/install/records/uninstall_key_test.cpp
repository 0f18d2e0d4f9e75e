// The Uninstall key's values as data, the names of the files saved for the uninstaller, the
// icon resources and the uninstaller image.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "install/records/uninstall_key.h"
#include "payload/pe_image.h"
#include "synthetic_engine.h"

namespace bv {
namespace {

InstallSettings Product() {
  InstallSettings s;
  s.product_name = u"Acme Notes";
  s.company_name = u"Acme";
  s.uninstall_key_name = u"Acme Notes Key";
  s.display_version = u"3.10.2";
  s.product_flags = 0x4;
  s.product_flags2 = 0x20;
  s.title_size = 1.5;
  s.copyright_size = 2;
  s.copyright_color = 0xC0C0C0;
  return s;
}

UninstallKeyFacts Facts() {
  UninstallKeyFacts f;
  f.uninstaller_path = u"C:\\Acme\\uninstall\\uninstall.exe";
  f.installer_path = u"Z:\\setup.exe";
  f.install_folder = u"C:\\Acme";
  // 0x123456789 is stored as the QWORD 4886718345.
  f.session = 0x123456789ull;
  // 11263 bytes: EstimatedSize counts whole KiB rounded down, so it is 10.
  f.disk_space_need = 10 * 1024 + 1023;
  f.today = DateTime{2026, 3, 7, 10, 0, 0};
  f.font_list = u"\"Acme Sans\" \"acmesans.ttf\" ";
  // The shared-file list is stored exactly as given, quotes and trailing characters included.
  f.shared_files = "\"C:\\Common\\a.dll^\";\"C:\\Common\\b.dll \"";
  return f;
}

// Returns the first value with that name, or null when the plan has none.
const UninstallValue* Find(const std::vector<UninstallValue>& plan, const std::string& name) {
  for (const UninstallValue& v : plan)
    if (v.name == name) return &v;
  return nullptr;
}

std::vector<std::string> Names(const std::vector<UninstallValue>& plan) {
  std::vector<std::string> names;
  // The extra-values entry stands for several values, so it is listed under one placeholder
  // instead of a name.
  for (const UninstallValue& v : plan) names.push_back(v.kind == UninstallValue::kExtraValues ? "<extra>" : v.name);
  return names;
}

TEST(UninstallKey, ValuesInTheirOrder) {
  InstallSettings s = Product();
  // Flag 0x8000 together with a bitmap brings the bitmap values into the plan, and display_icon
  // brings DisplayIcon.
  s.product_flags |= 0x8000;
  s.background_bitmap = {'B', 'M'};
  UninstallKeyFacts f = Facts();
  f.display_icon = u"C:\\Acme\\uninstall\\product.ico";
  const std::vector<std::string> expected = {
      "UninstallString", "QuietUninstallString", "DisplayName", "InstallSource", "Publisher", "Bitness",
      "DisplayVersion", "NoDowngradeBelow", "DisplayIcon", "VersionMajor", "VersionMinor", "ProductRegistry",
      "ProductStartMenu", "SharedPath", "ProductFonts", "ProductFlags", "ProductFlags2", "UninstallBatch1",
      "UninstallBatch2", "SharedFiles", "UninstallSubdir", "AddToPathSubfolder", "ShortcutMode", "NotifyURL",
      "SupportOffer", "DesktopFolder", "UninstallFonts", "Session", "EstimatedSize", "TaskbarText", "DialogFont",
      "DisplayTitle", "TitleColor", "TitleSize", "TopColor", "BottomColor", "MonoColor", "TitleShadow",
      "TitlePosition", "TitleFont", "CopyrightText", "CopyrightFont", "CopyrightSize", "CopyrightColor",
      "CopyrightPos", "BitmapSize", "BitmapTPI", "StretchMode", "<extra>", "InstallLocation", "InstallDate"};
  // The plan is ordered, with InstallLocation and InstallDate after the extra values.
  EXPECT_EQ(Names(PlanUninstallValues(s, f)), expected);
}

TEST(UninstallKey, ContentsAndTypes) {
  // Both commands quote the uninstaller path and pass the key name with /u:, the quiet one adding
  // /a; InstallDate is today's year, month and day as digits.
  const std::vector<UninstallValue> plan = PlanUninstallValues(Product(), Facts());
  struct Row {
    const char* name;
    UninstallValue::Kind kind;
    const char* text;  // wide or narrow text, or the number in decimal
    bool delete_if_empty;
  } rows[] = {
      {"UninstallString", UninstallValue::kWide, "\"C:\\Acme\\uninstall\\uninstall.exe\" /u:\"Acme Notes Key\"", false},
      {"QuietUninstallString", UninstallValue::kWide, "\"C:\\Acme\\uninstall\\uninstall.exe\" /a /u:\"Acme Notes Key\"",
       false},
      {"DisplayName", UninstallValue::kWide, "Acme Notes", false},
      {"InstallSource", UninstallValue::kWide, "Z:\\setup.exe", false},
      {"Publisher", UninstallValue::kWide, "Acme", true},
      {"Bitness", UninstallValue::kDword, "0", false},
      {"DisplayVersion", UninstallValue::kNarrow, "3.10.2", true},
      {"VersionMajor", UninstallValue::kDword, "3", false},
      {"VersionMinor", UninstallValue::kDword, "10", false},
      {"ProductFonts", UninstallValue::kNarrow, "\"Acme Sans\" \"acmesans.ttf\" ", true},
      {"SharedFiles", UninstallValue::kNarrow, "\"C:\\Common\\a.dll^\";\"C:\\Common\\b.dll \"", true},
      {"ProductFlags", UninstallValue::kNarrow, "4", false},
      {"ProductFlags2", UninstallValue::kNarrow, "32", false},
      {"ShortcutMode", UninstallValue::kDword, "0", true},
      {"Session", UninstallValue::kQword, "4886718345", false},
      {"EstimatedSize", UninstallValue::kDword, "10", false},
      {"TitleSize", UninstallValue::kNarrow, "1.5", false},
      {"CopyrightSize", UninstallValue::kNarrow, "2", false},
      {"CopyrightColor", UninstallValue::kNarrow, "12632256", false},
      {"BottomColor", UninstallValue::kDword, "0", false},
      {"MonoColor", UninstallValue::kDword, "0", false},
      {"BitmapSize", UninstallValue::kRemove, "", false},
      {"InstallLocation", UninstallValue::kWide, "C:\\Acme", false},
      {"InstallDate", UninstallValue::kNarrow, "20260307", false},
  };
  // Each row is checked for kind, delete_if_empty and text; numbers are compared in decimal, so
  // DWORD and QWORD values are checked the same way.
  for (const Row& row : rows) {
    const UninstallValue* v = Find(plan, row.name);
    ASSERT_NE(v, nullptr) << row.name;
    EXPECT_EQ(v->kind, row.kind) << row.name;
    EXPECT_EQ(v->delete_if_empty, row.delete_if_empty) << row.name;
    // Picks the stored text by kind; a kRemove value carries no text and compares as empty.
    std::string text = v->kind == UninstallValue::kWide     ? ToUtf8(v->wide)
                       : v->kind == UninstallValue::kNarrow ? v->narrow
                       : v->kind == UninstallValue::kRemove ? ""
                                                            : std::to_string(v->number);
    EXPECT_EQ(text, row.text) << row.name;
  }
  // No product icon written: no DisplayIcon.
  EXPECT_EQ(Find(plan, "DisplayIcon"), nullptr);
}

TEST(UninstallKey, ConditionalValues) {
  InstallSettings s = Product();
  UninstallKeyFacts f = Facts();
  // A version without a point has neither version number.
  s.display_version = u"7";
  // 1023 bytes is 0 whole KiB.
  f.disk_space_need = 1023;
  std::vector<UninstallValue> plan = PlanUninstallValues(s, f);
  EXPECT_EQ(Find(plan, "VersionMajor"), nullptr);
  EXPECT_EQ(Find(plan, "VersionMinor"), nullptr);
  // Less than 1 KiB: deleted, not written as 0; more than 32 bits of KiB likewise.
  EXPECT_EQ(Find(plan, "EstimatedSize")->kind, UninstallValue::kRemove);
  // 2^32 KiB needs 33 bits, so this value is removed too.
  f.disk_space_need = 0x100000000ull * 1024;
  EXPECT_EQ(Find(PlanUninstallValues(s, f), "EstimatedSize")->kind, UninstallValue::kRemove);
  // 0xFFFFFFFF KiB is the largest size that still fits, and it is written.
  f.disk_space_need = 0xFFFFFFFFull * 1024;
  EXPECT_EQ(Find(PlanUninstallValues(s, f), "EstimatedSize")->number, 0xFFFFFFFFull);

  // One colour: no BottomColor, MonoColor 1.
  s.mono_color = true;
  // With mono_color set, BottomColor becomes a removal and MonoColor is 1.
  plan = PlanUninstallValues(s, f);
  EXPECT_EQ(Find(plan, "BottomColor")->kind, UninstallValue::kRemove);
  EXPECT_EQ(Find(plan, "MonoColor")->number, 1u);
  // No background window: none of its values.
  s.product_flags |= 0x20000000;
  plan = PlanUninstallValues(s, f);
  for (const char* name : {"DisplayTitle", "TitleColor", "TitleSize", "BottomColor", "MonoColor", "CopyrightPos"})
    EXPECT_EQ(Find(plan, name), nullptr) << name;
  EXPECT_NE(Find(plan, "TaskbarText"), nullptr);

  // A used bitmap with and without its resolution.
  s.product_flags |= 0x8000;
  s.background_bitmap = {'B', 'M'};
  s.bitmap_size = 40;
  s.stretch_mode = 2;
  // Without bitmap_tpi the resolution value is a removal; once it is set, the number is written.
  plan = PlanUninstallValues(s, f);
  EXPECT_EQ(Find(plan, "BitmapSize")->number, 40u);
  EXPECT_EQ(Find(plan, "BitmapTPI")->kind, UninstallValue::kRemove);
  EXPECT_EQ(Find(plan, "StretchMode")->number, 2u);
  s.bitmap_tpi = 96;
  EXPECT_EQ(Find(PlanUninstallValues(s, f), "BitmapTPI")->number, 96u);
  // A 64-bit product.
  s.bitness = 1;
  EXPECT_EQ(Find(PlanUninstallValues(s, f), "Bitness")->number, 1u);
}

TEST(UninstallKey, VersionNumbersAndDecimals) {
  // Both start at 9 so that the checks show they are overwritten.
  uint32_t major = 9, minor = 9;
  EXPECT_TRUE(VersionNumbers(u"3.10.2", major, minor));
  EXPECT_EQ(major, 3u);
  EXPECT_EQ(minor, 10u);
  // Only the leading digits after the point count, so "5beta" gives 5.
  EXPECT_TRUE(VersionNumbers(u"2.5beta", major, minor));
  EXPECT_EQ(minor, 5u);
  // Parts without digits read as 0, and a point alone is enough for true.
  EXPECT_TRUE(VersionNumbers(u"v.x", major, minor));
  EXPECT_EQ(major, 0u);
  EXPECT_FALSE(VersionNumbers(u"12", major, minor));
  EXPECT_EQ(DecimalText(32), "32");
  EXPECT_EQ(DecimalText(0.75), "0.75");
}

TEST(UninstallKey, ExtraValueNamesAndTheirRemovalLines) {
  String key, value;
  // With no backslash the whole name is the value and the key is empty; otherwise the text after
  // the last backslash is the value.
  SplitExtraValueName(u"Plain", key, value);
  EXPECT_EQ(key, u"");
  EXPECT_EQ(value, u"Plain");
  SplitExtraValueName(u"HKCU\\Software\\Bv\\Deep\\Name", key, value);
  EXPECT_EQ(key, u"HKCU\\Software\\Bv\\Deep");
  EXPECT_EQ(value, u"Name");

  struct Root {
    const char16_t* path;
    int root;
    const char16_t* sub_key;
  } roots[] = {
      {u"HKCU\\Software\\Bv", 1, u"Software\\Bv"},      {u"\\HKLM\\Software\\Bv", 0, u"Software\\Bv"},
      {u"hkey_local_machine\\X", 0, u"X"},                {u"HKU\\.DEFAULT\\X", 3, u".DEFAULT\\X"},
      {u"HKCR", 2, u""},                                  {u"Software\\Bv", -1, u""},
      {u"HKCUX\\Software", -1, u""},
  };
  // Roots map to 0 for HKLM, 1 for HKCU, 2 for HKCR and 3 for HKU. A leading backslash and long
  // lower-case names are accepted, while a path with no root or a root name that runs on ("HKCUX")
  // gives -1.
  for (const Root& r : roots) {
    String sub;
    EXPECT_EQ(ParseRegistryRoot(r.path, sub), r.root) << ToUtf8(r.path);
    if (r.root >= 0) {
      EXPECT_EQ(sub, r.sub_key) << ToUtf8(r.path);
    }
  }
  // The line is the key path, the value name, 0, an empty field and 2, ended by CRLF.
  EXPECT_EQ(RemovalLineForValue(u"HKCU\\Software\\Bv", u"Name"), "\\HKCU\\Software\\Bv,Name,0,,2\r\n");
  // A key path containing a comma is quoted so that the comma does not split the line.
  EXPECT_EQ(RemovalLineForValue(u"\\HKLM\\Software\\B,v", u"N"), "\"\\HKLM\\Software\\B,v\",N,0,,2\r\n");
}

TEST(UninstallKey, SavedTexts) {
  // The index is appended only when the third argument is above 1, and the flag picks .rtf over
  // .txt.
  EXPECT_EQ(SavedTextName("readme", 1, 1, false), u"readme.txt");
  EXPECT_EQ(SavedTextName("readme", 1, 2, false), u"readme1.txt");
  EXPECT_EQ(SavedTextName("eula", 2, 2, true), u"eula2.rtf");
  const Bytes rtf = {'{', '\\', 'r', 't', 'f', '1', '}'};
  // Rich text is recognised by its "{\rtf" start, with or without a UTF-8 byte-order mark.
  EXPECT_TRUE(IsRichText(rtf));
  Bytes rtf_marked = {0xEF, 0xBB, 0xBF};
  rtf_marked.insert(rtf_marked.end(), rtf.begin(), rtf.end());
  EXPECT_TRUE(IsRichText(rtf_marked));
  // Rich text is saved byte for byte, mark included.
  EXPECT_EQ(SavedTextBytes(rtf_marked), std::string(rtf_marked.begin(), rtf_marked.end()));
  const Bytes plain = {0xEF, 0xBB, 0xBF, 'A', 0xC3, 0xA4};
  EXPECT_FALSE(IsRichText(plain));
  // Plain UTF-8 text loses its mark and is saved as UTF-16LE with an FF FE mark, each character
  // becoming one two-byte unit.
  EXPECT_EQ(SavedTextBytes(plain), std::string("\xFF\xFE" "A\0\xE4\0", 6));
}

// Builds an icon file: a 6-byte header (reserved 0, type 1, image count), one 16-byte entry per
// image, then the images back to back; the count field is a single byte.
Bytes IconFile(const std::vector<Bytes>& images) {
  Bytes ico = {0, 0, 1, 0, static_cast<uint8_t>(images.size()), 0};
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    // Widths and heights run 16, 32 and so on, with one plane and 32 bits per pixel.
    uint8_t entry[16] = {static_cast<uint8_t>(16 * (i + 1)), static_cast<uint8_t>(16 * (i + 1)), 0, 0, 1, 0, 32, 0};
    WriteLe32(entry + 8, static_cast<uint32_t>(images[i].size()));
    // Offsets start after the header and all the entries, and grow by each image's size.
    WriteLe32(entry + 12, offset);
    offset += static_cast<uint32_t>(images[i].size());
    ico.insert(ico.end(), entry, entry + 16);
  }
  for (const Bytes& image : images) ico.insert(ico.end(), image.begin(), image.end());
  return ico;
}

TEST(UninstallKey, IconResourcesFromAnIconFile) {
  const std::vector<Bytes> images = {Bytes(40, 1), Bytes(72, 2)};
  std::vector<Bytes> got;
  Bytes group;
  // 200 is the resource id of the first image; the next image gets 201.
  ASSERT_TRUE(SplitIconFile(IconFile(images), 200, got, group));
  EXPECT_EQ(got, images);
  // Group entries are 14 bytes: the 16-byte file entry with its 4-byte offset replaced by a 2-byte
  // resource id.
  ASSERT_EQ(group.size(), 6u + 2 * 14);
  EXPECT_EQ(ReadLe16(group.data() + 4), 2u);
  EXPECT_EQ(group[6], 16);                         // width of the first image
  EXPECT_EQ(ReadLe32(group.data() + 6 + 8), 40u);  // its size
  EXPECT_EQ(ReadLe16(group.data() + 6 + 12), 200u);
  // group[20] is the width of the second entry, 6 + 14 bytes in.
  EXPECT_EQ(group[20], 32);
  EXPECT_EQ(ReadLe16(group.data() + 20 + 12), 201u);
  // Damaged: an image beyond the end, a wrong type, no images.
  Bytes cut = IconFile(images);
  cut.resize(cut.size() - 1);
  EXPECT_FALSE(SplitIconFile(cut, 200, got, group));
  Bytes cursor = IconFile(images);
  // Type 2 marks a cursor file, which is refused.
  cursor[2] = 2;
  EXPECT_FALSE(SplitIconFile(cursor, 200, got, group));
  EXPECT_FALSE(SplitIconFile(IconFile({}), 200, got, group));
}

TEST(UninstallKey, TheUninstallerImageLosesTheCertificateOfTheInstaller) {
  std::vector<uint8_t> engine = bvtest::SyntheticEngine();
  uint8_t* optional = engine.data() + 0x80 + 0x18;
  // Sixteen data directories make the security directory, index 4, readable.
  WriteLe32(optional + 0x5C, 16);  // NumberOfRvaAndSizes
  const std::vector<uint8_t> unsigned_engine = engine;
  std::vector<uint8_t> same = unsigned_engine;
  // An image without a certificate comes back unchanged.
  FinishUninstallerImage(same);
  EXPECT_EQ(same, unsigned_engine);

  // Signed: a certificate table behind the last section, named by the security directory.
  std::vector<uint8_t> signed_image = unsigned_engine;
  const uint32_t cert_at = static_cast<uint32_t>(signed_image.size());
  // Appends 0x38 bytes of certificate filler at the end of the file.
  signed_image.resize(signed_image.size() + 0x38, 0xCE);
  optional = signed_image.data() + 0x80 + 0x18;
  // Index 4 of the 8-byte directory entries that start at 0x60; the recorded offset need not match
  // this file.
  WriteLe32(optional + 0x60 + 4 * 8, cert_at + 0x5000);  // where it lay in the installer
  WriteLe32(optional + 0x60 + 4 * 8 + 4, 0x38);
  // Puts a checksum at 0x40 that is wrong for the finished image.
  WriteLe32(optional + 0x40, 0xABCDEF);
  // A SizeOfImage that still counts the removed section.
  WriteLe32(optional + 0x38, 0x9000);
  FinishUninstallerImage(signed_image);
  // The certificate bytes are cut away, leaving exactly the unsigned engine's size.
  ASSERT_EQ(signed_image.size(), unsigned_engine.size());
  optional = signed_image.data() + 0x80 + 0x18;
  EXPECT_EQ(ReadLe32(optional + 0x60 + 4 * 8), 0u);
  EXPECT_EQ(ReadLe32(optional + 0x60 + 4 * 8 + 4), 0u);
  EXPECT_EQ(ReadLe32(optional + 0x38), 0x5000u);  // four sections of 0x180 bytes from 0x1000 on
  // Apart from its checksum, the image is the unsigned engine; the checksum is its own.
  EXPECT_EQ(ReadLe32(optional + 0x40), PeChecksum(unsigned_engine, 0x80 + 0x18 + 0x40));
  // The images can then compare equal only if the unsigned engine's checksum field holds this same
  // value, so every other byte must match.
  WriteLe32(optional + 0x40, 0x12345678);
  EXPECT_EQ(signed_image, unsigned_engine);
}

// The checksum as the linker computes it, checked against the engine it made.
TEST(UninstallKey, PeChecksumOfTheEngine) {
  const char* bin = std::getenv("BV_BIN_DIR");
  // Skipped when the build folder is unknown or the engine was not built.
  if (!bin) GTEST_SKIP() << "BV_BIN_DIR not set";
  std::FILE* f = std::fopen((std::string(bin) + "/brevandor-engine.exe").c_str(), "rb");
  if (!f) GTEST_SKIP() << "no engine built";
  std::vector<uint8_t> engine;
  uint8_t buffer[65536];
  // Reads the whole file in 64 KiB pieces.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) engine.insert(engine.end(), buffer, buffer + n);
  std::fclose(f);
  // 0x3C holds the PE header's offset; the optional header starts 0x18 past it, and its CheckSum
  // lies at 0x40.
  const size_t at = ReadLe32(engine.data() + 0x3C) + 0x18 + 0x40;
  // A zero field would mean no checksum was written, leaving nothing to compare.
  ASSERT_NE(ReadLe32(engine.data() + at), 0u);
  EXPECT_EQ(PeChecksum(engine, at), ReadLe32(engine.data() + at));
}

}  // namespace
}  // namespace bv
