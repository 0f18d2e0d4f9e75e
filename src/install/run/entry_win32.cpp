// Entry of the engine: start-up steps, command line, choice of the run mode.
#include <objbase.h>
#include <windows.h>

#include "core/fatal.h"
#include "core/random.h"
#include "core/win32/system_library.h"
#include "core/win32/wide.h"
#include "install/records/install_log.h"
#include "install/run/command_line.h"
#include "install/run/engine.h"
#include "install/run/run_options.h"
#include "install/run/session.h"
#include "install/run/settings.h"
#include "ui/display.h"

namespace bv {
namespace {

HINSTANCE g_instance = nullptr;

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

// Shows a fatal message (unless silent) and ends the run with exit code 1.
void InstallerFatalHandler(const String& message) {
  if (!Options().silent) {
    String caption = LocalizedString(21);
    if (caption.empty()) caption = u"Error";
    MessageBoxW(nullptr, W(message), W(caption), MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL);
  }
  ExitRun(1);
}

LONG WINAPI UnhandledExceptionFilterHook(EXCEPTION_POINTERS*) {
  // The exception report comes with the crash-report subsystem; until then the process ends.
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

const char16_t kNoInstallationDataMessage[] =
    u"This program performs installations and uninstallations.\r\nThere is no installation data present.\r\n"
    u"No uninstallation parameters were specified.\r\n\r\nYou should not delete this program or execute it directly.";

SubclassFunctions g_subclass;

void* Instance() { return g_instance; }

void ExitRun(int code) {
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
  SetUnhandledExceptionFilter(&UnhandledExceptionFilterHook);
  ReadDisplayMetrics();
  g_instance = static_cast<HINSTANCE>(instance);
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
      // The uninstall notification and the deferred self-deletion follow the uninstall run.
    }
    ExitRun(0);
  }
  RunInstallation();
}

}  // namespace bv
