// A product with registry entries, a merge file, App Paths, a PATH folder and a file type,
// built by brevandor-build and installed silently under Wine: the result as the system
// and a user see it, and what the uninstall data keeps of it.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "core/win32/wide.h"
#include "window_driver.h"

namespace bvtest {
namespace {

using bv::S;
using bv::W;

// Machine environment key whose Path the fixture saves before each test and writes back
// afterwards.
const String kInstall = u"C:\\BvSystem";
const String kEnvironment = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
const String kAppPath = u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\BvSysOpen.exe";

// Returns "<missing>" when the key or value cannot be read; a null name reads the default value.
// The default view is the 32-bit one, and callers pass 0 for the environment and classes keys. The
// size given is 4 bytes short of the zeroed buffer, so two zero characters always remain at the
// end and S() finds a terminator even when the stored value has none.
String Text(HKEY root, const String& subkey, const wchar_t* name, REGSAM view = KEY_WOW64_32KEY) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, W(subkey), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return u"<missing>";
  std::vector<wchar_t> buffer(40000);
  DWORD size = static_cast<DWORD>(buffer.size() * 2 - 4);
  LONG e = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size);
  RegCloseKey(key);
  return e == ERROR_SUCCESS ? S(buffer.data()) : u"<missing>";
}

// RegDeleteTreeW with a null subkey empties the key, then RegDeleteKeyExW removes the now empty
// key; failures are ignored, so absent keys are fine.
void DeleteTree(HKEY root, const String& subkey, REGSAM view = KEY_WOW64_32KEY) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, W(subkey), 0, KEY_ALL_ACCESS | view, &key) == ERROR_SUCCESS) {
    RegDeleteTreeW(key, nullptr);
    RegCloseKey(key);
  }
  RegDeleteKeyExW(root, W(subkey), view, 0);
}

// The size counts the terminator: (size + 1) * 2 bytes. When the key cannot be opened, nothing is
// written.
void SetPath(const String& value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(kEnvironment), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegSetValueExW(key, L"Path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * 2));
  RegCloseKey(key);
}

// The search resumes one character after each match, so overlapping occurrences are counted too.
size_t Count(const String& text, const String& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != String::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << "missing: " << (part) << "\n" << (text)

class InstallRunSystem : public ::testing::Test {
 protected:
  // Path is saved before Clean and restored after it in TearDown, so the folder the installer
  // appends to PATH does not reach later tests.
  void SetUp() override {
    path_before_ = Text(HKEY_LOCAL_MACHINE, kEnvironment, L"Path", 0);
    Clean();
  }
  void TearDown() override {
    Clean();
    SetPath(path_before_);
  }
  void Clean() {
    RunAndWait(u"cmd.exe /c rd /s /q \"" + kInstall + u"\"", 10000);
    DeleteTree(HKEY_CURRENT_USER, u"Software\\Brevandor Tests\\Bv System");
    DeleteTree(HKEY_LOCAL_MACHINE, u"Software\\Brevandor Tests\\Bv System");
    DeleteTree(HKEY_LOCAL_MACHINE, kAppPath);
    DeleteTree(HKEY_CLASSES_ROOT, u".bvsys", 0);
    DeleteTree(HKEY_CLASSES_ROOT, u"BvSystem.Document", 0);
  }
  DWORD Install() {
    return RunAndWait(Quoted(BuildDir() + u"\\fixtures\\run\\system.exe") + u" /silent", 60000);
  }
  String path_before_;
};

TEST_F(InstallRunSystem, RegistryPathAndFileTypeAsTheSystemSeesThem) {
  ASSERT_EQ(Install(), 1u);
  // Registry entries, variables expanded; the product's key; the merge file.
  EXPECT_EQ(bv::ToUtf8(Text(HKEY_CURRENT_USER, u"Software\\Brevandor Tests\\Bv System\\Settings", L"Folder")),
            "C:\\BvSystem");
  // Runs is a DWORD value; 0xFFFFFFFF here appears in the uninstall data as -1, in the
  // "Runs,4,-1,6" line below.
  HKEY runs = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Brevandor Tests\\Bv System", 0,
                          KEY_QUERY_VALUE | KEY_WOW64_32KEY, &runs),
            ERROR_SUCCESS);
  DWORD value = 0, size = sizeof value;
  EXPECT_EQ(RegQueryValueExW(runs, L"Runs", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  RegCloseKey(runs);
  EXPECT_EQ(value, 0xFFFFFFFFu);
  EXPECT_EQ(bv::ToUtf8(Text(HKEY_CURRENT_USER, u"Software\\Brevandor Tests\\Bv System\\Merged", L"FromMerge")),
            "merged value");
  // App Paths.
  EXPECT_EQ(bv::ToUtf8(Text(HKEY_LOCAL_MACHINE, kAppPath, nullptr)), "C:\\BvSystem\\BvSysOpen.exe");
  EXPECT_EQ(bv::ToUtf8(Text(HKEY_LOCAL_MACHINE, kAppPath, L"Path")), "C:\\BvSystem");
  // PATH: what was there, then the folder.
  EXPECT_EQ(bv::ToUtf8(Text(HKEY_LOCAL_MACHINE, kEnvironment, L"Path", 0)),
            bv::ToUtf8(path_before_ + u";C:\\BvSystem\\bin"));
  // The file type under the machine's classes, and a document opens with the program.
  EXPECT_EQ(bv::ToUtf8(Text(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.bvsys", nullptr, 0)), "BvSystem.Document");
  EXPECT_EQ(bv::ToUtf8(Text(HKEY_LOCAL_MACHINE, u"Software\\Classes\\BvSystem.Document\\shell\\open\\command", nullptr,
                            0)),
            "\"C:\\BvSystem\\BvSysOpen.exe\" \"%1\"");
  const String document = kInstall + u"\\note.bvsys";
  // An empty document is enough; only its extension decides which program opens it.
  CloseHandle(CreateFileW(W(document), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The process handle is kept so the test can wait for the opened program to write its arguments;
  // it may still come back null, hence the check below.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"open";
  info.lpFile = W(document);
  info.nShow = SW_HIDE;
  ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
  if (info.hProcess) {
    WaitForSingleObject(info.hProcess, 20000);
    CloseHandle(info.hProcess);
  }
  // The opened program records its command line here; the first two bytes are skipped and the rest
  // is read as UTF-16, (size - 2) / 2 characters, which the size check keeps non-negative.
  std::string args = ReadWholeFile(kInstall + u"\\BvSysOpen.exe.args");
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(bv::ToUtf8(String(reinterpret_cast<const char16_t*>(args.data() + 2), (args.size() - 2) / 2)),
            "\"C:\\BvSystem\\BvSysOpen.exe\" \"C:\\BvSystem\\note.bvsys\"");

  // What the uninstaller gets: the associations, the entries as written, App Paths.
  std::string data = ReadWholeFile(kInstall + u"\\uninst\\Uninstall.DAT");
  EXPECT_HAS(data, "\r\n[Associations]\r\n.bvsys~!~BvSystem.Document~!~open~!~C:\\BvSystem\\BvSysOpen.exe,0\r\n");
  // The entries must appear in this order and together: App Paths as its default value, its Path
  // value, then the key itself.
  EXPECT_HAS(data,
             "\r\n[Registry2]\r\n"
             "\\HKCU\\Software\\Brevandor Tests\\Bv System\\Settings,Folder,1,%InstallDir%,3\r\n"
             "\\HKLM\\Software\\Brevandor Tests\\Bv System,Runs,4,-1,6\r\n"
             "\\HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\BvSysOpen.exe,,,,2\r\n"
             "\\HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\BvSysOpen.exe,Path,,,2\r\n"
             "\\HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\BvSysOpen.exe\r\n");
  std::string log = ReadWholeFile(kInstall + u"\\uninst\\Install.log");
  EXPECT_HAS(log, "Merging registry file...OK\r\n");
  EXPECT_HAS(log, "Registering exe path...OK\r\n");
  EXPECT_HAS(log, "Associated .bvsys with BvSystem.Document (verb=open)\r\n");
  EXPECT_HAS(log, "Adding \"C:\\BvSystem\\bin\" to the PATH...OK\r\n");

  // A second run adds nothing twice and still records App Paths for the uninstaller.
  ASSERT_EQ(Install(), 1u);
  // After a second run the folder still appears exactly once in Path, so the addition is not
  // repeated.
  EXPECT_EQ(Count(Text(HKEY_LOCAL_MACHINE, kEnvironment, L"Path", 0), u"C:\\BvSystem\\bin"), 1u);
  data = ReadWholeFile(kInstall + u"\\uninst\\Uninstall.DAT");
  EXPECT_HAS(data, "App Paths\\BvSysOpen.exe,,,,2\r\n");
  // Install.log gathers the records of both runs, and the first run wrote "...OK" for this step,
  // so this line can only come from the second run.
  EXPECT_HAS(ReadWholeFile(kInstall + u"\\uninst\\Install.log"),
             "Registering exe path...a registration already exists\r\n");
}

}  // namespace
}  // namespace bvtest
