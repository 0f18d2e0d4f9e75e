// The uninstall registration against the real registry: an UninstallData value of a type
// the engine does not know ends the run as corrupt installation data, after the values
// before it and before the ones after it.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/error_text.h"
#include "core/win32/wide.h"
#include "install/records/install_log.h"
#include "install/records/record_context.h"
#include "install/records/uninstall_key.h"
#include "install/run/run_options.h"
#include "install/run/run_state.h"
#include "install/run/settings.h"
#include "window_driver.h"

namespace bv {
namespace {

// The uninstall key this test reads back and deletes; its last part matches the uninstall_key_name
// that RegisterWithAnUnknownType sets.
const wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Bv Unknown Type";

String Folder() {
  wchar_t temp[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, temp);
  // GetTempPathW returns a path ending in a backslash and gives its length without the null, so
  // appending the name yields a subfolder of the temp folder.
  return S(temp, n) + u"bv unknown type";
}

void RegisterWithAnUnknownType() {
  InstallSettings& s = Settings();
  s.product_name = u"Bv Unknown Type";
  s.uninstall_key_name = u"Bv Unknown Type";
  s.uninstaller_name = "uninstall.exe";
  s.product_flags = 0x4;
  s.product_flags2 = 0;
  // The middle entry has type 3, which the test treats as unknown. The entries on either side use
  // type 1, so the registry shows where the run stopped.
  s.settings_list = {{"BvKnown", 1, u"before"}, {"BvUnknown", 3, u"x"}, {"BvAfter", 1, u"after"}};
  CurrentRun().install_folder = Folder();
  Options().silent = true;
  RecordContext& r = Records();
  r.install_folder = Folder();
  r.product_flags = &s.product_flags;
  // The run reports corrupt data through this callback, which ends the process with 1000 plus the
  // reported number. The expected exit code 1200 therefore means number 200.
  r.corrupt_installer = [](int number) { ExitProcess(1000 + number); };
  OpenRunLog();
  RegisterUninstaller();
}

std::string Value(const wchar_t* name) {
  wchar_t data[256] = {};
  // RegGetValueW takes the buffer size in bytes, here 256 wide characters or 512 bytes. A value
  // that is absent or not a string reads as "<missing>".
  DWORD size = sizeof data;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kKey, name, RRF_RT_REG_SZ, nullptr, data, &size) !=
      ERROR_SUCCESS)
    return "<missing>";
  return ToUtf8(S(data));
}

TEST(UninstallKeyRun, AnUnknownExtraValueTypeEndsTheRunAsCorruptData) {
  // Leftovers from an earlier run are removed first, so that the "<missing>" expectations below
  // really test this run.
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_32KEY, 0);
  bvtest::RunAndWait(u"cmd.exe /c rd /s /q \"" + Folder() + u"\"", 10000);
  CreateDirectoryW(W(Folder()), nullptr);
  // EXPECT_EXIT runs the registration in a child process, so ExitProcess ends only the child. The
  // registry values it wrote before stopping stay visible to the checks below.
  EXPECT_EXIT(RegisterWithAnUnknownType(), ::testing::ExitedWithCode(1200), "");
  EXPECT_EQ(Value(L"DisplayName"), "Bv Unknown Type");
  EXPECT_EQ(Value(L"BvKnown"), "before");
  // BvAfter and InstallLocation are absent because the run ended at the unknown entry, before
  // either was written.
  EXPECT_EQ(Value(L"BvAfter"), "<missing>");
  EXPECT_EQ(Value(L"InstallLocation"), "<missing>");
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_32KEY, 0);
  bvtest::RunAndWait(u"cmd.exe /c rd /s /q \"" + Folder() + u"\"", 10000);
}


// A key that cannot be created: the system's reason and the registration failure go into
// the error text; the data line is written all the same.
TEST(UninstallKeyRun, AKeyThatCannotBeWrittenIsReported) {
  InstallSettings& s = Settings();
  s.product_name = u"Bv Unwritable Key";
  s.uninstall_key_name = String(300, u'k');  // longer than a key name may be
  s.uninstaller_name = "uninstall.exe";
  s.product_flags = 0x4;
  s.product_flags2 = 0;
  s.settings_list.clear();
  // The data line names an HKCU key and a value called "Folder". The test expects the install
  // folder to be stored there even though the uninstall key failed.
  s.uninstall_data_line = u"HKCU\\Software\\Brevandor Tests\\Bv Fail Line\\Folder";
  bvtest::RunAndWait(u"cmd.exe /c rd /s /q \"" + Folder() + u"\"", 10000);
  CreateDirectoryW(W(Folder()), nullptr);
  CurrentRun().install_folder = Folder();
  Records().install_folder = Folder();
  Records().product_flags = &s.product_flags;
  Options().silent = true;
  OpenRunLog();
  // Cleared so that the prefix and tail checks see only the text from this registration.
  ErrorText().clear();
  RegisterUninstaller();
  const std::string errors = ToUtf8(ErrorText());
  // rfind starting at position 0 matches only at the start, so this checks that the text begins
  // with the system's reason.
  EXPECT_EQ(errors.rfind("System error: ", 0), 0u) << errors;
  const std::string tail =
      "\r\n\r\nUnable to save the uninstall information to the registry.  Uninstall will not work properly.\r\n\r\n";
  // Guards the substr below against an unsigned underflow and requires some text before the tail.
  ASSERT_GT(errors.size(), tail.size());
  EXPECT_EQ(errors.substr(errors.size() - tail.size()), tail) << errors;
  wchar_t data[256] = {};
  DWORD size = sizeof data;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Brevandor Tests\\Bv Fail Line", L"Folder", RRF_RT_REG_SZ,
                         nullptr, data, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(S(data), Folder());
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brevandor Tests\\Bv Fail Line");
  ErrorText().clear();
  bvtest::RunAndWait(u"cmd.exe /c rd /s /q \"" + Folder() + u"\"", 10000);
}

}  // namespace
}  // namespace bv
