// The uninstall registration against the real registry: an UninstallData value of a type
// the engine does not know ends the run as corrupt installation data, after the values
// before it and before the ones after it.
#include <gtest/gtest.h>
#include <windows.h>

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

const wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Bv Unknown Type";

String Folder() {
  wchar_t temp[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, temp);
  return S(temp, n) + u"bv unknown type";
}

void RegisterWithAnUnknownType() {
  InstallSettings& s = Settings();
  s.product_name = u"Bv Unknown Type";
  s.uninstall_key_name = u"Bv Unknown Type";
  s.uninstaller_name = "uninstall.exe";
  s.product_flags = 0x4;
  s.product_flags2 = 0;
  s.settings_list = {{"BvKnown", 1, u"before"}, {"BvUnknown", 3, u"x"}, {"BvAfter", 1, u"after"}};
  CurrentRun().install_folder = Folder();
  Options().silent = true;
  RecordContext& r = Records();
  r.install_folder = Folder();
  r.product_flags = &s.product_flags;
  r.corrupt_installer = [](int number) { ExitProcess(1000 + number); };
  OpenRunLog();
  RegisterUninstaller();
}

std::string Value(const wchar_t* name) {
  wchar_t data[256] = {};
  DWORD size = sizeof data;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kKey, name, RRF_RT_REG_SZ, nullptr, data, &size) !=
      ERROR_SUCCESS)
    return "<missing>";
  return ToUtf8(S(data));
}

TEST(UninstallKeyRun, AnUnknownExtraValueTypeEndsTheRunAsCorruptData) {
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_32KEY, 0);
  bvtest::RunAndWait(u"cmd.exe /c rd /s /q \"" + Folder() + u"\"", 10000);
  CreateDirectoryW(W(Folder()), nullptr);
  EXPECT_EXIT(RegisterWithAnUnknownType(), ::testing::ExitedWithCode(1200), "");
  EXPECT_EQ(Value(L"DisplayName"), "Bv Unknown Type");
  EXPECT_EQ(Value(L"BvKnown"), "before");
  EXPECT_EQ(Value(L"BvAfter"), "<missing>");
  EXPECT_EQ(Value(L"InstallLocation"), "<missing>");
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_32KEY, 0);
  bvtest::RunAndWait(u"cmd.exe /c rd /s /q \"" + Folder() + u"\"", 10000);
}

}  // namespace
}  // namespace bv
