// Calls into foreign code (shell, association handlers, registration entry points) that may
// crash. A fault that nobody inside the call handles ends the call instead of the process:
// the caller logs it and goes on. Faults that the foreign code handles itself (first-chance
// exceptions caught inside a system library) are left to it.
#pragma once
#include <cstdint>

namespace bv {

struct ForeignFault {
  uint32_t code = 0;         // the exception code, e.g. 0xC0000005
  const void* address = nullptr;
};

// Runs `body(context)`. True when it returned; false when an unhandled fault ended it
// (then `fault`, when given, tells which). Nested calls are allowed. `body` must not throw
// C++ exceptions.
bool CallForeignCode(void (*body)(void* context), void* context, ForeignFault* fault = nullptr);

}  // namespace bv
