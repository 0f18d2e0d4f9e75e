/*
 * Starts programs with CreateProcessW, finds a process's visible top-level windows by enumeration
 * with class and caption filters, and reads their texts across processes with WM_GETTEXT. Every
 * wait polls every 20 ms and stops when a match appears, when the process ends or when the time
 * bound passes. Buttons are pressed by posting WM_COMMAND, so a press returns before the dialog
 * acts. WaitExit closes and clears the Process handle, which ends that Process's use. Build
 * folders come from environment variables and are mapped onto Wine's Z: drive.
 */
#include "window_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/win32/wide.h"

namespace bvtest {

using bv::S;
using bv::W;

Process StartProcess(const String& command_line, const String& cwd) {
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may write into the command-line buffer, so it gets a copy. An empty `cwd`
  // passes null, which keeps the caller's current folder.
  String cmd = command_line;
  if (!CreateProcessW(nullptr, W(cmd), nullptr, nullptr, FALSE, 0, nullptr, cwd.empty() ? nullptr : W(cwd), &si,
                      &pi)) {
    ADD_FAILURE() << "CreateProcess failed (" << GetLastError() << "): " << bv::ToUtf8(command_line);
    return {};
  }
  // Only the process handle is kept. On failure the returned Process has a null handle and pid 0,
  // and callers test for that before waiting.
  CloseHandle(pi.hThread);
  return {pi.hProcess, pi.dwProcessId};
}

String UninstallKeyText(const String& product, const wchar_t* value) {
  String path = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + product;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(path), 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return u"<no key>";
  wchar_t text[4096] = {};
  // The size leaves out the last wchar_t, so the zeroed final element still ends the string when
  // the stored value has no terminator of its own.
  DWORD size = sizeof text - sizeof(wchar_t), type = 0;
  LONG rc = RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) ? S(text) : u"<none>";
}

namespace {
struct EnumState {
  DWORD pid;
  const String* class_name;
  const String* caption;
  std::vector<HWND>* out;
};

// Returns TRUE in every case so EnumWindows visits all windows. An empty class name or caption in
// `st` matches any window.
BOOL CALLBACK CollectTopWindow(HWND hwnd, LPARAM lp) {
  auto* st = reinterpret_cast<EnumState*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != st->pid || !IsWindowVisible(hwnd)) return TRUE;
  if (!st->class_name->empty() && ClassOf(hwnd) != *st->class_name) return TRUE;
  if (!st->caption->empty() && WindowText(hwnd) != *st->caption) return TRUE;
  st->out->push_back(hwnd);
  return TRUE;
}

BOOL CALLBACK CollectChild(HWND hwnd, LPARAM lp) {
  auto* out = reinterpret_cast<std::vector<ControlInfo>*>(lp);
  out->push_back({hwnd, ClassOf(hwnd), GetDlgCtrlID(hwnd), WindowText(hwnd)});
  return TRUE;
}

String WithoutAmpersands(String s) {
  String out;
  for (char16_t c : s)
    if (c != u'&') out.push_back(c);
  return out;
}
}  // namespace

std::vector<HWND> TopWindows(DWORD pid, const String& class_name, const String& caption) {
  std::vector<HWND> out;
  EnumState st{pid, &class_name, &caption, &out};
  EnumWindows(&CollectTopWindow, reinterpret_cast<LPARAM>(&st));
  return out;
}

// Returns null as soon as the process has ended, so a crashed program does not hold the test for
// the whole timeout. When several windows match, the first in enumeration order is returned.
HWND WaitForWindow(const Process& p, const String& class_name, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  for (;;) {
    auto found = TopWindows(p.pid, class_name);
    if (!found.empty()) return found.front();
    if (WaitForSingleObject(p.handle, 0) == WAIT_OBJECT_0) return nullptr;
    if (GetTickCount() - start > timeout_ms) return nullptr;
    Sleep(20);
  }
}

bool IsProgressWindow(HWND dialog) {
  HWND bar = GetDlgItem(dialog, 1007);
  return bar && ClassOf(bar) == u"msctls_progress32";
}

HWND WaitForBox(const Process& p, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  for (;;) {
    for (HWND w : TopWindows(p.pid, u"#32770")) {
      // A disabled dialog is skipped, because an owner is disabled while a modal box it owns is
      // up. The progress window is skipped too. Either one would otherwise be answered in place of
      // the box.
      if (!IsWindowEnabled(w) || IsProgressWindow(w)) continue;
      // Seen again after the check: a progress window that was being destroyed meanwhile
      // has lost its controls (and so looked like a box) and is hidden by now.
      if (IsWindowVisible(w) && GetWindow(w, GW_CHILD)) return w;
    }
    if (WaitForSingleObject(p.handle, 0) == WAIT_OBJECT_0) return nullptr;
    if (GetTickCount() - start > timeout_ms) return nullptr;
    Sleep(20);
  }
}

HWND PassPagesToMessageBox(const Process& p, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < timeout_ms) {
    HWND box = WaitForBox(p, timeout_ms - (GetTickCount() - start));
    if (!box) return nullptr;
    HWND next = GetDlgItem(box, 1001);
    // A dialog that has both controls 1001 and 1009 counts as a wizard page. Anything else that
    // WaitForBox finds is returned as the message box.
    if (!next || !GetDlgItem(box, 1009)) return box;  // not a page: a message box
    PostMessageW(box, WM_COMMAND, 1001, reinterpret_cast<LPARAM>(next));
    // Waits up to 200 × 20 ms = 4 s for the page to be hidden or destroyed, so the same page is
    // not pressed twice.
    for (int i = 0; i < 200 && IsWindow(box) && IsWindowVisible(box); ++i) Sleep(20);
  }
  return nullptr;
}

String WindowText(HWND hwnd) {
  // WM_GETTEXT works across processes for the standard controls and dialogs.
  LRESULT n = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
  // The extra element leaves room for the terminator that WM_GETTEXT writes. The string is then
  // cut to the count it reports.
  String text(static_cast<size_t>(n) + 1, u'\0');
  LRESULT got = SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(W(text)));
  text.resize(static_cast<size_t>(got));
  return text;
}

String ClassOf(HWND hwnd) {
  wchar_t buf[256];
  int n = GetClassNameW(hwnd, buf, 256);
  return S(buf, static_cast<size_t>(n > 0 ? n : 0));
}

std::vector<ControlInfo> Controls(HWND dialog) {
  std::vector<ControlInfo> out;
  EnumChildWindows(dialog, &CollectChild, reinterpret_cast<LPARAM>(&out));
  return out;
}

String StaticTexts(HWND dialog) {
  String joined;
  for (const auto& c : Controls(dialog)) {
    if (!bv::EqualsIgnoreAsciiCase(c.class_name, u"Static") || c.text.empty()) continue;
    if (!joined.empty()) joined += u"\n";
    joined += c.text;
  }
  return joined;
}

bool PressButton(HWND dialog, const String& caption) {
  for (const auto& c : Controls(dialog)) {
    if (!bv::EqualsIgnoreAsciiCase(c.class_name, u"Button")) continue;
    if (WithoutAmpersands(c.text) != caption) continue;
    // Only the first button whose text matches is pressed. Because the message is posted, the
    // caller must wait for the effect itself.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(c.id, BN_CLICKED), reinterpret_cast<LPARAM>(c.hwnd));
    return true;
  }
  return false;
}

DWORD WaitExit(Process& p, DWORD timeout_ms) {
  // Returns 0xDEAD for a process that never started, or whose handle an earlier call already
  // closed.
  if (!p.handle) return 0xDEAD;
  DWORD code = 0xDEAD;
  if (WaitForSingleObject(p.handle, timeout_ms) == WAIT_OBJECT_0) {
    GetExitCodeProcess(p.handle, &code);
  } else {
    ADD_FAILURE() << "process " << p.pid << " did not end within " << timeout_ms << " ms; killed";
    // The killed process gets up to 5 s to end. Its code stays 0xDEAD, and the handle is closed
    // below in either case.
    TerminateProcess(p.handle, 0xDEAD);
    WaitForSingleObject(p.handle, 5000);
  }
  CloseHandle(p.handle);
  p.handle = nullptr;
  return code;
}

DWORD RunAnsweringBoxes(const String& command_line, std::vector<String>* boxes, DWORD timeout_ms) {
  Process p = StartProcess(command_line);
  if (!p.handle) return 0xDEAD;
  DWORD start = GetTickCount();
  while (GetTickCount() - start < timeout_ms) {
    HWND box = WaitForBox(p, timeout_ms - (GetTickCount() - start));
    if (!box) break;
    if (boxes) boxes->push_back(WindowText(box) + u": " + StaticTexts(box));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    for (int i = 0; i < 100 && IsWindow(box); ++i) Sleep(20);
  }
  // The final wait gets the unused time plus 1 s, and std::min keeps the subtraction from
  // wrapping. With 30000 ms and 12000 used, it waits 19000 ms; past the bound, it waits 1000 ms.
  return WaitExit(p, 1000 + timeout_ms - std::min<DWORD>(timeout_ms, GetTickCount() - start));
}

DWORD RunAndWait(const String& command_line, DWORD timeout_ms) {
  Process p = StartProcess(command_line);
  return WaitExit(p, timeout_ms);
}

std::string ReadWholeFile(const String& path) {
  HANDLE h = CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string out;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  CloseHandle(h);
  return out;
}

namespace {
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
}  // namespace

String WinePath(const std::string& unix_path) {
  // A second character ':' marks a drive path such as "C:\x", which is kept as it is. "/tmp/a"
  // becomes "Z:\tmp\a", and an unset variable gives just "Z:".
  if (unix_path.size() >= 2 && unix_path[1] == ':') return bv::FromUtf8(unix_path);
  String out = u"Z:" + bv::FromUtf8(unix_path);
  for (auto& c : out)
    if (c == u'/') c = u'\\';
  return out;
}

String BinDir() { return WinePath(Env("BV_BIN_DIR")); }
String SourceDir() { return WinePath(Env("BV_SOURCE_DIR")); }
String BuildDir() { return WinePath(Env("BV_BUILD_DIR")); }
String Quoted(const String& s) { return u"\"" + s + u"\""; }

}  // namespace bvtest
