// Test helper: expands every installer variable the way the engine does and writes
// "name=value" lines (UTF-8) to the file named by the first argument, followed by the
// system version record. The run's own values are fixed here so that a test knows them.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "core/win32/wide.h"
#include "install/places/folder_sources.h"
#include "install/places/os_version.h"
#include "install/places/variables.h"
#include "install/run/run_state.h"
#include "install/run/settings.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  using namespace bv;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 2) return 2;
  Settings().product_name = u"Print Demo";
  Settings().languages = {u"English"};
  RunState& run = CurrentRun();
  run.install_folder = u"C:\\Apps\\Print Demo";
  run.shared_folder = u"C:\\Apps\\Shared";
  run.uninstall_folder = u"C:\\Apps\\Print Demo\\uninstall";
  run.start_menu_folder = u"Print Demo";
  run.old_version = u"1.2.3";
  run.install_type = kUpgrade;

  std::string out;
  for (const String& name : VariableNames()) {
    String text = name;
    ExpandVariables(text);
    out += ToUtf8(name) + "=" + ToUtf8(text) + "\r\n";
  }
  const OsVersionInfo& os = CurrentOsVersion();
  out += "platform=" + std::to_string(os.platform_id) + "\r\n";
  out += "version=" + std::to_string(os.major) + "." + std::to_string(os.minor) + "." + std::to_string(os.build) + "\r\n";
  out += "product_type=" + std::to_string(os.product_type) + "\r\n";
  out += "product_info=" + std::to_string(os.product_info) + "\r\n";
  out += "suite_mask=" + std::to_string(os.suite_mask) + "\r\n";
  out += "service_pack=" + ToUtf8(os.service_pack) + "\r\n";
  out += "wine=" + os.wine_version + "\r\n";

  HANDLE f = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(f, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
  CloseHandle(f);
  return 0;
}
