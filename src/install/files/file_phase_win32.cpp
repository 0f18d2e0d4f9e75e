// The file phase on the real system: each entry's checks, folders, writing and records.
#include <windows.h>

#include "core/codepage.h"
#include "core/error_text.h"
#include "core/text_forms.h"
#include "core/win32/wide.h"
#include "install/files/file_phase.h"
#include "install/files/file_writer.h"
#include "install/files/folder_prep.h"
#include "install/files/shared_files.h"
#include "install/places/folders.h"
#include "install/places/variables.h"
#include "install/records/install_log.h"
#include "install/records/uninstall_data.h"
#include "install/run/progress.h"
#include "install/run/run_options.h"
#include "install/run/run_state.h"
#include "install/run/settings.h"
#include "install/system/components.h"
#include "payload/container.h"

namespace bv {
namespace {

// Returns an expanded copy; RunFilePhase gives it to the destination context as its expand
// callback.
String ExpandCopy(const String& text) {
  String copy = text;
  ExpandVariables(copy);
  return copy;
}

// Cuts at the last slash or backslash; a bare name gives an empty string, and the chain walk below
// stops on it.
String ParentOf(const String& path) {
  size_t cut = path.find_last_of(u"\\/");
  return cut == String::npos ? String() : path.substr(0, cut);
}

// Full path, no trailing backslash, upper case: the form in which two folders compare.
String ComparableFolder(const String& folder) {
  wchar_t buf[MAX_PATH * 2];
  // If the buffer is too small, n is the size needed and the folder is used as given; trailing
  // backslashes are stripped only down to three characters, which keeps "C:\".
  DWORD n = GetFullPathNameW(W(folder), MAX_PATH * 2, buf, nullptr);
  String full = (n > 0 && n < MAX_PATH * 2) ? S(buf, n) : folder;
  while (full.size() > 3 && full.back() == u'\\') full.pop_back();
  return ToUpperInvariant(full);
}

}  // namespace

// Works through one record in a fixed order: queues, rules, shortcuts, folders, uninstall records,
// writing, then the kind's follow-up. An early return skips the later steps for this record only.
void InstallFileRecord(const ArchiveRecord& e, const String& target, bool create_folders) {
  InstallSettings& s = Settings();
  RunState& run = CurrentRun();
  FilePhaseOutput& out = FilePhaseResults();
  const bool portable = run.portable;
  const bool permanent = (e.flags & 0x20) != 0;
  const bool records = IsInstallFolderLike(e.kind, portable) && !permanent;
  const String file_name = target.substr(target.find_last_of(u'\\') + 1);
  const std::string target8 = EncodePath(target, AnsiCodePage());
  const FileDate date = RecordDate(e);

  // A font's list line, and the shared and registration queues below, are filled before the rule
  // check, so a record that the rules pass over is still listed.
  if (e.kind == 4 && !permanent) out.font_list += FontListEntry(FromUtf8(e.info), file_name);

  // Status line.
  if (e.name == "b/0@+" || ((s.product_flags >> 32) & 0x20000))
    SetStatusString(54);
  else
    SetStatus(target);

  // Shared-file list and registration queues come before the rule check.
  const char suffix = SharedFileSuffix(e.kind, permanent);
  auto list_shared = [&] { out.shared_list.push_back(suffix ? target8 + suffix : target8); };
  if (e.kind == 1 && !portable) list_shared();
  if (e.kind == 6) list_shared();
  if (e.kind == 7) {
    out.com_servers.push_back(target8);
    if (!portable) list_shared();
  }
  if (e.kind == 8) {
    out.type_libraries.push_back(target8);
    list_shared();
  }

  // The replacement rules.
  FileFacts facts;
  facts.kind = e.kind;
  facts.flags = e.flags;
  facts.entry_date = date;
  facts.entry_version = e.info;
  facts.target_exists = FileExists(target);
  if (facts.target_exists) {
    facts.existing_date_known = FileDateOf(target, &facts.existing_date);
    if (e.kind >= 5 && e.kind <= 8) facts.existing_version = FileVersionOf(target);
  }
  const FileDecision decision = DecideFileReplacement(facts, portable);
  if (!decision.log.empty()) LogStringWide(target + FromUtf8(decision.log));
  if (decision.record_existing) RecordWidePath(target, 0);
  // A file left in place goes on only so that its folder and uninstall line are recorded; it
  // returns before writing.
  if (!decision.write && !decision.in_place) return;

  // Shortcut requests. A file left in place keeps the shortcuts the earlier installation
  // made (its records are kept too); only a written file asks for them.
  if (decision.write && ((e.kind == 0 && (e.flags & 0x3)) || e.kind == 5)) {
    ShortcutRequest r;
    r.desktop = e.flags & 0x1;
    r.start_menu = e.flags & 0x2;
    r.startup = e.kind == 5;
    r.permanent = permanent;
    r.target = target;
    r.description = FromUtf8(e.info);
    r.icon = e.shortcut_icon;
    r.arguments = FromCodePage(e.shortcut_arguments, kCodePageWestern);
    r.start_in = DecodePath(e.start_in);
    out.shortcuts.push_back(r);
  }

  // Folders of the target.
  const String parent = ParentOf(target);
  // The installation folder itself is neither created nor recorded here; the comparable forms make
  // "C:\App\" and "c:\app" match.
  if (create_folders && !parent.empty() && ComparableFolder(parent) != ComparableFolder(run.install_folder)) {
    uint32_t error = 0;
    if (!CreateFolderChain(parent, &error)) {
      // Name the file in the way when there is one anywhere along the chain.
      String reason;
      // Walks up from the parent to the first path that exists: a file there gives the specific
      // message, and a folder gives none. For C:\A\B with C:\A a file, C:\A\B is missing and
      // skipped, then C:\A is found.
      for (String part = parent; !part.empty() && reason.empty(); part = ParentOf(part)) {
        DWORD attrs = GetFileAttributesW(W(part));
        if (attrs == INVALID_FILE_ATTRIBUTES) continue;
        if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) reason = u"Cannot create folder because there is a file with the same name.";
        break;
      }
      // When no file blocks the chain, the code from CreateFolderChain becomes system text.
      if (reason.empty()) reason = SystemErrorText(error);
      AppendErrorText(LocalizedString(25) + u" " + parent + u"\r\n" + reason + u"\r\n\r\nNot installed: " + target +
                      u"\r\n\r\n");
      return;
    }
    // The uninstaller removes this folder and then its empty parents.
    if ((IsInstallFolderLike(e.kind, portable) || e.kind == 1) && !permanent) RecordWidePath(parent, 1);
  }

  // Recorded before writing, so a target whose write then fails is still listed for the
  // uninstaller.
  if (records) RecordWidePath(target, 0);
  if (decision.in_place) return;  // nothing to write

  bool deferred = false;
  FileTimestamp stamp;
  // The timestamp is passed only when the stored date is complete and converts; otherwise the
  // writer gets null.
  const bool dated = date.Complete() &&
                     LocalTimeToTimestamp(DateTime{date.year, date.month, date.day, date.hour, date.minute, date.second},
                                          stamp);
  const bool written = WriteFileWithReplace(target8, e.data.data(), static_cast<int64_t>(e.data.size()),
                                            dated ? &stamp : nullptr, ErrorText(), e.attributes, false, &deferred);
  // Kind 12 goes on when its content was only deferred, so its applet is registered now; any other
  // unwritten record stops here.
  if (!written && !(e.kind == 12 && deferred)) return;

  if (s.product_flags & 0x100000) LogStringWide(file_name + u" >>> " + target + u"\r\n");

  if (e.kind == 4) {
    out.font_installed = true;
    RegisterFont(target, FromUtf8(e.info));
  } else if (e.kind == 10) {
    out.driver_infs.push_back(target);
  } else if (e.kind == 11) {
    // A silent run forces option 2, whatever the record holds.
    InstallPackageNow(target, Options().silent ? 2 : e.package_option, (e.flags & 0x80) != 0);
  } else if (e.kind == 12) {
    RegisterApplet(target, e);
  }
  // Only a direct write is listed, so CleanPendingRenames does not cancel the restart move that
  // puts a deferred file in place.
  if (written) out.installed.push_back(target);
}

namespace {
void ShowLoadingStatus() { SetStatusString(29); }
String DecodeRecordName(const std::string& name) { return DecodePath(name); }
}  // namespace

void OpenFileArchive() {
  const InstallSettings& s = Settings();
  OpenArchive(s.archive_placement, (s.product_flags & 0x20) != 0);
}

// The destination context is built once and shared by every record; each record then gets
// progress, read, resolve and install, in that order.
void RunFilePhase() {
  InstallSettings& s = Settings();
  RunState& run = CurrentRun();
  const size_t count = CurrentPayload().header.entry_sizes.size();

  DestinationContext context;
  context.install_dir = run.install_folder;
  context.shared_dir = run.shared_folder;
  context.fonts_dir = FontsFolder();
  context.system_dir = SystemFolder();
  context.uninstall_dir = run.uninstall_folder;
  context.portable = run.portable;
  context.portable_shared_path = s.portable_shared_path;
  context.expand = &ExpandCopy;
  context.decode_name = &DecodeRecordName;

  for (size_t i = 0; i < count; ++i) {
    // Set before reading, so the position shows while the record is unpacked.
    SetProgress(FilePhaseProgress(i, count));
    ArchiveRecord record;
    NextArchiveRecord(i, record, &ShowLoadingStatus);
    Destination destination;
    // A nonzero code from ResolveDestination marks the record as damaged and goes to CorruptError.
    if (int corrupt = ResolveDestination(record, context, destination)) CorruptError(corrupt);
    InstallFileRecord(record, destination.path, destination.in_install_folder);
  }
  CloseArchive();

  FilePhaseOutput& out = FilePhaseResults();
  if (out.font_installed) SendMessageTimeoutW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 1000, nullptr);
  // Pending deletions of, and moves onto, any file written in this run are dropped, so a restart
  // cannot undo it; true makes the clean-up log the removals.
  CleanPendingRenames(out.installed, true);
}

}  // namespace bv
