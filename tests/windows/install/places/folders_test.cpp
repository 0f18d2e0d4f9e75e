// Special-folder chains under Wine: each source made to yield nothing in turn, the next one
// taken; the registry sources read values written to a scratch key; the first sources are
// compared with what the shell itself says.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <functional>
#include <vector>

#include "folder_test_sources.h"
#include "install/places/folders.h"

namespace bv {
namespace {

using bvtest::ScratchKey;
using bvtest::TestSources;

// Asks the shell for the folder with this number without creating it, and returns an empty string
// when the shell has none. The chain test then treats that source as one that yields nothing and
// skips its step.
String Csidl(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE)) return {};
  return S(path);
}

// The count returned by GetWindowsDirectoryW leaves out the terminator, so the String holds just
// the path.
String WinDir() {
  wchar_t path[MAX_PATH];
  UINT n = GetWindowsDirectoryW(path, MAX_PATH);
  return S(path, n);
}

String SysDir() {
  wchar_t path[MAX_PATH];
  UINT n = GetSystemDirectoryW(path, MAX_PATH);
  return S(path, n);
}

// An unset variable gives n == 0 and so an empty String, which the chain test reads as a source
// with nothing to yield.
String Env(const char16_t* name) {
  wchar_t buf[1024];
  DWORD n = GetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(name), buf, 1024);
  return n ? S(buf, n) : String();
}

// Only the first " (x86)" is removed, and 6 is its length. For example "C:\\Program Files (x86)"
// becomes "C:\\Program Files", which is the last fallback expected for the 64-bit views.
String WithoutX86(String path) {
  size_t at = path.find(u" (x86)");
  if (at != String::npos) path.erase(at, 6);
  return path;
}

constexpr char16_t kShellFolders[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr char16_t kCurrentVersion[] = u"Software\\Microsoft\\Windows\\CurrentVersion";
// Machine-wide chains read the local machine root and per-user chains read the current user root.
constexpr RegistryRoot kAll = RegistryRoot::kLocalMachine;
constexpr RegistryRoot kUser = RegistryRoot::kCurrentUser;

// One source of a chain: how to switch it off (by not setting it up), what it yields.
struct Source {
  // The kind decides how the loop at the bottom switches the source off. kLast is the final
  // fallback and has no switch.
  enum Kind { kShell, kKnown, kShellFolders, kCurrentVersion, kEnvironment, kLast } kind;
  // csidl is used only by kShell, known only by kKnown, root only by kShellFolders, and name by
  // the registry and environment kinds.
  int csidl = 0;
  KnownFolder known = KnownFolder::kProgramFiles;
  RegistryRoot root = kAll;
  const char16_t* name = u"";
  String stored;    // for registry sources: the value written
  String expected;  // what the resolver then gives
};

// The expected value is whatever the real shell answers, so this step checks that the resolver
// passes the shell's own path through.
Source Shell(int csidl) { return {Source::kShell, csidl, {}, kAll, u"", {}, Csidl(csidl)}; }
// The caller gives the expected value. The x64 ids get an empty one, so their step is skipped and
// the next step covers them.
Source Known(KnownFolder id, String expected) { return {Source::kKnown, 0, id, kAll, u"", {}, expected}; }
// stored and expected differ when the resolver derives the folder from the value, as the Common
// Startup entries do.
Source Folders(RegistryRoot root, const char16_t* name, String stored, String expected) {
  return {Source::kShellFolders, 0, {}, root, name, stored, expected};
}
// A Shell Folders value that ends in a backslash, which the resolver drops.
Source Folders(RegistryRoot root, const char16_t* name) {
  // For example "AppData" stores "C:\\From Registry\\AppData\\" and expects "C:\\From
  // Registry\\AppData".
  String path = u"C:\\From Registry\\" + String(name);
  return Folders(root, name, path + u"\\", path);
}
// Always written under the local machine root (the loop uses kAll), with a trailing backslash that
// the resolver is expected to drop.
Source CurrentVersion(const char16_t* name) {
  String path = u"C:\\Current Version\\" + String(name);
  return {Source::kCurrentVersion, 0, {}, kAll, name, path + u"\\", path};
}
// The expected value is the live variable. The source is switched off by listing its name in
// environment_off.
Source Environment(const char16_t* name) { return {Source::kEnvironment, 0, {}, kAll, name, {}, Env(name)}; }
// This is reached only when every earlier source in the chain is switched off.
Source Last(String expected) { return {Source::kLast, 0, {}, kAll, u"", {}, expected}; }

// kind labels failure messages, resolve calls the resolver under test, and sources are listed in
// the order that resolver tries them.
struct Chain {
  const char* kind;
  std::function<String(FolderSources&)> resolve;
  std::vector<Source> sources;
};

// Built again at each call, so every expectation reflects the shell, environment and Windows
// folder of the running prefix.
std::vector<Chain> Chains() {
  const String win = WinDir();
  // Both the StartMenuAll and ProgramsAll chains derive from this Common Startup value.
  // StartMenuAll expects two trailing components dropped ("C:\\Startup Root\\Start Menu"), and
  // ProgramsAll expects one dropped ("...\\Start Menu\\Programs").
  const String startup_value = u"C:\\Startup Root\\Start Menu\\Programs\\Startup";
  return {
      {"AppDataAll", [](FolderSources& s) { return AppDataAllFolder(s); },
       {Shell(35), Folders(kAll, u"Common AppData"), Last(Csidl(43))}},
      {"AppData", [](FolderSources& s) { return AppDataFolder(s); },
       {Shell(26), Folders(kUser, u"AppData"), Last(Csidl(43))}},
      {"DesktopAll", [](FolderSources& s) { return DesktopAllFolder(s); },
       {Shell(25), Folders(kAll, u"Common Desktop"), Last(Csidl(16))}},
      {"Desktop", [](FolderSources& s) { return DesktopFolder(s); },
       {Shell(16), Folders(kUser, u"Desktop"), Last(win + u"\\Desktop")}},
      {"DocumentsAll", [](FolderSources& s) { return DocumentsAllFolder(s); },
       {Shell(46), Folders(kAll, u"Common Documents"), Last(Csidl(5))}},
      {"Documents", [](FolderSources& s) { return DocumentsFolder(s); },
       {Shell(5), Folders(kUser, u"Personal"), Last(u"c:\\My Documents")}},
      {"FavoritesAll", [](FolderSources& s) { return FavoritesAllFolder(s); },
       {Shell(31), Folders(kAll, u"Common Favorites"), Last(Csidl(6))}},
      {"Favorites", [](FolderSources& s) { return FavoritesFolder(s); },
       {Shell(6), Folders(kUser, u"Favorites"), Last(win + u"\\Favorites")}},
      {"Fonts", [](FolderSources& s) { return FontsFolder(s); },
       {Shell(20), Folders(kUser, u"Fonts"), Last(win + u"\\Fonts")}},
      {"StartMenuAll", [](FolderSources& s) { return StartMenuAllFolder(s); },
       {Shell(22), Folders(kAll, u"Common Start Menu"),
        Folders(kAll, u"Common Startup", startup_value, u"C:\\Startup Root\\Start Menu"), Last(Csidl(11))}},
      {"StartMenu", [](FolderSources& s) { return StartMenuFolder(s); },
       {Shell(11), Folders(kUser, u"Start Menu"), Last(win + u"\\Start Menu")}},
      {"ProgramsAll", [](FolderSources& s) { return ProgramsAllFolder(s); },
       {Shell(23), Folders(kAll, u"Common Programs"),
        Folders(kAll, u"Common Startup", startup_value, u"C:\\Startup Root\\Start Menu\\Programs"), Last(Csidl(2))}},
      {"Programs", [](FolderSources& s) { return ProgramsFolder(s); },
       {Shell(2), Folders(kUser, u"Programs"), Last(Csidl(11) + u"\\Programs")}},
      {"StartupAll", [](FolderSources& s) { return StartupAllFolder(s); },
       {Shell(24), Folders(kAll, u"Common Startup"), Last(Csidl(7))}},
      {"Startup", [](FolderSources& s) { return StartupFolder(s); },
       {Shell(7), Folders(kUser, u"Startup"), Last(Csidl(2) + u"\\StartUp")}},
      {"ProgramFiles32", [](FolderSources& s) { return ProgramFilesFolder(kView32, s); },
       {Shell(38), Known(KnownFolder::kProgramFiles, Csidl(38)), CurrentVersion(u"ProgramFilesDir"),
        Last(u"c:\\Program Files")}},
      {"ProgramFiles64", [](FolderSources& s) { return ProgramFilesFolder(kView64, s); },
       {Known(KnownFolder::kProgramFilesX64, {}), Environment(u"ProgramW6432"), Last(WithoutX86(Csidl(38)))}},
      {"CommonFiles32", [](FolderSources& s) { return CommonFilesFolder(kView32, s); },
       {Shell(43), Known(KnownFolder::kProgramFilesCommon, Csidl(43)), CurrentVersion(u"CommonFilesDir"),
        Last(Csidl(38) + u"\\Common Files")}},
      {"CommonFiles64", [](FolderSources& s) { return CommonFilesFolder(kView64, s); },
       {Known(KnownFolder::kProgramFilesCommonX64, {}), Environment(u"CommonProgramW6432"),
        Last(WithoutX86(Csidl(43)))}},
      {"Media", [](FolderSources& s) { return MediaFolder(s); }, {CurrentVersion(u"MediaPath"), Last(win + u"\\Media")}},
      {"DeviceInf", [](FolderSources& s) { return DeviceFolder(s); },
       {CurrentVersion(u"DevicePath"), Last(win + u"\\INF")}},
      {"System32Bit", [](FolderSources& s) { return System32BitFolder(s); }, {Shell(41), Last(SysDir())}},
      {"Profile", [](FolderSources& s) { return ProfileFolder(s); },
       {Shell(40), Last(win + u"\\Profiles\\" + Env(u"USERNAME"))}},
  };
}

// For each chain and each step k, sources before k are switched off and the rest stay on, so the
// resolver must answer from source k. With three sources and k = 2, the first two are off and the
// Last value is expected.
TEST(FolderChains, EachSourceSwitchedOffGivesTheNext) {
  for (const Chain& chain : Chains()) {
    for (size_t step = 0; step < chain.sources.size(); ++step) {
      // Each step builds its own scratch key and TestSources, so its on/off set-up starts from
      // nothing.
      ScratchKey key(u"FolderChains");
      TestSources src;
      src.scratch = key.path();
      for (size_t i = 0; i < chain.sources.size(); ++i) {
        const Source& s = chain.sources[i];
        // Shell, known and environment sources are switched off by listing them. Registry sources
        // are switched off by leaving their value unwritten.
        const bool off = i < step;
        switch (s.kind) {
          case Source::kShell:
            if (off) src.shell_off.insert(s.csidl);
            break;
          case Source::kKnown:
            if (off) src.known_off.insert(s.known);
            break;
          case Source::kShellFolders:
            // This is the inverse of the other kinds: an active registry source is one whose value
            // gets written to the scratch key.
            if (!off) src.SetRegistry(s.root, kShellFolders, s.name, s.stored);
            break;
          case Source::kCurrentVersion:
            if (!off) src.SetRegistry(kAll, kCurrentVersion, s.name, s.stored);
            break;
          case Source::kEnvironment:
            if (off) src.environment_off.insert(s.name);
            break;
          // The final fallback cannot be switched off.
          case Source::kLast:
            break;
        }
      }
      const Source& taken = chain.sources[step];
      // Sources that the system leaves empty (the x64 known folders for a 32-bit caller)
      // fall through by themselves; the next step covers what comes after them.
      if (taken.expected.empty()) continue;
      // Compared as UTF-8 so a failure prints readable paths, tagged with the chain's name and
      // step.
      EXPECT_EQ(ToUtf8(chain.resolve(src)), ToUtf8(taken.expected)) << chain.kind << ", source " << step;
    }
  }
}

// The two x64 ids give an empty path here, while the plain id gives the same path as shell folder
// 38. The chain test relies on this when it skips the x64 steps.
TEST(FolderChains, X64KnownFoldersYieldNothingToA32BitProcess) {
  TestSources src;
  EXPECT_EQ(src.KnownFolderPath(KnownFolder::kProgramFilesX64), u"");
  EXPECT_EQ(src.KnownFolderPath(KnownFolder::kProgramFilesCommonX64), u"");
  EXPECT_EQ(src.KnownFolderPath(KnownFolder::kProgramFiles), Csidl(38));
}

// Each case writes the Desktop value and resolves it. A nullptr expected value means the chain
// falls through to its last fallback.
TEST(FolderChains, ShellFoldersKeepADriveRootsBackslash) {
  struct Case {
    const char16_t* stored;
    const char16_t* expected;
  } cases[] = {
      {u"D:\\", u"D:\\"},
      {u"D:\\Desk\\", u"D:\\Desk"},
      {u"D:\\Desk", u"D:\\Desk"},
      {u"D:\\\\", u"D:\\"},  // one backslash only is removed
      {u"", nullptr},        // an empty value yields nothing: the Windows folder's Desktop
  };
  for (const Case& c : cases) {
    ScratchKey key(u"DriveRoot");
    TestSources src;
    src.scratch = key.path();
    // The shell's desktop (16) is switched off so that the registry value is the first source
    // tried.
    src.shell_off = {16};
    src.SetRegistry(kUser, kShellFolders, u"Desktop", c.stored);
    // Falls back to the Windows folder's Desktop, the last source of the Desktop chain.
    String expected = c.expected ? String(c.expected) : WinDir() + u"\\Desktop";
    EXPECT_EQ(ToUtf8(DesktopFolder(src)), ToUtf8(expected)) << ToUtf8(c.stored);
  }
}

// DesktopAll's last source is the per-user desktop folder. With 16 off as well as 25, it falls all
// the way through to the same Windows-folder Desktop.
TEST(FolderChains, DesktopsWithoutShellOrRegistryFallBackToTheWindowsFolder) {
  ScratchKey key(u"Desktops");
  TestSources src;
  src.scratch = key.path();
  src.shell_off = {16, 25};
  EXPECT_EQ(DesktopFolder(src), WinDir() + u"\\Desktop");
  EXPECT_EQ(DesktopAllFolder(src), WinDir() + u"\\Desktop");
}

// Only the part before the first ';' is used, and only the first %SystemRoot% is expanded, in any
// case. In case four, "%systemroot%" is replaced and the later "%SystemRoot%" stays. An empty
// first part falls back to the Windows folder's INF.
TEST(FolderChains, DevicePathTakesTheFirstFolderWithSystemRootExpanded) {
  const String root = Env(u"SystemRoot");
  // Every expanded expectation is built on SystemRoot, so the test cannot run without it.
  ASSERT_FALSE(root.empty());
  struct Case {
    const char16_t* stored;
    DWORD type;
    String expected;
  } cases[] = {
      {u"C:\\Drivers;D:\\More Drivers", REG_SZ, u"C:\\Drivers"},
      {u"%SystemRoot%\\inf;C:\\Other", REG_EXPAND_SZ, root + u"\\inf"},
      {u"%SYSTEMROOT%\\inf", REG_EXPAND_SZ, root + u"\\inf"},
      {u"C:\\x\\%systemroot%\\%SystemRoot%", REG_EXPAND_SZ, u"C:\\x\\" + root + u"\\%SystemRoot%"},
      {u";C:\\Second", REG_SZ, WinDir() + u"\\INF"},
  };
  for (const Case& c : cases) {
    ScratchKey key(u"DevicePath");
    TestSources src;
    src.scratch = key.path();
    // Writing with an explicit type covers both REG_SZ and REG_EXPAND_SZ values.
    src.SetRegistry(kAll, kCurrentVersion, u"DevicePath", c.stored, c.type);
    EXPECT_EQ(ToUtf8(DeviceFolder(src)), ToUtf8(c.expected)) << ToUtf8(c.stored);
  }
}

// Only a letter followed by ':' counts, and it comes back upper-case: "d:\\" gives 'D' and "E:"
// gives 'E'. A share path, a digit, a lone letter or no value all give 'C'.
TEST(FolderChains, BootDriveFromBootDirElseC) {
  struct Case {
    const char16_t* stored;
    char16_t letter;
  } cases[] = {
      {u"d:\\", u'D'}, {u"E:", u'E'}, {u"\\\\srv\\boot", u'C'}, {u"1:\\", u'C'}, {u"d", u'C'}, {nullptr, u'C'},
  };
  for (const Case& c : cases) {
    ScratchKey key(u"BootDir");
    TestSources src;
    src.scratch = key.path();
    // A nullptr case writes nothing, which covers the value being absent.
    if (c.stored) src.SetRegistry(kAll, u"Software\\Microsoft\\Windows\\CurrentVersion\\Setup", u"BootDir", c.stored);
    EXPECT_EQ(BootDriveLetter(src), c.letter) << (c.stored ? ToUtf8(c.stored) : "(unset)");
  }
}

// The expected folder is the parent of the web root, after %SystemDrive% is expanded and a
// trailing backslash dropped. "D:\\wwwroot" gives the bare "D:", and an unset value gives
// "c:\\Inetpub".
TEST(FolderChains, InetpubIsTheWebRootsParent) {
  const String drive = Env(u"SystemDrive");
  struct Case {
    const char16_t* stored;
    String expected;
  } cases[] = {
      {nullptr, u"c:\\Inetpub"},
      {u"%SystemDrive%\\web\\wwwroot\\", drive + u"\\web"},
      {u"D:\\sites\\root", u"D:\\sites"},
      {u"D:\\wwwroot", u"D:"},
  };
  for (const Case& c : cases) {
    ScratchKey key(u"Inetpub");
    TestSources src;
    src.scratch = key.path();
    // Written as REG_EXPAND_SZ so that the %SystemDrive% case goes through expansion.
    if (c.stored) src.SetRegistry(kAll, u"SOFTWARE\\Microsoft\\INetStp", u"PathWWWRoot", c.stored, REG_EXPAND_SZ);
    EXPECT_EQ(ToUtf8(InetpubFolder(src)), ToUtf8(c.expected)) << (c.stored ? ToUtf8(c.stored) : "(unset)");
  }
}

// With the shell, known-folder and environment sources off, the 64-bit view comes from the
// CurrentVersion value with its first lower-case " (x86)" removed. The match is case-sensitive: in
// "D:\\Common (X86)\\Files (x86)" the "(X86)" is kept and the later one removed.
TEST(FolderChains, X86IsRemovedOnceFromThe32BitView) {
  ScratchKey key(u"X86");
  TestSources src;
  src.scratch = key.path();
  src.shell_off = {38, 43};
  src.known_off = {KnownFolder::kProgramFiles, KnownFolder::kProgramFilesCommon};
  src.environment_off = {u"ProgramW6432", u"CommonProgramW6432"};
  src.SetRegistry(kAll, kCurrentVersion, u"ProgramFilesDir", u"D:\\Apps (x86)\\Program Files (x86)");
  src.SetRegistry(kAll, kCurrentVersion, u"CommonFilesDir", u"D:\\Common (X86)\\Files (x86)");
  EXPECT_EQ(ProgramFilesFolder(kView64, src), u"D:\\Apps\\Program Files (x86)");
  EXPECT_EQ(CommonFilesFolder(kView64, src), u"D:\\Common (X86)\\Files");
  // View 4 gives the same stripped result as kView64, while view 3 returns the stored value
  // unchanged.
  EXPECT_EQ(ProgramFilesFolder(4, src), u"D:\\Apps\\Program Files (x86)");
  EXPECT_EQ(ProgramFilesFolder(3, src), u"D:\\Apps (x86)\\Program Files (x86)");
}

TEST(FolderChains, ViewsIn64And32BitSystems) {
  TestSources src;
  // The prefix is 64-bit: the shell tells a 32-bit process the x86 folders.
  const String pf32 = ProgramFilesFolder(kView32, src);
  // On this 64-bit prefix the shell gives a 32-bit caller the x86 folder, so the 32-bit view must
  // contain " (x86)".
  EXPECT_NE(pf32.find(u" (x86)"), String::npos) << ToUtf8(pf32);
  EXPECT_EQ(ProgramFilesFolder(kView64, src), Env(u"ProgramW6432"));
  EXPECT_EQ(CommonFilesFolder(kView64, src), Env(u"CommonProgramW6432"));
  // On a 32-bit system every listed view, including 0 and 7, gives the single 32-bit result.
  src.is_64bit = false;
  for (FolderView view : {1, 2, 3, 4, 0, 7}) {
    EXPECT_EQ(ProgramFilesFolder(view, src), pf32) << view;
    EXPECT_EQ(CommonFilesFolder(view, src), CommonFilesFolder(kView32, src)) << view;
  }
}

TEST(FolderChains, TemporaryFolderChain) {
  wchar_t temp[MAX_PATH + 1];
  // GetTempPathW returns the length without the terminator. The path ends in a backslash, which
  // pop_back removes because the resolver returns it without one.
  String system_temp = S(temp, GetTempPathW(MAX_PATH, temp));
  // Checked before pop_back, which would otherwise be called on an empty string.
  ASSERT_FALSE(system_temp.empty());
  system_temp.pop_back();
  {
    TestSources src;
    EXPECT_EQ(ResolveTemporaryFolder(src), system_temp);
  }
  {
    TestSources src;
    // A temp path that names a missing folder falls back to the Windows folder's temp.
    src.temp_path = u"C:\\no such folder\\";
    EXPECT_EQ(ResolveTemporaryFolder(src), WinDir() + u"\\temp");
  }
  {
    // Notes whether c:\\temp already existed, so that the test removes only a folder the resolver
    // made.
    const bool existed = GetFileAttributesW(L"c:\\temp") != INVALID_FILE_ATTRIBUTES;
    TestSources src;
    src.temp_path = u"";
    src.windows_folder = u"C:\\no such windows";
    // With no temp path and a missing Windows folder, the resolver settles on c:\\temp and creates
    // it, as the next check shows.
    EXPECT_EQ(ResolveTemporaryFolder(src), u"c:\\temp");
    EXPECT_NE(GetFileAttributesW(L"c:\\temp") & FILE_ATTRIBUTE_DIRECTORY, 0u);
    if (!existed) RemoveDirectoryW(L"c:\\temp");
  }
  {
    // A drive root keeps its backslash.
    TestSources src;
    src.temp_path = u"C:\\";
    EXPECT_EQ(ResolveTemporaryFolder(src), u"C:\\");
  }
  {
    // Resolved once per provider: the engine's provider lives for the process.
    TestSources src;
    const String first = src.TemporaryFolder();
    src.temp_path = u"C:\\no such folder\\";
    // After the first call the provider keeps its answer, so changing temp_path has no effect.
    EXPECT_EQ(src.TemporaryFolder(), first);
    // The free function gives the same value on every call, and it matches the system's temp path.
    EXPECT_EQ(TemporaryFolder(), TemporaryFolder());
    EXPECT_EQ(TemporaryFolder(), system_temp);
  }
}

TEST(FolderChains, CurrentDirectoryIsRestoredByTheExistenceTest) {
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  TestSources src;
  // FolderExists answers true, false and false for these three paths, and the current directory is
  // compared before and after to show it ends up unchanged.
  EXPECT_TRUE(src.FolderExists(WinDir()));
  EXPECT_FALSE(src.FolderExists(u"C:\\no such folder"));
  EXPECT_FALSE(src.FolderExists(u""));
  wchar_t after[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, after);
  EXPECT_EQ(S(before), S(after));
}

}  // namespace
}  // namespace bv
