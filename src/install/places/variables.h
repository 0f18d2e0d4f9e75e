// %Name% variables in the texts of the installation data.
//
// ExpandVariables rewrites a text in place: first the installer's own variables, a fixed
// list taken one after another (VariableNames() gives the order), then the system's
// environment expansion, so that %SystemRoot% and any other environment variable work too.
// Every call computes its values afresh (only the temporary folder and the system version
// record are kept), so a setting changed between two calls shows in the second. Nothing is
// reported: a value that cannot be had becomes an empty text.
#pragma once
#include <vector>

#include "core/string.h"
#include "install/places/folder_sources.h"

namespace bv {

// The run's facts that the variables show. The run sequence does not fill this itself:
// VariableInputsOfRun() reads it from the process-wide settings, run options and run state.
struct VariableInputs {
  // From the installation settings.
  String product_name;     // %ProductName% (the /n value when given)
  String company_name;     // %CompanyName%
  String version;          // %Version%: DisplayVersion
  String desktop_folder;   // DesktopFolder: the name joined to the desktop by %DesktopShortcuts%
  bool product_64bit = false;  // Bitness 1: %ProgramsDir% and %CommonDir% take the 64-bit view
  bool all_users = false;      // ShortcutMode 1: %DesktopShortcuts% and %StartMenuChosen% for all users
  String language;         // %Language%: the name of the language chosen for the run
  // From the run options.
  bool automatic = false;  // /a or /silent
  // From the run state.
  String install_folder;
  String shared_folder;
  String uninstall_folder;
  String start_menu_folder;  // the start-menu folder name chosen on its page
  String old_version;
  int install_type = 0;      // %Existing%: 0 none, 1 same or not compared, 2 older, 3 newer installed
  bool portable = false;
};

// The inputs as the running installation holds them now.
VariableInputs VariableInputsOfRun();

// Expands `text` in place with the running installation's values and the system's folders.
void ExpandVariables(String& text);

// The same with explicit inputs and sources (the engine passes VariableInputsOfRun() and
// SystemSources()).
void ExpandVariables(String& text, const VariableInputs& inputs, FolderSources& sources);

// The running system as %OS%, %OSName% and %OSDescription% give it (for the install log,
// the excluded-systems check and messages that name the system).
int SystemCode(FolderSources& sources = SystemSources());
String SystemShortName(FolderSources& sources = SystemSources());
String SystemDescription(FolderSources& sources = SystemSources());

// The installer's variable names with their percent signs, in the order of replacement.
std::vector<String> VariableNames();

// `text` with every occurrence of `name` replaced by `value`: occurrences are found left to
// right in `text` as given, without overlap, and an inserted value is not searched again.
// `exact` compares letter case too; otherwise letter case is ignored (invariant rules).
// Returns whether any occurrence was found.
bool ReplaceVariable(String& text, StringView name, StringView value, bool exact);

// The first and second part of a version split at "." (empty parts skipped); empty when
// there is no such part.
String VersionPart(StringView version, int index);

// The folder of a program path without its file name: the separator before the name is
// dropped except after a drive colon ("C:\" stays); empty when the path has no separator.
String FolderOfPath(StringView path);

}  // namespace bv
