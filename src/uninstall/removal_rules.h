// The decisions of the uninstaller's removal, as data: which folders may be touched, in
// which order folder chains are climbed, and the text of the self-deletion batch. The
// Win32 side (removal_win32.cpp) carries them out.
//
// Safety rules kept here:
//  - a drive root, a folder the system guards (Windows, system, program files, the profile,
//    documents, desktop, start menu, ...) and every folder that contains one of them are
//    never removed, neither as a tree nor as an empty folder;
//  - a folder chain climbs from a removed folder to its parent only through folders the
//    installation recorded as created, or through folders inside the installation folder;
//    never into a folder that existed before (the user's Desktop above a shortcut folder).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "core/string.h"

namespace bv {

// "C:\..." or "\\server\share\..." with nothing relative in it ("." or ".." parts).
bool IsAbsolutePath(StringView path);
// The path without trailing backslashes (a drive root keeps its one: "C:\").
String WithoutTrailingSeparator(StringView path);
// "C:", "C:\" and "\\server\share" (with or without a trailing backslash).
bool IsDriveRoot(StringView path);
// The parent folder; empty for a drive root or a path without a backslash.
String ParentFolder(StringView path);
// Case-insensitive comparison of two folder paths, trailing backslashes ignored.
bool SameFolder(StringView a, StringView b);
// True when `path` lies strictly inside `folder`.
bool IsInsideFolder(StringView path, StringView folder);

// Why a folder may not be removed: empty when it may. `guarded` lists the system's special
// folders; a folder equal to one of them, or containing one, is refused.
String FolderRemovalRefusal(StringView folder, const std::vector<String>& guarded);

// A sub-folder name that stays below its base: relative, no drive, no "..".
bool IsSafeSubfolder(StringView subfolder);

// The folder lines of the uninstall data ("~" already removed), longest first (stable).
std::vector<String> FolderChainOrder(const std::vector<String>& folders);

// Removes one folder chain: `folder`, then its parents while each removal succeeds, at
// most 50 folders, stopping at the installation folder, a drive root, a refused folder, or
// a parent that is neither recorded (`recorded`: folder-set keys) nor inside the
// installation folder. `remove` removes one empty folder and says whether it did.
// Returns the folders removed, in order.
std::vector<String> RemoveFolderChain(const String& folder, const String& install_folder,
                                      const std::vector<String>& recorded, const std::vector<String>& guarded,
                                      const std::function<bool(const String&)>& remove);

// Whether a conditional delete rule of condition kind `kind` takes a file, given how the
// file's quantity (its date for kinds 1 to 3, its size for 4 to 6) compares with the
// rule's value: negative when below, 0 when equal, positive when above. Kind 0 takes every
// file: 1 equal date, 2 the value's date or later, 3 the value's date or earlier, 4 equal
// size, 5 larger, 6 smaller; other kinds take none.
bool DeleteConditionMet(int kind, int comparison);

// The folders the self-deletion removes, in order, each only when empty: the uninstaller
// sub-folder and its parents inside the installation folder, the installation folder, and
// the folders of `created_parents` that hold the installation folder (deepest first; the
// installation created them).
std::vector<String> SelfDeletionFolders(const String& install_folder, const String& uninstall_subdir,
                                        const std::vector<String>& created_parents = {});

// The name of the self-deletion batch: "delunins.bat", and for `attempt` 1, 2, ...
// "delunins2.bat", "delunins3.bat", ... for when an earlier name is taken.
String SelfDeletionBatchName(int attempt);

// The self-deletion batch "delunins.bat": waits until the uninstaller program is gone,
// then removes the folders above and itself.
String SelfDeletionBatchText(const String& program, const String& install_folder, const String& uninstall_subdir,
                             const String& batch_path, const std::vector<String>& created_parents = {});

}  // namespace bv
