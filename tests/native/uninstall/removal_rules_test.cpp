// The uninstaller's decisions: which folders it may touch, how far a folder chain climbs,
// the self-deletion batch, and its readings of the Uninstall key's lists.
#include <gtest/gtest.h>

#include "core/string.h"
#include "uninstall/removal_rules.h"
#include "uninstall/uninstall_plan.h"

namespace bv {
namespace {

// Stands in for the system's protected folders in every call here: Windows, system32, both program
// folders, a profile and its Desktop and Documents.
const std::vector<String> kGuarded = {u"C:\\windows",          u"C:\\windows\\system32", u"C:\\Program Files",
                                      u"C:\\Program Files (x86)", u"C:\\users\\ann",      u"C:\\users\\ann\\Desktop",
                                      u"C:\\users\\ann\\Documents"};

TEST(FolderRefusal, SystemFoldersRootsAndTheirParentsAreRefused) {
  struct Case {
    const char16_t* folder;
    bool refused;
  };
  const Case cases[] = {
      {u"C:\\", true},                             // a drive root
      {u"C:", true},
      {u"D:\\\\", true},
      {u"\\\\server\\share", true},                // the root of a share
      {u"\\\\server\\share\\Acme", false},
      {u"C:\\windows", true},                      // the Windows folder, any letter case
      {u"c:\\WINDOWS\\", true},
      {u"C:\\windows\\system32", true},
      {u"C:\\Program Files", true},
      {u"C:\\Program Files (x86)\\", true},
      {u"C:\\users", true},                        // holds a profile
      {u"C:\\users\\ann", true},                   // the profile
      {u"C:\\users\\ann\\Documents", true},
      {u"C:\\users\\ann\\Desktop", true},
      {u"C:\\users\\ann\\Desktop\\Acme", false},   // a folder of the product on the desktop
      {u"C:\\Program Files (x86)\\Acme", false},
      {u"C:\\windows\\Acme", false},
      {u"C:\\Acme\\..\\windows", true},            // relative parts are never taken
      {u"Acme", true},
      {u"", true},
      {u"C:\\Ac*me", true},
  };
  // A non-empty returned text means the folder is refused.
  for (const Case& c : cases)
    EXPECT_EQ(!FolderRemovalRefusal(c.folder, kGuarded).empty(), c.refused) << ToUtf8(c.folder);
}

// A subfolder must stay below its base: empty means the base itself. "a\..\..\b" climbs one level
// above the base, and drive or leading-backslash paths leave it.
TEST(FolderRefusal, SubfoldersMustStayBelowTheirBase) {
  EXPECT_TRUE(IsSafeSubfolder(u""));
  EXPECT_TRUE(IsSafeSubfolder(u"uninst"));
  EXPECT_TRUE(IsSafeSubfolder(u"data\\uninst"));
  EXPECT_FALSE(IsSafeSubfolder(u"..\\.."));
  EXPECT_FALSE(IsSafeSubfolder(u"a\\..\\..\\b"));
  EXPECT_FALSE(IsSafeSubfolder(u"C:\\windows"));
  EXPECT_FALSE(IsSafeSubfolder(u"\\windows"));
}

// The parent of a root is empty. Containment ignores case and needs a backslash boundary, so Acme2
// is not inside Acme, a folder is not inside itself, and anything on C: is inside C:\.
TEST(FolderPaths, ParentsAndContainment) {
  EXPECT_EQ(ParentFolder(u"C:\\a\\b"), u"C:\\a");
  EXPECT_EQ(ParentFolder(u"C:\\a\\"), u"C:\\");
  EXPECT_EQ(ParentFolder(u"C:\\"), u"");
  EXPECT_TRUE(IsInsideFolder(u"C:\\Acme\\sub", u"C:\\acme"));
  EXPECT_FALSE(IsInsideFolder(u"C:\\Acme2", u"C:\\Acme"));
  EXPECT_FALSE(IsInsideFolder(u"C:\\Acme", u"C:\\Acme\\"));
  EXPECT_TRUE(IsInsideFolder(u"C:\\Acme", u"C:\\"));
}

// A folder chain over a pretend file system: `empty` folders can be removed.
struct Chain {
  std::vector<String> empty;
  std::vector<String> attempted;
  // Records every folder the remover tries and reports success only for folders listed as empty;
  // the result is the removed folders in order.
  std::vector<String> Run(const String& folder, const String& install, const std::vector<String>& recorded) {
    return RemoveFolderChain(folder, install, recorded, kGuarded, [this](const String& f) {
      attempted.push_back(f);
      for (const String& e : empty)
        if (e == f) return true;
      return false;
    });
  }
};

// b and a go, but the chain stops before C:\Acme although it is listed as empty.
TEST(FolderChain, StopsAtTheInstallationFolderEvenWhenEmpty) {
  Chain c;
  c.empty = {u"C:\\Acme\\a\\b", u"C:\\Acme\\a", u"C:\\Acme", u"C:\\"};
  EXPECT_EQ(c.Run(u"C:\\Acme\\a\\b", u"C:\\Acme", {u"C:\\Acme\\a\\b"}),
            (std::vector<String>{u"C:\\Acme\\a\\b", u"C:\\Acme\\a"}));
}

// The guarded Desktop is never even tried, so exactly one folder was attempted.
TEST(FolderChain, NeverClimbsIntoTheDesktopAboveAShortcutFolder) {
  // The shortcut folder was created; the Desktop above it existed before and is guarded.
  Chain c;
  c.empty = {u"C:\\users\\ann\\Desktop\\Acme", u"C:\\users\\ann\\Desktop", u"C:\\users\\ann"};
  EXPECT_EQ(c.Run(u"C:\\users\\ann\\Desktop\\Acme", u"C:\\Acme", {u"C:\\users\\ann\\Desktop\\Acme"}),
            (std::vector<String>{u"C:\\users\\ann\\Desktop\\Acme"}));
  EXPECT_EQ(c.attempted.size(), 1u);
}

// D:\Data\Acme goes because it is recorded, and the chain stops at D:\Data.
TEST(FolderChain, OutsideTheProductOnlyThroughRecordedFolders) {
  Chain c;
  c.empty = {u"D:\\Data\\Acme\\cache", u"D:\\Data\\Acme", u"D:\\Data"};
  // D:\Data existed before the installation: it is not recorded, so it stays.
  EXPECT_EQ(c.Run(u"D:\\Data\\Acme\\cache", u"C:\\Acme", {u"D:\\Data\\Acme\\cache", u"D:\\Data\\Acme"}),
            (std::vector<String>{u"D:\\Data\\Acme\\cache", u"D:\\Data\\Acme"}));
}

// b cannot go, so the chain ends at once and the empty a is never reached.
TEST(FolderChain, AFolderThatCannotGoEndsTheChain) {
  Chain c;
  c.empty = {u"C:\\Acme\\a"};  // b holds a file of the user
  EXPECT_TRUE(c.Run(u"C:\\Acme\\a\\b", u"C:\\Acme", {u"C:\\Acme\\a\\b"}).empty());
}

// Deeper paths come first so a child is removed before its parent; C:\A and C:\B, of equal length,
// come out as listed.
TEST(FolderChain, LongestLinesFirst) {
  EXPECT_EQ(FolderChainOrder({u"C:\\A", u"C:\\A\\bb\\c", u"C:\\A\\b", u"C:\\B"}),
            (std::vector<String>{u"C:\\A\\bb\\c", u"C:\\A\\b", u"C:\\A", u"C:\\B"}));
}

// The batch retries deleting the uninstaller until it is gone. It then waits 3 seconds through
// CHOICE's default answer and removes the subfolder parts deepest first up to the installation
// folder. Last it deletes itself.
TEST(SelfDeletion, BatchWaitsThenRemovesTheFoldersDeepestFirst) {
  EXPECT_EQ(SelfDeletionBatchText(u"C:\\Acme\\data\\uninst\\uninstall.exe", u"C:\\Acme", u"data\\uninst",
                                  u"C:\\Temp\\delunins.bat"),
            u":Repeat\r\ndel \"C:\\Acme\\data\\uninst\\uninstall.exe\"\r\n"
            u"if exist \"C:\\Acme\\data\\uninst\\uninstall.exe\" goto Repeat\r\n"
            u"CHOICE /T 3 /D Y\r\n"
            u"rd \"C:\\Acme\\data\\uninst\"\r\nrd \"C:\\Acme\\data\"\r\nrd \"C:\\Acme\"\r\n"
            u"del \"C:\\Temp\\delunins.bat\"\r\n");
}

// The trailing backslash is dropped, and a subfolder that escapes upward is ignored, so only the
// installation folder is removed.
TEST(SelfDeletion, NoSubfolderAndAnEscapingSubfolderRemoveOnlyTheInstallationFolder) {
  String plain = SelfDeletionBatchText(u"C:\\Acme\\u.exe", u"C:\\Acme\\", u"", u"d.bat");
  EXPECT_NE(plain.find(u"CHOICE /T 3 /D Y\r\nrd \"C:\\Acme\"\r\ndel \"d.bat\"\r\n"), String::npos);
  String escaping = SelfDeletionBatchText(u"C:\\Acme\\u.exe", u"C:\\Acme", u"..\\..\\windows", u"d.bat");
  EXPECT_EQ(escaping.find(u"windows"), String::npos);
}

// The subfolder chain comes first, then the installation folder, then recorded folders that
// contain it, deepest first. C:\Other contains it and is left out.
TEST(SelfDeletion, TheFoldersForARestartAreTheBatchsInItsOrder) {
  EXPECT_EQ(SelfDeletionFolders(u"C:\\PF\\Acme\\Notes\\", u"data\\uninst", {u"C:\\PF", u"C:\\PF\\Acme", u"C:\\Other"}),
            (std::vector<String>{u"C:\\PF\\Acme\\Notes\\data\\uninst", u"C:\\PF\\Acme\\Notes\\data", u"C:\\PF\\Acme\\Notes",
                                 u"C:\\PF\\Acme", u"C:\\PF"}));
}

// Recorded folders are kept only when they strictly contain the installation folder and are
// written without a trailing backslash. That is why "C:\PF\Acme\" appears as "C:\PF\Acme".
TEST(SelfDeletion, CreatedParentsGoAfterTheInstallationFolderDeepestFirst) {
  String text = SelfDeletionBatchText(u"C:\\PF\\Acme\\Notes\\u.exe", u"C:\\PF\\Acme\\Notes", u"", u"d.bat",
                                      {u"C:\\PF", u"C:\\PF\\Acme\\", u"C:\\Other", u"C:\\PF\\Acme\\Notes\\sub"});
  // Only folders that hold the installation folder; never the folder itself or a sibling.
  EXPECT_NE(text.find(u"rd \"C:\\PF\\Acme\\Notes\"\r\nrd \"C:\\PF\\Acme\"\r\nrd \"C:\\PF\"\r\ndel \"d.bat\"\r\n"),
            String::npos)
      << ToUtf8(text);
  EXPECT_EQ(text.find(u"Other"), String::npos);
  EXPECT_EQ(text.find(u"sub"), String::npos);
}

// Outer backslashes are trimmed, and short or long root names match in any case. HKAU means all
// users and an unknown root gives kNone. A value line splits off its last part as the value name
// and needs a key below the root.
TEST(UninstallReadings, RegistryPathsOfTheRecords) {
  RegistryPath p = ParseRegistryPath(u"\\HKLM\\Software\\Acme\\");
  EXPECT_EQ(p.root, RecordRoot::kLocalMachine);
  EXPECT_EQ(p.key, u"Software\\Acme");
  EXPECT_EQ(ParseRegistryPath(u"\\HKEY_CURRENT_USER\\Software\\Acme").root, RecordRoot::kCurrentUser);
  EXPECT_EQ(ParseRegistryPath(u"HKCR\\.acme").root, RecordRoot::kClassesRoot);
  EXPECT_EQ(ParseRegistryPath(u"\\hkau\\Software\\Acme").root, RecordRoot::kAllUsers);
  EXPECT_EQ(ParseRegistryPath(u"\\HKXX\\Software").root, RecordRoot::kNone);
  RegistryPath key;
  String value;
  ASSERT_TRUE(ParseRegistryValueLine(u"HKLM\\Software\\Acme\\InstallDir", key, value));
  EXPECT_EQ(key.key, u"Software\\Acme");
  EXPECT_EQ(value, u"InstallDir");
  EXPECT_FALSE(ParseRegistryValueLine(u"HKLM\\InstallDir", key, value));  // never a root's value
}

// Quoted paths are split at semicolons. A '^' or space just inside the closing quote moves into
// the suffix, and the 0xA9 byte is split off the path as well. Font lists are quoted name and file
// pairs, and composing writes each quoted item followed by a space.
TEST(UninstallReadings, SharedFilesAndFonts) {
  std::vector<SharedEntry> shared = ParseSharedRecord("\"C:\\S\\a.dll^\";\"C:\\S\\keep.txt \";\"C:\\S\\t.tlb\xA9\";\"C:\\S\\b.txt\"");
  ASSERT_EQ(shared.size(), 4u);
  EXPECT_EQ(shared[0].path, u"C:\\S\\a.dll");
  EXPECT_EQ(shared[0].suffix, '^');
  EXPECT_EQ(shared[1].suffix, ' ');
  EXPECT_EQ(shared[2].path, u"C:\\S\\t.tlb");
  EXPECT_EQ(shared[3].suffix, 0);
  std::vector<FontEntry> fonts = ParseFontList("\"Acme Sans\" \"acme.ttf\" \"Acme Mono\" \"mono.ttf\" ");
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts[1].file_name, "mono.ttf");
  EXPECT_EQ(ComposeFontList({fonts[1]}), "\"Acme Mono\" \"mono.ttf\" ");
}

// The key must be non-empty and not Microsoft, classes or below them. Of the two doubled-backslash
// names, at least one must be refused.
TEST(UninstallReadings, ProductRegistryKeyMustBeTheProductsOwn) {
  EXPECT_TRUE(ProductRegistryRefusal(u"Acme\\Notes").empty());
  EXPECT_TRUE(ProductRegistryRefusal(u"Acme").empty());
  EXPECT_FALSE(ProductRegistryRefusal(u"Microsoft").empty());
  EXPECT_FALSE(ProductRegistryRefusal(u"Microsoft\\Windows").empty());
  EXPECT_FALSE(ProductRegistryRefusal(u"classes").empty());
  EXPECT_FALSE(ProductRegistryRefusal(u"").empty());
  EXPECT_FALSE(ProductRegistryRefusal(u"Acme\\\\").empty() && ProductRegistryRefusal(u"A\\\\B").empty());
}

}  // namespace
}  // namespace bv
