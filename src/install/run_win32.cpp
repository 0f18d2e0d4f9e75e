// The installation run.
#include <windows.h>

#include "core/fatal.h"
#include "install/engine.h"
#include "payload/container.h"

namespace bv {

void RunInstallation() {
  OpenPayload();
  ExitRun(1);
}

}  // namespace bv
