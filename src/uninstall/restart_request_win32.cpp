#include <windows.h>

#include "install/files/file_writer.h"
#include "ui/background_window.h"
#include "uninstall/removal.h"
#include "uninstall/restart_request.h"

namespace bv {
namespace {

DWORD WINAPI RestartThread(void* result) {
  *static_cast<BOOL*>(result) = RestartComputer() ? TRUE : FALSE;
  return 0;
}

}  // namespace

bool RequestRestartAfterUninstall() {
  DestroyBackgroundWindow();
  // The end of the session may come before the self-deletion batch has done its work.
  ScheduleSelfDeletionAtRestart();
  static BOOL accepted = FALSE;
  HANDLE thread = CreateThread(nullptr, 0, &RestartThread, &accepted, 0, nullptr);
  if (!thread) return RestartComputer();
  // Bounded: a system that never answers does not keep the uninstaller from ending.
  const ULONGLONG deadline = GetTickCount64() + 60000;
  for (;;) {
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) break;
    DWORD wait = MsgWaitForMultipleObjects(1, &thread, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    if (wait != WAIT_OBJECT_0 + 1) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  bool done = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return done && accepted;
}

}  // namespace bv
