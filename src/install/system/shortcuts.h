// Shortcuts: the shortcut list of the installation data, the ones the file phase asked
// for, the desktop folder, the root shortcut and the taskbar pin.
#pragma once

namespace bv {

void CreateShortcuts();
// Tells the shell that the desktop of the shortcut mode changed.
void RefreshDesktop();

}  // namespace bv
