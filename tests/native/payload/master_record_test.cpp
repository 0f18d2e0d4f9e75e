// The master record: what the writer stores, the engine's reader gets back field by field;
// every refused value gives its corrupt number; damaged and short input never reads past
// the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "payload/master_record.h"

namespace bv {
namespace {

// U turns a UTF-8 literal into the record's String type, so fields can hold non-ASCII text such as
// the dash in the title. B builds a byte field from a brace list.
String U(const char* s) { return FromUtf8(s); }
Bytes B(std::initializer_list<uint8_t> b) { return Bytes(b); }

// Every field holds a value that differs from its default and from its neighbours, and
// every conditional part is present.
MasterRecord FullRecord() {
  MasterRecord r;
  // Clearing 0x4, 0x10 and 0x10000 drops the uninstaller icon, the panel colours and the master
  // product part, as ConditionalFieldsAreAbsentNotEmpty shows. The bit shifted into the upper half
  // only survives if the flags are kept as 64 bits.
  r.product_flags = 0x4 | 0x10 | 0x10000 | (0x4000000ull << 32) | 0x8000;
  r.interface_mode = 2;
  r.taskbar_text = U("Acme Editor Setup");
  r.display_title = U("Acme Editor 2.1 \xE2\x80\x94 Setup");
  r.title_size = 36.5;
  r.progress_placement = 0x18 | 3;
  r.status_hold_time = 9999;
  r.shortcut_mode = 1;
  // Each byte of the fixed-size array gets its own value, so a shifted or swapped byte would show
  // up after the round trip.
  for (size_t i = 0; i < r.uninstaller_time.size(); ++i) r.uninstaller_time[i] = static_cast<uint8_t>(i + 1);
  r.company_name = U("Acme");
  r.product_name = U("Acme Editor");
  r.description = U("Acme Editor for text");
  r.bitness = 1;
  r.shared_folder_base = 2;
  r.shared_path = U("Acme Shared");
  r.portable_shared_path = U("Portable\\Shared");
  r.product_start_menu = U("Acme\\Editor");
  r.display_version = U("2.1.0.7");
  r.default_install_path = U("%ProgramFiles%\\Acme Editor");
  r.product_registry = U("Acme\\Editor");
  r.registry_script = U("\\HKCU\\Software\\Acme,Mode,4,1,1\r\n");
  r.registry_merge_file = U("REGEDIT4\r\n");
  r.app_path_exe = U("editor.exe");
  r.bitmap_size = 100;
  r.stretch_mode = 3;
  r.uninstall_fonts = 1;
  r.link_text = U("https://acme.example/");
  // The empty middle licence checks that an empty entry keeps its place, and the third looks like
  // RTF text.
  r.license_texts = {B({'L', '1'}), Bytes(), B({'{', '\\', 'r', 't', 'f'})};
  r.readme_texts = {B({'R'})};
  r.uninstall_subdir = U("uninstall");
  r.uninstaller_name = "uninstall.exe";
  r.uninstall_key_name = U("AcmeEditor");
  r.uninstall_data_line = U("extra line");
  r.dialog_font = U("Tahoma,9");
  r.wizard_caption = U("<product> Setup");
  r.dialog_color = 0x00112233;
  r.dialog_color_option = 4;
  r.title_color = 0x00FFFFFF;
  r.title_shadow = 5;
  r.title_position = 6;
  r.title_font = U("Arial");
  r.top_color = 0x00800000;
  r.bottom_color = 0x00000080;
  r.background_bitmap = B({'B', 'M', 1, 2, 3});
  r.bitmap_tpi = 96;
  r.copyright_pos = 5;
  r.copyright_color = 0x00C0C0C0;
  r.copyright_size = 1.25;
  r.copyright_text = U("(c) Acme");
  r.copyright_font = U("Verdana");
  r.panel_color = 0x00FFFFFF + 1;
  r.panel_color2 = 0x00010203;
  r.master_product_key = U("AcmeSuite");
  r.master_product_name = U("Acme Suite");
  r.master_min_version = U("3.0");
  r.start_sound = B({'R', 'I', 'F', 'F'});
  r.desktop_folder = U("Acme Tools");
  r.desktop_folder_icon = B({0, 0, 1, 0});
  r.pre_install_batch = "echo pre\r\n";
  r.post_install_batch = "echo post\r\n";
  r.exit_batch = "echo exit\r\n";
  r.uninstall_batch1 = "echo u1\r\n";
  r.uninstall_batch2 = "echo u2\r\n";
  r.upgrade_batch = "echo upgrade\r\n";
  r.reinstall_batch = "echo reinstall\r\n";
  for (size_t i = 0; i < r.ignored20.size(); ++i) r.ignored20[i] = static_cast<uint8_t>(0xA0 + i);
  r.excluded_systems = 0x30;
  r.archive_placement = 1;
  r.launch_command1 = U("\"%InstallDir%\\editor.exe\"");
  r.launch_command2 = U("readme.txt");
  r.launch_command3 = U("notes.txt");
  r.start_notify_url = U("http://n.example/start");
  r.install_notify_url = U("http://n.example/install");
  r.installed_notify_url = U("http://n.example/installed");
  r.upgraded_notify_url = U("http://n.example/upgraded");
  r.downgraded_notify_url = U("http://n.example/downgraded");
  r.reinstalled_notify_url = U("http://n.example/reinstalled");
  r.notify_url = U("http://n.example/uninstalled");
  r.support_url = U("http://support.example/");
  r.abort_notify_url = U("http://n.example/abort");
  r.corrupt_notify_url = U("http://n.example/corrupt");
  r.upgrade_warning_below = "2.0";
  r.no_downgrade_below = "1.5";
  r.build_date = (2026u << 16) | (12u << 8) | 12u;
  r.build_date2 = 0x1234;
  r.install_password = U("s3cret");
  r.must_uninstall_below = U("1.0");
  r.firewall_list = U("8080;Acme;3;0\r\n");
  r.add_to_path_subfolder = U("bin");
  r.extra_disk_space = 0x123456789ull;
  r.dialog_styles = {0, 1, 2, 3, 0, 1, 2, 3};
  r.stub_verification = 1;
  r.uninstaller_icon = B({0, 0, 1, 0, 9});
  r.delete_list = {{"%InstallDir%\\old*.dll", 4, "2", 4 | 8}, {"x.tmp", 0, "", 0x84}};
  r.associations = {{1, ".acm", "Acme.Doc", "Acme document", "open,edit", "&Open", U("\"%InstallDir%\\editor.exe\" \"%1\""),
                     U("English"), U("editor.exe,0")}};
  ShortcutRecord sc;
  sc.target = U("%InstallDir%\\editor.exe");
  sc.description = U("Acme Editor");
  sc.icon = U("%InstallDir%\\editor.ico");
  sc.arguments = U("/new");
  sc.start_in = U("%InstallDir%");
  sc.desktop = 1;
  sc.start_menu = 1;
  sc.startup = 0;
  sc.folder = "Tools";
  sc.window_state = 2;
  sc.permanent = 1;
  // The second shortcut is default-built, so an entry with every field empty must also round-trip.
  r.shortcuts = {sc, ShortcutRecord()};
  r.root_shortcut_name = U("Acme");
  r.root_shortcut_target = U("editor.exe");
  r.taskbar_pin_name = U("Acme Editor");
  r.taskbar_pin_target = U("%InstallDir%\\editor.exe");
  r.settings_list = {{"HelpLink", 1, U("http://help.example/")}, {"NoModify", 4, U("1")}};
  r.support_offer = U("offer");
  r.product_icon = B({0, 0, 1, 0, 7});
  r.auto_close = {{U("AcmeMainWindow"), U("*Acme"), "Please close Acme Editor.", 2, 1 | 4}, {U("*"), U(""), "", 3, 2}};
  r.languages = {U("English"), U("Deutsch")};
  // strings holds string_count entries for each language, 3 × 2 = 6 here. The empty entry checks
  // that an empty string keeps its slot.
  r.string_count = 3;
  r.strings = {U("a-en"), U("a-de"), U(""), U("b-de"), U("c-en <product>"), U("c-de")};
  return r;
}

// Writing and then reading must give back an equal record, and the reader returns 0 when it
// accepts the record.
TEST(MasterRecord, EveryFieldAndListRoundTrips) {
  MasterRecord written = FullRecord();
  Bytes bytes = WriteMasterRecord(written);
  MasterRecord read;
  ASSERT_EQ(ReadMasterRecord(bytes, read), 0);
  EXPECT_TRUE(read == written);
  // Field by field where a difference would be hard to see in one comparison.
  EXPECT_EQ(read.product_flags, written.product_flags);
  EXPECT_EQ(read.dialog_styles, written.dialog_styles);
  EXPECT_EQ(read.delete_list, written.delete_list);
  EXPECT_EQ(read.associations, written.associations);
  EXPECT_EQ(read.shortcuts, written.shortcuts);
  EXPECT_EQ(read.settings_list, written.settings_list);
  EXPECT_EQ(read.auto_close, written.auto_close);
  EXPECT_EQ(read.strings, written.strings);
}

// Whatever the written record held in mark, every shortcut the reader gives back has it set.
TEST(MasterRecord, ShortcutsAreMarkedWhenRead) {
  MasterRecord written = FullRecord();
  for (ShortcutRecord& s : written.shortcuts) s.mark = false;
  MasterRecord read;
  ASSERT_EQ(ReadMasterRecord(WriteMasterRecord(written), read), 0);
  for (const ShortcutRecord& s : read.shortcuts) EXPECT_TRUE(s.mark);
}

TEST(MasterRecord, ConditionalFieldsAreAbsentNotEmpty) {
  MasterRecord full = FullRecord();
  struct Row {
    const char* what;
    std::function<void(MasterRecord&)> drop;  // switches one conditional part off
    size_t absent_bytes;                      // what the stored record loses
    std::function<bool(const MasterRecord&)> gone;
  } rows[] = {
      {"bitmap (length, tpi)", [](MasterRecord& r) { r.background_bitmap.clear(); }, 5 + 4,
       [](const MasterRecord& r) { return r.bitmap_tpi == 0; }},
      {"copyright 50..53", [](MasterRecord& r) { r.copyright_pos = 0; },
       4 + 8 + (1 + 16) + (1 + 14), [](const MasterRecord& r) { return r.copyright_text.empty(); }},
      {"panel colours", [](MasterRecord& r) { r.product_flags &= ~0x10ull; }, 8,
       [](const MasterRecord& r) { return r.panel_color == 0 && r.panel_color2 == 0; }},
      {"master product", [](MasterRecord& r) { r.product_flags &= ~0x10000ull; }, (1 + 18) + (1 + 20) + (1 + 6),
       [](const MasterRecord& r) { return r.master_product_key.empty() && r.master_min_version.empty(); }},
      {"uninstaller icon", [](MasterRecord& r) { r.product_flags &= ~0x4ull; }, 4 + 5,
       [](const MasterRecord& r) { return r.uninstaller_icon.empty(); }},
  };
  // Each row starts from the full record and switches off one part, so the difference from
  // full_size is that part alone.
  size_t full_size = WriteMasterRecord(full).size();
  for (const Row& row : rows) {
    MasterRecord r = full;
    row.drop(r);
    Bytes bytes = WriteMasterRecord(r);
    EXPECT_EQ(full_size - bytes.size(), row.absent_bytes) << row.what;
    MasterRecord read;
    ASSERT_EQ(ReadMasterRecord(bytes, read), 0) << row.what;
    // After reading, the dropped part's fields still hold their defaults, which shows the part was
    // absent rather than stored empty.
    EXPECT_TRUE(row.gone(read)) << row.what;
  }
}

// A length below 255 takes one byte. Otherwise 0xFF comes first, then a 16-bit little-endian
// length, or FF FF and a 32-bit length when the value exceeds 16 bits or its low byte is 0xFF. A
// 16-bit value such as 0x1FF would start FF FF and be read as the long form.
TEST(MasterRecord, TextLengthPrefix) {
  struct Row {
    size_t length;
    Bytes prefix;
  } rows[] = {
      {0, {0x00}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00}},  // low byte 255: only the long form
      {256, {0xFF, 0x00, 0x01}},
      {0x1FE, {0xFF, 0xFE, 0x01}},
      {0x1FF, {0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00}},
      {0xFFFE, {0xFF, 0xFE, 0xFF}},
      {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      {0x10000, {0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}},
  };
  for (const Row& row : rows) {
    Bytes out;
    AppendTextLength(out, row.length);
    EXPECT_EQ(out, row.prefix) << row.length;
  }
}

// The head of a record: flags, mode, taskbar text (given as raw length prefix and
// `taskbar_bytes` bytes), title "T", size, placement.
Bytes Head(const Bytes& taskbar_prefix, size_t taskbar_bytes) {
  // The eight zero bytes and the 1 are the flags and the mode. Everything after the taskbar text
  // is fixed, so a reader that takes the wrong length for the text misreads the title and
  // placement.
  Bytes b(8, 0);
  b.push_back(1);
  b.insert(b.end(), taskbar_prefix.begin(), taskbar_prefix.end());
  // Alternating 'x' and 0 gives UTF-16 'x' characters. The prefix counts bytes, so the text has
  // half as many characters.
  for (size_t i = 0; i < taskbar_bytes; ++i) b.push_back(i % 2 ? 0 : 'x');
  b.insert(b.end(), {2, 'T', 0});
  b.insert(b.end(), 8, 0);
  b.insert(b.end(), {7, 0, 0, 0});
  return b;
}

// The reader accepts any of the three forms whatever the value, even the three-byte form for 7. An
// odd byte count is halved downwards, so 0x1FF bytes give 255 characters.
TEST(MasterRecord, ReaderTakesEveryLengthForm) {
  struct Row {
    Bytes prefix;
    size_t length;
  } rows[] = {
      {{0x04}, 4},
      {{0xFF, 0x00, 0x01}, 256},
      {{0xFF, 0x07, 0x00}, 7},  // the three-byte form for a short text is still valid
      {{0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00}, 0x1FF},  // odd byte count: the last byte is dropped
      {{0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00}, 2},
  };
  for (const Row& row : rows) {
    Bytes bytes = Head(row.prefix, row.length);
    MasterRecord r;
    MasterRecordReader reader(bytes);
    ASSERT_EQ(reader.ReadHead(r), 0) << row.length;
    EXPECT_EQ(r.taskbar_text.size(), row.length / 2);
    EXPECT_EQ(r.display_title, u"T");
    EXPECT_EQ(r.progress_placement, 7u);
    // Ending exactly at the buffer's end shows that the odd last byte was still skipped, not left
    // for the next field.
    EXPECT_EQ(reader.position(), bytes.size());
  }
}

TEST(MasterRecord, OverlongTextLengthsFail) {
  // 0x40000001 fails on its own; a length the record cannot hold fails as running off the end.
  for (uint32_t length : {0x40000001u, 0xFFFFFFFFu, 0x40000000u, 1000u}) {
    // The long form is FF FF followed by the 32-bit length, and only four text bytes follow, so
    // even 1000 runs past the end.
    Bytes prefix = {0xFF, 0xFF, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                    static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    Bytes bytes = Head(prefix, 4);
    MasterRecord r;
    MasterRecordReader reader(bytes);
    // Both kinds of overlong length give kCorruptEndMark, the same number a truncated record
    // gives.
    EXPECT_EQ(reader.ReadHead(r), kCorruptEndMark) << length;
  }
}

// ReadHead stops after the fields that Head builds, so later fields such as the company name keep
// their defaults. ReadRest continues from where the reader stands and must finish at the buffer's
// end.
TEST(MasterRecord, HeadThenRest) {
  MasterRecord written = FullRecord();
  Bytes bytes = WriteMasterRecord(written);
  MasterRecordReader reader(bytes);
  MasterRecord r;
  ASSERT_EQ(reader.ReadHead(r), 0);
  EXPECT_EQ(r.display_title, written.display_title);
  EXPECT_EQ(r.progress_placement, written.progress_placement);
  EXPECT_TRUE(r.company_name.empty());  // not yet read
  ASSERT_EQ(reader.ReadRest(r), 0);
  EXPECT_TRUE(r == written);
  EXPECT_EQ(reader.position(), bytes.size());
}

// Each check refuses its value with its own number; the value just inside passes.
TEST(MasterRecord, ChecksGiveTheirCorruptNumbers) {
  // Each row changes one field of a full record, and the reader enforces the limit, for example 20
  // licences pass and 21 give that check's number. The 200-language row also needs 200 × 3 = 600
  // strings to stay consistent.
  struct Row {
    const char* what;
    std::function<void(MasterRecord&)> set;
    int expected;  // 0: accepted
  } rows[] = {
      // status hold time
      {"hold 9999", [](MasterRecord& r) { r.status_hold_time = 9999; }, 0},
      {"hold 10000", [](MasterRecord& r) { r.status_hold_time = 10000; }, 19},
      {"hold 65535", [](MasterRecord& r) { r.status_hold_time = 65535; }, 19},
      // licence and readme counts
      {"20 licences", [](MasterRecord& r) { r.license_texts.assign(20, Bytes{'x'}); }, 0},
      {"21 licences", [](MasterRecord& r) { r.license_texts.assign(21, Bytes{'x'}); }, 24},
      {"20 readmes", [](MasterRecord& r) { r.readme_texts.assign(20, Bytes{'x'}); }, 0},
      {"21 readmes", [](MasterRecord& r) { r.readme_texts.assign(21, Bytes{'x'}); }, 26},
      // languages and strings
      {"0 languages", [](MasterRecord& r) { r.languages.clear(); r.strings.clear(); }, 30},
      {"200 languages", [](MasterRecord& r) { r.languages.assign(200, u"L"); r.strings.assign(600, u"s"); }, 0},
      {"201 languages", [](MasterRecord& r) { r.languages.assign(201, u"L"); r.strings.clear(); }, 30},
      {"0 strings", [](MasterRecord& r) { r.string_count = 0; }, 31},
      {"10000 strings", [](MasterRecord& r) { r.string_count = 10000; }, 0},
      {"10001 strings", [](MasterRecord& r) { r.string_count = 10001; }, 31},
      // counted lists
      {"1000 associations", [](MasterRecord& r) { r.associations.resize(1000); }, 0},
      {"1001 associations", [](MasterRecord& r) { r.associations.resize(1001); }, 36},
      {"1000 settings", [](MasterRecord& r) { r.settings_list.resize(1000); }, 0},
      {"1001 settings", [](MasterRecord& r) { r.settings_list.resize(1001); }, 37},
      {"1000 shortcuts", [](MasterRecord& r) { r.shortcuts.resize(1000); }, 0},
      {"1001 shortcuts", [](MasterRecord& r) { r.shortcuts.resize(1001); }, 48},
      // terminated lists
      {"1000 deletes", [](MasterRecord& r) { r.delete_list.assign(1000, DeleteRecord{"f", 0, "", 4}); }, 0},
      {"1001 deletes", [](MasterRecord& r) { r.delete_list.assign(1001, DeleteRecord{"f", 0, "", 4}); }, 38},
      {"1000 rules", [](MasterRecord& r) { r.auto_close.assign(1000, AutoCloseRecord{u"C", u"", "", 0, 1}); }, 0},
      {"1001 rules", [](MasterRecord& r) { r.auto_close.assign(1001, AutoCloseRecord{u"C", u"", "", 0, 1}); }, 41},
      // bitmap size
      {"bitmap 100%", [](MasterRecord& r) { r.bitmap_size = 100; }, 0},
      {"bitmap 101%", [](MasterRecord& r) { r.bitmap_size = 101; }, 39},
      {"bitmap -1", [](MasterRecord& r) { r.bitmap_size = 0xFFFFFFFF; }, 39},
  };
  for (const Row& row : rows) {
    MasterRecord r = FullRecord();
    row.set(r);
    MasterRecord read;
    EXPECT_EQ(ReadMasterRecord(WriteMasterRecord(r), read), row.expected) << row.what;
  }
}

TEST(MasterRecord, WrongEndMarkIs32) {
  Bytes bytes = WriteMasterRecord(FullRecord());
  // Flipping the low bit of the last byte spoils the end mark, and the reader reports 32.
  bytes[bytes.size() - 1] ^= 0x01;
  MasterRecord r;
  EXPECT_EQ(ReadMasterRecord(bytes, r), 32);
  // Bytes behind the end mark are not the record's business.
  bytes = WriteMasterRecord(FullRecord());
  bytes.push_back(0xEE);
  EXPECT_EQ(ReadMasterRecord(bytes, r), 0);
}

TEST(MasterRecord, NegativeText32CountFails) {
  MasterRecord full = FullRecord();
  full.product_icon = Bytes(3, 0x5A);
  Bytes bytes = WriteMasterRecord(full);
  // The product icon's count sits in front of its three bytes, before the window rules.
  const uint8_t needle[] = {3, 0, 0, 0, 0x5A, 0x5A, 0x5A};
  // The needle is the 32-bit count 3 followed by the icon's three 0x5A bytes, and the first match
  // is used.
  auto it = std::search(bytes.begin(), bytes.end(), std::begin(needle), std::end(needle));
  ASSERT_NE(it, bytes.end());
  // it[3] is the count's high byte, and 0x80 there makes it 0x80000003, negative as a signed
  // count. The reader refuses it with the same number as running off the end.
  it[3] = 0x80;
  MasterRecord r;
  EXPECT_EQ(ReadMasterRecord(bytes, r), kCorruptEndMark);
}

// A record cut anywhere is refused cleanly (the copy makes an address sanitizer or the
// heap see any read past the end).
TEST(MasterRecord, EveryTruncationIsRefused) {
  Bytes bytes = WriteMasterRecord(FullRecord());
  // Every prefix shorter than the whole record, starting from empty, must give kCorruptEndMark
  // rather than a partial success.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    Bytes shortened(bytes.begin(), bytes.begin() + cut);
    MasterRecord r;
    ASSERT_EQ(ReadMasterRecord(shortened, r), kCorruptEndMark) << "cut at " << cut;
  }
}

// Flipping single bytes never crashes the reader; it reports success or a known number.
TEST(MasterRecord, DamagedBytesGiveKnownNumbers) {
  // known holds 0, 32 for the end mark, and every number the check rows above produce. Any other
  // result fails the test.
  const std::vector<int> known = {0, 19, 24, 26, 30, 31, 32, 36, 37, 38, 39, 41, 48};
  Bytes bytes = WriteMasterRecord(FullRecord());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Each byte is tried as 0, as 0xFF and with its top bit flipped. That turns a short length
    // into a long-form marker, empties counts, and makes a count's high byte negative.
    for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(bytes[i] ^ 0x80)}) {
      Bytes damaged = bytes;
      damaged[i] = value;
      MasterRecord r;
      int result = ReadMasterRecord(damaged, r);
      ASSERT_NE(std::find(known.begin(), known.end(), result), known.end()) << "byte " << i << " -> " << result;
    }
  }
}

}  // namespace
}  // namespace bv
