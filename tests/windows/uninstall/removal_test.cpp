// The uninstaller's removal primitives on the real file system of the prefix: deleting a
// file by its options, removing an empty folder past the shell's own files, and removing a
// folder tree with its guards against the folders of the system.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/win32/wide.h"
#include "install/files/file_writer.h"
#include "install/places/folders.h"
#include "uninstall/removal.h"
#include "window_driver.h"

namespace bv {
namespace {

// Scratch folder that Fresh deletes and recreates at the start of each test.
const String kRoot = u"C:\\bv_removal";

bool Exists(const String& path) { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

// Creates or truncates the file and writes the text's bytes without a terminator. The ASSERT only
// leaves this helper, so the calling test goes on.
void WriteFile8(const String& path, const char* text = "x") {
  HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << ToUtf8(path);
  DWORD n = 0;
  WriteFile(h, text, static_cast<DWORD>(strlen(text)), &n, nullptr);
  CloseHandle(h);
}

// Deletes the whole scratch tree through cmd's rd, then creates it again empty; CreateDirectoryW
// fails if anything survived, so a test never starts on stale files.
void Fresh() {
  bvtest::RunAndWait(u"cmd.exe /c rd /s /q " + kRoot, 10000);
  ASSERT_TRUE(CreateDirectoryW(W(kRoot), nullptr));
}

// Reads the restart's pending rename list, a multi-string value, and gives an empty list when the
// key or the value is absent. The size is in bytes, so halving it gives the char16_t count, and
// the extra element leaves room for a terminator.
std::vector<String> PendingRenames() {
  HKEY key;
  std::vector<String> list;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return list;
  DWORD size = 0, type = 0;
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    String data(size / 2 + 1, u'\0');
    RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(W(data)), &size);
    list = SplitMultiString(data.c_str(), size / 2);
  }
  RegCloseKey(key);
  return list;
}

// Entries come in pairs of source and target, and an empty target means deletion at the restart.
// Both paths go through PendingPathKey so that the stored form and the given form compare equal.
// The i + 1 bound skips a trailing unpaired entry.
bool PendingDeletion(const String& path) {
  std::vector<String> list = PendingRenames();
  for (size_t i = 0; i + 1 < list.size(); i += 2)
    if (PendingPathKey(list[i]) == PendingPathKey(path) && list[i + 1].empty()) return true;
  return false;
}

// Takes the path out of the pending list so that a later restart of the prefix does not delete it.
void ForgetPending(const String& path) { CleanPendingRenames({path}, false); }

// Holds `path` open without sharing in another process until the returned event is set.
struct Holder {
  bvtest::Process process;
  HANDLE release = nullptr;
  // Signals the holding process to close the file, then waits up to 20 seconds for it to exit.
  void Let() {
    SetEvent(release);
    bvtest::WaitExit(process, 20000);
  }
};
// The tag keeps the event names of different holders apart. The ready event is created before the
// process starts, so its signal cannot be missed, and waiting on it ensures that the file is
// already open when Hold returns.
Holder Hold(const String& path, const wchar_t* tag) {
  String ready_name = String(u"bv_rm_ready_") + S(tag), release_name = String(u"bv_rm_release_") + S(tag);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, W(ready_name));
  Holder h;
  h.release = CreateEventW(nullptr, TRUE, FALSE, W(release_name));
  h.process = bvtest::StartProcess(bvtest::Quoted(bvtest::BuildDir() + u"\\..\\windows\\out\\hold_file.exe") + u" " +
                                   bvtest::Quoted(path) + u" " + ready_name + u" " + release_name);
  EXPECT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  CloseHandle(ready);
  return h;
}

TEST(Removal, DeleteFileByItsOptions) {
  Fresh();
  const String file = kRoot + u"\\a.txt";

  // Read-only: cleared first, unless the attributes are to be left alone.
  WriteFile8(file);
  SetFileAttributesW(W(file), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  // A sentinel error value, so the check below proves that the function itself set the error.
  SetLastError(0xdeadbeef);
  // With the attributes left alone the read-only flag stays, so the deletion is denied and the
  // file remains.
  EXPECT_FALSE(DeleteFileWithOptions(file, kDeleteKeepAttributes));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(Exists(file));
  EXPECT_TRUE(DeleteFileWithOptions(file, 0));
  EXPECT_FALSE(Exists(file));

  // Missing: a failure, unless missing counts as success.
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(DeleteFileWithOptions(file, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(DeleteFileWithOptions(file, kDeleteMissingIsSuccess));
  // Even a missing parent folder counts as missing, so the call succeeds.
  EXPECT_TRUE(DeleteFileWithOptions(kRoot + u"\\no\\such.txt", kDeleteMissingIsSuccess));

  // A folder is refused when asked; an empty path always.
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(DeleteFileWithOptions(kRoot, kDeleteRefuseFolder));
  EXPECT_TRUE(Exists(kRoot));
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(DeleteFileWithOptions(u"", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // Into the recycle bin: gone from here.
  WriteFile8(file);
  EXPECT_TRUE(DeleteFileWithOptions(file, kDeleteToRecycleBin));
  EXPECT_FALSE(Exists(file));
}

TEST(Removal, LockedFileWaitsForTheRestartOnlyWhenAsked) {
  Fresh();
  const String file = kRoot + u"\\locked.dll";
  WriteFile8(file);
  Holder h = Hold(file, L"1");
  SetLastError(0xdeadbeef);
  // A plain deletion of the held file fails with the sharing violation and registers nothing for
  // the restart.
  EXPECT_FALSE(DeleteFileWithOptions(file, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(PendingDeletion(file));
  // The if-fails option turns the failed deletion into success by registering the file for
  // deletion at the restart.
  EXPECT_TRUE(DeleteFileWithOptions(file, kDeleteAtRestartIfFails));
  EXPECT_TRUE(PendingDeletion(file));
  h.Let();
  // Released now, but the deletion stays deferred to the restart.
  EXPECT_TRUE(Exists(file)) << "deleted at the restart, not now";
  ForgetPending(file);
  EXPECT_FALSE(PendingDeletion(file));
  // Registered directly.
  EXPECT_TRUE(DeleteFileWithOptions(file, kDeleteAtRestart));
  EXPECT_TRUE(PendingDeletion(file));
  ForgetPending(file);
}

TEST(Removal, FolderGoesPastTheShellsOwnFilesButNotPastAUsersFile) {
  Fresh();
  const String folder = kRoot + u"\\shell";
  CreateDirectoryW(W(folder), nullptr);
  WriteFile8(folder + u"\\desktop.ini");
  WriteFile8(folder + u"\\Thumbs.db");
  SetFileAttributesW(W(folder + u"\\desktop.ini"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  // The hidden system desktop.ini and Thumbs.db are removed along with the folder; the trailing
  // backslash is accepted.
  EXPECT_TRUE(RemoveFolder(folder + u"\\"));
  EXPECT_FALSE(Exists(folder));

  // A folder that keeps a file of the user keeps its desktop.ini too.
  CreateDirectoryW(W(folder), nullptr);
  WriteFile8(folder + u"\\desktop.ini");
  WriteFile8(folder + u"\\notes.txt");
  // A file of the user stops the removal, and the shell files beside it stay as well.
  EXPECT_FALSE(RemoveFolder(folder));
  EXPECT_TRUE(Exists(folder + u"\\desktop.ini"));
  EXPECT_TRUE(Exists(folder + u"\\notes.txt"));

  SetLastError(0xdeadbeef);
  // A drive root is refused with ERROR_BAD_PATHNAME, and a missing folder fails with
  // ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(RemoveFolder(u"C:\\"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME));
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(RemoveFolder(kRoot + u"\\missing"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(Removal, TreeGoesWholeWithReadOnlyFilesInside) {
  Fresh();
  const String tree = kRoot + u"\\tree";
  CreateDirectoryW(W(tree), nullptr);
  CreateDirectoryW(W(tree + u"\\a"), nullptr);
  CreateDirectoryW(W(tree + u"\\a\\b"), nullptr);
  WriteFile8(tree + u"\\x.txt");
  WriteFile8(tree + u"\\a\\b\\y.txt");
  SetFileAttributesW(W(tree + u"\\a\\b\\y.txt"), FILE_ATTRIBUTE_READONLY);
  // The read-only file two levels down is deleted too, so the tree goes whole.
  EXPECT_TRUE(DeleteFolderTree(tree));
  EXPECT_FALSE(Exists(tree));
  EXPECT_TRUE(DeleteFolderTree(tree)) << "a folder that is not there is success";
}

TEST(Removal, TreeWithALockedFileKeepsThatFileAndReportsIt) {
  Fresh();
  const String tree = kRoot + u"\\tree";
  CreateDirectoryW(W(tree), nullptr);
  WriteFile8(tree + u"\\locked.txt");
  WriteFile8(tree + u"\\free.txt");
  Holder h = Hold(tree + u"\\locked.txt", L"2");
  // The tree is reported as not removed, yet every file that can be deleted still is.
  EXPECT_FALSE(DeleteFolderTree(tree));
  EXPECT_TRUE(Exists(tree + u"\\locked.txt"));
  EXPECT_FALSE(Exists(tree + u"\\free.txt"));
  h.Let();
}

TEST(Removal, TreeRefusesTheFoldersOfTheSystem) {
  // A marker in each folder shows that nothing was touched.
  const String folders[] = {u"C:\\",           WindowsFolder(), SystemFolder(),        ProgramFilesFolder(kView32),
                            ProgramFilesFolder(kView64),       ProfileFolder(),         DocumentsFolder(),
                            DesktopFolder(),  ProgramsFolder(), u"C:\\users",          u"C:\\windows\\..\\windows"};
  for (const String& folder : folders) {
    ASSERT_FALSE(folder.empty());
    String marker = folder + (folder.back() == u'\\' ? u"" : u"\\") + u"bv_guard_marker.txt";
    WriteFile8(marker);
    String why;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteFolderTree(folder, &why)) << ToUtf8(folder);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME)) << ToUtf8(folder);
    // The out-parameter receives a reason for the refusal.
    EXPECT_FALSE(why.empty()) << ToUtf8(folder);
    EXPECT_TRUE(Exists(marker)) << ToUtf8(folder);
    DeleteFileW(W(marker));
  }
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// Deletion at the next restart, carried out by a real restart of the prefix between the
// halves (tests/windows/install/files/restart_between.sh, given the name DeleteAtRestart).
const char16_t kRestartFile[] = u"C:\\bv_removal_restart\\locked.dll";

// DISABLED_ keeps this half out of ordinary runs; the restart script runs it, restarts the prefix,
// then runs the After half.
TEST(DISABLED_DeleteAtRestartBefore, LockedFileIsRegistered) {
  CreateDirectoryW(L"C:\\bv_removal_restart", nullptr);
  const String file = kRestartFile;
  WriteFile8(file);
  Holder h = Hold(file, L"restart");
  EXPECT_TRUE(DeleteFileWithOptions(file, kDeleteAtRestartIfFails));
  h.Let();
  EXPECT_TRUE(Exists(file));
  // The file outlives its holder because its deletion is only registered; the After half checks
  // after the restart that the file is gone and that its entry has been consumed.
  EXPECT_TRUE(PendingDeletion(file));
}

TEST(DISABLED_DeleteAtRestartAfter, FileIsGone) {
  EXPECT_FALSE(Exists(kRestartFile));
  EXPECT_FALSE(PendingDeletion(kRestartFile));
  RemoveDirectoryW(L"C:\\bv_removal_restart");
}

}  // namespace
}  // namespace bv
