// The installation records and the file writer against the real file system and registry:
// locked files, the pending rename list, a missing drive, the install log file, and the
// window-closing rules.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error_text.h"
#include "core/text_forms.h"
#include "core/win32/wide.h"
#include "install/files/file_writer.h"
#include "install/records/install_log.h"
#include "install/records/record_context.h"
#include "install/run/auto_close.h"
#include "window_driver.h"

namespace bv {
namespace {

using bvtest::Quoted;

String TempFolder(const String& name) {
  wchar_t buffer[MAX_PATH + 1];
  // The temp path ends in a backslash, and JoinPath adds the name to it.
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  return JoinPath(S(buffer, n), name);
}

// Deletes `folder` and its files (one level is all these tests make).
void RemoveFolder(const String& folder) {
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(W(folder + u"\\*"), &fd);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      String name = S(fd.cFileName);
      if (name == u"." || name == u"..") continue;
      String path = folder + u"\\" + name;
      // Read-only is cleared first, since DeleteFileW does not remove a read-only file.
      SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL);
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveFolder(path);
      else DeleteFileW(W(path));
    } while (FindNextFileW(find, &fd));
    FindClose(find);
  }
  // Fails silently if anything is left inside the folder.
  RemoveDirectoryW(W(folder));
}

// Removes anything an earlier run left behind, then makes the folder again, empty.
String FreshFolder(const String& name) {
  String folder = TempFolder(name);
  RemoveFolder(folder);
  CreateDirectoryW(W(folder), nullptr);
  return folder;
}

std::string ReadAll(const String& path) { return bvtest::ReadWholeFile(path); }

void WriteAll(const String& path, const std::string& bytes) {
  // CREATE_ALWAYS truncates an existing file. With no sharing allowed, the file is closed before
  // it is read back.
  HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << ToUtf8(path);
  DWORD written = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

std::vector<String> FilesIn(const String& folder, const String& pattern) {
  std::vector<String> names;
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(W(folder + u"\\" + pattern), &fd);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(S(fd.cFileName));
  } while (FindNextFileW(find, &fd));
  FindClose(find);
  return names;
}

// First asks only for the size, then reads into a buffer one zeroed character longer, so the data
// always ends in a terminator.
std::vector<String> PendingList() {
  HKEY key = nullptr;
  std::vector<String> list;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return list;
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && bytes) {
    std::vector<char16_t> data(bytes / 2 + 1, 0);
    RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &bytes);
    // bytes / 2 is the number of UTF-16 characters to split.
    list = SplitMultiString(data.data(), bytes / 2);
  }
  RegCloseKey(key);
  return list;
}

// Index of the pair whose source (k even) or target (k odd) names `path`; -1 when none.
int FindInPending(const std::vector<String>& list, const String& path, bool as_target) {
  // Pairs are source then target, so stepping by 2 from 0 or from 1 visits only sources or only
  // targets. Both sides go through PendingPathKey, so they compare in the same form.
  for (size_t k = as_target ? 1 : 0; k < list.size(); k += 2)
    if (PendingPathKey(list[k]) == PendingPathKey(path)) return static_cast<int>(k);
  return -1;
}

// Reads from offset out.size() in 4096-byte chunks until a read fails or returns nothing. With no
// open log it returns empty.
std::string RunLogBytes() {
  std::string out;
  RecordFile* log = RunLog();
  if (!log) return out;
  char buffer[4096];
  for (;;) {
    size_t got = 0;
    if (!log->ReadAt(out.size(), buffer, sizeof buffer, got) || got == 0) break;
    out.append(buffer, got);
  }
  return out;
}

// A helper process that holds a file open without sharing.
class FileHolder {
 public:
  explicit FileHolder(const String& path) {
    // Process id and tick count make the event names differ between holders.
    String tag = FromUInt(GetCurrentProcessId()) + u"_" + FromUInt(GetTickCount());
    ready_name_ = u"bv_hold_ready_" + tag;
    release_name_ = u"bv_hold_release_" + tag;
    // Manual-reset and unsignalled. The helper sets the first event once it has the file open, and
    // waits on the second.
    ready_ = CreateEventW(nullptr, TRUE, FALSE, W(ready_name_));
    release_ = CreateEventW(nullptr, TRUE, FALSE, W(release_name_));
    process_ = bvtest::StartProcess(Quoted(bvtest::BuildDir() + u"\\..\\windows\\out\\hold_file.exe") + u" " +
                                    Quoted(path) + u" " + ready_name_ + u" " + release_name_);
    HANDLE both[2] = {ready_, process_.handle};
    // Waits up to 20 s for either the ready event or the helper's exit. Holding only counts when
    // the ready event comes first.
    holding_ = WaitForMultipleObjects(2, both, FALSE, 20000) == WAIT_OBJECT_0;
  }
  ~FileHolder() { Release(); }
  bool holding() const { return holding_; }
  // release_ is set to null at the end, so later calls, including the one in the destructor, do
  // nothing.
  void Release() {
    if (!release_) return;
    SetEvent(release_);
    bvtest::WaitExit(process_, 20000);
    CloseHandle(ready_);
    CloseHandle(release_);
    release_ = nullptr;
  }

 private:
  String ready_name_, release_name_;
  HANDLE ready_ = nullptr, release_ = nullptr;
  bvtest::Process process_;
  bool holding_ = false;
};

class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resets the shared record context and points its product flags at flags_, so tests can set
    // flags and read kRestartRequired back.
    Records() = RecordContext();
    Records().product_flags = &flags_;
    ErrorText().clear();
    CloseRunLog();
    // Closing and reopening the run log means RunLogBytes sees only this test's text.
    ASSERT_TRUE(OpenRunLog());
  }
  void TearDown() override {
    CloseRunLog();
    // Reset so that the context no longer points at flags_ once the fixture is gone.
    Records() = RecordContext();
  }
  uint64_t flags_ = 0;
};

// --- the file writer ---------------------------------------------------------------------
using FileWriter = RecordsTest;

TEST_F(FileWriter, WritesDirectlyWithFoldersDateAndAttributes) {
  String root = FreshFolder(u"bv_writer_direct");
  // Two missing folder levels and a non-ASCII name, all of which the writer must handle.
  String target = root + u"\\sub\\deeper\\Caf\u00e9.dat";
  const std::string data = "new content";
  FileTimestamp date{132000000000000000ULL};
  // Starts as true, to show that a direct write sets it back to false.
  bool pending = true;
  String error;
  EXPECT_TRUE(WriteFileWithReplace(EncodePath(target), data.data(), static_cast<int64_t>(data.size()), &date, error,
                                   FILE_ATTRIBUTE_READONLY, false, &pending));
  EXPECT_FALSE(pending);
  EXPECT_EQ(ToUtf8(error), "");
  EXPECT_EQ(ReadAll(target), data);
  WIN32_FILE_ATTRIBUTE_DATA info;
  ASSERT_TRUE(GetFileAttributesExW(W(target), GetFileExInfoStandard, &info));
  EXPECT_TRUE(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
  uint64_t written = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
  // The written FILETIME must equal the given ticks exactly.
  EXPECT_EQ(written, date.ticks);

  FileTimestamp local;
  ASSERT_TRUE(LocalTimeToTimestamp({2024, 3, 9, 14, 5, 0}, local));
  FILETIME utc = {static_cast<DWORD>(local.ticks), static_cast<DWORD>(local.ticks >> 32)}, back;
  SYSTEMTIME st;
  // Converts the stored timestamp back to local time and formats it, to check that the local-time
  // conversion round-trips to the same wall-clock time.
  FileTimeToLocalFileTime(&utc, &back);
  FileTimeToSystemTime(&back, &st);
  EXPECT_EQ(FormatDate("yy/mm/dd HH:ii:ss", {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond}),
            "2024/03/09 14:05:00");
  // Month 13 is rejected.
  EXPECT_FALSE(LocalTimeToTimestamp({2024, 13, 9, 14, 5, 0}, local));

  // A read-only target is written again when the product clears attributes on retry.
  flags_ = product_flag::kClearTargetAttributes | product_flag::kVerifyWrites;
  EXPECT_TRUE(WriteFileWithReplace(EncodePath(target), "v2", 2, nullptr, error, kNoAttributes, false, &pending));
  EXPECT_EQ(ReadAll(target), "v2");
  EXPECT_EQ(ToUtf8(error), "");
  RemoveFolder(root + u"\\sub\\deeper");
  RemoveFolder(root + u"\\sub");
  RemoveFolder(root);
}

TEST_F(FileWriter, LockedTargetIsRegisteredForReplacementAtRestart) {
  String folder = FreshFolder(u"bv_writer_locked");
  String target = folder + u"\\acme.dll";
  WriteAll(target, "old");
  FileHolder holder(target);
  ASSERT_TRUE(holder.holding());

  bool pending = false;
  String error;
  const std::string data = "new library";
  // Passing true allows replacement at restart: the call returns false, but pending is set and
  // error stays empty.
  EXPECT_FALSE(WriteFileWithReplace(EncodePath(target), data.data(), static_cast<int64_t>(data.size()), nullptr, error,
                                    kNoAttributes, true, &pending));
  EXPECT_TRUE(pending);
  EXPECT_EQ(ToUtf8(error), "") << "a registered replacement is not a failure";
  EXPECT_TRUE(flags_ & product_flag::kRestartRequired);

  std::vector<String> vad = FilesIn(folder, u"VAD*.dll");
  ASSERT_EQ(vad.size(), 1u);
  // 11 characters is "VAD" plus 4 characters plus ".dll".
  EXPECT_EQ(vad[0].size(), 11u) << ToUtf8(vad[0]);  // "VAD" + 4 + ".dll"
  String temporary = folder + u"\\" + vad[0];
  EXPECT_EQ(ReadAll(temporary), data);

  std::vector<String> list = PendingList();
  int at = FindInPending(list, target, true);
  // The target sits at an odd index, so its source, the temporary file, is the entry just before
  // it.
  ASSERT_GE(at, 1) << "no pending move onto the target";
  EXPECT_EQ(PendingPathKey(list[at - 1]), PendingPathKey(temporary));

  EXPECT_EQ(RunLogBytes(), ToUtf8(ReplacementRegisteredMessage(target, temporary)));
  holder.Release();
  // The locked file itself is untouched. Only the restart move carries the new bytes.
  EXPECT_EQ(ReadAll(target), "old");

  // Installing the file again later makes that pending move stale: it is removed, its
  // temporary file deleted, and the removal logged.
  CloseRunLog();
  // Reopened so that the next log check sees only the clean-up message.
  ASSERT_TRUE(OpenRunLog());
  CleanPendingRenames({target}, true);
  EXPECT_EQ(FindInPending(PendingList(), target, true), -1);
  EXPECT_EQ(GetFileAttributesW(W(temporary)), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(RunLogBytes(), "\r\nFile \"" + ToUtf8(target) + "\" was removed from the list of pending moves.\r\n");
  RemoveFolder(folder);
}

TEST_F(FileWriter, LockedTargetWithoutReplacementIsAFailure) {
  String folder = FreshFolder(u"bv_writer_refused");
  String target = folder + u"\\acme.dll";
  WriteAll(target, "old");
  FileHolder holder(target);
  ASSERT_TRUE(holder.holding());
  bool pending = true;
  String error = u"earlier\r\n";
  // Without replacement the locked target is a failure, and pending ends false.
  EXPECT_FALSE(WriteFileWithReplace(EncodePath(target), "x", 1, nullptr, error, kNoAttributes, false, &pending));
  EXPECT_FALSE(pending);
  // The error is appended to the earlier text as a blank line, the path, and the system's
  // sharing-violation text.
  EXPECT_EQ(error, u"earlier\r\n\r\n " + target + u"\r\n" + SystemErrorText(ERROR_SHARING_VIOLATION) + u"\r\n");
  EXPECT_TRUE(FilesIn(folder, u"VAD*").empty());
  EXPECT_FALSE(flags_ & product_flag::kRestartRequired);
  holder.Release();
  RemoveFolder(folder);
}

TEST_F(FileWriter, MissingDriveIsNamedAndNoTemporaryFileIsMade) {
  DWORD drives = GetLogicalDrives();
  char16_t letter = 0;
  // Takes the first letter from Y down to D that has no drive.
  for (char16_t c = u'Y'; c >= u'D'; --c)
    if (!(drives & (1u << (c - u'A')))) {
      letter = c;
      break;
    }
  ASSERT_NE(letter, 0);
  // Adding 0x20 gives the lower-case letter, while the message names the drive in upper case. For
  // example, if Y is free, "y:\\Acme\\acme.dll" gives "Drive Y: is not present."
  String target = String(1, static_cast<char16_t>(letter + 0x20)) + u":\\Acme\\acme.dll";
  // Counting VAD files in the temp folder before and after shows that no temporary file was made
  // for the missing drive.
  const size_t temp_files_before = FilesIn(TempFolder(u""), u"VAD*").size();
  bool pending = true;
  String error;
  EXPECT_FALSE(WriteFileWithReplace(EncodePath(target), "x", 1, nullptr, error, kNoAttributes, true, &pending));
  EXPECT_FALSE(pending);
  EXPECT_EQ(error, u"\r\n " + target + u"\r\nDrive " + String(1, letter) + u": is not present.\r\n");
  EXPECT_EQ(FilesIn(TempFolder(u""), u"VAD*").size(), temp_files_before);
  EXPECT_EQ(RunLogBytes(), "");
}

TEST_F(FileWriter, ScheduleChecksItsSource) {
  String folder = FreshFolder(u"bv_writer_schedule");
  String file = folder + u"\\a.txt";
  // Primes the last error, so each check sees the code set by the call itself.
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(ScheduleReplaceAtRestart(file, folder + u"\\b.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(ScheduleDeleteAtRestart(u""));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  WriteAll(file, "a");
  // A target that differs only in case is accepted, but no move is added for it.
  EXPECT_TRUE(ScheduleReplaceAtRestart(file, folder + u"\\A.TXT"));
  EXPECT_EQ(FindInPending(PendingList(), file, false), -1) << "the same file needs no move";
  RemoveFolder(folder);
}

TEST_F(FileWriter, TemporaryFilesAreNamedByTheirExtension) {
  String folder = FreshFolder(u"bv_writer_temp");
  String with_extension = CreateTemporaryFile(folder, u"dll");
  ASSERT_FALSE(with_extension.empty());
  String name = FileNameOf(with_extension);
  ASSERT_EQ(name.size(), 11u) << ToUtf8(name);
  EXPECT_EQ(name.substr(0, 3), u"VAD");
  EXPECT_EQ(name.substr(7), u".dll");
  // The four middle characters must each be a space, a digit or an upper-case hex letter.
  for (char16_t c : name.substr(3, 4)) EXPECT_TRUE(c == u' ' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));
  EXPECT_NE(GetFileAttributesW(W(with_extension)), INVALID_FILE_ATTRIBUTES);
  String plain = CreateTemporaryFile(folder, u"");
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(FileNameOf(plain).substr(0, 3), u"VAD");
  EXPECT_EQ(plain, folder + u"\\" + FileNameOf(plain));
  // A second file with the same extension gets a different name.
  EXPECT_NE(CreateTemporaryFile(folder, u"dll"), with_extension);
  RemoveFolder(folder);
}

TEST_F(FileWriter, StalePendingDeletionOfAnInstalledFileIsRemovedAndLogged) {
  String folder = FreshFolder(u"bv_writer_stale");
  String target = folder + u"\\acme.exe";
  WriteAll(target, "old");
  ASSERT_TRUE(ScheduleDeleteAtRestart(target));
  // Scheduling a deletion succeeds and leaves ERROR_BUSY as the last error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  ASSERT_GE(FindInPending(PendingList(), target, false), 0);

  bool pending = true;
  String error;
  ASSERT_TRUE(WriteFileWithReplace(EncodePath(target), "new", 3, nullptr, error, kNoAttributes, false, &pending));
  // The file was written after its deletion was scheduled, so the clean-up drops the deletion and
  // logs it.
  CleanPendingRenames({target}, true);
  EXPECT_EQ(FindInPending(PendingList(), target, false), -1);
  EXPECT_EQ(RunLogBytes(), "\r\nFile \"" + ToUtf8(target) + "\" was removed from the list of pending deletions.\r\n");
  EXPECT_EQ(ReadAll(target), "new");
  RemoveFolder(folder);
}

TEST_F(FileWriter, PendingListWithAnOddTailIsRewrittenWithoutIt) {
  const std::vector<String> before = PendingList();
  std::vector<String> list = before;
  // Any unpaired last entry already in the list is dropped, so what follows starts on a pair
  // boundary.
  if (list.size() % 2) list.pop_back();
  const size_t pairs_before = list.size();
  // Appends two pairs and one unpaired entry.
  list.insert(list.end(), {u"\\??\\C:\\bv_odd\\installed.dll", u"", u"\\??\\C:\\bv_odd\\keep.tmp", u"",
                           u"\\??\\C:\\bv_odd\\tail"});
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  String data = JoinMultiString(list);
  // The size is in bytes, two per character.
  ASSERT_EQ(RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size() * 2)),
            ERROR_SUCCESS);

  CleanPendingRenames({u"C:\\BV_ODD\\Installed.dll"}, false);
  std::vector<String> after = PendingList();
  // What remains is the original pairs plus the keep.tmp pair. The installed pair and the odd tail
  // are gone.
  ASSERT_EQ(after.size(), pairs_before + 2);
  EXPECT_EQ(after[pairs_before], u"\\??\\C:\\bv_odd\\keep.tmp");
  EXPECT_EQ(after[pairs_before + 1], u"");
  EXPECT_EQ(RunLogBytes(), "") << "the uninstall run logs nothing";

  // Leave the list as it was.
  if (before.empty()) {
    RegDeleteValueW(key, L"PendingFileRenameOperations");
  } else {
    data = JoinMultiString(before);
    RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                   static_cast<DWORD>(data.size() * 2));
  }
  RegCloseKey(key);
}

// --- the install log file ------------------------------------------------------------------
using InstallLogFile = RecordsTest;

TEST_F(InstallLogFile, RecordsAreAppendedToTheFileBesideTheUninstallData) {
  String folder = FreshFolder(u"bv_install_log");
  CreateDirectoryW(W(folder + u"\\uninst"), nullptr);
  Records().install_folder = folder;
  Records().uninstall_subdir = u"uninst";
  Records().product_name = u"Acme";
  // Written into the log's "Installer built" line.
  Records().build_date = {2024, 2, 29};
  flags_ = product_flag::kAlwaysWriteLog;
  LogText8("Copying acme.exe...OK\r\n");
  WriteInstallLog(false, u"");
  // Writing the record also closes the run log.
  EXPECT_EQ(RunLog(), nullptr) << "the run log ends with the record";
  std::string first = ReadAll(folder + u"\\uninst\\Install.log");
  // The file starts with the UTF-8 byte order mark.
  ASSERT_EQ(first.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(first.find("\r\nInstaller built: 2024/02/29\r\n"), std::string::npos) << first;
  EXPECT_NE(first.find("\r\n\r\nCopying acme.exe...OK\r\n\r\n"), std::string::npos) << first;

  // A failed run always writes its record, with the failure summary.
  flags_ = 0;
  // A new run log for the second run, whose record is appended to the same file.
  ASSERT_TRUE(OpenRunLog());
  WriteInstallLog(false, u"Could not write C:\\x.dll\r\n");
  std::string second = ReadAll(folder + u"\\uninst\\Install.log");
  ASSERT_EQ(second.substr(0, first.size()), first);
  // The separator is 52 bytes: 4 for two CRLFs, 46 asterisks and a final CRLF.
  EXPECT_EQ(second.substr(first.size(), 52), std::string("\r\n\r\n") + std::string(46, '*') + "\r\n");
  const std::string closing = "\r\n*** FAILURE SUMMARY ***\r\nCould not write C:\\x.dll\r\n";
  ASSERT_GE(second.size(), closing.size());
  EXPECT_EQ(second.substr(second.size() - closing.size()), closing);

  // A successful run without the flag writes nothing.
  ASSERT_TRUE(OpenRunLog());
  WriteInstallLog(false, u"");
  // With no flag and no failure, the file is left exactly as the second run wrote it.
  EXPECT_EQ(ReadAll(folder + u"\\uninst\\Install.log"), second);
  RemoveFolder(folder + u"\\uninst");
  RemoveFolder(folder);
}

// --- window-closing rules ------------------------------------------------------------------
TEST(WindowClosing, RulesCloseOrEndTheMatchingProgram) {
  struct Case {
    AutoCloseRule rule;
    uint8_t phase;
    DWORD exit_code;
  };
  // Marks the cases where the program is expected to keep running.
  const DWORD kStillRunning = 0xFFFFFFFF;
  const Case cases[] = {
      {{u"BvAcmeWindow", u"*Acme Editor", "", 0, 2}, 2, 7},   // WM_CLOSE: the program closes itself
      {{u"", u"Acme Editor - doc", "", 3, 2}, 2, 0},          // terminated with exit code 0
      {{u"BvAcmeWindow", u"Acme Editor", "", 0, 2}, 2, kStillRunning},  // title not equal: no match
      {{u"BvAcmeWindow", u"", "", 0, 1}, 2, kStillRunning},             // rule for another phase
  };
  for (const Case& c : cases) {
    bvtest::Process p = bvtest::StartProcess(Quoted(bvtest::BuildDir() + u"\\..\\windows\\out\\acme_window.exe"));
    ASSERT_NE(bvtest::WaitForWindow(p, u"BvAcmeWindow"), nullptr);
    // The call returns true in every case, including the two where nothing matches.
    EXPECT_TRUE(CloseMatchingWindows({c.rule}, c.phase, false));
    const std::string which = ToUtf8(c.rule.class_pattern) + " / " + ToUtf8(c.rule.title_pattern);
    if (c.exit_code == kStillRunning) {
      EXPECT_EQ(WaitForSingleObject(p.handle, 1000), static_cast<DWORD>(WAIT_TIMEOUT)) << which;
      // The program is then closed through its own WM_CLOSE, and exit code 7 shows that it was
      // still running.
      PostMessageW(bvtest::WaitForWindow(p, u"BvAcmeWindow", 1000), WM_CLOSE, 0, 0);
      EXPECT_EQ(bvtest::WaitExit(p, 20000), 7u) << which;
    } else {
      EXPECT_EQ(bvtest::WaitExit(p, 20000), c.exit_code) << which;
    }
  }
}

}  // namespace
}  // namespace bv
