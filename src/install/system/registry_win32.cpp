// The registry phase: the product's key, the registry entries, the merge file, App Paths;
// and, later in the run, the PATH addition.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "core/error_text.h"
#include "core/path.h"
#include "core/string.h"
#include "core/win32/wide.h"
#include "install/batch/process.h"
#include "install/places/os_version.h"
#include "install/places/variables.h"
#include "install/records/install_log.h"
#include "install/records/uninstall_data.h"
#include "install/run/progress.h"
#include "install/run/run_state.h"
#include "install/run/settings.h"
#include "install/system/registry.h"
#include "install/system/registry_access_win32.h"

namespace bv {
namespace {

// Used only for the App Paths keys, combined there with an explicit 32-bit or 64-bit view flag.
constexpr REGSAM kAppPathsAccess = 0x2000F;  // read and write, the process's own view
constexpr wchar_t kEnvironmentKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr wchar_t kProfileListKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
// Ends in a backslash so that the uninstall key name from the settings can be appended directly.
constexpr wchar_t kUninstallRoot[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// Ends in a backslash so that the program's file name can be appended directly, giving the
// program's own subkey.
constexpr char16_t kAppPathsKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// Reads product_flags as they are at the time of the call, so it sees any bits AddPathEntries has
// cleared.
bool Flag(uint64_t bit) { return (Settings().product_flags & bit) != 0; }

// Takes its argument by value, expands the installer's variables in that copy and returns it,
// leaving the caller's string untouched.
String Expanded(String text) {
  ExpandVariables(text);
  return text;
}

// The first call asks for the needed length, which counts the terminating null; a zero there
// returns the text unexpanded. The resize then drops the null, so an n of 12 leaves 11 characters.
// A failing second call yields an empty string.
String EnvironmentExpanded(const String& text) {
  DWORD n = ExpandEnvironmentStringsW(W(text), nullptr, 0);
  if (n == 0) return text;
  String out(n, u'\0');
  n = ExpandEnvironmentStringsW(W(text), W(out), n);
  out.resize(n ? n - 1 : 0);
  return out;
}

// A drive letter ("C:...") or a leading backslash or slash counts as absolute. Anything else, such
// as "bin", is joined to a base folder by the callers.
bool IsAbsolutePath(StringView path) {
  return (path.size() >= 2 && path[1] == u':') || (!path.empty() && (path[0] == u'\\' || path[0] == u'/'));
}

// Any existing entry counts here, a folder as well as a file.
bool FileExists(const String& path) { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

bool FolderExists(const String& path) {
  DWORD a = GetFileAttributesW(W(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Builds the "\<root name>\<subkey>" form that the definitions text uses. With an empty subkey the
// result is the root alone, with no trailing backslash.
String KeyPathText(KeyRoot root, const String& subkey) {
  String path = u"\\" + String(RegistryRootName(root));
  if (!subkey.empty()) path += u"\\" + subkey;
  return path;
}

// The registry definitions text that the uninstaller reads: the entries applied and what
// this phase adds to them.
struct DefinitionsText {
  String text;
  // Each record becomes one line ending in CRLF, so records appended later start on lines of their
  // own.
  void AddRecord(const std::vector<String>& fields) { text += RegistryRecordLine(fields) + u"\r\n"; }
};

// Keys that the entries created anew, as key paths, in the order of creation.
std::vector<String>& CreatedKeys() {
  // Shared by the whole phase. WriteRegistryEntries clears it on entry, and AppendCreatedKeys
  // empties it once the keys are written out.
  static std::vector<String> keys;
  return keys;
}

// Adds each subkey as a full key path, unless the same path is already listed in any letter case.
// The duplicates that come from several user hives therefore collapse to one entry, and the first
// occurrence keeps its place.
void NoteCreated(KeyRoot root, const std::vector<String>& created) {
  for (const String& subkey : created) {
    String path = KeyPathText(root, subkey);
    bool known = false;
    for (const String& k : CreatedKeys()) known |= EqualsIgnoreCaseInvariant(k, path);
    if (!known) CreatedKeys().push_back(path);
  }
}

// Deepest first: the uninstaller then meets every child before its parent.
void AppendCreatedKeys(DefinitionsText& definitions) {
  // Sorts a copy by the number of backslashes, most first. A child path always has one more
  // backslash than its parent, so "\R\A\B" comes before "\R\A".
  std::vector<String> keys = CreatedKeys();
  SortByNumberDescending(keys, [](StringView k) { return static_cast<size_t>(std::count(k.begin(), k.end(), u'\\')); });
  for (const String& k : keys) definitions.AddRecord({k});
  CreatedKeys().clear();
}

LONG SetValue(HKEY key, const String& name, DWORD type, const std::vector<uint8_t>& bytes) {
  // An empty byte vector is passed as a null pointer with a size of zero, which writes a value
  // with no data.
  return RegSetValueExW(key, W(name), 0, type, bytes.empty() ? nullptr : bytes.data(),
                        static_cast<DWORD>(bytes.size()));
}

bool ValueExists(HKEY key, const String& name) {
  return RegQueryValueExW(key, W(name), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Sets (or, with `only_if_missing`, adds) a value. The system error code.
LONG PutValue(HKEY key, const String& name, DWORD type, const std::vector<uint8_t>& bytes, bool only_if_missing) {
  // When an existing value is kept, this counts as success, so callers log nothing.
  if (only_if_missing && ValueExists(key, name)) return ERROR_SUCCESS;
  return SetValue(key, name, type, bytes);
}

// ---- step 1: the product's own key

void CreateProductKey() {
  // With no product registry name configured, the phase creates no product key at all.
  const String& name = Settings().product_registry;
  if (name.empty()) return;
  const String subkey = u"Software\\" + name;
  const REGSAM access = ProductRegistryAccess();
  LONG error = CreateKeyPath(u"\\HKAU\\" + subkey, access, nullptr);
  HKEY key = nullptr;
  LONG machine = CreateKeyNoting(HKEY_LOCAL_MACHINE, subkey, access, key, nullptr);
  if (key) RegCloseKey(key);
  // The all-users error takes precedence. If all users succeeded but the machine key failed, the
  // machine's code is the one reported.
  if (error == ERROR_SUCCESS) error = machine;
  if (error != ERROR_SUCCESS) {
    AppendErrorText(u"Error creating registry keys at \\Software\\" + name + u"\r\nCode " + FromInt(error) + u": " +
                    SystemErrorText(static_cast<DWORD>(error)) + u"\r\n\r\n");
  }
}

// ---- step 2: the registry entries

void CreateKeyRecord(const String& field) {
  // Trims blanks and tabs at both ends. A field that is empty after trimming, or that is not a
  // valid key path, is skipped silently.
  String path = field;
  while (!path.empty() && (path.front() == u' ' || path.front() == u'\t')) path.erase(0, 1);
  while (!path.empty() && (path.back() == u' ' || path.back() == u'\t')) path.pop_back();
  if (path.empty()) return;
  RegistryKeyPath where;
  if (ParseRegistryKeyPath(path, where) != 0) return;
  std::vector<String> created;
  CreateKeyPath(path, ProductRegistryAccess(), &created);  // failures are not reported
  // The key itself is in the definitions already; the parents it brought with it are not.
  std::vector<String> parents;
  // Compares the created levels against the key itself without regard to letter case. Only the
  // levels above the key are kept for the definitions.
  for (const String& c : created)
    if (!EqualsIgnoreCaseInvariant(c, where.subkey)) parents.push_back(c);
  NoteCreated(where.root, parents);
}

void DeleteValueRecord(const RegistryKeyPath& where, const String& name) {
  const REGSAM access = ProductRegistryAccess();
  // For all users, every hive from AllUserHives is tried. A hive where the key cannot be opened is
  // skipped, and delete failures are ignored.
  if (where.root == KeyRoot::kAllUsers) {
    for (const String& hive : AllUserHives()) {
      HKEY key = nullptr;
      if (RegOpenKeyExW(HKEY_USERS, W(JoinPath(hive, where.subkey)), 0, access, &key) != ERROR_SUCCESS) continue;
      RegDeleteValueW(key, W(name));
      RegCloseKey(key);
    }
    return;
  }
  HKEY key = nullptr;
  // A missing or inaccessible key means there is nothing to delete, so the record passes without
  // any log line.
  if (RegOpenKeyExW(RootKey(where.root), W(where.subkey), 0, access, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, W(name));
  RegCloseKey(key);
}

void SetValueRecord(const RegistryKeyPath& where, const String& key_field, const String& name, uint32_t type,
                    const String& data, bool only_if_missing) {
  // Installer variables are expanded only for type 1. All other types convert the data exactly as
  // written.
  const String datum = type == 1 ? Expanded(data) : data;
  std::vector<uint8_t> bytes;
  const bool convertible = ConvertRegistryDatum(type, datum, bytes);
  const REGSAM access = ProductRegistryAccess();
  if (where.root == KeyRoot::kAllUsers) {
    // With all users, unconvertible data ends the record before any key is created, and it is not
    // logged.
    if (!convertible) return;
    for (const String& hive : AllUserHives()) {
      HKEY key = nullptr;
      std::vector<String> created;
      if (CreateKeyNoting(HKEY_USERS, JoinPath(hive, where.subkey), access, key, &created) != ERROR_SUCCESS) continue;
      for (const String& level : created)
        if (level.size() > hive.size() + 1) NoteCreated(KeyRoot::kAllUsers, {level.substr(hive.size() + 1)});
      PutValue(key, name, type, bytes, only_if_missing);  // failures are not logged
      RegCloseKey(key);
    }
    return;
  }
  HKEY key = nullptr;
  std::vector<String> created;
  LONG error = CreateKeyNoting(RootKey(where.root), where.subkey, access, key, &created);
  if (error != ERROR_SUCCESS) {
    LogStringWide(u"Failed to create registry key: " + key_field + u"\r\n" + SystemErrorText(error) + u"\r\n");
    return;
  }
  // Keys are noted even when the value write fails afterwards, since the keys exist by then.
  NoteCreated(where.root, created);
  if (!convertible) {
    LogStringWide(u"Failed to create registry value \"" + name + u"\": the data \"" + data +
                  u"\" is not pairs of hexadecimal digits\r\n");
  } else if ((error = PutValue(key, name, type, bytes, only_if_missing)) != ERROR_SUCCESS) {
    LogStringWide(u"Failed to create registry value \"" + name + u"\": " + SystemErrorText(error) + u"\r\n");
  }
  RegCloseKey(key);
}

void ApplyRegistryEntries(DefinitionsText& definitions) {
  const String& script = Settings().registry_script;
  if (script.empty()) return;
  // A one-field record creates a key. A five-field record holds the key, the value name, the type,
  // the data and the action. Records with any other field count are reported as illegal.
  for (const RegistryRecord& record : ReadRegistryRecords(script)) {
    const std::vector<String>& f = record.fields;
    if (f.size() == 1) {
      CreateKeyRecord(f[0]);
      continue;
    }
    if (f.size() != 5) {
      AppendErrorText(u"Illegal registry entry: " + record.text + u"\r\n");
      continue;
    }
    const RegistryAction action = InstallActionOf(f[4]);
    if (action == RegistryAction::kNothing) continue;
    RegistryKeyPath where;
    if (ParseRegistryKeyPath(f[0], where) != 0) {
      // A bad key path is logged only for records that would write. For delete records it is
      // passed over silently.
      if (action != RegistryAction::kDelete)
        LogStringWide(u"Failed to create registry key: " + f[0] + u"\r\n" + SystemErrorText(kErrorBadPathName) +
                      u"\r\n");
      continue;
    }
    if (action == RegistryAction::kDelete)
      DeleteValueRecord(where, f[1]);
    else
      SetValueRecord(where, f[0], f[1], ParseRegistryType(f[2]), f[3], action == RegistryAction::kSetIfMissing);
  }
  // The definitions text is replaced by the script here, not appended to. This step therefore has
  // to run before RegisterAppPath adds records, or those records would be lost. The added CRLF
  // keeps the next record on a line of its own.
  definitions.text = script;
  if (!definitions.text.empty() && definitions.text.back() != u'\n') definitions.text += u"\r\n";
}

// ---- step 3: the merge file

// A new file "<temp>\bvNNNN.reg" holding `text` as UTF-16 with its byte-order mark (the
// registry editor reads both the old and the new header in that form). Empty on failure,
// with the system error in `error`.
String WriteMergeFile(const String& text, DWORD& error) {
  // GetTempPathW returns the length without the null. A result above MAX_PATH means the buffer was
  // too small, and zero means the call failed.
  wchar_t folder[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH) {
    error = GetLastError();
    return {};
  }
  // Names are taken from the tick count plus the attempt number, modulo 100000, with CREATE_NEW
  // refusing any name already taken. After 1000 collisions the result is empty and error is left
  // as ERROR_FILE_EXISTS.
  for (DWORD attempt = 0; attempt < 1000; ++attempt) {
    String path = JoinPath(S(folder, n), u"bv" + FromUInt((GetTickCount() + attempt) % 100000) + u".reg");
    HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      error = GetLastError();
      if (error == ERROR_FILE_EXISTS) continue;
      return {};
    }
    String content = u"\xFEFF" + text;
    // Counts two bytes per UTF-16 unit, including the leading byte-order mark. A short write
    // counts as failure, and the partly written file is deleted.
    DWORD bytes = static_cast<DWORD>(content.size() * 2), written = 0;
    BOOL ok = WriteFile(h, content.data(), bytes, &written, nullptr) && written == bytes;
    error = ok ? 0 : GetLastError();
    CloseHandle(h);
    if (!ok) {
      DeleteFileW(W(path));
      return {};
    }
    return path;
  }
  return {};
}

void ImportMergeFile() {
  const String& text = Settings().registry_merge_file;
  if (text.empty()) return;
  DWORD error = 0;
  const String path = WriteMergeFile(text, error);
  if (path.empty()) {
    AppendErrorText(u"Failed to create the registry merge file: " + SystemErrorText(error) + u"\r\n");
    return;
  }
  LogText8("Merging registry file...");
  // The editor of the product's own view: "regedit" found by the search is the one of the
  // 32-bit system folder and works in the 32-bit view. A product of the 64-bit view gets the
  // native editor of the Windows folder, which a 32-bit process reaches only with the file
  // system's redirection turned off (otherwise it is sent to the 32-bit copy).
  String editor = u"regedit";
  // Tests bit 32 of product_flags, the same bit ProductRegistryAccess and RegisterAppPath test.
  // When the Windows folder cannot be obtained, the plain "regedit" is kept.
  const bool native = (Settings().product_flags >> 32 & 0x1) && CurrentOsVersion().is_64bit;
  PVOID redirection = nullptr;
  bool redirection_off = false;
  if (native) {
    wchar_t windows[MAX_PATH];
    UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    if (n && n < MAX_PATH) {
      editor = u"\"" + JoinPath(S(windows, n), u"regedit.exe") + u"\"";
      redirection_off = Wow64DisableWow64FsRedirection(&redirection) != FALSE;
    }
  }
  // Waited for: the file must stay until the editor has read it.
  uint32_t result = RunProcess(editor + u" /s \"" + path + u"\"", kProcessWait | kProcessPumpMessages, {});
  // The error from starting the process is saved before the redirection is reverted, because
  // reverting may change the last error. It is restored so that the failure branch reports the
  // start failure.
  const DWORD start_error = GetLastError();
  if (redirection_off) Wow64RevertWow64FsRedirection(redirection);
  SetLastError(start_error);
  // Only a failure to start counts as failure. The editor's exit code is not examined, so any
  // finished run is logged as OK.
  if (result != kProcessNotStarted) {
    LogText8("OK\r\n");
  } else {
    String message = SystemErrorText(GetLastError());
    LogStringWide(u"FAILED!\r\n" + message + u"\r\n");
    AppendErrorText(u"Failed to import the registry merge file: " + message + u"\r\n");
  }
  // The temporary file is deleted whether or not the import succeeded.
  DeleteFileW(W(path));
}

// ---- step 4: App Paths

struct AppPathView {
  REGSAM access;
  String recorded_key;  // the key path the uninstaller finds it under
};

// The default value of an existing App Paths key, or empty.
String ExistingRegistration(const String& subkey, REGSAM access) {
  HKEY key = nullptr;
  // Opens the key read-only, keeping only the view bits of the access mask, so that each view is
  // checked where it would be written.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(subkey), 0, KEY_READ | (access & (KEY_WOW64_32KEY | KEY_WOW64_64KEY)),
                    &key) != ERROR_SUCCESS)
    return {};
  String value;
  ReadTextValue(key, nullptr, value);
  RegCloseKey(key);
  // A key that exists but has no readable default value returns "?", so it still counts as an
  // existing registration.
  return value.empty() ? u"?" : value;
}

void RegisterAppPath(DefinitionsText& definitions) {
  const InstallSettings& s = Settings();
  const RunState& run = CurrentRun();
  // Nothing is registered for a portable run or when no program is configured.
  if (s.app_path_exe.empty() || run.portable) return;
  LogText8("Registering exe path...");
  const String program = JoinPath(run.install_folder, s.app_path_exe);
  if (!FileExists(program)) {
    LogStringWide(u"FAILED, \"" + program + u"\" does not exist.\r\n");
    return;
  }
  const String subkey = String(kAppPathsKey) + FileNameOf(program);
  const String folder = FolderOfPath(program);
  // The 32-bit view always; a product of the 64-bit view on a 64-bit system also in that
  // one, and then both are recorded as the 64-bit view sees them.
  std::vector<AppPathView> views;
  if ((s.product_flags >> 32 & 0x1) && CurrentOsVersion().is_64bit) {
    views.push_back({kAppPathsAccess | KEY_WOW64_64KEY, u"\\HKLM\\" + subkey});
    String wow = subkey;
    // Inserts after the nine characters of "Software\", so "Software\Microsoft\...\App
    // Paths\x.exe" becomes "Software\Wow6432Node\Microsoft\...\App Paths\x.exe". Only the recorded
    // path changes; the key is still opened through the view flag.
    wow.insert(String(u"Software\\").size(), u"Wow6432Node\\");
    views.push_back({kAppPathsAccess | KEY_WOW64_32KEY, u"\\HKLM\\" + wow});
  } else {
    views.push_back({kAppPathsAccess | KEY_WOW64_32KEY, u"\\HKLM\\" + subkey});
  }
  // An existing registration is left alone. When it is this program's (an earlier run of
  // this product made it), it is recorded again so that the uninstaller still removes it.
  bool any_existing = false, all_ours = true;
  for (const AppPathView& v : views) {
    String existing = ExistingRegistration(subkey, v.access);
    if (existing.empty()) continue;
    any_existing = true;
    // The comparison ignores letter case. A single view holding another program's path marks the
    // whole registration as not ours, and then nothing is recorded.
    all_ours &= EqualsIgnoreCaseInvariant(existing, program);
  }
  if (any_existing) {
    LogText8("a registration already exists\r\n");
    if (all_ours) {
      for (const AppPathView& v : views) {
        // For each view the records are, in order, the default value, "Path" and the key itself,
        // using the same five-field and one-field forms as the registry entries.
        definitions.AddRecord({v.recorded_key, u"", u"", u"", u"2"});
        definitions.AddRecord({v.recorded_key, u"Path", u"", u"", u"2"});
        definitions.AddRecord({v.recorded_key});
      }
    }
    return;
  }
  LONG failure = ERROR_SUCCESS;
  for (const AppPathView& v : views) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    LONG error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(subkey), 0, nullptr, 0, v.access, nullptr, &key, &disposition);
    if (error != ERROR_SUCCESS) {
      LogStringWide(u"FAILED to create \"" + v.recorded_key + u"\": " + SystemErrorText(error) + u"\r\n");
      // A key that cannot be created ends the step at once. Records already added for an earlier
      // view stay, and no summary line is written.
      return;
    }
    std::vector<uint8_t> bytes;
    ConvertRegistryDatum(1, program, bytes);
    error = SetValue(key, {}, REG_SZ, bytes);
    // A value is recorded only when it was written. failure keeps the last error, and the key
    // record is added even when both values failed.
    if (error == ERROR_SUCCESS) definitions.AddRecord({v.recorded_key, u"", u"", u"", u"2"});
    else failure = error;
    ConvertRegistryDatum(1, folder, bytes);
    error = SetValue(key, u"Path", REG_SZ, bytes);
    if (error == ERROR_SUCCESS) definitions.AddRecord({v.recorded_key, u"Path", u"", u"", u"2"});
    else failure = error;
    RegCloseKey(key);
    definitions.AddRecord({v.recorded_key});
  }
  if (failure == ERROR_SUCCESS)
    LogText8("OK\r\n");
  else
    LogStringWide(u"FAILED to create value: " + SystemErrorText(failure) + u"\r\n");
}

// ---- PATH

// The folder of an earlier installation of this product that its Uninstall key says it
// added to the PATH; empty when it added none.
String FolderAddedEarlier() {
  HKEY key = nullptr;
  // Reads the 32-bit view of the Uninstall key. With no uninstall key name configured, the
  // function returns empty before opening anything.
  const String path = S(kUninstallRoot) + Settings().uninstall_key_name;
  if (Settings().uninstall_key_name.empty() ||
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(path), 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
    return {};
  String flags, folder, location;
  ReadTextValue(key, L"ProductFlags", flags);
  ReadTextValue(key, L"AddToPathSubfolder", folder);
  ReadTextValue(key, L"InstallLocation", location);
  RegCloseKey(key);
  uint64_t value = 0;
  // Parses the leading decimal digits of ProductFlags and stops at the first non-digit. For
  // example, "4096" gives 4096 = 0x1000, which sets the bit that AddPathEntries tests.
  for (char16_t c : flags) {
    if (c < u'0' || c > u'9') break;
    value = value * 10 + (c - u'0');
  }
  if (!(value & 0x1000) || folder.empty()) return {};
  // A relative folder is taken as relative to the earlier InstallLocation.
  return IsAbsolutePath(folder) ? folder : JoinPath(location, folder);
}

String PathFolder() {
  String folder = Expanded(Settings().add_to_path_subfolder);
  // Trailing backslashes are removed while more than three characters remain. "C:\App\bin\"
  // becomes "C:\App\bin", while "C:\" stays as it is.
  if (!IsAbsolutePath(folder)) folder = JoinPath(CurrentRun().install_folder, folder);
  while (folder.size() > 3 && folder.back() == u'\\') folder.pop_back();
  return folder;
}

// Reads "Path" of the environment key; false (and a log line) when it cannot be used.
bool ReadPath(HKEY key, String& value, DWORD& type, bool& missing) {
  missing = false;
  LONG error = ReadTextValue(key, L"Path", value, &type);
  // A missing value is usable: it reads as an empty REG_EXPAND_SZ with missing set. Any other
  // error, including ERROR_INVALID_DATA for a non-string type, makes the value unusable.
  if (error == ERROR_FILE_NOT_FOUND) {
    missing = true;
    value.clear();
    type = REG_EXPAND_SZ;
    return true;
  }
  return error == ERROR_SUCCESS;
}

LONG WritePath(HKEY key, const String& value, DWORD type) {
  std::vector<uint8_t> bytes;
  ConvertRegistryDatum(1, value, bytes);
  // A REG_SZ value keeps its type; every other type is written back as REG_EXPAND_SZ.
  return RegSetValueExW(key, L"Path", 0, type == REG_SZ ? REG_SZ : REG_EXPAND_SZ, bytes.data(),
                        static_cast<DWORD>(bytes.size()));
}

}  // namespace

// Selects between two fixed access masks by bit 32 of product_flags.
REGSAM ProductRegistryAccess() { return (Settings().product_flags >> 32 & 0x1) ? 0x2010F : 0x2020F; }

HKEY RootKey(KeyRoot root) {
  switch (root) {
    case KeyRoot::kLocalMachine: return HKEY_LOCAL_MACHINE;
    case KeyRoot::kCurrentUser: return HKEY_CURRENT_USER;
    case KeyRoot::kClassesRoot: return HKEY_CLASSES_ROOT;
    case KeyRoot::kUsers: return HKEY_USERS;
    case KeyRoot::kCurrentConfig: return HKEY_CURRENT_CONFIG;
    case KeyRoot::kDynData: return HKEY_DYN_DATA;
    // Any other root yields a null key, including kAllUsers. Every caller shown handles kAllUsers
    // through AllUserHives before reaching this switch.
    default: return nullptr;
  }
}

std::vector<String> AllUserHives() {
  std::vector<String> hives;
  HKEY list = nullptr;
  // Enumerates the subkey names of ProfileList in the 64-bit view.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileListKey, 0, KEY_READ | KEY_WOW64_64KEY, &list) == ERROR_SUCCESS) {
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
      DWORD n = 256;
      LONG e = RegEnumKeyExW(list, i, name, &n, nullptr, nullptr, nullptr, nullptr);
      // A name too long for the 256-character buffer is skipped, and enumeration continues with
      // the next index.
      if (e == ERROR_MORE_DATA) continue;
      if (e != ERROR_SUCCESS) break;
      String hive = S(name, n);
      // Names ending in "_Classes", in any ASCII case, are skipped.
      if (hive.size() >= 8 && EqualsIgnoreAsciiCase(StringView(hive).substr(hive.size() - 8), u"_Classes")) continue;
      hives.push_back(hive);
    }
    RegCloseKey(list);
  }
  // ".DEFAULT" is always appended last, even when ProfileList cannot be opened, so the list is
  // never empty.
  hives.push_back(u".DEFAULT");
  return hives;
}

LONG CreateKeyNoting(HKEY root, const String& subkey, REGSAM access, HKEY& key, std::vector<String>* created) {
  key = nullptr;
  std::vector<String> levels;  // "A", "A\B", "A\B\C"
  String done;
  // Splits on backslashes and skips empty segments, so "\A\\B\C" yields "A", "A\B", "A\B\C".
  for (size_t start = 0; start <= subkey.size();) {
    size_t cut = subkey.find(u'\\', start);
    if (cut == String::npos) cut = subkey.size();
    if (cut > start) {
      done += (done.empty() ? u"" : u"\\") + subkey.substr(start, cut - start);
      levels.push_back(done);
    }
    start = cut + 1;
  }
  // A subkey that is empty, or made only of backslashes, opens the root itself, and nothing is
  // noted as created.
  if (levels.empty()) return RegOpenKeyExW(root, nullptr, 0, access, &key);
  // The deepest level that is there already (one whose opening is refused is there too).
  // Each level is opened by its whole path, so the view's redirection applies as usual.
  const REGSAM view = access & (KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  size_t existing = levels.size();
  while (existing > 0) {
    HKEY probe = nullptr;
    // Walks up from the deepest level. For "A\B\C" with only "A" present, the probes of "A\B\C"
    // and "A\B" both return not found, which leaves existing at 1.
    LONG e = RegOpenKeyExW(root, W(levels[existing - 1]), 0, KEY_QUERY_VALUE | view, &probe);
    if (probe) RegCloseKey(probe);
    // Any outcome other than not found stops the walk, including access denied, so such a level
    // counts as already there.
    if (e != ERROR_FILE_NOT_FOUND) break;
    --existing;
  }
  DWORD disposition = 0;
  LONG error = RegCreateKeyExW(root, W(levels.back()), 0, nullptr, 0, access, nullptr, &key, &disposition);
  if (error != ERROR_SUCCESS) {
    key = nullptr;
    return error;
  }
  // Levels are reported only when the deepest key is new. In the example above, this adds "A\B"
  // and "A\B\C".
  if (created && disposition == REG_CREATED_NEW_KEY)
    for (size_t i = existing; i < levels.size(); ++i) created->push_back(levels[i]);
  return ERROR_SUCCESS;
}

LONG CreateKeyPath(StringView path, REGSAM access, std::vector<String>* created) {
  RegistryKeyPath where;
  // A parse failure returns the parser's code converted to a system error code, without touching
  // the registry.
  if (LONG error = static_cast<LONG>(ParseRegistryKeyPath(path, where))) return error;
  if (where.root != KeyRoot::kAllUsers) {
    HKEY key = nullptr;
    LONG error = CreateKeyNoting(RootKey(where.root), where.subkey, access, key, created);
    if (key) RegCloseKey(key);
    return error;
  }
  LONG first = ERROR_SUCCESS;
  for (const String& hive : AllUserHives()) {
    HKEY key = nullptr;
    std::vector<String> levels;
    // Every hive is tried even after a failure. The first error is the one returned, and each
    // hive's new levels are added without their hive prefix.
    LONG error = CreateKeyNoting(HKEY_USERS, JoinPath(hive, where.subkey), access, key, &levels);
    if (key) RegCloseKey(key);
    if (error != ERROR_SUCCESS && first == ERROR_SUCCESS) first = error;
    if (created)
      for (const String& l : levels)
        if (l.size() > hive.size() + 1) created->push_back(l.substr(hive.size() + 1));
  }
  return first;
}

LONG ReadTextValue(HKEY key, const wchar_t* name, String& value, DWORD* type_out) {
  value.clear();
  DWORD type = 0, size = 0;
  // The first query asks only for the type and size. A missing value returns its
  // ERROR_FILE_NOT_FOUND unchanged, which ReadPath depends on.
  LONG error = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
  for (int attempt = 0; error == ERROR_SUCCESS || error == ERROR_MORE_DATA; ++attempt) {
    // Any type other than REG_SZ or REG_EXPAND_SZ gives ERROR_INVALID_DATA, and the data is never
    // read.
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    // The four extra bytes leave room beyond the reported size.
    std::vector<BYTE> buffer(size + 4);
    DWORD got = size;
    error = RegQueryValueExW(key, name, nullptr, &type, buffer.data(), &got);
    // When the value grew between the two queries, the read is retried with the new size. After
    // five retries, ERROR_MORE_DATA is returned.
    if (error == ERROR_MORE_DATA && attempt < 5) {
      size = got;
      continue;
    }
    if (error != ERROR_SUCCESS) return error;
    // Converts got bytes into got / 2 UTF-16 units and then drops any trailing nulls, so a stored
    // "abc\0" reads as "abc".
    value.assign(reinterpret_cast<const char16_t*>(buffer.data()), got / 2);
    while (!value.empty() && value.back() == u'\0') value.pop_back();
    if (type_out) *type_out = type;
    return ERROR_SUCCESS;
  }
  return error;
}

void WriteRegistryEntries() {
  const InstallSettings& s = Settings();
  SetStatusString(78);
  SetProgress(97);
  DefinitionsText definitions;
  CreatedKeys().clear();
  // For a portable run with bit 0x8000 of product_flags2 set, the product key and registry entries
  // are skipped. The merge file and App Paths steps still run.
  if (!(CurrentRun().portable && (s.product_flags2 & 0x8000))) {
    CreateProductKey();
    ApplyRegistryEntries(definitions);
  }
  ImportMergeFile();
  RegisterAppPath(definitions);
  // The created keys are appended last and deepest first, after every step that can create keys.
  AppendCreatedKeys(definitions);
  // The text is appended to the uninstall data as UTF-8, and only when at least one record was
  // produced.
  if (!definitions.text.empty()) UninstallSections().registry2 += ToUtf8(definitions.text);
}

void BroadcastEnvironmentChange() {
  DWORD_PTR result = 0;
  // Sends WM_SETTINGCHANGE with "Environment" to all top-level windows. Windows that hang are
  // skipped, and each gets up to 5000 ms.
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                      SMTO_ABORTIFHUNG, 5000, &result);
}

void AddPathEntries() {
  // Does nothing unless bit 0x1000 is set and a subfolder is configured.
  if (!Flag(0x1000) || Settings().add_to_path_subfolder.empty()) return;
  const String folder = PathFolder();
  HKEY key = nullptr;
  LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
  if (error != ERROR_SUCCESS) {
    LogStringWide(u"Couldn't add \"" + folder + u"\" to the PATH: " + SystemErrorText(error) + u"\r\n");
    return;
  }
  if (!FolderExists(folder)) {
    LogStringWide(u"Couldn't add \"" + folder + u"\" to the PATH because it does not exist.\r\n");
    RegCloseKey(key);
    // Every return that leaves PATH unchanged clears bit 0x1000 in product_flags, except one case.
    // When the folder was already present, the bit stays only if the earlier installation recorded
    // adding that same folder.
    Settings().product_flags &= ~0x1000ull;
    return;
  }
  String value;
  DWORD type = REG_EXPAND_SZ;
  bool missing = false;
  if (!ReadPath(key, value, type, missing)) {
    // A value that cannot be read as text is never overwritten.
    LogStringWide(u"Couldn't add \"" + folder + u"\" to the PATH: its value cannot be read.\r\n");
    RegCloseKey(key);
    Settings().product_flags &= ~0x1000ull;
    return;
  }
  // EnvironmentExpanded is passed to the comparison as the way to expand entries before they are
  // matched against the folder.
  if (PathHasFolder(value, folder, &EnvironmentExpanded)) {
    RegCloseKey(key);
    // Only what this product added is taken out again by its uninstaller.
    const String earlier = FolderAddedEarlier();
    // The earlier folder is itself checked with PathHasFolder against the folder being added now.
    if (earlier.empty() || !PathHasFolder(earlier, folder, &EnvironmentExpanded)) {
      Settings().product_flags &= ~0x1000ull;
      LogStringWide(u"\"" + folder + u"\" is already in the PATH; it stays there after uninstallation.\r\n");
    }
    return;
  }
  const String updated = PathWithFolder(value, folder);
  // The length is checked in characters against kMaxEnvironmentValue before anything is written.
  if (updated.size() > kMaxEnvironmentValue) {
    LogStringWide(u"Couldn't add \"" + folder + u"\" to the PATH because it would be longer than " +
                  FromUInt(kMaxEnvironmentValue) + u" characters.\r\n");
    RegCloseKey(key);
    Settings().product_flags &= ~0x1000ull;
    return;
  }
  LogStringWide(u"Adding \"" + folder + u"\" to the PATH...");
  error = WritePath(key, updated, type);
  RegCloseKey(key);
  if (error != ERROR_SUCCESS) {
    LogStringWide(u"FAILED: " + SystemErrorText(error) + u"\r\n");
    Settings().product_flags &= ~0x1000ull;
    return;
  }
  LogText8("OK\r\n");
  // Running programs are told about the change only after a successful write.
  BroadcastEnvironmentChange();
}

// Returns true also when there is nothing to do, whether the value is missing or the folder is not
// in it. Returns false when the key cannot be opened, the value cannot be read or the write fails.
bool RemovePathFolder(const String& folder) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return false;
  String value;
  DWORD type = REG_EXPAND_SZ;
  bool missing = false;
  bool ok = ReadPath(key, value, type, missing);
  if (ok && !missing) {
    bool removed = false;
    String updated = PathWithoutFolder(value, folder, &EnvironmentExpanded, removed);
    // The value is rewritten, and the broadcast sent, only when PathWithoutFolder reports that
    // something was removed.
    if (removed) {
      ok = WritePath(key, updated, type) == ERROR_SUCCESS;
      if (ok) BroadcastEnvironmentChange();
    }
  }
  RegCloseKey(key);
  return ok;
}

}  // namespace bv
