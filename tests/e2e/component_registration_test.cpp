// Component registration, firewall exceptions and the restore point in a whole silent run
// of an installer built by brevandor-build: a real TrueType font, COM servers through
// regsvr32 and through their own DllRegisterServer, one that crashes, a type library made
// by widl, a package made by wixl and a damaged one, a driver INF, a control-panel applet,
// program and port exceptions. Wine stubs the firewall and System Restore: the run takes
// the paths those stubs give and goes on.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <iostream>

#include "core/win32/wide.h"
#include "window_driver.h"

namespace bvtest {
namespace {

using bv::S;
using bv::W;

const String kInstall = u"C:\\BvComp";
const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Bv Components Test";
const char16_t kClassRoot[] = u"Software\\Classes\\CLSID\\";
const char16_t kServerClass[] = u"{6C1B3E2A-0F4D-4B8E-9A71-2D5C3B9E4F10}";
const char16_t kRefusingClass[] = u"{6C1B3E2A-0F4D-4B8E-9A71-2D5C3B9E4F11}";
const char16_t kCrashClass[] = u"{6C1B3E2A-0F4D-4B8E-9A71-2D5C3B9E4F12}";
const char16_t kAppletClass[] = u"{8E2D4C6A-1B3F-4A5E-9C7D-0F1E2D3C4B5A}";
const char16_t kNameSpace[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace\\";
const char16_t kTypeLibrary[] = u"TypeLib\\{3F2B7A10-5C4E-4D8B-9E21-7A6C0B1D2E3F}";
const wchar_t kFontsKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const wchar_t kFontName[] = L"DejaVu Sans ExtraLight (TrueType)";
const char16_t kPackageCode[] = u"{5E0D3C2B-1A49-4F7E-8D6C-3B2A19F0E4D7}";

String Installer() { return BuildDir() + u"\\fixtures\\components\\components.exe"; }

String Folder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE);
  return S(path);
}

bool Exists(const String& path) { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

// A text value, or "(missing)".
String Value(HKEY root, const String& key, const wchar_t* name, REGSAM view = 0) {
  HKEY k;
  if (RegOpenKeyExW(root, W(key), 0, KEY_READ | view, &k) != ERROR_SUCCESS) return u"(missing)";
  wchar_t data[1024] = {};
  DWORD size = sizeof data - sizeof(wchar_t), type = 0;
  LONG r = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(k);
  return r == ERROR_SUCCESS ? S(data) : u"(missing)";
}

bool KeyExists(HKEY root, const String& key, REGSAM view = 0) {
  HKEY k;
  if (RegOpenKeyExW(root, W(key), 0, KEY_READ | view, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

void DeleteTree(HKEY root, const String& key, REGSAM view = 0) {
  HKEY k;
  if (RegOpenKeyExW(root, W(key), 0, KEY_ALL_ACCESS | view, &k) != ERROR_SUCCESS) return;
  RegDeleteTreeW(k, nullptr);
  RegCloseKey(k);
  RegDeleteKeyExW(root, W(key), view, 0);
}

// A crashing child (regsvr32 with the crashing server) must not wait for a person at the
// debugger's dialog.
void NoCrashDialog() {
  HKEY k;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineDbg", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                      nullptr) != ERROR_SUCCESS)
    return;
  DWORD zero = 0;
  RegSetValueExW(k, L"ShowCrashDialog", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof zero);
  RegCloseKey(k);
}

void ResetProduct() {
  RunAndWait(u"msiexec.exe /x " + String(kPackageCode) + u" /qn", 60000);
  RunAndWait(u"cmd.exe /c rd /s /q \"" + kInstall + u"\"", 10000);
  for (const char16_t* cls : {kServerClass, kRefusingClass, kCrashClass}) DeleteTree(HKEY_LOCAL_MACHINE, String(kClassRoot) + cls);
  DeleteTree(HKEY_LOCAL_MACHINE, String(kClassRoot) + kAppletClass, KEY_WOW64_64KEY);
  DeleteTree(HKEY_LOCAL_MACHINE, String(kNameSpace) + kAppletClass, KEY_WOW64_64KEY);
  DeleteTree(HKEY_CLASSES_ROOT, String(kTypeLibrary));
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFontsKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &k) == ERROR_SUCCESS) {
    RegDeleteValueW(k, kFontName);
    RegCloseKey(k);
  }
  DeleteFileW(W(Folder(CSIDL_FONTS) + u"\\DejaVuSans-ExtraLight.ttf"));
  DeleteFileW(W(Folder(CSIDL_WINDOWS) + u"\\inf\\bvdriver.inf"));
  DeleteFileW(W(Folder(CSIDL_WINDOWS) + u"\\inf\\broken.inf"));
  for (const char16_t* file :
       {u"bvcomserver.dll", u"bvcomrefusing.dll", u"bvcomcrash.dll", u"notaserver.dll", u"tiny.tlb", u"broken.tlb"})
    DeleteFileW(W(Folder(CSIDL_SYSTEM) + u"\\" + file));
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_32KEY, 0);
}

std::string Section(const std::string& data, const std::string& header) {
  size_t at = data.find("\r\n\r\n" + header + "\r\n");
  if (at == std::string::npos) return "(no section)";
  at += header.size() + 6;
  size_t end = data.find("\r\n\r\n", at);
  return data.substr(at, end == std::string::npos ? std::string::npos : end + 2 - at);
}

#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << "missing: " << (part) << "\n" << (text)

class ComponentRegistration : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    NoCrashDialog();
    ResetProduct();
    exit_code_ = RunAndWait(Quoted(Installer()) + u" /silent", 240000);
    log_ = ReadWholeFile(kInstall + u"\\uninst\\Install.log");
    data_ = ReadWholeFile(kInstall + u"\\uninst\\Uninstall.DAT");
  }
  static void TearDownTestSuite() { ResetProduct(); }

  static DWORD exit_code_;
  static std::string log_, data_;
};
DWORD ComponentRegistration::exit_code_ = 0;
std::string ComponentRegistration::log_, ComponentRegistration::data_;

// The line of the install log that begins with `start`, up to its line end.
std::string LineOf(const std::string& log, const std::string& start) {
  size_t at = log.find(start);
  if (at == std::string::npos) return "(no line: " + start + ")";
  return log.substr(at, log.find("\r\n", at) + 2 - at);
}

std::string SystemPath8(const char* file) { return bv::ToUtf8(Folder(CSIDL_SYSTEM)) + "\\" + file; }

TEST_F(ComponentRegistration, TheRunEndsNormallyWithTheFailuresSummarised) {
  EXPECT_EQ(exit_code_, 1u);
  ASSERT_FALSE(log_.empty());
  size_t summary = log_.find("*** FAILURE SUMMARY ***\r\n");
  ASSERT_NE(summary, std::string::npos) << log_;
  std::string failures = log_.substr(summary);
  EXPECT_HAS(failures, "Crashed while registering COM file " + SystemPath8("bvcomcrash.dll") + "\r\n");
  EXPECT_HAS(failures, "Installing MSI package \"C:\\BvComp\\damaged.msi\"...FAILED code ");
  // Only those two: the rest registered.
  EXPECT_EQ(failures.find("tiny.msi"), std::string::npos) << failures;
}

TEST_F(ComponentRegistration, FontIsRegisteredUnderTheNameFromItsNameTable) {
  EXPECT_TRUE(Exists(Folder(CSIDL_FONTS) + u"\\DejaVuSans-ExtraLight.ttf"));
  EXPECT_EQ(bv::ToUtf8(Value(HKEY_LOCAL_MACHINE, S(kFontsKey), kFontName, KEY_WOW64_32KEY)), "DejaVuSans-ExtraLight.ttf");
}

TEST_F(ComponentRegistration, ComServersRegisterThroughRegsvr32OrTheirOwnEntry) {
  EXPECT_EQ(LineOf(log_, "Registering COM File \"" + SystemPath8("bvcomserver.dll")),
            "Registering COM File \"" + SystemPath8("bvcomserver.dll") + "\"...OK\r\n");
  EXPECT_EQ(bv::ToUtf8(Value(HKEY_LOCAL_MACHINE, String(kClassRoot) + kServerClass, L"RegisteredBy")), "regsvr32.exe");
  // regsvr32 fails on this one (its entry answers E_FAIL); the installer calls the entry
  // itself, and that counts as registered.
  EXPECT_EQ(LineOf(log_, "Registering COM File \"" + SystemPath8("bvcomrefusing.dll")),
            "Registering COM File \"" + SystemPath8("bvcomrefusing.dll") + "\"...OK\r\n");
  EXPECT_EQ(bv::ToUtf8(Value(HKEY_LOCAL_MACHINE, String(kClassRoot) + kRefusingClass, L"RegisteredBy")), "components.exe");
  // The crash inside DllRegisterServer ends that registration only.
  EXPECT_EQ(LineOf(log_, "Registering COM File \"" + SystemPath8("bvcomcrash.dll")),
            "Registering COM File \"" + SystemPath8("bvcomcrash.dll") + "\"...CRASHED!\r\n");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, String(kClassRoot) + kCrashClass));
  // Not a DLL: regsvr32 fails (3: it cannot load it), and so does loading it here.
  EXPECT_EQ(LineOf(log_, "Registering COM File \"" + SystemPath8("notaserver.dll")),
            "Registering COM File \"" + SystemPath8("notaserver.dll") + "\"...FAILED, code 3\r\n");
  // After the shared-file counts, which follow the last file.
  EXPECT_GT(log_.find("Registering COM File"), log_.find("bvfw.exe >>> C:\\BvComp\\bvfw.exe"));
}

TEST_F(ComponentRegistration, TypeLibraryIsRegisteredAfterTheServers) {
  EXPECT_EQ(LineOf(log_, "Registering Type Library"),
            "Registering Type Library \"" + SystemPath8("tiny.tlb") + "\"...OK\r\n");
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, String(kTypeLibrary) + u"\\1.0"));
  EXPECT_GT(log_.find("Registering Type Library"), log_.find("bvcomcrash.dll\"...CRASHED!"));
  // A file that is no type library: the failure and the loader's result code.
  EXPECT_HAS(log_, "Registering Type Library \"" + SystemPath8("broken.tlb") + "\"...FAILED\r\nCode 0x8");
}

TEST_F(ComponentRegistration, PackagesInstallAtOnceAndTheRemovableOneIsRecorded) {
  EXPECT_EQ(LineOf(log_, "Installing MSI package \"C:\\BvComp\\tiny.msi\""),
            "Installing MSI package \"C:\\BvComp\\tiny.msi\"...OK\r\n");
  // Right after the package's own file line: installed inside the file phase.
  EXPECT_HAS(log_, "tiny.msi >>> C:\\BvComp\\tiny.msi\r\nInstalling MSI package");
  EXPECT_TRUE(Exists(Folder(CSIDL_PROGRAM_FILES) + u"\\Brevandor Test Package\\package-readme.txt"));
  // A silent run installs with user-interface level 2, whatever the entry says.
  EXPECT_EQ(Section(data_, "[MSI]"), "\"C:\\BvComp\\tiny.msi\",2\r\n");

  std::string damaged = LineOf(log_, "Installing MSI package \"C:\\BvComp\\damaged.msi\"");
  EXPECT_EQ(damaged.rfind("Installing MSI package \"C:\\BvComp\\damaged.msi\"...FAILED code 16", 0), 0u) << damaged;
  EXPECT_GT(damaged.find(": "), damaged.find("code ")) << damaged;
}

TEST_F(ComponentRegistration, DriverPackageIsCopiedAndItsFinalPlaceRecorded) {
  std::string inf = bv::ToUtf8(Folder(CSIDL_WINDOWS)) + "\\inf\\bvdriver.inf";
  EXPECT_HAS(log_, "Installing driver \"C:\\BvComp\\bvdriver.inf\"...OK\r\nFinal driver location: " + inf + "\r\n");
  EXPECT_TRUE(Exists(bv::FromUtf8(inf)));
  EXPECT_EQ(Section(data_, "[INF]"), inf + "\r\n");
  // An INF without its [Version] section is refused with the Setup API's code; nothing of it
  // is recorded.
  EXPECT_HAS(log_, "Installing driver \"C:\\BvComp\\broken.inf\"...FAILED!  Code 0xE");
}

TEST_F(ComponentRegistration, AppletKeysAreWrittenInThe64BitViewAndRecorded) {
  EXPECT_EQ(LineOf(log_, "Registering control panel applet"), "Registering control panel applet \"Bv Applet\"...OK\r\n");
  const String cls = String(kClassRoot) + kAppletClass;
  EXPECT_EQ(bv::ToUtf8(Value(HKEY_LOCAL_MACHINE, cls, nullptr, KEY_WOW64_64KEY)), "Bv Applet");
  EXPECT_EQ(bv::ToUtf8(Value(HKEY_LOCAL_MACHINE, cls + u"\\DefaultIcon", nullptr, KEY_WOW64_64KEY)),
            "C:\\BvComp\\bvapplet.cpl");
  EXPECT_EQ(bv::ToUtf8(Value(HKEY_LOCAL_MACHINE, cls + u"\\Shell\\Open\\Command", nullptr, KEY_WOW64_64KEY)),
            "\"C:\\BvComp\\bvapplet.cpl\" /page 2");
  EXPECT_EQ(bv::ToUtf8(Value(HKEY_LOCAL_MACHINE, String(kNameSpace) + kAppletClass, nullptr, KEY_WOW64_64KEY)),
            "Bv Applet");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, cls, KEY_WOW64_32KEY));
  EXPECT_HAS(data_, "*\\HKLM\\Software\\Classes\\CLSID\\{8E2D4C6A-1B3F-4A5E-9C7D-0F1E2D3C4B5A}\r\n");
  EXPECT_HAS(data_,
             "*\\HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace\\"
             "{8E2D4C6A-1B3F-4A5E-9C7D-0F1E2D3C4B5A}\r\n");
}

TEST_F(ComponentRegistration, FirewallExceptionsAreLoggedAndTheRemovableOnesRecorded) {
  EXPECT_HAS(log_,
             "Added firewall exception: C:\\BvComp\\bvfw.exe\r\n"
             "Added firewall exception: TCP port 8765\r\n"
             "Added firewall exception: UDP port 8765\r\n"
             "Failed to add firewall exception for \"C:\\BvComp\\missing.exe\": file does not exist\r\n"
             "Added firewall exception: TCP port 8766\r\n");
  // Not the missing program, not the exception that stays.
  EXPECT_EQ(Section(data_, "[Firewall]"), "bvfw.exe;Bv program;1;0\r\n8765;Bv sharing;3;0\r\n");
}

TEST_F(ComponentRegistration, RestorePointFailsUnderWineAndTheRunGoesOn) {
  std::string line = LineOf(log_, "Creating restore point...");
  EXPECT_EQ(line, "Creating restore point...FAILED\r\n");
  size_t at = log_.find(line) + line.size();
  std::string reason = log_.substr(at, log_.find("\r\n\r\n", at) - at);
  EXPECT_FALSE(reason.empty());
  std::cout << "restore point: " << reason << "\n";
  // Switched off: nothing is committed at the end.
  EXPECT_EQ(log_.find("Failed to commit restore point."), std::string::npos);
}

// Installation data the builder refuses to write, made by the fixture step: the run stops
// with the corrupt-data message and its number before it registers anything of the kind.
TEST(ComponentRegistrationCorrupt, BrokenFirewallLineAndAppletWithoutClassStopTheRun) {
  const struct {
    const char16_t* installer;
    const char* number;
  } rows[] = {{u"corrupt_firewall", "Error code: 90"}, {u"corrupt_applet", "Error code: 79"}};
  for (const auto& row : rows) {
    RunAndWait(u"cmd.exe /c rd /s /q C:\\BvCorrupt", 10000);
    std::vector<String> boxes;
    String path = BuildDir() + u"\\fixtures\\components\\" + row.installer + u".exe";
    EXPECT_EQ(RunAnsweringBoxes(Quoted(path) + u" /a", &boxes), 1u);
    ASSERT_EQ(boxes.size(), 1u) << bv::ToUtf8(row.installer);
    EXPECT_HAS(bv::ToUtf8(boxes[0]), row.number);
  }
  // The applet's keys were not begun.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, String(kClassRoot) + u"{8E2D4C6A-1B3F-4A5E-9C7D-0F1E2D3C4B5B}",
                         KEY_WOW64_64KEY));
  RunAndWait(u"cmd.exe /c rd /s /q C:\\BvCorrupt", 10000);
}

}  // namespace
}  // namespace bvtest
