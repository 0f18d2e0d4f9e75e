/*
 * Starts child programs through CreateProcessW, turning the flag bits into a show command, a
 * priority class, a console choice and handle inheritance. Run copies the command line into a
 * writable buffer, can derive the working folder from the program's path, and either returns at
 * once or waits, pumping this thread's messages if asked. FirstProgramOf parses the program out of
 * a command line for that folder choice, and FindCommandInterpreter picks the interpreter that
 * batch runs use.
 */
#include "install/batch/process.h"

#include <windows.h>

#include <vector>

#include "core/path.h"
#include "core/win32/wide.h"
#include "install/places/folders.h"
#include "install/places/os_version.h"

namespace bv {
namespace {

constexpr DWORD kPumpIntervalMs = 75;
constexpr size_t kMinCommandBuffer = 1040;

WORD ShowCommandFor(uint32_t flags) {
  // The checks run in order, so maximized beats minimized and minimized beats hidden. Minimized
  // windows do not take the focus.
  if (flags & kProcessMaximized) return SW_SHOWMAXIMIZED;
  if (flags & kProcessMinimized) return SW_SHOWMINNOACTIVE;
  if (flags & kProcessHidden) return SW_HIDE;
  return SW_SHOWNORMAL;
}

DWORD PriorityFor(uint32_t flags) {
  // High priority beats idle priority; with neither bit set the child gets normal priority.
  if (flags & kProcessHighPriority) return HIGH_PRIORITY_CLASS;
  if (flags & kProcessIdlePriority) return IDLE_PRIORITY_CLASS;
  return NORMAL_PRIORITY_CLASS;
}

bool FolderExists(const String& path) {
  DWORD attributes = GetFileAttributesW(W(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Wakes at least every 75 ms or on any input, dispatching every queued message before waiting
// again. It returns when the process ends or the wait itself fails.
void WaitPumping(HANDLE process) {
  for (;;) {
    DWORD woke = MsgWaitForMultipleObjects(1, &process, FALSE, kPumpIntervalMs, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) return;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

uint32_t Run(StringView command_line, uint32_t flags, StringView working_folder) {
  if (command_line.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kProcessNotStarted;
  }
  // CreateProcessW may write into its command line.
  std::vector<wchar_t> buffer(std::max(command_line.size() + 1, kMinCommandBuffer), L'\0');
  std::copy(command_line.begin(), command_line.end(), buffer.begin());

  String folder(working_folder);
  // Uses the folder part of the first program. For "C:\Tools\x.exe" that is "C:\Tools"; for
  // "C:\x.exe" the bare "C:" becomes "C:\", since "C:" alone names the drive's current folder. A
  // folder that does not exist leaves no working folder.
  if (folder.empty() && (flags & kProcessProgramFolder)) {
    String program = FirstProgramOf(command_line);
    size_t slash = program.find_last_of(u"\\/");
    if (slash != String::npos) {
      String parent = program.substr(0, slash);
      if (parent.size() == 2 && parent[1] == u':') parent += u'\\';
      if (FolderExists(parent)) folder = parent;
    }
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = ShowCommandFor(flags);
  DWORD creation = PriorityFor(flags);
  if (flags & kProcessNewConsole) creation |= CREATE_NEW_CONSOLE;

  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, (flags & kProcessInheritHandles) ? TRUE : FALSE,
                      creation, nullptr, folder.empty() ? nullptr : W(folder), &startup, &info)) {
    // The error is saved before the message box and restored afterwards, so callers reading
    // GetLastError see the start failure.
    DWORD error = GetLastError();
    if (flags & kProcessShowFailure) {
      String text = u"Unable to create process:\r\n" + String(command_line) + u"\r\n\r\n" + SystemErrorText(error);
      MessageBoxW(nullptr, W(text), L"Error", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    }
    SetLastError(error);
    return kProcessNotStarted;
  }
  // Only the process handle is needed, for waiting and reading the exit code.
  CloseHandle(info.hThread);
  uint32_t result = kProcessNotWaited;
  if (flags & kProcessWait) {
    if (flags & kProcessPumpMessages) {
      WaitPumping(info.hProcess);
    } else {
      WaitForSingleObject(info.hProcess, INFINITE);
    }
    DWORD code = 0;
    // If the exit code cannot be read, or no wait was asked for, the result stays
    // kProcessNotWaited.
    if (GetExitCodeProcess(info.hProcess, &code)) result = code;
  }
  CloseHandle(info.hProcess);
  return result;
}

}  // namespace

String FirstProgramOf(StringView command_line) {
  // Leading blanks and tabs are skipped. For example, "\"C:\My App\a.exe\" /s" gives C:\My
  // App\a.exe, and an unclosed quote takes the rest of the line.
  size_t start = command_line.find_first_not_of(u" \t");
  if (start == StringView::npos) return String();
  if (command_line[start] == u'"') {
    size_t end = command_line.find(u'"', start + 1);
    return String(command_line.substr(start + 1, end == StringView::npos ? StringView::npos : end - start - 1));
  }
  size_t end = command_line.find_first_of(u" \t", start);
  return String(command_line.substr(start, end == StringView::npos ? StringView::npos : end - start));
}

uint32_t RunProcess(StringView command_line, uint32_t flags, StringView working_folder) {
  return Run(command_line, flags, working_folder);
}

String FindCommandInterpreter() {
  wchar_t expanded[MAX_PATH * 2];
  // ExpandEnvironmentStringsW counts the terminator and leaves an unset name as literal text,
  // hence the comparison with "%comspec%". A result longer than the buffer falls through to the
  // defaults.
  DWORD n = ExpandEnvironmentStringsW(L"%comspec%", expanded, static_cast<DWORD>(std::size(expanded)));
  if (n > 0 && n <= std::size(expanded)) {
    String path = S(expanded);
    if (!path.empty() && path != u"%comspec%") return path;
  }
  const OsVersionInfo& os = CurrentOsVersion();
  // Platform 1 with major version 4 selects command.com in the Windows folder.
  if (os.platform_id == 1 && os.major == 4) return JoinPath(WindowsFolder(), u"command.com");
  return JoinPath(System32BitFolder(), u"cmd.exe");
}

}  // namespace bv
