// The uninstall run's readings of its records, as data: registry paths of the uninstall
// data, the shared-file and font lists of the Uninstall key, the product's registry key.
#pragma once
#include <string>
#include <vector>

#include "core/string.h"

namespace bv {

enum class RecordRoot { kNone, kLocalMachine, kCurrentUser, kClassesRoot, kUsers, kCurrentConfig, kAllUsers };

struct RegistryPath {
  RecordRoot root = RecordRoot::kNone;
  String key;  // below the root, no leading backslash
};

// "\HKLM\Software\X", "\HKEY_LOCAL_MACHINE\Software\X", "HKLM\Software\X" (the leading
// backslash is optional), "\HKAU\..." for every user's hive. Root kNone when none matches.
RegistryPath ParseRegistryPath(StringView path);
// A "!" line: root, key and value name joined by backslashes (the value name is the part
// after the last backslash).
bool ParseRegistryValueLine(StringView line, RegistryPath& key, String& value_name);

// One entry of the SharedFiles value: the path and its suffix character (0 for none).
struct SharedEntry {
  String path;
  char suffix = 0;
};
// The "\"entry\";\"entry\"" record; entries are in the 8-bit path form with their suffix.
std::vector<SharedEntry> ParseSharedRecord(const std::string& record);

struct FontEntry {
  std::string display_name;
  std::string file_name;
};
// ProductFonts: "\"name\" \"file\" " pairs.
std::vector<FontEntry> ParseFontList(const std::string& list);
std::string ComposeFontList(const std::vector<FontEntry>& fonts);

// Why `ProductRegistry` may not be deleted below Software (empty when it may): it must name
// a key of its own, not a shared key of the system such as "Microsoft" or "Classes".
String ProductRegistryRefusal(StringView product_registry);

}  // namespace bv
