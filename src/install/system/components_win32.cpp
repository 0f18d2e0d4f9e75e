// Component registration as far as this engine build goes: fonts are added to the system's
// font table; everything else says in the run log that it was not registered.
#include <windows.h>

#include "install/files/file_phase.h"
#include "install/records/install_log.h"
#include "install/system/components.h"

namespace bv {

void RegisterFont(const String& path) { AddFontResourceW(reinterpret_cast<LPCWSTR>(path.c_str())); }

void InstallPackageNow(const String&, uint32_t, bool) { LogNotPerformed("Windows Installer package"); }

void RegisterApplet(const String&) { LogNotPerformed("Control-panel applet"); }

void RegisterComponents() {
  const FilePhaseOutput& files = FilePhaseResults();
  if (!files.com_servers.empty() || !files.type_libraries.empty() || !files.driver_infs.empty())
    LogNotPerformed("Component registration");
}

}  // namespace bv
