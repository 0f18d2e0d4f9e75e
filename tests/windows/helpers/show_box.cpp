// Test helper: shows a Yes/No box and exits with the answer.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return MessageBoxW(nullptr, L"Line one\r\nLine two", L"Driver caption", MB_YESNO | MB_ICONINFORMATION);
}
