// Windows Installer packages, installed through the system's installer library as soon as
// the file phase has written them.
#include <windows.h>

#include "core/error_text.h"
#include "core/win32/system_library.h"
#include "core/win32/wide.h"
#include "install/records/install_log.h"
#include "install/records/uninstall_data.h"
#include "install/run/progress.h"
#include "install/run/settings.h"
#include "install/system/components.h"
#include "install/system/guarded_call.h"

namespace bv {
namespace {

using SetInternalUiFn = int(WINAPI*)(int level, HWND* owner);
using InstallProductFn = UINT(WINAPI*)(LPCWSTR package, LPCWSTR command_line);

// Results that do not come from the installer: the first when msi.dll or its install entry cannot
// be loaded, the second when a fault ended the guarded call. Both then go through SystemErrorText
// like real installer results.
constexpr uint32_t kInstallerMissing = 120;       // ERROR_CALL_NOT_IMPLEMENTED
constexpr uint32_t kInstallerFault = 0x8000FFFF;  // E_UNEXPECTED

struct InstallerLibrary {
  SetInternalUiFn set_ui = nullptr;
  InstallProductFn install = nullptr;
};

// Loaded once, on the first call, through a function-local static. A failed load is kept as well,
// so later calls never retry. `set_ui` may be null while `install` is present.
const InstallerLibrary& Installer() {
  static InstallerLibrary library = [] {
    InstallerLibrary l;
    if (HMODULE msi = LoadSystemLibrary(L"msi.dll")) {
      l.set_ui = reinterpret_cast<SetInternalUiFn>(reinterpret_cast<void*>(GetProcAddress(msi, "MsiSetInternalUI")));
      l.install =
          reinterpret_cast<InstallProductFn>(reinterpret_cast<void*>(GetProcAddress(msi, "MsiInstallProductW")));
    }
    return l;
  }();
  return library;
}

// The installer's result for `path`: 0 for success.
uint32_t RunPackageInstall(const String& path, uint32_t ui_level) {
  const InstallerLibrary& msi = Installer();
  if (!msi.install) return kInstallerMissing;
  uint32_t result = kInstallerFault;
  HWND owner = GetActiveWindow();
  // Both calls run under one guard, so a fault in either makes the package count as failed with
  // kInstallerFault. `owner` is passed by address, as MsiSetInternalUI expects.
  const bool returned = Guarded([&] {
    if (msi.set_ui) msi.set_ui(static_cast<int>(ui_level), &owner);
    // REBOOT=R asks the installer to suppress any restart of its own.
    result = msi.install(W(path), L"REBOOT=R");
  });
  return returned ? result : kInstallerFault;
}

}  // namespace

void InstallPackageNow(const String& path, uint32_t ui_level, bool record_for_removal) {
  String status = LocalizedString(77);
  ReplaceAll(status, u"<file>", path);
  if (!status.empty()) SetStatus(status);

  String log = u"Installing MSI package \"" + path + u"\"...";
  const uint32_t result = RunPackageInstall(path, ui_level);
  if (result == 0) {
    log += u"OK\r\n";
    // Only a successful install is recorded for removal, together with the UI level it ran with.
    if (record_for_removal) UninstallSections().msi_lines.push_back(MsiLine(path, static_cast<int>(ui_level)));
  } else {
    // For example: Installing MSI package "x.msi"...FAILED code N: followed by the system's text
    // for N.
    log += u"FAILED code " + FromUInt(result) + u": " + SystemErrorText(result) + u"\r\n";
    AppendErrorText(log);
  }
  LogStringWide(log);
}

}  // namespace bv
