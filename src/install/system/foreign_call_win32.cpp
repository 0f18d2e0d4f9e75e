// The guard is a frame of the i386 exception chain (fs:0) registered for the duration of
// the call. The chain is walked from the newest frame, so exceptions that the foreign code
// handles itself never reach us; one that would otherwise end the process reaches our
// handler, which unwinds the frames below ours (running their termination handlers, as a
// compiler's __except does) and resumes right after the call.
#include <windows.h>

#include "install/system/foreign_call.h"

#if !defined(__i386__)
#error "the guard is written for the i386 exception chain"
#endif

namespace bv {
namespace {

struct GuardFrame {
  // The registration record: its layout is fixed by the system.
  GuardFrame* previous;
  void* handler;
  // __builtin_setjmp's buffer: frame pointer, resume address, stack pointer.
  void* resume[5];
  DWORD code;
};

GuardFrame* ChainHead() {
  GuardFrame* head;
  __asm__ __volatile__("movl %%fs:0, %0" : "=r"(head));
  return head;
}

void SetChainHead(GuardFrame* head) { __asm__ __volatile__("movl %0, %%fs:0" : : "r"(head) : "memory"); }

// RtlUnwind does not keep ebx, esi and edi on every system: save them around it.
void UnwindTo(GuardFrame* frame, EXCEPTION_RECORD* record) {
  void* target = frame;
  void* unwind = reinterpret_cast<void*>(&RtlUnwind);
  __asm__ __volatile__(
      "pushl %%ebx\n\t"
      "pushl %%esi\n\t"
      "pushl %%edi\n\t"
      "pushl %%ebp\n\t"
      "pushl $0\n\t"   // return value
      "pushl %1\n\t"   // exception record
      "pushl $0\n\t"   // target address: return here
      "pushl %0\n\t"   // target frame
      "call *%2\n\t"
      "popl %%ebp\n\t"
      "popl %%edi\n\t"
      "popl %%esi\n\t"
      "popl %%ebx\n\t"
      : "+a"(target), "+d"(record), "+c"(unwind)
      :
      : "memory", "cc");
}

extern "C" EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* record, void* establisher, CONTEXT*,
                                                      void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  GuardFrame* volatile frame = static_cast<GuardFrame*>(establisher);
  frame->code = record->ExceptionCode;
  UnwindTo(frame, record);
  __builtin_longjmp(frame->resume, 1);
}

}  // namespace

bool CallGuarded(void (*call)(void*), void* context, uint32_t* exception_code) {
  GuardFrame frame{};
  frame.previous = ChainHead();
  frame.handler = reinterpret_cast<void*>(&GuardHandler);
  if (__builtin_setjmp(frame.resume) == 0) {
    SetChainHead(&frame);
    call(context);
    SetChainHead(frame.previous);
    return true;
  }
  // Resumed by the handler: the unwind left our frame at the head of the chain.
  SetChainHead(frame.previous);
  if (exception_code) *exception_code = frame.code;
  return false;
}

}  // namespace bv
