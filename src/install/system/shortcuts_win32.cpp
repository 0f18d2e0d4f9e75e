// Stand-in until shortcuts are created.
#include "install/files/file_phase.h"
#include "install/records/install_log.h"
#include "install/run/settings.h"
#include "install/system/shortcuts.h"

namespace bv {

void CreateShortcuts() {
  const InstallSettings& s = Settings();
  if (!FilePhaseResults().shortcuts.empty() || !s.shortcuts.empty() || !s.root_shortcut_target.empty() ||
      !s.taskbar_pin_target.empty())
    LogNotPerformed("Shortcuts");
}

void RefreshDesktop() {}

}  // namespace bv
