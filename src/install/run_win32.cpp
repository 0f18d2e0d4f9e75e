// The installation run.
#include <windows.h>

#include "core/fatal.h"
#include "install/engine.h"
#include "payload/container.h"

namespace bv {

void RunInstallation() {
  OpenPayload();
  // The settings reader takes over here: fields 1..6, the background window, then the
  // master checksum, the remaining fields and the stub check.
  CheckMasterChecksum();
  ExitRun(1);
}

}  // namespace bv
