// The registry phase against Wine's real registry: entries of every root, type and write
// mode, the records for the uninstaller, the merge file through the real registry editor,
// App Paths in both views, and the system PATH.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error_text.h"
#include "core/path.h"
#include "core/win32/wide.h"
#include "install/records/install_log.h"
#include "install/records/record_file.h"
#include "install/records/uninstall_data.h"
#include "install/run/run_state.h"
#include "install/run/settings.h"
#include "install/system/registry.h"
#include "install/system/registry_access_win32.h"
#include "window_driver.h"

namespace bv {
namespace {

using bvtest::Quoted;

// Registry views for the helpers below: k32 opens the 32-bit view and k64 the 64-bit one. The
// helpers default to k32, and the tests compare where machine entries land in each view.
constexpr REGSAM k32 = KEY_WOW64_32KEY;
constexpr REGSAM k64 = KEY_WOW64_64KEY;

// Reads the whole run log from the start in pieces of 4096 bytes, using the length read so far as
// the next offset. It stops at the first failed or empty read, and returns an empty string when no
// log is open.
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

// One registry value as read back. When the key or value is missing, exists is false and data is
// empty, so a test can compare data without checking exists first.
struct Value {
  bool exists = false;
  DWORD type = 0;
  std::vector<BYTE> data;
  // Treats data as UTF-16 code units, drops a trailing odd byte and strips trailing zeros. For
  // example, the 14 bytes of "before" and its terminator give 7 units, then "before".
  String Text() const {
    String s(reinterpret_cast<const char16_t*>(data.data()), data.size() / 2);
    while (!s.empty() && s.back() == u'\0') s.pop_back();
    return s;
  }
};

// Reads a value in two calls: the first, with no buffer, gets the type and size, and the second
// fills a buffer of that size. Data is then cut to the size the second call reports. A name of
// nullptr reads the key's default value.
Value Query(HKEY root, const String& subkey, const wchar_t* name, REGSAM view = k32) {
  Value v;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, W(subkey), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return v;
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
    v.data.resize(size);
    v.exists = RegQueryValueExW(key, name, nullptr, &v.type, v.data.data(), &size) == ERROR_SUCCESS;
    v.data.resize(size);
  }
  RegCloseKey(key);
  return v;
}

// Opens the key for query only and closes the handle at once, so a key counts as existing when it
// can be read.
bool KeyExists(HKEY root, const String& subkey, REGSAM view = k32) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, W(subkey), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Empties the key's subtree first, then deletes the key itself in the given view. Both steps
// ignore failure, so a missing key is no error and the helper serves for both setup and cleanup.
void DeleteTree(HKEY root, const String& subkey, REGSAM view = k32) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, W(subkey), 0, KEY_ALL_ACCESS | view, &key) == ERROR_SUCCESS) {
    RegDeleteTreeW(key, nullptr);
    RegCloseKey(key);
  }
  RegDeleteKeyExW(root, W(subkey), view, 0);
}

// Creates the key if needed and writes the text with its terminator: the byte count is (size + 1)
// * 2, so "x" takes 4 bytes. A failed create ends only this helper, not the calling test.
void SetText(HKEY root, const String& subkey, const wchar_t* name, const String& text, REGSAM view = k32,
             DWORD type = REG_SZ) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, W(subkey), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * 2));
  RegCloseKey(key);
}

// GetTempPathW fills a buffer of MAX_PATH + 1 characters and returns the length used, and only
// that length is taken into the string.
String TempFolder(const String& name) {
  wchar_t buffer[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  return JoinPath(S(buffer, n), name);
}

// The helper programs are found relative to the test build folder.
String HelperProgram(const char16_t* name) { return bvtest::BuildDir() + u"\\..\\windows\\out\\" + name + u".exe"; }

// Substring checks on std::string; on failure the message prints the whole text so the missing
// part can be seen in context.
#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << "missing: " << (part) << "\n" << (text)
#define EXPECT_HAS_NOT(text, part) EXPECT_EQ((text).find(part), std::string::npos) << "unexpected: " << (part)

// A fresh run: settings, run state, error text, uninstall sections and run log.
class RegistryPhaseTest : public ::testing::Test {
 protected:
  // All run state is global, so each test resets settings, run state, error text, uninstall data
  // and the run log. It also removes test keys left by an earlier failed test from HKCU and both
  // HKLM views. The log is closed and reopened here, and the tests expect it to start empty.
  void SetUp() override {
    Settings() = InstallSettings();
    Settings().product_name = u"Bv Registry Test";
    CurrentRun() = RunState();
    CurrentRun().install_folder = TempFolder(u"BvRegistryTest");
    CreateDirectoryW(W(CurrentRun().install_folder), nullptr);
    ErrorText().clear();
    UninstallSections() = UninstallData();
    CloseRunLog();
    ASSERT_TRUE(OpenRunLog());
    DeleteTree(HKEY_CURRENT_USER, u"Software\\BvRegTest");
    DeleteTree(HKEY_LOCAL_MACHINE, u"Software\\BvRegTest", k32);
    DeleteTree(HKEY_LOCAL_MACHINE, u"Software\\BvRegTest", k64);
  }
  // Closes the log, then removes the test keys from the same three places SetUp cleans.
  void TearDown() override {
    CloseRunLog();
    DeleteTree(HKEY_CURRENT_USER, u"Software\\BvRegTest");
    DeleteTree(HKEY_LOCAL_MACHINE, u"Software\\BvRegTest", k32);
    DeleteTree(HKEY_LOCAL_MACHINE, u"Software\\BvRegTest", k64);
  }
  // The registry section of the uninstall data, where the phase records what is to be removed
  // later.
  std::string Recorded() const { return UninstallSections().registry2; }
};

using RegistryEntries = RegistryPhaseTest;

// Each script line holds key, value name, type, data and write mode. The types use the registry's
// numbers (1 REG_SZ, 2 REG_EXPAND_SZ, 3 REG_BINARY, 4 REG_DWORD, 11 REG_QWORD), and mode 3 writes.
// The checks cover %ProductName% expansion and %SystemRoot% left as it is. They also cover hex
// bytes, "-1" as 0xFFFFFFFF, "12abc" read as 12, an empty QWORD, the default value, the long root
// name, and quoted fields with commas and doubled quotes.
TEST_F(RegistryEntries, EveryTypeIsWrittenWithItsData) {
  Settings().registry_script =
      u"\\HKCU\\Software\\BvRegTest,Text,1,%ProductName% data,3\r\n"
      u"\\HKCU\\Software\\BvRegTest,Expand,2,%SystemRoot%\\x,3\r\n"
      u"\\HKCU\\Software\\BvRegTest,Binary,3,0A 1b ff,3\r\n"
      u"\\HKCU\\Software\\BvRegTest,Minus,4,-1,3\r\n"
      u"\\HKCU\\Software\\BvRegTest,Digits,4,12abc,3\r\n"
      u"\\HKCU\\Software\\BvRegTest,Quad,11,,3\r\n"
      u"\\HKCU\\Software\\BvRegTest,,1,default,3\r\n"
      u"\\HKEY_CURRENT_USER\\Software\\BvRegTest\\Long,\"a, b\",1,\"say \"\"x\"\"\",1\r\n"
      u"\\HKCU\\Software\\BvRegTest,BadBinary,3,0G,3\r\n";
  WriteRegistryEntries();
  const String key = u"Software\\BvRegTest";
  Value text = Query(HKEY_CURRENT_USER, key, L"Text");
  EXPECT_EQ(text.type, DWORD(REG_SZ));
  EXPECT_EQ(ToUtf8(text.Text()), "Bv Registry Test data");
  // The size counts the terminating zero, as every reader of the registry expects.
  EXPECT_EQ(text.data.size(), (String(u"Bv Registry Test data").size() + 1) * 2);
  Value expand = Query(HKEY_CURRENT_USER, key, L"Expand");
  EXPECT_EQ(expand.type, DWORD(REG_EXPAND_SZ));
  EXPECT_EQ(ToUtf8(expand.Text()), "%SystemRoot%\\x");
  Value binary = Query(HKEY_CURRENT_USER, key, L"Binary");
  EXPECT_EQ(binary.type, DWORD(REG_BINARY));
  EXPECT_EQ(binary.data, (std::vector<BYTE>{0x0A, 0x1B, 0xFF}));
  Value minus = Query(HKEY_CURRENT_USER, key, L"Minus");
  EXPECT_EQ(minus.type, DWORD(REG_DWORD));
  EXPECT_EQ(minus.data, (std::vector<BYTE>{0xFF, 0xFF, 0xFF, 0xFF}));
  // DWORD data is stored little-endian, so 12 becomes the bytes 0C 00 00 00.
  EXPECT_EQ(Query(HKEY_CURRENT_USER, key, L"Digits").data, (std::vector<BYTE>{12, 0, 0, 0}));
  Value quad = Query(HKEY_CURRENT_USER, key, L"Quad");
  EXPECT_EQ(quad.type, DWORD(REG_QWORD));
  EXPECT_EQ(quad.data, std::vector<BYTE>(8, 0xFF));
  EXPECT_EQ(ToUtf8(Query(HKEY_CURRENT_USER, key, nullptr).Text()), "default");
  EXPECT_EQ(ToUtf8(Query(HKEY_CURRENT_USER, key + u"\\Long", L"a, b").Text()), "say \"x\"");
  // Binary data that is not hexadecimal is not written; the log says why.
  EXPECT_FALSE(Query(HKEY_CURRENT_USER, key, L"BadBinary").exists);
  EXPECT_HAS(RunLogBytes(), "Failed to create registry value \"BadBinary\"");
  // The rejected binary value is only logged; the error text stays empty.
  EXPECT_EQ(ToUtf8(ErrorText()), "");
}

// With the default flags, a machine entry lands only in the 32-bit view. Setting bit 32 of
// product_flags moves it to the 64-bit view only.
TEST_F(RegistryEntries, TheProductsViewDecidesWhereMachineEntriesGo) {
  Settings().registry_script = u"\\HKLM\\Software\\BvRegTest,View,1,x,3\r\n";
  WriteRegistryEntries();
  EXPECT_TRUE(Query(HKEY_LOCAL_MACHINE, u"Software\\BvRegTest", L"View", k32).exists);
  EXPECT_FALSE(Query(HKEY_LOCAL_MACHINE, u"Software\\BvRegTest", L"View", k64).exists);

  // The 32-bit copy is removed first, so the second half sees only what the second call writes.
  DeleteTree(HKEY_LOCAL_MACHINE, u"Software\\BvRegTest", k32);
  Settings().product_flags |= 0x1ull << 32;
  WriteRegistryEntries();
  EXPECT_FALSE(Query(HKEY_LOCAL_MACHINE, u"Software\\BvRegTest", L"View", k32).exists);
  EXPECT_TRUE(Query(HKEY_LOCAL_MACHINE, u"Software\\BvRegTest", L"View", k64).exists);
}

// Each value starts as "before", and the mode then decides what happens. Modes 6 and 7 keep an
// existing value and write a missing one, mode 1 overwrites, modes 4 and 5 delete, and modes 0 and
// 2 leave the value untouched.
TEST_F(RegistryEntries, WriteModes) {
  const String key = u"Software\\BvRegTest";
  for (const wchar_t* name : {L"Keep6", L"Keep7", L"Over1", L"Del4", L"Del5", L"None0", L"None2"})
    SetText(HKEY_CURRENT_USER, key, name, u"before");
  Settings().registry_script =
      u"\\HKCU\\Software\\BvRegTest,Keep6,1,after,6\r\n"   // set when missing: exists, stays
      u"\\HKCU\\Software\\BvRegTest,Keep7,1,after,7\r\n"
      u"\\HKCU\\Software\\BvRegTest,New6,1,after,6\r\n"    // missing: set
      u"\\HKCU\\Software\\BvRegTest,Over1,1,after,1\r\n"   // overwrite
      u"\\HKCU\\Software\\BvRegTest,Del4,1,,4\r\n"         // delete
      u"\\HKCU\\Software\\BvRegTest,Del5,1,,5\r\n"
      u"\\HKCU\\Software\\BvRegTest,Gone,1,,5\r\n"         // deleting what is not there is no failure
      u"\\HKCU\\Software\\BvRegTest,None0,1,after,0\r\n"   // nothing at installation
      u"\\HKCU\\Software\\BvRegTest,None2,1,after,2\r\n";
  WriteRegistryEntries();
  EXPECT_EQ(ToUtf8(Query(HKEY_CURRENT_USER, key, L"Keep6").Text()), "before");
  EXPECT_EQ(ToUtf8(Query(HKEY_CURRENT_USER, key, L"Keep7").Text()), "before");
  EXPECT_EQ(ToUtf8(Query(HKEY_CURRENT_USER, key, L"New6").Text()), "after");
  EXPECT_EQ(ToUtf8(Query(HKEY_CURRENT_USER, key, L"Over1").Text()), "after");
  EXPECT_FALSE(Query(HKEY_CURRENT_USER, key, L"Del4").exists);
  EXPECT_FALSE(Query(HKEY_CURRENT_USER, key, L"Del5").exists);
  EXPECT_EQ(ToUtf8(Query(HKEY_CURRENT_USER, key, L"None0").Text()), "before");
  EXPECT_EQ(ToUtf8(Query(HKEY_CURRENT_USER, key, L"None2").Text()), "before");
  // None of these modes, deleting a missing value included, writes to the log or the error text.
  EXPECT_EQ(RunLogBytes(), "");
  EXPECT_EQ(ToUtf8(ErrorText()), "");
}

// A record with too few fields goes word for word into the error text, and an unknown root goes
// only into the log. The phase still writes the valid line that follows both.
TEST_F(RegistryEntries, IllegalRecordsAndUnknownRootsAreReported) {
  Settings().registry_script =
      u"\\HKCU\\Software\\BvRegTest,a,1\r\n"
      u"\\HKXX\\Software\\BvRegTest,a,1,x,3\r\n"
      u"\\HKCU\\Software\\BvRegTest,ok,1,x,3\r\n";
  WriteRegistryEntries();
  EXPECT_EQ(ToUtf8(ErrorText()), "Illegal registry entry: \\HKCU\\Software\\BvRegTest,a,1\r\n");
  EXPECT_HAS(RunLogBytes(), "Failed to create registry key: \\HKXX\\Software\\BvRegTest\r\n");
  EXPECT_TRUE(Query(HKEY_CURRENT_USER, u"Software\\BvRegTest", L"ok").exists);
}

// Existing is there beforehand. New\Deep, Made\Key (a record with a key alone) and Kept are
// created by the run.
TEST_F(RegistryEntries, RecordsTellCreatedKeysFromKeysThatWereThere) {
  SetText(HKEY_CURRENT_USER, u"Software\\BvRegTest\\Existing", L"Theirs", u"x");
  const String script =
      u"\\HKCU\\Software\\BvRegTest\\Existing,Ours,1,x,3\r\n"
      u"\\HKCU\\Software\\BvRegTest\\New\\Deep,Ours,1,x,3\r\n"
      u"\\HKCU\\Software\\BvRegTest\\Made\\Key\r\n"
      u"\\HKCU\\Software\\BvRegTest\\Kept,Stays,4,1,1\r\n";
  Settings().registry_script = script;
  WriteRegistryEntries();
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\BvRegTest\\Made\\Key"));
  // The entries as they stand, then the keys that were new, deepest first; neither the
  // existing key nor a key that its own record names already.
  EXPECT_EQ(Recorded(), ToUtf8(script) +
                            "\\HKCU\\Software\\BvRegTest\\New\\Deep\r\n"
                            "\\HKCU\\Software\\BvRegTest\\New\r\n"
                            "\\HKCU\\Software\\BvRegTest\\Made\r\n"
                            "\\HKCU\\Software\\BvRegTest\\Kept\r\n");
  // A second run creates nothing new and records the entries alone.
  UninstallSections() = UninstallData();
  // The records were reset just above, so only this call's output is compared.
  WriteRegistryEntries();
  EXPECT_EQ(Recorded(), ToUtf8(script));
}

// \HKAU stands for every user hive. The key and the value must appear under each hive that
// AllUserHives lists, and the list ends with .DEFAULT.
TEST_F(RegistryEntries, AllUsersRootReachesEveryHive) {
  Settings().registry_script = u"\\HKAU\\Software\\BvRegTest\\All\r\n\\HKAU\\Software\\BvRegTest,Every,1,x,3\r\n";
  WriteRegistryEntries();
  std::vector<String> hives = AllUserHives();
  ASSERT_GE(hives.size(), 2u);  // a profile and .DEFAULT
  EXPECT_EQ(ToUtf8(hives.back()), ".DEFAULT");
  for (const String& hive : hives) {
    EXPECT_TRUE(KeyExists(HKEY_USERS, hive + u"\\Software\\BvRegTest\\All")) << ToUtf8(hive);
    EXPECT_TRUE(Query(HKEY_USERS, hive + u"\\Software\\BvRegTest", L"Every").exists) << ToUtf8(hive);
  }
  // TearDown cleans only HKCU and HKLM, so the copies under HKEY_USERS are removed here.
  for (const String& hive : hives) DeleteTree(HKEY_USERS, hive + u"\\Software\\BvRegTest");
}

// product_registry names a key under Software. The key must exist in the 32-bit HKLM view and
// under every user hive, and no error is reported.
TEST_F(RegistryEntries, ProductKeyUnderTheMachineAndEveryUser) {
  Settings().product_registry = u"BvRegTest\\Product";
  WriteRegistryEntries();
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\BvRegTest\\Product", k32));
  for (const String& hive : AllUserHives())
    EXPECT_TRUE(KeyExists(HKEY_USERS, hive + u"\\Software\\BvRegTest\\Product")) << ToUtf8(hive);
  EXPECT_EQ(ToUtf8(ErrorText()), "");
  for (const String& hive : AllUserHives()) DeleteTree(HKEY_USERS, hive + u"\\Software\\BvRegTest");
}

// With portable set and bit 0x8000 of product_flags2, the script line is neither written nor
// recorded.
TEST_F(RegistryEntries, PortableInstallationsCanLeaveTheRegistryAlone) {
  Settings().registry_script = u"\\HKCU\\Software\\BvRegTest,Portable,1,x,3\r\n";
  Settings().product_flags2 = 0x8000;
  CurrentRun().portable = true;
  WriteRegistryEntries();
  EXPECT_FALSE(Query(HKEY_CURRENT_USER, u"Software\\BvRegTest", L"Portable").exists);
  EXPECT_EQ(Recorded(), "");
}

// Both header forms of a merge file are tried in turn, and the registry editor must write the
// value named in each.
TEST_F(RegistryEntries, MergeFileGoesThroughTheRegistryEditor) {
  struct Case {
    const char16_t* header;
    const char16_t* name;
  } cases[] = {{u"Windows Registry Editor Version 5.00", u"New"}, {u"REGEDIT4", u"Old"}};
  for (const Case& c : cases) {
    ErrorText().clear();
    Settings().registry_merge_file = String(c.header) +
                                     u"\r\n\r\n[HKEY_CURRENT_USER\\Software\\BvRegTest\\Merged]\r\n\"" + c.name +
                                     u"\"=\"from the merge file\"\r\n";
    WriteRegistryEntries();
    EXPECT_EQ(ToUtf8(Query(HKEY_CURRENT_USER, u"Software\\BvRegTest\\Merged", W(String(c.name))).Text()),
              "from the merge file")
        << ToUtf8(c.header);
    EXPECT_EQ(ToUtf8(ErrorText()), "");
  }
  // Each merge logs one line ending in OK.
  EXPECT_EQ(RunLogBytes(), "Merging registry file...OK\r\nMerging registry file...OK\r\n");
  // The temporary merge file is gone.
  WIN32_FIND_DATAW fd;
  // The pattern bv*.reg in the temp folder must match nothing once both merges are done.
  HANDLE find = FindFirstFileW(W(TempFolder(u"bv*.reg")), &fd);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE);
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

// The merge file follows the product's view as script entries do. With bit 32 set the HKLM value
// goes to the 64-bit view; with flags of 0 it goes to the 32-bit view.
TEST_F(RegistryEntries, MergeFileOfA64BitViewProductGoesToThatView) {
  Settings().product_flags |= 0x1ull << 32;
  Settings().registry_merge_file =
      u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\BvRegTest]\r\n\"View\"=\"64\"\r\n";
  WriteRegistryEntries();
  EXPECT_TRUE(Query(HKEY_LOCAL_MACHINE, u"Software\\BvRegTest", L"View", k64).exists);
  EXPECT_FALSE(Query(HKEY_LOCAL_MACHINE, u"Software\\BvRegTest", L"View", k32).exists);
  // And the 32-bit view's product gets the 32-bit view.
  DeleteTree(HKEY_LOCAL_MACHINE, u"Software\\BvRegTest", k64);
  Settings().product_flags = 0;
  WriteRegistryEntries();
  EXPECT_TRUE(Query(HKEY_LOCAL_MACHINE, u"Software\\BvRegTest", L"View", k32).exists);
  EXPECT_FALSE(Query(HKEY_LOCAL_MACHINE, u"Software\\BvRegTest", L"View", k64).exists);
  EXPECT_EQ(ToUtf8(ErrorText()), "");
}

// ---- App Paths

class AppPaths : public RegistryPhaseTest {
 protected:
  // Copies the helper program record_args into the install folder under the name that app_path_exe
  // registers. It then removes any App Paths key from an earlier run in both views.
  void SetUp() override {
    RegistryPhaseTest::SetUp();
    program = CurrentRun().install_folder + u"\\bvapppath.exe";
    ASSERT_TRUE(CopyFileW(W(HelperProgram(u"record_args")), W(program), FALSE));
    Settings().app_path_exe = u"bvapppath.exe";
    Clear();
  }
  void TearDown() override {
    Clear();
    RegistryPhaseTest::TearDown();
  }
  // Runs in SetUp and TearDown so that one test's registration never counts as an existing one in
  // the next test.
  void Clear() {
    DeleteTree(HKEY_LOCAL_MACHINE, kKey, k32);
    DeleteTree(HKEY_LOCAL_MACHINE, kKey, k64);
  }
  // The App Paths key for the file name set in app_path_exe.
  const String kKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\bvapppath.exe";
  String program;
};

// The default value must hold the program's full path and Path the install folder. Each recorded
// value is a line of the key, its name and a final 2, with the default value under an empty name;
// the key's own line comes last.
TEST_F(AppPaths, TheProgramIsRegisteredAndRecorded) {
  WriteRegistryEntries();
  EXPECT_EQ(ToUtf8(Query(HKEY_LOCAL_MACHINE, kKey, nullptr, k32).Text()), ToUtf8(program));
  EXPECT_EQ(ToUtf8(Query(HKEY_LOCAL_MACHINE, kKey, L"Path", k32).Text()), ToUtf8(CurrentRun().install_folder));
  EXPECT_EQ(RunLogBytes(), "Registering exe path...OK\r\n");
  const std::string key = "\\HKLM\\" + ToUtf8(kKey);
  EXPECT_EQ(Recorded(), key + ",,,,2\r\n" + key + ",Path,,,2\r\n" + key + "\r\n");

  // A user starts the program by its name alone.
  const String args = CurrentRun().install_folder + u"\\started.args";
  DeleteFileW(W(args));
  SetEnvironmentVariableW(L"BV_ARGS_FILE", W(args));
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"open";
  // Only the bare file name is given, so the shell has to find the program by name.
  info.lpFile = L"bvapppath.exe";
  info.lpParameters = L"by-name";
  info.nShow = SW_HIDE;
  ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
  // Waits at most 20 seconds for the started program before its arguments are read.
  if (info.hProcess) {
    WaitForSingleObject(info.hProcess, 20000);
    CloseHandle(info.hProcess);
  }
  SetEnvironmentVariableW(L"BV_ARGS_FILE", nullptr);
  // The arguments file holds UTF-16LE text. "by-name" is seven characters with a zero byte after
  // each of the first six, 13 bytes in all, so the match does not depend on what follows the last
  // character.
  EXPECT_HAS(bvtest::ReadWholeFile(args), std::string("b\0y\0-\0n\0a\0m\0e", 13));
}

// A registration that points elsewhere is left alone and logged, and nothing is recorded for the
// uninstaller to remove.
TEST_F(AppPaths, AnExistingRegistrationStays) {
  SetText(HKEY_LOCAL_MACHINE, kKey, nullptr, u"C:\\Other\\bvapppath.exe", k32);
  WriteRegistryEntries();
  EXPECT_EQ(ToUtf8(Query(HKEY_LOCAL_MACHINE, kKey, nullptr, k32).Text()), "C:\\Other\\bvapppath.exe");
  EXPECT_EQ(RunLogBytes(), "Registering exe path...a registration already exists\r\n");
  EXPECT_EQ(Recorded(), "");
}

// The second run finds the registration the first run made. The log says it exists, yet the same
// records are written again, so the uninstaller still removes it.
TEST_F(AppPaths, OurOwnRegistrationIsRecordedAgainOnReinstall) {
  WriteRegistryEntries();
  const std::string first = Recorded();
  UninstallSections() = UninstallData();
  WriteRegistryEntries();
  EXPECT_HAS(RunLogBytes(), "Registering exe path...a registration already exists\r\n");
  EXPECT_EQ(Recorded(), first);
}

// With the program file deleted, no key is written and the log names the missing path.
TEST_F(AppPaths, AMissingProgramIsNotRegistered) {
  DeleteFileW(W(program));
  WriteRegistryEntries();
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kKey, k32));
  EXPECT_EQ(RunLogBytes(), "Registering exe path...FAILED, \"" + ToUtf8(program) + "\" does not exist.\r\n");
}

// A product with bit 32 set gets the key in both views.
TEST_F(AppPaths, SixtyFourBitProductsAreRegisteredInBothViews) {
  Settings().product_flags |= 0x1ull << 32;
  WriteRegistryEntries();
  EXPECT_EQ(ToUtf8(Query(HKEY_LOCAL_MACHINE, kKey, nullptr, k32).Text()), ToUtf8(program));
  EXPECT_EQ(ToUtf8(Query(HKEY_LOCAL_MACHINE, kKey, nullptr, k64).Text()), ToUtf8(program));
  // Both recorded as the 64-bit view, in which the uninstaller of such a product works.
  const std::string key64 = "\\HKLM\\" + ToUtf8(kKey);
  // substr(9) drops "Software\" (9 characters) from kKey, so the 32-bit copy is recorded under
  // Software\Wow6432Node.
  const std::string key32 = "\\HKLM\\Software\\Wow6432Node\\" + ToUtf8(kKey).substr(9);
  EXPECT_EQ(Recorded(), key64 + ",,,,2\r\n" + key64 + ",Path,,,2\r\n" + key64 + "\r\n" + key32 + ",,,,2\r\n" + key32 +
                            ",Path,,,2\r\n" + key32 + "\r\n");
  // The 32-bit copy is where that record says, seen from the 64-bit view.
  EXPECT_EQ(ToUtf8(Query(HKEY_LOCAL_MACHINE, FromUtf8(key32.substr(6)), nullptr, k64).Text()), ToUtf8(program));
}

// ---- PATH

const String kEnvironment = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// SetUp saves the machine PATH value and TearDown writes the same bytes and type back, so the
// tests can rewrite it freely. add_to_path_subfolder names bin under the install folder, which
// SetUp creates. Bit 0x1000 of product_flags starts set, and Claimed reads it after each call.
class PathEntry : public RegistryPhaseTest {
 protected:
  void SetUp() override {
    RegistryPhaseTest::SetUp();
    saved_ = Query(HKEY_LOCAL_MACHINE, kEnvironment, L"Path");
    ASSERT_TRUE(saved_.exists);
    original_ = saved_.Text();
    folder_ = CurrentRun().install_folder + u"\\bin";
    CreateDirectoryW(W(folder_), nullptr);
    Settings().add_to_path_subfolder = u"bin";
    Settings().product_flags = 0x1000;
    Settings().uninstall_key_name = u"Bv Registry Test";
    // The uninstall key is removed so that no earlier installation's record affects whether the
    // folder is claimed.
    DeleteTree(HKEY_LOCAL_MACHINE, kUninstall, k32);
  }
  void TearDown() override {
    HKEY key;
    // Restores the exact saved bytes, so the terminator and the type are as they were before the
    // test.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(kEnvironment), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      RegSetValueExW(key, L"Path", 0, saved_.type, saved_.data.data(), static_cast<DWORD>(saved_.data.size()));
      RegCloseKey(key);
    }
    DeleteTree(HKEY_LOCAL_MACHINE, kUninstall, k32);
    RegistryPhaseTest::TearDown();
  }
  // Writes through SetText with view 0, that is, with no view flag.
  void SetPath(const String& value, DWORD type = REG_EXPAND_SZ) {
    SetText(HKEY_LOCAL_MACHINE, kEnvironment, L"Path", value, 0, type);
  }
  Value Path() { return Query(HKEY_LOCAL_MACHINE, kEnvironment, L"Path"); }
  bool Claimed() const { return (Settings().product_flags & 0x1000) != 0; }

  const String kUninstall = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Bv Registry Test";
  Value saved_;
  String original_, folder_;
};

// The folder is appended after a single separator: a trailing semicolon is not doubled, and empty
// items in the middle stay. Bit 0x1000 is set again for each case, because a call that adds
// nothing clears it.
TEST_F(PathEntry, TheFolderIsAppendedAndNothingElseChanges) {
  struct Case {
    const char* what;
    String before;
    String after;
  } cases[] = {
      {"plain", original_, original_ + u";" + folder_},
      {"trailing semicolon", original_ + u";", original_ + u";" + folder_},
      {"empty items kept", original_ + u";;C:\\nowhere", original_ + u";;C:\\nowhere;" + folder_},
  };
  for (const Case& c : cases) {
    SetPath(c.before);
    Settings().product_flags = 0x1000;
    AddPathEntries();
    Value v = Path();
    EXPECT_EQ(ToUtf8(v.Text()), ToUtf8(c.after)) << c.what;
    EXPECT_EQ(v.type, DWORD(REG_EXPAND_SZ)) << c.what;
    EXPECT_TRUE(Claimed()) << c.what;
  }
  EXPECT_HAS(RunLogBytes(), "Adding \"" + ToUtf8(folder_) + "\" to the PATH...OK\r\n");
}

// A REG_SZ value keeps its type when the folder is appended.
TEST_F(PathEntry, ATextValueStaysText) {
  SetPath(original_, REG_SZ);
  AddPathEntries();
  Value v = Path();
  EXPECT_EQ(v.type, DWORD(REG_SZ));
  EXPECT_EQ(ToUtf8(v.Text()), ToUtf8(original_ + u";" + folder_));
}

// First grows the value past 20000 characters with numbered folders, then expects the folder
// appended with nothing cut off.
TEST_F(PathEntry, AVeryLongPathIsKeptWhole) {
  String long_value = original_;
  for (int i = 0; long_value.size() < 20000; ++i) long_value += u";C:\\BvNowhere\\Folder" + FromInt(i);
  SetPath(long_value);
  AddPathEntries();
  EXPECT_EQ(Path().Text(), long_value + u";" + folder_);
  // One that would grow past what an environment variable holds is left alone.
  while (long_value.size() < 32767 - 5) long_value += u";C:\\x";
  // The value now has at least 32762 characters, and adding the separator and the folder would
  // take it past 32767. So the value is left as it is, the flag is cleared and the log gives the
  // reason.
  SetPath(long_value);
  Settings().product_flags = 0x1000;
  AddPathEntries();
  EXPECT_EQ(Path().Text(), long_value);
  EXPECT_FALSE(Claimed());
  EXPECT_HAS(RunLogBytes(), "because it would be longer than 32767 characters.\r\n");
}

// Three spellings of the same folder count as present: upper case, a trailing backslash, and
// %SystemDrive% in place of the drive. For example, with SystemDrive "C:" and the folder
// C:\Temp\BvRegistryTest\bin, substr(2) leaves \Temp\BvRegistryTest\bin after the variable.
TEST_F(PathEntry, AFolderAlreadyThereIsNotAddedAndNotClaimed) {
  wchar_t drive[8];
  GetEnvironmentVariableW(L"SystemDrive", drive, 8);
  String upper = ToUpperInvariant(folder_);
  String with_variable = u"%SystemDrive%" + folder_.substr(S(drive).size());
  for (const String& present : {upper, folder_ + u"\\", with_variable}) {
    const String value = original_ + u";" + present + u";C:\\after";
    SetPath(value);
    Settings().product_flags = 0x1000;
    AddPathEntries();
    EXPECT_EQ(ToUtf8(Path().Text()), ToUtf8(value));
    // Somebody else put it there: the uninstaller must leave it.
    EXPECT_FALSE(Claimed()) << ToUtf8(present);
  }
  EXPECT_HAS(RunLogBytes(), "is already in the PATH; it stays there after uninstallation.\r\n");
}

// An uninstall key with ProductFlags 4096 (0x1000), subfolder bin and this install folder marks
// the entry as added by an earlier installation. The folder is already in the PATH, yet it stays
// claimed.
TEST_F(PathEntry, AFolderThatAnEarlierInstallationAddedStaysClaimed) {
  SetText(HKEY_LOCAL_MACHINE, kUninstall, L"ProductFlags", u"4096", k32);
  SetText(HKEY_LOCAL_MACHINE, kUninstall, L"AddToPathSubfolder", u"bin", k32);
  SetText(HKEY_LOCAL_MACHINE, kUninstall, L"InstallLocation", CurrentRun().install_folder, k32);
  SetPath(original_ + u";" + folder_);
  AddPathEntries();
  EXPECT_EQ(ToUtf8(Path().Text()), ToUtf8(original_ + u";" + folder_));
  EXPECT_TRUE(Claimed());
}

// With bin removed, the PATH is unchanged, the flag is cleared and this is the only log line.
TEST_F(PathEntry, AMissingFolderIsNotAdded) {
  RemoveDirectoryW(W(folder_));
  SetPath(original_);
  AddPathEntries();
  EXPECT_EQ(ToUtf8(Path().Text()), ToUtf8(original_));
  EXPECT_FALSE(Claimed());
  EXPECT_EQ(RunLogBytes(), "Couldn't add \"" + ToUtf8(folder_) + "\" to the PATH because it does not exist.\r\n");
}

// others holds a folder with the same prefix (bin2) and the bare install folder, and both must
// survive. Only the exact entry is removed, and the value stays REG_EXPAND_SZ.
TEST_F(PathEntry, RemovalTakesOutExactlyTheFolder) {
  const String others = u";C:\\BvKeep\\bin2;" + CurrentRun().install_folder + u";C:\\after";
  SetPath(original_ + u";" + folder_ + others);
  EXPECT_TRUE(RemovePathFolder(folder_));
  EXPECT_EQ(ToUtf8(Path().Text()), ToUtf8(original_ + others));
  EXPECT_EQ(Path().type, DWORD(REG_EXPAND_SZ));
  // Not there: nothing changes.
  EXPECT_TRUE(RemovePathFolder(folder_));
  EXPECT_EQ(ToUtf8(Path().Text()), ToUtf8(original_ + others));
}

// Running programs hear of the change: a top-level window of this thread receives it.
String g_setting_change;
// Keeps the text of the last WM_SETTINGCHANGE that carries a non-null lParam, then lets the
// default procedure handle the message.
LRESULT CALLBACK ListeningWindow(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SETTINGCHANGE && lparam) g_setting_change = S(reinterpret_cast<const wchar_t*>(lparam));
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// No message loop runs here, so the notice must reach this thread's window while AddPathEntries
// runs. The lParam must name "Environment".
TEST_F(PathEntry, RunningProgramsAreTold) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ListeningWindow;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"BvSettingListener";
  RegisterClassW(&wc);
  HWND window = CreateWindowW(L"BvSettingListener", L"listener", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                              wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  g_setting_change.clear();
  SetPath(original_);
  AddPathEntries();
  EXPECT_EQ(ToUtf8(g_setting_change), "Environment");
  DestroyWindow(window);
}

}  // namespace
}  // namespace bv
