// Calls into code that is not ours (shell and COM objects, handlers that other programs
// registered) that may fault. A fault inside such a call ends only the call: the caller
// learns the exception and goes on with its run.
#pragma once
#include <windows.h>

namespace bv {

struct GuardedFault {
  DWORD code = 0;          // the exception code, such as 0xC0000005
  void* address = nullptr; // where it happened
};

// Runs `call(context)`. True when it returned normally; false after an exception that
// nothing inside the call handled, with the exception in `fault`. Exceptions that the
// callee handles itself never reach this guard. After a fault, objects the call was
// working with may be left in any state: the caller must not use them again (leaking them
// is the safe choice), and C++ destructors inside the call did not run.
bool GuardedCall(void (*call)(void* context), void* context, GuardedFault* fault);

}  // namespace bv
