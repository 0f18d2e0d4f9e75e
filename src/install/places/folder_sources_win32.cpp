/*
 * Answers the folder sources by asking Windows directly. Each call returns an empty text, or
 * false, when the system reports failure or a fixed buffer would cut the result. The shell32 entry
 * points are looked up once through Shell() and reused. ReadRegistryText is the one registry
 * reader, shared by RegistryText and by tests that wrap this provider. SystemSources() hands out a
 * single process-wide instance, and with it the temporary-folder cache of FolderSources.
 */
#include "install/places/folder_sources_win32.h"

#include <objbase.h>

#include "core/win32/wide.h"

namespace bv {
namespace {

// GetProcAddress typed as the entry's own signature (through void*, which the compiler
// accepts as a deliberate change of function type).
template <typename Fn>
Fn Entry(HMODULE module, const char* name) {
  // A null module gives a null entry, so a failed LoadLibraryW leaves both pointers null and the
  // callers below return nothing.
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

using SHGetSpecialFolderPathWFn = BOOL(WINAPI*)(HWND, LPWSTR, int, BOOL);
using SHGetKnownFolderPathFn = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*);

// shell32 is loaded on first need, by its full path in the system folder, and kept.
// Not locked: only the main thread asks.
struct Shell32 {
  bool loaded = false;
  SHGetSpecialFolderPathWFn special_folder_path = nullptr;
  SHGetKnownFolderPathFn known_folder_path = nullptr;
};

Shell32& Shell() {
  static Shell32 shell;
  if (!shell.loaded) {
    // Set before the attempt, so a failed load is not retried. The module is not freed here, which
    // keeps the entry pointers usable.
    shell.loaded = true;
    wchar_t dir[MAX_PATH];
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    // The bare name is used only when the system folder cannot be read or fills MAX_PATH.
    String path = (n > 0 && n < MAX_PATH) ? S(dir, n) + u"\\shell32.dll" : String(u"shell32.dll");
    HMODULE module = LoadLibraryW(W(path));
    if (module) {
      shell.special_folder_path =
          Entry<SHGetSpecialFolderPathWFn>(module, "SHGetSpecialFolderPathW");
      shell.known_folder_path = Entry<SHGetKnownFolderPathFn>(module, "SHGetKnownFolderPath");
    }
  }
  return shell;
}

// The shell's published known-folder identifiers.
const GUID kFolderProgramFiles = {0x905E63B6, 0xC1BF, 0x494E, {0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A}};
const GUID kFolderProgramFilesX64 = {0x6D809377, 0x6AF0, 0x444B, {0x89, 0x57, 0xA3, 0x77, 0x3F, 0x02, 0x20, 0x0E}};
const GUID kFolderProgramFilesCommon = {0xF7F1ED05, 0x9F6D, 0x47A2, {0xAA, 0xAE, 0x29, 0xD3, 0x17, 0xC6, 0xF0, 0x66}};
const GUID kFolderProgramFilesCommonX64 = {0x6365D5A7, 0x0F0D, 0x45E5, {0x87, 0xF6, 0x0D, 0xA5, 0x6B, 0x6A, 0x4F, 0x7D}};

// Copies a view into an owned String before it goes to W, since a view may be a slice of a longer
// text with no terminator right after it.
String Terminated(StringView text) { return String(text); }

}  // namespace

String ReadRegistryText(HKEY root, StringView key, StringView value, size_t max_chars) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, W(Terminated(key)), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return {};
  // Room for the text, its terminator and a possibly missing terminator.
  String buffer(max_chars + 2, u'\0');
  DWORD type = 0;
  // A value larger than this buffer makes the query fail, which the check below turns into
  // nothing. With max_chars 64 the buffer holds 66 characters: a 64-character value plus
  // terminator is returned, while a 65-character one fits but is refused by the size check.
  DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
  LONG rc = RegQueryValueExW(k, W(Terminated(value)), nullptr, &type, reinterpret_cast<BYTE*>(W(buffer)), &bytes);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  // The byte count covers what was stored, with or without a terminator. Cutting at the first NUL
  // handles both cases and drops anything after an embedded NUL.
  buffer.resize(bytes / sizeof(char16_t));
  size_t end = buffer.find(u'\0');
  if (end != String::npos) buffer.resize(end);
  if (buffer.size() > max_chars) return {};
  return buffer;
}

String Win32FolderSources::ShellFolder(int csidl) {
  Shell32& shell = Shell();
  if (!shell.special_folder_path) return {};
  wchar_t path[MAX_PATH] = {};
  if (!shell.special_folder_path(nullptr, path, csidl, FALSE)) return {};
  return S(path);
}

String Win32FolderSources::KnownFolderPath(KnownFolder id) {
  Shell32& shell = Shell();
  if (!shell.known_folder_path) return {};
  // Starts at the plain Program Files identifier, so an enum value outside the switch still asks
  // for that folder.
  const GUID* guid = &kFolderProgramFiles;
  switch (id) {
    case KnownFolder::kProgramFiles:
      guid = &kFolderProgramFiles;
      break;
    case KnownFolder::kProgramFilesX64:
      guid = &kFolderProgramFilesX64;
      break;
    case KnownFolder::kProgramFilesCommon:
      guid = &kFolderProgramFilesCommon;
      break;
    case KnownFolder::kProgramFilesCommonX64:
      guid = &kFolderProgramFilesCommonX64;
      break;
  }
  PWSTR path = nullptr;
  HRESULT hr = shell.known_folder_path(*guid, 0, nullptr, &path);
  String out;
  if (SUCCEEDED(hr) && path) out = S(path);
  // The shell allocates the returned text with the COM allocator and expects the caller to free it
  // even when the call fails.
  if (path) CoTaskMemFree(path);
  return out;
}

String Win32FolderSources::RegistryText(RegistryRoot root, StringView key, StringView value, size_t max_chars) {
  return ReadRegistryText(root == RegistryRoot::kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, key, value,
                          max_chars);
}

String Win32FolderSources::EnvironmentValue(StringView name) {
  constexpr DWORD kLimit = 65536;
  String buffer(kLimit, u'\0');
  DWORD n = GetEnvironmentVariableW(W(Terminated(name)), W(buffer), kLimit);
  // On success the call returns the length without terminator; when the buffer is short it returns
  // the size needed including one. So any n of 65,536 or more means the value did not fit, and 0
  // covers unset and empty.
  if (n == 0 || n >= kLimit) return {};
  buffer.resize(n);
  return buffer;
}

bool Win32FolderSources::ExpandEnvironment(StringView text, size_t buffer_chars, String& result) {
  String buffer(buffer_chars + 1, u'\0');
  DWORD n = ExpandEnvironmentStringsW(W(Terminated(text)), W(buffer), static_cast<DWORD>(buffer_chars));
  // A result that did not fit is reported by its needed size; taking the cut-off part would
  // hand a shortened path or command on as if it were whole.
  if (n == 0 || n > buffer_chars) return false;
  // The slot past the system's limit guarantees that find meets a NUL, so the resize below always
  // gets a real position.
  buffer[buffer_chars] = u'\0';
  buffer.resize(buffer.find(u'\0'));
  result = buffer;
  return true;
}

String Win32FolderSources::WindowsFolder() {
  wchar_t path[MAX_PATH];
  UINT n = GetWindowsDirectoryW(path, MAX_PATH);
  // A return of MAX_PATH or more is the size the folder would need, not a length read.
  return (n == 0 || n >= MAX_PATH) ? String() : S(path, n);
}

String Win32FolderSources::SystemFolder() {
  wchar_t path[MAX_PATH];
  UINT n = GetSystemDirectoryW(path, MAX_PATH);
  return (n == 0 || n >= MAX_PATH) ? String() : S(path, n);
}

String Win32FolderSources::TempPath() {
  wchar_t path[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH, path);
  // The call is given MAX_PATH though the array has one slot more; a result above MAX_PATH is the
  // size it needed.
  return (n == 0 || n > MAX_PATH) ? String() : S(path, n);
}

String Win32FolderSources::UserName() {
  wchar_t name[256];
  DWORD n = 256;
  if (!GetUserNameW(name, &n)) return {};
  return S(name);
}

bool Win32FolderSources::FolderExists(StringView path) {
  if (path.empty()) return false;
  // The first call yields the needed size with terminator, the second the length without, which
  // the resize keeps.
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  String previous(n, u'\0');
  n = GetCurrentDirectoryW(n, W(previous));
  previous.resize(n);
  // The process-wide current directory is changed between this call and the restore.
  if (SetCurrentDirectoryW(W(Terminated(path)))) {
    SetCurrentDirectoryW(W(previous));
    return true;
  }
  return GetLastError() == ERROR_ACCESS_DENIED;
}

void Win32FolderSources::CreateFolder(StringView path) { CreateDirectoryW(W(Terminated(path)), nullptr); }

const OsVersionInfo& Win32FolderSources::Os() { return CurrentOsVersion(); }

bool Win32FolderSources::IsServerR2() { return GetSystemMetrics(SM_SERVERR2) != 0; }

String Win32FolderSources::InstallerPath() {
  constexpr DWORD kLimit = 1024;
  wchar_t path[kLimit + 1];
  DWORD n = GetModuleFileNameW(nullptr, path, kLimit);
  // A full buffer means the path was cut; a cut path names something else.
  if (n == 0 || n >= kLimit) return {};
  return S(path, n);
}

bool Win32FolderSources::IsRemoteDrive(char16_t letter) {
  char root[4] = {static_cast<char>(letter), ':', '\\', '\0'};
  return GetDriveTypeA(root) == DRIVE_REMOTE;
}

FolderSources& SystemSources() {
  // Built on the first call and kept until the process ends; C++ makes that first construction
  // thread-safe.
  static Win32FolderSources sources;
  return sources;
}

}  // namespace bv
