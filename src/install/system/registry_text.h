// The text forms of the registry phase, free of any system call so that they can be tested
// on their own: key paths with their roots, the records of the registry-entries text, the
// conversion of a value's data by its type, and the PATH edits.
//
// Key path: "\" root "\" subkey, the root short (HKLM) or long (HKEY_LOCAL_MACHINE), letter
// case ignored. "\HKAU\" (all users) stands for every user hive of the machine.
//
// Registry-entries text: one record a line (CR LF), comma-separated fields, a field may be
// quoted with "" standing for one quote inside (a quoted field may hold a line break):
//   key                                       create the key
//   key,value name,type,data,action           a value operation
// Actions at installation: 1, 3 set; 6, 7 set when missing; 4, 5 delete; others nothing.
// The uninstaller removes the values of actions 2, 3, 5 and 7 and the keys of one-field
// records that are empty by then.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/string.h"

namespace bv {

enum class KeyRoot : int {
  kNone = 0,
  kLocalMachine,
  kCurrentUser,
  kClassesRoot,
  kUsers,
  kCurrentConfig,
  kDynData,
  kAllUsers,  // "\HKAU\": every user hive
};

constexpr uint32_t kErrorBadPathName = 161;  // ERROR_BAD_PATHNAME: the path names no root

struct RegistryKeyPath {
  KeyRoot root = KeyRoot::kNone;
  String subkey;  // without leading or trailing backslash; empty: the root itself
};

// Splits `path` into root and subkey. Returns 0, or 161 when no root is named (then `out`
// is left with root kNone).
uint32_t ParseRegistryKeyPath(StringView path, RegistryKeyPath& out);
// The short name of a root ("HKLM"), empty for kNone.
StringView RegistryRootName(KeyRoot root);
// True when `path` begins with "\HKAU\" (letter case ignored).
bool IsAllUsersPath(StringView path);

// One record of the registry-entries text.
struct RegistryRecord {
  std::vector<String> fields;
  String text;  // the record as it stands in the text, without its line end
};
// Splits the text into records. Empty lines are skipped.
std::vector<RegistryRecord> ReadRegistryRecords(StringView text);
// Quotes a field where needed and joins fields with commas (no line end).
String RegistryRecordLine(const std::vector<String>& fields);

// What an action does at installation.
enum class RegistryAction { kNothing, kSet, kSetIfMissing, kDelete };
RegistryAction InstallActionOf(StringView action_field);
// True when the uninstaller removes the value of this action again (2, 3, 5, 7).
bool ActionRemovedAtUninstall(StringView action_field);

// Leading "+" or "-", then decimal digits up to the first non-digit (other leading text
// gives 0). The value wraps to 32 or 64 bits as the registry stores it.
uint32_t ParseDwordDatum(StringView data);
// Decimal digits up to the first non-digit; an empty datum gives all bits set.
uint64_t ParseQwordDatum(StringView data);
// Spaces removed, then hexadecimal pairs. False when a character is not a hexadecimal
// digit or the count is odd: the datum is not written then.
bool ParseBinaryDatum(StringView data, std::vector<uint8_t>& out);

// The bytes of a value of `type` (1 text, 2 expandable text, 3 binary, 4 DWORD, 11 QWORD;
// any other type: no bytes). `data` is already expanded where the type asks for it. Texts
// carry their terminating zero, as readers of the registry expect. False for binary data
// that cannot be converted.
bool ConvertRegistryDatum(uint32_t type, StringView data, std::vector<uint8_t>& bytes);
// The type field as a number; 0 when it is not one.
uint32_t ParseRegistryType(StringView field);

// ---- PATH
// The value split at ";" and the folder compared item by item: letter case, surrounding
// blanks, surrounding quotes and a trailing backslash do not matter; an item that is
// written with environment variables is compared as `expand` (may be null) gives it.
using ExpandFn = String (*)(const String&);
bool PathHasFolder(StringView path_value, StringView folder, ExpandFn expand);
// `path_value` with `folder` appended after exactly one ";" (none when the value is empty
// or holds only blanks). Nothing else of the value changes.
String PathWithFolder(StringView path_value, StringView folder);
// `path_value` without the items that are `folder` (with one ";" each). The rest of the
// value stays as it was, byte for byte, in its order. `removed` tells whether any was.
String PathWithoutFolder(StringView path_value, StringView folder, ExpandFn expand, bool& removed);
// The longest value an environment variable can hold, in characters.
constexpr size_t kMaxEnvironmentValue = 32767;

// ---- file associations
// "<product> Backup" with backslash, CR, LF and tab removed.
String AssociationBackupName(StringView product_name);
// The verbs of a comma-separated list, trimmed, empty ones dropped.
std::vector<std::string> SplitVerbs(std::string_view verbs);
// The extension with its leading point.
std::string WithLeadingPoint(std::string_view extension);
// True for a text that is empty or holds only blanks.
bool IsBlank(StringView text);

}  // namespace bv
