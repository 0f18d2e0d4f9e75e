// The installation run.
#include <windows.h>

#include "core/fatal.h"
#include "install/engine.h"
#include "install/read_settings.h"
#include "payload/container.h"

namespace bv {

void RunInstallation() {
  OpenPayload();
  // The payload module hands over the decoded master record and its checksum test; the
  // settings step then runs as ReadInstallSettings(record, flags2, hooks).
  ExitRun(1);
}

}  // namespace bv
