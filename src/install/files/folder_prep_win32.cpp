// Folders, access rights and shared-file counts on the real system.
#include <aclapi.h>
#include <windows.h>

#include <cstring>

#include "core/text_format.h"
#include "core/text_forms.h"
#include "core/win32/system_library.h"
#include "core/win32/wide.h"
#include "install/files/folder_prep.h"
#include "install/files/shared_files.h"
#include "install/records/uninstall_data.h"

namespace bv {

// SystemErrorText converted to UTF-8.
std::string SystemMessage8(uint32_t code) { return ToUtf8(SystemErrorText(code)); }

// Any failure to read the attributes (missing path, bad name, no access) counts as not existing.
bool FolderExists(const String& path) {
  DWORD a = GetFileAttributesW(W(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const String& path) {
  DWORD a = GetFileAttributesW(W(path));
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Only drive-letter paths qualify; UNC and relative paths return false. The root "X:\" is built in
// ANSI, since the letter is known to be A–Z.
bool IsPortableFolder(const String& folder) {
  if (folder.size() < 2 || folder[1] != u':') return false;
  char16_t letter = AsciiUpper(folder[0]);
  if (letter < u'A' || letter > u'Z') return false;
  char root[4] = {static_cast<char>(letter), ':', '\\', 0};
  UINT type = GetDriveTypeA(root);
  return type == DRIVE_REMOVABLE || type == DRIVE_CDROM || type == DRIVE_RAMDISK;
}

// Trailing separators are stripped first, so "C:\a\b\" and "C:\a\b" are treated alike, and an
// empty path succeeds. An existing folder succeeds without any call; a file in its place fails
// with ERROR_ALREADY_EXISTS.
bool CreateFolderChain(const String& folder, uint32_t* error) {
  String path = folder;
  while (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
  if (path.empty()) return true;
  DWORD attrs = GetFileAttributesW(W(path));
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return true;
    if (error) *error = ERROR_ALREADY_EXISTS;
    return false;
  }
  // Level by level from the first component that is not a root ("C:\", "\\server\share\").
  size_t start = 0;
  // "C:..." starts after "C:\". For "\\srv\share\a" the start is just past the share's backslash.
  // When there is no share component the start is the end of the path, so only the whole path is
  // tried.
  if (path.size() >= 2 && path[1] == u':') {
    start = 3;
  } else if (path.rfind(u"\\\\", 0) == 0) {
    size_t server = path.find(u'\\', 2);
    size_t share = server == String::npos ? String::npos : path.find(u'\\', server + 1);
    start = share == String::npos ? path.size() : share + 1;
  }
  // Every separator and the end of the path mark a level, so "C:\a\b" tries "C:\a" and then
  // "C:\a\b". Levels created before a failure stay.
  for (size_t pos = start; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != u'\\' && path[pos] != u'/') continue;
    String level = path.substr(0, pos);
    if (level.empty() || (level.size() == 2 && level[1] == u':')) continue;
    if (CreateDirectoryW(W(level), nullptr)) continue;
    DWORD e = GetLastError();
    // ERROR_ALREADY_EXISTS is accepted only when a folder is there; a file in the way stops with
    // that code.
    if (e == ERROR_ALREADY_EXISTS) {
      DWORD a = GetFileAttributesW(W(level));
      if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) continue;
    }
    if (error) *error = e;
    return false;
  }
  return true;
}

// Walks upward, collecting paths until one exists (file or folder), the path is 3 characters or
// shorter, 100 levels are done, or no separator is left. For "C:\A\B\C" with only "C:\A" present,
// this gives ["C:\A\B\C", "C:\A\B"].
std::vector<String> MissingFolders(const String& folder) {
  std::vector<String> missing;
  String path = folder;
  while (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
  for (int level = 0; level < 100 && path.size() > 3; ++level) {
    if (GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES) break;
    missing.push_back(path);
    size_t at = path.find_last_of(u"\\/");
    if (at == String::npos) break;
    path.resize(at);
  }
  return missing;
}

void RecordCreatedParents(const std::vector<String>& missing, const String& install_folder) {
  String base = install_folder;
  while (!base.empty() && (base.back() == u'\\' || base.back() == u'/')) base.pop_back();
  for (const String& folder : missing) {
    // Only the levels above the installation folder: it and its contents are recorded by
    // the phases that fill it.
    if (folder.size() >= base.size() || !FolderExists(folder)) continue;
    // An ancestor must match case-insensitively and be followed by a backslash in the installation
    // folder, so "C:\P" counts for "C:\P\App" but not for "C:\Px\App".
    if (!EqualsIgnoreCaseInvariant(StringView(base).substr(0, folder.size()), folder) || base[folder.size()] != u'\\')
      continue;
    RecordWidePath(folder, 1);
  }
}

namespace {
using GetNamedSecurityInfoW_t = DWORD(WINAPI*)(LPCWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*,
                                               PACL*, PSECURITY_DESCRIPTOR*);
using SetEntriesInAclW_t = DWORD(WINAPI*)(ULONG, PEXPLICIT_ACCESS_W, PACL, PACL*);
using SetNamedSecurityInfoW_t = DWORD(WINAPI*)(LPWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);
using CreateWellKnownSid_t = BOOL(WINAPI*)(WELL_KNOWN_SID_TYPE, PSID, PSID, DWORD*);

// Looks up an entry point; the cast goes through void* as the entry's real type is known here.
template <typename T>
T Proc(HMODULE module, const char* name) {
  // GetProcAddress gives null for a missing entry; every caller checks for it.
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Enables one privilege and remembers its previous state for Restore.
struct PrivilegeGuard {
  HANDLE token = nullptr;
  TOKEN_PRIVILEGES previous{};
  DWORD previous_size = 0;
  bool changed = false;
  explicit PrivilegeGuard(const wchar_t* name) {
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, name, &tp.Privileges[0].Luid)) return;
    // `previous` receives the state from before the change. `changed` is true whenever
    // AdjustTokenPrivileges returns nonzero, which it also does when the privilege was not held.
    changed = AdjustTokenPrivileges(token, FALSE, &tp, sizeof previous, &previous, &previous_size) != 0;
  }
  // The guards are destroyed in reverse order, so `restore` is undone before `take_ownership`.
  ~PrivilegeGuard() {
    if (changed) AdjustTokenPrivileges(token, FALSE, &previous, 0, nullptr, nullptr);
    if (token) CloseHandle(token);
  }
};

// Returns ERROR_SUCCESS or a Win32 code. The four entry points are resolved at run time, and a
// missing one returns its last error. The existing DACL is read, an Everyone entry with
// GENERIC_ALL that inherits to files and subfolders is merged in, and the result is written back.
DWORD GrantEveryoneFullAccess(const String& folder) {
  HMODULE advapi = LoadLibraryW(L"advapi32.dll");
  if (!advapi) return GetLastError();
  auto get_info = Proc<GetNamedSecurityInfoW_t>(advapi, "GetNamedSecurityInfoW");
  if (!get_info) return GetLastError();
  auto set_entries = Proc<SetEntriesInAclW_t>(advapi, "SetEntriesInAclW");
  if (!set_entries) return GetLastError();
  auto set_info = Proc<SetNamedSecurityInfoW_t>(advapi, "SetNamedSecurityInfoW");
  if (!set_info) return GetLastError();
  auto well_known = Proc<CreateWellKnownSid_t>(advapi, "CreateWellKnownSid");
  if (!well_known) return GetLastError();

  DWORD attrs = GetFileAttributesW(W(folder));
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_PATH_NOT_FOUND;
  // The read-only, hidden and system attributes are cleared and stay cleared.
  SetFileAttributesW(W(folder), attrs & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

  PrivilegeGuard take_ownership(L"SeTakeOwnershipPrivilege");
  PrivilegeGuard restore(L"SeRestorePrivilege");
  PACL old_acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD rc = get_info(W(folder), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old_acl, nullptr,
                      &descriptor);
  if (rc != ERROR_SUCCESS) return rc;
  // The buffer has room for any SID, so a single CreateWellKnownSid call suffices.
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof sid;
  if (!well_known(WinWorldSid, nullptr, sid, &sid_size)) {
    rc = GetLastError();
    // `descriptor` owns the memory `old_acl` points into, so freeing it ends both; `new_acl` is a
    // separate allocation freed on its own.
    LocalFree(descriptor);
    return rc;
  }
  EXPLICIT_ACCESS_W access{};
  access.grfAccessPermissions = GENERIC_ALL;
  access.grfAccessMode = GRANT_ACCESS;
  access.grfInheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid);
  PACL new_acl = nullptr;
  rc = set_entries(1, &access, old_acl, &new_acl);
  if (rc == ERROR_SUCCESS) {
    String path = folder;
    rc = set_info(W(path), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, new_acl, nullptr);
    LocalFree(new_acl);
  }
  LocalFree(descriptor);
  return rc;
}
}  // namespace

std::string GrantRights(const String& folder) {
  if (folder.empty()) return {};
  std::string log = "Granting rights to directory \"" + ToUtf8(folder) + "\"...";
  DWORD rc = GrantEveryoneFullAccess(folder);
  if (rc == ERROR_SUCCESS) return log + "OK\r\n";
  // For example, access denied produces "...FAILED code 5: " followed by the system's text and a
  // blank line.
  return log + Format8("FAILED code %d: ", static_cast<int>(rc)) + SystemMessage8(rc) + "\r\n\r\n";
}

std::string FileVersionOf(const String& path) {
  using SizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
  using InfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
  using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
  // Resolved once per process through static locals; if version.dll lacks any of them, every call
  // returns "".
  static const SizeFn info_size = SystemProc<SizeFn>(L"version.dll", "GetFileVersionInfoSizeW");
  static const InfoFn info = SystemProc<InfoFn>(L"version.dll", "GetFileVersionInfoW");
  static const QueryFn query = SystemProc<QueryFn>(L"version.dll", "VerQueryValueW");
  if (!info_size || !info || !query) return {};
  DWORD handle = 0;
  DWORD size = info_size(W(path), &handle);
  // A size of zero means the file has no version resource.
  if (size == 0) return {};
  std::string block(size, '\0');
  if (!info(W(path), 0, size, block.data())) return {};
  struct Translation {
    WORD language, code_page;
  }* translation = nullptr;
  UINT len = 0;
  // Only the first language and code-page pair is used; `len` must cover at least one pair.
  if (!query(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len) ||
      len < sizeof(Translation))
    return {};
  // "\StringFileInfo\<language><code page>\FileVersion", both as four upper-case hex
  // digits (formatted by hand: the wide printf family would add its whole formatter to the
  // engine for this one line).
  wchar_t key[64] = L"\\StringFileInfo\\";
  size_t at = wcslen(key);
  // Each value becomes four hex digits, high nibble first: language 0x0409 with code page 0x04B0
  // gives "040904B0".
  for (unsigned v : {static_cast<unsigned>(translation->language), static_cast<unsigned>(translation->code_page)})
    for (int shift = 12; shift >= 0; shift -= 4) key[at++] = L"0123456789ABCDEF"[(v >> shift) & 0xF];
  wcscpy(key + at, L"\\FileVersion");
  wchar_t* value = nullptr;
  if (!query(block.data(), key, reinterpret_cast<void**>(&value), &len) || value == nullptr) return {};
  std::string version = ToUtf8(S(value));
  for (char& c : version)
    if (c == ',') c = '.';
  return version;
}

bool FileDateOf(const String& path, FileDate* date) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(W(path), GetFileExInfoStandard, &data)) return false;
  // Stored dates are wall-clock times, as the writer gives them to the files it writes.
  FILETIME local;
  SYSTEMTIME st;
  // The UTC write time becomes local time using the current offset; milliseconds are dropped.
  if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &st)) return false;
  *date = FileDate{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
  return true;
}

// If the SharedDLLs key cannot be opened or created, an error block is added and nothing is
// counted. Otherwise each entry not yet in `record` is read, increased by one, written back as
// REG_DWORD and appended, even when the write failed. Because of that append, a later call with
// the same record skips it.
void CountSharedFiles(const std::vector<std::string>& shared_list, std::string& record, std::string& log,
                      String& error_text, const String& os_description) {
  static const char kKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0, nullptr,
                            0, 0x2000F, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) {
    const std::string code = Format8("0x%08X", static_cast<unsigned>(rc));
    error_text += FromUtf8(std::string("Registry error: unable to increment shared file reference counts.\r\nHKLM\\") +
                           kKey + "\r\nCode " + code + ": " + SystemMessage8(rc) + "\r\nOS: ");
    error_text += os_description + u"\r\n\r\n";
    return;
  }
  for (const std::string& entry : shared_list) {
    if (SharedRecordContains(record, entry)) continue;
    std::string path = SharedEntryPath(entry);
    DWORD count = 0;
    LONG write_rc;
    // A path starting with '|' goes through DecodePath and the wide registry calls; any other path
    // uses the ANSI calls with its bytes as they are.
    if (!path.empty() && path[0] == '|') {
      String wide = DecodePath(path);
      DWORD type = 0, size = 0;
      if (RegQueryValueExW(key, W(wide), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        // Padding of two zero bytes here (one in the ANSI branch) keeps a string value terminated
        // for parsing. A DWORD is copied directly, and a string such as "3" is read as decimal.
        // Any other type, or a missing value, starts from 0, so the first count written is 1.
        std::string buf(size + 2, '\0');
        RegQueryValueExW(key, W(wide), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size);
        if (type == REG_DWORD && size >= 4) {
          std::memcpy(&count, buf.data(), 4);
        } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
          count = static_cast<DWORD>(wcstoul(reinterpret_cast<const wchar_t*>(buf.data()), nullptr, 10));
        }
      }
      ++count;
      write_rc = RegSetValueExW(key, W(wide), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4);
    } else {
      DWORD type = 0, size = 0;
      if (RegQueryValueExA(key, path.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::string buf(size + 1, '\0');
        RegQueryValueExA(key, path.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size);
        if (type == REG_DWORD && size >= 4) {
          std::memcpy(&count, buf.data(), 4);
        } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
          count = static_cast<DWORD>(strtoul(buf.c_str(), nullptr, 10));
        }
      }
      ++count;
      write_rc = RegSetValueExA(key, path.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4);
    }
    if (write_rc != ERROR_SUCCESS)
      log += "Failed to increment reference count of shared file \"" + path + "\" : " + SystemMessage8(write_rc) +
             "\r\n";
    SharedRecordAppend(record, entry);
  }
  RegCloseKey(key);
}

}  // namespace bv
