// The uninstall run.
#include "uninstall/uninstall_run.h"

namespace bv {

bool RunUninstall(const String& /*name*/) {
  // No product record can be found yet: the run fails quietly and the process exits with 0.
  return false;
}

String UninstallNotifyUrl() { return {}; }

}  // namespace bv
