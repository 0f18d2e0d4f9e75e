// The crash guard of foreign_call.h for a lambda: component registration wraps each call
// into a server, the installer library, the Setup API or the firewall objects in it.
#pragma once
#include <cstdint>
#include <type_traits>

#include "install/system/foreign_call.h"

namespace bv {

// Runs `f()` under the guard. True when it returned; false when a fault ended it, with the
// exception code in `exception_code` (when not null). What the interrupted call had
// allocated is lost: keep guarded calls small and store their results in plain values.
template <typename F>
bool Guarded(F&& f, uint32_t* exception_code = nullptr) {
  using Fn = std::remove_reference_t<F>;
  ForeignFault fault;
  const bool returned = CallForeignCode([](void* p) { (*static_cast<Fn*>(p))(); }, &f, &fault);
  if (!returned && exception_code) *exception_code = fault.code;
  return returned;
}

}  // namespace bv
