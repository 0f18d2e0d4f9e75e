// Whole installation runs of a product built by brevandor-build, under Wine: files placed by
// kind and destination, the replacement rules on a second run, the install log and the
// uninstall data, shared-file counts, a locked file replaced at the next restart, and the
// single-instance lock.
//
// Where a run must find a particular earlier installation (another version, other counted
// shared files), the test rewrites the values of the Uninstall key that the run reads.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <fstream>
#include <sstream>

#include "builder/strings_en.h"
#include "core/win32/wide.h"
#include "install/files/file_writer.h"
#include "window_driver.h"

namespace bvtest {
namespace {

using bv::S;
using bv::W;

const String kInstall = u"C:\\BvRun";
const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Bv Run Test";
const wchar_t kSharedDlls[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

String Installer(const char16_t* name) { return BuildDir() + u"\\fixtures\\run\\" + name + u".exe"; }

String SharedFile() {
  wchar_t common[MAX_PATH] = {};
  SHGetSpecialFolderPathW(nullptr, common, CSIDL_PROGRAM_FILES_COMMON, FALSE);
  return S(common) + u"\\Brevandor Tests\\shared.txt";
}

String SystemProgram() {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  return S(system) + u"\\BvRunNotes.exe";
}

std::string ReadFile8(const String& path) { return ReadWholeFile(path); }

bool Exists(const String& path) { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

DWORD SharedCount(const String& path) {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kSharedDlls, W(path), RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return 0;
  return value;
}

void SetFileYear(const String& path, WORD year) {
  HANDLE f = CreateFileW(W(path), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  SYSTEMTIME st{year, 1, 0, 1, 12, 0, 0, 0};
  FILETIME local, utc;
  SystemTimeToFileTime(&st, &local);
  LocalFileTimeToFileTime(&local, &utc);
  SetFileTime(f, nullptr, nullptr, &utc);
  CloseHandle(f);
}

// A clean machine for the product: no folder, no system copy, no counts, no registration.
void ResetProduct() {
  RunAndWait(u"cmd.exe /c rd /s /q \"" + kInstall + u"\"", 10000);
  DeleteFileW(W(SystemProgram()));
  DeleteFileW(W(SharedFile()));
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSharedDlls, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    RegDeleteValueW(key, W(SharedFile()));
    RegDeleteValueW(key, W(SystemProgram()));
    RegCloseKey(key);
  }
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_32KEY, 0);
}

// What the uninstall registration of an earlier run leaves: its folder, version and the
// shared files it counted.
void RegisterEarlierInstallation(const char16_t* version, const std::string& shared_files) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  auto set = [key](const wchar_t* name, const String& value) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * 2));
  };
  set(L"InstallLocation", kInstall);
  set(L"DisplayVersion", version);
  set(L"SharedFiles", bv::FromUtf8(shared_files));
  RegCloseKey(key);
}

DWORD RunSilent(const char16_t* installer) { return RunAndWait(Quoted(Installer(installer)) + u" /silent", 60000); }

// Automatic, not silent: silent mode forces the install type to come from the registration
// alone (never Upgrade or Downgrade), automatic mode keeps the product's own rule.
DWORD RunAutomatic(const char16_t* installer) {
  std::vector<String> boxes;
  DWORD code = RunAnsweringBoxes(Quoted(Installer(installer)) + u" /a", &boxes, 60000);
  for (const String& b : boxes) ADD_FAILURE() << "unexpected message: " << bv::ToUtf8(b);
  return code;
}

std::string InstallLog() { return ReadFile8(kInstall + u"\\uninst\\Install.log"); }
std::string UninstallData() { return ReadFile8(kInstall + u"\\uninst\\Uninstall.DAT"); }

// The part of the install log written by the last run (records are appended).
std::string LastLogRecord() {
  std::string log = InstallLog();
  size_t at = log.rfind("Installation log for: ");
  return at == std::string::npos ? log : log.substr(at);
}

#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << "missing: " << (part) << "\n" << (text)
#define EXPECT_HAS_NOT(text, part) EXPECT_EQ((text).find(part), std::string::npos) << "unexpected: " << (part)

TEST(InstallRun, FirstInstallationPlacesFilesAndWritesItsRecords) {
  ResetProduct();
  ASSERT_EQ(RunSilent(u"first"), 1u);

  for (const char16_t* f : {u"a.txt", u"sub\\b.txt", u"missing-only.txt", u"not-if-newer.txt", u"permanent.txt"})
    EXPECT_TRUE(Exists(kInstall + u"\\" + f)) << bv::ToUtf8(f);
  EXPECT_FALSE(Exists(kInstall + u"\\existing-only.txt"));
  EXPECT_TRUE(Exists(SharedFile()));
  EXPECT_TRUE(Exists(SystemProgram()));

  std::string log = InstallLog();
  EXPECT_EQ(log.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_HAS(log, "Installation log for: Bv Run Test\r\n");
  EXPECT_HAS(log, "Install type: New\r\n");
  EXPECT_HAS(log, "Install location: C:\\BvRun\r\n");
  EXPECT_HAS(log, "Product version: 1.0\r\n");
  EXPECT_HAS(log, "Granting rights to directory \"C:\\BvRun\"...OK\r\n");
  EXPECT_HAS(log, "C:\\BvRun\\existing-only.txt was not installed because it does not already exist.\r\n");
  EXPECT_HAS(log, "a.txt >>> C:\\BvRun\\a.txt\r\n");
  EXPECT_HAS(log, "b.txt >>> C:\\BvRun\\sub\\b.txt\r\n");
  EXPECT_HAS_NOT(log, "*** FAILURE SUMMARY ***");

  std::string data = UninstallData();
  // The file list: installed files, the created folder once; not the permanent file.
  EXPECT_EQ(data.substr(0, data.find("\r\n\r\n") + 2),
            "C:\\BvRun\\a.txt\r\n~C:\\BvRun\\sub\r\nC:\\BvRun\\sub\\b.txt\r\nC:\\BvRun\\missing-only.txt\r\n"
            "C:\\BvRun\\not-if-newer.txt\r\n");
  // Shared files are counted, once each.
  EXPECT_EQ(SharedCount(SharedFile()), 1u);
  EXPECT_EQ(SharedCount(SystemProgram()), 1u);
}

TEST(InstallRun, LaterRunsApplyTheReplacementRules) {
  ResetProduct();
  ASSERT_EQ(RunSilent(u"first"), 1u);
  const std::string counted =
      "\"" + bv::ToUtf8(SharedFile()) + "\";\"" + bv::ToUtf8(SystemProgram()) + " \"";
  RegisterEarlierInstallation(u"1.0", counted);
  // The user made one file newer and placed an old copy of the file that only replaces an
  // existing one.
  SetFileYear(kInstall + u"\\not-if-newer.txt", 2025);
  RunAndWait(u"cmd.exe /c echo old> C:\\BvRun\\existing-only.txt", 10000);
  SetFileYear(kInstall + u"\\existing-only.txt", 2020);

  // Same version again: a reinstallation.
  ASSERT_EQ(RunSilent(u"first"), 1u);
  std::string log = LastLogRecord();
  EXPECT_HAS(log, "Install type: Reinstall\r\n");
  EXPECT_HAS(log, "C:\\BvRun\\a.txt is up to date.\r\n");
  EXPECT_HAS(log, "C:\\BvRun\\missing-only.txt was not installed because it already exists.\r\n");
  EXPECT_HAS(log, "C:\\BvRun\\not-if-newer.txt was not installed because the existing file is newer.\r\n");
  EXPECT_HAS(log, "C:\\BvRun\\existing-only.txt is out of date and will be replaced.\r\n");
  EXPECT_HAS(log, "existing-only.txt >>> C:\\BvRun\\existing-only.txt\r\n");
  EXPECT_HAS(log, bv::ToUtf8(SystemProgram()) + " was not installed because its version (1.4.0.2) is not newer than 1.4.0.2\r\n");
  EXPECT_HAS_NOT(log, "a.txt >>> ");
  EXPECT_EQ(ReadFile8(kInstall + u"\\existing-only.txt"), "only over an existing file\r\n");
  // Skipped files that exist are still recorded for the uninstaller; permanent ones never.
  std::string data = UninstallData();
  EXPECT_HAS(data, "C:\\BvRun\\missing-only.txt\r\n");
  EXPECT_HAS(data, "C:\\BvRun\\not-if-newer.txt\r\n");
  EXPECT_HAS(data, "C:\\BvRun\\existing-only.txt\r\n");
  EXPECT_HAS_NOT(data, "permanent.txt");
  // What the earlier installation counted is not counted again.
  EXPECT_EQ(SharedCount(SharedFile()), 1u);
  EXPECT_EQ(SharedCount(SystemProgram()), 1u);

  // A newer version with newer dates: an upgrade that replaces.
  ASSERT_EQ(RunAutomatic(u"upgrade"), 1u);
  log = LastLogRecord();
  EXPECT_HAS(log, "Install type: Upgrade\r\n");
  EXPECT_HAS(log, "C:\\BvRun\\a.txt is out of date and will be replaced.\r\n");
  EXPECT_HAS(log, bv::ToUtf8(SystemProgram()) +
                      " needs replacement because its version (1.5.0.0) is newer than 1.4.0.2 and its date "
                      "(2024/06/01 12:00:00) is newer than 2024/01/01 12:00:00\r\n");

  // An older version over a newer registration: a downgrade; the system file stays.
  RegisterEarlierInstallation(u"2.0", counted);
  ASSERT_EQ(RunAutomatic(u"downgrade"), 1u);
  log = LastLogRecord();
  EXPECT_HAS(log, "Install type: Downgrade\r\n");
  EXPECT_HAS(log, bv::ToUtf8(SystemProgram()) + " was not installed because its version (1.3.0.0) is not newer than 1.4.0.2\r\n");
  ResetProduct();
}

// Answers every box of `p`: "No" where there is one, else "OK"; returns the texts seen.
std::vector<String> AnswerBoxes(Process& p) {
  std::vector<String> seen;
  while (HWND box = WaitForBox(p, 30000)) {
    seen.push_back(StaticTexts(box));
    // Wizard pages go on with what they propose; message boxes answer No, else OK.
    if (GetDlgItem(box, 1001) && GetDlgItem(box, 1009))
      PostMessageW(box, WM_COMMAND, 1001, reinterpret_cast<LPARAM>(GetDlgItem(box, 1001)));
    else if (!PressButton(box, u"No"))
      PressButton(box, u"OK");
    for (int i = 0; i < 100 && IsWindow(box); ++i) Sleep(20);
  }
  return seen;
}

TEST(InstallRun, ALockedFileIsReplacedAtTheNextRestart) {
  ResetProduct();
  ASSERT_EQ(RunSilent(u"first"), 1u);
  const String target = kInstall + u"\\a.txt";
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"BvRunHoldReady");
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"BvRunHoldRelease");
  Process holder = StartProcess(Quoted(BuildDir() + u"\\..\\windows\\out\\hold_file.exe") + u" " + Quoted(target) +
                                u" BvRunHoldReady BvRunHoldRelease");
  ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);

  // Not automatic: the restart is asked for (and declined), not carried out.
  Process p = StartProcess(Quoted(Installer(u"upgrade")));
  std::vector<String> boxes = AnswerBoxes(p);
  EXPECT_EQ(WaitExit(p), 1u);
  SetEvent(release);
  WaitExit(holder);

  std::string log = LastLogRecord();
  EXPECT_HAS(log, "\"C:\\BvRun\\a.txt\" was successfully registered for replacement.\r\nTemporary file is \"C:\\BvRun\\VAD");
  EXPECT_HAS(log, "Reboot will be required.\r\n");
  // The restart question came (the restart-required state) with the localised text.
  bool asked = false;
  for (const String& b : boxes) asked |= b.find(bv::EnglishStringTable()[37].substr(0, 20)) != String::npos;
  EXPECT_TRUE(asked);
  // The new content waits beside the target, the old one is still in place.
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(W(kInstall + u"\\VAD*.txt"), &fd);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  FindClose(find);
  EXPECT_EQ(ReadFile8(kInstall + u"\\" + S(fd.cFileName)), "plain file, kind install\r\n");
  // The pending list holds the pair; clean it up so no later restart of the prefix acts on it.
  DWORD size = 0;
  RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager",
               L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &size);
  String pending(size / 2 + 1, u'\0');
  RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager",
               L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, W(pending), &size);
  EXPECT_NE(pending.find(u"\\BvRun\\a.txt"), String::npos);
  bv::CleanPendingRenames({target}, false);
  ResetProduct();
}

TEST(InstallRun, ASecondInstanceEndsAfterItsMessage) {
  ResetProduct();
  // The first instance holds the lock until it ends; it waits at its final message.
  Process first = StartProcess(Quoted(Installer(u"single")));
  HWND first_box = WaitForWindow(first, u"#32770", 30000);
  ASSERT_NE(first_box, nullptr);

  Process second = StartProcess(Quoted(Installer(u"single")));
  HWND box = WaitForWindow(second, u"#32770", 30000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(bv::ToUtf8(WindowText(box)), "Error");
  EXPECT_EQ(bv::ToUtf8(StaticTexts(box)), bv::ToUtf8(bv::EnglishStringTable()[91]));
  EXPECT_TRUE(PressButton(box, u"OK"));
  EXPECT_EQ(WaitExit(second), 1u);

  AnswerBoxes(first);
  EXPECT_EQ(WaitExit(first), 1u);
  ResetProduct();
}

TEST(InstallRun, EmptyFoldersAreRemovedAtTheEnd) {
  RunAndWait(u"cmd.exe /c rd /s /q C:\\BvRunEmpty", 10000);
  ASSERT_EQ(RunSilent(u"empty"), 1u);
  // The folder was made (the chosen folder must be creatable) and removed again, empty.
  EXPECT_FALSE(Exists(u"C:\\BvRunEmpty"));
}

}  // namespace
}  // namespace bvtest
