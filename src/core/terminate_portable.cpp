/*
 * Ends the process at once with _exit, skipping exit handlers.
 */
#include <unistd.h>

#include "core/fatal.h"

namespace bv {
void TerminateNow(int code) { _exit(code); }
}  // namespace bv
