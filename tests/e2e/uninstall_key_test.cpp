// The product among the installed programs, from a project file to the registry: every
// project key that feeds the Uninstall key or a batch reaches it, the system's own program
// list shows the product, and later runs recognise the earlier installation by the key
// alone.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/win32/wide.h"
#include "install/files/file_writer.h"
#include "payload/pe_image.h"
#include "window_driver.h"

namespace bvtest {
namespace {

using bv::S;
using bv::W;

const String kFolder = u"C:\\BvKey";
const String kUninst = kFolder + u"\\uninst";
const wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\BvKeyTest";
const wchar_t kOutside[] = L"Software\\Brevandor Tests\\Bv Key Outside";
const wchar_t kLine[] = L"Software\\Brevandor Tests\\Bv Key Line";

String Installer(const char16_t* name) { return BuildDir() + u"\\fixtures\\run\\" + name + u".exe"; }
String Source(const char16_t* name) { return BuildDir() + u"\\fixtures\\run\\src\\" + name; }

bool Exists(const String& path) { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

String CommonFiles() {
  wchar_t common[MAX_PATH] = {};
  SHGetSpecialFolderPathW(nullptr, common, CSIDL_PROGRAM_FILES_COMMON, FALSE);
  return S(common);
}

String SharedFile() { return CommonFiles() + u"\\Brevandor Key Tests\\shared.txt"; }

void Reset() {
  RunAndWait(u"cmd.exe /c rd /s /q \"" + kFolder + u"\"", 10000);
  RunAndWait(u"cmd.exe /c rd /s /q \"" + CommonFiles() + u"\\Brevandor Key Tests\"", 10000);
  HKEY dlls;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0, KEY_ALL_ACCESS,
                    &dlls) == ERROR_SUCCESS) {
    RegDeleteValueW(dlls, W(SharedFile()));
    RegCloseKey(dlls);
  }
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_32KEY, 0);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_64KEY, 0);
  RegDeleteTreeW(HKEY_CURRENT_USER, kOutside);
  RegDeleteTreeW(HKEY_CURRENT_USER, kLine);
  bv::CleanPendingRenames({kFolder + u"\\reboot.dat"}, false);
}

DWORD RunAutomatic(const char16_t* installer, const String& more = {}) {
  std::vector<String> boxes;
  DWORD code = RunAnsweringBoxes(Quoted(Installer(installer)) + u" /a" + more, &boxes, 90000);
  for (const String& b : boxes) ADD_FAILURE() << "unexpected message: " << bv::ToUtf8(b);
  return code;
}

// A value of the key in the 32-bit view as text: strings as they are, numbers in decimal,
// "<missing>" when absent; `type` receives the registry type.
std::string Value(const wchar_t* key, const char* name, DWORD* type_out = nullptr, HKEY root = HKEY_LOCAL_MACHINE) {
  HKEY k;
  if (RegOpenKeyExW(root, key, 0, KEY_READ | KEY_WOW64_32KEY, &k) != ERROR_SUCCESS) return "<no key>";
  String wname = bv::FromUtf8(name);
  DWORD type = 0, size = 0;
  std::string result = "<missing>";
  if (RegQueryValueExW(k, W(wname), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::vector<BYTE> data(size + 2, 0);
    RegQueryValueExW(k, W(wname), nullptr, &type, data.data(), &size);
    if (type == REG_SZ || type == REG_EXPAND_SZ)
      result = bv::ToUtf8(S(reinterpret_cast<const wchar_t*>(data.data())));
    else if (type == REG_DWORD)
      result = std::to_string(*reinterpret_cast<const DWORD*>(data.data()));
    else if (type == REG_QWORD)
      result = std::to_string(*reinterpret_cast<const uint64_t*>(data.data()));
  }
  if (type_out) *type_out = type;
  RegCloseKey(k);
  return result;
}

std::string LastLogRecord() {
  std::string log = ReadWholeFile(kUninst + u"\\Install.log");
  size_t at = log.rfind("Installation log for: ");
  return at == std::string::npos ? log : log.substr(at);
}

#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << "missing: " << (part) << "\n" << (text)

TEST(InstallRunKey, EveryProjectKeyReachesTheKeyOrTheBatch) {
  Reset();
  // The command line adds to three batches: "~~" breaks a line, a backquote is a quote.
  ASSERT_EQ(RunAutomatic(u"key", u" /b1:\"echo b1 one~~echo `b1 two`\" /b2:\"echo b2\" /b3:\"> b3.txt echo b3\""), 1u);

  const std::string uninstaller = bv::ToUtf8(kUninst) + "\\remove.exe";
  struct Row {
    const char* name;
    DWORD type;
    std::string data;
  } rows[] = {
      // [product], [uninstaller]
      {"UninstallString", REG_SZ, "\"" + uninstaller + "\" /u:\"BvKeyTest\""},
      {"QuietUninstallString", REG_SZ, "\"" + uninstaller + "\" /a /u:\"BvKeyTest\""},
      {"DisplayName", REG_SZ, "Bv Key Test"},
      {"InstallSource", REG_SZ, bv::ToUtf8(Installer(u"key"))},
      {"Publisher", REG_SZ, "Brevandor Key Tests"},
      {"Bitness", REG_DWORD, "0"},
      {"DisplayVersion", REG_SZ, "3.10.2"},
      {"NoDowngradeBelow", REG_SZ, "2.0"},
      {"DisplayIcon", REG_SZ, bv::ToUtf8(kUninst) + "\\product.ico"},
      {"VersionMajor", REG_DWORD, "3"},
      {"VersionMinor", REG_DWORD, "10"},
      {"ProductRegistry", REG_SZ, "Brevandor Tests\\Bv Key"},
      {"ProductStartMenu", REG_SZ, "Bv Key Test"},
      {"SharedPath", REG_SZ, bv::ToUtf8(CommonFiles()) + "\\Brevandor Key Tests"},
      {"ProductFlags2", REG_SZ, std::to_string(0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x2000)},
      {"SharedFiles", REG_SZ, "\"" + bv::ToUtf8(SharedFile()) + "\""},
      {"UninstallBatch1", REG_SZ, "echo before uninstalling"},
      {"UninstallBatch2", REG_SZ, "echo after uninstalling"},
      {"UninstallSubdir", REG_SZ, "uninst"},
      {"AddToPathSubfolder", REG_SZ, "bin"},
      {"ShortcutMode", REG_DWORD, "1"},
      {"NotifyURL", REG_SZ, "http://127.0.0.1:9/uninstalled"},
      {"SupportOffer", REG_SZ, "Call us"},
      {"UninstallFonts", REG_DWORD, "1"},
      // [display], [wizard]
      {"TaskbarText", REG_SZ, "Bv Key Setup"},
      {"DialogFont", REG_SZ, "Tahoma,9"},
      {"DisplayTitle", REG_SZ, "Bv Key Title"},
      {"TitleColor", REG_DWORD, std::to_string(0x302010)},
      {"TitleSize", REG_SZ, "1.5"},
      {"TopColor", REG_DWORD, std::to_string(0x800000)},
      {"BottomColor", REG_DWORD, "0"},
      {"MonoColor", REG_DWORD, "0"},
      {"TitleShadow", REG_DWORD, "3"},
      {"TitlePosition", REG_DWORD, "2"},
      {"TitleFont", REG_SZ, "Tahoma"},
      {"CopyrightText", REG_SZ, "(c) Brevandor"},
      {"CopyrightFont", REG_SZ, "Verdana"},
      {"CopyrightSize", REG_SZ, "0.75"},
      {"CopyrightColor", REG_SZ, std::to_string(0xC0C0C0)},
      {"CopyrightPos", REG_DWORD, "5"},
      {"BitmapSize", REG_DWORD, "40"},
      {"BitmapTPI", REG_DWORD, "96"},
      {"StretchMode", REG_DWORD, "2"},
      // [[setting]]: expanded, typed, the empty one deleted
      {"BvExtraText", REG_SZ, "in C:\\BvKey"},
      {"BvExtraNumber", REG_DWORD, "42"},
      {"BvExtraEmpty", REG_NONE, "<missing>"},
      {"InstallLocation", REG_SZ, "C:\\BvKey"},
  };
  for (const Row& row : rows) {
    DWORD type = REG_NONE;
    EXPECT_EQ(Value(kKey, row.name, &type), row.data) << row.name;
    if (row.type != REG_NONE) {
      EXPECT_EQ(type, row.type) << row.name;
    }
  }
  DWORD type = 0;
  const uint64_t flags = std::stoull(Value(kKey, "ProductFlags", &type));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(flags & 0x0020C00000000044ull, 0x0020C00000000044ull);
  EXPECT_NE(std::stoull(Value(kKey, "Session", &type)), 0u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_QWORD));
  EXPECT_NE(Value(kKey, "EstimatedSize", &type), "<missing>");
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(Value(kKey, "InstallDate").size(), 8u);
  // Nothing in the 64-bit view.
  HKEY k64;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_WOW64_64KEY, &k64), ERROR_SUCCESS);

  // A value named with a key path lands there and is recorded for removal; the data line.
  EXPECT_EQ(Value(kOutside, "Where", nullptr, HKEY_CURRENT_USER), "C:\\BvKey");
  EXPECT_EQ(Value(kLine, "Folder", nullptr, HKEY_CURRENT_USER), "C:\\BvKey");
  const std::string data = ReadWholeFile(kUninst + u"\\Uninstall.DAT");
  EXPECT_HAS(data, "[Registry2]\r\n");
  EXPECT_HAS(data, "\\HKCU\\Software\\Brevandor Tests\\Bv Key Outside,Where,0,,2\r\n");

  // Files for the uninstaller, recorded for removal.
  EXPECT_EQ(ReadWholeFile(kUninst + u"\\uninstall.ico"), ReadWholeFile(Source(u"key\\uninstall.ico")));
  EXPECT_EQ(ReadWholeFile(kUninst + u"\\product.ico"), ReadWholeFile(Source(u"key\\product.ico")));
  EXPECT_EQ(ReadWholeFile(kUninst + u"\\Installer Background.bmp"), ReadWholeFile(Source(u"key\\background.bmp")));
  const std::u16string readme = u"\uFEFFRead me: Bv Key T\u00e4st\r\n";
  EXPECT_EQ(ReadWholeFile(kFolder + u"\\readme.txt"),
            std::string(reinterpret_cast<const char*>(readme.data()), readme.size() * 2));
  EXPECT_EQ(ReadWholeFile(kFolder + u"\\eula.rtf"), ReadWholeFile(Source(u"key\\license.rtf")));
  for (const char* recorded : {"uninst\\uninstall.ico", "uninst\\product.ico", "uninst\\Installer Background.bmp",
                               "readme.txt", "eula.rtf"})
    EXPECT_HAS(data, std::string("C:\\BvKey\\") + recorded + "\r\n");
  EXPECT_EQ(data.find("remove.exe"), std::string::npos);
  // The restart marker exists until the restart, which will delete it.
  EXPECT_TRUE(Exists(kFolder + u"\\reboot.dat"));

  // The batches ran where they should, with the variables, and their output is logged.
  const std::string log = LastLogRecord();
  EXPECT_HAS(log, "\r\nRunning Pre-Installation Batch...\r\npre Bv Key Test 3.10.2 existing=0\r\nb1 one\r\n\"b1 two\"\r\n\r\n");
  EXPECT_HAS(log, "\r\nRunning Post-Installation Batch...\r\npost in C:\\BvKey shared=" + bv::ToUtf8(CommonFiles()) +
                      "\\Brevandor Key Tests\r\nb2\r\n\r\n");
  EXPECT_EQ(ReadWholeFile(kFolder + u"\\b3.txt"), "b3\r\n");
  EXPECT_HAS(log, "Uninstaller >>> " + uninstaller + "\r\n");
  EXPECT_HAS(log, "README >>> C:\\BvKey\\readme.txt\r\n");
  EXPECT_HAS(log, "EULA >>> C:\\BvKey\\eula.rtf\r\n");
  EXPECT_EQ(log.find("Running Upgrade Batch"), std::string::npos);
  EXPECT_EQ(log.find("*** FAILURE SUMMARY ***"), std::string::npos) << log;
  EXPECT_EQ(ReadWholeFile(kFolder + u"\\pre.txt"), "pre\r\n");
  EXPECT_EQ(ReadWholeFile(kFolder + u"\\post.txt"), "post\r\n");
  EXPECT_EQ(ReadWholeFile(kFolder + u"\\exit.txt"), "exit 1\r\n");
  for (const char16_t* gone : {u"\\SETUPBAT.BAT", u"\\qz_batch.log"}) EXPECT_FALSE(Exists(kFolder + gone));

  // The uninstaller is the engine alone, a program the system loads, with the product's
  // uninstaller icon as its icon group 1.
  const String remove = kUninst + u"\\remove.exe";
  const std::string image = ReadWholeFile(remove);
  // No installation data section in its section table (the engine's own code names it, so
  // the name alone may well appear in the file).
  EXPECT_EQ(bv::LocateSetupSection(reinterpret_cast<const uint8_t*>(image.data()), image.size()).outcome,
            bv::SetupSectionLocation::kNoSection);
  HMODULE module = LoadLibraryExW(W(remove), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(SizeofResource(module, group), 6u + 2 * 14);
  const BYTE* g = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
  EXPECT_EQ(g[4], 2);
  EXPECT_EQ(g[6], 32);   // the 32x32 image first, as in the icon file
  EXPECT_EQ(g[20], 16);
  const WORD first_id = *reinterpret_cast<const WORD*>(g + 6 + 12);
  HRSRC first = FindResourceW(module, MAKEINTRESOURCEW(first_id), RT_ICON);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(SizeofResource(module, first), *reinterpret_cast<const DWORD*>(g + 6 + 8));
  FreeLibrary(module);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  String line = Quoted(remove);
  ASSERT_TRUE(CreateProcessW(nullptr, W(line), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi))
      << GetLastError();
  TerminateProcess(pi.hProcess, 0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  // The system's own list of installed programs shows the product.
  const String listing = kFolder + u"\\programs.txt";
  RunAndWait(u"cmd.exe /c uninstaller.exe --list > \"" + listing + u"\"", 30000);
  EXPECT_HAS(ReadWholeFile(listing), "BvKeyTest|||Bv Key Test");
  Reset();
}

TEST(InstallRunKey, LaterRunsRecogniseTheEarlierInstallationByItsKey) {
  Reset();
  ASSERT_EQ(RunAutomatic(u"key"), 1u);
  EXPECT_HAS(LastLogRecord(), "Install type: New\r\n");

  ASSERT_EQ(RunAutomatic(u"key"), 1u);
  std::string log = LastLogRecord();
  EXPECT_HAS(log, "Install type: Reinstall\r\n");
  EXPECT_HAS(log, "\r\nRunning Pre-Installation Batch...\r\npre Bv Key Test 3.10.2 existing=1\r\n\r\n");
  EXPECT_HAS(log, "\r\nRunning Reinstall Batch...\r\nreinstall over 3.10.2\r\n\r\n");

  // A newer version: an upgrade, whose uninstaller is a copy of its installer.
  ASSERT_EQ(RunAutomatic(u"key-upgrade"), 1u);
  log = LastLogRecord();
  EXPECT_HAS(log, "Install type: Upgrade\r\n");
  EXPECT_HAS(log, "Overwriting version: 3.10.2\r\n");
  EXPECT_HAS(log, "\r\nRunning Upgrade Batch...\r\nupgrade from 3.10.2 (3)\r\n\r\n");
  EXPECT_EQ(ReadWholeFile(kUninst + u"\\remove.exe"), ReadWholeFile(Installer(u"key-upgrade")));
  EXPECT_EQ(Value(kKey, "DisplayVersion"), "3.11");
  EXPECT_EQ(Value(kKey, "VersionMinor"), "11");

  // The older version again: a downgrade (allowed: the key says not below 2.0).
  ASSERT_EQ(RunAutomatic(u"key"), 1u);
  log = LastLogRecord();
  EXPECT_HAS(log, "Install type: Downgrade\r\n");
  EXPECT_EQ(Value(kKey, "DisplayVersion"), "3.10.2");
  Reset();
}

// Goes through the wizard's pages with what they propose and answers every message box of
// `p`: "No" where there is one, else "OK"; returns the texts of the message boxes.
std::vector<String> AnswerBoxes(Process& p) {
  std::vector<String> seen;
  while (HWND box = WaitForBox(p, 30000)) {  // not the progress window
    if (HWND next = GetDlgItem(box, 1001); next && GetDlgItem(box, 1009)) {  // a page: Next
      PostMessageW(box, WM_COMMAND, 1001, reinterpret_cast<LPARAM>(next));
      for (int i = 0; i < 200 && IsWindow(box) && IsWindowVisible(box); ++i) Sleep(20);
      continue;
    }
    seen.push_back(StaticTexts(box));
    if (!PressButton(box, u"No")) PressButton(box, u"OK");
    for (int i = 0; i < 100 && IsWindow(box); ++i) Sleep(20);
  }
  return seen;
}

TEST(InstallRunKey, ALockedUninstallerIsReplacedAtTheNextRestart) {
  Reset();
  ASSERT_EQ(RunAutomatic(u"key"), 1u);
  const String target = kUninst + u"\\remove.exe";
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"BvKeyHoldReady");
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"BvKeyHoldRelease");
  Process holder = StartProcess(Quoted(BuildDir() + u"\\..\\windows\\out\\hold_file.exe") + u" " + Quoted(target) +
                                u" BvKeyHoldReady BvKeyHoldRelease");
  ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);

  // Not automatic: the restart is asked for (and declined), not carried out.
  Process p = StartProcess(Quoted(Installer(u"key-locked")));
  std::vector<String> boxes = AnswerBoxes(p);
  EXPECT_EQ(WaitExit(p, 90000), 1u);
  SetEvent(release);
  WaitExit(holder);
  CloseHandle(ready);
  CloseHandle(release);

  const std::string log = LastLogRecord();
  EXPECT_HAS(log, "\"C:\\BvKey\\uninst\\remove.exe\" was successfully registered for replacement.\r\n"
                  "Temporary file is \"C:\\BvKey\\uninst\\VAD");
  EXPECT_HAS(log, "\"\r\nReboot will be required.\r\n\r\n");
  EXPECT_EQ(log.find("Uninstaller >>> "), std::string::npos);
  EXPECT_EQ(log.find("*** FAILURE SUMMARY ***"), std::string::npos) << log;
  // The restart-required state: the question came.
  EXPECT_FALSE(boxes.empty());
  // The copy waits beside the old uninstaller; the key is written all the same.
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(W(kUninst + u"\\VAD*.tmp"), &fd);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  FindClose(find);
  EXPECT_EQ(ReadWholeFile(kUninst + u"\\" + S(fd.cFileName)), ReadWholeFile(Installer(u"key-locked")));
  EXPECT_EQ(Value(kKey, "UninstallString"), "\"C:\\BvKey\\uninst\\remove.exe\" /u:\"BvKeyTest\"");
  bv::CleanPendingRenames({target}, false);
  Reset();
}

// A signed installer's signature covers the installation data: the uninstaller made from it
// carries no certificate and is the same program as the one an unsigned installer makes.
TEST(InstallRunKey, TheUninstallerOfASignedInstallerCarriesNoSignature) {
  Reset();
  ASSERT_EQ(RunAutomatic(u"key"), 1u);
  const std::string from_unsigned = ReadWholeFile(kUninst + u"\\remove.exe");
  Reset();
  const std::string signed_installer = ReadWholeFile(Installer(u"key-signed"));
  ASSERT_GT(signed_installer.size(), ReadWholeFile(Installer(u"key")).size());
  ASSERT_EQ(RunAutomatic(u"key-signed"), 1u);
  const std::string from_signed = ReadWholeFile(kUninst + u"\\remove.exe");
  EXPECT_EQ(from_signed.size(), from_unsigned.size());
  EXPECT_TRUE(from_signed == from_unsigned);
  // The security directory (data directory 4 of the PE32 optional header) is empty.
  const uint32_t pe = *reinterpret_cast<const uint32_t*>(from_signed.data() + 0x3C);
  const char* security = from_signed.data() + pe + 0x18 + 0x60 + 4 * 8;
  EXPECT_EQ(*reinterpret_cast<const uint64_t*>(security), 0u);
  Reset();
}

}  // namespace
}  // namespace bvtest
