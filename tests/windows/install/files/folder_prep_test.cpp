// Folders, access rights, existing-file facts and shared-file counting on Wine's real
// file system and registry.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/win32/wide.h"
#include "install/files/folder_prep.h"
#include "install/files/shared_files.h"
#include "window_driver.h"

namespace bv {
namespace {

// GetTempPathW ends in a backslash, so the name is appended without one. The prefix keeps these
// files apart from other tests' files.
String Scratch(const char16_t* name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  return S(temp) + u"bv-folders-" + name;
}

void RemoveTree(const String& path) {
  String cmd = u"cmd.exe /c rd /s /q \"" + path + u"\"";
  bvtest::RunAndWait(cmd, 10000);
}

TEST(FolderPrep, PortableOnlyForRemovableDrives) {
  // None of these is a removable drive, so every one is refused. No removable case is tested.
  EXPECT_FALSE(IsPortableFolder(u"C:\\Program Files\\Acme"));  // fixed
  EXPECT_FALSE(IsPortableFolder(u"Z:\\tmp"));                   // the Unix root, fixed under Wine
  EXPECT_FALSE(IsPortableFolder(u"\\\\server\\share\\x"));      // no drive letter
  EXPECT_FALSE(IsPortableFolder(u"relative\\x"));
}

TEST(FolderPrep, CreatesAChainAndRefusesAFileInTheWay) {
  String base = Scratch(u"chain");
  RemoveTree(base);
  uint32_t error = 0;
  // A trailing backslash is accepted, and all three missing levels are created.
  ASSERT_TRUE(CreateFolderChain(base + u"\\a\\b\\c\\", &error)) << error;
  EXPECT_NE(GetFileAttributesW(W(base + u"\\a\\b\\c")), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(CreateFolderChain(base + u"\\a\\b", &error));  // already there
  HANDLE f = CreateFileW(W(base + u"\\file"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(f);
  // A regular file where a folder is needed makes the chain fail, with a nonzero error code.
  EXPECT_FALSE(CreateFolderChain(base + u"\\file\\sub", &error));
  EXPECT_NE(error, 0u);
  RemoveTree(base);
}

TEST(FolderPrep, GrantRightsLogsOkOrTheFailureCode) {
  String base = Scratch(u"grant");
  RemoveTree(base);
  ASSERT_TRUE(CreateFolderChain(base, nullptr));
  // Both attributes are set first, so GrantRights has something to clear.
  SetFileAttributesW(W(base), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(GrantRights(base), "Granting rights to directory \"" + ToUtf8(base) + "\"...OK\r\n");
  // The read-only and hidden attributes are cleared on the way.
  EXPECT_EQ(GetFileAttributesW(W(base)) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
  String missing = base + u"\\missing";
  // A failure logs the numeric code with the system message and ends with an extra empty line.
  EXPECT_EQ(GrantRights(missing), "Granting rights to directory \"" + ToUtf8(missing) + "\"...FAILED code 3: " +
                                      SystemMessage8(3) + "\r\n\r\n");
  // An empty path logs nothing.
  EXPECT_EQ(GrantRights(u""), "");
  RemoveTree(base);
}

TEST(FolderPrep, ExistingFileVersionAndDate) {
  String fixture = bvtest::BuildDir() + u"\\..\\windows\\out\\versioned.exe";
  // Only versioned.exe carries a version resource. A program without one and a missing file both
  // give empty text.
  EXPECT_EQ(FileVersionOf(fixture), "1. 2. 3. 4");
  EXPECT_EQ(FileVersionOf(bvtest::BuildDir() + u"\\..\\windows\\out\\show_box.exe"), "");
  EXPECT_EQ(FileVersionOf(u"C:\\no\\such\\file.dll"), "");

  String file = Scratch(u"dated.txt");
  HANDLE h = CreateFileW(W(file), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The fields are year, month, day of week, day, hour, minute, second and milliseconds. The local
  // time is turned into UTC before being set as the last-write time.
  SYSTEMTIME st{2024, 3, 2, 5, 7, 4, 9, 0};
  FILETIME local, ft;
  SystemTimeToFileTime(&st, &local);
  LocalFileTimeToFileTime(&local, &ft);
  SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
  FileDate d;
  ASSERT_TRUE(FileDateOf(file, &d));
  // The formatted date matches the local time that was set, so FileDateOf reports local time.
  EXPECT_EQ(FormatFileDate(d), "2024/03/05 07:04:09");
  EXPECT_FALSE(FileDateOf(u"C:\\no\\such\\file", &d));
  DeleteFileW(W(file));
}

// Returns 0 when the value is missing. Because RRF_RT_REG_DWORD accepts only DWORD values, a count
// kept as text also reads as 0 here.
DWORD SharedCount(const String& name) {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", W(name),
                   RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return 0;
  return value;
}

TEST(FolderPrep, SharedFilesAreCountedOncePerProduct) {
  const String a = u"C:\\bv-test\\shared\\a.dll", b = u"C:\\bv-test\\shared\\b.ocx",
               wide = u"C:\\bv-test\\shared\\\u00e9\u6587.dll";
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Old values are removed first, so the counts start from nothing.
  for (const String& v : {a, b, wide}) RegDeleteValueW(key, W(v));
  // An earlier count kept as text is read as a decimal number.
  RegSetValueExW(key, W(b), 0, REG_SZ, reinterpret_cast<const BYTE*>(L"4"), 4);

  // The b entry carries the kSharedComServer suffix and the wide entry a leading "|". Each still
  // counts the bare path.
  std::string ea = ToUtf8(a), eb = ToUtf8(b) + kSharedComServer, ew = "|" + ToUtf8(wide);
  std::vector<std::string> list = {ea, eb, ew, ea};  // the same entry twice is counted once
  std::string record, log;
  String error_text;
  // The record starts empty, so every distinct entry counts once. The text count 4 for b becomes
  // 5.
  CountSharedFiles(list, record, log, error_text, u"test OS");
  EXPECT_EQ(SharedCount(a), 1u);
  EXPECT_EQ(SharedCount(b), 5u);
  EXPECT_EQ(SharedCount(wide), 1u);  // counted under its 16-bit name
  // The record lists each distinct entry once, quoted and separated by semicolons.
  EXPECT_EQ(record, "\"" + ea + "\";\"" + eb + "\";\"" + ew + "\"");
  EXPECT_EQ(log, "");
  EXPECT_TRUE(error_text.empty());

  // A reinstall whose record already lists the files leaves the counts alone.
  CountSharedFiles(list, record, log, error_text, u"test OS");
  // The record from the first call now lists every entry, so no count rises.
  EXPECT_EQ(SharedCount(a), 1u);
  EXPECT_EQ(SharedCount(b), 5u);
  for (const String& v : {a, b, wide}) RegDeleteValueW(key, W(v));
  RegCloseKey(key);
}

}  // namespace
}  // namespace bv
