// Gathering the facts of a crash on Windows (exception_facts_win32.cpp).
#pragma once
#include <windows.h>

#include "crash/report_text.h"

namespace bv {

// Everything the report says about the crash described by `pointers`, which happened on
// `thread` (identifier `thread_id`). A fact that cannot be had stays empty.
ExceptionFacts GatherExceptionFacts(const EXCEPTION_POINTERS* pointers, HANDLE thread, DWORD thread_id,
                                    DWORD main_thread_id, bool out_of_memory);

}  // namespace bv
