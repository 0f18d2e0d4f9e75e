// Test helper: one top-level window of class "BvAcmeWindow" titled "Acme Editor - doc", or
// titled by the command line when it has one.
// Closing the window ends the program with exit code 7; it ends by itself after 60 s.
#include <windows.h>
#include <shellapi.h>

namespace {
LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_TIMER: DestroyWindow(hwnd); return 0;
    case WM_DESTROY: PostQuitMessage(7); return 0;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"BvAcmeWindow";
  RegisterClassW(&wc);
  const wchar_t* title = L"Acme Editor - doc";
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv && argc > 1) title = argv[1];
  HWND hwnd = CreateWindowW(L"BvAcmeWindow", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
                            nullptr, nullptr, instance, nullptr);
  if (!hwnd) return 2;
  SetTimer(hwnd, 1, 60000, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}
