/*
 * Builds the list of registry values for a product's uninstall key from the install settings and
 * facts gathered at install time, and supplies helpers for the uninstaller build. Those helpers
 * parse registry roots and value paths, form removal lines, write saved texts, split icon files
 * into resource data and patch the uninstaller's PE image. PlanUninstallValues composes its
 * entries in a fixed order through the small value builders of the anonymous namespace.
 * FinishUninstallerImage calls PeChecksum after it has changed the image's bytes.
 */
#include "install/records/uninstall_key.h"

#include <algorithm>
#include <cstring>

#include "core/codepage.h"
#include "core/decimal_text.h"
#include "core/text_format.h"
#include "payload/pe_image.h"

namespace bv {
namespace {

UninstallValue Wide(const char* name, StringView text, bool delete_if_empty = false) {
  UninstallValue v;
  v.name = name;
  v.kind = UninstallValue::kWide;
  v.wide = String(text);
  v.delete_if_empty = delete_if_empty;
  return v;
}

UninstallValue Narrow(const char* name, std::string text, bool delete_if_empty = false) {
  UninstallValue v;
  v.name = name;
  v.kind = UninstallValue::kNarrow;
  v.narrow = std::move(text);
  v.delete_if_empty = delete_if_empty;
  return v;
}

// The caller chooses the value kind. Dword and the Session value both go through here.
UninstallValue Number(const char* name, UninstallValue::Kind kind, uint64_t number, bool delete_if_empty = false) {
  UninstallValue v;
  v.name = name;
  v.kind = kind;
  v.number = number;
  v.delete_if_empty = delete_if_empty;
  return v;
}

// Only the low 32 bits are kept: 0x100000005 is stored as 5.
UninstallValue Dword(const char* name, uint64_t number, bool delete_if_empty = false) {
  return Number(name, UninstallValue::kDword, number & 0xFFFFFFFFu, delete_if_empty);
}

// A removal entry carries only its name. Its other fields keep their defaults.
UninstallValue Remove(const char* name) {
  UninstallValue v;
  v.name = name;
  v.kind = UninstallValue::kRemove;
  return v;
}

// Reads the decimal digits at the start of the text and stops at the first non-digit, so "12b"
// gives 12 and "" gives 0. Clamping at every step keeps n from growing past the DWORD range, and
// any longer digit run yields 0xFFFFFFFF.
uint32_t LeadingNumber(StringView text) {
  uint64_t n = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') break;
    n = n * 10 + (c - u'0');
    if (n > 0xFFFFFFFFu) n = 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(n);
}

}  // namespace

// Splits at the first dot. "5.10.2" gives major 5 and minor 10, because LeadingNumber stops at the
// second dot. Without a dot it returns false and leaves both outputs unchanged.
bool VersionNumbers(StringView version, uint32_t& major, uint32_t& minor) {
  size_t dot = version.find(u'.');
  if (dot == StringView::npos) return false;
  major = LeadingNumber(version.substr(0, dot));
  minor = LeadingNumber(version.substr(dot + 1));
  return true;
}

std::string DecimalText(double value) {
  return SixDigitText(value);
}

// Narrow texts are converted to f.code_page. Values built with delete_if_empty true are the
// optional ones. The order of pushes is the order of the returned list.
std::vector<UninstallValue> PlanUninstallValues(const InstallSettings& s, const UninstallKeyFacts& f) {
  const unsigned cp = f.code_page;
  auto narrow = [cp](StringView text) { return ToCodePage(text, cp); };
  // A key name of App gives /u:"App". UninstallString is then the quoted uninstaller path, a space
  // and that argument; QuietUninstallString puts /a before it.
  const String argument = u"/u:\"" + s.uninstall_key_name + u"\"";
  std::vector<UninstallValue> v;
  v.push_back(Wide("UninstallString", u"\"" + f.uninstaller_path + u"\" " + argument));
  v.push_back(Wide("QuietUninstallString", u"\"" + f.uninstaller_path + u"\" /a " + argument));
  v.push_back(Wide("DisplayName", s.product_name));
  v.push_back(Wide("InstallSource", f.installer_path));
  v.push_back(Wide("Publisher", s.company_name, true));
  // Any bitness other than 1, including 0, is stored as 0.
  v.push_back(Dword("Bitness", s.bitness == 1 ? 1 : 0));
  v.push_back(Narrow("DisplayVersion", narrow(s.display_version), true));
  v.push_back(Narrow("NoDowngradeBelow", s.no_downgrade_below, true));
  if (!f.display_icon.empty()) v.push_back(Wide("DisplayIcon", f.display_icon));
  uint32_t major = 0, minor = 0;
  // The major and minor values are written only when the display version contains a dot.
  if (VersionNumbers(s.display_version, major, minor)) {
    v.push_back(Dword("VersionMajor", major));
    v.push_back(Dword("VersionMinor", minor));
  }
  v.push_back(Wide("ProductRegistry", s.product_registry, true));
  v.push_back(Wide("ProductStartMenu", f.start_menu_folder, true));
  v.push_back(Wide("SharedPath", f.shared_folder, true));
  v.push_back(Narrow("ProductFonts", narrow(f.font_list), true));
  v.push_back(Narrow("ProductFlags", Format8("%llu", static_cast<unsigned long long>(s.product_flags))));
  v.push_back(Narrow("ProductFlags2", Format8("%u", s.product_flags2)));
  v.push_back(Narrow("UninstallBatch1", s.uninstall_batch1, true));
  v.push_back(Narrow("UninstallBatch2", s.uninstall_batch2, true));
  v.push_back(Narrow("SharedFiles", f.shared_files, true));
  v.push_back(Wide("UninstallSubdir", s.uninstall_subdir, true));
  v.push_back(Wide("AddToPathSubfolder", s.add_to_path_subfolder, true));
  v.push_back(Dword("ShortcutMode", s.shortcut_mode, true));
  v.push_back(Narrow("NotifyURL", narrow(s.notify_url), true));
  v.push_back(Narrow("SupportOffer", narrow(s.support_offer), true));
  v.push_back(Wide("DesktopFolder", s.desktop_folder, true));
  v.push_back(Dword("UninstallFonts", s.uninstall_fonts));
  v.push_back(Number("Session", UninstallValue::kQword, f.session));
  // The size is whole KiB, rounded down: 1536 bytes give 1. Less than 1024 bytes gives 0 and
  // removes the value, as does a count beyond the DWORD range.
  const uint64_t kib = f.disk_space_need / 1024;
  v.push_back(kib == 0 || kib > 0xFFFFFFFFu ? Remove("EstimatedSize") : Dword("EstimatedSize", kib));
  v.push_back(Wide("TaskbarText", s.taskbar_text));
  v.push_back(Wide("DialogFont", s.dialog_font));
  if (!(s.product_flags & 0x20000000)) {
    v.push_back(Wide("DisplayTitle", s.display_title));
    v.push_back(Dword("TitleColor", s.title_color));
    v.push_back(Narrow("TitleSize", DecimalText(s.title_size)));
    v.push_back(Dword("TopColor", s.top_color));
    // With mono colour set, any stored bottom colour is removed instead of written.
    v.push_back(s.mono_color ? Remove("BottomColor") : Dword("BottomColor", s.bottom_color));
    v.push_back(Dword("MonoColor", s.mono_color ? 1 : 0));
    v.push_back(Dword("TitleShadow", s.title_shadow));
    v.push_back(Dword("TitlePosition", s.title_position));
    v.push_back(Wide("TitleFont", s.title_font));
    v.push_back(Wide("CopyrightText", s.copyright_text));
    v.push_back(Narrow("CopyrightFont", narrow(s.copyright_font)));
    v.push_back(Narrow("CopyrightSize", DecimalText(s.copyright_size)));
    v.push_back(Narrow("CopyrightColor", Format8("%u", s.copyright_color)));
    v.push_back(Dword("CopyrightPos", s.copyright_pos));
  }
  // The bitmap values need both flag 0x8000 and a background bitmap. Otherwise all three are
  // removed, and a TPI of 0 is removed even when they apply.
  if ((s.product_flags & 0x8000) && !s.background_bitmap.empty()) {
    v.push_back(Dword("BitmapSize", s.bitmap_size));
    v.push_back(s.bitmap_tpi == 0 ? Remove("BitmapTPI") : Dword("BitmapTPI", s.bitmap_tpi));
    v.push_back(Dword("StretchMode", s.stretch_mode));
  } else {
    v.push_back(Remove("BitmapSize"));
    v.push_back(Remove("BitmapTPI"));
    v.push_back(Remove("StretchMode"));
  }
  // This entry has kind kExtraValues and no name or data. It sits between the bitmap values and
  // InstallLocation.
  UninstallValue extra;
  extra.kind = UninstallValue::kExtraValues;
  v.push_back(extra);
  v.push_back(Wide("InstallLocation", f.install_folder));
  v.push_back(Narrow("InstallDate", FormatDate("yymmdd", f.today)));
  return v;
}

// Splits at the last backslash. "Software\\A\\Size" gives key "Software\\A" and value "Size". A
// name without a backslash gives an empty key, and a trailing backslash gives an empty value name.
void SplitExtraValueName(StringView name, String& key_path, String& value_name) {
  size_t cut = name.rfind(u'\\');
  if (cut == StringView::npos) {
    key_path.clear();
    value_name = String(name);
    return;
  }
  key_path = String(name.substr(0, cut));
  value_name = String(name.substr(cut + 1));
}

// Returns the root's index in the order HKLM, HKCU, HKCR, HKU, HKCC and matches short or long
// names without regard to ASCII case. "\\hkcu\\Software\\A" gives 1 with sub_key "Software\\A". An
// unknown root gives -1 and leaves sub_key untouched.
int ParseRegistryRoot(StringView path, String& sub_key) {
  static const char16_t* const kShort[] = {u"HKLM", u"HKCU", u"HKCR", u"HKU", u"HKCC"};
  static const char16_t* const kLong[] = {u"HKEY_LOCAL_MACHINE", u"HKEY_CURRENT_USER", u"HKEY_CLASSES_ROOT",
                                          u"HKEY_USERS", u"HKEY_CURRENT_CONFIG"};
  if (!path.empty() && path[0] == u'\\') path.remove_prefix(1);
  size_t cut = path.find(u'\\');
  StringView root = path.substr(0, cut);
  for (int i = 0; i < 5; ++i) {
    if (EqualsIgnoreAsciiCase(root, kShort[i]) || EqualsIgnoreAsciiCase(root, kLong[i])) {
      sub_key = cut == StringView::npos ? String() : String(path.substr(cut + 1));
      return i;
    }
  }
  return -1;
}

std::string RemovalLineForValue(StringView key_path, StringView value_name) {
  String key(key_path);
  // The key always gets a single leading backslash, so "Software\\A" and "\\Software\\A" give the
  // same line.
  if (key.empty() || key[0] != u'\\') key = u"\\" + key;
  return WriteCsvLine({ToUtf8(key), ToUtf8(value_name), "0", "", "2"});
}

// The position is appended only when there are several texts. Stem Readme, position 2 and count 3
// give Readme2.rtf for rich text.
String SavedTextName(const char* stem, size_t position, size_t count, bool rich_text) {
  String name = FromAscii(stem);
  if (count > 1) name += FromUInt(position);
  return name + (rich_text ? u".rtf" : u".txt");
}

// Rich text is returned byte for byte. Other text is read as UTF-8, skipping a leading UTF-8 byte
// order mark, and written as UTF-16 little-endian behind FF FE. "A" becomes FF FE 41 00.
std::string SavedTextBytes(const Bytes& text) {
  if (IsRichText(text)) return std::string(text.begin(), text.end());
  size_t at = text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF ? 3 : 0;
  String wide = FromUtf8(std::string_view(reinterpret_cast<const char*>(text.data()) + at, text.size() - at));
  std::string bytes = "\xFF\xFE";
  for (char16_t c : wide) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// Both outputs are cleared first and again on any failure, so a false return leaves them empty.
// The input must carry an icon header: reserved 0, type 1 and a non-zero count whose 16-byte
// entries fit in the data. The group starts with that 6-byte header.
bool SplitIconFile(const Bytes& ico, uint16_t base_id, std::vector<Bytes>& images, Bytes& group) {
  images.clear();
  group.clear();
  if (ico.size() < 6 || ReadLe16(ico.data()) != 0 || ReadLe16(ico.data() + 2) != 1) return false;
  const uint16_t count = ReadLe16(ico.data() + 4);
  if (count == 0 || ico.size() < 6 + 16u * count) return false;
  group.assign(ico.begin(), ico.begin() + 6);
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* entry = ico.data() + 6 + 16 * i;
    const uint32_t size = ReadLe32(entry + 8), offset = ReadLe32(entry + 12);
    // Comparing size with ico.size() - offset keeps offset + size from wrapping around.
    if (size == 0 || offset > ico.size() || size > ico.size() - offset) {
      images.clear();
      group.clear();
      return false;
    }
    images.emplace_back(ico.begin() + offset, ico.begin() + offset + size);
    // Each group entry is the first 12 bytes of the directory entry followed by a 16-bit id in
    // place of the 4-byte offset. Base id 1 with three images gives ids 1, 2 and 3.
    group.insert(group.end(), entry, entry + 12);
    const uint16_t id = static_cast<uint16_t>(base_id + i);
    group.push_back(static_cast<uint8_t>(id));
    group.push_back(static_cast<uint8_t>(id >> 8));
  }
  return true;
}

// Returns without change whenever the headers do not fit or lack the PE signature. Data
// directories start 0x70 bytes into a PE32+ optional header (magic 0x20B) and 0x60 bytes into any
// other.
void FinishUninstallerImage(std::vector<uint8_t>& image) {
  if (image.size() < 0x40) return;
  const uint32_t e_lfanew = ReadLe32(image.data() + 0x3C);
  if (e_lfanew > image.size() || image.size() - e_lfanew < 0x18 + 0x60) return;
  uint8_t* pe = image.data() + e_lfanew;
  if (std::memcmp(pe, "PE\0\0", 4) != 0) return;
  const uint16_t sections = ReadLe16(pe + 6);
  const uint16_t optional_size = ReadLe16(pe + 0x14);
  uint8_t* optional = pe + 0x18;
  const uint16_t magic = ReadLe16(optional);
  const size_t directories = magic == 0x20B ? 0x70 : 0x60;
  const size_t table = e_lfanew + 0x18 + optional_size;
  if (table + static_cast<size_t>(sections) * kSectionEntrySize > image.size()) return;
  const uint32_t section_alignment = ReadLe32(optional + 0x20);

  uint64_t raw_end = 0, memory_end = 0;
  for (uint16_t i = 0; i < sections; ++i) {
    const uint8_t* e = image.data() + table + static_cast<size_t>(i) * kSectionEntrySize;
    const uint32_t vsize = ReadLe32(e + 0x08), va = ReadLe32(e + 0x0C), raw_size = ReadLe32(e + 0x10),
                   raw = ReadLe32(e + 0x14);
    if (raw != 0 && raw_size != 0) raw_end = std::max<uint64_t>(raw_end, static_cast<uint64_t>(raw) + raw_size);
    // A section with virtual size 0 spans its raw size in memory.
    memory_end = std::max<uint64_t>(memory_end, static_cast<uint64_t>(va) + (vsize ? vsize : raw_size));
  }
  if (section_alignment != 0 && (section_alignment & (section_alignment - 1)) == 0) {
    // The image size is the highest section end in memory, rounded up to the alignment: an end of
    // 0x5123 with alignment 0x1000 gives 0x6000. Alignments that are zero or not a power of two
    // skip this step.
    uint64_t size_of_image = (memory_end + section_alignment - 1) / section_alignment * section_alignment;
    if (size_of_image != 0 && size_of_image <= 0xFFFFFFFFu && ReadLe32(optional + 0x38) != size_of_image)
      WriteLe32(optional + 0x38, static_cast<uint32_t>(size_of_image));
  }
  // The security directory, entry 4 of the data directories.
  if (optional_size < directories + 5 * 8 || ReadLe32(optional + directories - 4) < 5) return;
  uint8_t* security = optional + directories + 4 * 8;
  // An image whose security entry is empty stops here, so it is neither trimmed nor given a new
  // checksum.
  if (ReadLe32(security) == 0 && ReadLe32(security + 4) == 0) return;
  std::memset(security, 0, 8);
  // The file is cut to the end of its last section's raw data, which drops any bytes stored behind
  // it. It is left whole when no section has raw data.
  if (raw_end != 0 && raw_end < image.size()) image.resize(raw_end);
  // The checksum covered the signed file; the image gets its own, as the linker made it.
  const size_t checksum_at = e_lfanew + 0x18 + 0x40;
  WriteLe32(image.data() + checksum_at, PeChecksum(image, checksum_at));
}

// Adds the file as 16-bit little-endian words, folding each carry back into the low 16 bits, and
// skips the two words that hold the checksum itself. An odd final byte counts as a low byte. The
// file length is added to the folded sum.
uint32_t PeChecksum(const std::vector<uint8_t>& file, size_t checksum_at) {
  uint64_t sum = 0;
  for (size_t i = 0; i < file.size(); i += 2) {
    if (i == checksum_at || i == checksum_at + 2) continue;
    uint32_t word = file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + file.size());
}

}  // namespace bv
