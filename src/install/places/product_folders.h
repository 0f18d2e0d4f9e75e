// Folders that depend on the product's settings: where its start-menu entries, its shared
// files go, and which folders it may not be installed into.
#pragma once
#include <vector>

#include "core/string.h"

namespace bv {

// The programs folder of the start menu: all users' or the user's, by ShortcutMode.
String ProgramsMenuFolder();
// The base folder that SharedFolderBase selects: 1 the common application data, 2 the
// 32-bit common files, anything else the common files of the product's own view.
String SharedFolderBase();
// The special folders that an installation may not be made into.
std::vector<String> SpecialFolderList();

}  // namespace bv
