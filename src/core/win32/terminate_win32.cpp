// Win32 side of the core library: ending the process.
#include <windows.h>

#include "core/fatal.h"

namespace bv {
void TerminateNow(int code) { ExitProcess(static_cast<UINT>(code)); }
}  // namespace bv
