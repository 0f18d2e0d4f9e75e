// The shipped engine never crashes on purpose. (A test build of the engine links its own
// CrashPoint and ReportEndpoint before this library; each stands alone in its file so that
// the linker then takes nothing of this one.)
#include "crash/crash_config.h"

namespace bv {

void CrashPoint(CrashPlace) {}

}  // namespace bv
