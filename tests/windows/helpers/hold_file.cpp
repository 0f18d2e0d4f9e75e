// Test helper: holds a file open without sharing until told to let go.
//   hold_file.exe <path> <ready event> <release event>
// Sets the ready event once the file is open, then waits (at most 60 s) for the release
// event. Exit code 0, or 2 when the file could not be opened.
#include <windows.h>
#include <shellapi.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 4) return 3;
  HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
  if (ready) SetEvent(ready);
  if (release) WaitForSingleObject(release, 60000);
  CloseHandle(file);
  return 0;
}
