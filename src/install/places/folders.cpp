/*
 * Resolves special folders by trying, for each kind, a fixed chain of FolderSources calls and
 * stopping at the first non-empty answer. Most chains go from the shell folder to the Shell
 * Folders registry value, then fall back to another resolver, a path joined onto the Windows
 * folder, or a literal. Most all-users kinds fall back to their per-user resolver. Registry
 * answers lose a trailing backslash through DropRegistryBackslash, while shell and system answers
 * pass on as given. Only TemporaryFolder keeps a result, stored inside the sources object.
 */
#include "install/places/folders.h"

namespace bv {
namespace {

constexpr char16_t kShellFoldersKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr char16_t kCurrentVersionKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion";
// Upper length for registry path values; a longer value reads as nothing, so the chain moves on.
constexpr size_t kRegistryPathChars = 4096;

// CSIDL numbers.
enum : int {
  kCsidlPrograms = 2,
  kCsidlPersonal = 5,
  kCsidlFavorites = 6,
  kCsidlStartup = 7,
  kCsidlStartMenu = 11,
  kCsidlDesktopDirectory = 16,
  kCsidlFonts = 20,
  kCsidlCommonStartMenu = 22,
  kCsidlCommonPrograms = 23,
  kCsidlCommonStartup = 24,
  kCsidlCommonDesktopDirectory = 25,
  kCsidlAppData = 26,
  kCsidlCommonFavorites = 31,
  kCsidlCommonAppData = 35,
  kCsidlProgramFiles = 38,
  kCsidlProfile = 40,
  kCsidlSystemX86 = 41,
  kCsidlProgramFilesCommon = 43,
  kCsidlCommonDocuments = 46,
};

// Registry paths come with or without a closing backslash; a drive root ("C:\") keeps it,
// because without it the text would name the drive's current folder instead.
String DropRegistryBackslash(String path) {
  // The size test of 4 is what keeps "C:\" (3 characters) whole, while "D:\Data\" becomes
  // "D:\Data".
  if (path.size() >= 4 && path.back() == u'\\') path.pop_back();
  return path;
}

String ShellFoldersValue(FolderSources& src, RegistryRoot root, StringView name) {
  return DropRegistryBackslash(src.RegistryText(root, kShellFoldersKey, name, kRegistryPathChars));
}

// A value below CurrentVersion in the machine hive; `name` may hold a sub-key path, split
// from the value name at its last backslash.
String CurrentVersionValue(FolderSources& src, StringView name) {
  // For example, "Setup\BootDir" reads value BootDir of key CurrentVersion\Setup; a name without a
  // backslash reads CurrentVersion itself.
  String key = kCurrentVersionKey;
  StringView value = name;
  size_t cut = name.rfind(u'\\');
  if (cut != StringView::npos) {
    key += u'\\';
    key += name.substr(0, cut);
    value = name.substr(cut + 1);
  }
  return DropRegistryBackslash(src.RegistryText(RegistryRoot::kLocalMachine, key, value, kRegistryPathChars));
}

// `path` without its last `count` components (and the backslashes before them).
String DropLastComponents(String path, int count) {
  // Example: "C:\A\B\C" with count 2 gives "C:\A". A path with fewer backslashes than count gives
  // an empty text, so the caller's chain continues.
  for (int i = 0; i < count; ++i) {
    size_t cut = path.rfind(u'\\');
    if (cut == String::npos) return {};
    path.resize(cut);
  }
  return path;
}

String RemoveX86(String path) {
  static constexpr char16_t kX86[] = u" (x86)";
  size_t at = path.find(kX86);
  // Only the first " (x86)" goes; its length is the array size less the terminator, 6. "C:\Program
  // Files (x86)" becomes "C:\Program Files".
  if (at != String::npos) path.erase(at, sizeof(kX86) / sizeof(kX86[0]) - 1);
  return path;
}

bool Wants64BitView(FolderView view, FolderSources& src) {
  // On a 32-bit system the view is ignored, so 2 and 4 resolve like 1 and 3.
  return src.Os().is_64bit && (view == 2 || view == 4);
}

String ProgramFiles32(FolderSources& src) {
  String p = src.ShellFolder(kCsidlProgramFiles);
  if (p.empty()) p = src.KnownFolderPath(KnownFolder::kProgramFiles);
  if (p.empty()) p = CurrentVersionValue(src, u"ProgramFilesDir");
  // The literal ends the chain, so ProgramFiles32 cannot return an empty text.
  if (p.empty()) p = u"c:\\Program Files";
  return p;
}

String CommonFiles32(FolderSources& src) {
  String p = src.ShellFolder(kCsidlProgramFilesCommon);
  if (p.empty()) p = src.KnownFolderPath(KnownFolder::kProgramFilesCommon);
  if (p.empty()) p = CurrentVersionValue(src, u"CommonFilesDir");
  if (p.empty()) p = JoinPath(ProgramFiles32(src), u"Common Files");
  return p;
}

// The first of: shell folder, Shell Folders value; empty when both yield nothing.
String ShellThenRegistry(FolderSources& src, int csidl, RegistryRoot root, StringView name) {
  String p = src.ShellFolder(csidl);
  if (p.empty()) p = ShellFoldersValue(src, root, name);
  return p;
}

// The machine hive serves the all-users Shell Folders names, the user hive the per-user ones.
constexpr RegistryRoot kAll = RegistryRoot::kLocalMachine;
constexpr RegistryRoot kUser = RegistryRoot::kCurrentUser;

}  // namespace


String AppDataAllFolder(FolderSources& src) {
  String p = ShellThenRegistry(src, kCsidlCommonAppData, kAll, u"Common AppData");
  // With neither source answering, the all-users app data falls back to the 32-bit common files
  // folder, not to the per-user AppData.
  return p.empty() ? CommonFiles32(src) : p;
}

String AppDataFolder(FolderSources& src) {
  String p = ShellThenRegistry(src, kCsidlAppData, kUser, u"AppData");
  return p.empty() ? CommonFiles32(src) : p;
}

String DesktopAllFolder(FolderSources& src) {
  String p = ShellThenRegistry(src, kCsidlCommonDesktopDirectory, kAll, u"Common Desktop");
  // An all-users folder falls back to its per-user resolver, which carries its own fall-back
  // chain.
  return p.empty() ? DesktopFolder(src) : p;
}

String DesktopFolder(FolderSources& src) {
  String p = ShellThenRegistry(src, kCsidlDesktopDirectory, kUser, u"Desktop");
  return p.empty() ? JoinPath(src.WindowsFolder(), u"Desktop") : p;
}

String DocumentsAllFolder(FolderSources& src) {
  String p = ShellThenRegistry(src, kCsidlCommonDocuments, kAll, u"Common Documents");
  return p.empty() ? DocumentsFolder(src) : p;
}

String DocumentsFolder(FolderSources& src) {
  String p = ShellThenRegistry(src, kCsidlPersonal, kUser, u"Personal");
  return p.empty() ? String(u"c:\\My Documents") : p;
}

String FavoritesAllFolder(FolderSources& src) {
  String p = ShellThenRegistry(src, kCsidlCommonFavorites, kAll, u"Common Favorites");
  return p.empty() ? FavoritesFolder(src) : p;
}

String FavoritesFolder(FolderSources& src) {
  String p = ShellThenRegistry(src, kCsidlFavorites, kUser, u"Favorites");
  return p.empty() ? JoinPath(src.WindowsFolder(), u"Favorites") : p;
}

String FontsFolder(FolderSources& src) {
  String p = ShellThenRegistry(src, kCsidlFonts, kUser, u"Fonts");
  return p.empty() ? JoinPath(src.WindowsFolder(), u"Fonts") : p;
}

String StartMenuAllFolder(FolderSources& src) {
  String p = ShellThenRegistry(src, kCsidlCommonStartMenu, kAll, u"Common Start Menu");
  // Taken from the Common Startup value: from "X\Start Menu\Programs\Startup", dropping two
  // components leaves "X\Start Menu", and ProgramsAllFolder drops one to leave "X\Start
  // Menu\Programs".
  if (p.empty()) p = DropLastComponents(ShellFoldersValue(src, kAll, u"Common Startup"), 2);
  return p.empty() ? StartMenuFolder(src) : p;
}

String StartMenuFolder(FolderSources& src) {
  String p = ShellThenRegistry(src, kCsidlStartMenu, kUser, u"Start Menu");
  return p.empty() ? JoinPath(src.WindowsFolder(), u"Start Menu") : p;
}

String ProgramsAllFolder(FolderSources& src) {
  String p = ShellThenRegistry(src, kCsidlCommonPrograms, kAll, u"Common Programs");
  if (p.empty()) p = DropLastComponents(ShellFoldersValue(src, kAll, u"Common Startup"), 1);
  return p.empty() ? ProgramsFolder(src) : p;
}

String ProgramsFolder(FolderSources& src) {
  String p = ShellThenRegistry(src, kCsidlPrograms, kUser, u"Programs");
  return p.empty() ? JoinPath(StartMenuFolder(src), u"Programs") : p;
}

String StartupAllFolder(FolderSources& src) {
  String p = ShellThenRegistry(src, kCsidlCommonStartup, kAll, u"Common Startup");
  return p.empty() ? StartupFolder(src) : p;
}

String StartupFolder(FolderSources& src) {
  String p = ShellThenRegistry(src, kCsidlStartup, kUser, u"Startup");
  // The per-user chains build on each other: Startup falls to Programs, Programs to the start
  // menu, and the start menu to the Windows folder.
  return p.empty() ? JoinPath(ProgramsFolder(src), u"StartUp") : p;
}

String ProgramFilesFolder(FolderView view, FolderSources& src) {
  if (!Wants64BitView(view, src)) return ProgramFiles32(src);
  // A 32-bit process is told the x86 folder by the shell; the 64-bit one has to be asked for.
  String p = src.KnownFolderPath(KnownFolder::kProgramFilesX64);
  // Then the environment value, and last the 32-bit chain with " (x86)" removed.
  if (p.empty()) p = src.EnvironmentValue(u"ProgramW6432");
  if (p.empty()) p = RemoveX86(ProgramFiles32(src));
  return p;
}

String CommonFilesFolder(FolderView view, FolderSources& src) {
  if (!Wants64BitView(view, src)) return CommonFiles32(src);
  String p = src.KnownFolderPath(KnownFolder::kProgramFilesCommonX64);
  if (p.empty()) p = src.EnvironmentValue(u"CommonProgramW6432");
  if (p.empty()) p = RemoveX86(CommonFiles32(src));
  return p;
}

String DeviceFolder(FolderSources& src) {
  String p = CurrentVersionValue(src, u"DevicePath");
  // DevicePath may list several folders separated by ';', and only the first is used:
  // "%SystemRoot%\inf;D:\drivers" becomes "%SystemRoot%\inf".
  size_t semicolon = p.find(u';');
  if (semicolon != String::npos) p.resize(semicolon);
  if (p.empty()) return JoinPath(src.WindowsFolder(), u"INF");
  static constexpr char16_t kSystemRoot[] = u"%SystemRoot%";
  constexpr size_t kLen = sizeof(kSystemRoot) / sizeof(kSystemRoot[0]) - 1;
  // Only the first %SystemRoot%, matched in any letter case, is replaced. The loop stops there
  // whether or not expansion worked, so a failed expansion leaves the variable text in place.
  for (size_t i = 0; i + kLen <= p.size(); ++i) {
    if (!EqualsIgnoreCaseInvariant(StringView(p).substr(i, kLen), kSystemRoot)) continue;
    String root;
    if (src.ExpandEnvironment(kSystemRoot, 260, root) && !root.empty()) p.replace(i, kLen, root);
    break;
  }
  return p;
}

String MediaFolder(FolderSources& src) {
  String p = CurrentVersionValue(src, u"MediaPath");
  return p.empty() ? JoinPath(src.WindowsFolder(), u"Media") : p;
}

String InetpubFolder(FolderSources& src) {
  String p = src.RegistryText(kAll, u"SOFTWARE\\Microsoft\\INetStp", u"PathWWWRoot", 64);
  if (!p.empty()) {
    String expanded;
    // If expansion fails, the text is kept as read from the registry.
    if (src.ExpandEnvironment(p, 32767, expanded)) p = expanded;
  }
  if (p.empty()) p = u"c:\\Inetpub\\wwwroot";
  // These three steps take the parent of the web root. "c:\Inetpub\wwwroot" loses nothing at the
  // first step, is cut to "c:\Inetpub\" after its last backslash, then loses that backslash,
  // giving "c:\Inetpub".
  if (!p.empty() && p.back() == u'\\') p.pop_back();
  size_t cut = p.rfind(u'\\');
  if (cut != String::npos && cut + 1 < p.size()) p.resize(cut + 1);
  if (!p.empty() && p.back() == u'\\') p.pop_back();
  return p;
}

String SystemFolder(FolderSources& src) {
  String p = src.SystemFolder();
  if (!p.empty()) return p;
  // Platform id 2 takes System32; any other platform takes System.
  return JoinPath(src.WindowsFolder(), src.Os().platform_id == 2 ? u"System32" : u"System");
}

String System32BitFolder(FolderSources& src) {
  String p = src.ShellFolder(kCsidlSystemX86);
  return p.empty() ? SystemFolder(src) : p;
}

String ProfileFolder(FolderSources& src) {
  String p = src.ShellFolder(kCsidlProfile);
  // The fall-back joins Profiles and the user name onto the Windows folder, e.g.
  // "C:\Windows\Profiles\name".
  return p.empty() ? JoinPath(JoinPath(src.WindowsFolder(), u"Profiles"), src.UserName()) : p;
}

String WindowsFolder(FolderSources& src) { return src.WindowsFolder(); }

char16_t BootDriveLetter(FolderSources& src) {
  // A value such as "c:\" gives 'C' after raising the letter. Anything not starting with a letter
  // from A to Z and a colon gives 'C'.
  String v = src.RegistryText(kAll, u"Software\\Microsoft\\Windows\\CurrentVersion\\Setup", u"BootDir", 64);
  if (v.size() >= 2 && v[1] == u':') {
    char16_t letter = AsciiUpper(v[0]);
    if (letter >= u'A' && letter <= u'Z') return letter;
  }
  return u'C';
}

String ResolveTemporaryFolder(FolderSources& src) {
  // The system's temp path ends in a backslash, which is trimmed at the end unless the path is a
  // drive root.
  String p = src.TempPath();
  // FolderExists is false for an empty text, so a temp path the system did not give moves on to
  // the Windows folder's temp.
  if (!src.FolderExists(p)) {
    p = JoinPath(src.WindowsFolder(), u"temp");
    if (!src.FolderExists(p)) {
      p = u"c:\\temp";
      src.CreateFolder(p);  // the path is the answer whether or not this succeeds
    }
  }
  // A drive root keeps its backslash: "C:" alone would name that drive's current folder.
  if (p.size() > 3 && p.back() == u'\\') p.pop_back();
  return p;
}

String FolderSources::TemporaryFolder() {
  // The lock is held across resolution, so callers racing on first use wait and all get the one
  // result. Each FolderSources object, a test wrapper included, keeps its own copy.
  std::lock_guard<std::mutex> lock(temp_mutex_);
  if (!temp_resolved_) {
    temp_folder_ = ResolveTemporaryFolder(*this);
    temp_resolved_ = true;
  }
  return temp_folder_;
}

String TemporaryFolder(FolderSources& src) { return src.TemporaryFolder(); }

}  // namespace bv
