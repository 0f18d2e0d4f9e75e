// Registry access shared by the integration phases and the uninstaller: roots of key paths,
// the all-users root, the product's registry view, keys created level by level.
#pragma once
#include <windows.h>

#include <vector>

#include "core/string.h"
#include "install/system/registry_text.h"

namespace bv {

// The access of the product's registry entries: read and write in the 64-bit view when
// ProductFlags high bit 0x1 is set, else in the 32-bit view.
REGSAM ProductRegistryAccess();
// The predefined key of a root (null for kNone and the all-users root).
HKEY RootKey(KeyRoot root);
// The user hives the all-users root stands for: the profiles of the machine and ".DEFAULT",
// as names below HKEY_USERS.
std::vector<String> AllUserHives();

// Opens or creates `subkey` below `root` level by level with `access`; `created` receives
// the subkey paths of the levels that did not exist before (outermost first). Returns the
// system error code; `key` is set on success.
LONG CreateKeyNoting(HKEY root, const String& subkey, REGSAM access, HKEY& key, std::vector<String>* created);
// Creates the key of a key path (all-users paths in every hive). Returns the first error.
// `created` (may be null) receives the subkeys that were new (below the hive for the
// all-users root).
LONG CreateKeyPath(StringView path, REGSAM access, std::vector<String>* created);

// Reads a text value (REG_SZ or REG_EXPAND_SZ) of any length; `type` receives its type.
// The system error code, or ERROR_INVALID_DATA for another type.
LONG ReadTextValue(HKEY key, const wchar_t* name, String& value, DWORD* type = nullptr);

}  // namespace bv
