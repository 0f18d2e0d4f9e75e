// Folders of an installation: the portable test, folder chains, access rights for the
// product's folders, the existing file's version and date, and shared-file counting.
// Functions that log return their log text (UTF-8) so the caller decides where it goes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/string.h"
#include "install/files/file_rules.h"

namespace bv {

// True when the folder's drive letter names a removable disk, CD/DVD or RAM disk.
bool IsPortableFolder(const String& folder);

// Whether `path` names an existing folder / an existing file (not a folder).
bool FolderExists(const String& path);
bool FileExists(const String& path);

// Creates every missing folder of `folder`'s chain. On failure returns false and the
// system error in `error` (ERROR_ALREADY_EXISTS-like codes are success for folders).
bool CreateFolderChain(const String& folder, uint32_t* error);

// The folders of `folder`'s chain that do not exist yet, deepest first (`folder` itself
// included when it is missing). Taken before the chain is created, it says which of them
// the installation made.
std::vector<String> MissingFolders(const String& folder);
// Records the folders of `missing` that lie above `install_folder` and exist now as folder
// lines of the uninstall data, so that the uninstaller removes them (when empty) after the
// installation folder; folders that existed before are never recorded.
void RecordCreatedParents(const std::vector<String>& missing, const String& install_folder);

// Grants Everyone full, inherited access to `folder`; returns the log text
// ("Granting rights to directory \"...\"...OK\r\n" or the FAILED line). Empty folder: "".
std::string GrantRights(const String& folder);

// "FileVersion" of the file's version resource with commas turned into points; "" when none.
std::string FileVersionOf(const String& path);
// The file's last-write time as a local (wall-clock) date-time record; false when unreadable.
bool FileDateOf(const String& path, FileDate* date);

// Raises the SharedDLLs count of every entry not already in `record` and appends it.
// Log lines go to `log`; a key that cannot be opened goes to `error_text` once.
void CountSharedFiles(const std::vector<std::string>& shared_list, std::string& record, std::string& log,
                      String& error_text, const String& os_description);

// The system's message for `code` in UTF-8, without a trailing line break.
std::string SystemMessage8(uint32_t code);

}  // namespace bv
