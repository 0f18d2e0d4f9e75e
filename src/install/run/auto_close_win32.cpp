/*
 * Closes the programs whose top-level windows match the window-closing rules. CloseMatchingWindows
 * first takes one snapshot of every top-level window of other processes, with its class name and
 * title. It then walks the rules in order and, for each rule of the given phase, every matching
 * window that still exists. Each such window is either brought forward and sent WM_CLOSE or
 * WM_QUIT, or the user is asked until it is gone, or its process is ended. The snapshot is taken
 * once, so windows opened while the rules run are not seen.
 */
#include <windows.h>

#include "core/codepage.h"
#include "core/text_format.h"
#include "core/win32/wide.h"
#include "install/run/auto_close.h"
#include "install/run/run_options.h"
#include "install/run/settings.h"
#include "ui/message_box.h"

namespace bv {
namespace {

struct TopWindow {
  HWND hwnd;
  bool class_known;
  String class_name;
  String title;
};

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  // The installer's own windows are never collected, so no rule can close the running installer.
  if (pid == GetCurrentProcessId()) return TRUE;
  TopWindow w{hwnd, false, {}, {}};
  wchar_t name[256];
  int n = GetClassNameW(hwnd, name, 256);
  // A failed class lookup leaves class_known false, so the rule is matched with a null class
  // rather than an empty one.
  if (n > 0) {
    w.class_known = true;
    w.class_name = S(name, static_cast<size_t>(n));
  }
  int len = GetWindowTextLengthW(hwnd);
  if (len > 0) {
    String title(static_cast<size_t>(len) + 1, u'\0');
    int got = GetWindowTextW(hwnd, W(title), len + 1);
    title.resize(got > 0 ? static_cast<size_t>(got) : 0);
    w.title = title;
  }
  reinterpret_cast<std::vector<TopWindow>*>(param)->push_back(std::move(w));
  return TRUE;
}

void BringForward(HWND hwnd) {
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
}

// False when the user cancelled.
bool AskUntilClosed(HWND hwnd, const AutoCloseRule& rule, bool installation_run) {
  if (Options().silent) return true;
  String prompt = FromCodePage(rule.prompt, kCodePageWestern);
  String text = FormatOneString(LocalizedString(installation_run ? 99 : 107), prompt);
  if (text.empty()) text = u"Please close the program before you continue:\r\n\r\n" + prompt;
  String title = LocalizedString(installation_run ? 65 : 55);
  // Retry only shows the message again while the window exists; the loop ends when the window
  // closes or the user cancels.
  while (IsWindow(hwnd)) {
    int answer = ShowMessage(text, title, MB_RETRYCANCEL | MB_ICONWARNING | MB_SETFOREGROUND);
    if (answer == IDCANCEL) return false;
  }
  return true;
}

}  // namespace

bool CloseMatchingWindows(const std::vector<AutoCloseRule>& rules, uint8_t phase_bit, bool installation_run) {
  std::vector<TopWindow> windows;
  EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&windows));
  for (const AutoCloseRule& rule : rules) {
    if (!(rule.phase_mask & phase_bit)) continue;
    for (const TopWindow& w : windows) {
      if (!IsWindow(w.hwnd)) continue;
      if (!WindowMatchesRule(rule, w.class_known ? &w.class_name : nullptr, w.title)) continue;
      switch (rule.method) {
        case 0:
          BringForward(w.hwnd);
          PostMessageW(w.hwnd, WM_CLOSE, 0, 0);
          break;
        case 1:
          BringForward(w.hwnd);
          PostMessageW(w.hwnd, WM_QUIT, 0, 0);
          break;
        case 2:
          if (!AskUntilClosed(w.hwnd, rule, installation_run)) return false;
          break;
        case 3: {
          DWORD pid = 0;
          GetWindowThreadProcessId(w.hwnd, &pid);
          // Ending the process removes all its windows, so later snapshot entries from it fail
          // IsWindow and are skipped.
          if (HANDLE p = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid)) {
            TerminateProcess(p, 0);
            CloseHandle(p);
          }
          break;
        }
        default: break;
      }
    }
  }
  return true;
}

}  // namespace bv
