// Checks of the shortcuts of a project: names the engine could not use as link file names
// are errors; targets that the installer does not bring along are worth a warning, since
// the link would point at nothing on a system that lacks them.
#include <set>

#include "builder/project.h"
#include "builder/project_reader.h"
#include "core/text_forms.h"
#include "install/system/shortcut_names.h"

namespace bv {
namespace {

const char* ProblemText(LinkNameProblem problem) {
  switch (problem) {
    case LinkNameProblem::kEmpty: return "has an empty part (a doubled, leading or trailing backslash)";
    case LinkNameProblem::kDotPart: return "has a \".\" or \"..\" part, which would leave the shortcut's folder";
    case LinkNameProblem::kReservedName: return "names a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9)";
    case LinkNameProblem::kTrailingDotOrBlank: return "has a part that ends in a dot or a blank";
    case LinkNameProblem::kBadCharacter: return "holds a character a file name cannot hold (< > : \" / | ? * or a control character)";
    case LinkNameProblem::kTooLong: return "has a part longer than 255 characters";
    default: return "";
  }
}

String Lower(StringView text) {
  String out(text);
  for (char16_t& c : out) c = AsciiLower(c);
  return out;
}

bool StartsWithVariable(StringView path, StringView name) {
  return path.size() > name.size() && StartsWithIgnoreAsciiCase(path, name) && path[name.size()] == u'\\';
}

// Where an archive entry lands relative to the installation folder, or empty when it lands
// elsewhere (the shared, system or fonts folder, the uninstall data folder, a variable).
String InstalledRelativePath(const ArchiveRecord& record) {
  const uint32_t kind = record.kind;
  const bool install_folder_kind = kind == 0 || kind == 5 || (kind >= 9 && kind <= 12);
  const String name = DecodePath(record.name);
  const String& destination = record.destination;
  if (destination.empty()) return install_folder_kind && !(record.flags & 0x40) ? name : String();
  if (!install_folder_kind) return {};
  String dest = destination;
  if (StartsWithVariable(dest, u"%InstallDir%")) dest = dest.substr(13);
  if (dest.find(u'%') != String::npos || dest.find(u':') != String::npos || dest[0] == u'\\') return {};
  if (dest.find(u'\\') == String::npos) return dest;  // a new name in the installation folder
  if (dest.back() == u'\\') {
    while (dest.size() > 1 && dest[dest.size() - 2] == u'\\') dest.pop_back();
    return dest + name.substr(name.find_last_of(u'\\') + 1);
  }
  return dest;
}

}  // namespace

void CheckShortcutName(ProjectSection& section, const std::string& key, const String& name) {
  const String trimmed = TrimBlanks(name);
  // Placeholders and variables are filled in by the installer; such a name is checked there.
  if (trimmed.empty() || trimmed.find(u'%') != String::npos || trimmed.find(u'<') != String::npos) return;
  LinkNameProblem problem = CheckLinkName(trimmed, true);
  if (problem != LinkNameProblem::kNone) section.Fail(key, std::string("cannot name a shortcut: it ") + ProblemText(problem));
}

void CheckShortcutTargets(const std::vector<ShortcutTarget>& targets, Project& project) {
  std::set<String> installed;
  for (const ArchiveEntry& e : project.archive.entries) {
    String path = InstalledRelativePath(e.record);
    if (!path.empty()) installed.insert(Lower(path));
  }
  for (const ShortcutTarget& t : targets) {
    String target = TrimBlanks(t.target);
    if (StartsWithVariable(target, u"%InstallDir%")) target = target.substr(13);
    else if (!target.empty() && target[0] == u'%') continue;  // a path through another variable
    if (installed.count(Lower(target))) continue;
    project.warnings.push_back(t.where + ": \"" + ToUtf8(t.target) +
                               "\" is not one of the product's files: the shortcut may point at nothing");
  }
}

}  // namespace bv
