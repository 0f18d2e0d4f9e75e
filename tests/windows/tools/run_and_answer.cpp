// Console tool: runs a program, prints what its message boxes say, answers each with its
// default button, and prints the exit code. Used by the demo and by hand.
#include <windows.h>

#include <cstdio>

#include "core/win32/wide.h"
#include "window_driver.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fputs("usage: run_and_answer PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  bv::String cmd;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) cmd += u" ";
    bv::String a = bv::S(argv[i]);
    cmd += (i == 1 || a.find(u' ') != bv::String::npos) ? bvtest::Quoted(a) : a;
  }
  bvtest::Process p = bvtest::StartProcess(cmd);
  if (!p.handle) return 2;
  for (;;) {
    HWND box = bvtest::WaitForWindow(p, u"#32770", 30000);
    if (!box) break;
    std::printf("[%s]\n%s\n", bv::ToUtf8(bvtest::WindowText(box)).c_str(),
                bv::ToUtf8(bvtest::StaticTexts(box)).c_str());
    std::fflush(stdout);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    for (int i = 0; i < 100 && IsWindow(box); ++i) Sleep(20);
  }
  DWORD code = bvtest::WaitExit(p, 30000);
  std::printf("exit code: %ld\n", static_cast<long>(static_cast<int>(code)));
  return 0;
}
