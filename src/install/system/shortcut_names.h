// The texts of shortcuts: link names, link paths, targets, arguments and icon locations,
// worked out before anything is written so that the rules can be tested on their own.
//
// A link name comes from the installation data (a shortcut's description) and becomes part
// of a path: "Tools\Editor" puts the link "Editor.lnk" into a sub-folder "Tools" of the
// place it is made in. Every part of such a name must be a plain file name of that folder;
// anything that could name another place ("..", a drive, a device, an absolute path) or
// that the file system would silently change (trailing dots and blanks) is refused.
#pragma once
#include <cstdint>
#include <vector>

#include "core/string.h"

namespace bv {

enum class LinkNameProblem {
  kNone,
  kEmpty,              // the name or one of its parts is empty ("", "a\\\\b", "\\a")
  kDotPart,            // "." or ".." as a part
  kReservedName,       // CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$ (with any extension)
  kTrailingDotOrBlank, // a part ending in "." or " "
  kBadCharacter,       // < > : " / | ? * or a control character
  kTooLong,            // a part longer than 255 characters (with ".lnk" for the last)
};

// Checks a relative name whose parts are separated by backslashes. `with_extension`: the
// last part gets ".lnk" appended, which counts towards its length.
LinkNameProblem CheckLinkName(StringView name, bool with_extension);
// The system error code that stands for a problem: 123 (invalid name) or 206 (too long);
// 0 for kNone.
uint32_t LinkNameErrorCode(LinkNameProblem problem);

// The longest full path a link file may have (the shell's and the file system's classic
// limit, without the terminating zero).
constexpr size_t kMaxLinkPath = 259;

// `path` with ".lnk" appended unless it already ends so (letter case ignored).
String WithLinkExtension(StringView path);

// The sub-folders that a link name creates below its base folder, outermost first:
// "A\B\Editor" below "C:\Desk" gives "C:\Desk\A" and "C:\Desk\A\B".
std::vector<String> LinkSubfolders(StringView base, StringView name);

// The show command of a window state: 0 normal (1), 1 minimised (7), 2 maximised (3);
// other values are normal.
int ShowCommandOf(uint8_t window_state);

// Spaces, tabs, CR and LF removed at both ends.
String TrimBlanks(StringView text);

// Arguments that begin with a tilde and a double quote carry the target: the quoted text
// becomes the target and the rest, trimmed, the arguments. Otherwise nothing changes.
void TakeTargetFromArguments(String& target, String& arguments);

// A path that names no drive (no colon) and is not a network or root path is relative and
// is taken from `folder`; an empty path stays empty.
String AbsoluteAgainst(StringView path, StringView folder);

// A command's first token is the program (its double quotes removed), the rest, trimmed,
// the arguments. Without a leading quote the first blank ends the program.
void SplitCommand(StringView command, String& program, String& arguments);

// An icon location "file" or "file,N" (N a whole number, possibly negative).
void SplitIconLocation(StringView location, String& file, int& index);

// The name and the description of a shortcut whose description is empty: `format` (the
// localised text with one "%s") filled with the target's file name for the description and
// with the file name without its extension for the link name. An empty format is "%s".
void DefaultLinkNames(StringView format, StringView target, String& description, String& link_name);

// The shortcut in the root of the installation drive: "X:\<name>.lnk". Empty when the
// folder does not begin with a drive letter.
String RootLinkPath(StringView install_folder, StringView name);

// The link that the shell keeps for a program pinned to the task bar.
String PinnedLinkPath(StringView roaming_app_data, StringView name);

// Whether the system keeps pins through the "taskbarpin" verb: Windows 7 up to 8.1.
bool TaskbarPinSupported(uint32_t major, uint32_t minor);

}  // namespace bv
