// Removal of files and folders: the delete list that an installation applies before its
// files, and the uninstaller's deferred self-deletion.
#pragma once

namespace bv {

// Deletes what the installation data's delete list names (before the file phase).
void ApplyDeleteList();
// Starts the deletion of the uninstaller program and its folder once the process has ended.
void StartSelfDeletion();

}  // namespace bv
