// Fatal error: one operation that reports a message and ends the process.
// The installer registers its handler at start-up; the handler is called for the first
// fatal error only. A second fatal error while the first is reported, or one that arrives
// before a handler exists, ends the process at once with exit code -1.
#pragma once
#include "core/string.h"

namespace bv {

using FatalHandler = void (*)(const String& message);

void SetFatalHandler(FatalHandler handler);
[[noreturn]] void Fatal(const String& message);

// Ends the process immediately with `code` (ExitProcess on Windows, _exit elsewhere).
[[noreturn]] void TerminateNow(int code);

}  // namespace bv
