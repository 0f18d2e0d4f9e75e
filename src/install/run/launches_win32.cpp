// The launches at the very end of an installation run: the /r command, then what the user
// ticked on the summary page, in the order of the page's boxes.
#include "install/run/launches.h"

#include <windows.h>

#include <shellapi.h>

#include "core/error_text.h"
#include "core/path.h"
#include "core/win32/wide.h"
#include "install/batch/process.h"
#include "install/places/variables.h"
#include "install/records/install_log.h"
#include "install/run/command_line.h"
#include "install/run/run_options.h"
#include "install/run/run_state.h"
#include "install/run/settings.h"
#include "ui/message_box.h"

namespace bv {
namespace {

bool IsAbsolutePath(const String& path) {
  return (path.size() >= 2 && path[1] == u':') || (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\');
}

String Unquoted(String s) {
  if (s.size() >= 2 && s.front() == u'"' && s.back() == u'"') s = s.substr(1, s.size() - 2);
  return s;
}

String Absolute(const String& path) {
  if (path.empty() || IsAbsolutePath(path)) return path;
  return JoinPath(CurrentRun().install_folder, path);
}

// A launch command as stored: variables expanded, made absolute against the installation
// folder.
String Stored(const String& stored) {
  String text = stored;
  ExpandVariables(text);
  return Absolute(Unquoted(text));
}

void ReportFailure(const char16_t* what, const String& command, DWORD error) {
  String text = String(what) + command + u"\r\n" + SystemErrorText(error);
  LogStringWide(text + u"\r\n");
  ShowMessage(text, ErrorCaption(), MessageIcon::kError);
}

// A document or program opened by the shell; started directly when the shell cannot.
void OpenDocument(const String& stored) {
  String path = Stored(stored);
  if (path.empty()) return;
  if (reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", W(path), nullptr, nullptr, SW_SHOWNORMAL)) > 32)
    return;
  RunProcess(u"\"" + path + u"\"", kProcessShowFailure, CurrentRun().install_folder);
}

}  // namespace

void RunLaunches(const SummaryChoices& choices) {
  const InstallSettings& s = Settings();
  const RunOptions& options = Options();
  // The /r command, only after a run without failures.
  if (ErrorText().empty() && !options.launch_command.empty()) {
    if (RunProcess(options.launch_command, 0, {}) == kProcessNotStarted)
      ReportFailure(u"Failed to launch command: ", options.launch_command, GetLastError());
  }
  if (choices.launch2) OpenDocument(s.launch_command2);
  if (choices.launch1 && !s.launch_command1.empty()) {
    String command = s.launch_command1;
    ExpandVariables(command);
    std::vector<String> atoms = SplitCommandLine(command);
    String program = atoms.empty() ? String() : Unquoted(atoms[0]);
    String arguments;
    for (size_t i = 1; i < atoms.size(); ++i) arguments += (i > 1 ? u" " : u"") + atoms[i];
    const String& folder = CurrentRun().install_folder;
    bool opened = false;
    if (!(s.product_flags2 & 0x100000))
      opened = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", W(program),
                                                       arguments.empty() ? nullptr : W(arguments),
                                                       folder.empty() ? nullptr : W(folder), SW_SHOWNORMAL)) > 32;
    if (!opened) {
      String line = u"\"" + program + u"\"" + (arguments.empty() ? String() : u" " + arguments);
      if (RunProcess(line, 0, folder) == kProcessNotStarted) ReportFailure(u"Failed to launch app: ", command, GetLastError());
    }
  }
  if (choices.view_log) ViewInstallLog();
  if (choices.launch3) OpenDocument(s.launch_command3);
}

}  // namespace bv
