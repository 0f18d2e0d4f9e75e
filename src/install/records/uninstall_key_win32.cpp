// Stand-in until the uninstall registration exists: the uninstaller and its key say in the
// run log that they were not written.
#include "install/records/install_log.h"
#include "install/records/uninstall_key.h"

namespace bv {

void PrepareUninstallerEntries() {}
void SaveDisplayFiles() {}
void WriteUninstaller() { LogNotPerformed("Uninstaller"); }
void RegisterUninstall() { LogNotPerformed("Uninstall registration"); }
void WriteRestartMarker() {}

}  // namespace bv
