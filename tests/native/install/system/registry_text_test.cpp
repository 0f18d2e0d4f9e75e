// The text forms of the registry phase: key paths, the records of the registry-entries
// text, data by type, the PATH edits and the association names.
#include "install/system/registry_text.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

std::string U8(StringView s) { return ToUtf8(s); }

TEST(RegistryText, KeyPathsNameTheirRoot) {
  struct Case {
    const char16_t* path;
    uint32_t error;
    KeyRoot root;
    const char16_t* subkey;
  } cases[] = {
      // short and long forms, any letter case
      {u"\\HKLM\\Software\\Acme", 0, KeyRoot::kLocalMachine, u"Software\\Acme"},
      {u"\\hkey_local_machine\\Software\\Acme\\", 0, KeyRoot::kLocalMachine, u"Software\\Acme"},
      {u"\\HKCU\\Software", 0, KeyRoot::kCurrentUser, u"Software"},
      {u"\\HKEY_CLASSES_ROOT\\.txt", 0, KeyRoot::kClassesRoot, u".txt"},
      {u"\\HKU\\.DEFAULT\\Software", 0, KeyRoot::kUsers, u".DEFAULT\\Software"},
      {u"\\HKCC\\System", 0, KeyRoot::kCurrentConfig, u"System"},
      {u"\\HKDD", 0, KeyRoot::kDynData, u""},
      {u"\\HKAU\\Software\\Acme", 0, KeyRoot::kAllUsers, u"Software\\Acme"},
      // the root alone
      {u"\\HKCU", 0, KeyRoot::kCurrentUser, u""},
      // no root: a name that only begins like one, a bare subkey, nothing
      {u"\\HKCUX\\Software", 161, KeyRoot::kNone, u""},
      {u"\\HKEY_LOCAL\\Software", 161, KeyRoot::kNone, u""},
      {u"Software\\Acme", 161, KeyRoot::kNone, u""},
      {u"", 161, KeyRoot::kNone, u""},
  };
  for (const Case& c : cases) {
    RegistryKeyPath out;
    EXPECT_EQ(ParseRegistryKeyPath(c.path, out), c.error) << U8(c.path);
    EXPECT_EQ(out.root, c.root) << U8(c.path);
    EXPECT_EQ(U8(out.subkey), U8(c.subkey)) << U8(c.path);
  }
  EXPECT_TRUE(IsAllUsersPath(u"\\hkau\\Software"));
  EXPECT_FALSE(IsAllUsersPath(u"\\HKCU\\Software"));
}

TEST(RegistryText, RecordsSplitAtCommasOutsideQuotes) {
  const String text =
      u"\\HKCU\\Software\\Acme\r\n"
      u"\r\n"
      u"\\HKCU\\Software\\Acme,\"Name, with comma\",1,\"say \"\"hi\"\"\",3\r\n"
      u"\\HKCU\\Software\\Acme,Multi,1,\"line one\r\nline two\",1\r\n"
      u"\\HKLM\\X,a,1\r\n"
      u"\\HKLM\\Y,,4,-1,3";  // no line end on the last record
  std::vector<RegistryRecord> r = ReadRegistryRecords(text);
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].fields.size(), 1u);
  ASSERT_EQ(r[1].fields.size(), 5u);
  EXPECT_EQ(U8(r[1].fields[1]), "Name, with comma");
  EXPECT_EQ(U8(r[1].fields[3]), "say \"hi\"");
  ASSERT_EQ(r[2].fields.size(), 5u);
  EXPECT_EQ(U8(r[2].fields[3]), "line one\r\nline two");
  EXPECT_EQ(r[3].fields.size(), 3u);
  EXPECT_EQ(U8(r[3].text), "\\HKLM\\X,a,1");
  EXPECT_EQ(U8(r[4].fields[0]), "\\HKLM\\Y");
  EXPECT_EQ(U8(r[4].fields[1]), "");
  // A line written from fields reads back to the same fields.
  for (const RegistryRecord& rec : r) {
    std::vector<RegistryRecord> again = ReadRegistryRecords(RegistryRecordLine(rec.fields));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].fields, rec.fields);
  }
}

TEST(RegistryText, ActionsAtInstallationAndUninstallation) {
  struct Case {
    const char16_t* action;
    RegistryAction install;
    bool removed;
  } cases[] = {
      {u"0", RegistryAction::kNothing, false},   {u"1", RegistryAction::kSet, false},
      {u"2", RegistryAction::kNothing, true},    {u"3", RegistryAction::kSet, true},
      {u"4", RegistryAction::kDelete, false},    {u"5", RegistryAction::kDelete, true},
      {u"6", RegistryAction::kSetIfMissing, false}, {u"7", RegistryAction::kSetIfMissing, true},
      {u"8", RegistryAction::kNothing, false},   {u"x", RegistryAction::kNothing, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InstallActionOf(c.action), c.install) << U8(c.action);
    EXPECT_EQ(ActionRemovedAtUninstall(c.action), c.removed) << U8(c.action);
  }
}

std::vector<uint8_t> Datum(uint32_t type, StringView data) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ConvertRegistryDatum(type, data, bytes)) << U8(data);
  return bytes;
}

TEST(RegistryText, DataConvertedByType) {
  using B = std::vector<uint8_t>;
  // DWORD: sign, digits up to the first non-digit, 32 bits.
  EXPECT_EQ(Datum(4, u"-1"), (B{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Datum(4, u"12abc"), (B{12, 0, 0, 0}));
  EXPECT_EQ(Datum(4, u"+258"), (B{2, 1, 0, 0}));
  EXPECT_EQ(Datum(4, u"abc"), (B{0, 0, 0, 0}));
  // QWORD: an empty datum is all bits set.
  EXPECT_EQ(Datum(11, u""), (B(8, 0xFF)));
  EXPECT_EQ(Datum(11, u"4294967296"), (B{0, 0, 0, 0, 1, 0, 0, 0}));
  // Binary: spaces dropped, pairs of hexadecimal digits in either case.
  EXPECT_EQ(Datum(3, u"0A 1b ff"), (B{0x0A, 0x1B, 0xFF}));
  EXPECT_EQ(Datum(3, u""), B{});
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(ConvertRegistryDatum(3, u"0A1", bytes));
  EXPECT_FALSE(ConvertRegistryDatum(3, u"0G", bytes));
  // Texts carry their terminating zero.
  EXPECT_EQ(Datum(1, u"ab"), (B{'a', 0, 'b', 0, 0, 0}));
  EXPECT_EQ(Datum(2, u"%x%"), (B{'%', 0, 'x', 0, '%', 0, 0, 0}));
  EXPECT_EQ(Datum(1, u""), (B{0, 0}));
  // Unknown types carry nothing.
  EXPECT_EQ(Datum(7, u"abc"), B{});
  EXPECT_EQ(ParseRegistryType(u" 4 "), 4u);
  EXPECT_EQ(ParseRegistryType(u"dword"), 0u);
}

String FakeExpand(const String& text) {
  String out = text;
  ReplaceAll(out, u"%ProgramFiles%", u"C:\\Program Files");
  return out;
}

TEST(RegistryText, PathFolderFoundItemByItem) {
  const String folder = u"C:\\Program Files\\Acme\\bin";
  struct Case {
    const char16_t* value;
    bool found;
  } cases[] = {
      {u"C:\\Windows;C:\\Program Files\\Acme\\bin;C:\\Tools", true},
      {u"C:\\Windows;c:\\program files\\ACME\\BIN", true},         // other letter case, last item
      {u"C:\\Program Files\\Acme\\bin\\;C:\\Windows", true},        // trailing backslash
      {u"\"C:\\Program Files\\Acme\\bin\";C:\\Windows", true},      // quoted
      {u" C:\\Program Files\\Acme\\bin ;C:\\Windows", true},        // blanks
      {u"%ProgramFiles%\\Acme\\bin;C:\\Windows", true},            // written with a variable
      {u"C:\\Program Files\\Acme\\bin2;C:\\Windows", false},        // a longer name
      {u"C:\\Program Files\\Acme;C:\\Windows", false},              // its parent
      {u"D:\\C:\\Program Files\\Acme\\bin;", false},                // only a substring
      {u"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(PathHasFolder(c.value, folder, &FakeExpand), c.found) << U8(c.value);
}

TEST(RegistryText, PathAdditionKeepsEverythingAndAddsOneSeparator) {
  const String folder = u"C:\\Acme";
  EXPECT_EQ(U8(PathWithFolder(u"C:\\Windows", folder)), "C:\\Windows;C:\\Acme");
  EXPECT_EQ(U8(PathWithFolder(u"C:\\Windows;", folder)), "C:\\Windows;C:\\Acme");
  EXPECT_EQ(U8(PathWithFolder(u"", folder)), "C:\\Acme");
  EXPECT_EQ(U8(PathWithFolder(u"%SystemRoot%;;x", folder)), "%SystemRoot%;;x;C:\\Acme");
  // A long value (far beyond the 1,024 and 2,048 characters of old tools) stays whole.
  String long_value;
  for (int i = 0; long_value.size() < 9000; ++i) long_value += u"C:\\Folder" + FromInt(i) + u";";
  long_value.pop_back();
  const String added = PathWithFolder(long_value, folder);
  EXPECT_EQ(added.size(), long_value.size() + 1 + folder.size());
  EXPECT_EQ(added.substr(0, long_value.size()), long_value);
}

TEST(RegistryText, PathRemovalTakesOnlyTheFolder) {
  struct Case {
    const char16_t* before;
    const char16_t* after;
    bool removed;
  } cases[] = {
      {u"C:\\Windows;C:\\Acme;C:\\Tools", u"C:\\Windows;C:\\Tools", true},
      {u"C:\\Windows;C:\\Acme", u"C:\\Windows", true},
      {u"C:\\Acme;C:\\Windows", u"C:\\Windows", true},
      {u"C:\\Acme", u"", true},
      {u"C:\\Windows;c:\\acme\\;C:\\Tools;", u"C:\\Windows;C:\\Tools;", true},  // trailing ";" stays
      {u"C:\\Windows;;C:\\Acme", u"C:\\Windows;", true},                        // empty items stay
      {u"C:\\Acme2;C:\\Acme Tools;D:\\C:\\Acme", u"C:\\Acme2;C:\\Acme Tools;D:\\C:\\Acme", false},
      {u"%SystemRoot%;C:\\Windows", u"%SystemRoot%;C:\\Windows", false},
  };
  for (const Case& c : cases) {
    bool removed = true;
    EXPECT_EQ(U8(PathWithoutFolder(c.before, u"C:\\Acme", &FakeExpand, removed)), U8(c.after)) << U8(c.before);
    EXPECT_EQ(removed, c.removed) << U8(c.before);
  }
  // Adding and taking out again gives the value back, byte for byte.
  for (const char16_t* v : {u"C:\\Windows", u"C:\\Windows;", u"%SystemRoot%\\system32;C:\\x"}) {
    bool removed = false;
    const String back = PathWithoutFolder(PathWithFolder(v, u"C:\\Acme"), u"C:\\Acme", nullptr, removed);
    EXPECT_TRUE(removed);
    // The separator that the addition supplied goes with the folder; one that was there stays.
    EXPECT_EQ(U8(back), U8(String(v).back() == u';' ? String(v).substr(0, String(v).size() - 1) : String(v)));
  }
}

TEST(RegistryText, AssociationNames) {
  EXPECT_EQ(U8(AssociationBackupName(u"Acme\\Notes\r\n\t2")), "AcmeNotes2 Backup");
  EXPECT_EQ(SplitVerbs(" open, edit,,print "), (std::vector<std::string>{"open", "edit", "print"}));
  EXPECT_EQ(SplitVerbs(""), std::vector<std::string>{});
  EXPECT_EQ(WithLeadingPoint("acn"), ".acn");
  EXPECT_EQ(WithLeadingPoint(".acn"), ".acn");
  EXPECT_TRUE(IsBlank(u" \t\r\n"));
  EXPECT_FALSE(IsBlank(u" x "));
}

}  // namespace
}  // namespace bv
