// The file phase on the real system: each entry's checks, folders, writing and records.
#include <windows.h>

#include "core/codepage.h"
#include "core/text_forms.h"
#include "core/win32/wide.h"
#include "install/error_text.h"
#include "install/file_phase.h"
#include "install/file_writer.h"
#include "install/install_run.h"
#include "install/folder_prep.h"
#include "install/folders.h"
#include "install/install_log.h"
#include "install/progress.h"
#include "install/run_state.h"
#include "install/settings.h"
#include "install/shared_files.h"
#include "install/uninstall_data.h"
#include "install/run_options.h"
#include "install/variables.h"
#include "payload/container.h"

namespace bv {
namespace {

// Expands on a copy, leaving the entry's text untouched; FileTargetPath gets it as its expansion
// callback.
String ExpandCopy(const String& text) {
  String copy = text;
  ExpandVariables(copy);
  return copy;
}

// Cuts at the last slash or backslash: "C:\x\a.txt" gives "C:\x", and a bare "a.txt" gives an
// empty string.
String ParentOf(const String& path) {
  size_t cut = path.find_last_of(u"\\/");
  return cut == String::npos ? String() : path.substr(0, cut);
}

// Full path, no trailing backslash, upper case: the form in which two folders compare.
String ComparableFolder(const String& folder) {
  wchar_t buf[MAX_PATH * 2];
  // If the buffer is too small, n is the size needed and the folder is used as given; trailing
  // backslashes are stripped only down to three characters, which keeps a root like "C:\".
  DWORD n = GetFullPathNameW(W(folder), MAX_PATH * 2, buf, nullptr);
  String full = (n > 0 && n < MAX_PATH * 2) ? S(buf, n) : folder;
  while (full.size() > 3 && full.back() == u'\\') full.pop_back();
  return ToUpperInvariant(full);
}

bool FileExists(const String& path) {
  DWORD a = GetFileAttributesW(W(path));
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string Lower8(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// Works through one entry in a fixed order: queues, replacement rules, shortcuts, folders,
// uninstall records, writing, then the kind's follow-up. An early return skips the later steps for
// this entry only.
void InstallFileEntry(const FileEntry& e, size_t index, size_t count) {
  InstallSettings& s = Settings();
  RunState& run = CurrentRun();
  FilePhaseOutput& out = FilePhaseResults();
  const bool portable = run.portable;
  const bool permanent = (e.flags & 0x20) != 0;
  const bool records = IsInstallFolderLike(e.kind, portable) && !permanent;

  // Entry 5 of 10 gives 28 + 310 / 10 = 59, so progress runs from 28 toward 90; a count of 0 is
  // read as 1.
  SetProgress(static_cast<int>(28 + index * 62 / (count ? count : 1)));

  bool create_folders = false;
  // FileTargetPath also sets create_folders, which says whether the target's folders are to be
  // made.
  String target = FileTargetPath(e, portable, run.install_folder, run.shared_folder, run.uninstall_folder,
                                 FontsFolder(), SystemFolder(), s.portable_shared_path, &ExpandCopy, &create_folders);
  String file_name = target.substr(target.find_last_of(u'\\') + 1);
  const std::string target8 = EncodePath(target, AnsiCodePage());

  if (e.kind == 4 && !permanent) {
    // A font gets its list line before the rule check, so a font that the rules pass over is still
    // listed.
    out.font_list += "\"" + e.info + "\" \"" + ToUtf8(file_name) + "\" ";
  }

  // Status line.
  if (e.name == "b/0@+" || ((s.product_flags >> 32) & 0x20000))
    SetStatusString(54);
  else
    SetStatus(target);

  // Shared-file list and registration queues come before the rule check.
  char suffix = SharedFileSuffix(e.kind, permanent);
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
  facts.entry_date = e.date;
  facts.entry_version = e.info;
  facts.target_exists = FileExists(target);
  if (facts.target_exists) {
    facts.existing_date_known = FileDateOf(target, &facts.existing_date);
    // A version is read only for kinds 5 to 8, the kinds whose rule compares versions.
    if (e.kind >= 5 && e.kind <= 8) facts.existing_version = FileVersionOf(target);
  }
  FileDecision decision = DecideFileReplacement(facts, portable);
  if (!decision.log.empty()) LogStringWide(target + FromUtf8(decision.log));
  if (decision.record_existing) RecordWidePath(target, 0);
  // An entry that the rules do not let be written stops here, after its log line and any record of
  // the existing file.
  if (!decision.write) return;

  // Shortcut requests.
  if ((e.kind == 0 && (e.flags & 0x3)) || e.kind == 5) {
    ShortcutRequest r;
    // Bit 0x1 asks for a desktop shortcut and bit 0x2 for a Start menu one; kind 5 adds a startup
    // shortcut.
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
  String parent = ParentOf(target);
  // The installation folder itself is neither created nor recorded here; the comparable forms let
  // differently written paths to it match.
  if (create_folders && !parent.empty() && ComparableFolder(parent) != ComparableFolder(run.install_folder)) {
    uint32_t error = 0;
    if (!CreateFolderChain(parent, &error)) {
      DWORD attrs = GetFileAttributesW(W(parent));
      // A file standing at the folder's path gets its own message; otherwise the code from
      // CreateFolderChain becomes system text.
      String reason = (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY))
                          ? String(u"Cannot create folder because there is a file with the same name.")
                          : SystemErrorText(error);
      AppendErrorText(LocalizedString(25) + u" " + parent + u"\r\n" + reason + u"\r\n\r\nNot installed: " + target +
                      u"\r\n\r\n");
      return;
    }
    // The uninstaller removes this folder and then its empty parents.
    if ((IsInstallFolderLike(e.kind, portable) || e.kind == 1) && !permanent) RecordWidePath(parent, 1);
  }

  // Recorded before writing, so a target whose write fails below is still listed for the
  // uninstaller.
  if (records) RecordWidePath(target, 0);

  bool deferred = false;
  FileTimestamp stamp;
  // The timestamp is passed only when the stored date is complete and converts; otherwise the
  // writer gets null.
  const bool dated = e.date.Complete() &&
                     LocalTimeToTimestamp(DateTime{e.date.year, e.date.month, e.date.day, e.date.hour, e.date.minute,
                                                   e.date.second},
                                          stamp);
  bool written = WriteFileWithReplace(target8, e.data, static_cast<int64_t>(e.size), dated ? &stamp : nullptr,
                                      ErrorText(), static_cast<uint32_t>(e.attributes), false, &deferred);
  // Kind 12 goes on when its content was only deferred, so its applet is still registered now; any
  // other unwritten entry stops here.
  if (!written && !(e.kind == 12 && deferred)) return;

  if (s.product_flags & 0x100000) LogStringWide(file_name + u" >>> " + target + u"\r\n");

  if (e.kind == 4) {
    out.font_installed = true;
    RegisterFont(target);
    String text = LocalizedString(77);
    ReplaceAll(text, u"<file>", file_name);
    if (!text.empty()) SetStatus(text);
  } else if (e.kind == 10) {
    out.driver_infs.push_back(target);
  } else if (e.kind == 11) {
    InstallPackageNow(target, e.package_option, (e.flags & 0x80) != 0);
  } else if (e.kind == 12) {
    RegisterApplet(target);
  }
  // A deferred file is left out of the installed set.
  if (!deferred) out.installed.insert(Lower8(target8));
}

namespace {

// While the queue holds no whole record, the status says that the next block is unpacked.
void ShowUnpacking() { SetStatusString(29); }

// The entry's data points into the record's buffer, so it is valid only while the record lives;
// RunFilePhase installs the entry before the record goes out of scope.
FileEntry EntryOf(const ArchiveRecord& r) {
  FileEntry e;
  e.name = r.name;
  e.kind = r.kind;
  e.flags = r.flags;
  e.attributes = static_cast<int32_t>(r.attributes);
  // Stored as six u32; a month of 0 means no date, an hour below 0 no time.
  e.date = FileDate{static_cast<int32_t>(r.date[0]), static_cast<int32_t>(r.date[1]), static_cast<int32_t>(r.date[2]),
                    static_cast<int32_t>(r.date[3]), static_cast<int32_t>(r.date[4]), static_cast<int32_t>(r.date[5])};
  e.info = r.info;
  e.shortcut_icon = r.shortcut_icon;
  e.shortcut_arguments = r.shortcut_arguments;
  e.destination = r.destination;
  e.start_in = r.start_in;
  // In a silent run, kind 11 packages take option 2; other kinds keep the stored option.
  e.package_option = Options().silent && r.kind == 11 ? 2 : r.package_option;
  e.data = r.data.data();
  e.size = r.data.size();
  return e;
}

}  // namespace

void RunFilePhase() {
  // Records are popped strictly in order; each one's data is freed before the next is read.
  const size_t count = CurrentPayload().header.entry_sizes.size();
  for (size_t i = 0; i < count; ++i) {
    ArchiveRecord record;
    NextArchiveRecord(i, record, &ShowUnpacking);
    InstallFileEntry(EntryOf(record), i, count);
  }
  CloseArchive();
  // One WM_FONTCHANGE broadcast goes out after all entries; SMTO_ABORTIFHUNG with a 1000 ms
  // timeout keeps a hung window from stalling the phase.
  if (FilePhaseResults().font_installed) SendMessageTimeoutW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 1000, nullptr);
}

}  // namespace bv
