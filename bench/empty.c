/* The Wine floor: a 32-bit GUI program that loads the DLLs an installer loads and exits.
   Its start-to-exit time and peak memory are what any installer pays before doing work. */
#include <windows.h>
#include <commctrl.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
  (void)instance; (void)previous; (void)command_line; (void)show;
  InitCommonControls();
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, NULL, NULL, NULL, NULL);
  if (window) DestroyWindow(window);
  return 0;
}
