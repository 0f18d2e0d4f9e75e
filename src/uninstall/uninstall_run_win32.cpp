// The uninstall run: finds the product's Uninstall key, reads its settings back, loads the
// uninstall data and undoes the installation step by step. Failures of single removals go
// into the run's error text; a run with errors keeps the key and the remaining records for
// a retry.
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windows.h>
#include <msi.h>

#include <algorithm>

#include "core/codepage.h"
#include "core/error_text.h"
#include "core/fatal.h"
#include "core/text_format.h"
#include "core/text_forms.h"
#include "core/win32/system_library.h"
#include "core/win32/wide.h"
#include "install/batch/batch.h"
#include "install/batch/process.h"
#include "install/files/file_writer.h"
#include "install/files/shared_files.h"
#include "install/places/folders.h"
#include "install/places/product_folders.h"
#include "install/places/variables.h"
#include "install/records/record_context.h"
#include "install/records/uninstall_data.h"
#include "install/system/registry.h"
#include "install/run/auto_close.h"
#include "install/run/engine.h"
#include "install/run/progress.h"
#include "install/run/run_options.h"
#include "install/run/run_state.h"
#include "install/run/settings.h"
#include "net/notification.h"
#include "ui/background_window.h"
#include "ui/message_box.h"
#include "ui/wizard.h"
#include "uninstall/firewall_removal.h"
#include "uninstall/removal.h"
#include "uninstall/removal_rules.h"
#include "uninstall/restart_request.h"
#include "uninstall/support_offer.h"
#include "uninstall/uninstall_plan.h"
#include "uninstall/uninstall_run.h"

namespace bv {

namespace {

// Prefix of the product's Uninstall key under HKEY_LOCAL_MACHINE; the product name is appended to
// it. FindProduct opens that key, and the final deletion removes it, both in the 32-bit view
// (KEY_WOW64_32KEY).
constexpr wchar_t kUninstallRoot[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

namespace flag {
// Bits of the ProductFlags value, which ReadProductSettings reads from the key as decimal text;
// each bit is tested with & against Settings().product_flags.
constexpr uint64_t kAutomatic = 0x200;
constexpr uint64_t kRemoveInstallFolder = 0x400;
constexpr uint64_t kRemovePathEntry = 0x1000;
constexpr uint64_t kAskSharedFiles = 0x20000;
constexpr uint64_t kBatch1Mode = 0x4000000;
constexpr uint64_t kBatch2Mode = 0x8000000;
constexpr uint64_t kNoBackground = 0x20000000;
constexpr uint64_t kRegistry64 = 0x0000000100000000ull;
constexpr uint64_t kOfferRestart = 0x0000200000000000ull;
constexpr uint64_t kNoFileNames = 0x0002000000000000ull;
constexpr uint64_t kCloseProgressFirst = 0x0008000000000000ull;
constexpr uint64_t kKeepInstallLog = 0x0040000000000000ull;
// Tested against Settings().product_flags2, the separate ProductFlags2 value, not against
// product_flags.
constexpr uint32_t kCompletionMessage = 0x40000;  // second word
}  // namespace flag

// State shared by every step of one run, reached through State(). key is the open Uninstall key;
// step 28 closes it and sets it to null, so the close at the end of RunUninstall is skipped.
// automatic means no questions are asked. redirection holds the token from turning off WOW64
// file-system redirection, and redirection_off is true only when that call was made, so the revert
// happens only then.
struct UninstallState {
  HKEY key = nullptr;
  String name;
  String product;
  String install_folder;
  bool automatic = false;
  String notify_url;
  PVOID redirection = nullptr;
  bool redirection_off = false;
};

// A function-local static, created on first use; every step of the run sees the same object.
UninstallState& State() {
  static UninstallState state;
  return state;
}

// Set from the state's notify_url only at the end of a run that finished without errors. After a
// failed run, UninstallNotifyUrl keeps returning the earlier value, which starts out empty.
String g_notify_url;

// ---- the key ---------------------------------------------------------------------------

String ReadText(HKEY key, const wchar_t* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
  // The size is in bytes, and size / 2 + 1 leaves room for a terminator the stored data may lack.
  // Example: "abc" stored with its terminator is 8 bytes, so the buffer is 5 units; after the read
  // it is resized to 4 and the trailing null is popped, giving "abc". Stored without a terminator
  // it is 6 bytes, resized to 3.
  String value(size / 2 + 1, u'\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(W(value)), &size) != ERROR_SUCCESS)
    return {};
  value.resize(size / 2);
  while (!value.empty() && value.back() == u'\0') value.pop_back();
  return value;
}

// Values the installation wrote as 8-bit text, read back as the same bytes.
std::string ReadText8(HKEY key, const char* name) {
  // The ANSI counterpart of ReadText: the size is already a character count, and the bytes come
  // back as stored. Callers convert them with FromCodePage(..., AnsiCodePage()) where they need
  // wide text.
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
  std::string value(size + 1, '\0');
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value[0]), &size) != ERROR_SUCCESS)
    return {};
  value.resize(size);
  while (!value.empty() && value.back() == '\0') value.pop_back();
  return value;
}

// Any read failure, including data larger than 4 bytes, and any type other than REG_DWORD give the
// fallback, so callers can pass a default for absent values.
DWORD ReadDword(HKEY key, const wchar_t* name, DWORD fallback) {
  DWORD value = 0, size = sizeof value, type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return fallback;
  return value;
}

// Parses only the leading decimal digits and stops at the first other character. "1536x" gives
// 1536, while an empty value or "x1" gives 0, which is all flags clear.
uint64_t ReadDecimal(HKEY key, const char* name) {
  std::string text = ReadText8(key, name);
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

// Looks up the localized string by id; when it is empty, the built-in English text is used
// instead.
String Text(int id, const char16_t* fallback) {
  String s = LocalizedString(id);
  return s.empty() ? String(fallback) : s;
}

// ---- registry removal ------------------------------------------------------------------

HKEY RootHandle(RecordRoot root) {
  switch (root) {
    case RecordRoot::kLocalMachine: return HKEY_LOCAL_MACHINE;
    case RecordRoot::kCurrentUser: return HKEY_CURRENT_USER;
    case RecordRoot::kClassesRoot: return HKEY_CLASSES_ROOT;
    case RecordRoot::kUsers: return HKEY_USERS;
    case RecordRoot::kCurrentConfig: return HKEY_CURRENT_CONFIG;
    default: return nullptr;
  }
}

// Every user's hive: the profiles the system lists, and ".DEFAULT".
std::vector<String> UserHives() {
  // The hive names are the subkey names of ProfileList, read in the 64-bit view. Names ending in
  // "_Classes" are skipped.
  std::vector<String> hives;
  HKEY list = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
                    KEY_READ | KEY_WOW64_64KEY, &list) == ERROR_SUCCESS) {
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
      DWORD n = 256;
      if (RegEnumKeyExW(list, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      String sid = S(name, n);
      if (sid.size() >= 8 && sid.compare(sid.size() - 8, 8, u"_Classes") == 0) continue;
      hives.push_back(sid);
    }
    RegCloseKey(list);
  }
  // Appended even when ProfileList cannot be opened, so the list always has at least this one
  // entry.
  hives.push_back(u".DEFAULT");
  return hives;
}

// Calls `action` with the root and key path of `path` (once per user hive for "\HKAU\").
template <typename Action>
void ForEachTarget(const RegistryPath& path, Action action) {
  // For kAllUsers the action runs once per hive under HKEY_USERS, with the hive name put in front
  // of the key path (for example ".DEFAULT\Software\X"). For other roots it runs once, and for an
  // unmapped root it does not run at all.
  if (path.root == RecordRoot::kAllUsers) {
    for (const String& hive : UserHives()) action(HKEY_USERS, JoinPath(hive, path.key));
  } else if (HKEY root = RootHandle(path.root)) {
    action(root, path.key);
  }
}

// Gives false when the key cannot be opened or queried. A missing key therefore does not count as
// empty, and DeleteKeyIfEmpty leaves it alone.
bool KeyIsEmpty(HKEY root, const String& path, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, W(path), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  DWORD subkeys = 0, values = 0;
  LONG rc = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

// Clears all subkeys and values of the opened key with RegDeleteTreeW, then deletes the now-empty
// key through its parent in the same view. The empty-path guard matters because an empty path
// would open the root itself and clear it. A key that cannot be opened with full access is left
// untouched, and no error is reported.
void DeleteKeyTree(HKEY root, const String& path, REGSAM view) {
  if (path.empty()) return;  // never a root
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, W(path), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS) return;
  RegDeleteTreeW(key, nullptr);
  RegCloseKey(key);
  RegDeleteKeyExW(root, W(path), view, 0);
}

// An empty name becomes nullptr, which deletes the key's default (unnamed) value.
void DeleteValue(HKEY root, const String& path, const String& name, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, W(path), 0, KEY_SET_VALUE | view, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, name.empty() ? nullptr : W(name));
  RegCloseKey(key);
}

// Deletes the key only when it exists and has neither subkeys nor values; the registry deletion
// steps call it to clean up behind themselves.
void DeleteKeyIfEmpty(HKEY root, const String& path, REGSAM view) {
  if (!path.empty() && KeyIsEmpty(root, path, view)) RegDeleteKeyExW(root, W(path), view, 0);
}

// The registry view for the product's own items: 64-bit when kRegistry64 is set, 32-bit otherwise.
REGSAM ProductView() { return (Settings().product_flags & flag::kRegistry64) ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

// ---- the steps -------------------------------------------------------------------------

void ShowError(const String& text) { ShowMessage(text, ErrorCaption(), MessageIcon::kError); }

// Step 1: the key, open for reading and writing. Null after the message.
HKEY FindProduct(const String& name) {
  // The key is opened for writing because later steps delete values from it (ProductFonts,
  // SharedFiles, ProductRegistry and the batches). When that open fails, a second open with
  // query-only access chooses the message. If that succeeds, the key exists but is not writable.
  // If either open was denied, the message asks for administrator rights. Otherwise the product is
  // reported as not installed.
  String path = S(kUninstallRoot) + name;
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(path), 0, KEY_READ | KEY_WRITE | KEY_WOW64_32KEY, &key);
  if (rc == ERROR_SUCCESS) return key;
  HKEY probe = nullptr;
  LONG exists = RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(path), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &probe);
  if (exists == ERROR_SUCCESS) {
    RegCloseKey(probe);
    ShowError(u"Unable to access the uninstall information for:\r\n" + name +
              u"\r\n\r\nThe uninstallation cannot be performed.");
  } else if (exists == ERROR_ACCESS_DENIED || rc == ERROR_ACCESS_DENIED) {
    ShowError(u"Permission denied.  Please run the uninstaller with administrator rights.");
  } else {
    ShowError(u"No product named '" + name + u"' is installed.");
  }
  return nullptr;
}

// The uninstall notification reports the version and Session of the installation that is
// removed, not this process's own.
void UseStoredNotificationFacts(HKEY key) {
  // A Session value that is missing or not REG_QWORD is reported as 0.
  uint64_t session = 0;
  DWORD size = sizeof session, type = 0;
  if (RegQueryValueExW(key, L"Session", nullptr, &type, reinterpret_cast<BYTE*>(&session), &size) != ERROR_SUCCESS ||
      type != REG_QWORD)
    session = 0;
  // Reads display_version from the settings, so it must run after DisplayVersion has been read;
  // ReadProductSettings calls it only after that point.
  SetNotificationProduct(Settings().display_version, session);
}

String CorruptKeyMessage(const String& product) {
  return u"The uninstall information for " + product + u" is corrupt.\r\n\r\nThe uninstallation cannot be performed.";
}

// Step 2: the settings the run needs, back from the key. False after the message.
bool ReadProductSettings(HKEY key, const String& name) {
  UninstallState& st = State();
  InstallSettings& s = Settings();
  String display = ReadText(key, L"DisplayName");
  // The product name falls back to the key name when DisplayName is missing or empty.
  st.product = display.empty() ? name : display;
  s.product_name = st.product;
  st.install_folder = WithoutTrailingSeparator(ReadText(key, L"InstallLocation"));
  if (st.install_folder.empty()) {
    ShowError(CorruptKeyMessage(st.product));
    return false;
  }
  s.uninstall_subdir = ReadText(key, L"UninstallSubdir");
  // A key that points at a folder of the system, or a sub-folder that leaves the
  // installation folder, is not what our installation wrote.
  String refusal = FolderRemovalRefusal(st.install_folder, GuardedFolders());
  // The uninstaller subfolder is checked only when the installation folder itself passed, so only
  // the first refusal is shown.
  if (refusal.empty() && !IsSafeSubfolder(s.uninstall_subdir)) refusal = u"the uninstaller folder leaves it";
  if (!refusal.empty()) {
    ShowError(CorruptKeyMessage(st.product) + u"\r\n\r\nInstallation folder: " + st.install_folder + u" (" + refusal +
              u")");
    return false;
  }
  s.product_flags = ReadDecimal(key, "ProductFlags");
  s.product_flags2 = static_cast<uint32_t>(ReadDecimal(key, "ProductFlags2"));
  s.bitness = static_cast<uint8_t>(ReadDword(key, L"Bitness", 0));
  s.dialog_font = ReadText(key, L"DialogFont");
  s.display_title = ReadText(key, L"DisplayTitle");
  s.taskbar_text = ReadText(key, L"TaskbarText");
  if (s.taskbar_text.empty()) s.taskbar_text = u"Setup";
  s.title_font = ReadText(key, L"TitleFont");
  s.copyright_text = ReadText(key, L"CopyrightText");
  s.display_version = ReadText(key, L"DisplayVersion");
  s.add_to_path_subfolder = ReadText(key, L"AddToPathSubfolder");
  // When UninstallFonts is absent the mode defaults to 2, under which RemoveFonts removes every
  // recorded font without asking.
  s.uninstall_fonts = ReadDword(key, L"UninstallFonts", 2);
  s.shortcut_mode = static_cast<uint8_t>(ReadDword(key, L"ShortcutMode", 0));
  s.desktop_folder = ReadText(key, L"DesktopFolder");
  // NotifyURL was written as 8-bit text and is converted with the ANSI code page.
  st.notify_url = FromCodePage(ReadText8(key, "NotifyURL"), AnsiCodePage());
  UseStoredNotificationFacts(key);
  // The run is automatic when the options ask for automatic or silent operation, or when the
  // product flags carry kAutomatic.
  st.automatic = Options().automatic || Options().silent || (s.product_flags & flag::kAutomatic);

  RecordContext& r = Records();
  r.product_name = st.product;
  r.product_version = s.display_version;
  r.install_folder = st.install_folder;
  r.uninstall_subdir = s.uninstall_subdir;
  // A pointer into the settings, not a copy, so the records keep seeing the current product_flags.
  r.product_flags = &s.product_flags;
  // What %InstallDir% and its kin stand for in the texts of the records.
  RunState& run = CurrentRun();
  run.install_folder = st.install_folder;
  run.uninstall_folder = UninstallerFolder();
  run.shared_folder = ReadText(key, L"SharedPath");
  run.start_menu_folder = ReadText(key, L"ProductStartMenu");

  // Only when Bitness is 1 and the process runs under WOW64, file-system redirection is turned off
  // for the rest of the run, and the token is kept for the revert at the end of RunUninstall. If
  // the entry point is missing, redirection stays on. If the call fails, the run stops through
  // Fatal.
  if (s.bitness == 1) {
    using Disable = BOOL(WINAPI*)(PVOID*);
    auto disable = SystemProc<Disable>(L"kernel32.dll", "Wow64DisableWow64FsRedirection");
    BOOL wow = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow);
    if (wow && disable) {
      if (!disable(&st.redirection)) Fatal(u"Wow64DisableWow64FsRedirection() failed");
      st.redirection_off = true;
    }
  }
  return true;
}

// Waits for the status hold time between steps, but only in interactive runs.
void Hold() {
  if (!State().automatic) HonourStatusHoldTime();
}

// Step 11: file associations back to what they were before the installation.
void RestoreAssociations() {
  // The backup value's name is "<product> Backup". For extension ".abc", ProgId "Foo.Doc" and verb
  // "open", the keys are walked from the deepest to the outermost: Foo.Doc\shell\open\command,
  // Foo.Doc\shell\open, Foo.Doc\shell, then Foo.Doc\DefaultIcon when an icon was recorded, then
  // Foo.Doc and .abc. Children are therefore handled before their parents are checked for
  // emptiness.
  const String backup = State().product + u" Backup";
  for (const AssociationRecord& a : UninstallSections().associations) {
    if (a.extension.empty() || a.prog_id.empty()) continue;
    String ext = FromCodePage(a.extension, AnsiCodePage());
    String prog = FromCodePage(a.prog_id, AnsiCodePage());
    String verb = FromCodePage(a.verb, AnsiCodePage());
    String shell = prog + u"\\shell";
    String verb_key = shell + u"\\" + verb;
    std::vector<String> keys = {verb_key + u"\\command", verb_key, shell};
    if (!a.icon.empty()) keys.push_back(prog + u"\\DefaultIcon");
    keys.push_back(prog);
    keys.push_back(ext);
    for (const String& path : keys) {
      HKEY key = nullptr;
      if (RegOpenKeyExW(HKEY_CLASSES_ROOT, W(path), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) continue;
      String saved = ReadText(key, W(backup));
      DWORD type = 0;
      // Whether the backup exists is checked separately, because ReadText returns empty text both
      // for a missing value and for a backup of empty text. The backup becomes the default value
      // again; without a backup, the default value is deleted.
      if (RegQueryValueExW(key, W(backup), nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS) {
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(saved.c_str()),
                       static_cast<DWORD>((saved.size() + 1) * 2));
        RegDeleteValueW(key, W(backup));
      } else {
        RegDeleteValueW(key, nullptr);
      }
      RegCloseKey(key);
      DeleteKeyIfEmpty(HKEY_CLASSES_ROOT, path, 0);
    }
    // Only an "open" association also takes the ProgId out of the extension's OpenWithProgids list
    // and drops that list, and then the extension key, when they are left empty.
    if (a.verb == "open") {
      String open_with = ext + u"\\OpenWithProgids";
      DeleteValue(HKEY_CLASSES_ROOT, open_with, prog, 0);
      DeleteKeyIfEmpty(HKEY_CLASSES_ROOT, open_with, 0);
      DeleteKeyIfEmpty(HKEY_CLASSES_ROOT, ext, 0);
    }
  }
  // A single shell notification after all associations, so Explorer reloads them once.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

// Step 12: fonts by the removal mode.
void RemoveFonts(HKEY key) {
  // Mode 2 removes all recorded fonts. Mode 1 asks for each font, or removes all in an automatic
  // run. Any other mode keeps them all. Answering Yes to All sets the mode to 2 for the remaining
  // fonts.
  std::vector<FontEntry> fonts = ParseFontList(ReadText8(key, "ProductFonts"));
  if (fonts.empty()) return;
  DWORD mode = Settings().uninstall_fonts;
  std::vector<FontEntry> staying;
  bool any_removed = false;
  for (const FontEntry& f : fonts) {
    bool remove = mode == 2;
    if (mode == 1) {
      if (State().automatic) {
        remove = true;
      } else {
        String text = FormatOneString(Text(56, u"Remove the font \"%s\"?"), FromCodePage(f.display_name, AnsiCodePage()));
        int answer = ShowMessage(text, Text(57, u"Remove Font"), MB_YESNO | MB_ICONQUESTION | kBoxYesToAll);
        remove = answer == IDYES || answer == kAnswerYesToAll;
        if (answer == kAnswerYesToAll) mode = 2;
      }
    }
    if (!remove) {
      staying.push_back(f);
      continue;
    }
    String file = JoinPath(FontsFolder(), FromCodePage(f.file_name, AnsiCodePage()));
    HKEY fonts_key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0,
                      KEY_SET_VALUE, &fonts_key) == ERROR_SUCCESS) {
      RegDeleteValueA(fonts_key, f.display_name.c_str());
      RegCloseKey(fonts_key);
    }
    RemoveFontResourceW(W(file));
    // Each removed font loses its entry under the system Fonts key and its font resource, and its
    // file is deleted. If the file cannot be deleted now, it is deleted at restart, and a missing
    // file counts as removed.
    DeleteFileWithOptions(file, kDeleteAtRestartIfFails | kDeleteMissingIsSuccess);
    any_removed = true;
  }
  // Only the fonts that stayed are written back to ProductFonts; when none stay, the value is
  // deleted. A later run therefore offers only those fonts.
  std::string rest = ComposeFontList(staying);
  if (rest.empty()) RegDeleteValueW(key, L"ProductFonts");
  else RegSetValueExA(key, "ProductFonts", 0, REG_SZ, reinterpret_cast<const BYTE*>(rest.c_str()),
                      static_cast<DWORD>(rest.size() + 1));
  // WM_FONTCHANGE is broadcast only when a font went, with a one-second timeout so a hung window
  // cannot stall the run.
  if (any_removed) SendMessageTimeoutW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 1000, nullptr);
}

// Step 14: shared-file counts; files no longer counted are unregistered and deleted.
void ReleaseSharedFiles(HKEY key) {
  // Each entry lowers its SharedDLLs count by one. Example: a count of 2 becomes 1 and the file
  // stays; a count of 1 becomes 0, the count value is deleted, and the file is unregistered and
  // deleted. A file with no count, or a count of 0, is handled like one whose count just reached
  // zero.
  std::string record = ReadText8(key, "SharedFiles");
  if (record.empty()) return;
  HKEY dlls = nullptr;
  // When SharedDLLs cannot be opened, the run records an error and keeps SharedFiles in the key
  // for a retry.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0, 0x2000F,
                    &dlls) != ERROR_SUCCESS) {
    AppendErrorText(u"REGISTRY ERROR:  Unable to adjust shared file reference counts.\r\n\r\n");
    return;
  }
  for (const SharedEntry& e : ParseSharedRecord(record)) {
    DWORD count = 0, size = sizeof count, type = 0;
    bool counted = RegQueryValueExW(dlls, W(e.path), nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) ==
                       ERROR_SUCCESS &&
                   type == REG_DWORD && count > 0;
    if (counted) {
      --count;
      if (count == 0) RegDeleteValueW(dlls, W(e.path));
      else RegSetValueExW(dlls, W(e.path), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
      if (count > 0) continue;
    }
    // kSharedKeep releases the count but never removes the file.
    if (e.suffix == kSharedKeep) continue;
    if (e.suffix == kSharedComServer) {
      uint32_t code = RunProcess(u"regsvr32.exe /s /u \"" + e.path + u"\"", kProcessWait | kProcessHidden, {});
      // When regsvr32 could not be started, the library is loaded and its DllUnregisterServer is
      // called directly, if it exports one.
      if (code == kProcessNotStarted) {
        if (HMODULE dll = LoadLibraryExW(W(e.path), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
          using Unregister = HRESULT(WINAPI*)();
          if (auto fn = reinterpret_cast<Unregister>(reinterpret_cast<void*>(GetProcAddress(dll, "DllUnregisterServer"))))
            fn();
          FreeLibrary(dll);
        }
      }
    } else if (e.suffix == kSharedTypeLib) {
      ITypeLib* lib = nullptr;
      // The type library is loaded with REGKIND_NONE, so loading does not register it, and it is
      // then unregistered by the GUID, version, locale and system kind from its attributes.
      if (SUCCEEDED(LoadTypeLibEx(W(e.path), REGKIND_NONE, &lib))) {
        TLIBATTR* attr = nullptr;
        if (SUCCEEDED(lib->GetLibAttr(&attr))) {
          UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
          lib->ReleaseTLibAttr(attr);
        }
        lib->Release();
      }
    }
    if (GetFileAttributesW(W(e.path)) == INVALID_FILE_ATTRIBUTES) continue;
    // With kAskSharedFiles in an interactive run, answering No keeps the file; its count was
    // already lowered.
    if ((Settings().product_flags & flag::kAskSharedFiles) && !State().automatic &&
        !AskYesNo(FormatOneString(Text(59, u"Remove the shared file\r\n%s?"), e.path), Text(35, u"Remove Shared File")))
      continue;
    if (!DeleteFileWithOptions(e.path, kDeleteMissingIsSuccess))
      AppendErrorText(Text(58, u"Could not remove") + u" " + e.path + u"\r\n");
  }
  RegCloseKey(dlls);
  // Deleted once every entry has been processed, even when some deletions failed, so a retry does
  // not lower the counts a second time.
  RegDeleteValueW(key, L"SharedFiles");
}

// Step 16: Windows Installer packages the product asked to remove with it.
std::vector<std::string> RemovePackages() {
  // Each line that parses gives a package path and a UI level. The removal runs with REMOVE=ALL
  // and REBOOT=R. Success, success with a reboot needed, and an unknown product all count as done.
  // Any other code adds error text, and its line is returned for the rewrite. Lines that do not
  // parse are skipped and not returned.
  std::vector<std::string> failed;
  const std::vector<std::string>& lines = UninstallSections().msi_lines;
  if (lines.empty()) return failed;
  using SetUi = INSTALLUILEVEL(WINAPI*)(INSTALLUILEVEL, HWND*);
  using Install = UINT(WINAPI*)(LPCWSTR, LPCWSTR);
  auto set_ui = SystemProc<SetUi>(L"msi.dll", "MsiSetInternalUI");
  auto install = SystemProc<Install>(L"msi.dll", "MsiInstallProductW");
  for (const std::string& line : lines) {
    String path;
    int level = 0;
    if (!ParseMsiLine(line, path, level)) continue;
    UINT rc = ERROR_CALL_NOT_IMPLEMENTED;
    // Without both msi.dll entry points, rc stays ERROR_CALL_NOT_IMPLEMENTED, so every parsed line
    // is reported as failed.
    if (set_ui && install) {
      set_ui(static_cast<INSTALLUILEVEL>(level), nullptr);
      rc = install(W(path), L"REMOVE=ALL REBOOT=R");
    }
    if (rc != ERROR_SUCCESS && rc != ERROR_SUCCESS_REBOOT_REQUIRED && rc != ERROR_UNKNOWN_PRODUCT) {
      AppendErrorText(FormatWide(u"Failed to uninstall %s, code %d: %s\r\n", path.c_str(), static_cast<int>(rc),
                                 SystemErrorText(rc).c_str()));
      failed.push_back(line);
    }
  }
  return failed;
}

// Steps 17 to 20: recorded files, registry items and folders; then the rewrite.
void RemoveRecordedItems(const std::vector<std::string>& failed_packages) {
  // Taken by value before ClearUninstallList, so the loop works on its own copy of the lines.
  const std::vector<std::string> body = UninstallSections().body;
  ClearUninstallList();
  std::vector<String> folders;
  std::vector<std::string> remaining;
  std::vector<String> deleted;
  const bool show_names = !(Settings().product_flags & flag::kNoFileNames);
  // A package whose removal failed keeps its file: the retry removes it from that file.
  std::vector<String> kept_packages;
  for (const std::string& line : failed_packages) {
    String package;
    int level = 0;
    if (ParseMsiLine(line, package, level)) kept_packages.push_back(package);
  }
  size_t done = 0;
  for (const std::string& line : body) {
    ++done;
    if (line.empty()) continue;
    // The first character gives the line's kind. '~' is a folder, collected for later. '!' is a
    // registry value in UTF-8. '^' is a key tree and '*' is a key tree in the 64-bit view, both in
    // ANSI. Any other line is a file path. Registry lines never go into remaining, so the rewrite
    // drops them whatever the outcome.
    char kind = line[0];
    if (kind == '~') {
      folders.push_back(DecodePath(line.substr(1)));
      continue;
    }
    if (kind == '!') {
      RegistryPath key;
      String value;
      if (ParseRegistryValueLine(FromUtf8(line.substr(1)), key, value))
        ForEachTarget(key, [&](HKEY root, const String& path) { DeleteValue(root, path, value, 0); });
      continue;
    }
    if (kind == '^' || kind == '*') {
      RegistryPath key = ParseRegistryPath(FromCodePage(line.substr(1), AnsiCodePage()));
      REGSAM view = kind == '*' ? KEY_WOW64_64KEY : 0;
      ForEachTarget(key, [&](HKEY root, const String& path) { DeleteKeyTree(root, path, view); });
      continue;
    }
    String path = DecodePath(line);
    if (show_names) SetStatus(path);
    SetProgress(11 + static_cast<int>(done * 81 / std::max<size_t>(body.size(), 1)));
    DWORD attributes = GetFileAttributesW(W(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) continue;  // a file line never removes a folder
    // Paths are compared case-insensitively. The file of a failed package stays on disk, and its
    // line stays in the data.
    if (std::any_of(kept_packages.begin(), kept_packages.end(),
                    [&path](const String& p) { return lstrcmpiW(W(p), W(path)) == 0; })) {
      remaining.push_back(line);
      continue;
    }
    // Files that were deleted are collected for CleanPendingRenames. A failure adds error text and
    // keeps the line for the retry.
    if (DeleteFileWithOptions(path, kDeleteRefuseFolder)) {
      deleted.push_back(path);
    } else {
      AppendErrorText(Text(58, u"Could not remove") + u" " + path + u"\r\n");
      remaining.push_back(line);
    }
  }
  SetProgress(92);
  CleanPendingRenames(deleted, false);
  ApplyConditionalDeletes(false);
  SetProgress(93);

  // Folders are handled only after every file line, so they can be empty by then.
  // RemoveFolderChain gets the installation folder, all recorded folders and the guarded folders
  // as its bounds.
  std::vector<String> guarded = GuardedFolders();
  for (const String& folder : folders)  // created above the installation folder: removed after it
    if (IsInsideFolder(State().install_folder, folder) && FolderRemovalRefusal(folder, guarded).empty())
      AddSelfDeletionParent(folder);
  for (const String& folder : FolderChainOrder(folders))
    RemoveFolderChain(folder, State().install_folder, folders, guarded, [](const String& f) { return RemoveFolder(f); });
  // A retry must find the folders that are still there, or it leaves them behind empty.
  if (!ErrorText().empty())
    for (const std::string& line : body)
      if (!line.empty() && line[0] == '~' && GetFileAttributesW(W(DecodePath(line.substr(1)))) != INVALID_FILE_ATTRIBUTES)
        remaining.push_back(line);

  // The rewritten data holds only the lines still to do, together with the failed packages.
  RewriteUninstallData(remaining, failed_packages);
}

// Step 21: the product's start-menu folder and its empty parents inside the programs menu.
void RemoveStartMenuFolder(HKEY key) {
  // Starting at the product's folder in the programs menu, it climbs at most 20 levels. It stops
  // at the first folder that is refused, cannot be removed (for example because it still has
  // entries), or is no longer inside the programs menu.
  String menu = ReadText(key, L"ProductStartMenu");
  if (menu.empty()) return;
  String programs = ProgramsMenuFolder();
  if (programs.empty()) return;
  String folder = JoinPath(programs, menu);
  std::vector<String> guarded = GuardedFolders();
  for (int level = 0; level < 20 && IsInsideFolder(folder, programs); ++level) {
    if (!FolderRemovalRefusal(folder, guarded).empty() || !RemoveFolder(folder)) break;
    folder = ParentFolder(folder);
  }
}

// Step 22: the product's own registry key, in the machine's and every user's hive.
void RemoveProductRegistryKey(HKEY key) {
  // Backslashes are trimmed from both ends, so "\Vendor\Product\" becomes "Vendor\Product". An
  // empty name means nothing was registered.
  String name = ReadText(key, L"ProductRegistry");
  while (!name.empty() && name.back() == u'\\') name.pop_back();
  while (!name.empty() && name.front() == u'\\') name.erase(0, 1);
  if (name.empty()) return;
  String refusal = ProductRegistryRefusal(name);
  if (!refusal.empty()) {
    // A refused name is reported in the error text and the value stays in the key.
    AppendErrorText(u"The registry key Software\\" + name + u" was not removed: it is " + refusal + u".\r\n");
    return;
  }
  REGSAM view = ProductView();
  // Deletes Software\<name> under the base in the product's view, then each empty parent while it
  // still lies inside the base's Software key. Example: Software\Vendor\Product goes, then
  // Software\Vendor goes if it is left empty. The lambda runs once for the machine and once per
  // user hive.
  auto remove = [view, &name](HKEY root, const String& base) {
    String path = JoinPath(base, u"Software\\" + name);
    DeleteKeyTree(root, path, view);
    for (String parent = ParentFolder(path); !parent.empty() && IsInsideFolder(parent, JoinPath(base, u"Software"));
         parent = ParentFolder(parent))
      DeleteKeyIfEmpty(root, parent, view);
  };
  remove(HKEY_LOCAL_MACHINE, u"");
  for (const String& hive : UserHives()) remove(HKEY_USERS, hive);
  RegDeleteValueW(key, L"ProductRegistry");
}

// Step 23: keys and values that the registry definitions created.
void RemoveRegistryDefinitions() {
  // Lines are split on '\n', and trailing '\r' and spaces are trimmed. A single CSV field is a
  // key, removed only if it is empty. A five-field line whose fifth field is 2, 3, 5 or 7 has its
  // value deleted. Every other line is ignored.
  const std::string& text = UninstallSections().registry2;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find('\n', i);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(i, end - i);
    i = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> fields = ReadCsvLine(line);
    if (fields.size() == 1) {
      RegistryPath key = ParseRegistryPath(FromUtf8(fields[0]));
      ForEachTarget(key, [](HKEY root, const String& path) { DeleteKeyIfEmpty(root, path, ProductView()); });
    } else if (fields.size() == 5 && (fields[4] == "2" || fields[4] == "3" || fields[4] == "5" || fields[4] == "7")) {
      RegistryPath key = ParseRegistryPath(FromUtf8(fields[0]));
      String value = FromUtf8(fields[1]);
      ForEachTarget(key, [&value](HKEY root, const String& path) { DeleteValue(root, path, value, ProductView()); });
    }
  }
}

// Step 25: driver packages.
void RemoveDriverPackages() {
  const std::vector<std::string>& lines = UninstallSections().inf_lines;
  if (lines.empty()) return;
  using UninstallInf = BOOL(WINAPI*)(PCWSTR, DWORD, PVOID);
  auto uninstall = SystemProc<UninstallInf>(L"setupapi.dll", "SetupUninstallOEMInfW");
  if (!uninstall) return;
  for (const std::string& line : lines) {
    String name = FileNameOf(DecodePath(line));
    // SetupUninstallOEMInfW takes the INF's file name, not a full path, hence FileNameOf. Its
    // result is not checked and no error text is added.
    if (!name.empty()) uninstall(W(name), 0x1 /* SUOI_FORCEDELETE */, nullptr);
  }
}

// Step 26: the installation folder as a whole, when the product asks for it. Only the
// folder of our own uninstall data, and never a folder of the system.
void RemoveInstallationFolder() {
  // Refuses to remove the folder when the uninstall data file is no longer there, and records the
  // reason in the error text.
  if (GetFileAttributesW(W(UninstallDataPath())) == INVALID_FILE_ATTRIBUTES) {
    AppendErrorText(u"The installation folder " + State().install_folder +
                    u" was not removed: it no longer holds the uninstall information.\r\n");
    return;
  }
  String refusal;
  String folder = State().install_folder;
  if (!FolderRemovalRefusal(folder, GuardedFolders()).empty()) {
    AppendErrorText(u"The installation folder " + folder + u" was not removed: it is " +
                    FolderRemovalRefusal(folder, GuardedFolders()) + u".\r\n");
    return;
  }
  // Whatever could not go (the running uninstaller among it) stays for the self-deletion.
  DeleteFolderTree(folder, &refusal);
}

// Step 28: the PATH entry, found as the installation added it (a relative folder below the
// installation folder); only that item goes, the others and the value's type stay.
void RemovePathEntry() {
  // The subfolder is expanded and, when relative, joined to the installation folder. Example:
  // "bin" under C:\Prog\App becomes C:\Prog\App\bin, matched without a trailing separator.
  String folder = Settings().add_to_path_subfolder;
  if (folder.empty()) return;  // the installation added nothing
  ExpandVariables(folder);
  if (!IsAbsolutePath(folder)) folder = JoinPath(State().install_folder, folder);
  RemovePathFolder(WithoutTrailingSeparator(folder));
}

void RunUninstallBatch(HKEY key, const char* value, const wchar_t* wide_value, uint64_t mode_flag) {
  // The batch text is read as 8-bit from the key, and the product flag chooses the batch mode. The
  // value is deleted after the run, so a retry finds it empty and does not run it again.
  std::string text = ReadText8(key, value);
  if (text.empty()) return;
  RunBatch(text, nullptr, (Settings().product_flags & mode_flag) != 0);  // untitled: its output stays its own
  RegDeleteValueW(key, wide_value);
}

}  // namespace

// The numbered steps run in this order. A false return means the run stopped after a message, or
// ended with errors that were recorded. ExitRun leaves when the user declines or cancels.
bool RunUninstall(const String& name) {
  UninstallState& st = State();
  st.name = name;
  // Cleared first, so every later ErrorText().empty() check is about this run alone.
  ErrorText().clear();

  HKEY key = FindProduct(name);                                       // 1
  if (!key) return false;
  st.key = key;
  if (!ReadProductSettings(key, name)) return false;                  // 2
  InstallSettings& s = Settings();
  if (!(s.product_flags & flag::kNoBackground) && !Options().silent)  // 3
    CreateBackgroundWindow();

  int status = 0;                                                     // 4
  if (!LoadUninstallData(status)) {
    ShowError(UninstallDataLoadFailureText(st.product, UninstallDataPath(), status));
    return false;
  }
  const std::vector<AutoCloseRule> rules = UninstallSections().auto_close;
  // A first pass over the auto-close rules whose result is ignored. In step 8, a failure cancels
  // the run.
  CloseMatchingWindows(rules, 2, false);                              // 5

  if (!st.automatic &&                                                // 6
      !AskYesNo(Text(53, u"Do you want to remove this product from your computer?"), Text(55, u"Uninstall")))
    ExitRun(1);

  // When OfferSupport returns true, the run ends here without removing anything.
  if (!st.automatic && OfferSupport(FromCodePage(ReadText8(key, "SupportOffer"), AnsiCodePage())))  // 7
    return false;

  if (!CloseMatchingWindows(rules, 4, false)) {                       // 8
    // The cancel notification goes to the abort address, not to the uninstall notification
    // address.
    SendNotification(Settings().abort_notify_url);  // the cancel notification
    if (!st.automatic)
      ShowMessage(Text(101, u"The uninstallation was cancelled."), Text(111, u"Uninstall"), MessageIcon::kWarning);
    ExitRun(1);
  }

  if (!Options().silent) OpenProgressWindow();                        // 9
  // Kept for step 27.
  String shared_path = ReadText(key, L"SharedPath");

  RunUninstallBatch(key, "UninstallBatch1", L"UninstallBatch1", flag::kBatch1Mode);  // 10
  SetStatusString(70);
  SetProgress(1);

  if (!UninstallSections().associations.empty()) RestoreAssociations();  // 11

  SetStatusString(67);                                                // 12
  SetProgress(3);
  RemoveFonts(key);
  Hold();

  SetStatusString(68);                                                // 13
  SetProgress(5);
  if (!(s.product_flags & flag::kKeepInstallLog))
    DeleteFileWithOptions(JoinPath(UninstallerFolder(), u"Install.log"), kDeleteMissingIsSuccess);

  ReleaseSharedFiles(key);                                            // 14

  // Pinned shortcuts are unpinned through the shell verb before step 17 deletes the recorded
  // files, while the shortcuts still exist.
  for (const std::string& line : UninstallSections().body)           // 15
    if (line.find("\\User Pinned\\") != std::string::npos)
      ShellExecuteW(nullptr, L"taskbarunpin", W(DecodePath(line)), nullptr, nullptr, SW_HIDE);

  Hold();                                                             // 16
  SetStatusString(108);
  std::vector<std::string> failed_packages = RemovePackages();
  Hold();
  SetProgress(10);

  // Steps 24 and 25 run after the rewrite, which leaves their lines out of the file.
  const std::vector<std::string> firewall_lines = UninstallSections().firewall_lines;
  const std::vector<std::string> inf_lines = UninstallSections().inf_lines;
  RemoveRecordedItems(failed_packages);                               // 17 - 20
  UninstallSections().inf_lines = inf_lines;

  RemoveStartMenuFolder(key);                                         // 21
  Hold();
  SetStatusString(69);
  SetProgress(95);

  RemoveProductRegistryKey(key);                                      // 22
  RemoveRegistryDefinitions();                                        // 23
  SetProgress(96);
  RemoveFirewallExceptions(firewall_lines);                           // 24
  SetProgress(97);
  RemoveDriverPackages();                                             // 25
  // 26: with errors the folder keeps the rewritten records for the retry.
  if ((s.product_flags & flag::kRemoveInstallFolder) && ErrorText().empty()) RemoveInstallationFolder();
  SetProgress(98);
  if (!shared_path.empty() && FolderRemovalRefusal(shared_path, GuardedFolders()).empty())  // 27
    RemoveFolder(shared_path);

  // Only an error-free run deletes the data file, the PATH entry and the Uninstall key, and runs
  // the second batch. With errors, all of these stay, so the product remains listed for a retry.
  if (ErrorText().empty()) {                                          // 28
    DeleteFileWithOptions(UninstallDataPath(), kDeleteMissingIsSuccess);
    if (s.product_flags & flag::kRemovePathEntry) RemovePathEntry();
    RunUninstallBatch(key, "UninstallBatch2", L"UninstallBatch2", flag::kBatch2Mode);
    RegCloseKey(key);
    // Set to null after the close, so the close below is skipped.
    st.key = nullptr;
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, W(S(kUninstallRoot) + name), KEY_WOW64_32KEY, 0);
  }

  // The shell is told to refresh the all-users programs folder when shortcut_mode is 1, and the
  // current user's otherwise.
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW | SHCNF_FLUSHNOWAIT,  // 29
                 W(s.shortcut_mode == 1 ? ProgramsAllFolder() : ProgramsFolder()), nullptr);
  SetProgress(100);
  // Redirection is turned back on only if ReadProductSettings turned it off.
  if (st.redirection_off) {
    using Revert = BOOL(WINAPI*)(PVOID);
    if (auto revert = SystemProc<Revert>(L"kernel32.dll", "Wow64RevertWow64FsRedirection")) revert(st.redirection);
  }
  if (s.product_flags & flag::kCloseProgressFirst) Hold();
  if (st.key) RegCloseKey(st.key);

  // A run with errors shows them unless it is automatic and returns false without setting the
  // notification address.
  if (!ErrorText().empty()) {                                         // 30
    if (!st.automatic)
      ShowMessage(FormatOneString(Text(10, u"The product could not be removed completely:\r\n\r\n%s"), ErrorText()),
                  Text(20, u"Uninstall"), MessageIcon::kWarning);
    return false;
  }
  if (!st.automatic && (s.product_flags2 & flag::kCompletionMessage))
    ShowMessage(Text(34, u"The product has been removed from this computer."), Text(15, u"Uninstallation Complete"),
                MessageIcon::kInformation);
  // An automatic run requests the restart without asking.
  if (s.product_flags & flag::kOfferRestart) {
    if (st.automatic || AskYesNo(Text(74, u"Windows must be restarted to finish the removal. Restart now?"),
                                 Text(20, u"Uninstall")))
      RequestRestartAfterUninstall();
  }
  if (!Options().launch_command.empty())
    RunProcess(Options().launch_command, 0, {});
  // Set only here, at the end of a successful run.
  g_notify_url = st.notify_url;
  return true;
}

// Returns the address kept by the last successful run, or the earlier value, which starts out
// empty.
String UninstallNotifyUrl() { return g_notify_url; }

}  // namespace bv
