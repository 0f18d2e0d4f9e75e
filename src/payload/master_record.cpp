/*
 * Converts a MasterRecord to a flat little-endian byte record and reads it back, field by field,
 * in one fixed order that WriteMasterRecord and MasterRecordReader must keep in step; the trailing
 * numbers on both sides mark matching fields. RecordWriter appends integers, doubles as their raw
 * bits, and texts with a length prefix or a zero terminator. Some groups are present only when an
 * earlier field or a bit of product_flags says so. Lists either start with a count or end with a
 * sentinel entry. MasterRecordReader walks a borrowed buffer with a position and a sticky
 * corruption code: the first failure records its code, and every later read then fails without
 * moving, so long runs of reads need no check after each one. ReadMasterRecord reads the head,
 * then the rest, and returns 0 or the first corruption code.
 */
#include "payload/master_record.h"

#include <algorithm>
#include <cstring>

namespace bv {

// Sentinel path that ends the delete list, which has no count. The reader stops at the first path
// equal to this text, so a real entry with this path would end the list early.
const char kDeleteListEnd[] = "~~THE END~~";
// UTF-16 sentinel that ends the auto-close list, compared against each entry's first pattern. It
// has the same role as kDeleteListEnd, but it is stored as a Text16 field instead of a
// zero-terminated string.
const char16_t kAutoCloseEnd[] = u"~~THE~END~~";

// Builds one code unit from each pair of bytes, low byte first. An odd trailing byte is dropped.
// For example, 5 bytes yield 2 characters, and size 0 yields an empty string.
String StringFromUtf16Le(const uint8_t* data, size_t size) {
  String text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return text;
}

// Inverse of StringFromUtf16Le: each code unit becomes two bytes, low byte first, so the output is
// always twice the text length.
Bytes Utf16LeBytes(StringView text) {
  Bytes out(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(text[i]);
    out[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Writing

// The short forms are only usable when the length bytes themselves cannot be mistaken for
// the escape byte 255.
void AppendTextLength(Bytes& out, size_t n) {
  // 0..254 fit in one byte. 255 itself cannot, because the reader treats a first byte of 255 as
  // the escape.
  if (n < 255) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n <= 0xFFFF && (n & 0xFF) != 0xFF) {
    out.insert(out.end(), {0xFF, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)});
  } else {
    // Six-byte form: two escape bytes, then a 32-bit little-endian length. For example, 511
    // becomes FF FF FF 01 00 00.
    out.insert(out.end(), {0xFF, 0xFF, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                           static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)});
  }
}

namespace {

// Appends encoded fields to `out`, which WriteMasterRecord moves out when it is done. Every
// multi-byte integer goes through Le, so the whole record is little-endian.
class RecordWriter {
 public:
  Bytes out;

  void U8(uint8_t v) { out.push_back(v); }
  void U16(uint16_t v) { Le(v, 2); }
  void U32(uint32_t v) { Le(v, 4); }
  void U64(uint64_t v) { Le(v, 8); }
  // Stores the double's IEEE bit pattern as a 64-bit integer. F64 in the reader reverses this with
  // the same memcpy.
  void F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    U64(bits);
  }
  void Raw(const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }
  void Raw(const Bytes& b) { Raw(b.data(), b.size()); }

  void TextLength(size_t n) { AppendTextLength(out, n); }
  void Text(const uint8_t* p, size_t n) {
    TextLength(n);
    Raw(p, n);
  }
  void Text(const Bytes& b) { Text(b.data(), b.size()); }
  void Text(const std::string& s) { Text(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
  void Text(const String& s) { Text(Utf16LeBytes(s)); }
  // A one-byte count, with the text cut to the low 8 bits of its length so that the count and the
  // bytes agree. For example, a 300-byte text is stored as count 44 and its first 44 bytes.
  void Text8(const std::string& s) {
    U8(static_cast<uint8_t>(s.size()));
    Raw(reinterpret_cast<const uint8_t*>(s.data()), s.size() & 0xFF);
  }
  // Two-byte count, cut to the low 16 bits in the same way as Text8, so the count always matches
  // the number of bytes written.
  void Text16(const Bytes& b) {
    U16(static_cast<uint16_t>(b.size()));
    Raw(b.data(), b.size() & 0xFFFF);
  }
  void Text16(const String& s) { Text16(Utf16LeBytes(s)); }
  void Text16(const std::string& s) { Text16(Bytes(s.begin(), s.end())); }
  // Four-byte count with no short forms. The reader rejects counts above 0x7FFFFFFF.
  void Text32(const Bytes& b) {
    U32(static_cast<uint32_t>(b.size()));
    Raw(b);
  }
  void Text32(const String& s) { Text32(Utf16LeBytes(s)); }
  void CStr(const std::string& s) {
    // A zero inside would end the text early on reading; the text stops there.
    Raw(reinterpret_cast<const uint8_t*>(s.c_str()), std::strlen(s.c_str()));
    U8(0);
  }
  // Zero-terminated UTF-16. Output stops at the first zero code unit, for the same reason CStr
  // stops at the first zero byte, and then exactly one terminator is written.
  void WStr(const String& s) {
    for (char16_t c : s) {
      if (c == 0) break;
      U16(c);
    }
    U16(0);
  }

 private:
  // Emits `bytes` bytes, lowest first. For example, U16(0x1234) appends 34 12.
  void Le(uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
};

}  // namespace

// The order and encoding of each write here must match ReadHead and ReadRest exactly. Any change
// made on one side without the other shifts every later field.
Bytes WriteMasterRecord(const MasterRecord& r) {
  RecordWriter w;
  w.U64(r.product_flags);                          // 1
  w.U8(r.interface_mode);                          // 2
  w.Text(r.taskbar_text);                          // 3
  w.Text(r.display_title);                         // 4
  w.F64(r.title_size);                             // 5
  w.U32(r.progress_placement);                     // 6
  w.U16(r.status_hold_time);                       // 7
  w.U8(r.shortcut_mode);                           // 8
  w.Raw(r.uninstaller_time.data(), r.uninstaller_time.size());  // 9
  w.Text(r.company_name);                          // 10
  w.Text(r.product_name);                          // 11
  w.Text(r.description);                           // 12
  w.U8(r.bitness);                                 // 13
  w.U8(r.shared_folder_base);                      // 14
  w.Text(r.shared_path);                           // 15
  w.Text(r.portable_shared_path);                  // 16
  w.Text(r.product_start_menu);                    // 17
  w.Text(r.display_version);                       // 18
  w.Text(r.default_install_path);                  // 19
  w.Text(r.product_registry);                      // 20
  w.Text32(r.registry_script);                     // 21
  w.Text(r.registry_merge_file);                   // 22
  w.Text(r.app_path_exe);                          // 23
  w.U32(r.bitmap_size);                            // 24
  w.U32(r.stretch_mode);                           // 25
  w.U32(r.uninstall_fonts);                        // 26
  w.Text16(r.link_text);                           // 27
  // Both text lists are count-prefixed, and each entry is a Text32 block.
  w.U32(static_cast<uint32_t>(r.license_texts.size()));  // 28
  for (const Bytes& t : r.license_texts) w.Text32(t);    // 29
  w.U32(static_cast<uint32_t>(r.readme_texts.size()));   // 30
  for (const Bytes& t : r.readme_texts) w.Text32(t);     // 31
  w.Text(r.uninstall_subdir);                      // 32
  w.Text8(r.uninstaller_name);                     // 33
  w.Text(r.uninstall_key_name);                    // 34
  w.Text16(r.uninstall_data_line);                 // 35
  w.Text16(r.dialog_font);                         // 36
  w.Text(r.wizard_caption);                        // 37
  w.U32(r.dialog_color);                           // 38
  w.U8(r.dialog_color_option);                     // 39
  w.U32(r.title_color);                            // 40
  w.U8(r.title_shadow);                            // 41
  w.U8(r.title_position);                          // 42
  w.Text16(r.title_font);                          // 43
  w.U32(r.top_color);                              // 44
  w.U32(r.bottom_color);                           // 45
  // The length is always written. The bitmap and its tpi value follow only when the bitmap is
  // non-empty, because the reader reads neither after a zero length.
  w.U32(static_cast<uint32_t>(r.background_bitmap.size()));  // 46
  if (!r.background_bitmap.empty()) {
    w.Raw(r.background_bitmap);                    // 47
    w.U32(r.bitmap_tpi);                           // 48
  }
  w.U8(r.copyright_pos);                           // 49
  if (r.copyright_pos != 0) {
    w.U32(r.copyright_color);                      // 50
    w.F64(r.copyright_size);                       // 51
    w.Text(r.copyright_text);                      // 52
    w.Text(r.copyright_font);                      // 53
  }
  // These groups depend on bits of product_flags, which is field 1. The reader can only decide on
  // them because it reads that field first.
  if (r.product_flags & 0x10) {
    w.U32(r.panel_color);                          // 54
    w.U32(r.panel_color2);                         // 55
  }
  if (r.product_flags & 0x10000) {
    w.Text(r.master_product_key);                  // 56
    w.Text(r.master_product_name);                 // 57
    w.Text(r.master_min_version);                  // 58
  }
  w.Text(r.start_sound);                           // 59
  w.Text(r.desktop_folder);                        // 60
  w.Text32(r.desktop_folder_icon);                 // 61
  w.Text(r.pre_install_batch);                     // 62
  w.Text(r.post_install_batch);                    // 63
  w.Text(r.exit_batch);                            // 64
  w.Text(r.uninstall_batch1);                      // 65
  w.Text(r.uninstall_batch2);                      // 66
  w.Text(r.upgrade_batch);                         // 67
  w.Text(r.reinstall_batch);                       // 68
  w.Raw(r.ignored20.data(), r.ignored20.size());   // 69
  w.U32(r.excluded_systems);                       // 70
  w.U8(r.archive_placement);                       // 71
  w.Text(r.launch_command1);                       // 72
  w.Text(r.launch_command2);                       // 73
  w.Text(r.launch_command3);                       // 74
  w.Text(r.start_notify_url);                      // 75
  w.Text(r.install_notify_url);                    // 76
  w.Text(r.installed_notify_url);                  // 77
  w.Text(r.upgraded_notify_url);                   // 78
  w.Text(r.downgraded_notify_url);                 // 79
  w.Text(r.reinstalled_notify_url);                // 80
  w.Text(r.notify_url);                            // 81
  w.Text(r.support_url);                           // 82
  w.Text(r.abort_notify_url);                      // 83
  w.Text(r.corrupt_notify_url);                    // 84
  w.CStr(r.upgrade_warning_below);                 // 85
  w.Text8(r.no_downgrade_below);                   // 86
  w.U32(r.build_date);                             // 87
  w.U32(r.build_date2);
  w.Text(r.install_password);                      // 88
  w.Text(r.must_uninstall_below);                  // 89
  w.Text(r.firewall_list);                         // 90
  w.Text(r.add_to_path_subfolder);                 // 91
  w.U64(r.extra_disk_space);                       // 92
  // No count is written. The reader fills as many entries as its record's dialog_styles already
  // holds, so both sides must agree on that size.
  for (uint32_t style : r.dialog_styles) w.U32(style);
  w.U32(r.stub_verification);
  if (r.product_flags & 0x4) w.Text32(r.uninstaller_icon);  // 93
  // Delete entries carry no count. The list ends with the sentinel path written after the loop.
  for (const DeleteRecord& d : r.delete_list) {    // 94
    w.CStr(d.path);
    w.U8(d.condition_kind);
    w.CStr(d.condition_value);
    w.U8(d.flags);
  }
  w.CStr(kDeleteListEnd);
  w.U32(static_cast<uint32_t>(r.associations.size()));  // 95
  for (const FileAssociationRecord& a : r.associations) {
    w.U32(a.mode);
    w.CStr(a.extension);
    w.CStr(a.prog_id);
    w.CStr(a.description);
    w.CStr(a.verbs);
    w.CStr(a.verb_label);
    w.Text(a.command);
    w.WStr(a.language);
    w.Text(a.icon);
  }
  w.U32(static_cast<uint32_t>(r.shortcuts.size()));  // 96
  for (const ShortcutRecord& s : r.shortcuts) {
    w.Text(s.target);
    w.Text(s.description);
    w.Text(s.icon);
    w.Text(s.arguments);
    w.Text(s.start_in);
    w.U8(s.desktop);
    w.U8(s.start_menu);
    w.U8(s.startup);
    w.CStr(s.folder);
    w.U8(s.window_state);
    w.U8(s.permanent);
  }
  w.Text(r.root_shortcut_name);                    // 97
  w.Text(r.root_shortcut_target);
  w.WStr(r.taskbar_pin_name);                      // 98
  w.WStr(r.taskbar_pin_target);
  w.U32(static_cast<uint32_t>(r.settings_list.size()));  // 99
  for (const SettingRecord& s : r.settings_list) {
    w.Text8(s.name);
    w.U8(s.type);
    w.Text(s.value);
  }
  w.Text16(r.support_offer);                       // 100
  w.Text32(r.product_icon);                        // 101
  for (const AutoCloseRecord& a : r.auto_close) {  // 102
    w.Text16(a.pattern1);
    w.Text16(a.pattern2);
    w.Text16(a.prompt);
    w.U8(static_cast<uint8_t>(a.method));
    w.U8(a.phase_mask);
  }
  w.Text16(String(kAutoCloseEnd));
  // The language count is a single byte and the string count a U32. The reader accepts neither
  // zero nor values above its limits.
  w.U8(static_cast<uint8_t>(r.languages.size()));  // 103
  w.U32(static_cast<uint32_t>(r.string_count));    // 104
  for (const String& l : r.languages) w.WStr(l);   // 105
  // Writes exactly string_count × languages strings, padding with empty ones and dropping any
  // extras. For example, 3 strings and 2 languages give 6 WStr fields; if `strings` has only 4
  // entries, the last 2 are written empty.
  for (size_t i = 0; i < r.string_count * r.languages.size(); ++i)  // 106
    w.WStr(i < r.strings.size() ? r.strings[i] : String());
  // Closing mark. The reader compares it to kMasterEndMark to confirm that every field before it
  // lined up.
  w.U32(kMasterEndMark);                           // 107
  return std::move(w.out);
}

// ---------------------------------------------------------------------------------------
// Reading

bool MasterRecordReader::Fail(int corrupt) {
  // Keeps only the first code, so the result names where reading first went wrong rather than a
  // later knock-on failure.
  if (corrupt_ == 0) corrupt_ = corrupt;
  return false;
}

bool MasterRecordReader::Take(size_t n, const uint8_t** out) {
  // Sticky failure: once a code is set, no read moves pos_ or writes its output.
  if (corrupt_ != 0) return false;
  // Compares against the bytes left rather than computing pos_ + n, so a huge n cannot wrap
  // around. Running out of data is reported as kCorruptEndMark.
  if (n > size_ - pos_) return Fail(kCorruptEndMark);
  *out = data_ + pos_;
  pos_ += n;
  return true;
}

bool MasterRecordReader::U8(uint8_t& v) {
  const uint8_t* p;
  if (!Take(1, &p)) return false;
  v = p[0];
  return true;
}

bool MasterRecordReader::U16(uint16_t& v) {
  const uint8_t* p;
  if (!Take(2, &p)) return false;
  v = static_cast<uint16_t>(p[0] | (p[1] << 8));
  return true;
}

bool MasterRecordReader::U32(uint32_t& v) {
  const uint8_t* p;
  if (!Take(4, &p)) return false;
  v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
      (static_cast<uint32_t>(p[3]) << 24);
  return true;
}

// Low word first, matching the writer's low-byte-first U64.
bool MasterRecordReader::U64(uint64_t& v) {
  uint32_t lo, hi;
  if (!U32(lo) || !U32(hi)) return false;
  v = (static_cast<uint64_t>(hi) << 32) | lo;
  return true;
}

bool MasterRecordReader::F64(double& v) {
  uint64_t bits;
  if (!U64(bits)) return false;
  std::memcpy(&v, &bits, 8);
  return true;
}

bool MasterRecordReader::Raw(size_t n, uint8_t* out) {
  const uint8_t* p;
  if (!Take(n, &p)) return false;
  std::memcpy(out, p, n);
  return true;
}

bool MasterRecordReader::RawBytes(size_t n, Bytes& out) {
  const uint8_t* p;
  if (!Take(n, &p)) return false;
  out.assign(p, p + n);
  return true;
}

// Mirrors AppendTextLength. A first byte below 255 is the length. Otherwise a second byte below
// 255 starts the two-byte form, and a second 255 starts the 32-bit form. Only the 32-bit form is
// checked against kMaxTextLength, because the shorter forms cannot exceed 0xFFFF.
bool MasterRecordReader::TextLength(uint32_t& n) {
  uint8_t b;
  if (!U8(b)) return false;
  if (b < 255) {
    n = b;
    return true;
  }
  uint8_t c;
  if (!U8(c)) return false;
  if (c < 255) {
    uint8_t d;
    if (!U8(d)) return false;
    n = c + 256u * d;
    return true;
  }
  if (!U32(n)) return false;
  if (n > kMaxTextLength) return Fail(kCorruptEndMark);
  return true;
}

bool MasterRecordReader::Text(Bytes& out) {
  uint32_t n;
  return TextLength(n) && RawBytes(n, out);
}

// The byte count may be odd; StringFromUtf16Le then drops the last byte.
bool MasterRecordReader::Text(String& out) {
  uint32_t n;
  const uint8_t* p;
  if (!TextLength(n) || !Take(n, &p)) return false;
  out = StringFromUtf16Le(p, n);
  return true;
}

bool MasterRecordReader::Text(std::string& out) {
  uint32_t n;
  const uint8_t* p;
  if (!TextLength(n) || !Take(n, &p)) return false;
  out.assign(reinterpret_cast<const char*>(p), n);
  return true;
}

bool MasterRecordReader::Text8(std::string& out) {
  uint8_t n;
  const uint8_t* p;
  if (!U8(n) || !Take(n, &p)) return false;
  out.assign(reinterpret_cast<const char*>(p), n);
  return true;
}

bool MasterRecordReader::Text16(String& out) {
  uint16_t n;
  const uint8_t* p;
  if (!U16(n) || !Take(n, &p)) return false;
  out = StringFromUtf16Le(p, n);
  return true;
}

bool MasterRecordReader::Text16(std::string& out) {
  uint16_t n;
  const uint8_t* p;
  if (!U16(n) || !Take(n, &p)) return false;
  out.assign(reinterpret_cast<const char*>(p), n);
  return true;
}

bool MasterRecordReader::Text32(Bytes& out) {
  uint32_t n;
  if (!U32(n)) return false;
  if (n > 0x7FFFFFFFu) return Fail(kCorruptEndMark);  // a negative count
  return RawBytes(n, out);
}

bool MasterRecordReader::Text32(String& out) {
  Bytes bytes;
  if (!Text32(bytes)) return false;
  out = StringFromUtf16Le(bytes.data(), bytes.size());
  return true;
}

// Searches only the bytes left. With none left, or no zero byte among them, the record is corrupt.
// pos_ then moves past the terminator.
bool MasterRecordReader::CStr(std::string& out) {
  if (corrupt_ != 0) return false;
  const void* zero = std::memchr(data_ + pos_, 0, size_ - pos_);
  if (!zero) return Fail(kCorruptEndMark);
  size_t n = static_cast<const uint8_t*>(zero) - (data_ + pos_);
  out.assign(reinterpret_cast<const char*>(data_ + pos_), n);
  pos_ += n + 1;
  return true;
}

// Clears `out` first, then appends code units until a zero unit. On failure, `out` keeps whatever
// was read before the data ran out.
bool MasterRecordReader::WStr(String& out) {
  out.clear();
  for (;;) {
    uint16_t c;
    if (!U16(c)) return false;
    if (c == 0) return true;
    out.push_back(static_cast<char16_t>(c));
  }
}

// Reads fields 1..6 only; ReadMasterRecord runs ReadRest afterwards on the same reader.
// product_flags must be in place before ReadRest tests its bits.
int MasterRecordReader::ReadHead(MasterRecord& r) {
  U64(r.product_flags);        // 1
  U8(r.interface_mode);        // 2
  Text(r.taskbar_text);        // 3
  Text(r.display_title);       // 4
  F64(r.title_size);           // 5
  U32(r.progress_placement);   // 6
  return corrupt_;
}

// Reads fields 7..107 without checking each call; the sticky code turns every read after a failure
// into a no-op. Range checks return at once with the code set by Fail.
int MasterRecordReader::ReadRest(MasterRecord& r) {
  if (corrupt_ != 0) return corrupt_;
  // The limit applies only if the value was read; a short buffer has already set kCorruptEndMark.
  if (U16(r.status_hold_time) && r.status_hold_time > kMaxStatusHoldTime)  // 7
    return Fail(kCorruptStatusHoldTime), corrupt_;
  U8(r.shortcut_mode);                                        // 8
  Raw(r.uninstaller_time.size(), r.uninstaller_time.data());  // 9
  Text(r.company_name);                                       // 10
  Text(r.product_name);                                       // 11
  Text(r.description);                                        // 12
  U8(r.bitness);                                              // 13
  U8(r.shared_folder_base);                                   // 14
  Text(r.shared_path);                                        // 15
  Text(r.portable_shared_path);                               // 16
  Text(r.product_start_menu);                                 // 17
  Text(r.display_version);                                    // 18
  Text(r.default_install_path);                               // 19
  Text(r.product_registry);                                   // 20
  Text32(r.registry_script);                                  // 21
  Text(r.registry_merge_file);                                // 22
  Text(r.app_path_exe);                                       // 23
  // Values above 100 are rejected before any later field is read.
  if (U32(r.bitmap_size) && r.bitmap_size > 100) return Fail(kCorruptBitmapSize), corrupt_;  // 24
  U32(r.stretch_mode);                                        // 25
  U32(r.uninstall_fonts);                                     // 26
  Text16(r.link_text);                                        // 27
  uint32_t count = 0;
  if (U32(count) && count > kMaxLicenseTexts) return Fail(kCorruptLicenseCount), corrupt_;  // 28
  // If the count could not be read, `count` must not be trusted: at the readme count it would
  // still hold the licence count. A zero-length list is used instead.
  r.license_texts.assign(corrupt_ ? 0 : count, Bytes());
  for (Bytes& t : r.license_texts) Text32(t);                 // 29
  if (U32(count) && count > kMaxLicenseTexts) return Fail(kCorruptReadmeCount), corrupt_;  // 30
  r.readme_texts.assign(corrupt_ ? 0 : count, Bytes());
  for (Bytes& t : r.readme_texts) Text32(t);                  // 31
  Text(r.uninstall_subdir);                                   // 32
  Text8(r.uninstaller_name);                                  // 33
  Text(r.uninstall_key_name);                                 // 34
  Text16(r.uninstall_data_line);                              // 35
  Text16(r.dialog_font);                                      // 36
  Text(r.wizard_caption);                                     // 37
  U32(r.dialog_color);                                        // 38
  U8(r.dialog_color_option);                                  // 39
  U32(r.title_color);                                         // 40
  U8(r.title_shadow);                                         // 41
  U8(r.title_position);                                       // 42
  Text16(r.title_font);                                       // 43
  U32(r.top_color);                                           // 44
  U32(r.bottom_color);                                        // 45
  uint32_t bitmap_length = 0;
  // A zero length means there is neither a bitmap nor a tpi value, as written by the writer.
  if (U32(bitmap_length) && bitmap_length > 0) {              // 46
    RawBytes(bitmap_length, r.background_bitmap);             // 47
    U32(r.bitmap_tpi);                                        // 48
  }
  if (U8(r.copyright_pos) && r.copyright_pos != 0) {          // 49
    U32(r.copyright_color);                                   // 50
    F64(r.copyright_size);                                    // 51
    Text(r.copyright_text);                                   // 52
    Text(r.copyright_font);                                   // 53
  }
  if (r.product_flags & 0x10) {
    U32(r.panel_color);                                       // 54
    U32(r.panel_color2);                                      // 55
  }
  if (r.product_flags & 0x10000) {
    Text(r.master_product_key);                               // 56
    Text(r.master_product_name);                              // 57
    Text(r.master_min_version);                               // 58
  }
  Text(r.start_sound);                                        // 59
  Text(r.desktop_folder);                                     // 60
  Text32(r.desktop_folder_icon);                              // 61
  Text(r.pre_install_batch);                                  // 62
  Text(r.post_install_batch);                                 // 63
  Text(r.exit_batch);                                         // 64
  Text(r.uninstall_batch1);                                   // 65
  Text(r.uninstall_batch2);                                   // 66
  Text(r.upgrade_batch);                                      // 67
  Text(r.reinstall_batch);                                    // 68
  Raw(r.ignored20.size(), r.ignored20.data());                // 69
  U32(r.excluded_systems);                                    // 70
  U8(r.archive_placement);                                    // 71
  Text(r.launch_command1);                                    // 72
  Text(r.launch_command2);                                    // 73
  Text(r.launch_command3);                                    // 74
  Text(r.start_notify_url);                                   // 75
  Text(r.install_notify_url);                                 // 76
  Text(r.installed_notify_url);                               // 77
  Text(r.upgraded_notify_url);                                // 78
  Text(r.downgraded_notify_url);                              // 79
  Text(r.reinstalled_notify_url);                             // 80
  Text(r.notify_url);                                         // 81
  Text(r.support_url);                                        // 82
  Text(r.abort_notify_url);                                   // 83
  Text(r.corrupt_notify_url);                                 // 84
  CStr(r.upgrade_warning_below);                              // 85
  Text8(r.no_downgrade_below);                                // 86
  U32(r.build_date);                                          // 87
  U32(r.build_date2);
  Text(r.install_password);                                   // 88
  Text(r.must_uninstall_below);                               // 89
  Text(r.firewall_list);                                      // 90
  Text(r.add_to_path_subfolder);                              // 91
  U64(r.extra_disk_space);                                    // 92
  // Reads one U32 into each existing entry; the number of entries comes from the record passed in,
  // not from the data.
  for (uint32_t& style : r.dialog_styles) U32(style);
  U32(r.stub_verification);
  if (r.product_flags & 0x4) Text32(r.uninstaller_icon);     // 93
  // The list readers clear or reassign their lists before reading. Guarding them leaves those
  // lists untouched once the record is already known to be damaged.
  if (corrupt_ == 0) ReadDeleteList(r);                       // 94
  if (corrupt_ == 0) ReadAssociations(r);                     // 95
  if (corrupt_ == 0) ReadShortcuts(r);                        // 96
  Text(r.root_shortcut_name);                                 // 97
  Text(r.root_shortcut_target);
  WStr(r.taskbar_pin_name);                                   // 98
  WStr(r.taskbar_pin_target);
  if (corrupt_ == 0) ReadSettingsList(r);                     // 99
  Text16(r.support_offer);                                    // 100
  Text32(r.product_icon);                                     // 101
  if (corrupt_ == 0) ReadAutoCloseList(r);                    // 102
  if (corrupt_ == 0) ReadStringTable(r);                      // 103..106
  uint32_t end_mark = 0;
  // A mismatch is recorded only when the mark could be read; otherwise the earlier read has
  // already set a code. 0 is returned only for a record read through to a matching mark.
  if (U32(end_mark) && end_mark != kMasterEndMark) Fail(kCorruptEndMark);  // 107
  return corrupt_;
}

bool MasterRecordReader::ReadDeleteList(MasterRecord& r) {
  r.delete_list.clear();
  for (;;) {
    DeleteRecord d;
    if (!CStr(d.path)) return false;
    if (d.path == kDeleteListEnd) return true;
    // Checked after the sentinel test, so exactly kMaxListRecords entries followed by the end path
    // are still accepted.
    if (r.delete_list.size() >= kMaxListRecords) return Fail(kCorruptDeleteCount);
    if (!U8(d.condition_kind) || !CStr(d.condition_value) || !U8(d.flags)) return false;
    r.delete_list.push_back(std::move(d));
  }
}

// Count-prefixed and capped before any entries are allocated.
bool MasterRecordReader::ReadAssociations(MasterRecord& r) {
  uint32_t count;
  if (!U32(count)) return false;
  if (count > kMaxListRecords) return Fail(kCorruptAssociationCount);
  r.associations.assign(count, FileAssociationRecord());
  // Only the last read of each entry is checked: any earlier failure makes that read fail too, so
  // the loop stops at the first damaged entry.
  for (FileAssociationRecord& a : r.associations) {
    U32(a.mode);
    CStr(a.extension);
    CStr(a.prog_id);
    CStr(a.description);
    CStr(a.verbs);
    CStr(a.verb_label);
    Text(a.command);
    WStr(a.language);
    if (!Text(a.icon)) return false;
  }
  return true;
}

// Same pattern as ReadAssociations: a capped count, then per-entry reads where only the final one
// is checked.
bool MasterRecordReader::ReadShortcuts(MasterRecord& r) {
  uint32_t count;
  if (!U32(count)) return false;
  if (count > kMaxListRecords) return Fail(kCorruptShortcutCount);
  r.shortcuts.assign(count, ShortcutRecord());
  for (ShortcutRecord& s : r.shortcuts) {
    Text(s.target);
    Text(s.description);
    Text(s.icon);
    Text(s.arguments);
    Text(s.start_in);
    U8(s.desktop);
    U8(s.start_menu);
    U8(s.startup);
    CStr(s.folder);
    U8(s.window_state);
    if (!U8(s.permanent)) return false;
    // Set only for entries whose every field was read. The writer does not store this flag.
    s.mark = true;
  }
  return true;
}

bool MasterRecordReader::ReadSettingsList(MasterRecord& r) {
  uint32_t count;
  if (!U32(count)) return false;
  if (count > kMaxListRecords) return Fail(kCorruptSettingsCount);
  // Same pattern: a capped count, and Text(value) fails whenever any earlier field of the entry
  // failed.
  r.settings_list.assign(count, SettingRecord());
  for (SettingRecord& s : r.settings_list) {
    Text8(s.name);
    U8(s.type);
    if (!Text(s.value)) return false;
  }
  return true;
}

// Ends on the sentinel first pattern, like ReadDeleteList, with the cap tested only for real
// entries.
bool MasterRecordReader::ReadAutoCloseList(MasterRecord& r) {
  r.auto_close.clear();
  for (;;) {
    AutoCloseRecord a;
    if (!Text16(a.pattern1)) return false;
    if (a.pattern1 == kAutoCloseEnd) return true;
    if (r.auto_close.size() >= kMaxListRecords) return Fail(kCorruptAutoCloseCount);
    // The method is read as one byte, matching the writer's uint8_t cast, before it is stored in
    // the record.
    uint8_t method = 0;
    if (!Text16(a.pattern2) || !Text16(a.prompt) || !U8(method) || !U8(a.phase_mask)) return false;
    a.method = method;
    r.auto_close.push_back(std::move(a));
  }
}

bool MasterRecordReader::ReadStringTable(MasterRecord& r) {
  uint8_t languages;
  uint32_t strings;
  if (!U8(languages)) return false;
  // Zero languages or zero strings are treated as corrupt, so a sound record always has a
  // non-empty table.
  if (languages == 0 || languages > kMaxLanguages) return Fail(kCorruptLanguageCount);
  if (!U32(strings)) return false;
  if (strings == 0 || strings > kMaxStrings) return Fail(kCorruptStringCount);
  r.languages.assign(languages, String());
  for (String& l : r.languages)
    if (!WStr(l)) return false;
  // The strings are stored flat, in the same index order the writer used, string_count × languages
  // entries in all.
  r.string_count = strings;
  r.strings.clear();
  // Every string takes at least its two-byte terminator: never reserve more than the
  // bytes left could hold.
  size_t total = static_cast<size_t>(strings) * languages;
  // Each string needs at least two bytes, so the reservation never exceeds the bytes left divided
  // by two. For example, 255 languages with a large string count but only 10 bytes left reserve
  // just 5 slots.
  r.strings.reserve(std::min(total, (size_ - pos_) / 2));
  for (size_t i = 0; i < total; ++i) {
    String s;
    if (!WStr(s)) return false;
    r.strings.push_back(std::move(s));
  }
  return true;
}

// Returns 0 when the whole record was read and the end mark matched; otherwise it returns the
// first corruption code. On failure, `record` may be partly filled.
int ReadMasterRecord(const uint8_t* data, size_t size, MasterRecord& record) {
  MasterRecordReader reader(data, size);
  // ReadRest is skipped once the head has failed, and then the head's code is returned.
  int corrupt = reader.ReadHead(record);
  return corrupt != 0 ? corrupt : reader.ReadRest(record);
}

}  // namespace bv
