// The crash switch of the crash-test build of the engine (brevandor-engine-crashtest.exe).
// Linked before the engine library, it replaces the library's empty CrashPoint and its
// configured ReportEndpoint. The shipped engine has neither: its switch is this file.
//
//   BREVANDOR_TEST_CRASH            read | write | divide | stack | unknown | fatal |
//                                   memory | report (a crash, then another one inside the
//                                   report builder)
//   BREVANDOR_TEST_REPORT_ENDPOINT  the report endpoint of this build
#include <windows.h>

#include <cstring>

#include "core/win32/wide.h"
#include "crash/crash_config.h"
#include "crash/exception_report.h"

namespace bv {
namespace {

std::string Switch(const wchar_t* name) {
  wchar_t value[512] = {};
  DWORD n = GetEnvironmentVariableW(name, value, 512);
  return n > 0 && n < 512 ? ToUtf8(S(value)) : std::string();
}

volatile int* volatile g_nowhere = reinterpret_cast<int*>(0x10);
volatile int g_zero = 0;
volatile int g_sink = 0;

int Recurse(int depth) {
  volatile char space[1024];
  space[0] = static_cast<char>(depth);
  if (depth < 0) return 0;  // never: the stack ends first
  return Recurse(depth + 1) + space[0];
}

__attribute__((noinline)) void Crash(const std::string& kind) {
  if (kind == "read" || kind == "report") g_sink = *g_nowhere;
  if (kind == "write") *g_nowhere = 1;
  if (kind == "divide") g_sink = 100 / g_zero;
  if (kind == "stack") g_sink = Recurse(0);
  if (kind == "unknown") RaiseException(0xE0001234, 0, 0, nullptr);
  if (kind == "fatal") RaiseFatalErrorException(u"A fatal error of the crash test");
  if (kind == "memory") {
    char* volatile big = new char[0x7FFF0000];
    big[0] = 1;
  }
}

}  // namespace

void CrashPoint(CrashPlace place) {
  const std::string kind = Switch(L"BREVANDOR_TEST_CRASH");
  if (place == CrashPlace::kRun) Crash(kind);
  if (place == CrashPlace::kReportBuilder && kind == "report") *g_nowhere = 2;
}

String ReportEndpoint() { return FromUtf8(Switch(L"BREVANDOR_TEST_REPORT_ENDPOINT")); }

}  // namespace bv
