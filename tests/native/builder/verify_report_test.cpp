// What `verify` concludes from its snapshots: leftovers tied to the record that should have
// removed them, data loss (listed first), Wine's own changes set aside, the exit status,
// and the install log's failure summary.
#include <gtest/gtest.h>

#include "builder/verify_report.h"
#include "reg_bytes.h"

namespace bv {
namespace {

using bvtest::RegSzBytes;

// Builds a Snapshot by chaining calls: each entry is keyed by the upper-cased path so lookups
// ignore letter case, while the pair's first member keeps the path as written for reports.
class Prefix {
 public:
  // Every file gets size 10, so two snapshots differ on a file only by its presence or by a
  // different hash passed here.
  Prefix& File(const std::string& path, uint64_t hash = 1) {
    FileState s;
    s.size = 10;
    s.hash = hash;
    // Writing to an existing key replaces the entry, so calling File on a path already present
    // changes its hash instead of adding a second one.
    snapshot.files[RegUpper(path)] = {path, s};
    return *this;
  }
  Prefix& Folder(const std::string& path) {
    FileState s;
    // A folder is told apart from a file only by type 'd'; size and hash stay at their defaults.
    s.type = 'd';
    snapshot.files[RegUpper(path)] = {path, s};
    return *this;
  }
  Prefix& Drop(const std::string& path) {
    snapshot.files.erase(RegUpper(path));
    return *this;
  }
  Prefix& Value(const std::string& key, const std::string& name, const std::u16string& text) {
    // operator[] creates the key when it is missing, so one call makes both the key and its value;
    // later calls on the same key add further values to it.
    RegKey& k = snapshot.registry[RegUpper(key)];
    k.path = key;
    // The value name is upper-cased for the map key just like paths, and the data is stored as
    // REG_SZ in the same UTF-16 byte form that the registry reader produces.
    k.values[RegUpper(name)] = RegValue{name, kRegSz, RegSzBytes(text)};
    return *this;
  }
  Prefix& DropKey(const std::string& key) {
    snapshot.registry.erase(RegUpper(key));
    return *this;
  }
  Snapshot snapshot;
};

// The product's uninstall key under the 32-bit registry view; Records points at it, and Installed
// fills it with values.
const char kKey[] = "HKLM\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme";

// The baseline prefix before installing: a few system files and one pre-existing association that
// later tests expect to see lost or changed.
Prefix Clean() {
  return Prefix()
      .Folder("C:\\windows")
      .File("C:\\windows\\win.ini")
      .Folder("C:\\users\\Public\\Documents")
      .Value("HKLM\\Software\\Classes\\.txt", "", u"txtfile");
}

// Clean plus everything an Acme installation adds: program files, an uninstaller folder, a
// shortcut, its uninstall key, and an association, service and product key that the report sorts
// into categories.
Prefix Installed() {
  return Clean()
      .Folder("C:\\Acme")
      .File("C:\\Acme\\a.exe")
      .File("C:\\Acme\\notes.txt")
      .Folder("C:\\Acme\\uninst")
      .File("C:\\Acme\\uninst\\uninstall.exe")
      .File("C:\\Acme\\uninst\\Uninstall.DAT")
      .File("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Acme\\Acme.lnk")
      .Value(kKey, "QuietUninstallString", u"\"C:\\Acme\\uninst\\uninstall.exe\" /a /u:\"Acme\"")
      .Value(kKey, "InstallLocation", u"C:\\Acme")
      .Value("HKLM\\Software\\Classes\\.acme", "", u"Acme.Doc")
      .Value("HKLM\\System\\CurrentControlSet\\Services\\AcmeSvc", "ImagePath", u"C:\\Acme\\a.exe")
      .Value("HKLM\\Software\\Wow6432Node\\Acme", "Path", u"C:\\Acme");
}

// Uninstall.DAT here holds file lines, a "~" folder line, a "!" registry value line, a [Strings]
// section and an [Associations] record; the "!" line names HKLM\Software\Acme, yet the tests
// expect it to match the value in the Wow6432Node view.
InstallationRecords Records() {
  InstallationRecords r;
  r.key_path = kKey;
  // Value names in key_values are upper case, the same way every map key in these snapshots is.
  r.key_values["INSTALLLOCATION"] = "C:\\Acme";
  r.key_values["UNINSTALLSUBDIR"] = "uninst";
  r.uninstaller_path = "C:\\Acme\\uninst\\uninstall.exe";
  r.uninstall_data =
      "C:\\Acme\\a.exe\r\nC:\\Acme\\notes.txt\r\nC:\\windows\\win.ini\r\n~C:\\Acme\r\n!\\HKLM\\Software\\Acme\\Path\r\n"
      "\r\n\r\n[Strings]\r\n~999\r\nAcme\r\n\r\n\r\n[Associations]\r\n.acme~!~Acme.Doc~!~open~!~\r\n";
  return r;
}

// Returns the first change at path. The default "-" accepts any kind; any other string, including
// "" for a key's default value, requires a value change with that exact name.
const Change* Find(const std::vector<Change>& list, const std::string& path, const std::string& value = "-") {
  for (const Change& c : list)
    if (c.path == path && (value == "-" || (c.kind == ItemKind::kValue && c.value_name == value))) return &c;
  return nullptr;
}

TEST(VerifyReport, CleanRoundTripListsWhatTheInstallationAdded) {
  VerifyResult r;
  Snapshot installed = Installed().snapshot;
  // The argument order is before, installed, in use, after uninstalling, then the records; with
  // the in-use state equal to the installed one and the after state equal to the baseline, the
  // uninstall fully undid the installation.
  AnalyseRoundTrip(Clean().snapshot, installed, installed, Clean().snapshot, Records(), r);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(r.leftovers.empty());
  EXPECT_TRUE(r.losses.empty());
  const Change* link = Find(r.added, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Acme\\Acme.lnk");
  ASSERT_TRUE(link);
  // The .lnk under the Start Menu programs folder is classified as a shortcut rather than a plain
  // file.
  EXPECT_EQ(link->kind, ItemKind::kShortcut);
  const Change* assoc = Find(r.added, "HKLM\\Software\\Classes\\.acme", "");
  ASSERT_TRUE(assoc);
  EXPECT_EQ(assoc->category, "association");
  EXPECT_EQ(assoc->after, "REG_SZ Acme.Doc");
  const Change* service = Find(r.added, "HKLM\\System\\CurrentControlSet\\Services\\AcmeSvc", "ImagePath");
  ASSERT_TRUE(service);
  EXPECT_EQ(service->category, "service");
  std::string text = RenderVerifyText(r);
  EXPECT_NE(text.find("shortcuts (1)"), std::string::npos) << text;
  EXPECT_NE(text.find("services (2)"), std::string::npos) << text;  // the key and its value
  EXPECT_NE(text.find("nothing left, nothing lost (exit 0)"), std::string::npos) << text;
}

TEST(VerifyReport, LeftoversNameTheRecordThatShouldHaveRemovedThem) {
  VerifyResult r;
  Snapshot installed = Installed().snapshot;
  // Everything Installed added is gone except these items, each left for a different reason so
  // that each gets its own record.
  Snapshot after = Clean()
                       .Folder("C:\\Acme")
                       .File("C:\\Acme\\a.exe")               // recorded, not removed
                       .File("C:\\Acme\\stray.dll")           // nobody recorded it
                       .Folder("C:\\Acme\\uninst")            // the self-deletion's
                       .Value("HKLM\\Software\\Wow6432Node\\Acme", "Path", u"C:\\Acme")  // "!" line
                       .Value(kKey, "InstallLocation", u"C:\\Acme")                      // the key's
                       .Value("HKLM\\Software\\Classes\\.acme", "", u"Acme.Doc")          // association
                       .snapshot;
  after.files[RegUpper("C:\\Acme\\stray.dll")].first = "C:\\Acme\\stray.dll";
  // Any leftover makes the exit status 1, even though nothing was lost.
  AnalyseRoundTrip(Clean().snapshot, installed, installed, after, Records(), r);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(r.losses.empty());
  struct Expect {
    const char* path;
    const char* value;
    const char* record;
  };
  const Expect expected[] = {
      {"C:\\Acme\\a.exe", "-", "file line of Uninstall.DAT"},
      {"C:\\Acme\\stray.dll", "-", "not recorded"},
      {"C:\\Acme\\uninst", "-", "the uninstaller folder (removed by the self-deletion when empty)"},
      {"HKLM\\Software\\Wow6432Node\\Acme", "Path", "registry value line (!) of Uninstall.DAT"},
      {kKey, "InstallLocation", "the product's Uninstall key (deleted at the end of a successful uninstall run)"},
      {"HKLM\\Software\\Classes\\.acme", "", "association record .acme ~ Acme.Doc ~ open of Uninstall.DAT"},
  };
  for (const Expect& e : expected) {
    const Change* c = Find(r.leftovers, e.path, e.value);
    ASSERT_TRUE(c) << e.path;
    EXPECT_EQ(c->record, e.record) << e.path;
    EXPECT_EQ(c->verdict, "left after uninstalling") << e.path;
  }
  // The recorded folder that still holds leftovers is their consequence, listed apart.
  EXPECT_FALSE(Find(r.leftovers, "C:\\Acme"));
  // C:\Acme is named by the "~C:\Acme" folder line, but it still holds a.exe and stray.dll, so the
  // report puts it in a separate held list instead of the leftovers.
  const Change* held = Find(r.held, "C:\\Acme");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->record, "folder line of Uninstall.DAT");
  EXPECT_EQ(held->verdict, "not empty: leftovers are still in it");
}

TEST(VerifyReport, DataLossComesFirst) {
  VerifyResult r;
  Snapshot installed = Installed().snapshot;
  // The user wrote a file of their own after the installation.
  Snapshot used = Installed().File("C:\\Acme\\My notes.txt").snapshot;
  // win.ini was in the baseline and is now gone, and the .txt association differs from the
  // baseline, so both count as harm done by the uninstaller rather than leftovers.
  Snapshot after = Clean()
                       .Drop("C:\\windows\\win.ini")                                     // there before
                       .Value("HKLM\\Software\\Classes\\.txt", "", u"Acme.Doc")           // not restored right
                       .File("C:\\Acme\\left.txt")
                       .Folder("C:\\Acme")
                       .snapshot;
  AnalyseRoundTrip(Clean().snapshot, installed, used, after, Records(), r);
  EXPECT_EQ(r.exit_status, 1);
  // The three losses are win.ini, the user's own notes file, and the .txt default value.
  ASSERT_EQ(r.losses.size(), 3u);
  const Change* ini = Find(r.losses, "C:\\windows\\win.ini");
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->verdict, "removed by the uninstaller; it was there before the installation");
  // win.ini is listed in Uninstall.DAT, so the loss is traced back to the line that caused it.
  EXPECT_EQ(ini->record, "file line of Uninstall.DAT");
  const Change* mine = Find(r.losses, "C:\\Acme\\My notes.txt");
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->verdict, "removed by the uninstaller; it was made after the installation");
  EXPECT_EQ(mine->record, "no record names it");
  const Change* txt = Find(r.losses, "HKLM\\Software\\Classes\\.txt", "");
  ASSERT_TRUE(txt);
  EXPECT_EQ(txt->verdict, "changed by the uninstaller; the installation had not changed it");
  // A loss is not counted again as a leftover.
  EXPECT_FALSE(Find(r.leftovers, "C:\\windows\\win.ini"));
  EXPECT_TRUE(Find(r.leftovers, "C:\\Acme\\left.txt"));
  std::string text = RenderVerifyText(r);
  // The text report must put data loss before leftovers, and the JSON output keeps the same order.
  size_t loss = text.find("Data loss"), left = text.find("Left after uninstalling");
  ASSERT_NE(loss, std::string::npos);
  EXPECT_LT(loss, left);
  std::string json = RenderVerifyJson(r);
  EXPECT_LT(json.find("\"data_loss\""), json.find("\"leftovers\""));
  EXPECT_NE(json.find("\"exit_status\": 1"), std::string::npos);
}

TEST(VerifyReport, ChangedValuesMustBeRestored) {
  Prefix changed = Installed();
  // The installation itself overwrote an existing value, instead of adding a new one.
  changed.Value("HKLM\\Software\\Classes\\.txt", "", u"Acme.Doc");
  // Restored by the uninstaller: nothing to say.
  {
    VerifyResult r;
    // After restores the baseline value, so the change shows up only among what the installation
    // did, marked as changed rather than added.
    AnalyseRoundTrip(Clean().snapshot, changed.snapshot, changed.snapshot, Clean().snapshot, Records(), r);
    EXPECT_EQ(r.exit_status, 0);
    const Change* c = Find(r.added, "HKLM\\Software\\Classes\\.txt", "");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->state, ChangeState::kChanged);
  }
  // Not restored: a leftover, not a loss.
  {
    VerifyResult r;
    // The value still holds the installed data; the installation caused it, so it is a leftover
    // carrying both the before and after text.
    Snapshot after = Clean().Value("HKLM\\Software\\Classes\\.txt", "", u"Acme.Doc").snapshot;
    AnalyseRoundTrip(Clean().snapshot, changed.snapshot, changed.snapshot, after, Records(), r);
    EXPECT_TRUE(r.losses.empty());
    ASSERT_EQ(r.leftovers.size(), 1u);
    EXPECT_EQ(r.leftovers[0].verdict, "changed by the installation, not restored");
    EXPECT_EQ(r.leftovers[0].before, "REG_SZ txtfile");
    EXPECT_EQ(r.leftovers[0].after, "REG_SZ Acme.Doc");
  }
}

TEST(VerifyReport, WinesOwnChangesAreSetAsideWithTheirReason) {
  VerifyResult r;
  // Wine temporary files appear in the installed state and in the after state under different
  // names; neither counts against the uninstall.
  Snapshot installed = Installed().File("C:\\windows\\temp\\wine-x.tmp").snapshot;
  Snapshot after = Clean().File("C:\\windows\\temp\\wine-y.tmp").snapshot;
  AnalyseRoundTrip(Clean().snapshot, installed, installed, after, Records(), r);
  EXPECT_EQ(r.exit_status, 0);
  // Each set-aside item is reported with its reason, and items found only after uninstalling still
  // appear in the JSON.
  ASSERT_EQ(r.ignored.size(), 2u);
  EXPECT_NE(r.ignored[0].record.find("temporary"), std::string::npos);
  EXPECT_NE(RenderVerifyJson(r).find("wine-y.tmp"), std::string::npos);
}

TEST(VerifyReport, RecordPathsInEveryForm) {
  InstallationRecords records = Records();
  // Uses the "|" file and "^" key line forms, a non-ASCII UTF-8 file name, and a [Registry2]
  // definition whose HKLM key is expected to match in the Wow6432Node view.
  records.uninstall_data =
      "|C:\\Acme\\caf\xc3\xa9.txt\r\n^\\HKCU\\Software\\Acme Tree\r\n"
      "\r\n\r\n[Strings]\r\n~999\r\nAcme\r\n\r\n\r\n[Registry2]\r\n\\HKLM\\Software\\Acme Defs,Level,0,,2\r\n";
  // Builds a bare Change so FindRecord is tested by itself, without a round trip.
  auto record = [&](ItemKind kind, const std::string& path, const std::string& value = "") {
    Change c;
    c.kind = kind;
    c.path = path;
    c.value_name = value;
    return FindRecord(c, records);
  };
  // Matching ignores letter case even for the UTF-8 é in the recorded name.
  EXPECT_EQ(record(ItemKind::kFile, "C:\\ACME\\CAFÉ.TXT"), "file line of Uninstall.DAT");
  // A "^" key line also covers every key below it, so Sub is traced back to Acme Tree.
  EXPECT_EQ(record(ItemKind::kKey, "HKCU\\Software\\Acme Tree\\Sub"), "registry key line (^) of Uninstall.DAT");
  EXPECT_EQ(record(ItemKind::kValue, "HKLM\\Software\\Wow6432Node\\Acme Defs", "Level"),
            "registry definition [Registry2] of Uninstall.DAT");
  // A [Registry2] definition covers only the value it names, not other values under the same key.
  EXPECT_EQ(record(ItemKind::kValue, "HKLM\\Software\\Wow6432Node\\Acme Defs", "Other"), "not recorded");
  // Install.log in the uninstaller folder is explained even though no line of Uninstall.DAT names
  // it.
  EXPECT_EQ(record(ItemKind::kFile, "C:\\Acme\\uninst\\Install.log"),
            "the install log (deleted by the uninstall run unless product flag 0x0040000000000000 keeps it)");
  // Conditional deletion rules of the uninstallation, by pattern.
  records.uninstall_data += "\r\n\r\n[ConditionalDelete]\r\n%InstallDir%\\*.bak,0,,8\r\nlogs\\run?.log,0,,8\r\n"
                            "%InstallDir%\\*.tmp,0,,4\r\n";
  EXPECT_EQ(record(ItemKind::kFile, "C:\\Acme\\notes.bak"), "conditional deletion rule %InstallDir%\\*.bak of Uninstall.DAT");
  EXPECT_EQ(record(ItemKind::kFile, "C:\\Acme\\sub\\notes.bak"), "not recorded");  // "*" stays in its folder
  EXPECT_EQ(record(ItemKind::kFile, "C:\\Acme\\logs\\run1.log"), "conditional deletion rule logs\\run?.log of Uninstall.DAT");
  EXPECT_EQ(record(ItemKind::kFile, "C:\\Acme\\logs\\run12.log"), "not recorded");
  EXPECT_EQ(record(ItemKind::kFile, "C:\\Acme\\x.tmp"), "not recorded");  // applies to the installation only
  // A quoted uninstaller path is taken from inside the quotes, spaces included; without quotes the
  // path ends at the first space.
  EXPECT_EQ(UninstallerPathOf("\"C:\\Program Files\\A\\u.exe\" /a /u:\"A\""), "C:\\Program Files\\A\\u.exe");
  EXPECT_EQ(UninstallerPathOf("C:\\A\\u.exe /u:A"), "C:\\A\\u.exe");
}

// The log may hold several runs separated by a line of asterisks; only the last run decides, and
// its summary comes without the heading or trailing blank lines.
TEST(VerifyReport, InstallLogFailureSummaryOfTheLastRecord) {
  // The leading UTF-8 byte-order mark must not stop the first run from being read.
  const std::string failed = "\xEF\xBB\xBFInstallation log for: Acme\r\n\r\nFile >>> x\r\n\r\n*** FAILURE SUMMARY ***\r\n"
                             "Failed to write C:\\Acme\\a.exe\r\nCode 5: Access denied.\r\n\r\n";
  const std::string separator = "\r\n\r\n**********************************************\r\n";
  const std::string succeeded = "Installation log for: Acme\r\n\r\nFile >>> x\r\n\r\nInstallation complete.\r\n";
  EXPECT_EQ(InstallLogFailureSummary(failed), "Failed to write C:\\Acme\\a.exe\r\nCode 5: Access denied.");
  // A failed run followed by a successful one gives no summary, because the later run succeeded.
  EXPECT_EQ(InstallLogFailureSummary(failed + separator + succeeded), "");
  EXPECT_EQ(InstallLogFailureSummary(succeeded + separator + failed), "Failed to write C:\\Acme\\a.exe\r\nCode 5: Access denied.");
}

}  // namespace
}  // namespace bv
