// Registry entries of the installation data, the registry merge file, App Paths and the
// PATH addition. The registry access that the other integration phases and the uninstaller
// share is in registry_access_win32.h.
//
// What the phase records for the uninstaller goes to the registry definitions text of the
// uninstall data ([Registry2]): the installation data's entries as they stand, then
// - for App Paths: "key,,,,2", "key,Path,,,2" and the key alone;
// - the keys that the entries created anew (not those that were there already), one line
//   each, deepest first, so that the uninstaller removes them once they are empty.
// The PATH folder is taken out again by the uninstaller only when this installation put it
// there (ProductFlags bit 0x1000 is cleared otherwise before the Uninstall key is written).
#pragma once
#include "core/string.h"
#include "install/system/registry_text.h"

namespace bv {

// The registry entries, the merge file and App Paths.
void WriteRegistryEntries();
// The product's folder added to the system PATH.
void AddPathEntries();

// The system PATH (Session Manager\Environment "Path") without `folder`, for the
// uninstaller: only items equal to the folder go, the rest is kept as it was; running
// programs are told. True when the value is right afterwards (also when the folder was not
// there).
bool RemovePathFolder(const String& folder);
// Tells running programs that the environment changed (without waiting on a hung one).
void BroadcastEnvironmentChange();

}  // namespace bv
