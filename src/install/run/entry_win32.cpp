// Entry of the engine: start-up steps, command line, choice of the run mode.
#include <objbase.h>
#include <windows.h>

#include "core/fatal.h"
#include "core/random.h"
#include "core/win32/system_library.h"
#include "core/win32/wide.h"
#include "crash/exception_report.h"
#include "install/records/install_log.h"
#include "install/run/command_line.h"
#include "install/run/engine.h"
#include "install/run/run_options.h"
#include "install/run/session.h"
#include "net/notification.h"
#include "ui/background_window.h"
#include "ui/display.h"
#include "ui/message_box.h"
#include "uninstall/removal.h"
#include "uninstall/uninstall_run.h"

namespace bv {
namespace {

void EnableTakeOwnershipPrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  TOKEN_PRIVILEGES tp = {};
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (LookupPrivilegeValueW(nullptr, L"SeTakeOwnershipPrivilege", &tp.Privileges[0].Luid))
    AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
  CloseHandle(token);
}

// Shows a fatal message (unless silent) in the message box with the error caption, and
// ends the run with exit code 1.
void InstallerFatalHandler(const String& message) {
  ShowMessage(message, ErrorCaption(), MessageIcon::kError);
  ExitRun(1);
}

}  // namespace

SubclassFunctions g_subclass;

void ExitRun(int code) {
  DestroyBackgroundWindow();
  CloseRunLog();
  OleUninitialize();
  ExitProcess(static_cast<UINT>(code));
}

void UsageExit(const String& message) { Fatal(UsageText(message, FileNameOf(ModulePath()))); }

void EngineMain(void* instance) {
  // Before anything loads a library: never from the folder the installer was started in.
  HardenLibrarySearch();
  OleInitialize(nullptr);
  EnableTakeOwnershipPrivilege();
  SetFatalHandler(&InstallerFatalHandler);
  InstallExceptionFilter();
  ReadDisplayMetrics();
  SetInstance(static_cast<HINSTANCE>(instance));
  DrawSessionAtStart(GetTickCount64());

  if (HMODULE comctl = LoadSystemLibrary(L"comctl32.dll")) {
    g_subclass.set_window_subclass = reinterpret_cast<void*>(GetProcAddress(comctl, "SetWindowSubclass"));
    g_subclass.def_subclass_proc = reinterpret_cast<void*>(GetProcAddress(comctl, "DefSubclassProc"));
  }

  RunOptions& options = Options();
  ParseOutcome parsed = ParseCommandLine(S(GetCommandLineW()), options);
  if (!parsed.ok) UsageExit(parsed.message);

  if (options.uninstall) {
    if (options.uninstall_name.empty()) UsageExit(u"Product name required");
    if (RunUninstall(options.uninstall_name)) {
      SendNotification(UninstallNotifyUrl());
      StartSelfDeletion();
    }
    ExitRun(0);
  }
  RunInstallation();
}

}  // namespace bv
