// The portable rules of the variables: matching, order, version parts, installer folder,
// the system codes and names. The folders come from a provider that answers from a table
// (there is no system to ask natively); the Windows tests ask the real one.
#include <gtest/gtest.h>

#include <map>

#include "install/places/folders.h"
#include "install/places/os_version.h"
#include "install/places/variables.h"

namespace bv {
namespace {

// Answers every FolderSources query from public tables and fixed strings, so each test sets
// exactly the folders, registry values, drives and OS facts it needs; anything not in a table
// comes back empty.
class TableSources : public FolderSources {
 public:
  std::map<int, String> shell;
  std::map<String, String> registry;  // "HKLM|key|value" or "HKCU|key|value"
  std::map<String, String> environment;
  String windows = u"C:\\WINDOWS";
  String installer = u"D:\\setup\\demo.exe";
  std::map<char16_t, bool> remote;
  OsVersionInfo os;

  String ShellFolder(int csidl) override { return Find(shell, csidl); }
  String KnownFolderPath(KnownFolder) override { return {}; }
  // Builds the key in the form given on the registry field, so a test stores a value under that
  // exact string.
  String RegistryText(RegistryRoot root, StringView key, StringView value, size_t max_chars) override {
    String k = String(root == RegistryRoot::kLocalMachine ? u"HKLM|" : u"HKCU|") + String(key) + u"|" + String(value);
    String v = Find(registry, k);
    // A text longer than max_chars reads as absent rather than cut, which the 65-character
    // ReleaseId test relies on.
    return v.size() > max_chars ? String() : v;
  }
  String EnvironmentValue(StringView name) override { return Find(environment, String(name)); }
  bool ExpandEnvironment(StringView, size_t, String&) override { return false; }
  String WindowsFolder() override { return windows; }
  String SystemFolder() override { return {}; }
  String TempPath() override { return u"C:\\TEMP\\"; }
  String UserName() override { return u"user"; }
  // Only the fixed temporary path counts as existing, which lets ResolveTemporaryFolder accept
  // TempPath.
  bool FolderExists(StringView path) override { return path == u"C:\\TEMP\\"; }
  void CreateFolder(StringView) override {}
  const OsVersionInfo& Os() override { return os; }
  bool IsServerR2() override { return false; }
  String InstallerPath() override { return installer; }
  // operator[] inserts false for an unseen letter, so any letter not marked reads as not remote.
  bool IsRemoteDrive(char16_t letter) override { return remote[letter]; }

 private:
  template <typename K>
  static String Find(const std::map<K, String>& m, const K& k) {
    auto it = m.find(k);
    return it == m.end() ? String() : it->second;
  }
};

// Expands a copy and returns it, so each case can compare a single expression.
String Expand(String text, const VariableInputs& in, TableSources& src) {
  ExpandVariables(text, in, src);
  return text;
}

// Most names match in any case, rows expand in one pass in the table's order, and unknown or
// broken names are left as written.
TEST(VariableMatching, CaseRulesOrderAndSinglePass) {
  VariableInputs in;
  in.install_folder = u"C:\\Apps\\Demo";
  in.old_version = u"4.1";
  in.product_name = u"Demo %Version%";
  // Tracing "%ProductName%": its row gives "Demo %Version%"; the later Version row then gives
  // "Demo 2.0 %ProductName% %installdir%", whose two names stay because their rows have already
  // run.
  in.version = u"2.0 %ProductName% %installdir%";
  TableSources src;
  struct Case {
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {u"no percent here", u"no percent here"},
      {u"%installdir%\\bin", u"C:\\Apps\\Demo\\bin"},
      {u"%INSTALLDIR%|%InstallDir%", u"C:\\Apps\\Demo|C:\\Apps\\Demo"},
      // The two version parts only match as written.
      {u"%OldVersionMajor%.%OldVersionMinor%", u"4.1"},
      {u"%oldversionmajor%|%OLDVERSIONMINOR%", u"%oldversionmajor%|%OLDVERSIONMINOR%"},
      // A later row expands what an earlier one inserted; an earlier one does not.
      {u"%ProductName%", u"Demo 2.0 %ProductName% %installdir%"},
      {u"%NoSuchThing%", u"%NoSuchThing%"},
      {u"%%InstallDir%%", u"%C:\\Apps\\Demo%"},
      {u"%Install%Dir%", u"%Install%Dir%"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToUtf8(Expand(c.text, in, src)), ToUtf8(c.expected)) << ToUtf8(c.text);
}

// The fourth argument true demands exact case; false folds case. Search resumes after each
// inserted value, so a value containing the name is not matched again and the call cannot loop;
// true is returned even when the text ends up identical.
TEST(VariableMatching, ReplaceVariableFindsNonOverlappingOccurrencesOnce) {
  String t = u"%A%%A%A%";
  EXPECT_TRUE(ReplaceVariable(t, u"%A%", u"%A%", false));
  EXPECT_EQ(t, u"%A%%A%A%");
  t = u"%a%x%A%";
  EXPECT_TRUE(ReplaceVariable(t, u"%A%", u"[%A%]", false));
  EXPECT_EQ(t, u"[%A%]x[%A%]");
  t = u"%a%";
  // Exact-case matching rejects "%a%" and reports that nothing changed.
  EXPECT_FALSE(ReplaceVariable(t, u"%A%", u"v", true));
  // Invariant case folding reaches beyond ASCII.
  t = u"%\u00e9t\u00e9%";
  EXPECT_TRUE(ReplaceVariable(t, u"%\u00c9T\u00c9%", u"summer", false));
  EXPECT_EQ(t, u"summer");
}

// Empty pieces between dots are skipped when counting: "2..5" gives 2 and 5, ".1.2" gives 1 and 2;
// a missing part is empty and parts after the second are ignored.
TEST(VariableValues, VersionParts) {
  struct Case {
    const char16_t* version;
    const char16_t* major;
    const char16_t* minor;
  } cases[] = {
      {u"2..5", u"2", u"5"}, {u"7", u"7", u""}, {u"", u"", u""}, {u".1.2", u"1", u"2"}, {u"10.20.30", u"10", u"20"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionPart(c.version, 0), c.major) << ToUtf8(c.version);
    EXPECT_EQ(VersionPart(c.version, 1), c.minor) << ToUtf8(c.version);
  }
}

// The folder drops its trailing backslash except at a drive root ("C:\\"); the drive is
// upper-cased and only set for a letter drive, so UNC and bare names give none.
TEST(VariableValues, InstallerFolderAndDrives) {
  struct Case {
    const char16_t* path;
    const char16_t* folder;
    const char16_t* drive;
    const char16_t* file;
  } cases[] = {
      {u"C:\\setup.exe", u"C:\\", u"C:", u"setup.exe"},
      {u"d:\\a\\b\\setup.exe", u"d:\\a\\b", u"D:", u"setup.exe"},
      {u"\\\\srv\\share\\setup.exe", u"\\\\srv\\share", u"", u"setup.exe"},
      {u"setup.exe", u"", u"", u"setup.exe"},
      {u"", u"", u"", u""},
  };
  VariableInputs in;
  for (const Case& c : cases) {
    TableSources src;
    src.installer = c.path;
    EXPECT_EQ(Expand(u"%InstallerDir%", in, src), c.folder) << ToUtf8(c.path);
    EXPECT_EQ(Expand(u"%InstallerDrive%", in, src), c.drive) << ToUtf8(c.path);
    EXPECT_EQ(Expand(u"%InstallerFilename%", in, src), c.file) << ToUtf8(c.path);
    EXPECT_EQ(Expand(u"%InstallerFilepath%", in, src), c.path) << ToUtf8(c.path);
  }
}

TEST(VariableValues, RunFacts) {
  TableSources src;
  // Only N: is remote, so "n:\\apps" is a network install and "c:\\apps" is not; a UNC folder
  // counts as network, and a relative folder has no drive and is local.
  src.remote[u'N'] = true;
  struct Case {
    const char16_t* folder;
    const char16_t* drive;
    const char16_t* network;
  } cases[] = {
      {u"\\\\server\\share\\folder", u"", u"1"},
      {u"n:\\apps", u"N:", u"1"},
      {u"c:\\apps", u"C:", u"0"},
      {u"apps", u"", u"0"},
  };
  for (const Case& c : cases) {
    VariableInputs in;
    in.install_folder = c.folder;
    EXPECT_EQ(Expand(u"%InstallDrive%|%NetworkInstall%", in, src), String(c.drive) + u"|" + c.network)
        << ToUtf8(c.folder);
  }
  // With default inputs the old-version variables expand to empty and %Existing% to 0.
  VariableInputs none;
  EXPECT_EQ(Expand(u"[%OldVersion%][%OldVersionMajor%][%OldVersionMinor%][%Existing%]", none, src), u"[][][][0]");
  VariableInputs in;
  // %Existing% shows install_type as a number and each flag becomes 1, giving "311".
  in.install_type = 3;
  in.automatic = true;
  in.portable = true;
  EXPECT_EQ(Expand(u"%Existing%%Automatic%%Portable%", in, src), u"311");
}

// Chosen folders join a shell folder with the user's subfolder; all_users switches from table
// entries 2 and 16 to 23 and 25.
TEST(VariableValues, ChosenFoldersFollowTheAllUsersChoice) {
  TableSources src;
  src.shell[2] = u"C:\\me\\Programs";
  src.shell[23] = u"C:\\all\\Programs";
  src.shell[16] = u"C:\\me\\Desktop";
  src.shell[25] = u"C:\\all\\Desktop";
  VariableInputs in;
  in.start_menu_folder = u"Demo";
  in.desktop_folder = u"Tools";
  EXPECT_EQ(Expand(u"%StartMenuChosen%|%DesktopShortcuts%", in, src), u"C:\\me\\Programs\\Demo|C:\\me\\Desktop\\Tools");
  in.all_users = true;
  in.desktop_folder.clear();
  // An empty desktop folder leaves just the shell folder, with no trailing separator.
  EXPECT_EQ(Expand(u"%StartMenuChosen%|%DesktopShortcuts%", in, src), u"C:\\all\\Programs\\Demo|C:\\all\\Desktop");
}

// Length and indices guard the fixed order, which matters because expansion runs rows in this
// order, as the ProductName case shows.
TEST(VariableValues, FiftySixNamesInTheirOrder) {
  std::vector<String> names = VariableNames();
  ASSERT_EQ(names.size(), 56u);
  EXPECT_EQ(names.front(), u"%AppDataAllDir%");
  EXPECT_EQ(names[32], u"%ProductName%");
  EXPECT_EQ(names[48], u"%Version%");
  EXPECT_EQ(names.back(), u"%OSServer%");
}

// A backslash is inserted only when the first part does not end in one and neither part is empty.
TEST(FolderRules, JoinAndLiterals) {
  EXPECT_EQ(JoinPath(u"C:\\a", u"b"), u"C:\\a\\b");
  EXPECT_EQ(JoinPath(u"C:\\", u"b"), u"C:\\b");
  EXPECT_EQ(JoinPath(u"", u"b"), u"b");
  EXPECT_EQ(JoinPath(u"C:\\a", u""), u"C:\\a");
  TableSources src;
  // With empty tables these folders fall back to fixed paths on drive C; DeviceFolder appends INF
  // to the provider's Windows folder.
  EXPECT_EQ(DocumentsFolder(src), u"c:\\My Documents");
  EXPECT_EQ(InetpubFolder(src), u"c:\\Inetpub");
  EXPECT_EQ(BootDriveLetter(src), u'C');
  EXPECT_EQ(DeviceFolder(src), u"C:\\WINDOWS\\INF");
  // TempPath ends in a backslash; the result drops it once the provider confirms the folder
  // exists.
  EXPECT_EQ(ResolveTemporaryFolder(src), u"C:\\TEMP");
}

// Sets platform_id 2; the 95, 98 and ME cases set 1 themselves.
OsVersionInfo Nt(uint32_t major, uint32_t minor, uint32_t build, uint8_t type, bool x64 = false, uint16_t suite = 0) {
  OsVersionInfo os;
  os.platform_id = 2;
  os.major = major;
  os.minor = minor;
  os.build = build;
  os.product_type = type;
  os.is_64bit = x64;
  os.suite_mask = suite;
  return os;
}

// The r2 argument changes only the 5.2 server row, from 22 to 26.
TEST(OsCodes, Table) {
  struct Case {
    OsVersionInfo os;
    bool r2;
    int code;
  } cases[] = {
      {Nt(5, 1, 2600, 1), false, 20},
      {Nt(5, 2, 3790, 1, false, kSuiteHomeServer), false, 28},
      {Nt(5, 2, 3790, 1, true), false, 24},
      {Nt(5, 2, 3790, 1, false), false, 20},
      {Nt(5, 2, 3790, 3), true, 26},
      {Nt(5, 2, 3790, 2), false, 22},
      {Nt(6, 0, 6002, 1), false, 30},
      {Nt(6, 0, 6002, 3), false, 32},
      {Nt(6, 1, 7601, 1), false, 36},
      {Nt(6, 1, 7601, 3), false, 34},
      {Nt(6, 2, 9200, 1), false, 40},
      {Nt(6, 2, 9200, 2), false, 42},
      {Nt(6, 3, 9600, 1), false, 44},
      {Nt(6, 3, 9600, 3), false, 46},
      {Nt(6, 4, 9841, 3), false, 48},
      {Nt(10, 0, 19045, 1), false, 48},
      {Nt(10, 0, 21995, 1), false, 48},
      {Nt(10, 0, 21996, 1), false, 56},
      {Nt(10, 0, 22631, 1), false, 56},
      {Nt(10, 0, 14393, 3), false, 50},
      {Nt(10, 0, 17732, 3), false, 50},
      {Nt(10, 0, 17763, 3), false, 52},
      {Nt(10, 0, 20297, 2), false, 52},
      {Nt(10, 0, 20348, 3), false, 60},
      {Nt(5, 0, 2195, 1), false, 0},
      {Nt(11, 0, 30000, 1), false, 0},
  };
  // Build numbers split major 10: workstations reach 56 from build 21996, servers step from 50 to
  // 52 at 17763 and to 60 at 20348; 5.0 and 11.0 give 0.
  for (const Case& c : cases)
    EXPECT_EQ(OsCode(c.os, c.r2), c.code) << c.os.major << "." << c.os.minor << "." << c.os.build << " type "
                                          << int(c.os.product_type);
  OsVersionInfo nine = Nt(4, 10, 2222, 1);
  nine.platform_id = 1;
  EXPECT_EQ(OsCode(nine, false), 0);
}

TEST(OsNames, LongAndShortForms) {
  // A non-empty wine_version puts "WINE <version> reporting as" before the long form.
  auto with = [](OsVersionInfo os, uint32_t product, const char16_t* sp = u"", const char* wine = "") {
    os.product_info = product;
    os.service_pack = sp;
    os.wine_version = wine;
    return os;
  };
  struct Case {
    OsVersionInfo os;
    const char16_t* release;
    const char* long_form;
    const char* short_form;
  } cases[] = {
      {with(Nt(6, 1, 7601, 1, true), 0x1C, u"Service Pack 1", "8.0"), u"2009",
       "WINE 8.0 reporting as Windows 7 Ultimate N x64 Service Pack 1", "7"},
      {with(Nt(10, 0, 19045, 1, true), 0x30), u"2009", "Windows 10 Professional x64 2009", "10"},
      {with(Nt(10, 0, 22631, 1, false), 0x65), u"", "Windows 11 Home", "11"},
      {with(Nt(10, 0, 20348, 3, true), 0x08), u"2009", "Windows Server 2022 Server Datacenter x64", "2022"},
      {with(Nt(10, 0, 17763, 3, true), 0x25), u"", "Windows Server 2019 Server Datacenter (without Hyper-V) x64", "2019"},
      {with(Nt(10, 0, 14393, 3, true), 0x0D), u"", "Windows Server 2016 Server Standard (core) x64", "2016"},
      {with(Nt(6, 3, 9600, 3, true), 0x07), u"", "Windows Server 2012 R2 Server Standard x64", "2012 R2"},
      {with(Nt(6, 2, 9200, 1, true), 0x30), u"", "Windows 8 Professional x64", "8"},
      {with(Nt(6, 3, 9600, 1, true), 0x04), u"", "Windows 8.1 Enterprise x64", "8.1"},
      {with(Nt(6, 0, 6002, 1), 0x03, u"Service Pack 2"), u"", "Windows Vista Home Premium Service Pack 2", "Vista"},
      {with(Nt(6, 0, 6002, 3), 0x09), u"", "Windows Server 2008 Small Business Server", "2008"},
      {with(Nt(6, 1, 7601, 3, true), 0x24), u"", "Windows Server 2008 R2 Server Standard (without Hyper-V) x64",
       "2008 R2"},
      {with(Nt(6, 4, 9841, 1, true), 0x30), u"", "Windows 10 alpha Professional x64", "10 alpha"},
      {with(Nt(5, 1, 2600, 1, false, kSuitePersonal), 0, u"Service Pack 3"), u"",
       "Windows XP Home Service Pack 3", "XP"},
      {with(Nt(5, 1, 2600, 1), 0), u"", "Windows XP Professional", "XP"},
      {with(Nt(5, 2, 3790, 1, true), 0), u"", "Windows XP Professional x64", "XP"},
      {with(Nt(5, 2, 3790, 3, false, kSuiteEnterprise), 0), u"", "Windows Server 2003 Enterprise", "2003"},
      {with(Nt(5, 2, 3790, 3, false, kSuiteBlade), 0), u"", "Windows Server 2003 Web", "2003"},
      {with(Nt(5, 2, 3790, 1, false, kSuiteHomeServer), 0), u"", "Windows Home Server", "Home Server"},
      {with(Nt(5, 0, 2195, 3, false, kSuiteDatacenter), 0), u"", "Windows 2000 Datacenter Server", "2000"},
      {with(Nt(5, 0, 2195, 1), 0), u"", "Windows 2000 Professional", "2000"},
      {with(Nt(7, 2, 1, 1), 0x30), u"", "Windows NT 7.2 Professional", "NT 7.2"},
      {with(Nt(5, 5, 1, 1), 0), u"", "Windows NT 5.5", "NT 5.5"},
  };
  // Release "2009" is passed to several rows but appears only for the Windows 10 workstation, not
  // for 7 or Server 2022.
  for (const Case& c : cases) {
    EXPECT_EQ(ToUtf8(OsDescriptionLong(c.os, c.release)), c.long_form);
    EXPECT_EQ(ToUtf8(OsDescriptionShort(c.os)), c.short_form);
  }
  // Platform 1 names are chosen by minor version; the service pack text is appended verbatim,
  // trailing space included.
  OsVersionInfo nine;
  nine.platform_id = 1;
  nine.major = 4;
  nine.minor = 10;
  nine.service_pack = u"A ";
  EXPECT_EQ(ToUtf8(OsDescriptionLong(nine, u"")), "Windows 98 SE A ");
  nine.minor = 0;
  nine.service_pack = u"C";
  EXPECT_EQ(ToUtf8(OsDescriptionShort(nine)), "95 OSR2");
  nine.minor = 90;
  nine.service_pack.clear();
  EXPECT_EQ(ToUtf8(OsDescriptionShort(nine)), "ME");
}

TEST(OsNames, ReleaseIdOnTenWorkstationsOnly) {
  TableSources src;
  src.registry[u"HKLM|Software\\Microsoft\\Windows NT\\CurrentVersion|ReleaseId"] = u"22H2";
  src.os = Nt(10, 0, 19045, 1, true);
  src.os.product_info = 0x30;
  EXPECT_EQ(ToUtf8(SystemDescription(src)), "Windows 10 Professional x64 22H2");
  EXPECT_EQ(SystemCode(src), 48);
  src.os = Nt(10, 0, 20348, 3, true);
  // With product_info 0 there is no edition between the name and x64.
  EXPECT_EQ(ToUtf8(SystemDescription(src)), "Windows Server 2022 x64");
  // %OS% equals the system code, %OSName% the short form, and %Bits% follows is_64bit.
  EXPECT_EQ(ToUtf8(Expand(u"%OS%|%OSName%|%OSServer%|%OSMajor%.%OSMinor%|%Bits%", VariableInputs(), src)),
            "60|2022|1|10.0|64");
  src.os = Nt(6, 3, 9600, 1, false);
  EXPECT_EQ(ToUtf8(SystemDescription(src)), "Windows 8.1");
  // Longer than the 64 characters the value may hold: not taken.
  src.os = Nt(10, 0, 19045, 1, false);
  // Sixty-five characters exceed the 64 the lookup allows, so TableSources returns empty and no
  // release is appended.
  src.registry[u"HKLM|Software\\Microsoft\\Windows NT\\CurrentVersion|ReleaseId"] = String(65, u'9');
  EXPECT_EQ(ToUtf8(SystemDescription(src)), "Windows 10");
}

// Each known name begins with a space so it can follow the family name directly; an unknown code
// gives an empty string.
TEST(OsNames, EditionNames) {
  struct Case {
    uint32_t code;
    const char* name;
  } cases[] = {
      {0x00, ""},
      {0x01, " Ultimate"},
      {0x06, " Business"},
      {0x0B, " Starter"},
      {0x25, " Server Datacenter (without Hyper-V)"},
      {0x2C, " Storage Server Standard (core)"},
      {0x30, " Professional"},
      {0x31, " Professional N"},
      {0x65, " Home"},
      {0x79, " Education"},
      {0xA1, " Pro for Workstations"},
      {0xABCDABCD, ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(EditionOfProductCode(c.code), c.name) << c.code;
  // Scans codes below 0x100 to check the leading space of every named entry and that at least 60
  // are named.
  int named = 0;
  for (uint32_t code = 0; code < 0x100; ++code) {
    const char* name = EditionOfProductCode(code);
    if (*name == 0) continue;
    ++named;
    EXPECT_EQ(name[0], ' ') << code;
  }
  EXPECT_GE(named, 60);
}

// For XP the edition comes from these flags and the suite mask, not a product code.
TEST(OsNames, XpEditionsFromTheSystemMetrics) {
  OsVersionInfo xp = Nt(5, 1, 2600, 1, false, kSuitePersonal);
  xp.media_center = true;
  EXPECT_EQ(ToUtf8(OsDescriptionLong(xp, u"")), "Windows XP Media Center");
  xp.media_center = false;
  xp.tablet_pc = true;
  EXPECT_EQ(ToUtf8(OsDescriptionLong(xp, u"")), "Windows XP Tablet PC");
  xp.tablet_pc = false;
  xp.starter = true;
  EXPECT_EQ(ToUtf8(OsDescriptionLong(xp, u"")), "Windows XP Starter");
  // Starter is still set, yet the embedded suite bit takes precedence.
  xp.suite_mask = kSuiteEmbeddedNt;
  EXPECT_EQ(ToUtf8(OsDescriptionLong(xp, u"")), "Windows XP Embedded");
}

}  // namespace
}  // namespace bv
