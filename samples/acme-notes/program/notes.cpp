// Acme Notes: the sample product. A window with an edit box that keeps one note in
// notes.txt beside the program. Small, but a real program with a version resource.
#include <windows.h>

namespace {

// The edit control made in WM_CREATE; LoadNote, SaveNote and the WM_SIZE handler all act on it, so
// they rely on it already existing.
HWND g_edit = nullptr;

// Replaces everything after the last backslash of the program's own path with notes.txt; the
// caller's buffer must hold MAX_PATH characters.
void NotesPath(wchar_t* path) {
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  wchar_t* slash = wcsrchr(path, L'\\');
  if (slash) lstrcpyW(slash + 1, L"notes.txt");
}

void LoadNote() {
  wchar_t path[MAX_PATH];
  NotesPath(path);
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  char buf[8192];
  DWORD got = 0;
  // Reads at most 8191 bytes, so buf[got] always has room for the terminator that SetWindowTextA
  // needs.
  ReadFile(f, buf, sizeof buf - 1, &got, nullptr);
  CloseHandle(f);
  buf[got] = 0;
  // The file's bytes are shown as 8-bit ANSI text, matching how SaveNote writes them.
  SetWindowTextA(g_edit, buf);
}

void SaveNote() {
  wchar_t path[MAX_PATH];
  NotesPath(path);
  char buf[8192];
  // n is the character count without the terminator, so the file gets only the text; a note longer
  // than 8191 characters is cut to fit buf.
  int n = GetWindowTextA(g_edit, buf, sizeof buf);
  HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD put = 0;
  WriteFile(f, buf, static_cast<DWORD>(n), &put, nullptr);
  CloseHandle(f);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      // Created with zero size; the WM_SIZE that follows creation gives it the client area.
      g_edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL, 0, 0,
                               0, 0, hwnd, nullptr, nullptr, nullptr);
      LoadNote();
      return 0;
    case WM_SIZE:
      // lp carries the new client width in its low word and height in its high word.
      MoveWindow(g_edit, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
      return 0;
    case WM_CLOSE:
      // Saving before DestroyWindow matters, because destroying the parent also destroys the edit
      // box holding the text.
      SaveNote();
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      // Posts WM_QUIT, which makes GetMessageW return 0 and ends the loop in WinMain.
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"AcmeNotesWindow";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowW(L"AcmeNotesWindow", L"Acme Notes", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 480,
                            360, nullptr, nullptr, instance, nullptr);
  ShowWindow(hwnd, show);
  MSG msg;
  // Testing > 0 ends the loop both on WM_QUIT (0) and on failure (-1).
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
