// Steps of the uninstall run with products built by the test itself: the uninstall
// notification, the PATH entry, registry definitions in the product's registry view, the
// folders created above the installation folder, firewall exceptions, the support offer,
// cancelling at the window-closing prompt and the restart at the end.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <windows.h>

#include "built_installer.h"
#include "loopback_http_server.h"

namespace bvtest {
namespace {

using bv::S;
using bv::W;

const wchar_t kUninstallRoot[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const wchar_t kEnvironment[] = L"System\\CurrentControlSet\\Control\\Session Manager\\Environment";

#define EXPECT_HAS(text, part) \
  EXPECT_NE(bv::ToUtf8(text).find(part), std::string::npos) << "missing: " << (part) << "\n" << bv::ToUtf8(text)

String ShippedEngine() { return BinDir() + u"\\brevandor-engine.exe"; }

String TempPath(const String& name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  return S(temp) + name;
}

bool Exists(const String& path) { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

void WriteText(const String& path, const std::string& text) {
  HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << bv::ToUtf8(path);
  DWORD n = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  CloseHandle(h);
}

// One product of these tests: its name, its installation folder and the rest of its
// project text (tables after [product] and its own keys).
struct Product {
  String name;
  String folder;
  std::string product_keys;  // more keys of [product]
  std::string tables;        // [flags], [notify], [[files]], ...

  String KeyPath() const { return S(kUninstallRoot) + name; }
  String Installer() const { return TempPath(u"bv-steps-" + name.substr(name.rfind(u' ') + 1) + u".exe"); }
  String Uninstaller() const { return folder + u"\\uninst\\uninstall.exe"; }
  String Data() const { return folder + u"\\uninst\\Uninstall.DAT"; }
};

std::string ProjectText(const Product& p) {
  const String payload = TempPath(u"bv-steps-payload.txt");
  WriteText(payload, "payload of the uninstall steps\r\n");
  return "[product]\nname = " + TomlText(p.name) + "\ncompany = \"Brevandor Tests\"\nversion = \"4.2\"\n" +
         "install-folder = " + TomlText(p.folder) + "\n" + p.product_keys + "[uninstaller]\nsubfolder = \"uninst\"\n" +
         "[[files]]\nsource = " + TomlText(payload) + "\n" + p.tables;
}

HKEY OpenUninstallKey(const Product& p) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(p.KeyPath()), 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

void Forget(const Product& p) {
  RunAndWait(u"cmd.exe /c rd /s /q \"" + p.folder + u"\"", 10000);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, W(p.KeyPath()), KEY_WOW64_32KEY, 0);
}

// Builds the product and installs it silently; the Uninstall key must then be there.
void Install(const Product& p) {
  Forget(p);
  ASSERT_EQ(BuildInstallerAt(ProjectText(p), ShippedEngine(), p.Installer()), "");
  ASSERT_EQ(RunAndWait(Quoted(p.Installer()) + u" /silent", 120000), 1u);
  ASSERT_TRUE(Exists(p.Data())) << "the installation wrote no uninstall data";
  ASSERT_NE(UninstallKeyText(p.name, L"UninstallString"), u"<no key>") << "the installation registered no uninstaller";
}

// The UninstallString with `extra` options put before its /u.
String UninstallCommand(const Product& p, const String& extra) {
  String command = UninstallKeyText(p.name, L"UninstallString");
  size_t at = command.find(u" /u:");
  if (!extra.empty() && at != String::npos) command.insert(at, u" " + extra);
  return command;
}

bool NoCommandInterpreterOf(DWORD parent) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W e = {};
  e.dwSize = sizeof e;
  bool none = true;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
    if (e.th32ParentProcessID == parent && !_wcsicmp(e.szExeFile, L"cmd.exe")) none = false;
  CloseHandle(snap);
  return none;
}

// Waits (bounded) until the uninstaller's self-deletion has removed `gone`.
bool WaitUntilGone(const String& gone, DWORD uninstaller_pid) {
  for (int i = 0; i < 300; ++i) {
    if (!Exists(gone) && NoCommandInterpreterOf(uninstaller_pid)) return true;
    Sleep(100);
  }
  return false;
}

// Runs the silent uninstallation to its end and waits for the self-deletion.
void UninstallSilently(const Product& p) {
  Process proc = StartProcess(UninstallCommand(p, u"/silent"));
  EXPECT_EQ(WaitExit(proc, 60000), 0u);
  EXPECT_TRUE(WaitUntilGone(p.folder, proc.pid)) << "the installation folder is still there";
  EXPECT_EQ(UninstallKeyText(p.name, L"UninstallString"), u"<no key>");
}

std::string Query(const std::string& request_line, const std::string& name) {
  size_t at = request_line.find(name + "=");
  if (at == std::string::npos) return "<none>";
  at += name.size() + 1;
  size_t end = request_line.find_first_of("& ", at);
  return request_line.substr(at, end - at);
}

// ---- the uninstall notification ---------------------------------------------------------

TEST(UninstallSteps, UninstalledNotificationNamesTheRemovedInstallation) {
  LoopbackHttpServer server;
  Product p{u"Bv Steps Notify", u"C:\\BvStepsNotify", "",
            "[notify]\nuninstalled = " + TomlText(server.Url("/uninstalled?v=%version%&s=%Session%&f=%Failed%")) + "\n"};
  Install(p);
  ASSERT_EQ(server.Requests().size(), 0u) << "the installation asked the uninstall address";
  uint64_t session = 0;
  DWORD size = sizeof session, type = 0;
  HKEY key = OpenUninstallKey(p);
  ASSERT_TRUE(key);
  LONG rc = RegQueryValueExW(key, L"Session", nullptr, &type, reinterpret_cast<BYTE*>(&session), &size);
  RegCloseKey(key);
  ASSERT_EQ(rc, ERROR_SUCCESS);
  ASSERT_EQ(type, static_cast<DWORD>(REG_QWORD));
  ASSERT_NE(session, 0u);

  UninstallSilently(p);
  ASSERT_TRUE(server.WaitForRequests(1, 10000));
  std::vector<ReceivedRequest> got = server.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].request_line.substr(0, 17), "GET /uninstalled?");
  EXPECT_EQ(Query(got[0].request_line, "v"), "4.2");
  // The installation's Session, not the one the uninstaller drew for itself.
  EXPECT_EQ(Query(got[0].request_line, "s"), std::to_string(session));
  EXPECT_EQ(Query(got[0].request_line, "f"), "0");
  EXPECT_EQ(got[0].Header("User-Agent"), "Brevandor Setup Installer");
}

// ---- the PATH entry ---------------------------------------------------------------------

struct PathValue {
  String text;
  DWORD type = 0;
  bool present = false;
};

PathValue ReadPath() {
  PathValue v;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnvironment, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return v;
  wchar_t buffer[8192] = {};
  DWORD size = sizeof buffer - 2;
  v.present = RegQueryValueExW(key, L"Path", nullptr, &v.type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  v.text = S(buffer);
  return v;
}

void WritePath(const PathValue& v) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnvironment, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  RegSetValueExW(key, L"Path", 0, v.type, reinterpret_cast<const BYTE*>(v.text.c_str()),
                 static_cast<DWORD>((v.text.size() + 1) * 2));
  RegCloseKey(key);
}

TEST(UninstallSteps, PathEntryGoesAndEverythingElseStays) {
  const PathValue original = ReadPath();
  ASSERT_TRUE(original.present);
  // Items that look like the product's folder but are not it, an empty item, and a
  // variable that stays unexpanded; the value's type is kept.
  PathValue before;
  before.type = REG_EXPAND_SZ;
  before.text = original.text + u";C:\\BvStepsPath\\binary;;%SystemRoot%\\bv-steps;C:\\BvStepsPath\\bin\\x";
  WritePath(before);

  Product p{u"Bv Steps Path", u"C:\\BvStepsPath", "add-to-path = \"bin\"\n",
            "[[files]]\nsource = " + TomlText(TempPath(u"bv-steps-payload.txt")) + "\ndestination = \"bin\\\\\"\n"};
  Install(p);
  PathValue installed = ReadPath();
  EXPECT_EQ(installed.text, before.text + u";C:\\BvStepsPath\\bin");
  EXPECT_EQ(installed.type, static_cast<DWORD>(REG_EXPAND_SZ));

  UninstallSilently(p);
  PathValue after = ReadPath();
  EXPECT_EQ(bv::ToUtf8(after.text), bv::ToUtf8(before.text));
  EXPECT_EQ(after.type, static_cast<DWORD>(REG_EXPAND_SZ));
  WritePath(original);
}

// ---- registry definitions in the product's view -----------------------------------------

bool IsWow64() {
  BOOL wow = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow);
  return wow != FALSE;
}

String ViewValue(REGSAM view, const wchar_t* key_path, const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return u"<no key>";
  wchar_t value[512] = {};
  DWORD size = sizeof value - 2, type = 0;
  LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? S(value) : u"<none>";
}

void SetViewValue(REGSAM view, const wchar_t* key_path, const wchar_t* name, const String& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * 2));
  RegCloseKey(key);
}

void DeleteViewTree(REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS) return;
  RegDeleteTreeW(key, L"Bv Steps Registry");
  RegCloseKey(key);
}

TEST(UninstallSteps, RegistryDefinitionsAreRemovedInTheProductsView) {
  ASSERT_TRUE(IsWow64()) << "the prefix has no 64-bit registry view";
  const wchar_t* kKey = L"Software\\Bv Steps Registry\\Product";
  struct Case {
    const char* why;
    bool view64;
  } cases[] = {{"32-bit view", false}, {"64-bit view", true}};
  for (const Case& c : cases) {
    const REGSAM mine = c.view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    const REGSAM other = c.view64 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    DeleteViewTree(KEY_WOW64_32KEY);
    DeleteViewTree(KEY_WOW64_64KEY);
    // The same key and value in the other view belong to someone else.
    SetViewValue(other, kKey, L"Folder", u"not the product's");
    Product p{u"Bv Steps Registry", u"C:\\BvStepsRegistry", "",
              std::string(c.view64 ? "[flags]\nregistry-64-bit-view = true\n" : "") +
                  "[[registry.entry]]\nkey = \"\\\\HKLM\\\\Software\\\\Bv Steps Registry\\\\Product\"\n"
                  "name = \"Folder\"\ntype = \"string\"\ndata = \"%InstallDir%\"\n"};
    Install(p);
    EXPECT_EQ(ViewValue(mine, kKey, L"Folder"), u"C:\\BvStepsRegistry") << c.why;

    UninstallSilently(p);
    EXPECT_EQ(ViewValue(mine, kKey, L"Folder"), u"<no key>") << c.why;
    EXPECT_EQ(ViewValue(mine, L"Software\\Bv Steps Registry", L""), u"<no key>") << c.why << ": created parent stays";
    EXPECT_EQ(ViewValue(other, kKey, L"Folder"), u"not the product's") << c.why;
  }
  DeleteViewTree(KEY_WOW64_32KEY);
  DeleteViewTree(KEY_WOW64_64KEY);
}

// ---- folders created above the installation folder --------------------------------------

TEST(UninstallSteps, FoldersCreatedAboveTheInstallationFolderGoOnlyWhenCreated) {
  const String outer = u"C:\\BvStepsOuter";
  Product p{u"Bv Steps Outer", outer + u"\\Acme\\Notes", "", ""};
  struct Case {
    const char* why;
    bool outer_existed;
  } cases[] = {{"all created", false}, {"outer folder existed", true}};
  for (const Case& c : cases) {
    RunAndWait(u"cmd.exe /c rd /s /q \"" + outer + u"\"", 10000);
    if (c.outer_existed) {
      ASSERT_TRUE(CreateDirectoryW(W(outer), nullptr));
    }
    Install(p);
    std::string data = ReadWholeFile(p.Data());
    EXPECT_NE(data.find("~C:\\BvStepsOuter\\Acme\r\n"), std::string::npos) << c.why << "\n" << data;
    EXPECT_EQ(data.find("~C:\\BvStepsOuter\r\n") != std::string::npos, !c.outer_existed) << c.why << "\n" << data;

    UninstallSilently(p);
    EXPECT_TRUE(WaitUntilGone(outer + u"\\Acme", 0)) << c.why;
    // Given the batch its moment to reach its last line.
    for (int i = 0; i < 50 && Exists(outer) != c.outer_existed; ++i) Sleep(100);
    EXPECT_EQ(Exists(outer), c.outer_existed) << c.why;
  }
  RunAndWait(u"cmd.exe /c rd /s /q \"" + outer + u"\"", 10000);
}

// ---- firewall exceptions -------------------------------------------------------------------

// The exceptions the installation added are recorded; their removal (which Wine refuses
// with E_NOTIMPL) does not turn the uninstallation into a failure.
TEST(UninstallSteps, FirewallExceptionsAreRecordedAndTheirRemovalDoesNotFailTheRun) {
  Product p{u"Bv Steps Firewall", u"C:\\BvStepsFirewall", "",
            "[[firewall]]\nport = 8765\nname = \"Bv steps sharing\"\nudp = true\n"
            "[[firewall]]\nprogram = \"%InstallDir%\\\\bv-steps-payload.txt\"\nname = \"Bv steps program\"\n"
            "[[firewall]]\nport = 8766\nname = \"Bv steps kept\"\nkeep-at-uninstall = true\n"};
  Install(p);
  std::string data = ReadWholeFile(p.Data());
  EXPECT_NE(data.find("[Firewall]\r\n8765;Bv steps sharing;3;0\r\n"
                      "%InstallDir%\\bv-steps-payload.txt;Bv steps program;1;0\r\n"),
            std::string::npos)
      << data;
  EXPECT_EQ(data.find("8766"), std::string::npos) << "a kept exception is not recorded for removal";

  std::vector<String> boxes;
  Process proc = StartProcess(UninstallCommand(p, u"/a"));
  EXPECT_EQ(WaitExit(proc, 60000), 0u);
  EXPECT_TRUE(WaitUntilGone(p.folder, proc.pid));
  EXPECT_EQ(UninstallKeyText(p.name, L"UninstallString"), u"<no key>");
}

// ---- the support offer -------------------------------------------------------------------

String HelperPath(const String& name) { return BuildDir() + u"\\..\\windows\\out\\" + name; }

// A private address scheme whose "open" runs the helper that writes down its command line.
struct OfferScheme {
  OfferScheme() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"bvsteps-offer");
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CLASSES_ROOT, L"bvsteps-offer\\shell\\open\\command", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key, nullptr);
    String command = Quoted(HelperPath(u"record_args.exe")) + u" \"%1\"";
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>((command.size() + 1) * 2));
    RegCloseKey(key);
    RegCreateKeyExW(HKEY_CLASSES_ROOT, L"bvsteps-offer", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const wchar_t label[] = L"URL:Bv steps offer";
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(label), sizeof label);
    RegSetValueExW(key, L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), 2);
    RegCloseKey(key);
    DeleteFileW(W(args));
    SetEnvironmentVariableW(L"BV_ARGS_FILE", W(args));
  }
  ~OfferScheme() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"bvsteps-offer");
    SetEnvironmentVariableW(L"BV_ARGS_FILE", nullptr);
    DeleteFileW(W(args));
  }
  // What the helper was started with, once it has been (bounded wait); "" when never.
  String Opened() {
    for (int i = 0; i < 100; ++i, Sleep(100)) {
      std::string bytes = ReadWholeFile(args);
      if (bytes != "<missing>" && bytes.size() >= 2)
        return String(reinterpret_cast<const char16_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    }
    return {};
  }
  const String args = TempPath(u"bv-steps-offer.args");
};

const char kOffer[] = "Before you remove Bv Steps Offer: our support team may fix what troubles you. "
                      "bvsteps-offer://help/now";

Product OfferProduct() {
  return {u"Bv Steps Offer", u"C:\\BvStepsOffer", "",
          std::string("[wizard]\nsupport-offer = \"") + kOffer + "\"\n"};
}

String ControlText(HWND dialog, int id) {
  for (const ControlInfo& c : Controls(dialog))
    if (c.id == id) return c.text;
  return u"<no control>";
}

// Starts the interactive uninstallation and answers its confirmation with Yes; returns the
// next window it shows.
HWND ConfirmAndWait(Process& proc, const Product& p) {
  proc = StartProcess(UninstallKeyText(p.name, L"UninstallString"));
  HWND box = WaitForBox(proc, 20000);
  if (!box) return nullptr;
  EXPECT_HAS(StaticTexts(box), "Do you want to remove");
  if (!PressButton(box, u"Yes")) return nullptr;
  for (int i = 0; i < 100 && IsWindow(box); ++i) Sleep(20);
  return WaitForBox(proc, 20000);  // not the progress window
}

TEST(UninstallDialogs, SupportOfferTakenOpensItAndKeepsTheProduct) {
  OfferScheme scheme;
  const Product p = OfferProduct();
  Install(p);
  Process proc;
  HWND offer = ConfirmAndWait(proc, p);
  ASSERT_TRUE(offer);
  EXPECT_EQ(bv::ToUtf8(WindowText(offer)), "Uninstall Bv Steps Offer");
  EXPECT_EQ(bv::ToUtf8(ControlText(offer, 1009)), kOffer);
  EXPECT_EQ(bv::ToUtf8(ControlText(offer, 1001)), "Get Support");
  EXPECT_EQ(bv::ToUtf8(ControlText(offer, 1003)), "Uninstall");
  // The close box does nothing.
  SendMessageW(offer, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(IsWindow(offer));
  ASSERT_TRUE(PressButton(offer, u"Get Support"));
  EXPECT_EQ(WaitExit(proc, 20000), 0u);
  EXPECT_HAS(scheme.Opened(), "bvsteps-offer://help/now");
  // Nothing was removed.
  EXPECT_TRUE(Exists(p.Data()));
  EXPECT_TRUE(Exists(p.Uninstaller()));
  EXPECT_NE(UninstallKeyText(p.name, L"UninstallString"), u"<no key>");
  Forget(p);
}

TEST(UninstallDialogs, SupportOfferDeclinedUninstalls) {
  OfferScheme scheme;
  const Product p = OfferProduct();
  Install(p);
  Process proc;
  HWND offer = ConfirmAndWait(proc, p);
  ASSERT_TRUE(offer);
  ASSERT_TRUE(PressButton(offer, u"Uninstall"));
  EXPECT_EQ(WaitExit(proc, 60000), 0u);
  EXPECT_TRUE(WaitUntilGone(p.folder, proc.pid));
  EXPECT_EQ(UninstallKeyText(p.name, L"UninstallString"), u"<no key>");
  EXPECT_EQ(bv::ToUtf8(scheme.Opened()), "") << "the offer was opened";
}

TEST(UninstallDialogs, AutomaticRunMakesNoOffer) {
  OfferScheme scheme;
  const Product p = OfferProduct();
  Install(p);
  std::vector<String> boxes;
  EXPECT_EQ(RunAnsweringBoxes(UninstallCommand(p, u"/a"), &boxes, 60000), 0u);
  for (const String& b : boxes) ADD_FAILURE() << "unexpected window: " << bv::ToUtf8(b);
  EXPECT_EQ(UninstallKeyText(p.name, L"UninstallString"), u"<no key>");
  Forget(p);
}

// ---- cancelling at the window-closing prompt ---------------------------------------------

TEST(UninstallDialogs, CancelAtTheClosingPromptKeepsEverything) {
  LoopbackHttpServer server;
  const Product p{u"Bv Steps Cancel", u"C:\\BvStepsCancel", "",
                  "[notify]\nuninstalled = " + TomlText(server.Url("/uninstalled")) + "\ncancelled = " +
                      TomlText(server.Url("/cancelled")) + "\n"
                      "[[close-window]]\nclass = \"BvAcmeWindow\"\nprompt = \"Acme Editor\"\nmethod = \"ask\"\n"
                      "when = [\"uninstall\"]\n"};
  Install(p);
  Process editor = StartProcess(Quoted(HelperPath(u"acme_window.exe")));
  ASSERT_TRUE(WaitForWindow(editor, u"BvAcmeWindow", 20000));

  Process proc;
  HWND prompt = ConfirmAndWait(proc, p);
  ASSERT_TRUE(prompt);
  EXPECT_HAS(StaticTexts(prompt), "Acme Editor");
  ASSERT_TRUE(PressButton(prompt, u"Cancel"));
  for (int i = 0; i < 100 && IsWindow(prompt); ++i) Sleep(20);
  HWND cancelled = WaitForBox(proc, 20000);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(bv::ToUtf8(WindowText(cancelled)), "Cancelled");
  EXPECT_HAS(StaticTexts(cancelled), "The uninstallation of Bv Steps Cancel was cancelled.");
  ASSERT_TRUE(PressButton(cancelled, u"OK"));
  EXPECT_EQ(WaitExit(proc, 20000), 1u);

  // Nothing removed, the editor still open, no uninstall notification.
  EXPECT_TRUE(Exists(p.Data()));
  EXPECT_NE(UninstallKeyText(p.name, L"UninstallString"), u"<no key>");
  EXPECT_TRUE(TopWindows(editor.pid, u"BvAcmeWindow").size() == 1u);
  Sleep(500);
  for (const ReceivedRequest& r : server.Requests()) ADD_FAILURE() << "request: " << r.request_line;
  TerminateProcess(editor.handle, 0);
  WaitExit(editor, 5000);
  Forget(p);
}

// ---- the restart offer and /r ------------------------------------------------------------

Product RestartProduct() {
  return {u"Bv Steps Restart", u"C:\\BvStepsRestart", "",
          "[[delete]]\npath = \"%InstallDir%\\\\*.tmp\"\ninstall = false\nuninstall = true\non-restart = true\n"};
}

// A file that the product's rule deletes at the next restart: the uninstallation then
// offers the restart.
void WritePendingFile(const Product& p) { WriteText(p.folder + u"\\cache.tmp", "cache"); }

TEST(UninstallDialogs, RestartOfferedAndDeclined) {
  const Product p = RestartProduct();
  Install(p);
  WritePendingFile(p);
  Process proc;
  HWND question = ConfirmAndWait(proc, p);
  ASSERT_TRUE(question);
  EXPECT_EQ(bv::ToUtf8(WindowText(question)), "Warning");
  EXPECT_HAS(StaticTexts(question), "Windows must be restarted to finish removing Bv Steps Restart. Restart now?");
  ASSERT_TRUE(PressButton(question, u"No"));
  EXPECT_EQ(WaitExit(proc, 20000), 0u);
  EXPECT_EQ(UninstallKeyText(p.name, L"UninstallString"), u"<no key>");
  // The file waits for the restart that did not come.
  EXPECT_TRUE(Exists(p.folder + u"\\cache.tmp"));
  Forget(p);
}

TEST(UninstallDialogs, LaunchCommandRunsAfterASuccessfulUninstallation) {
  OfferScheme recorder;  // sets the helper's output file
  Product p{u"Bv Steps Launch", u"C:\\BvStepsLaunch", "", ""};
  Install(p);
  const String launch = u"/r:\"`" + HelperPath(u"record_args.exe") + u"` after-uninstall\"";
  Process proc = StartProcess(UninstallCommand(p, u"/a " + launch));
  EXPECT_EQ(WaitExit(proc, 60000), 0u);
  EXPECT_HAS(recorder.Opened(), "after-uninstall");
  EXPECT_EQ(UninstallKeyText(p.name, L"UninstallString"), u"<no key>");
}

// The restart itself, in two halves with a restart of the prefix between them (run alone
// by the restart script): the restart is requested for real (the session's programs are
// ended; under Wine that is all ExitWindowsEx does), and after the restart of the prefix
// the file is gone.
TEST(DISABLED_UninstallRestartBefore, RestartAcceptedEndsTheSession) {
  const Product p = RestartProduct();
  Install(p);
  WritePendingFile(p);
  Process editor = StartProcess(Quoted(HelperPath(u"acme_window.exe")));
  ASSERT_TRUE(WaitForWindow(editor, u"BvAcmeWindow", 20000));
  Process proc;
  HWND question = ConfirmAndWait(proc, p);
  ASSERT_TRUE(question);
  EXPECT_HAS(StaticTexts(question), "Restart now?");
  ASSERT_TRUE(PressButton(question, u"Yes"));
  EXPECT_EQ(WaitExit(proc, 90000), 0u);
  // The editor was ended by the session's end, not by its own timer (exit code 7).
  EXPECT_NE(WaitExit(editor, 30000), 7u);
  EXPECT_EQ(UninstallKeyText(p.name, L"UninstallString"), u"<no key>");
  // Whether cache.tmp is still there depends on how far Wine's own restart of the session
  // got meanwhile; that it waits for the restart is shown by the declined case above, and
  // that the restart removes it by the second half.
}

TEST(DISABLED_UninstallRestartAfter, TheFileIsGoneAfterTheRestart) {
  const Product p = RestartProduct();
  EXPECT_FALSE(Exists(p.folder + u"\\cache.tmp"));
  // The folder still held that file when the self-deletion ran; the restart took the rest.
  EXPECT_FALSE(Exists(p.Uninstaller()));
  EXPECT_FALSE(Exists(p.folder));
  Forget(p);
}

}  // namespace
}  // namespace bvtest
