// The shortcut phase: every shortcut request of the run in its order (the product's list,
// the files that asked for one, the uninstaller's, the install log's), each made on the
// desktop (or in the product's desktop folder), in the start menu, in the startup folder
// and in a named folder as it asks; then the root shortcut of a portable installation and
// the task-bar pin. Each link and each folder made for it goes into the uninstall file list
// unless the request is permanent. No failure stops the run.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <vector>

#include "core/codepage.h"
#include "core/error_text.h"
#include "core/path.h"
#include "core/text_format.h"
#include "core/win32/wide.h"
#include "install/files/file_phase.h"
#include "install/files/folder_prep.h"
#include "install/places/folders.h"
#include "install/places/os_version.h"
#include "install/places/product_folders.h"
#include "install/places/variables.h"
#include "install/records/install_log.h"
#include "install/records/uninstall_data.h"
#include "install/run/progress.h"
#include "install/run/run_state.h"
#include "install/run/settings.h"
#include "install/system/foreign_call.h"
#include "install/system/shell_link_win32.h"
#include "install/system/shortcut_names.h"
#include "install/system/shortcuts.h"

namespace bv {
namespace {

// Tests a bit in the low 32 bits of product_flags.
bool Flag(uint64_t bit) { return (Settings().product_flags & bit) != 0; }
// Tests a bit in the high 32 bits of product_flags: HighFlag(0x2) is bit 33.
bool HighFlag(uint32_t bit) { return (Settings().product_flags >> 32 & bit) != 0; }
bool Flag2(uint32_t bit) { return (Settings().product_flags2 & bit) != 0; }

bool LogEveryItem() { return Flag(0x100000); }

// Takes a copy, so the caller's text is left unexpanded.
String Expanded(String text) {
  ExpandVariables(text);
  return text;
}

// One shortcut as the phase works on it.
struct Request {
  bool desktop = false, start_menu = false, startup = false, permanent = false;
  // Only entries from the product's list set expand_target. `quiet` keeps a failure out of the
  // run's error text while still logging it.
  bool expand_target = false, quiet = false;
  uint8_t window_state = 0;
  // `folder` names an extra place for the link; when it is empty, no link is made there.
  String target, description, icon, arguments, start_in, folder;
};

String UninstallerProgram() {
  return JoinPath(CurrentRun().uninstall_folder, FromCodePage(Settings().uninstaller_name, kCodePageWestern));
}

// Sources 3 and 4: the uninstaller's shortcuts and the install log's.
void AddOwnRequests(std::vector<Request>& out) {
  const InstallSettings& s = Settings();
  const RunState& run = CurrentRun();
  // One template request is copied once per place it asks for, and each copy is set to that single
  // place.
  if (Flag(0x4)) {
    Request u;
    u.target = UninstallerProgram();
    u.arguments = u"/u:\"" + s.uninstall_key_name + u"\"";
    u.description = LocalizedString(33);
    // Without an uninstaller icon, the uninstaller program itself supplies the icon; otherwise
    // uninstall.ico in the uninstall folder is used.
    u.icon = s.uninstaller_icon.empty() ? u.target : JoinPath(run.uninstall_folder, u"uninstall.ico");
    u.quiet = true;
    auto add = [&](bool start_menu, bool desktop, const String& folder) {
      Request r = u;
      r.start_menu = start_menu;
      r.desktop = desktop;
      r.folder = folder;
      out.push_back(r);
    };
    if (Flag(0x2)) add(true, false, {});
    if (HighFlag(0x2)) add(false, true, {});
    if (HighFlag(0x40)) add(false, false, run.uninstall_folder);
    if (Flag2(0x200000)) add(false, false, run.install_folder);
  }
  if (HighFlag(0x8000000)) {
    Request log;
    log.start_menu = true;
    log.target = InstallLogPath();
    log.description = LocalizedString(86);
    out.push_back(log);
  }
}

std::vector<Request> CollectRequests() {
  std::vector<Request> out;
  // Requests keep this order: the product's list, then the file phase's, then the uninstaller's
  // and the install log's. Only product-list entries carry a named folder, decoded from the
  // Western code page.
  for (const ShortcutRecord& sc : Settings().shortcuts) {
    Request r;
    r.desktop = sc.desktop != 0;
    r.start_menu = sc.start_menu != 0;
    r.startup = sc.startup != 0;
    r.permanent = sc.permanent != 0;
    r.expand_target = true;
    r.window_state = sc.window_state;
    r.target = sc.target;
    r.description = sc.description;
    r.icon = sc.icon;
    r.arguments = sc.arguments;
    r.start_in = sc.start_in;
    r.folder = FromCodePage(sc.folder, kCodePageWestern);
    out.push_back(r);
  }
  for (const ShortcutRequest& f : FilePhaseResults().shortcuts) {
    Request r;
    r.desktop = f.desktop;
    r.start_menu = f.start_menu;
    r.startup = f.startup;
    r.permanent = f.permanent;
    r.target = f.target;
    r.description = f.description;
    r.icon = f.icon;
    r.arguments = f.arguments;
    r.start_in = f.start_in;
    out.push_back(r);
  }
  AddOwnRequests(out);
  return out;
}

// ---- Folders that belong to the product.

// The folders that the earlier installation's uninstall data names: a folder made by that
// installation is still the product's when this run finds it already there.
class EarlierFolders {
 public:
  // Loads the earlier data on the first lookup. Both sides pass through FolderSetKey, so the
  // comparison is between keys, not raw paths.
  bool Contains(const String& folder) {
    if (!loaded_) Load();
    const String key = FolderSetKey(EncodePath(folder));
    for (const String& k : keys_)
      if (k == key) return true;
    return false;
  }

 private:
  void Load() {
    // Set before the file is opened, so a missing or unreadable file is tried only once and every
    // later lookup is false.
    loaded_ = true;
    HANDLE h = CreateFileW(W(UninstallDataPath()), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    // Reading stops once 64 MiB has been gathered, so the text may pass that size by at most one
    // 4096-byte buffer.
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0 && bytes.size() < (64u << 20))
      bytes.append(buffer, got);
    CloseHandle(h);
    for (const std::string& line : ParseUninstallData(bytes).body)
      if (line.size() > 1 && line[0] == '~') keys_.push_back(FolderSetKey(std::string_view(line).substr(1)));
  }
  bool loaded_ = false;
  std::vector<String> keys_;  // a few folders, looked up for a few shortcuts
};

// ---- The phase.

enum class Place { kDesktop, kDesktopFolder, kStartMenu, kStartup, kFolder };

const char16_t* LogKind(Place place) {
  switch (place) {
    case Place::kDesktop: return u"Desktop Shortcut";
    case Place::kDesktopFolder: return u"Desktop Folder Shortcut";
    case Place::kStartMenu: return u"Start Menu Shortcut";
    case Place::kStartup: return u"Startup Shortcut";
    default: return u"Shortcut";
  }
}

// Failures of these places also go to the run's error text (unless the request is quiet).
bool ReportsToErrorText(Place place) { return place == Place::kStartup || place == Place::kFolder; }

String CodeLine(DWORD error) {
  // An error of 5 prints as "Code 0x00000005: " followed by the system's text for that code.
  return FormatWide(u"Code 0x%08X: %s\r\n\r\n", static_cast<unsigned>(error), SystemErrorText(error).c_str());
}

// The paragraph of a link that could not be made: localised string 31 and the path, then
// the system's reason or the fault.
String FailureParagraph(const String& path, const LinkOutcome& outcome) {
  // An empty localised string falls back to the English text. A failure whose error is 0 adds no
  // code line, so the paragraph shows only the path.
  String text = LocalizedString(31);
  if (text.empty()) text = u"Could not write";
  text += u" " + path + u"\r\n";
  if (outcome.result == LinkResult::kCrashed)
    text += FormatWide(u"CRASHED! Exception 0x%08X at 0x%08X\r\n\r\n", static_cast<unsigned>(outcome.fault_code),
                       static_cast<unsigned>(reinterpret_cast<uintptr_t>(outcome.fault_address)));
  else if (outcome.error != 0)
    text += CodeLine(outcome.error);
  return text;
}

// Builds a kFailed outcome without calling the shell, so refusals and real failures share one
// reporting path.
LinkOutcome Refused(DWORD error) {
  LinkOutcome out;
  out.error = error;
  return out;
}

class ShortcutPhase {
 public:
  ShortcutPhase() {
    const InstallSettings& s = Settings();
    const RunState& run = CurrentRun();
    // Shortcut mode 1 picks the all-users desktop and startup folder; any other mode picks the
    // current user's.
    all_users_ = s.shortcut_mode == 1;
    desktop_ = all_users_ ? DesktopAllFolder() : DesktopFolder();
    startup_ = all_users_ ? StartupAllFolder() : StartupFolder();
    start_menu_ = JoinPath(ProgramsMenuFolder(), run.start_menu_folder);
    // Both folder names are checked once here, and each later link meant for such a folder is
    // refused with that result. An empty start menu folder puts links straight into the programs
    // menu.
    start_menu_problem_ = run.start_menu_folder.empty() ? LinkNameProblem::kNone
                                                        : CheckLinkName(run.start_menu_folder, false);
    desktop_folder_name_ = s.desktop_folder;
    desktop_folder_problem_ = desktop_folder_name_.empty() ? LinkNameProblem::kNone
                                                           : CheckLinkName(desktop_folder_name_, false);
  }

  // The request is taken by value, so expanding its texts leaves the collected list unchanged.
  void Make(Request r) {
    const RunState& run = CurrentRun();
    // 1. Arguments, and a target carried in them.
    ExpandVariables(r.arguments);
    // Arguments are expanded before the carried target is taken out, and that target is expanded
    // again later only for product-list entries.
    TakeTargetFromArguments(r.target, r.arguments);
    // 2. Icon, relative to the uninstall data folder.
    ShellLinkFields fields;
    SplitIconLocation(Expanded(r.icon), fields.icon_file, fields.icon_index);
    fields.icon_file = AbsoluteAgainst(fields.icon_file, run.uninstall_folder);
    // 3. Start-in folder.
    String start_in = TrimBlanks(Expanded(r.start_in));
    // A start-in folder that does not exist is only logged and still used.
    if (!start_in.empty() && !FolderExists(start_in))
      LogStringWide(u"Shortcut \"Start In\" folder \"" + start_in + u"\" doesn't exist.\r\n");
    if (start_in.empty()) start_in = run.install_folder;
    // 4. Target.
    if (r.expand_target) ExpandVariables(r.target);
    r.target = AbsoluteAgainst(r.target, run.install_folder);
    // 5. Names.
    String description = TrimBlanks(r.description);
    String link_name = description;
    // An empty description takes its names from the target through localised string 38: with "%s"
    // and "C:\\App\\Tool.exe", the link becomes "Tool" and the description "Tool.exe".
    if (description.empty()) DefaultLinkNames(LocalizedString(38), r.target, description, link_name);
    fields.target = r.target;
    fields.arguments = r.arguments;
    fields.working_folder = start_in;
    fields.description = description;
    // 6. Show command.
    fields.show_command = ShowCommandOf(r.window_state);

    if (r.desktop) {
      if (desktop_folder_name_.empty()) {
        MakeLink(Place::kDesktop, desktop_, link_name, fields, r);
      } else {
        // Runs before every desktop-folder link but does its work only once per phase.
        PrepareDesktopFolder();
        MakeLink(Place::kDesktopFolder, JoinPath(desktop_, desktop_folder_name_), link_name, fields, r);
      }
    }
    if (r.start_menu) MakeLink(Place::kStartMenu, start_menu_, link_name, fields, r);
    if (r.startup) MakeLink(Place::kStartup, startup_, link_name, fields, r);
    if (!r.folder.empty())
      MakeLink(Place::kFolder, AbsoluteAgainst(TrimBlanks(Expanded(r.folder)), run.install_folder), link_name, fields,
               r);
  }

 private:
  // The product's folder on the desktop, made on the first desktop request of the run,
  // with its icon when the product carries one.
  void PrepareDesktopFolder() {
    if (desktop_folder_done_) return;
    // Set before any work, so a failure here is not retried for later requests; their links then
    // go through Write, which creates the folder chain itself.
    desktop_folder_done_ = true;
    const String folder = JoinPath(desktop_, desktop_folder_name_);
    uint32_t error = LinkNameErrorCode(desktop_folder_problem_);
    // Whether the folder existed is noted before it is made, so a folder that was already there is
    // claimed only when the earlier installation made it.
    const bool existed = error == 0 && FolderExists(folder);
    if (error != 0 || !CreateFolderChain(folder, &error)) {
      LogStringWide(u"Failed to create folder " + folder + u": " + SystemErrorText(error) + u"\r\n\r\n");
      return;
    }
    if (!existed || earlier_.Contains(folder)) RecordWidePath(folder, 1);
    const Bytes& icon = Settings().desktop_folder_icon;
    if (icon.empty()) return;
    const String icon_path = JoinPath(CurrentRun().uninstall_folder, u"Desktop Icon.ico");
    if (!WriteIconFile(icon_path, icon)) {
      LogStringWide(u"Failed to create Desktop shortcut folder icon \"" + icon_path + u"\"\r\n");
      return;
    }
    if (icon_path.size() > 3) RecordWidePath(icon_path, 0);
    const String ini = JoinPath(folder, u"Desktop.ini");
    // Attributes are reset first, because an earlier Desktop.ini may be hidden and system.
    SetFileAttributesW(W(ini), FILE_ATTRIBUTE_NORMAL);
    WritePrivateProfileStringW(L".ShellClassInfo", L"IconFile", W(icon_path), W(ini));
    WritePrivateProfileStringW(L".ShellClassInfo", L"IconIndex", L"0", W(ini));
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, W(ini));  // flush the profile cache
    RecordWidePath(ini, 0);
    DWORD attrs = GetFileAttributesW(W(folder));
    // The folder gets the system attribute so the shell reads its Desktop.ini; the ini is then
    // hidden as well.
    if (attrs != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(W(folder), attrs | FILE_ATTRIBUTE_SYSTEM);
    SetFileAttributesW(W(ini), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  }

  static bool WriteIconFile(const String& path, const Bytes& data) {
    // Clearing the attributes lets CREATE_ALWAYS replace an earlier hidden or read-only file.
    SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL);
    HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A short write counts as a failure.
    bool ok = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) && written == data.size();
    CloseHandle(h);
    return ok;
  }

  // The folders of the link that are the product's: those this run makes, and those the
  // earlier installation of the product made.
  std::vector<String> OwnSubfolders(const std::vector<String>& chain, const std::vector<bool>& existed) {
    std::vector<String> own;
    for (size_t i = 0; i < chain.size(); ++i)
      if (!existed[i] || earlier_.Contains(chain[i])) own.push_back(chain[i]);
    return own;
  }

  LinkOutcome Write(const String& base, const String& link_name, const String& path, const ShellLinkFields& fields,
                    std::vector<String>& made_folders) {
    // The name is checked before any folder is touched, so a refused name leaves nothing behind.
    LinkNameProblem problem = CheckLinkName(link_name, true);
    if (problem != LinkNameProblem::kNone) return Refused(LinkNameErrorCode(problem));
    // The limit applies to the full path with ".lnk": 259 characters pass and 260 are refused.
    if (path.size() > kMaxLinkPath) return Refused(ERROR_FILENAME_EXCED_RANGE);
    const std::vector<String> chain = LinkSubfolders(base, link_name);
    std::vector<bool> existed;
    // Existence is noted before creation, so folders that were already there are not claimed
    // unless the earlier installation made them.
    for (const String& folder : chain) existed.push_back(FolderExists(folder));
    uint32_t error = 0;
    // With base "C:\\Menu\\P" and name "Tools\\Editor", the chain is "C:\\Menu\\P\\Tools", and
    // that folder is created. A missing base is created too, but the base is never recorded.
    const String parent = chain.empty() ? base : chain.back();
    if (!CreateFolderChain(parent, &error)) return Refused(error);
    // Filled before the link is written; MakeLink records these folders only when the write
    // succeeds.
    made_folders = OwnSubfolders(chain, existed);
    return WriteShellLink(path, fields);
  }

  void MakeLink(Place place, const String& base, const String& link_name, const ShellLinkFields& fields,
                const Request& r) {
    // The path is built first because every failure paragraph names it, including refusals.
    const String path = WithLinkExtension(JoinPath(base, link_name));
    std::vector<String> made_folders;
    LinkOutcome outcome;
    // A folder name that would lead elsewhere refuses every link meant for it.
    if (place == Place::kStartMenu && start_menu_problem_ != LinkNameProblem::kNone)
      outcome = Refused(LinkNameErrorCode(start_menu_problem_));
    else if (place == Place::kDesktopFolder && desktop_folder_problem_ != LinkNameProblem::kNone)
      outcome = Refused(LinkNameErrorCode(desktop_folder_problem_));
    else if (base.empty())
      outcome = Refused(ERROR_PATH_NOT_FOUND);
    else
      outcome = Write(base, link_name, path, fields, made_folders);

    if (outcome.result == LinkResult::kWritten) {
      if (!HighFlag(0x20000)) SetStatus(path);
      if (LogEveryItem()) LogStringWide(String(LogKind(place)) + u"(" + fields.description + u") >>> " + path + u"\r\n");
      // A permanent request records nothing, so the uninstaller leaves its link and folders in
      // place.
      if (!r.permanent) {
        RecordWidePath(path, 0);
        for (const String& folder : made_folders) RecordWidePath(folder, 1);
      }
      return;
    }
    const String paragraph = FailureParagraph(path, outcome);
    LogStringWide(paragraph);
    // Each failure is logged; only startup and named-folder failures also go to the error text,
    // and then only when the request is not quiet.
    if (ReportsToErrorText(place) && !r.quiet) AppendErrorText(paragraph);
  }

  bool all_users_ = false;
  String desktop_, startup_, start_menu_, desktop_folder_name_;
  LinkNameProblem start_menu_problem_ = LinkNameProblem::kNone;
  LinkNameProblem desktop_folder_problem_ = LinkNameProblem::kNone;
  bool desktop_folder_done_ = false;
  EarlierFolders earlier_;
};

// "<product>", "<description>" and "<os>" as the localised strings have them replaced,
// then the variables.
String ExpandedName(String name) {
  // The placeholders are replaced before the variables are expanded, so text inserted by a
  // placeholder is expanded too.
  const InstallSettings& s = Settings();
  ReplaceAll(name, u"<product>", s.product_name);
  ReplaceAll(name, u"<description>", s.description);
  ReplaceAll(name, u"<os>", s.windows_folder);
  ExpandVariables(name);
  return TrimBlanks(name);
}

// A name that becomes one file name of a fixed folder (drive root, task bar, temporary
// folder): no sub-folders.
DWORD SingleNameError(const String& name) {
  // A backslash is refused outright because the name must be a single file name.
  if (name.find(u'\\') != String::npos) return ERROR_INVALID_NAME;
  return LinkNameErrorCode(CheckLinkName(name, true));
}

struct RootCall {
  DWORD error = 0;  // set when the link was refused or failed
  String path;
  LinkOutcome outcome;
};

void MakeRootShortcut() {
  const InstallSettings& s = Settings();
  const RunState& run = CurrentRun();
  String name = ExpandedName(s.root_shortcut_name);
  // The fallback product name is neither expanded nor trimmed, but it is still checked below.
  if (name.empty()) name = s.product_name;
  String program, arguments;
  SplitCommand(Expanded(s.root_shortcut_target), program, arguments);
  program = AbsoluteAgainst(program, run.install_folder);
  const String path = RootLinkPath(run.install_folder, name);
  LinkOutcome outcome;
  // The name check comes first, so a bad name is reported even when the drive is also missing.
  if (DWORD error = SingleNameError(name)) {
    outcome = Refused(error);
  } else if (path.empty()) {
    outcome = Refused(ERROR_BAD_PATHNAME);
  } else {
    ShellLinkFields fields;
    fields.target = program;
    fields.arguments = arguments;
    fields.working_folder = run.install_folder;
    fields.description = name;
    outcome = WriteShellLink(path, fields);
  }
  if (outcome.result == LinkResult::kWritten) {
    if (LogEveryItem()) LogStringWide(u"Root Shortcut(" + name + u") >>> " + path + u"\r\n");
    RecordWidePath(path, 0);
    return;
  }
  const String shown = path.empty() ? name : path;
  // A crash puts the full paragraph in the log but only a short line in the error text.
  if (outcome.result == LinkResult::kCrashed) {
    LogStringWide(FailureParagraph(shown, outcome));
    AppendErrorText(u"Crash while installing root shortcut.\r\n");
    return;
  }
  const String paragraph = FailureParagraph(shown, outcome);
  LogStringWide(paragraph);
  AppendErrorText(paragraph);
}

struct PinCall {
  const String* link;
  bool pinned;
  DWORD error;
};

void InvokePinVerb(void* context) {
  PinCall& c = *static_cast<PinCall*>(context);
  // The last error is cleared first, so a stale value is not reported when ShellExecuteW sets
  // none.
  SetLastError(0);
  HINSTANCE result = ShellExecuteW(nullptr, L"taskbarpin", W(*c.link), nullptr, nullptr, SW_SHOWNORMAL);
  c.error = GetLastError();
  // ShellExecuteW signals success with a value above 32.
  c.pinned = reinterpret_cast<INT_PTR>(result) > 32;
}

void PinToTaskbar() {
  const InstallSettings& s = Settings();
  String target = TrimBlanks(Expanded(s.taskbar_pin_target));
  String program, arguments;
  // Only a quoted target is split into program and arguments; an unquoted one, spaces included, is
  // the whole program.
  if (!target.empty() && target[0] == u'"')
    SplitCommand(target, program, arguments);
  else
    program = target;
  String name = ExpandedName(s.taskbar_pin_name);
  if (name.empty()) name = s.product_name;
  SetStatus(u"Pin to taskbar");
  // The link is written to the temporary folder, pinned through the verb, and then deleted.
  const String link = JoinPath(TemporaryFolder(), name) + u".lnk";
  LinkOutcome outcome;
  if (DWORD error = SingleNameError(name)) {
    outcome = Refused(error);
  } else {
    ShellLinkFields fields;
    fields.target = program;
    fields.arguments = arguments;
    fields.description = name;
    outcome = WriteShellLink(link, fields);
  }
  if (outcome.result != LinkResult::kWritten) {
    LogStringWide(FailureParagraph(link, outcome));
    // On a crash, the error text gets a short line; on any other failure, it gets the same
    // paragraph as the log.
    AppendErrorText(outcome.result == LinkResult::kCrashed ? String(u"Crash while pinning to taskbar.\r\n")
                                                           : FailureParagraph(link, outcome));
    return;
  }
  PinCall call{&link, false, 0};
  ForeignFault fault;
  if (!CallForeignCode(&InvokePinVerb, &call, &fault)) {
    LogStringWide(u"Pin to taskbar(" + program + u"): FAIL\r\nCRASHED!\r\n");
    AppendErrorText(u"Crash while pinning to taskbar.\r\n");
  } else if (call.pinned) {
    LogStringWide(u"Pin to taskbar(" + program + u"): OK\r\n");
  } else {
    LogStringWide(u"Pin to taskbar(" + program + u"): FAIL\r\n" + SystemErrorText(call.error) + u"\r\n");
  }
  DeleteFileW(W(link));
  // The shell's pinned copy is recorded for the uninstaller whatever the pin's outcome.
  RecordWidePath(PinnedLinkPath(AppDataFolder(), name), 0);
}

struct NotifyCall {
  const String* folder;
};

void NotifyFolderChanged(void* context) {
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW | SHCNF_FLUSH, W(*static_cast<NotifyCall*>(context)->folder), nullptr);
}

}  // namespace

void CreateShortcuts() {
  const InstallSettings& s = Settings();
  const RunState& run = CurrentRun();
  // A portable run with this product flag makes no shortcuts at all.
  if (run.portable && Flag2(0x800)) return;
  ShortcutPhase phase;
  // Every request goes through one phase object, which keeps the folder checks, the once-only
  // desktop folder and the earlier-folder lookup shared across requests.
  for (const Request& r : CollectRequests()) phase.Make(r);
  // The root shortcut is made only for portable runs, and the pin only for non-portable runs on a
  // supported system.
  if (run.portable && !s.root_shortcut_target.empty()) MakeRootShortcut();
  const OsVersionInfo& os = CurrentOsVersion();
  if (!s.taskbar_pin_target.empty() && !run.portable && TaskbarPinSupported(os.major, os.minor)) PinToTaskbar();
}

void RefreshDesktop() {
  // Chooses the same desktop by shortcut mode as the phase. The fault details are discarded
  // because nothing is reported if the notice fails.
  const String desktop = Settings().shortcut_mode == 1 ? DesktopAllFolder() : DesktopFolder();
  if (desktop.empty()) return;
  NotifyCall call{&desktop};
  CallForeignCode(&NotifyFolderChanged, &call, nullptr);
}

}  // namespace bv
