// A frame of its own on the thread's exception-handler chain: the system asks it only after
// every handler inside the call declined, so faults that foreign code handles itself never
// reach it. It then unwinds the frames inside the call (their cleanup runs) and resumes at
// the point where the call began.
#include "install/system/foreign_call.h"

#include <windows.h>

namespace bv {
namespace {

struct GuardFrame {
  EXCEPTION_REGISTRATION_RECORD registration;  // first: the chain points at it
  void* resume[5];                             // __builtin_setjmp buffer
  ForeignFault fault;
};

// The head of the thread's handler chain: the first word of the thread information block.
EXCEPTION_REGISTRATION_RECORD* ChainHead() {
  EXCEPTION_REGISTRATION_RECORD* head;
  __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}
void SetChainHead(EXCEPTION_REGISTRATION_RECORD* head) { __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

[[noreturn]] __attribute__((noinline)) void ResumeAfterFault(GuardFrame* frame) {
  __builtin_longjmp(frame->resume, 1);
}

EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* record, void* establisher, CONTEXT*, void*) {
  // Unwinding passes (ours or another frame's) only ask for cleanup.
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  // A fault that may not be continued from is still a fault of the call; a breakpoint is
  // a debugger's business.
  if (record->ExceptionCode == EXCEPTION_BREAKPOINT) return ExceptionContinueSearch;
  auto* frame = static_cast<GuardFrame*>(establisher);
  frame->fault.code = record->ExceptionCode;
  frame->fault.address = record->ExceptionAddress;
  // Let the frames inside the call clean up; afterwards the chain's head is our frame.
  RtlUnwind(establisher, nullptr, record, nullptr);
  ResumeAfterFault(frame);
}

}  // namespace

__attribute__((noinline)) bool CallForeignCode(void (*body)(void* context), void* context, ForeignFault* fault) {
  // volatile: the frame is read again after the jump back, and must live in memory.
  GuardFrame frame_storage{};
  GuardFrame* volatile frame = &frame_storage;
  frame->registration.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(&GuardHandler);
  frame->registration.Next = ChainHead();
  if (__builtin_setjmp(frame->resume) == 0) {
    SetChainHead(&frame->registration);
    body(context);
    SetChainHead(frame->registration.Next);
    return true;
  }
  SetChainHead(frame->registration.Next);
  if (fault) *fault = frame->fault;
  return false;
}

}  // namespace bv
