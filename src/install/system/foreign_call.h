// Calls into code that is not ours (a DLL's DllRegisterServer, type libraries, the Setup
// API, Windows Installer, the firewall objects) with a guard: a processor fault or system
// exception inside the call that the called code does not handle itself ends the call, and
// the run goes on.
#pragma once
#include <cstdint>
#include <type_traits>

namespace bv {

// Runs `call(context)`. True when it returned normally; false when an exception ended it,
// with the exception code in `exception_code` (when not null). What the interrupted call
// had allocated is lost: keep guarded calls small and store their results in plain values.
bool CallGuarded(void (*call)(void* context), void* context, uint32_t* exception_code = nullptr);

template <typename F>
bool Guarded(F&& f, uint32_t* exception_code = nullptr) {
  using Fn = std::remove_reference_t<F>;
  return CallGuarded([](void* p) { (*static_cast<Fn*>(p))(); }, &f, exception_code);
}

}  // namespace bv
