// Test helper: writes its own command line (UTF-16 as it came, with a byte-order mark) to
// the file that the environment variable BV_ARGS_FILE names, else to its own path with
// ".args" appended; then exits with 0. Tests start it through the shell to see which
// program a file type opens and with what arguments.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wchar_t path[MAX_PATH + 8];
  DWORD n = GetEnvironmentVariableW(L"BV_ARGS_FILE", path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 2;
    lstrcpyW(path + n, L".args");
  }
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  const wchar_t* line = GetCommandLineW();
  DWORD written = 0;
  const wchar_t mark = 0xFEFF;
  WriteFile(file, &mark, sizeof mark, &written, nullptr);
  WriteFile(file, line, static_cast<DWORD>(lstrlenW(line) * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(file);
  return 0;
}
