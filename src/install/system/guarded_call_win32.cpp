// A frame-based exception handler of our own around one call: it is registered in the
// thread's handler chain for the length of the call, so only exceptions that no handler of
// the callee takes reach it. It then jumps back to the guard, which takes its registration
// (and every stale one of the abandoned callee frames) off the chain.
#include "install/system/guarded_call_win32.h"

#include <excpt.h>

namespace bv {
namespace {

// The layout the system expects at the head: next registration, handler.
struct GuardFrame {
  GuardFrame* next;
  void* handler;
  void* jump[5];  // __builtin_setjmp buffer
  DWORD code;
  void* address;
};

GuardFrame* ChainHead() {
  GuardFrame* head;
  __asm__ __volatile__("movl %%fs:0, %0" : "=r"(head));
  return head;
}

void SetChainHead(GuardFrame* head) { __asm__ __volatile__("movl %0, %%fs:0" : : "r"(head) : "memory"); }

extern "C" EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  GuardFrame* guard = static_cast<GuardFrame*>(frame);
  guard->code = record->ExceptionCode;
  guard->address = record->ExceptionAddress;
  __builtin_longjmp(guard->jump, 1);
}

}  // namespace

__attribute__((noinline)) bool GuardedCall(void (*call)(void* context), void* context, GuardedFault* fault) {
  volatile GuardFrame guard{};
  GuardFrame* frame = const_cast<GuardFrame*>(&guard);
  frame->handler = reinterpret_cast<void*>(&GuardHandler);
  frame->next = ChainHead();
  if (__builtin_setjmp(frame->jump) == 0) {
    SetChainHead(frame);
    call(context);
    SetChainHead(frame->next);
    return true;
  }
  SetChainHead(frame->next);
  if (fault) {
    fault->code = frame->code;
    fault->address = frame->address;
  }
  return false;
}

}  // namespace bv
