// The master record: every setting of one product, as stored (scrambled and xz-compressed)
// in the `.setup` section. The builder writes it with WriteMasterRecord; the engine reads it
// with ReadMasterRecord. Both walk the fields in the same order, so this struct's field order
// *is* the stored order.
//
// Encodings (little-endian):
//   u8 u16 u32 u64 f64  fixed width
//   text    length prefix: b (<255) | FF c d (c<255: len = c + 256*d) | FF FF u32; <= 0x40000000
//   text8/16/32  u8/u16/u32 byte count, then the bytes
//   cstr / wstr  zero-terminated narrow / UTF-16LE text
// A "text" that holds a name, path or message is UTF-16LE (two bytes a character); batch
// texts are narrow. Embedded files are raw bytes.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/string.h"

namespace bv {

using Bytes = std::vector<uint8_t>;

// Delete list record (field 94): a conditional deletion rule.
struct DeleteRecord {
  std::string path;             // cstr, 8-bit path form, may hold wildcards and variables
  uint8_t condition_kind = 0;   // 0 none, 1..3 date comparisons, 4..6 numeric comparisons
  std::string condition_value;  // cstr
  uint8_t flags = 0;            // 1, 2 failure handling; 4 installation; 8 uninstallation
  bool operator==(const DeleteRecord&) const = default;
};

// File association record (field 95).
struct FileAssociationRecord {
  uint32_t mode = 0;
  std::string extension;    // cstr
  std::string prog_id;      // cstr
  std::string description;  // cstr
  std::string verbs;        // cstr
  std::string verb_label;   // cstr
  String command;           // text (UTF-16)
  String language;          // wstr
  String icon;              // text (UTF-16)
  bool operator==(const FileAssociationRecord&) const = default;
};

// Shortcut record (field 96).
struct ShortcutRecord {
  String target, description, icon, arguments, start_in;  // five texts (UTF-16)
  uint8_t desktop = 0, start_menu = 0, startup = 0;
  std::string folder;  // cstr
  uint8_t window_state = 0, permanent = 0;
  bool mark = true;  // set when read; not stored
  bool operator==(const ShortcutRecord&) const = default;
};

// Settings list record (field 99): a value written to the Uninstall key.
struct SettingRecord {
  std::string name;  // text8
  uint8_t type = 0;
  String value;  // text (UTF-16)
  bool operator==(const SettingRecord&) const = default;
};

// Window-closing rule (field 102).
struct AutoCloseRecord {
  String pattern1;     // text16 (UTF-16)
  String pattern2;     // text16 (UTF-16)
  std::string prompt;  // text16, stored as code-page-1252 bytes
  uint32_t method = 0; // stored as u8
  uint8_t phase_mask = 0;
  bool operator==(const AutoCloseRecord&) const = default;
};

struct MasterRecord {
  uint64_t product_flags = 0;            // 1
  uint8_t interface_mode = 0;            // 2
  String taskbar_text;                   // 3
  String display_title;                  // 4
  double title_size = 0;                 // 5
  uint32_t progress_placement = 0;       // 6
  uint16_t status_hold_time = 0;         // 7 (<= 9999, corrupt 19)
  uint8_t shortcut_mode = 0;             // 8
  std::array<uint8_t, 24> uninstaller_time{};  // 9
  String company_name;                   // 10
  String product_name;                   // 11
  String description;                    // 12
  uint8_t bitness = 0;                   // 13
  uint8_t shared_folder_base = 0;        // 14
  String shared_path;                    // 15
  String portable_shared_path;           // 16
  String product_start_menu;             // 17
  String display_version;                // 18
  String default_install_path;           // 19
  String product_registry;               // 20
  String registry_script;                // 21 text32 (UTF-16LE CSV records, CR LF between)
  String registry_merge_file;            // 22
  String app_path_exe;                   // 23
  uint32_t bitmap_size = 0;              // 24 (0..100, corrupt 39)
  uint32_t stretch_mode = 0;             // 25
  uint32_t uninstall_fonts = 0;          // 26
  String link_text;                      // 27 text16
  std::vector<Bytes> license_texts;      // 28, 29 (<= 20, corrupt 24) text32 each, as stored
  std::vector<Bytes> readme_texts;       // 30, 31 (<= 20, corrupt 26) text32 each, as stored
  String uninstall_subdir;               // 32
  std::string uninstaller_name;          // 33 text8
  String uninstall_key_name;             // 34
  String uninstall_data_line;            // 35 text16
  String dialog_font;                    // 36 text16: "Face name,points"
  String wizard_caption;                 // 37
  uint32_t dialog_color = 0;             // 38
  uint8_t dialog_color_option = 0;       // 39
  uint32_t title_color = 0;              // 40
  uint8_t title_shadow = 0;              // 41
  uint8_t title_position = 0;            // 42
  String title_font;                     // 43 text16
  uint32_t top_color = 0;                // 44
  uint32_t bottom_color = 0;             // 45
  Bytes background_bitmap;               // 46, 47 (u32 length, raw)
  uint32_t bitmap_tpi = 0;               // 48 (only with a bitmap)
  uint8_t copyright_pos = 0;             // 49 (0: 50..53 absent)
  uint32_t copyright_color = 0;          // 50
  double copyright_size = 0;             // 51
  String copyright_text;                 // 52
  String copyright_font;                 // 53
  uint32_t panel_color = 0;              // 54 (ProductFlags & 0x10)
  uint32_t panel_color2 = 0;             // 55 (ProductFlags & 0x10)
  String master_product_key;             // 56 (ProductFlags & 0x10000)
  String master_product_name;            // 57
  String master_min_version;             // 58
  Bytes start_sound;                     // 59 text (raw WAV bytes)
  String desktop_folder;                 // 60
  Bytes desktop_folder_icon;             // 61 text32
  std::string pre_install_batch;         // 62 text (narrow)
  std::string post_install_batch;        // 63
  std::string exit_batch;                // 64
  std::string uninstall_batch1;          // 65
  std::string uninstall_batch2;          // 66
  std::string upgrade_batch;             // 67
  std::string reinstall_batch;           // 68
  std::array<uint8_t, 20> ignored20{};   // 69
  uint32_t excluded_systems = 0;         // 70
  uint8_t archive_placement = 0;         // 71
  String launch_command1;                // 72
  String launch_command2;                // 73
  String launch_command3;                // 74
  String start_notify_url;               // 75
  String install_notify_url;             // 76
  String installed_notify_url;           // 77
  String upgraded_notify_url;            // 78
  String downgraded_notify_url;          // 79
  String reinstalled_notify_url;         // 80
  String notify_url;                     // 81
  String support_url;                    // 82
  String abort_notify_url;               // 83
  String corrupt_notify_url;             // 84
  std::string upgrade_warning_below;     // 85 cstr
  std::string no_downgrade_below;        // 86 text8
  uint32_t build_date = 0;               // 87 year<<16 | month<<8 | day
  uint32_t build_date2 = 0;              // 87 second word
  String install_password;               // 88
  String must_uninstall_below;           // 89
  String firewall_list;                  // 90
  String add_to_path_subfolder;          // 91
  uint64_t extra_disk_space = 0;         // 92: u64, then nine u32
  std::array<uint32_t, 8> dialog_styles{};  // 92
  uint32_t stub_verification = 0;        // 92 (last u32)
  Bytes uninstaller_icon;                // 93 text32 (ProductFlags & 0x4)
  std::vector<DeleteRecord> delete_list;           // 94 (<= 1000, corrupt 38)
  std::vector<FileAssociationRecord> associations;  // 95 (<= 1000, corrupt 36)
  std::vector<ShortcutRecord> shortcuts;           // 96 (<= 1000, corrupt 48)
  String root_shortcut_name;             // 97
  String root_shortcut_target;           // 97
  String taskbar_pin_name;               // 98 wstr
  String taskbar_pin_target;             // 98 wstr
  std::vector<SettingRecord> settings_list;        // 99 (<= 1000, corrupt 37)
  String support_offer;                  // 100 text16
  Bytes product_icon;                    // 101 text32
  std::vector<AutoCloseRecord> auto_close;         // 102 (<= 1000, corrupt 41)
  std::vector<String> languages;         // 103, 105 (1..200, corrupt 30)
  size_t string_count = 0;               // 104 (1..10000, corrupt 31)
  // 106: strings[number * languages.size() + language]
  std::vector<String> strings;
  // 107: end mark 0xD3E82B97 (corrupt 32)

  bool operator==(const MasterRecord&) const = default;
};

constexpr uint32_t kMasterEndMark = 0xD3E82B97;

// Corrupt-installation numbers raised while reading the record.
enum MasterRecordCorrupt : int {
  kCorruptStatusHoldTime = 19,
  kCorruptLicenseCount = 24,
  kCorruptReadmeCount = 26,
  kCorruptLanguageCount = 30,
  kCorruptStringCount = 31,
  // Wrong end mark; also every read that runs past the end of the record or meets a length
  // it cannot accept (text length above 0x40000000, negative text32 count): the record did
  // not end where its fields said it would.
  kCorruptEndMark = 32,
  kCorruptAssociationCount = 36,
  kCorruptSettingsCount = 37,
  kCorruptDeleteCount = 38,
  kCorruptBitmapSize = 39,
  kCorruptAutoCloseCount = 41,
  kCorruptShortcutCount = 48,
};

constexpr size_t kMaxListRecords = 1000;
constexpr size_t kMaxLicenseTexts = 20;
constexpr size_t kMaxLanguages = 200;
constexpr size_t kMaxStrings = 10000;
constexpr uint16_t kMaxStatusHoldTime = 9999;
constexpr uint32_t kMaxTextLength = 0x40000000;
extern const char kDeleteListEnd[];     // "~~THE END~~"
extern const char16_t kAutoCloseEnd[];  // u"~~THE~END~~"

// Appends the length prefix of a "text" field for `length` bytes.
void AppendTextLength(Bytes& out, size_t length);

// Serialises `record` in stored order (before compression and scrambling). The counted
// lists are written as they are; the reader refuses what it would refuse in the engine.
Bytes WriteMasterRecord(const MasterRecord& record);

// Reads a decoded master record in two steps, as the engine needs it: the head (fields 1 to
// 6, the background window's texts) before the record's checksum is tested, the rest after.
// Every read is bounds-checked; each call returns 0 or the corrupt-installation number of
// the first failed check. After a failure the record holds what was read up to it.
class MasterRecordReader {
 public:
  MasterRecordReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit MasterRecordReader(const Bytes& bytes) : MasterRecordReader(bytes.data(), bytes.size()) {}

  int ReadHead(MasterRecord& record);  // fields 1..6
  int ReadRest(MasterRecord& record);  // fields 7..107

  size_t position() const { return pos_; }

 private:
  bool Fail(int corrupt);
  bool Take(size_t n, const uint8_t** out);
  bool U8(uint8_t& v);
  bool U16(uint16_t& v);
  bool U32(uint32_t& v);
  bool U64(uint64_t& v);
  bool F64(double& v);
  bool Raw(size_t n, uint8_t* out);
  bool RawBytes(size_t n, Bytes& out);
  bool TextLength(uint32_t& n);
  bool Text(Bytes& out);
  bool Text(String& out);       // UTF-16LE
  bool Text(std::string& out);  // narrow
  bool Text8(std::string& out);
  bool Text16(String& out);
  bool Text16(std::string& out);
  bool Text32(Bytes& out);
  bool Text32(String& out);
  bool CStr(std::string& out);
  bool WStr(String& out);

  bool ReadDeleteList(MasterRecord& r);
  bool ReadAssociations(MasterRecord& r);
  bool ReadShortcuts(MasterRecord& r);
  bool ReadSettingsList(MasterRecord& r);
  bool ReadAutoCloseList(MasterRecord& r);
  bool ReadStringTable(MasterRecord& r);

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  int corrupt_ = 0;
};

// Both steps at once; 0 or the corrupt number.
int ReadMasterRecord(const uint8_t* data, size_t size, MasterRecord& record);
inline int ReadMasterRecord(const Bytes& bytes, MasterRecord& record) {
  return ReadMasterRecord(bytes.data(), bytes.size(), record);
}

// UTF-16LE bytes <-> String (an odd last byte is dropped).
String StringFromUtf16Le(const uint8_t* data, size_t size);
Bytes Utf16LeBytes(StringView text);

}  // namespace bv
