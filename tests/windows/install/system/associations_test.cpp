// File associations against Wine's real classes: the keys under HKEY_CLASSES_ROOT (which
// are HKLM\Software\Classes), the backups of what they replace, the records, and the
// shell opening a file of the type with the product's program, as a user would.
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
#include "install/system/associations.h"
#include "install/system/foreign_call.h"
#include "window_driver.h"

namespace bv {
namespace {

// Reads the whole run log by calling ReadAt at an offset equal to the bytes already gathered. It
// stops on a failed or empty read and returns an empty string when no log is open.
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

// A value of HKLM\Software\Classes\<subkey> ("<missing>" when there is none).
std::string ClassValue(const String& subkey, const wchar_t* name = nullptr) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(u"Software\\Classes\\" + subkey), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return "<missing>";
  wchar_t buffer[1024] = {};
  // Two bytes are held back from the size, so the zeroed buffer always ends in a null even if the
  // stored string has none. A null name reads the key's default value.
  DWORD size = sizeof buffer - 2, type = 0;
  LONG e = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (e != ERROR_SUCCESS) return "<missing>";
  return ToUtf8(S(buffer));
}

bool ClassKeyExists(const String& subkey) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(u"Software\\Classes\\" + subkey), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

void SetClassValue(const String& subkey, const wchar_t* name, const String& text) {
  HKEY key = nullptr;
  // ASSERT_EQ in a void helper returns only from the helper, so a failed create leaves the caller
  // running without the value.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, W(subkey), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The byte count includes the terminating null. For example, "BvTest.Other" has 12 characters,
  // so (12 + 1) * 2 = 26 bytes.
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * 2));
  RegCloseKey(key);
}

// Empties the key's subtree first and then deletes the key itself. Failures are ignored, so
// calling this on an absent key is harmless.
void DeleteClass(const String& subkey) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, W(subkey), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    RegDeleteTreeW(key, nullptr);
    RegCloseKey(key);
  }
  RegDeleteKeyW(HKEY_CLASSES_ROOT, W(subkey));
}

String TempFolder(const String& name) {
  wchar_t buffer[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  return JoinPath(S(buffer, n), name);
}

#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << "missing: " << (part) << "\n" << (text)

// The command and icon are given relative to %InstallDir% and the install folder. The tests expect
// both to come back expanded to folder_.
FileAssociationRecord Record(uint32_t mode, const char* extension, const char* prog_id, const char* verbs = "open") {
  FileAssociationRecord a;
  a.mode = mode;
  a.extension = extension;
  a.prog_id = prog_id;
  a.description = "Bv test document";
  a.verbs = verbs;
  a.verb_label = "&Open with Bv";
  a.command = u"\"%InstallDir%\\opener.exe\" \"%1\"";
  a.icon = u"opener.exe,0";
  return a;
}

// Every class key any test may create. Clean deletes each one, so a leftover value cannot turn up
// as a replaced value that gets backed up.
const char16_t* kExtensions[] = {u".bvta", u".bvtb", u".bvtc", u".bvtd", u".bvte"};
const char16_t* kProgIds[] = {u"BvTest.DocA", u"BvTest.DocB", u"BvTest.Other", u"BvTest.Two"};

class FileAssociations : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings() = InstallSettings();
    Settings().product_name = u"Bv Assoc Test";
    Settings().languages = {u"English", u"German"};
    CurrentRun() = RunState();
    folder_ = TempFolder(u"BvAssocTest");
    CreateDirectoryW(W(folder_), nullptr);
    CurrentRun().install_folder = folder_;
    opener_ = folder_ + u"\\opener.exe";
    // The copied helper program records its command line in opener.exe.args. The shell test reads
    // that file to see how the type was opened.
    ASSERT_TRUE(CopyFileW(W(bvtest::BuildDir() + u"\\..\\windows\\out\\record_args.exe"), W(opener_), FALSE));
    ErrorText().clear();
    UninstallSections() = UninstallData();
    // Each test closes any open log and opens a new one, because
    // WithoutAProgIdAnUnknownTypeIsLeftAlone compares the log's whole content.
    CloseRunLog();
    ASSERT_TRUE(OpenRunLog());
    // Cleaning before the test as well as after it covers keys left by a test that stopped midway.
    Clean();
  }
  void TearDown() override {
    CloseRunLog();
    Clean();
  }
  void Clean() {
    for (const char16_t* e : kExtensions) DeleteClass(e);
    for (const char16_t* p : kProgIds) DeleteClass(p);
  }
  // Flattens each association record into one "extension~!~prog_id~!~verb~!~icon" line, so the
  // expected records can be compared as a single string.
  std::string Records() const {
    std::string out;
    for (const AssociationRecord& r : UninstallSections().associations)
      out += r.extension + "~!~" + r.prog_id + "~!~" + r.verb + "~!~" + ToUtf8(r.icon) + "\n";
    return out;
  }
  String folder_, opener_;
};

TEST_F(FileAssociations, TheShellOpensTheTypeWithTheProgram) {
  // The extension is given without its dot, yet the keys below are named ".bvta". The
  // comma-separated verbs yield one shell verb each.
  Settings().associations = {Record(0, "bvta", "BvTest.DocA", "open,edit")};
  RegisterFileAssociations();
  EXPECT_EQ(ToUtf8(ErrorText()), "");
  const std::string command = "\"" + ToUtf8(folder_) + "\\opener.exe\" \"%1\"";
  const std::string icon = ToUtf8(folder_) + "\\opener.exe,0";
  EXPECT_EQ(ClassValue(u".bvta"), "BvTest.DocA");
  EXPECT_TRUE(ClassKeyExists(u".bvta\\OpenWithProgids"));
  EXPECT_EQ(ClassValue(u"BvTest.DocA"), "Bv test document");
  EXPECT_EQ(ClassValue(u"BvTest.DocA\\DefaultIcon"), icon);
  for (const char16_t* verb : {u"open", u"edit"}) {
    EXPECT_EQ(ClassValue(String(u"BvTest.DocA\\shell\\") + verb), "&Open with Bv");
    EXPECT_EQ(ClassValue(String(u"BvTest.DocA\\shell\\") + verb + u"\\command"), command);
  }
  // One record line per verb.
  EXPECT_EQ(Records(), ".bvta~!~BvTest.DocA~!~open~!~" + icon + "\n.bvta~!~BvTest.DocA~!~edit~!~" + icon + "\n");
  std::string log = RunLogBytes();
  EXPECT_HAS(log, ".bvta Open With " + command + "\r\n");
  EXPECT_HAS(log, "Associated .bvta with BvTest.DocA (verb=open)\r\n");
  EXPECT_HAS(log, "Associated .bvta with BvTest.DocA (verb=edit)\r\n");

  // Opening a document of the type starts the program with the document.
  const String document = folder_ + u"\\letter.bvta";
  HANDLE f = CreateFileW(W(document), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(f);
  const String args = opener_ + u".args";
  // Deleting the old args file keeps a result from an earlier run from passing the check.
  DeleteFileW(W(args));
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // SEE_MASK_NOCLOSEPROCESS returns the started process so the test can wait for it to write its
  // args file. hProcess can still be null, so it is checked.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"open";
  info.lpFile = W(document);
  info.nShow = SW_HIDE;
  ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
  if (info.hProcess) {
    WaitForSingleObject(info.hProcess, 20000);
    CloseHandle(info.hProcess);
  }
  std::string written = bvtest::ReadWholeFile(args);
  ASSERT_GE(written.size(), 2u);
  // The args file holds UTF-16 text after a two-byte prefix, which is skipped. The remaining byte
  // count is halved to get the number of characters.
  String line(reinterpret_cast<const char16_t*>(written.data() + 2), (written.size() - 2) / 2);
  EXPECT_EQ(ToUtf8(line), "\"" + ToUtf8(opener_) + "\" \"" + ToUtf8(document) + "\"");
}

TEST_F(FileAssociations, ReplacedValuesAreBackedUpOnce) {
  SetClassValue(u".bvtb", nullptr, u"BvTest.Other");
  Settings().associations = {Record(0, ".bvtb", "BvTest.DocB")};
  RegisterFileAssociations();
  EXPECT_EQ(ClassValue(u".bvtb"), "BvTest.DocB");
  // The backup value is named after the product name that SetUp sets, followed by " Backup".
  EXPECT_EQ(ClassValue(u".bvtb", L"Bv Assoc Test Backup"), "BvTest.Other");
  // The same value again is no replacement: nothing new is backed up.
  EXPECT_EQ(ClassValue(u"BvTest.DocB", L"Bv Assoc Test Backup"), "<missing>");
  // A later installation that points the type elsewhere keeps the first backup, which is
  // what the uninstaller must put back.
  Settings().associations = {Record(0, ".bvtb", "BvTest.Two")};
  RegisterFileAssociations();
  EXPECT_EQ(ClassValue(u".bvtb"), "BvTest.Two");
  EXPECT_EQ(ClassValue(u".bvtb", L"Bv Assoc Test Backup"), "BvTest.Other");
  DeleteClass(u"BvTest.Two");
}

TEST_F(FileAssociations, AnExistingProgIdIsUsedWhenAsked) {
  SetClassValue(u".bvtc", nullptr, u"BvTest.Other");
  // The "!" prefix asks for the type's existing ProgID. .bvtc has one, BvTest.Other, while .bvtd
  // has none and receives the named ProgID.
  Settings().associations = {Record(0, ".bvtc", "!BvTest.DocA"), Record(0, ".bvtd", "!BvTest.DocB")};
  RegisterFileAssociations();
  // Their ProgID stays and gets our verb; a type without one gets ours.
  EXPECT_EQ(ClassValue(u".bvtc"), "BvTest.Other");
  // No backup is made because the type's default value was left as it was.
  EXPECT_EQ(ClassValue(u".bvtc", L"Bv Assoc Test Backup"), "<missing>");
  EXPECT_HAS(ClassValue(u"BvTest.Other\\shell\\open\\command"), "opener.exe");
  EXPECT_EQ(ClassValue(u".bvtd"), "BvTest.DocB");
  EXPECT_HAS(Records(), ".bvtc~!~BvTest.Other~!~open~!~");
  EXPECT_HAS(Records(), ".bvtd~!~BvTest.DocB~!~open~!~");
}

TEST_F(FileAssociations, WithoutAProgIdAnUnknownTypeIsLeftAlone) {
  Settings().associations = {Record(0, ".bvte", "")};
  RegisterFileAssociations();
  EXPECT_FALSE(ClassKeyExists(u".bvte"));
  // Note the two spaces after the colon. With no ProgID, the log holds only this failure line and
  // no records are made.
  EXPECT_EQ(RunLogBytes(), "Association failed/key inaccessible:  \".bvte\".\r\n\r\n");
  EXPECT_EQ(Records(), "");
}

TEST_F(FileAssociations, ModesAndLanguages) {
  SetClassValue(u".bvtc", nullptr, u"BvTest.Other");
  FileAssociationRecord open_with = Record(2, ".bvtc", "BvTest.DocA");
  FileAssociationRecord default_verb = Record(1, ".bvtd", "BvTest.DocB", "edit");
  FileAssociationRecord german = Record(0, ".bvte", "BvTest.Two");
  german.language = u"German";
  Settings().associations = {open_with, default_verb, german};
  // Language 0 is English, the first entry in the list SetUp sets, so the German record does not
  // apply.
  Settings().current_language = 0;
  RegisterFileAssociations();
  // "Open with" only: the type's own ProgID stays.
  EXPECT_EQ(ClassValue(u".bvtc"), "BvTest.Other");
  EXPECT_TRUE(ClassKeyExists(u".bvtc\\OpenWithProgids"));
  EXPECT_HAS(ClassValue(u"BvTest.DocA\\shell\\open\\command"), "opener.exe");
  // The verb made the default action.
  EXPECT_EQ(ClassValue(u"BvTest.DocB\\shell"), "edit");
  // Another language's record is skipped.
  EXPECT_FALSE(ClassKeyExists(u".bvte"));
  EXPECT_EQ(ToUtf8(ErrorText()), "");
}

// ---- foreign code

void Crash(void*) { *static_cast<volatile int*>(nullptr) = 1; }
// IsBadReadPtr handles its own fault on the null pointer and returns nonzero. The guard must
// therefore report success.
void Handled(void* result) { *static_cast<BOOL*>(result) = IsBadReadPtr(nullptr, 4); }
LRESULT CALLBACK CrashInCallback(HWND, UINT, WPARAM, LPARAM) {
  Crash(nullptr);
  return 0;
}
// CallWindowProcW calls CrashInCallback, so the fault happens with frames of the system library on
// the stack.
void CrashInsideTheSystem(void*) { CallWindowProcW(CrashInCallback, nullptr, WM_USER, 0, 0); }
void Nested(void* inner_result) {
  ForeignFault fault;
  *static_cast<bool*>(inner_result) = CallForeignCode(&Crash, nullptr, &fault);
}

TEST(ForeignCall, FaultsEndTheCallNotTheProcess) {
  ForeignFault fault;
  EXPECT_FALSE(CallForeignCode(&Crash, nullptr, &fault));
  // 0xC0000005 is EXCEPTION_ACCESS_VIOLATION.
  EXPECT_EQ(fault.code, 0xC0000005u);
  // Inside a call of a system library (a window procedure it calls), and the chain of
  // handlers is whole afterwards.
  EXPECT_FALSE(CallForeignCode(&CrashInsideTheSystem, nullptr, &fault));
  EXPECT_EQ(fault.code, 0xC0000005u);
  // A fault the foreign code handles itself is none of ours.
  BOOL bad = FALSE;
  EXPECT_TRUE(CallForeignCode(&Handled, &bad, &fault));
  EXPECT_TRUE(bad);
  // Nested: the inner call catches, the outer returns normally.
  bool inner = true;
  EXPECT_TRUE(CallForeignCode(&Nested, &inner, &fault));
  EXPECT_FALSE(inner);
  // A null fault pointer is accepted, and the fault is still caught.
  EXPECT_FALSE(CallForeignCode(&Crash, nullptr, nullptr));
}

}  // namespace
}  // namespace bv
