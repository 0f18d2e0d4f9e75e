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

// Delete list record (field 94).
struct DeleteRecord {
  std::string name;  // cstr
  uint8_t flag1 = 0;
  std::string extra;  // cstr
  uint8_t flag2 = 0;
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
};

// Shortcut record (field 96).
struct ShortcutRecord {
  String target, description, icon, arguments, start_in;  // five texts (UTF-16)
  uint8_t desktop = 0, start_menu = 0, startup = 0;
  std::string folder;  // cstr
  uint8_t window_state = 0, permanent = 0;
  bool mark = true;  // set when read; not stored
};

// Settings list record (field 99): a value written to the Uninstall key.
struct SettingRecord {
  std::string name;  // text8
  uint8_t type = 0;
  String value;  // text (UTF-16)
};

// Window-closing rule (field 102).
struct AutoCloseRecord {
  String pattern1;     // text16 (UTF-16)
  String pattern2;     // text16 (UTF-16)
  std::string prompt;  // text16, stored as code-page-1252 bytes
  uint32_t method = 0; // stored as u8
  uint8_t phase_mask = 0;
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
  std::string registry_script;           // 21 text32 (UTF-16LE bytes as stored)
  String registry_merge_file;            // 22
  String app_path_exe;                   // 23
  uint32_t bitmap_size = 0;              // 24 (0..100, corrupt 39)
  uint32_t stretch_mode = 0;             // 25
  uint32_t uninstall_fonts = 0;          // 26
  std::string link_text;                 // 27 text16 (bytes)
  std::vector<std::string> license_texts;  // 28, 29 (<= 20, corrupt 24) text32 each
  std::vector<std::string> readme_texts;   // 30, 31 (<= 20, corrupt 26) text32 each
  String uninstall_subdir;               // 32
  std::string uninstaller_name;          // 33 text8
  String uninstall_key_name;             // 34
  std::string uninstall_data_line;       // 35 text16 (bytes)
  std::string dialog_font;               // 36 text16 (bytes; "name,size" style text)
  String wizard_caption;                 // 37
  uint32_t dialog_color = 0;             // 38
  uint8_t dialog_color_option = 0;       // 39
  uint32_t title_color = 0;              // 40
  uint8_t title_shadow = 0;              // 41
  uint8_t title_position = 0;            // 42
  std::string title_font;                // 43 text16 (bytes)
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
  std::string support_offer;             // 100 text16 (bytes)
  Bytes product_icon;                    // 101 text32
  std::vector<AutoCloseRecord> auto_close;         // 102 (<= 1000, corrupt 41)
  std::vector<String> languages;         // 103, 105 (1..200, corrupt 30)
  size_t string_count = 0;               // 104 (1..10000, corrupt 31)
  // 106: strings[number * languages.size() + language]
  std::vector<String> strings;
  // 107: end mark 0xD3E82B97 (corrupt 32)
};

constexpr uint32_t kMasterEndMark = 0xD3E82B97;

// Serialises `record` in stored order (before compression and scrambling).
Bytes WriteMasterRecord(const MasterRecord& record);

}  // namespace bv
