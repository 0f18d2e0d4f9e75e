// Whole uninstall runs under Wine of products installed by installers that brevandor-build
// made: the round trip that leaves the prefix as it was, the modes and their messages, a
// locked file kept for a retry, and the safety rules against damaged or foreign records.
//
// Where the installation does not register the product yet, the test registers it the way
// the uninstall registration does: the values the uninstaller reads, and the installer
// itself copied as the uninstaller program.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/win32/wide.h"
#include "window_driver.h"

namespace bvtest {
namespace {

using bv::S;
using bv::W;

const wchar_t kUninstallRoot[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const wchar_t kSharedDlls[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

struct Product {
  const char16_t* installer;  // fixture name
  String name;
  String folder;
  uint64_t flags;   // what the project sets that the uninstaller acts on
  uint32_t flags2;
  bool shared;      // installs the shared file
};

const Product kRoundTrip = {u"roundtrip", u"Bv Uninstall Test", u"C:\\BvUn", 0x4, 0x40000, true};
const Product kTree = {u"tree", u"Bv Uninstall Tree", u"C:\\BvUnTree", 0x4 | 0x400, 0, false};

String Installer(const Product& p) { return BuildDir() + u"\\fixtures\\uninstall\\" + p.installer + u".exe"; }
String KeyPath(const Product& p) { return S(kUninstallRoot) + p.name; }
String UninstallerPath(const Product& p) { return p.folder + u"\\uninst\\uninstall.exe"; }
String DataPath(const Product& p) { return p.folder + u"\\uninst\\Uninstall.DAT"; }

bool Exists(const String& path) { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

String SharedFile() {
  wchar_t common[MAX_PATH] = {};
  SHGetSpecialFolderPathW(nullptr, common, CSIDL_PROGRAM_FILES_COMMON, FALSE);
  return S(common) + u"\\Brevandor Tests\\shared.txt";
}

String Desktop() {
  wchar_t desktop[MAX_PATH] = {};
  SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, FALSE);
  return S(desktop);
}

void WriteText(const String& path, const std::string& text) {
  HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << bv::ToUtf8(path);
  DWORD n = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  CloseHandle(h);
}

void SetValue(const Product& p, const wchar_t* name, const String& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(KeyPath(p)), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * 2));
  RegCloseKey(key);
}

DWORD SharedCount(const String& path) {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kSharedDlls, W(path), RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return 0;
  return value;
}

// No folder, no key, no count of the product: as before any installation.
void Reset(const Product& p) {
  RunAndWait(u"cmd.exe /c rd /s /q \"" + p.folder + u"\"", 10000);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, W(KeyPath(p)), KEY_WOW64_32KEY, 0);
  // What the registry entries, the association and the shortcuts of the product make.
  wchar_t programs[MAX_PATH] = {};
  SHGetSpecialFolderPathW(nullptr, programs, CSIDL_PROGRAMS, FALSE);
  RunAndWait(u"cmd.exe /c rd /s /q \"" + S(programs) + u"\\" + p.name + u"\"", 10000);
  DeleteFileW(W(Desktop() + u"\\Bv Uninstall A.lnk"));
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS) {
    RegDeleteTreeW(key, L"Brevandor Tests");
    RegCloseKey(key);
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brevandor Tests");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L".bvun");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Brevandor.BvUninstallDoc");
  if (p.shared) {
    DeleteFileW(W(SharedFile()));
    RemoveDirectoryW(W(SharedFile().substr(0, SharedFile().rfind(u'\\'))));
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSharedDlls, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
      RegDeleteValueW(key, W(SharedFile()));
      RegCloseKey(key);
    }
  }
}

// The installation, and its registration where the installer does not write it yet.
void Install(const Product& p) {
  ASSERT_EQ(RunAndWait(Quoted(Installer(p)) + u" /silent", 60000), 1u);
  ASSERT_TRUE(Exists(DataPath(p))) << "the installation wrote no uninstall data";
  if (UninstallKeyText(p.name, L"UninstallString") != u"<no key>" && UninstallKeyText(p.name, L"UninstallString") != u"<none>") return;
  ASSERT_TRUE(CopyFileW(W(Installer(p)), W(UninstallerPath(p)), FALSE));
  SetValue(p, L"UninstallString", Quoted(UninstallerPath(p)) + u" /u:\"" + p.name + u"\"");
  SetValue(p, L"QuietUninstallString", Quoted(UninstallerPath(p)) + u" /a /u:\"" + p.name + u"\"");
  SetValue(p, L"DisplayName", p.name);
  SetValue(p, L"InstallLocation", p.folder);
  SetValue(p, L"UninstallSubdir", u"uninst");
  SetValue(p, L"ProductStartMenu", p.name);  // the start-menu folder's default name
  SetValue(p, L"ProductFlags", bv::FromUInt(p.flags));
  SetValue(p, L"ProductFlags2", bv::FromUInt(p.flags2));
  if (p.shared) {
    SetValue(p, L"SharedFiles", u"\"" + SharedFile() + u"\"");
    SetValue(p, L"SharedPath", SharedFile().substr(0, SharedFile().rfind(u'\\')));
  }
}

std::vector<DWORD> ChildCommandInterpreters(DWORD parent) {
  std::vector<DWORD> found;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W e = {};
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
    if (e.th32ParentProcessID == parent && !_wcsicmp(e.szExeFile, L"cmd.exe")) found.push_back(e.th32ProcessID);
  CloseHandle(snap);
  return found;
}

// Runs the product's UninstallString with `extra` options before its /u; answers nothing.
struct UninstallResult {
  DWORD exit_code = 0;
  DWORD pid = 0;
};
UninstallResult RunUninstallString(const Product& p, const String& extra, DWORD timeout = 60000) {
  String command = UninstallKeyText(p.name, L"UninstallString");
  size_t at = command.find(u" /u:");
  if (!extra.empty() && at != String::npos) command.insert(at, u" " + extra);
  Process proc = StartProcess(command);
  UninstallResult r;
  r.pid = proc.pid;
  r.exit_code = WaitExit(proc, timeout);
  return r;
}

// After a successful run the uninstaller's batch removes it and its folders; waits for
// that (with a deadline) and for the batch's command interpreter to be gone. True when
// the uninstaller, its folder and the installation folder are gone in time.
bool WaitForSelfDeletion(const Product& p, DWORD uninstaller_pid) {
  for (int i = 0; i < 300; ++i) {
    bool gone = !Exists(UninstallerPath(p)) && !Exists(p.folder);
    if (gone && ChildCommandInterpreters(uninstaller_pid).empty()) return true;
    Sleep(100);
  }
  return false;
}


#define EXPECT_HAS(text, part) \
  EXPECT_NE(bv::ToUtf8(text).find(part), std::string::npos) << "missing: " << (part) << "\n" << bv::ToUtf8(text)

// ---- the prefix before and after -------------------------------------------------------

using Snapshot = std::map<std::string, std::string>;  // item -> content digest

void SnapshotFiles(const String& folder, Snapshot& out) {
  WIN32_FIND_DATAW f;
  HANDLE find = FindFirstFileW(W(folder + u"\\*"), &f);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!wcscmp(f.cFileName, L".") || !wcscmp(f.cFileName, L"..")) continue;
    String path = folder + u"\\" + S(f.cFileName);
    std::string key = "file " + bv::ToUtf8(bv::ToUpperInvariant(path));
    if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out[key + "\\"] = "folder";
      if (!(f.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) SnapshotFiles(path, out);
    } else {
      out[key] = std::to_string(f.nFileSizeLow);
    }
  } while (FindNextFileW(find, &f));
  FindClose(find);
}

// The registry below `path` as the system saves it, one entry per value line (prefixed by
// its key) and per key, with the keys' write times left out: a key whose sub-key came and
// went has a new time, not new content.
void SnapshotKey(HKEY root, const std::string& root_name, const String& path, REGSAM view, Snapshot& out) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(root, W(path), 0, KEY_READ | view, &key), ERROR_SUCCESS) << bv::ToUtf8(path);
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  String file = S(temp) + u"bv_snapshot.reg";
  DeleteFileW(W(file));
  LONG rc = RegSaveKeyW(key, W(file), nullptr);
  RegCloseKey(key);
  ASSERT_EQ(rc, ERROR_SUCCESS) << bv::ToUtf8(path);
  std::string text = ReadWholeFile(file);
  DeleteFileW(W(file));
  std::string current = "reg " + root_name + "\\" + bv::ToUtf8(path);
  std::string pending;  // a value line continued with a backslash
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find('\n', i);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(i, end - i);
    i = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!pending.empty() || (!line.empty() && line[0] != '[' && line[0] != '#' && line[0] != ';')) {
      if (!line.empty() && line.back() == '\\') {
        pending += line.substr(0, line.size() - 1);
        continue;
      }
      out[current + " = " + pending + line] = "value";
      pending.clear();
    } else if (!line.empty() && line[0] == '[') {
      size_t close = line.rfind(']');
      std::string name = line.substr(1, close == std::string::npos ? 0 : close - 1);
      for (size_t at = name.find("\\\\"); at != std::string::npos; at = name.find("\\\\", at + 1)) name.erase(at, 1);
      current = "reg " + root_name + "\\" + bv::ToUtf8(path) + "\\" + name;
      for (char& c : current) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      out[current] = "key";
    }
  }
}

Snapshot TakeSnapshot() {
  // Saving a hive asks for the backup privilege.
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    TOKEN_PRIVILEGES tp = {};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueW(nullptr, L"SeBackupPrivilege", &tp.Privileges[0].Luid))
      AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
    CloseHandle(token);
  }
  Snapshot s;
  SnapshotFiles(u"C:", s);
  // The 64-bit view holds the 32-bit one under Wow6432Node.
  SnapshotKey(HKEY_LOCAL_MACHINE, "HKLM", u"Software", KEY_WOW64_64KEY, s);
  SnapshotKey(HKEY_LOCAL_MACHINE, "HKLM", u"System\\CurrentControlSet\\Control\\Session Manager", 0, s);
  SnapshotKey(HKEY_CURRENT_USER, "HKCU", u"Software", 0, s);
  SnapshotKey(HKEY_USERS, "HKU", u".DEFAULT\\Software", 0, s);
  return s;
}

// What may differ after the round trip, each with its reason. Matched as prefixes of the
// snapshot's item names (upper case).
struct Allowance {
  const char* prefix;
  const char* reason;
};
const Allowance kAllowed[] = {
    {"reg HKLM\\SOFTWARE\\WOW6432NODE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\SHAREDDLLS",
     "the system's shared-file count key: created by the first shared file, kept (empty) as on Windows"},
    {"reg HKLM\\SYSTEM\\CURRENTCONTROLSET\\CONTROL\\SESSION MANAGER\\ENVIRONMENT",
     "Wine refreshes its environment values on each start"},
    {"file C:\\WINDOWS\\TEMP\\", "the system's temporary folder: other programs of Wine write there"},
};

std::vector<std::string> Differences(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> diff;
  // Key names below the snapshot's roots are upper case as a whole ("REG ..."): the
  // prefixes are compared without regard to case.
  auto allowed = [](const std::string& item) {
    for (const Allowance& a : kAllowed) {
      size_t n = strlen(a.prefix);
      if (item.size() >= n && _strnicmp(item.c_str(), a.prefix, n) == 0) return true;
    }
    return false;
  };
  // An earlier uninstallation's self-deletion batch ("DELUNINS.BAT", or "DELUNINS2.BAT",
  // ... when that name was taken), still running from the temporary folder when the
  // snapshot before was taken, deletes itself meanwhile.
  auto earlier_batch = [](const std::string& item) {
    size_t name = item.rfind("\\DELUNINS");
    if (name == std::string::npos || item.size() < name + 13) return false;
    size_t ext = item.size() - 4;
    if (item.compare(ext, 4, ".BAT") != 0) return false;
    for (size_t i = name + 9; i < ext; ++i)
      if (item[i] < '0' || item[i] > '9') return false;
    return true;
  };
  for (const auto& [item, value] : before) {
    auto it = after.find(item);
    if (it == after.end()) {
      if (!allowed(item) && !earlier_batch(item)) diff.push_back("gone: " + item);
    } else if (it->second != value && !allowed(item)) {
      diff.push_back("changed: " + item);
    }
  }
  for (const auto& [item, value] : after)
    if (!before.count(item) && !allowed(item)) diff.push_back("new: " + item);
  return diff;
}

// ---- the round trip --------------------------------------------------------------------

TEST(UninstallRoundTrip, InstallThenUninstallLeavesThePrefixAsItWas) {
  Reset(kRoundTrip);
  // Wine creates some of its own keys on a program's first start: one run first.
  RunAndWait(u"cmd.exe /c exit", 10000);
  const Snapshot before = TakeSnapshot();

  Install(kRoundTrip);
  ASSERT_TRUE(Exists(kRoundTrip.folder + u"\\sub\\deeper\\c.txt"));
  ASSERT_TRUE(Exists(SharedFile()));
  ASSERT_EQ(SharedCount(SharedFile()), 1u);
  // A file that the product's conditional rule removes at uninstallation.
  WriteText(kRoundTrip.folder + u"\\session.tmp", "cache");

  String command = UninstallKeyText(kRoundTrip.name, L"UninstallString");
  ASSERT_EQ(command.substr(0, 1), u"\"");
  UninstallResult r = RunUninstallString(kRoundTrip, u"/silent");
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_TRUE(WaitForSelfDeletion(kRoundTrip, r.pid)) << "the uninstaller or its folder is still there";

  const Snapshot after = TakeSnapshot();
  std::vector<std::string> diff = Differences(before, after);
  std::string listed;
  for (const std::string& d : diff) listed += d + "\n";
  EXPECT_TRUE(diff.empty()) << listed;
  EXPECT_GT(before.size(), 1000u) << "the snapshot saw too little of the prefix";
  EXPECT_EQ(UninstallKeyText(kRoundTrip.name, L"UninstallString"), u"<no key>");
  EXPECT_FALSE(Exists(SharedFile()));
}

// ---- the modes -------------------------------------------------------------------------

TEST(UninstallRun, InteractiveAsksAndNoChangesNothing) {
  Reset(kRoundTrip);
  Install(kRoundTrip);
  Process p = StartProcess(UninstallKeyText(kRoundTrip.name, L"UninstallString"));
  HWND box = WaitForWindow(p, u"#32770", 20000);
  ASSERT_TRUE(box);
  EXPECT_HAS(WindowText(box), "Uninstall Bv Uninstall Test");
  EXPECT_HAS(StaticTexts(box), "Do you want to remove Bv Uninstall Test and all of its components");
  ASSERT_TRUE(PressButton(box, u"No"));
  EXPECT_EQ(WaitExit(p, 20000), 1u);
  EXPECT_TRUE(Exists(kRoundTrip.folder + u"\\a.txt"));
  EXPECT_TRUE(Exists(DataPath(kRoundTrip)));
  EXPECT_EQ(SharedCount(SharedFile()), 1u);
  EXPECT_NE(UninstallKeyText(kRoundTrip.name, L"UninstallString"), u"<no key>");
}

TEST(UninstallRun, InteractiveYesRemovesAndSaysSo) {
  Reset(kRoundTrip);
  Install(kRoundTrip);
  Process p = StartProcess(UninstallKeyText(kRoundTrip.name, L"UninstallString"));
  HWND box = WaitForWindow(p, u"#32770", 20000);
  ASSERT_TRUE(box);
  ASSERT_TRUE(PressButton(box, u"Yes"));
  for (int i = 0; i < 100 && IsWindow(box); ++i) Sleep(20);
  HWND done = WaitForBox(p, 30000);  // not the progress window
  ASSERT_TRUE(done);
  EXPECT_HAS(WindowText(done), "Uninstallation Complete");
  EXPECT_HAS(StaticTexts(done), "Bv Uninstall Test has been removed from this computer.");
  ASSERT_TRUE(PressButton(done, u"OK"));
  EXPECT_EQ(WaitExit(p, 20000), 0u);
  EXPECT_TRUE(WaitForSelfDeletion(kRoundTrip, p.pid));
  EXPECT_EQ(UninstallKeyText(kRoundTrip.name, L"UninstallString"), u"<no key>");
}

TEST(UninstallRun, AutomaticAsksNothing) {
  Reset(kRoundTrip);
  Install(kRoundTrip);
  std::vector<String> boxes;
  String quiet = UninstallKeyText(kRoundTrip.name, L"QuietUninstallString");
  ASSERT_NE(quiet.find(u" /a "), String::npos);
  EXPECT_EQ(RunAnsweringBoxes(quiet, &boxes, 60000), 0u);
  for (const String& b : boxes) ADD_FAILURE() << "unexpected message: " << bv::ToUtf8(b);
  EXPECT_FALSE(Exists(kRoundTrip.folder + u"\\sub"));
  EXPECT_EQ(SharedCount(SharedFile()), 0u);
  EXPECT_EQ(UninstallKeyText(kRoundTrip.name, L"UninstallString"), u"<no key>");
}

TEST(UninstallRun, MissingProductIsNamed) {
  std::vector<String> boxes;
  EXPECT_EQ(RunAnsweringBoxes(Quoted(Installer(kRoundTrip)) + u" /u:\"Bv No Such Product\"", &boxes, 30000), 0u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_HAS(boxes[0], "No product named 'Bv No Such Product' is installed.");
}

TEST(UninstallRun, EmptyInstallLocationIsCorruptAndRemovesNothing) {
  Reset(kRoundTrip);
  Install(kRoundTrip);
  SetValue(kRoundTrip, L"InstallLocation", u"");
  std::vector<String> boxes;
  EXPECT_EQ(RunAnsweringBoxes(Quoted(UninstallerPath(kRoundTrip)) + u" /u:\"" + kRoundTrip.name + u"\"", &boxes, 30000),
            0u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_HAS(boxes[0], "The uninstall information for Bv Uninstall Test is corrupt.\r\n\r\nThe uninstallation cannot be performed.");
  EXPECT_TRUE(Exists(kRoundTrip.folder + u"\\a.txt"));
  EXPECT_EQ(SharedCount(SharedFile()), 1u);
}

// ---- a partial uninstallation and its retry --------------------------------------------

TEST(UninstallRun, LockedFileKeepsTheRecordsForARetry) {
  Reset(kRoundTrip);
  Install(kRoundTrip);
  const String locked = kRoundTrip.folder + u"\\sub\\b.txt";
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"bv_un_ready");
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"bv_un_release");
  Process holder = StartProcess(Quoted(BuildDir() + u"\\..\\windows\\out\\hold_file.exe") + u" " + Quoted(locked) +
                                u" bv_un_ready bv_un_release");
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);

  // Interactive: the warning names the file.
  Process p = StartProcess(UninstallKeyText(kRoundTrip.name, L"UninstallString"));
  HWND box = WaitForWindow(p, u"#32770", 20000);
  ASSERT_TRUE(box);
  ASSERT_TRUE(PressButton(box, u"Yes"));
  for (int i = 0; i < 100 && IsWindow(box); ++i) Sleep(20);
  HWND warning = WaitForBox(p, 30000);  // not the progress window
  ASSERT_TRUE(warning);
  EXPECT_HAS(WindowText(warning), "Warning");
  EXPECT_HAS(StaticTexts(warning), "Bv Uninstall Test could not be removed completely:");
  EXPECT_HAS(StaticTexts(warning), "Could not remove C:\\BvUn\\sub\\b.txt");
  PressButton(warning, u"OK");
  EXPECT_EQ(WaitExit(p, 20000), 0u);

  // The key stays; the data lists only the locked file; everything else is gone.
  EXPECT_NE(UninstallKeyText(kRoundTrip.name, L"UninstallString"), u"<no key>");
  std::string data = ReadWholeFile(DataPath(kRoundTrip));
  // The file that stayed, and the folder that holds it (so that the retry removes it too).
  EXPECT_EQ(data.substr(0, data.find("\r\n\r\n[Strings]")), "C:\\BvUn\\sub\\b.txt\r\n~C:\\BvUn\\sub\r\n");
  EXPECT_FALSE(Exists(kRoundTrip.folder + u"\\a.txt"));
  EXPECT_FALSE(Exists(kRoundTrip.folder + u"\\sub\\deeper"));
  EXPECT_TRUE(Exists(UninstallerPath(kRoundTrip))) << "no self-deletion after a failed run";

  SetEvent(release);
  EXPECT_EQ(WaitExit(holder, 20000), 0u);
  UninstallResult second = RunUninstallString(kRoundTrip, u"/silent");
  EXPECT_EQ(second.exit_code, 0u);
  EXPECT_TRUE(WaitForSelfDeletion(kRoundTrip, second.pid));
  EXPECT_EQ(UninstallKeyText(kRoundTrip.name, L"UninstallString"), u"<no key>");
}

// Two products removed one right after the other: the first uninstaller's batch is still
// running from "delunins.bat" when the second one starts its own. The second batch takes
// another name, and the first batch's file is not written over.
TEST(UninstallRun, AnEarlierBatchStillThereIsNotWrittenOver) {
  Reset(kRoundTrip);
  Install(kRoundTrip);
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const String earlier = S(temp) + u"delunins.bat";
  // Another test's uninstaller may be using the name right now: wait for it to be free.
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int i = 0; i < 200 && h == INVALID_HANDLE_VALUE; ++i) {
    h = CreateFileW(W(earlier), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) Sleep(100);
  }
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << "delunins.bat stayed taken";
  const std::string text = "rem the batch of an earlier uninstallation\r\n";
  DWORD n = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  CloseHandle(h);

  UninstallResult r = RunUninstallString(kRoundTrip, u"/silent");
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_TRUE(WaitForSelfDeletion(kRoundTrip, r.pid)) << "the uninstaller or its folder is still there";
  EXPECT_EQ(ReadWholeFile(earlier), text);
  DeleteFileW(W(earlier));
}

// ---- safety ----------------------------------------------------------------------------

TEST(UninstallSafety, FilesOfTheUserStayWithTheirFolder) {
  Reset(kRoundTrip);
  Install(kRoundTrip);
  WriteText(kRoundTrip.folder + u"\\sub\\deeper\\my notes.txt", "mine");
  UninstallResult r = RunUninstallString(kRoundTrip, u"/silent");
  EXPECT_EQ(r.exit_code, 0u);
  for (int i = 0; i < 100 && Exists(UninstallerPath(kRoundTrip)); ++i) Sleep(100);
  EXPECT_TRUE(Exists(kRoundTrip.folder + u"\\sub\\deeper\\my notes.txt"));
  EXPECT_FALSE(Exists(kRoundTrip.folder + u"\\sub\\deeper\\c.txt"));
  EXPECT_FALSE(Exists(kRoundTrip.folder + u"\\sub\\b.txt"));
  EXPECT_FALSE(Exists(UninstallerPath(kRoundTrip)));
  Reset(kRoundTrip);
}

TEST(UninstallSafety, ClimbStopsBelowTheDesktop) {
  Reset(kRoundTrip);
  Install(kRoundTrip);
  // The product's shortcut folder on the desktop, recorded as the shortcut phase records
  // it; the Desktop itself has only its desktop.ini.
  const String links = Desktop() + u"\\Bv Uninstall Links";
  CreateDirectoryW(W(links), nullptr);
  WriteText(links + u"\\Acme.lnk", "link");
  const String desktop_ini = Desktop() + u"\\desktop.ini";
  bool had_ini = Exists(desktop_ini);
  if (!had_ini) WriteText(desktop_ini, "[.ShellClassInfo]\r\n");
  std::string data = ReadWholeFile(DataPath(kRoundTrip));
  WriteText(DataPath(kRoundTrip), bv::ToUtf8(links) + "\\Acme.lnk\r\n~" + bv::ToUtf8(links) + "\r\n" + data);

  UninstallResult r = RunUninstallString(kRoundTrip, u"/silent");
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_FALSE(Exists(links));
  EXPECT_TRUE(Exists(Desktop()));
  EXPECT_TRUE(Exists(desktop_ini)) << "the Desktop's own desktop.ini was deleted";
  if (!had_ini) DeleteFileW(W(desktop_ini));
  WaitForSelfDeletion(kRoundTrip, r.pid);
}

TEST(UninstallSafety, DamagedDataIsRefusedWhole) {
  struct Case {
    const char* why;
    std::string (*damage)(const std::string&);
  };
  const Case cases[] = {
      {"truncated", [](const std::string& d) { return d.substr(0, d.size() / 2); }},
      {"no [Strings]", [](const std::string& d) { return d.substr(0, d.find("\r\n\r\n[Strings]")); }},
      {"foreign list", [](const std::string&) { return std::string("C:\\windows\\win.ini\r\nC:\\BvUn\\a.txt\r\n"); }},
  };
  for (const Case& c : cases) {
    Reset(kRoundTrip);
    Install(kRoundTrip);
    WriteText(DataPath(kRoundTrip), c.damage(ReadWholeFile(DataPath(kRoundTrip))));
    std::vector<String> boxes;
    EXPECT_EQ(RunAnsweringBoxes(Quoted(UninstallerPath(kRoundTrip)) + u" /u:\"" + kRoundTrip.name + u"\"", &boxes, 30000),
              0u);
    ASSERT_EQ(boxes.size(), 1u) << c.why;
    EXPECT_HAS(boxes[0], "The uninstall information for Bv Uninstall Test could not be loaded.\r\n\r\nFilepath: "
                         "C:\\BvUn\\uninst\\Uninstall.DAT\r\nCode 14: ");
    EXPECT_TRUE(Exists(kRoundTrip.folder + u"\\a.txt")) << c.why;
    EXPECT_TRUE(Exists(u"C:\\windows\\win.ini")) << c.why;
    EXPECT_EQ(SharedCount(SharedFile()), 1u) << c.why;
    EXPECT_NE(UninstallKeyText(kRoundTrip.name, L"UninstallString"), u"<no key>");
  }
  Reset(kRoundTrip);
}

TEST(UninstallSafety, InstallLocationElsewhereRemovesNothing) {
  Reset(kTree);
  Install(kTree);
  // A folder without our data, and folders of the system (one with a planted copy of our data).
  const String stranger = u"C:\\BvStranger";
  CreateDirectoryW(W(stranger), nullptr);
  WriteText(stranger + u"\\keep.txt", "keep");
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  const String places[] = {stranger, S(windows), u"C:\\", Desktop()};
  for (const String& place : places) {
    SetValue(kTree, L"InstallLocation", place);
    std::vector<String> boxes;
    EXPECT_EQ(RunAnsweringBoxes(Quoted(UninstallerPath(kTree)) + u" /a /u:\"" + kTree.name + u"\"", &boxes, 30000), 0u);
    EXPECT_EQ(boxes.size(), 1u) << bv::ToUtf8(place);
    EXPECT_TRUE(Exists(stranger + u"\\keep.txt"));
    EXPECT_TRUE(Exists(kTree.folder + u"\\a.txt"));
    EXPECT_TRUE(Exists(S(windows) + u"\\win.ini"));
  }
  RunAndWait(u"cmd.exe /c rd /s /q " + stranger, 10000);
  Reset(kTree);
}

TEST(UninstallSafety, TreeRemovalTakesTheWholeInstallationFolder) {
  Reset(kTree);
  Install(kTree);
  WriteText(kTree.folder + u"\\created-by-the-program.log", "log");
  UninstallResult r = RunUninstallString(kTree, u"/silent");
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_TRUE(WaitForSelfDeletion(kTree, r.pid));
  EXPECT_EQ(UninstallKeyText(kTree.name, L"UninstallString"), u"<no key>");
}

}  // namespace
}  // namespace bvtest
