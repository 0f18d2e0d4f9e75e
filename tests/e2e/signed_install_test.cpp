// Signed installers (made by make_signed_installers.sh with a test root that this system
// does not trust): each stub verification mode installs them, the signature mode follows
// the system's trust provider, tampering after signing is caught, and the uninstaller
// written from a signed installer carries no signature and removes the product.
// The kept uninstallers are checked by osslsigncode afterwards (signed_uninstallers.sh).
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

#include "builder/strings_en.h"
#include "core/win32/wide.h"
#include "payload/container.h"
#include "payload/pe_image.h"
#include "payload/setup_header.h"
#include "window_driver.h"

namespace bvtest {
namespace {

using bv::W;

const String kFolder = u"C:\\BvSigned";
const String kUninstaller = kFolder + u"\\uninst\\remove.exe";
const String kKept = u"C:\\BvSignedKept";
const wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\BvSignedTest";

String Installer(const String& name) { return BuildDir() + u"\\fixtures\\signed\\" + name + u".exe"; }

bool Exists(const String& path) { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

void Reset() {
  RunAndWait(u"cmd.exe /c rd /s /q \"" + kFolder + u"\"", 10000);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_32KEY, 0);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_64KEY, 0);
}

bool WriteBytes(const String& path, const std::string& bytes) {
  HANDLE f = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(f);
  return written == bytes.size();
}

// A copy of a signed installer with one byte of its archive changed after signing, in the
// kept folder (osslsigncode looks at it too).
String Tampered(const String& name) {
  std::string bytes = ReadWholeFile(Installer(name));
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  bv::SetupSectionLocation loc = bv::LocateSetupSection(data, bytes.size());
  EXPECT_EQ(loc.outcome, bv::SetupSectionLocation::kFound);
  bv::SetupHeader header;
  bv::HeaderParse parse = bv::ParseSetupHeader(data + loc.raw_offset, loc.raw_size, header);
  EXPECT_EQ(parse.outcome, bv::HeaderParse::kOk);
  bytes[loc.raw_offset + parse.archive_start + 20] ^= 0x01;  // inside the first block's data
  CreateDirectoryW(W(kKept), nullptr);
  String path = kKept + u"\\tampered-" + name + u".exe";
  EXPECT_TRUE(WriteBytes(path, bytes));
  return path;
}

// Runs an installer that must refuse to install, through the wizard pages and past the
// greeting (a box with OK and Cancel; an error box has OK alone); returns the text of its
// error message.
String RefusalMessage(const String& path) {
  Process p = StartProcess(Quoted(path));
  HWND box = PassPagesToMessageBox(p, 30000);
  for (int i = 0; i < 3 && box && GetDlgItem(box, IDCANCEL); ++i) {
    PressButton(box, u"OK");
    for (int k = 0; k < 200 && IsWindow(box); ++k) Sleep(20);
    box = PassPagesToMessageBox(p, 30000);
  }
  String text = box ? StaticTexts(box) : u"<no message>";
  if (box) PressButton(box, u"OK");
  EXPECT_EQ(WaitExit(p, 30000), 1u);
  return text;
}

// After a successful uninstallation the uninstaller deletes itself through a batch that a
// command interpreter runs on: true when the uninstaller is gone and that interpreter has
// ended, so that it cannot delete what the next installation writes.
bool WaitForSelfDeletion(DWORD uninstaller_pid) {
  for (int i = 0; i < 300; ++i) {
    bool batch_running = false;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W e = {};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
      if (e.th32ParentProcessID == uninstaller_pid && !_wcsicmp(e.szExeFile, L"cmd.exe")) batch_running = true;
    CloseHandle(snap);
    if (!batch_running && !Exists(kUninstaller)) return true;
    Sleep(100);
  }
  return false;
}

std::string Utf8(const String& s) { return bv::ToUtf8(s); }

// The corrupt-data message of an installer made by the builder (its English string table).
String Corrupt(int number) { return bv::CorruptMessage(number, bv::EnglishStringTable()[13]); }

// What the system's trust provider says about a signed file whose root it does not trust,
// an unsigned file and a signed file changed after signing; and the engine's verdict, run
// for real, follows the rule: the codes that pass install, the others are corrupt 1000 + r
// with the system error.
TEST(SignedInstall, TheSignatureModeFollowsTheTrustProvider) {
  struct Case {
    const char* what;
    String path;
    int result;       // the verifier's result code on this system
    bool passes;
  };
  // Wine's provider accepts a sound signature whatever its root (S_OK: 0), reports a file
  // without one as TRUST_E_NOSIGNATURE (1) and a changed one as TRUST_E_BAD_DIGEST (2),
  // with the same code as the thread's last error.
  const Case cases[] = {
      {"signed, root not trusted", Installer(u"signature"), 0, true},
      {"signed, archive behind the section", Installer(u"signature-file"), 0, true},
      {"signed and time-stamped", Installer(u"signature-stamped"), 0, true},
      {"unsigned", Installer(u"unsigned-signature"), 1, false},
      {"changed after signing", Tampered(u"signature"), 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0xDEADBEEF);
    int r = bv::VerifyFileSignature(c.path);
    DWORD last_error = GetLastError();
    bool passes = bv::SignatureResultPasses(r, last_error);
    std::printf("%s: verifier result %d, last error 0x%08lX: %s\n", c.what, r, static_cast<unsigned long>(last_error),
                passes ? "passes" : "fails");
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(passes, c.passes);
    Reset();
    if (passes) {
      EXPECT_EQ(RunAndWait(Quoted(c.path) + u" /silent", 60000), 1u);
      EXPECT_TRUE(Exists(kFolder + u"\\readme.txt"));
      continue;
    }
    String expected = Corrupt(1000 + r) + u"\r\nSystem error, code ";
    String text = RefusalMessage(c.path);
    EXPECT_EQ(Utf8(text.substr(0, expected.size())), Utf8(expected));
    EXPECT_FALSE(Exists(kFolder + u"\\readme.txt"));
  }
  Reset();
}

// Each mode installs its signed installer; the uninstaller written from it has no security
// entry, is kept for osslsigncode, and removes the product in a silent uninstall.
TEST(SignedInstall, EveryModeInstallsAndTheUninstallerRemoves) {
  CreateDirectoryW(W(kKept), nullptr);
  for (const char16_t* name : {u"none", u"checksum", u"signature", u"signature-file"}) {
    SCOPED_TRACE(Utf8(name));
    Reset();
    ASSERT_EQ(RunAndWait(Quoted(Installer(name)) + u" /silent", 60000), 1u);
    EXPECT_EQ(ReadWholeFile(kFolder + u"\\readme.txt"), "Signed test product.\r\n");
    EXPECT_TRUE(Exists(kFolder + u"\\data\\data.txt"));
    const std::string log = ReadWholeFile(kFolder + u"\\uninst\\Install.log");
    EXPECT_NE(log.find("Uninstaller >>> "), std::string::npos) << log;
    EXPECT_EQ(log.find("*** FAILURE SUMMARY ***"), std::string::npos) << log;

    const std::string uninstaller = ReadWholeFile(kUninstaller);
    ASSERT_GT(uninstaller.size(), 0x200u);
    const uint8_t* u = reinterpret_cast<const uint8_t*>(uninstaller.data());
    bv::SetupSectionLocation loc = bv::LocateSetupSection(u, uninstaller.size());
    EXPECT_EQ(loc.outcome, bv::SetupSectionLocation::kNoSection);
    size_t security = bv::SecurityDirectoryOffset(u, uninstaller.size(), bv::ReadLe32(u + 0x3C));
    ASSERT_NE(security, 0u);
    EXPECT_EQ(bv::ReadLe32(u + security), 0u);
    EXPECT_EQ(bv::ReadLe32(u + security + 4), 0u);
    EXPECT_LT(uninstaller.size(), ReadWholeFile(Installer(name)).size());
    EXPECT_TRUE(CopyFileW(W(kUninstaller), W(kKept + u"\\" + name + u"-remove.exe"), FALSE));

    // The written uninstaller runs: a silent uninstallation through it.
    Process p = StartProcess(Quoted(kUninstaller) + u" /silent /u:\"BvSignedTest\"");
    const DWORD pid = p.pid;
    EXPECT_EQ(WaitExit(p, 60000), 0u);
    EXPECT_TRUE(WaitForSelfDeletion(pid));
    EXPECT_FALSE(Exists(kFolder + u"\\readme.txt"));
    EXPECT_FALSE(Exists(kFolder + u"\\data\\data.txt"));
    HKEY key;
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_WOW64_32KEY, &key), ERROR_SUCCESS);
  }
  Reset();
}

// A change after signing, in a mode that does not look at the signature, is found by the
// payload's own checks, with their message.
TEST(SignedInstall, TamperingAfterSigningFailsThePayloadCheck) {
  for (const char16_t* name : {u"none", u"checksum"}) {
    SCOPED_TRACE(Utf8(name));
    Reset();
    String expected = Corrupt(55);  // the archive checksum
    EXPECT_EQ(Utf8(RefusalMessage(Tampered(name))), Utf8(expected));
    EXPECT_FALSE(Exists(kFolder + u"\\readme.txt"));
  }
  Reset();
}

}  // namespace
}  // namespace bvtest
