/*
 * Path rules of the uninstaller that work on strings alone. Paths are compared case-insensitively
 * through an upper-case key without a trailing separator. The root, absolute-path, parent and
 * containment tests feed FolderRemovalRefusal, which both RemoveFolderChain and the self-deletion
 * folders rely on. The self-deletion part builds the ordered folder list and the batch file that
 * deletes the program, those folders and itself.
 */
#include "uninstall/removal_rules.h"

#include <algorithm>

namespace bv {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Length of the root part: 3 for "C:\", the "\\server\share\" prefix for UNC paths, 0 when
// the path is not absolute.
size_t RootLength(StringView p) {
  if (p.size() >= 3 && IsLetter(p[0]) && p[1] == u':' && IsSeparator(p[2])) return 3;
  if (p.size() >= 2 && IsSeparator(p[0]) && IsSeparator(p[1])) {
    // For "\\srv\share\x" the server ends at 5 and the share at 11, so the root is 12 characters.
    // "\\srv" alone, "\\\x" (empty server) and "\\srv\\x" (empty share) give 0, and "\\srv\share"
    // is a root as a whole.
    size_t server_end = p.find_first_of(u"\\/", 2);
    if (server_end == StringView::npos || server_end == 2) return 0;
    size_t share_end = p.find_first_of(u"\\/", server_end + 1);
    if (share_end == server_end + 1) return 0;
    return share_end == StringView::npos ? p.size() : share_end + 1;
  }
  return 0;
}

// Trailing separators are dropped before upper-casing, so "c:\a\" and "C:\A" give the same key.
String Key(StringView path) { return ToUpperInvariant(WithoutTrailingSeparator(path)); }

}  // namespace

bool IsAbsolutePath(StringView path) {
  size_t root = RootLength(path);
  if (root == 0) return false;
  // No relative parts and no characters a path cannot hold.
  size_t i = root;
  // Empty parts, as in "C:\a\\b", pass; only "." and "..", control characters and the listed
  // characters make a part invalid.
  while (i < path.size()) {
    size_t end = i;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    StringView part = path.substr(i, end - i);
    if (part == u"." || part == u"..") return false;
    for (char16_t c : part)
      if (c < 0x20 || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' || c == u'|')
        return false;
    i = end + 1;
  }
  return true;
}

String WithoutTrailingSeparator(StringView path) {
  String p(path);
  size_t root = RootLength(p);
  while (p.size() > std::max<size_t>(root, 1) && IsSeparator(p.back())) p.pop_back();
  return p;
}

bool IsDriveRoot(StringView path) {
  if (path.size() == 2 && IsLetter(path[0]) && path[1] == u':') return true;
  size_t root = RootLength(path);
  if (root == 0) return false;
  String p = WithoutTrailingSeparator(path);
  // "C:", "C:\" and "\\srv\share\" are roots; "C:\x" is not, because it is longer than its root.
  return p.size() <= root && RootLength(p + u"\\") >= p.size();
}

String ParentFolder(StringView path) {
  String p = WithoutTrailingSeparator(path);
  if (IsDriveRoot(p)) return {};
  size_t at = p.find_last_of(u"\\/");
  if (at == String::npos) return {};
  String parent = p.substr(0, at);
  // "C:\a" yields "C:" here, which becomes "C:\". A relative parent such as "a" from "a\b" has no
  // root either way and gives an empty result.
  if (parent.size() == 2 && parent[1] == u':') parent += u'\\';
  if (RootLength(parent + u"\\") == 0 && RootLength(parent) == 0) return {};
  return parent;
}

bool SameFolder(StringView a, StringView b) { return Key(a) == Key(b); }

bool IsInsideFolder(StringView path, StringView folder) {
  String p = Key(path), f = Key(folder);
  if (f.empty() || p.size() <= f.size()) return false;
  if (p.compare(0, f.size(), f) != 0) return false;
  // Containment only at a separator, so "C:\AB" does not lie inside "C:\A". The first test covers
  // a folder key that ends in a separator, such as "C:\".
  return IsSeparator(f.back()) || IsSeparator(p[f.size()]);
}

// An empty result means removal is allowed. A guarded folder blocks both itself and every folder
// that contains it.
String FolderRemovalRefusal(StringView folder, const std::vector<String>& guarded) {
  if (folder.size() < 4 || !IsAbsolutePath(folder)) return u"not a valid absolute folder path";
  if (IsDriveRoot(folder)) return u"a drive root";
  for (const String& g : guarded) {
    if (g.empty()) continue;
    if (SameFolder(folder, g)) return u"a folder of the system (" + g + u")";
    if (IsInsideFolder(g, folder)) return u"a folder that holds a folder of the system (" + g + u")";
  }
  return {};
}

bool IsSafeSubfolder(StringView subfolder) {
  if (subfolder.empty()) return true;
  if (RootLength(subfolder) != 0 || IsSeparator(subfolder[0])) return false;
  if (subfolder.find(u':') != StringView::npos) return false;
  // Prefixing a drive lets IsAbsolutePath reject ".", "..", empty input handled above aside, and
  // characters a path cannot hold in the relative part.
  return IsAbsolutePath(String(u"C:\\") + String(subfolder));
}

std::vector<String> FolderChainOrder(const std::vector<String>& folders) {
  std::vector<String> ordered = folders;
  // Longer paths first, so a subfolder always comes before its parent, whose path is shorter.
  SortByNumberDescending(ordered, [](StringView f) { return f.size(); });
  return ordered;
}

std::vector<String> RemoveFolderChain(const String& folder, const String& install_folder,
                                      const std::vector<String>& recorded, const std::vector<String>& guarded,
                                      const std::function<bool(const String&)>& remove) {
  auto is_recorded = [&recorded](const String& f) {
    String key = Key(f);
    for (const String& r : recorded)
      if (Key(r) == key) return true;
    return false;
  };
  std::vector<String> removed;
  String current = WithoutTrailingSeparator(folder);
  // Walks upward: it stops at the installation folder, at a refused folder, after 50 levels, or
  // when removal fails. The result lists the removed folders, deepest first.
  for (int level = 0; level < 50 && !current.empty(); ++level) {
    if (!install_folder.empty() && SameFolder(current, install_folder)) break;
    if (!FolderRemovalRefusal(current, guarded).empty()) break;
    // The first folder is a recorded line; each parent must have been created by the
    // installation too, or lie inside its folder.
    if (level > 0 && !is_recorded(current) && !(!install_folder.empty() && IsInsideFolder(current, install_folder)))
      break;
    if (!remove(current)) break;
    removed.push_back(current);
    current = ParentFolder(current);
  }
  return removed;
}

// A condition kind with the result of a comparison. Kinds 1 and 4 both require equality, and
// unknown kinds never apply.
bool DeleteConditionMet(int kind, int comparison) {
  switch (kind) {
    case 0: return true;
    case 1: return comparison == 0;
    case 2: return comparison >= 0;
    case 3: return comparison <= 0;
    case 4: return comparison == 0;
    case 5: return comparison > 0;
    case 6: return comparison < 0;
    default: return false;
  }
}

std::vector<String> SelfDeletionFolders(const String& install_folder, const String& uninstall_subdir,
                                        const std::vector<String>& created_parents) {
  std::vector<String> folders;
  String base = WithoutTrailingSeparator(install_folder);
  if (IsSafeSubfolder(uninstall_subdir)) {
    String relative = WithoutTrailingSeparator(uninstall_subdir);
    while (!relative.empty() && IsSeparator(relative[0])) relative.erase(0, 1);
    for (int level = 0; level < 50 && !relative.empty(); ++level) {
      folders.push_back(base + u"\\" + relative);
      size_t at = relative.find_last_of(u"\\/");
      relative = at == String::npos ? String() : WithoutTrailingSeparator(relative.substr(0, at));
    }
  }
  folders.push_back(base);
  std::vector<String> parents;
  for (const String& p : created_parents)
    if (IsInsideFolder(base, p)) parents.push_back(WithoutTrailingSeparator(p));
  SortByNumberDescending(parents, [](StringView f) { return f.size(); });
  folders.insert(folders.end(), parents.begin(), parents.end());
  return folders;
}

String SelfDeletionBatchName(int attempt) {
  // Attempt 0 gives "delunins.bat" and attempt 1 gives "delunins2.bat", so attempt numbers map to
  // distinct file names.
  if (attempt <= 0) return u"delunins.bat";
  return u"delunins" + FromInt(attempt + 1) + u".bat";
}

String SelfDeletionBatchText(const String& program, const String& install_folder, const String& uninstall_subdir,
                             const String& batch_path, const std::vector<String>& created_parents) {
  // The deletion is retried until the program file is gone, because it fails while the uninstaller
  // is still running. CHOICE with a 3-second timeout and default Y then serves as a pause. `rd`
  // without /s removes only empty folders, and the batch file deletes itself last.
  String text = u":Repeat\r\ndel \"" + program + u"\"\r\nif exist \"" + program + u"\" goto Repeat\r\n";
  text += u"CHOICE /T 3 /D Y\r\n";
  for (const String& folder : SelfDeletionFolders(install_folder, uninstall_subdir, created_parents))
    text += u"rd \"" + folder + u"\"\r\n";
  text += u"del \"" + batch_path + u"\"\r\n";
  return text;
}

}  // namespace bv
