// Linked into the engine executable only (never into the builder or the tests, which rely
// on the library's exceptions). The engine catches no C++ exception, so a throw from the
// standard library can only end the process; these replacements end it through a
// non-continuable system exception instead, which reaches the engine's crash report, and
// keep the standard library's exception classes, string formatting and name demangler
// out of the executable.
#include <windows.h>

namespace {
constexpr DWORD kLibraryFault = 0xE0425600;  // customer bit set: ours, not the system's

[[noreturn]] void LibraryFault() {
  RaiseException(kLibraryFault, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  ExitProcess(kLibraryFault);
}
}  // namespace

namespace __gnu_cxx {
void __verbose_terminate_handler() { LibraryFault(); }
}  // namespace __gnu_cxx

namespace std {
void __throw_bad_exception() { LibraryFault(); }
void __throw_bad_alloc() { LibraryFault(); }
void __throw_bad_array_new_length() { LibraryFault(); }
void __throw_bad_cast() { LibraryFault(); }
void __throw_bad_typeid() { LibraryFault(); }
void __throw_logic_error(const char*) { LibraryFault(); }
void __throw_domain_error(const char*) { LibraryFault(); }
void __throw_invalid_argument(const char*) { LibraryFault(); }
void __throw_length_error(const char*) { LibraryFault(); }
void __throw_out_of_range(const char*) { LibraryFault(); }
void __throw_out_of_range_fmt(const char*, ...) { LibraryFault(); }
void __throw_runtime_error(const char*) { LibraryFault(); }
void __throw_range_error(const char*) { LibraryFault(); }
void __throw_overflow_error(const char*) { LibraryFault(); }
void __throw_underflow_error(const char*) { LibraryFault(); }
void __throw_system_error(int) { LibraryFault(); }
void __throw_bad_function_call() { LibraryFault(); }
}  // namespace std

// Function-local statics: the library's guard functions report a recursive initialisation
// by throwing and wait through its thread library, which together would bring the whole
// exception machinery and the POSIX thread layer into the engine. These do the same with a
// slim reader/writer lock and a condition variable. The guard's first byte says "done" (the
// compiler reads it before calling in), the second "being initialised", the second word
// holds the initialising thread.
namespace {
SRWLOCK g_guard_lock = SRWLOCK_INIT;
CONDITION_VARIABLE g_guard_done = CONDITION_VARIABLE_INIT;

struct Guard {
  volatile unsigned char done;
  volatile unsigned char busy;
  unsigned char unused[2];
  volatile DWORD thread;
};
static_assert(sizeof(Guard) == 8, "the guard is 64 bits");
}  // namespace

extern "C" {
int __cxa_guard_acquire(Guard* g) {
  if (__atomic_load_n(&g->done, __ATOMIC_ACQUIRE)) return 0;
  AcquireSRWLockExclusive(&g_guard_lock);
  for (;;) {
    if (g->done) {
      ReleaseSRWLockExclusive(&g_guard_lock);
      return 0;
    }
    if (!g->busy) {
      g->busy = 1;
      g->thread = GetCurrentThreadId();
      ReleaseSRWLockExclusive(&g_guard_lock);
      return 1;
    }
    // Initialising a static from within its own initialiser can never finish.
    if (g->thread == GetCurrentThreadId()) LibraryFault();
    SleepConditionVariableSRW(&g_guard_done, &g_guard_lock, INFINITE, 0);
  }
}

void __cxa_guard_release(Guard* g) {
  AcquireSRWLockExclusive(&g_guard_lock);
  g->busy = 0;
  __atomic_store_n(&g->done, 1, __ATOMIC_RELEASE);
  ReleaseSRWLockExclusive(&g_guard_lock);
  WakeAllConditionVariable(&g_guard_done);
}

void __cxa_guard_abort(Guard* g) {
  AcquireSRWLockExclusive(&g_guard_lock);
  g->busy = 0;
  ReleaseSRWLockExclusive(&g_guard_lock);
  WakeAllConditionVariable(&g_guard_done);
}
}  // extern "C"

// The library's new throws its out-of-memory exception itself (and the non-throwing new
// catches it), which again would bring the exception machinery in. These follow the same
// rule without it: a failed allocation calls the new-handler (the crash report installs
// one) and tries again; without a handler the throwing form ends the run as a library
// throw does and the non-throwing one gives a null pointer.
#include <cstdlib>
#include <new>

namespace {
void* Allocate(std::size_t size, bool may_fail) {
  for (;;) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) {
      if (may_fail) return nullptr;
      LibraryFault();
    }
    handler();
  }
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size, false); }
void* operator new[](std::size_t size) { return Allocate(size, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, true); }
