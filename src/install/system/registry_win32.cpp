// Stand-in until registry entries are written: entries in the installation data say in the
// run log that they were not.
#include "install/records/install_log.h"
#include "install/run/settings.h"
#include "install/system/registry.h"

namespace bv {

void WriteRegistryEntries() {
  if (!Settings().registry_script.empty() || !Settings().registry_merge_file.empty())
    LogNotPerformed("Registry entries");
}

void AddPathEntries() {}

}  // namespace bv
