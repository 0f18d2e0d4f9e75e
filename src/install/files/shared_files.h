// The shared-file list of an installation run and the shared-files record that keeps,
// across installations, which shared files this product has already counted.
#pragma once
#include <string>
#include <vector>

namespace bv {

// Suffix characters of a shared-file entry.
constexpr char kSharedKeep = ' ';        // the uninstaller keeps the file
constexpr char kSharedComServer = '^';   // unregister before deleting
constexpr char kSharedTypeLib = '\xA9';  // unregister before deleting

// The entry's suffix by kind and permanence (kind 6 always keeps its file); 0 for none.
char SharedFileSuffix(unsigned kind, bool permanent);

// The path of an entry: one trailing '^', then one ' ', then one 0xA9 removed.
std::string SharedEntryPath(std::string entry);

// The record: "\"entry\"" items joined by ";".
bool SharedRecordContains(const std::string& record, const std::string& entry);
void SharedRecordAppend(std::string& record, const std::string& entry);

}  // namespace bv
