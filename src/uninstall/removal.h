// Removal of files and folders: the primitives of the uninstaller, the conditional delete
// rules that an installation and an uninstallation apply, and the uninstaller's deferred
// self-deletion. Every primitive reports failure by its result and leaves the system's
// last-error value set.
#pragma once
#include <cstdint>
#include <vector>

#include "core/string.h"

namespace bv {

// Options of DeleteFileWithOptions (bits).
enum DeleteOption : uint32_t {
  kDeleteKeepAttributes = 0x1,      // without it read-only, hidden and system are cleared first
  kDeleteAtRestart = 0x2,           // register the deletion for the next restart instead
  kDeleteAtRestartIfFails = 0x10,   // a failure other than not-found: at the next restart
  kDeleteToRecycleBin = 0x80,
  kDeleteRefuseFolder = 0x100,
  kDeleteMissingIsSuccess = 0x800,  // file-not-found and path-not-found count as success
};

bool DeleteFileWithOptions(const String& path, uint32_t options);
// Removes one empty folder. "thumbs.db" and "desktop.ini" (which the shell creates) are
// deleted first, but only when nothing else is in the folder. Paths shorter than 4
// characters are refused.
bool RemoveFolder(const String& path);
// The folders the uninstaller must never remove: the system's special folders.
std::vector<String> GuardedFolders();
// Deletes `path` with everything in it. Refused (false, nothing touched) for a drive root,
// a guarded folder or a folder holding one; `refusal` then says why. Reparse points
// (junctions, links) are removed as links, never followed. A missing folder is success.
bool DeleteFolderTree(const String& path, String* refusal = nullptr);
// Applies the conditional delete rules of the installation data (installation phase) or
// of the uninstall data (uninstall phase); the uninstall phase drops the rules that are
// done from the loaded uninstall data. Returns the number of failures.
int ApplyConditionalDeletes(bool installation_phase);

// Deletes what the installation data's delete list names (before the file phase), and
// keeps the rules for the uninstallation in the uninstall data.
void ApplyDeleteList();
// Starts the deletion of the uninstaller program and its folder once the process has ended.
void StartSelfDeletion();
// Registers the uninstaller program and the folders the self-deletion removes for deletion
// at the next restart, for a restart that may end the session before the self-deletion ran.
void ScheduleSelfDeletionAtRestart();
// A folder above the installation folder that the installation created (its records say
// so): the self-deletion removes it, when empty, after the installation folder.
void AddSelfDeletionParent(const String& folder);

}  // namespace bv
