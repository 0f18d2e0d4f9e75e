// Test program: the engine's own runtime (install/run/engine_runtime_win32.cpp: the guards
// of function-local statics and the new operators), built as the engine builds it, under
// several threads.
//   runtime_checks.exe statics     many threads meet uninitialised statics at once
//   runtime_checks.exe nothrow     a failed non-throwing new calls the new-handler, then
//                                  gives a null pointer
//   runtime_checks.exe recursive   a static that needs itself while it is initialised
//   runtime_checks.exe exhausted   a failed throwing new without a new-handler
// Exit code 0 when every check holds, else the number of the first that failed (see
// kFailed*). The last two end the run through the library fault; a vectored handler turns
// that into kEndedByLibraryFault so that no debugger is started.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int kFailedOneInitialisation = 10;
constexpr int kFailedSeenHalfBuilt = 11;
constexpr int kFailedIndependentStatics = 12;
constexpr int kFailedThreads = 13;
constexpr int kFailedHandlerNotCalled = 20;
constexpr int kFailedNotNull = 21;
constexpr int kFailedZeroSize = 22;
constexpr int kNotEnded = 30;
constexpr int kEndedByLibraryFault = 40;
constexpr int kUsage = 99;

constexpr DWORD kLibraryFault = 0xE0425600;

LONG CALLBACK OnException(EXCEPTION_POINTERS* e) {
  if (e->ExceptionRecord->ExceptionCode == kLibraryFault) ExitProcess(kEndedByLibraryFault);
  return EXCEPTION_CONTINUE_SEARCH;
}

// --- statics -------------------------------------------------------------------------

constexpr int kThreads = 12;
HANDLE g_start;  // manual-reset: all threads go at once
volatile LONG g_constructions[3];

// A value whose construction takes a while and is seen whole or not at all.
template <int N>
struct Slow {
  int a, b;
  Slow() : a(0), b(0) {
    InterlockedIncrement(&g_constructions[N]);
    a = 1;
    Sleep(60);  // others arrive while this one is being built
    b = 2;
  }
};

template <int N>
const Slow<N>& Shared() {
  static Slow<N> value;
  return value;
}

volatile LONG g_half_built;

DWORD WINAPI MeetStatics(void*) {
  WaitForSingleObject(g_start, INFINITE);
  const Slow<0>& s0 = Shared<0>();
  const Slow<1>& s1 = Shared<1>();
  if (s0.a != 1 || s0.b != 2 || s1.a != 1 || s1.b != 2) InterlockedIncrement(&g_half_built);
  return 0;
}

// One static's initialiser waits until another thread has initialised a second static:
// the guard may not hold one lock over all initialisations.
HANDLE g_second_done;
struct WaitsForSecond {
  bool ok;
  WaitsForSecond() { ok = WaitForSingleObject(g_second_done, 30000) == WAIT_OBJECT_0; }
};
const WaitsForSecond& First() {
  static WaitsForSecond value;
  return value;
}
DWORD WINAPI InitialiseSecond(void*) {
  Sleep(50);  // let the first initialisation start
  (void)Shared<2>();
  SetEvent(g_second_done);
  return 0;
}

int CheckStatics() {
  g_start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE threads[kThreads];
  for (HANDLE& t : threads) {
    t = CreateThread(nullptr, 0, MeetStatics, nullptr, 0, nullptr);
    if (!t) return kFailedThreads;
  }
  SetEvent(g_start);
  if (WaitForMultipleObjects(kThreads, threads, TRUE, 60000) != WAIT_OBJECT_0) return kFailedThreads;
  if (g_constructions[0] != 1 || g_constructions[1] != 1) return kFailedOneInitialisation;
  if (g_half_built) return kFailedSeenHalfBuilt;

  g_second_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE second = CreateThread(nullptr, 0, InitialiseSecond, nullptr, 0, nullptr);
  if (!second) return kFailedThreads;
  bool ok = First().ok;
  WaitForSingleObject(second, 60000);
  if (!ok || g_constructions[2] != 1) return kFailedIndependentStatics;
  return 0;
}

// --- recursive initialisation --------------------------------------------------------

int Recursive();
struct NeedsItself {
  int v;
  NeedsItself() : v(Recursive()) {}
};
int Recursive() {
  static NeedsItself value;
  return value.v + 1;
}

// --- new -----------------------------------------------------------------------------

int g_handler_calls;
void GiveUp() {
  ++g_handler_calls;
  std::set_new_handler(nullptr);  // nothing to free: the next failure is final
}

constexpr std::size_t kTooBig = 0x7FFFFFF0u;  // more than a 32-bit process can have

int CheckNothrow() {
  std::set_new_handler(GiveUp);
  char* volatile p = new (std::nothrow) char[kTooBig];
  if (g_handler_calls != 1) return kFailedHandlerNotCalled;
  if (p) return kFailedNotNull;
  char* volatile a = new char[0];
  char* volatile b = new char[0];
  if (!a || !b || a == b) return kFailedZeroSize;
  delete[] a;
  delete[] b;
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  AddVectoredExceptionHandler(1, OnException);
  const char* mode = std::strrchr(GetCommandLineA(), ' ');  // the one argument
  if (!mode) return kUsage;
  while (*mode == ' ') ++mode;
  if (!std::strcmp(mode, "statics")) return CheckStatics();
  if (!std::strcmp(mode, "nothrow")) return CheckNothrow();
  if (!std::strcmp(mode, "recursive")) {
    (void)Recursive();
    return kNotEnded;
  }
  if (!std::strcmp(mode, "exhausted")) {
    char* volatile p = new char[kTooBig];
    return p ? kNotEnded : kNotEnded + 1;
  }
  return kUsage;
}
