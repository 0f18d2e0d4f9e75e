// Steps of the uninstall run under Wine, each with a product that brevandor-build made for
// it: both uninstall batches through the real command interpreter (run once, their values
// gone from the key), the window-closing rules with real windows of a test program, a
// product of 64-bit Windows, and an Uninstall key that the uninstaller may not open.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>

#include "core/win32/wide.h"
#include "window_driver.h"

namespace bvtest {
namespace {

using bv::S;
using bv::W;

const wchar_t kUninstallRoot[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

struct Product {
  const char16_t* installer;
  String name;
  String folder;
};
const Product kBatches = {u"batches", u"Bv Uninstall Batches", u"C:\\BvUnBatch"};
const Product kClosing = {u"closing", u"Bv Uninstall Closing", u"C:\\BvUnClose"};

String Installer(const Product& p) { return BuildDir() + u"\\fixtures\\uninstall\\" + p.installer + u".exe"; }
String KeyPath(const Product& p) { return S(kUninstallRoot) + p.name; }
String Helper(const char16_t* name) { return Quoted(BuildDir() + u"\\..\\windows\\out\\" + name + u".exe"); }

bool Exists(const String& path) { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

bool KeyExists(HKEY root, const String& path, REGSAM view) {
  HKEY k;
  if (RegOpenKeyExW(root, W(path), 0, KEY_READ | view, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

void Reset(const Product& p) {
  RunAndWait(u"cmd.exe /c rd /s /q \"" + p.folder + u"\"", 10000);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, W(KeyPath(p)), KEY_WOW64_32KEY, 0);
}

void Install(const Product& p) {
  ASSERT_EQ(RunAndWait(Quoted(Installer(p)) + u" /silent", 60000), 1u);
  ASSERT_NE(UninstallKeyText(p.name, L"UninstallString"), u"<no key>") << "the installation registered no uninstaller";
}

// The quiet uninstall command with `mode` ("/a" or "/silent") in place of its /a.
String UninstallCommand(const Product& p, const String& mode) {
  String command = UninstallKeyText(p.name, L"QuietUninstallString");
  size_t at = command.find(u" /a ");
  if (at != String::npos) command.replace(at, 4, u" " + mode + u" ");
  return command;
}

// After a successful run the uninstaller's batch removes it with its folder: waits for that.
bool WaitForSelfDeletion(const Product& p) {
  for (int i = 0; i < 300; ++i) {
    if (!Exists(p.folder)) return true;
    Sleep(100);
  }
  return false;
}

#define EXPECT_HAS(text, part) \
  EXPECT_NE(bv::ToUtf8(text).find(part), std::string::npos) << "missing: " << (part) << "\n" << bv::ToUtf8(text)

// The next box that asks something: a dialog of the process with a caption or a text (a
// window that is still being made or taken down has neither yet).
HWND WaitForQuestion(const Process& p, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < timeout_ms) {
    HWND box = WaitForBox(p, timeout_ms - (GetTickCount() - start));
    if (!box) return nullptr;
    if (!WindowText(box).empty() || !StaticTexts(box).empty()) return box;
    Sleep(20);
  }
  return nullptr;
}

// ---- the uninstall batches -------------------------------------------------------------

const String kBatchOut = u"C:\\BvUnBatchOut";

TEST(UninstallBatches, EachRunsOnceAndLeavesTheKeyWhenItHasRun) {
  Reset(kBatches);
  RunAndWait(u"cmd.exe /c rd /s /q " + kBatchOut, 10000);
  Install(kBatches);
  EXPECT_HAS(UninstallKeyText(kBatches.name, L"UninstallBatch1"), "echo before: the files are still there");
  EXPECT_HAS(UninstallKeyText(kBatches.name, L"UninstallBatch2"), "echo after: the files are gone");

  // A locked file: the run fails. The first batch has run (before the files went) and its
  // value is gone; the second has not run and stays for the retry.
  const String locked = kBatches.folder + u"\\sub\\b.txt";
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"bv_batch_ready");
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"bv_batch_release");
  Process holder = StartProcess(Helper(u"hold_file") + u" " + Quoted(locked) + u" bv_batch_ready bv_batch_release");
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  // Nothing asked: the run ends without anybody answering.
  EXPECT_EQ(RunAndWait(UninstallCommand(kBatches, u"/a"), 60000), 0u);
  EXPECT_EQ(ReadWholeFile(kBatchOut + u"\\before.txt"), "before: the files are still there\r\n");
  EXPECT_EQ(ReadWholeFile(kBatchOut + u"\\after.txt"), "<missing>");
  EXPECT_EQ(UninstallKeyText(kBatches.name, L"UninstallBatch1"), u"<none>");
  EXPECT_HAS(UninstallKeyText(kBatches.name, L"UninstallBatch2"), "echo after");
  EXPECT_FALSE(Exists(kBatches.folder + u"\\a.txt"));
  EXPECT_FALSE(Exists(kBatches.folder + u"\\SETUPBAT.BAT"));

  // The retry: the first batch does not run again; the second runs after the files went,
  // and the key goes with it.
  SetEvent(release);
  EXPECT_EQ(WaitExit(holder, 20000), 0u);
  EXPECT_EQ(RunAndWait(UninstallCommand(kBatches, u"/silent"), 60000), 0u);
  EXPECT_EQ(ReadWholeFile(kBatchOut + u"\\before.txt"), "before: the files are still there\r\n");
  EXPECT_EQ(ReadWholeFile(kBatchOut + u"\\after.txt"), "after: the files are gone\r\n");
  EXPECT_EQ(UninstallKeyText(kBatches.name, L"UninstallString"), u"<no key>");
  EXPECT_TRUE(WaitForSelfDeletion(kBatches));
  CloseHandle(ready);
  CloseHandle(release);
  RunAndWait(u"cmd.exe /c rd /s /q " + kBatchOut, 10000);
  Reset(kBatches);
}

// ---- the window-closing rules ----------------------------------------------------------

// A window of the test program with this title; its process ends with 7 when the window
// is closed, with 0 when its message loop is told to quit.
Process OpenWindow(const String& title) {
  Process p = StartProcess(Helper(u"acme_window") + u" " + Quoted(title));
  for (int i = 0; i < 250 && TopWindows(p.pid, {}, title).empty(); ++i) Sleep(20);
  EXPECT_FALSE(TopWindows(p.pid, {}, title).empty()) << bv::ToUtf8(title);
  return p;
}

bool StillRunning(const Process& p) { return WaitForSingleObject(p.handle, 0) == WAIT_TIMEOUT; }

TEST(UninstallClosing, RulesWithoutQuestionsCloseQuitAndTerminate) {
  Reset(kClosing);
  Install(kClosing);
  Process closed = OpenWindow(u"Bv Uninstall Close Me");
  Process quit = OpenWindow(u"Bv Uninstall Quit Me");
  Process terminated = OpenWindow(u"Bv Uninstall Terminate Me");
  Process install_only = OpenWindow(u"Bv Uninstall Install Only");

  // Nothing asked: the run ends without anybody answering.
  EXPECT_EQ(RunAndWait(UninstallCommand(kClosing, u"/a"), 60000), 0u);
  EXPECT_EQ(WaitExit(closed, 10000), 7u) << "closed with WM_CLOSE";
  EXPECT_EQ(WaitExit(quit, 10000), 0u) << "its loop ended by WM_QUIT";
  EXPECT_EQ(WaitExit(terminated, 10000), 0u);
  EXPECT_TRUE(StillRunning(install_only)) << "a rule of the installation closed a window at uninstallation";
  EXPECT_EQ(UninstallKeyText(kClosing.name, L"UninstallString"), u"<no key>");
  PostMessageW(TopWindows(install_only.pid).empty() ? nullptr : TopWindows(install_only.pid)[0], WM_CLOSE, 0, 0);
  WaitExit(install_only, 10000);
  WaitForSelfDeletion(kClosing);
  Reset(kClosing);
}

// The rule that asks: the box names the prompt; Retry while the window is open asks again;
// once the person closed it, Retry goes on with the uninstallation.
TEST(UninstallClosing, AskingRuleWaitsUntilThePersonClosedTheWindow) {
  Reset(kClosing);
  Install(kClosing);
  Process window = OpenWindow(u"Bv Uninstall Ask Me");
  Process p = StartProcess(UninstallKeyText(kClosing.name, L"UninstallString"));
  HWND confirm = WaitForQuestion(p, 20000);
  ASSERT_TRUE(confirm);
  ASSERT_TRUE(PressButton(confirm, u"Yes"));
  for (int i = 0; i < 250 && IsWindow(confirm); ++i) Sleep(20);

  HWND ask = WaitForQuestion(p, 20000);
  ASSERT_TRUE(ask);
  EXPECT_HAS(StaticTexts(ask), "Please close the Bv ask window.");
  EXPECT_HAS(StaticTexts(ask), "Click Retry once the program is closed, or Cancel to stop the uninstallation.");
  ASSERT_TRUE(PressButton(ask, u"Retry"));
  for (int i = 0; i < 250 && IsWindow(ask); ++i) Sleep(20);
  HWND again = WaitForQuestion(p, 20000);
  ASSERT_TRUE(again);
  EXPECT_HAS(StaticTexts(again), "Please close the Bv ask window.") << "the window is still open: asked again";
  EXPECT_TRUE(Exists(kClosing.folder + u"\\a.txt")) << "removed while the program still ran";

  for (HWND w : TopWindows(window.pid, {}, u"Bv Uninstall Ask Me")) PostMessageW(w, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitExit(window, 10000), 7u);
  ASSERT_TRUE(PressButton(again, u"Retry"));
  for (int i = 0; i < 250 && IsWindow(again); ++i) Sleep(20);
  HWND done = WaitForQuestion(p, 30000);
  ASSERT_TRUE(done);
  EXPECT_HAS(WindowText(done), "Uninstallation Complete");
  PressButton(done, u"OK");
  EXPECT_EQ(WaitExit(p, 20000), 0u);
  EXPECT_EQ(UninstallKeyText(kClosing.name, L"UninstallString"), u"<no key>");
  WaitForSelfDeletion(kClosing);
  Reset(kClosing);
}

TEST(UninstallClosing, CancelAtTheAskingRuleRemovesNothing) {
  Reset(kClosing);
  Install(kClosing);
  Process window = OpenWindow(u"Bv Uninstall Ask Me");
  Process p = StartProcess(UninstallKeyText(kClosing.name, L"UninstallString"));
  HWND confirm = WaitForQuestion(p, 20000);
  ASSERT_TRUE(confirm);
  ASSERT_TRUE(PressButton(confirm, u"Yes"));
  for (int i = 0; i < 250 && IsWindow(confirm); ++i) Sleep(20);
  HWND ask = WaitForQuestion(p, 20000);
  ASSERT_TRUE(ask);
  ASSERT_TRUE(PressButton(ask, u"Cancel"));
  for (int i = 0; i < 250 && IsWindow(ask); ++i) Sleep(20);
  HWND cancelled = WaitForQuestion(p, 20000);
  ASSERT_TRUE(cancelled);
  EXPECT_HAS(StaticTexts(cancelled), "cancel");
  PressButton(cancelled, u"OK");
  EXPECT_EQ(WaitExit(p, 20000), 1u);
  EXPECT_TRUE(StillRunning(window));
  EXPECT_TRUE(Exists(kClosing.folder + u"\\a.txt"));
  EXPECT_NE(UninstallKeyText(kClosing.name, L"UninstallString"), u"<no key>");
  for (HWND w : TopWindows(window.pid)) PostMessageW(w, WM_CLOSE, 0, 0);
  WaitExit(window, 10000);
  Reset(kClosing);
}

// A silent run asks nobody: the asking rule leaves the window open and the run goes on.
TEST(UninstallClosing, SilentRunLeavesTheAskingRulesWindow) {
  Reset(kClosing);
  Install(kClosing);
  Process window = OpenWindow(u"Bv Uninstall Ask Me");
  EXPECT_EQ(RunAndWait(UninstallCommand(kClosing, u"/silent"), 60000), 0u);
  EXPECT_TRUE(StillRunning(window));
  EXPECT_EQ(UninstallKeyText(kClosing.name, L"UninstallString"), u"<no key>");
  for (HWND w : TopWindows(window.pid)) PostMessageW(w, WM_CLOSE, 0, 0);
  WaitExit(window, 10000);
  WaitForSelfDeletion(kClosing);
  Reset(kClosing);
}

// ---- a product of 64-bit Windows -------------------------------------------------------

const Product kWide = {u"wide", u"Bv Uninstall Wide", u""};

String ProgramFiles64() {
  wchar_t path[MAX_PATH] = {};
  GetEnvironmentVariableW(L"ProgramW6432", path, MAX_PATH);
  return S(path);
}

bool IsWow64() {
  BOOL wow = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow);
  return wow != FALSE;
}

TEST(UninstallWide, Bitness1ProductGoesFromThe64BitPlaces) {
  if (!IsWow64()) GTEST_SKIP() << "a 32-bit Wine prefix: no 64-bit product can be installed";
  Product wide = kWide;
  wide.folder = ProgramFiles64() + u"\\Bv Uninstall Wide";
  const String settings = u"Software\\Brevandor Tests\\Bv Uninstall Wide\\Settings";
  Reset(wide);
  DeleteFileW(L"C:\\windows\\sysnative\\bvwide64.txt");
  Install(wide);
  ASSERT_EQ(UninstallKeyText(wide.name, L"InstallLocation"), wide.folder);
  DWORD bitness = 0, size = sizeof bitness;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, W(KeyPath(wide)), L"Bitness", RRF_RT_REG_DWORD, nullptr, &bitness, &size),
            ERROR_SUCCESS);
  ASSERT_EQ(bitness, 1u);
  ASSERT_TRUE(Exists(wide.folder + u"\\sub\\b.txt"));
  // The file for the 64-bit system folder: there, not in the 32-bit one (which a 32-bit
  // process sees as System32).
  const String native_file = u"C:\\windows\\sysnative\\bvwide64.txt";
  ASSERT_TRUE(Exists(native_file));
  ASSERT_FALSE(Exists(u"C:\\windows\\system32\\bvwide64.txt"));
  ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, settings, KEY_WOW64_64KEY));
  ASSERT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, settings, KEY_WOW64_32KEY));

  EXPECT_EQ(RunAndWait(UninstallCommand(wide, u"/a"), 60000), 0u);
  EXPECT_EQ(UninstallKeyText(wide.name, L"UninstallString"), u"<no key>");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Brevandor Tests\\Bv Uninstall Wide", KEY_WOW64_64KEY));
  EXPECT_TRUE(WaitForSelfDeletion(wide));
  EXPECT_FALSE(Exists(wide.folder));
  EXPECT_FALSE(Exists(native_file)) << "removed through the 32-bit view of the system folder";
  DeleteFileW(W(native_file));
  Reset(wide);
}

// ---- an Uninstall key the uninstaller may not open -------------------------------------

// Sets the key's access list: `allowed` for everyone (0: no entry at all, so nobody may
// open it). Returns the system's result.
LONG RestrictKey(const Product& p, DWORD allowed) {
  HKEY key;
  LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(KeyPath(p)), 0, WRITE_DAC | KEY_WOW64_32KEY, &key);
  if (rc != ERROR_SUCCESS) return rc;
  BYTE acl_buffer[256];
  ACL* acl = reinterpret_cast<ACL*>(acl_buffer);
  InitializeAcl(acl, sizeof acl_buffer, ACL_REVISION);
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
  if (allowed) AddAccessAllowedAce(acl, ACL_REVISION, allowed, everyone);
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
  rc = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd);
  FreeSid(everyone);
  RegCloseKey(key);
  return rc;
}

// Everyone may do everything again (the owner may always change the access list).
void OpenKeyAgain(const Product& p) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(KeyPath(p)), 0, WRITE_DAC | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return;
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE);
  RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd);
  RegCloseKey(key);
}

TEST(UninstallKeyAccess, KeysThatCannotBeOpenedAreNamedAndNothingIsRemoved) {
  const struct {
    const char* why;
    DWORD allowed;
    const char* message;
  } cases[] = {
      {"readable, not writable", KEY_READ,
       "Unable to access the uninstall information for:\r\nBv Uninstall Closing\r\n\r\n"
       "The uninstallation cannot be performed."},
      {"no access at all", 0, "Permission denied.  Please run the uninstaller with administrator rights."},
  };
  Reset(kClosing);
  Install(kClosing);
  const String command = UninstallKeyText(kClosing.name, L"UninstallString");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(RestrictKey(kClosing, c.allowed), ERROR_SUCCESS);
    HKEY probe;
    LONG denied = RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(KeyPath(kClosing)), 0, KEY_READ | KEY_WRITE | KEY_WOW64_32KEY, &probe);
    if (denied == ERROR_SUCCESS) {
      RegCloseKey(probe);
      OpenKeyAgain(kClosing);
      Reset(kClosing);
      GTEST_SKIP() << "Wine does not check the access list of registry keys here";
    }
    std::vector<String> boxes;
    EXPECT_EQ(RunAnsweringBoxes(command, &boxes, 30000), 0u);
    OpenKeyAgain(kClosing);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_HAS(boxes[0], c.message);
    EXPECT_TRUE(Exists(kClosing.folder + u"\\a.txt"));
    EXPECT_NE(UninstallKeyText(kClosing.name, L"UninstallString"), u"<no key>");
  }
  Reset(kClosing);
}

}  // namespace
}  // namespace bvtest
