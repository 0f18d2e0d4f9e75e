/*
 * Implements the %Name% expansion. A fixed table maps each name to a Var. Value computes one row's
 * text from the run's inputs and the folder sources. ExpandVariables walks the table in order,
 * replacing each name that occurs, and then hands the text to the system's environment expansion.
 * SystemCode, SystemShortName and SystemDescription give the running system through the same
 * sources. ReplaceVariable, VersionPart and FolderOfPath are the string helpers the rows rely on.
 */
#include "install/places/variables.h"

#include "install/places/folders.h"
#include "install/places/os_version.h"

namespace bv {
namespace {

// What each row's value is made of; the table below gives the order.
enum class Var {
  // kRows pairs each name with its enumerator explicitly, so the replacement order comes from the
  // table, not from the order of this list.
  kAppDataAllDir, kAppDataDir, kAutomatic, kBits, kBootDrive, kCommonDir, kCommonDir32, kCommonDir64,
  kDesktopAllDir, kDesktopDir, kDesktopShortcuts, kDeviceDir, kDocumentAllDir, kDocumentDir, kExisting,
  kFavoritesAllDir, kFavoritesDir, kFontDir, kInetpub, kInstallDir, kInstallDrive, kInstallerDir,
  kInstallerDrive, kInstallerFilename, kInstallerFilepath, kLanguage, kMediaDir, kNetworkInstall,
  kOldVersion, kOldVersionMajor, kOldVersionMinor, kPortable, kProductName, kCompanyName, kProgramsDir,
  kProgramsDir32, kProgramsDir64, kSharedDir, kSMProgramsAllDir, kSMProgramsDir, kStartMenuAllDir,
  kStartMenuChosen, kStartMenuDir, kStartupAllDir, kStartupDir, kSystemDir, kTemp, kUninstallDir,
  kVersion, kWinDir, kOS, kOSMajor, kOSMinor, kOSName, kOSDescription, kOSServer,
};

struct Row {
  const char16_t* name;
  Var var;
  // Only %OldVersionMajor% and %OldVersionMinor% set this, so every other name matches in any
  // letter case.
  bool exact;  // letter case must match too
};

// The order matters: a value holding the name of a later row is expanded by that row, one
// holding an earlier row's name keeps it (there is no second pass).
constexpr Row kRows[] = {
    {u"%AppDataAllDir%", Var::kAppDataAllDir, false},
    {u"%AppDataDir%", Var::kAppDataDir, false},
    {u"%Automatic%", Var::kAutomatic, false},
    {u"%Bits%", Var::kBits, false},
    {u"%BootDrive%", Var::kBootDrive, false},
    {u"%CommonDir%", Var::kCommonDir, false},
    {u"%CommonDir32%", Var::kCommonDir32, false},
    {u"%CommonDir64%", Var::kCommonDir64, false},
    {u"%DesktopAllDir%", Var::kDesktopAllDir, false},
    {u"%DesktopDir%", Var::kDesktopDir, false},
    {u"%DesktopShortcuts%", Var::kDesktopShortcuts, false},
    {u"%DeviceDir%", Var::kDeviceDir, false},
    {u"%DocumentAllDir%", Var::kDocumentAllDir, false},
    {u"%DocumentDir%", Var::kDocumentDir, false},
    {u"%Existing%", Var::kExisting, false},
    {u"%FavoritesAllDir%", Var::kFavoritesAllDir, false},
    {u"%FavoritesDir%", Var::kFavoritesDir, false},
    {u"%FontDir%", Var::kFontDir, false},
    {u"%Inetpub%", Var::kInetpub, false},
    {u"%InstallDir%", Var::kInstallDir, false},
    {u"%InstallDrive%", Var::kInstallDrive, false},
    {u"%InstallerDir%", Var::kInstallerDir, false},
    {u"%InstallerDrive%", Var::kInstallerDrive, false},
    {u"%InstallerFilename%", Var::kInstallerFilename, false},
    {u"%InstallerFilepath%", Var::kInstallerFilepath, false},
    {u"%Language%", Var::kLanguage, false},
    {u"%MediaDir%", Var::kMediaDir, false},
    {u"%NetworkInstall%", Var::kNetworkInstall, false},
    {u"%OldVersion%", Var::kOldVersion, false},
    {u"%OldVersionMajor%", Var::kOldVersionMajor, true},
    {u"%OldVersionMinor%", Var::kOldVersionMinor, true},
    {u"%Portable%", Var::kPortable, false},
    {u"%ProductName%", Var::kProductName, false},
    {u"%CompanyName%", Var::kCompanyName, false},
    {u"%ProgramsDir%", Var::kProgramsDir, false},
    {u"%ProgramsDir32%", Var::kProgramsDir32, false},
    {u"%ProgramsDir64%", Var::kProgramsDir64, false},
    {u"%SharedDir%", Var::kSharedDir, false},
    {u"%SMProgramsAllDir%", Var::kSMProgramsAllDir, false},
    {u"%SMProgramsDir%", Var::kSMProgramsDir, false},
    {u"%StartMenuAllDir%", Var::kStartMenuAllDir, false},
    {u"%StartMenuChosen%", Var::kStartMenuChosen, false},
    {u"%StartMenuDir%", Var::kStartMenuDir, false},
    {u"%StartupAllDir%", Var::kStartupAllDir, false},
    {u"%StartupDir%", Var::kStartupDir, false},
    {u"%SystemDir%", Var::kSystemDir, false},
    {u"%Temp%", Var::kTemp, false},
    {u"%UninstallDir%", Var::kUninstallDir, false},
    {u"%Version%", Var::kVersion, false},
    {u"%WinDir%", Var::kWinDir, false},
    {u"%OS%", Var::kOS, false},
    {u"%OSMajor%", Var::kOSMajor, false},
    {u"%OSMinor%", Var::kOSMinor, false},
    {u"%OSName%", Var::kOSName, false},
    {u"%OSDescription%", Var::kOSDescription, false},
    {u"%OSServer%", Var::kOSServer, false},
};
// Adding or removing a row without updating this count fails the build.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 56, "the installer knows 56 variables");

// The system's own limit for environment expansion, terminator included.
constexpr size_t kExpansionBuffer = 31999;

// Only ASCII letters count as drive letters, so a non-ASCII first character gives no drive.
bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

String DriveOf(StringView path) {
  // Gives the drive upper-cased with its colon. For example, "c:\Apps" gives "C:". A UNC or
  // relative path gives an empty text.
  if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == u':') return String{AsciiUpper(path[0]), u':'};
  return {};
}

const char16_t* Flag(bool on) { return on ? u"1" : u"0"; }

// substr clamps at the text's end, so a part shorter than `name` compares unequal. Callers also
// check the length before calling.
bool MatchesAt(StringView text, size_t at, StringView name, bool exact) {
  StringView part = text.substr(at, name.size());
  return exact ? part == name : EqualsIgnoreCaseInvariant(part, name);
}

bool Occurs(StringView text, StringView name, bool exact) {
  // Only positions holding '%' are tried, which finds every row because every name in kRows begins
  // with '%'. The scan stops at the first hit.
  for (size_t i = 0; i + name.size() <= text.size(); ++i)
    if (text[i] == u'%' && MatchesAt(text, i, name, exact)) return true;
  return false;
}

// Computes a single row's value on demand. Sources that have nothing give an empty text, and no
// error is raised.
String Value(Var var, const VariableInputs& in, FolderSources& src) {
  const OsVersionInfo& os = src.Os();
  switch (var) {
    case Var::kAppDataAllDir: return AppDataAllFolder(src);
    case Var::kAppDataDir: return AppDataFolder(src);
    case Var::kAutomatic: return Flag(in.automatic);
    case Var::kBits: return os.is_64bit ? u"64" : u"32";
    case Var::kBootDrive: return String{BootDriveLetter(src), u':'};
    case Var::kCommonDir: return CommonFilesFolder(in.product_64bit ? kView64 : kView32, src);
    case Var::kCommonDir32: return CommonFilesFolder(kView32, src);
    case Var::kCommonDir64: return CommonFilesFolder(kView64, src);
    case Var::kDesktopAllDir: return DesktopAllFolder(src);
    case Var::kDesktopDir: return DesktopFolder(src);
    case Var::kDesktopShortcuts:
      // The DesktopFolder setting is joined to all users' desktop when ShortcutMode is 1, and to
      // the user's desktop otherwise.
      return JoinPath(in.all_users ? DesktopAllFolder(src) : DesktopFolder(src), in.desktop_folder);
    case Var::kDeviceDir: return DeviceFolder(src);
    case Var::kDocumentAllDir: return DocumentsAllFolder(src);
    case Var::kDocumentDir: return DocumentsFolder(src);
    case Var::kExisting: return FromInt(in.install_type);
    case Var::kFavoritesAllDir: return FavoritesAllFolder(src);
    case Var::kFavoritesDir: return FavoritesFolder(src);
    case Var::kFontDir: return FontsFolder(src);
    case Var::kInetpub: return InetpubFolder(src);
    case Var::kInstallDir: return in.install_folder;
    // Empty when the install folder has no drive letter, such as a UNC path.
    case Var::kInstallDrive: return DriveOf(in.install_folder);
    case Var::kInstallerDir: return FolderOfPath(src.InstallerPath());
    case Var::kInstallerDrive: return DriveOf(src.InstallerPath());
    case Var::kInstallerFilename: {
      String path = src.InstallerPath();
      // For example, "D:\Setup\app.exe" gives "app.exe". A path without any separator is returned
      // whole.
      size_t cut = path.find_last_of(u"\\/");
      return cut == String::npos ? path : path.substr(cut + 1);
    }
    case Var::kInstallerFilepath: return src.InstallerPath();
    case Var::kLanguage: return in.language;
    case Var::kMediaDir: return MediaFolder(src);
    case Var::kNetworkInstall: {
      const String& dir = in.install_folder;
      // A path starting with two backslashes is a network path in itself. Otherwise the sources
      // are asked about its drive letter, and a path without a drive gives "0".
      if (dir.size() >= 2 && dir[0] == u'\\' && dir[1] == u'\\') return u"1";
      String drive = DriveOf(dir);
      return Flag(!drive.empty() && src.IsRemoteDrive(drive[0]));
    }
    case Var::kOldVersion: return in.old_version;
    // For example, "2.10.3" gives "2" here and "10" for the minor part.
    case Var::kOldVersionMajor: return VersionPart(in.old_version, 0);
    case Var::kOldVersionMinor: return VersionPart(in.old_version, 1);
    case Var::kPortable: return Flag(in.portable);
    case Var::kProductName: return in.product_name;
    case Var::kCompanyName: return in.company_name;
    case Var::kProgramsDir: return ProgramFilesFolder(in.product_64bit ? kView64 : kView32, src);
    case Var::kProgramsDir32: return ProgramFilesFolder(kView32, src);
    case Var::kProgramsDir64: return ProgramFilesFolder(kView64, src);
    case Var::kSharedDir: return in.shared_folder;
    case Var::kSMProgramsAllDir: return ProgramsAllFolder(src);
    case Var::kSMProgramsDir: return ProgramsFolder(src);
    case Var::kStartMenuAllDir: return StartMenuAllFolder(src);
    case Var::kStartMenuChosen:
      return JoinPath(in.all_users ? ProgramsAllFolder(src) : ProgramsFolder(src), in.start_menu_folder);
    case Var::kStartMenuDir: return StartMenuFolder(src);
    case Var::kStartupAllDir: return StartupAllFolder(src);
    case Var::kStartupDir: return StartupFolder(src);
    case Var::kSystemDir: return SystemFolder(src);
    case Var::kTemp: return src.TemporaryFolder();
    case Var::kUninstallDir: return in.uninstall_folder;
    case Var::kVersion: return in.version;
    case Var::kWinDir: return WindowsFolder(src);
    case Var::kOS: return FromInt(SystemCode(src));
    case Var::kOSMajor: return FromUInt(os.major);
    case Var::kOSMinor: return FromUInt(os.minor);
    case Var::kOSName: return SystemShortName(src);
    case Var::kOSDescription: return SystemDescription(src);
    // Product types 2 and 3 (domain controller and server) give "1"; a workstation or an unfilled
    // record gives "0".
    case Var::kOSServer: return Flag(os.product_type == 2 || os.product_type == 3);
  }
  // Reached only when `var` holds a value outside the enumerators.
  return {};
}

}  // namespace

int SystemCode(FolderSources& src) {
  const OsVersionInfo& os = src.Os();
  // The && short-circuits, so the R2 metric is asked of the sources only on 5.2 systems.
  return OsCode(os, os.major == 5 && os.minor == 2 && src.IsServerR2());
}

String SystemShortName(FolderSources& src) { return OsDescriptionShort(src.Os()); }

String SystemDescription(FolderSources& src) {
  const OsVersionInfo& os = src.Os();
  String release;
  // Only NT-platform 10.0 workstations read ReleaseId. Every other system passes an empty release,
  // and the long form then carries none.
  if (os.platform_id == 2 && os.major == 10 && os.minor == 0 && os.product_type == kWorkstation)
    release = src.RegistryText(RegistryRoot::kLocalMachine, u"Software\\Microsoft\\Windows NT\\CurrentVersion",
                               u"ReleaseId", 64);
  return OsDescriptionLong(os, release);
}

bool ReplaceVariable(String& text, StringView name, StringView value, bool exact) {
  // An empty name would match at every position, so it is refused. A text shorter than the name
  // cannot hold it.
  if (name.empty() || text.size() < name.size()) return false;
  String out;
  bool found = false;
  size_t i = 0;
  while (i < text.size()) {
    if (i + name.size() <= text.size() && MatchesAt(text, i, name, exact)) {
      // The output is built lazily. Until the first match nothing is copied, so a text without the
      // name is left untouched. At the first match the prefix before it is copied in one step.
      if (!found) {
        out.reserve(text.size());
        out.assign(text, 0, i);
        found = true;
      }
      out += value;
      // Jumping past the matched name keeps matches from overlapping and keeps the inserted value
      // from being searched. For example, name "%A%" in "%A%A%" matches only at 0, and "A%" is
      // then copied as it stands.
      i += name.size();
    } else {
      if (found) out += text[i];
      ++i;
    }
  }
  if (found) text.swap(out);
  return found;
}

String VersionPart(StringView version, int index) {
  int part = 0;
  size_t i = 0;
  while (i < version.size()) {
    size_t end = version.find(u'.', i);
    if (end == StringView::npos) end = version.size();
    // Empty parts from a leading, trailing or doubled dot are skipped without being counted. For
    // example, "1..5" with index 1 gives "5". When i = end + 1 passes the size, the loop ends.
    if (end > i) {
      if (part == index) return String(version.substr(i, end - i));
      ++part;
    }
    i = end + 1;
  }
  return {};
}

String FolderOfPath(StringView path) {
  size_t cut = path.find_last_of(u"\\/");
  if (cut == StringView::npos) return {};
  // A separator right after a drive colon is kept: "C:\setup.exe" gives "C:\", while
  // "C:\Apps\setup.exe" gives "C:\Apps".
  if (cut > 0 && path[cut - 1] == u':') return String(path.substr(0, cut + 1));
  // A path whose only separator is its first character, such as "/x", gives an empty text.
  return String(path.substr(0, cut));
}

std::vector<String> VariableNames() {
  std::vector<String> names;
  for (const Row& row : kRows) names.emplace_back(row.name);
  return names;
}

void ExpandVariables(String& text, const VariableInputs& inputs, FolderSources& sources) {
  for (const Row& row : kRows) {
    // A row whose name does not occur changes nothing, so its value (registry reads, shell
    // calls) is only worked out when the text names it.
    if (!Occurs(text, row.name, row.exact)) continue;
    // The result is not checked, since Occurs has already found the name. A value is inserted as
    // it stands, so any earlier row's name it holds stays unexpanded.
    ReplaceVariable(text, row.name, Value(row.var, inputs, sources), row.exact);
  }
  String expanded;
  // The environment pass runs on the table's result, so a value that holds %SystemRoot% is
  // expanded too. If the expansion fails, the text keeps only the table's replacements.
  if (sources.ExpandEnvironment(text, kExpansionBuffer, expanded)) text.swap(expanded);
}

// Gathers the inputs fresh for each call, so changes to settings or run state between calls show.
void ExpandVariables(String& text) { ExpandVariables(text, VariableInputsOfRun(), SystemSources()); }

}  // namespace bv
