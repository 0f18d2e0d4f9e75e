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
