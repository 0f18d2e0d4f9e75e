// Removal primitives on the real file system, the conditional delete rules and the
// self-deletion batch.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "core/codepage.h"
#include "core/error_text.h"
#include "core/text_forms.h"
#include "core/win32/wide.h"
#include "install/batch/process.h"
#include "install/files/file_writer.h"
#include "install/places/folders.h"
#include "install/places/variables.h"
#include "install/records/install_log.h"
#include "install/records/record_context.h"
#include "install/records/record_file.h"
#include "install/records/uninstall_data.h"
#include "install/run/settings.h"
#include "uninstall/removal.h"
#include "uninstall/removal_rules.h"

namespace bv {

namespace {

// Read-only, hidden and system: the bits that are cleared before a file or folder is removed,
// unless the caller asks to keep attributes.
constexpr DWORD kBlockingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Clears only these three bits and keeps the others. An unreadable path is left alone, and a
// failing SetFileAttributesW is ignored, so the removal that follows reports the error.
void ClearBlockingAttributes(const String& path) {
  DWORD attributes = GetFileAttributesW(W(path));
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kBlockingAttributes))
    SetFileAttributesW(W(path), attributes & ~kBlockingAttributes);
}

// The shell's delete takes a double-null-ended list, here holding a single path. FOF_ALLOWUNDO
// sends it to the Recycle Bin, and the other flags keep every dialog away. A nonzero shell result
// becomes the last error. An aborted operation is a failure even when the result is 0.
bool MoveToRecycleBin(const String& path) {
  String from = path;
  from.push_back(u'\0');  // the list ends with two nulls
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = W(from);
  op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
  int result = SHFileOperationW(&op);
  if (result != 0) SetLastError(static_cast<DWORD>(result));
  return result == 0 && !op.fAnyOperationsAborted;
}

bool IsDirectory(const String& path) {
  DWORD a = GetFileAttributesW(W(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// The options are checked in a fixed order: folder refusal, attribute clearing, restart
// scheduling, the Recycle Bin, and only then an immediate DeleteFileW. For example, with
// kDeleteAtRestartIfFails a missing file is never scheduled; it returns false unless
// kDeleteMissingIsSuccess is also set.
bool DeleteFileWithOptions(const String& path, uint32_t options) {
  if (path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if ((options & kDeleteRefuseFolder) && IsDirectory(path)) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  if (!(options & kDeleteKeepAttributes)) ClearBlockingAttributes(path);
  if (options & kDeleteAtRestart) return ScheduleDeleteAtRestart(path);
  if (options & kDeleteToRecycleBin) return MoveToRecycleBin(path);
  if (DeleteFileW(W(path))) return true;
  DWORD error = GetLastError();
  bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  if (missing && (options & kDeleteMissingIsSuccess)) return true;
  if (!missing && (options & kDeleteAtRestartIfFails)) return ScheduleDeleteAtRestart(path);
  // Puts back the error of DeleteFileW, so the caller reads the original cause.
  SetLastError(error);
  return false;
}

// Paths of fewer than 4 characters are refused outright. That covers "C:\" (3) and "C:", while
// "C:\a" (4) goes on.
bool RemoveFolder(const String& path) {
  if (path.size() < 4) {
    SetLastError(ERROR_BAD_PATHNAME);
    return false;
  }
  String folder = WithoutTrailingSeparator(path);
  // The shell's own files keep a folder from being empty; they go only when nothing else
  // is there, so a folder that stays keeps them too.
  bool only_shell_files = true;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(W(JoinPath(folder, u"*")), &found);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // A folder that cannot be listed reports path-not-found rather than file-not-found.
    SetLastError(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
    return false;
  }
  // The scan stops at the first entry that is not "." or "..", nor a file named thumbs.db or
  // desktop.ini. A sub-folder with one of those names still counts as other content.
  do {
    if (!wcscmp(found.cFileName, L".") || !wcscmp(found.cFileName, L"..")) continue;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (_wcsicmp(found.cFileName, L"thumbs.db") && _wcsicmp(found.cFileName, L"desktop.ini")))
      only_shell_files = false;
  } while (only_shell_files && FindNextFileW(find, &found));
  FindClose(find);
  // The two shell files are deleted only when nothing else was found, and their failures are
  // ignored. RemoveDirectoryW then reports whether the folder really emptied.
  if (only_shell_files) {
    for (const char16_t* name : {u"thumbs.db", u"desktop.ini"}) {
      String file = JoinPath(folder, name);
      ClearBlockingAttributes(file);
      DeleteFileW(W(file));
    }
  }
  ClearBlockingAttributes(folder);
  // RemoveDirectoryW removes only an empty folder, so a folder with other content stays and this
  // returns false.
  return RemoveDirectoryW(W(folder)) != 0;
}

// This is the list that FolderRemovalRefusal checks in DeleteFolderTree, so every folder in it,
// and every folder holding one, is refused.
std::vector<String> GuardedFolders() {
  std::vector<String> g = {WindowsFolder(),
                           SystemFolder(),
                           System32BitFolder(),
                           ProgramFilesFolder(kView32),
                           ProgramFilesFolder(kView64),
                           CommonFilesFolder(kView32),
                           CommonFilesFolder(kView64),
                           ProfileFolder(),
                           DocumentsFolder(),
                           DocumentsAllFolder(),
                           DesktopFolder(),
                           DesktopAllFolder(),
                           StartMenuFolder(),
                           StartMenuAllFolder(),
                           ProgramsFolder(),
                           ProgramsAllFolder(),
                           StartupFolder(),
                           StartupAllFolder(),
                           AppDataFolder(),
                           AppDataAllFolder(),
                           FavoritesFolder(),
                           FavoritesAllFolder(),
                           FontsFolder(),
                           TemporaryFolder()};
  // The folders of every user's profile live beside the current one.
  String profile = ProfileFolder();
  // An empty profile path adds no parent entry.
  if (!profile.empty()) g.push_back(ParentFolder(profile));
  return g;
}

namespace {

// Depth-first: each sub-folder is emptied and then removed. It keeps going after a failure and
// returns false if any entry stayed. A search that finds nothing counts as success; any other
// search error, such as a missing folder, is a failure.
bool DeleteTreeContents(const String& folder) {
  bool ok = true;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(W(JoinPath(folder, u"*.*")), &found);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    if (!wcscmp(found.cFileName, L".") || !wcscmp(found.cFileName, L"..")) continue;
    String path = JoinPath(folder, S(found.cFileName));
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A junction or link is removed as such; what it points at is not ours.
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !DeleteTreeContents(path)) ok = false;
      if (!RemoveFolder(path)) ok = false;
    } else if (!DeleteFileWithOptions(path, 0)) {
      ok = false;
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return ok;
}

}  // namespace

// The refusal check comes before anything is touched, so a guarded folder or a folder holding one
// loses nothing. A path that no longer exists counts as already removed. Otherwise it removes as
// much as it can and returns false if anything remains.
bool DeleteFolderTree(const String& path, String* refusal) {
  String why = FolderRemovalRefusal(path, GuardedFolders());
  if (!why.empty()) {
    if (refusal) *refusal = why;
    SetLastError(ERROR_BAD_PATHNAME);
    return false;
  }
  String folder = WithoutTrailingSeparator(path);
  if (GetFileAttributesW(W(folder)) == INVALID_FILE_ATTRIBUTES) return true;
  bool ok = DeleteTreeContents(folder);
  if (!RemoveFolder(folder)) ok = false;
  return ok;
}

// ---- conditional delete rules ----------------------------------------------------------

namespace {

// Reads what sscanf's "%d%c%d%c%d %d:%d:%d" reads and gives the number of fields read (the
// C library's scanf would add its whole parser, with floating point, to the engine).
int ScanDateFields(const char* s, int& y, char& sep1, int& m, char& sep2, int& d, int& hh, int& mi, int& ss) {
  // Skips the blanks that the C library treats as white space: space and tab through carriage
  // return.
  auto space = [&s] {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  };
  // Like %d: blanks are skipped, an optional sign is read, and at least one digit is needed. On
  // failure the read position does not move.
  auto number = [&](int& v) {
    space();
    const char* p = s;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') return false;
    long long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
      if (n < 0x7FFFFFFF) n = n * 10 + (*p - '0');
    v = static_cast<int>(negative ? -n : n);
    s = p;
    return true;
  };
  // Like %c: it takes any character, a blank included, and fails only at the end of the text.
  auto character = [&s](char& c) {
    if (*s == 0) return false;
    c = *s++;
    return true;
  };
  auto literal = [&s](char c) { return *s == c ? (++s, true) : false; };
  // Each comma chain raises got before it tries the next field, so got is the number of fields
  // read. A text of the form yyyy-mm-dd gives 5, yyyy-mm-dd hh:mm gives 7, and yyyy-mm-dd hh:mm:ss
  // gives 8.
  int got = 0;
  if (!number(y) || (++got, !character(sep1)) || (++got, !number(m)) || (++got, !character(sep2)) ||
      (++got, !number(d)))
    return got;
  ++got;
  space();
  if (!number(hh) || (++got, !literal(':')) || !number(mi) || (++got, !literal(':')) || !number(ss)) return got;
  return got + 1;
}

bool ReadDateTime(const std::string& text, DateTime& when, bool& has_time) {
  // "yyyy-mm-dd" or "yyyy/mm/dd", optionally followed by " hh:mm" or " hh:mm:ss".
  int y = 0, m = 0, d = 0, hh = -1, mi = -1, ss = 0;
  char sep1 = 0, sep2 = 0;
  int got = ScanDateFields(text.c_str(), y, sep1, m, sep2, d, hh, mi, ss);
  // Fewer than five fields is no date. The separators are never checked, so any character is
  // accepted in their place.
  if (got < 5) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  // February gets day 29 only in leap years: years divisible by 4 but not by 100, or divisible by
  // 400.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
  when = {y, m, d, 0, 0, 0};
  // The time counts only with hours and minutes read and every part in range. ss starts at 0, so
  // an hh:mm value compares with seconds 0. An invalid time falls back to comparing by day alone.
  has_time = got >= 7 && hh >= 0 && hh <= 23 && mi >= 0 && mi <= 59 && ss >= 0 && ss <= 59;
  if (has_time) {
    when.hour = hh;
    when.minute = mi;
    when.second = ss;
  }
  return true;
}

int Compare(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

bool ConditionHolds(const FileDeletion& rule, const WIN32_FIND_DATAW& file) {
  switch (rule.kind) {
    case 0: return true;
    case 1:
    case 2:
    case 3: {
      DateTime when;
      bool has_time = false;
      // A rule value that is not a date is treated as corrupt installer data.
      if (!ReadDateTime(rule.value, when, has_time)) CorruptInstallerData(200);
      FILETIME local;
      SYSTEMTIME st;
      FileTimeToLocalFileTime(&file.ftLastWriteTime, &local);
      FileTimeToSystemTime(&local, &st);
      // Packing the date as the number yyyymmdd makes numeric order match date order: month 5, day
      // 1 adds 501. With a time, hhmmss is appended after multiplying by 1000000 (12:30:05 adds
      // 123005), so such a rule compares to the second, and otherwise to the day.
      int64_t file_key = (st.wYear * 10000LL + st.wMonth * 100 + st.wDay);
      int64_t rule_key = (when.year * 10000LL + when.month * 100 + when.day);
      if (has_time) {
        file_key = file_key * 1000000 + st.wHour * 10000 + st.wMinute * 100 + st.wSecond;
        rule_key = rule_key * 1000000 + when.hour * 10000 + when.minute * 100 + when.second;
      }
      return DeleteConditionMet(rule.kind, Compare(file_key, rule_key));
    }
    case 4:
    case 5:
    case 6: {
      // The file's size against the value.
      int64_t size = (static_cast<int64_t>(file.nFileSizeHigh) << 32) | file.nFileSizeLow;
      // The 64-bit size is built from its two halves. The value is read with atoll, so a
      // non-numeric value compares as 0.
      return DeleteConditionMet(rule.kind, Compare(size, std::atoll(rule.value.c_str())));
    }
    default: return false;
  }
}

String InstallFolderForRules() {
  return Records().install_folder;
}

}  // namespace

// In the installation phase, rules come from the settings' delete list and act when they carry
// flag 4. Otherwise they come from the uninstall data and act on flag 8. Rules without the phase's
// flag are kept untouched. Flag 1 always defers a file to the restart, and flag 2 defers it only
// when the immediate delete fails. Returns the number of files that could be neither deleted nor
// scheduled.
int ApplyConditionalDeletes(bool installation_phase) {
  std::vector<FileDeletion>& rules = UninstallSections().conditional_deletes;
  std::vector<FileDeletion> installation_rules;
  if (installation_phase) {
    for (const DeleteRecord& r : Settings().delete_list)
      installation_rules.push_back({r.path, r.condition_kind, r.condition_value, r.flags});
  }
  std::vector<FileDeletion>& list = installation_phase ? installation_rules : rules;
  const uint8_t phase_flag = installation_phase ? 4 : 8;
  int failures = 0;
  bool logged = false;
  std::vector<FileDeletion> kept;
  for (const FileDeletion& rule : list) {
    if (!(rule.flags & phase_flag)) {
      kept.push_back(rule);
      continue;
    }
    String pattern = DecodePath(rule.pattern);
    ExpandVariables(pattern);
    // Wildcards are no part of a path that IsAbsolutePath accepts: test the root only.
    bool rooted = (pattern.size() >= 3 && pattern[1] == u':' && (pattern[2] == u'\\' || pattern[2] == u'/')) ||
                  (pattern.size() >= 2 && pattern[0] == u'\\' && pattern[1] == u'\\');
    if (!rooted && !InstallFolderForRules().empty()) pattern = JoinPath(InstallFolderForRules(), pattern);
    // cFileName holds only a name, so each match is joined to the pattern's parent folder.
    String folder = ParentFolder(pattern);
    int rule_failures = 0;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(W(pattern), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        // Only files are matched; folders that fit the pattern are skipped.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (!ConditionHolds(rule, found)) continue;
        String path = JoinPath(folder, S(found.cFileName));
        ClearBlockingAttributes(path);
        bool deleted = false;
        DWORD error = 0;
        if (!(rule.flags & 1)) {
          deleted = DeleteFileW(W(path)) != 0;
          error = deleted ? 0 : GetLastError();
          if (deleted && installation_phase) {
            LogConcatWide(u"Deleted file: ", path.c_str(), u"\r\n", nullptr);
            logged = true;
          }
        }
        if (deleted) continue;
        // With neither flag 1 nor flag 2, a failed delete counts as a failure and is not retried.
        if (!(rule.flags & 3)) {
          ++rule_failures;
          if (installation_phase) {
            LogConcatWide(u"Failed to delete file \"", path.c_str(), u"\": ", SystemErrorText(error).c_str(), u"\r\n",
                          nullptr);
            logged = true;
          }
          continue;
        }
        if (installation_phase) {
          String why = (rule.flags & 1) ? String(u".") : u": " + SystemErrorText(error);
          LogConcatWide(u"File \"", path.c_str(), u"\" will be deleted after rebooting", why.c_str(), u"\r\n", nullptr);
          logged = true;
        }
        if (ScheduleDeleteAtRestart(path)) {
          // Sets a bit of RecordFlags, a different one for each phase, and only when scheduling
          // succeeded.
          RecordFlags() |= installation_phase ? 0x4000ull : 0x0000200000000000ull;
        } else {
          ++rule_failures;
          if (installation_phase)
            AppendErrorText(u"Failed to register \"" + path + u"\" for deletion: " + SystemErrorText(GetLastError()) +
                            u"\r\n");
        }
      } while (FindNextFileW(find, &found));
      FindClose(find);
    }
    failures += rule_failures;
    // In the uninstall phase, only rules that left a failure stay in the uninstall data. The
    // installation-phase list is a local copy, so what it keeps is discarded.
    if (installation_phase || rule_failures > 0) kept.push_back(rule);
  }
  if (!installation_phase) rules = kept;
  if (installation_phase && logged) LogText8("\r\n");
  return failures;
}

// An empty delete list changes nothing, and the uninstall data's conditional deletes stay as they
// were. Otherwise the installation rules run first, and then the uninstall data is replaced by
// every record that carries flag 8.
void ApplyDeleteList() {
  const std::vector<DeleteRecord>& list = Settings().delete_list;
  if (list.empty()) return;
  ApplyConditionalDeletes(true);
  // The uninstaller applies the rules of its phase from the uninstall data.
  std::vector<FileDeletion>& kept = UninstallSections().conditional_deletes;
  kept.clear();
  for (const DeleteRecord& r : list)
    if (r.flags & 8) kept.push_back({r.path, r.condition_kind, r.condition_value, r.flags});
}

// ---- self-deletion ---------------------------------------------------------------------

namespace {
std::vector<String>& SelfDeletionParents() {
  // Filled through AddSelfDeletionParent and read by both self-deletion paths; the folders are
  // passed on in the order they were added.
  static std::vector<String> parents;
  return parents;
}
}  // namespace

void AddSelfDeletionParent(const String& folder) { SelfDeletionParents().push_back(folder); }

void ScheduleSelfDeletionAtRestart() {
  // In this order at the restart: the program first, then its folders, each only when
  // empty by then.
  ScheduleDeleteAtRestart(ModulePath());
  // The return values are ignored, so a folder that cannot be scheduled is simply left.
  for (const String& folder :
       SelfDeletionFolders(Records().install_folder, Records().uninstall_subdir, SelfDeletionParents()))
    ScheduleDeleteAtRestart(folder);
}

void StartSelfDeletion() {
  // Another uninstaller's batch may still be running from "delunins.bat" (two products
  // removed one after the other): the command interpreter reads a batch line by line from
  // the file, so writing over it would leave that product's folders behind. A taken name
  // moves this batch to the next free one.
  String temp = TemporaryFolder();
  auto batch_path = [&](int attempt) {
    String name = SelfDeletionBatchName(attempt);
    return temp.empty() ? name : JoinPath(temp, name);
  };
  String batch = batch_path(0);
  // Up to 99 further names are tried. For example, if "delunins.bat" exists and "delunins2.bat"
  // does not, attempt 1 is used.
  for (int attempt = 1; attempt < 100 && GetFileAttributesW(W(batch)) != INVALID_FILE_ATTRIBUTES; ++attempt)
    batch = batch_path(attempt);
  // When every name is taken, it falls back to the first name and writes over it.
  if (GetFileAttributesW(W(batch)) != INVALID_FILE_ATTRIBUTES) batch = batch_path(0);
  String text = SelfDeletionBatchText(ModulePath(), Records().install_folder, Records().uninstall_subdir, batch,
                                      SelfDeletionParents());
  // The text is written in the ANSI code page for the command interpreter. If the write fails,
  // nothing runs and the folders stay.
  if (!StatusIsSuccess(WriteWholeFile(batch, ToCodePage(text, AnsiCodePage())))) return;
  wchar_t short_path[MAX_PATH] = {};
  DWORD n = GetShortPathNameW(W(batch), short_path, MAX_PATH);
  // GetShortPathNameW returns the needed size when the buffer is too small, so only a result below
  // MAX_PATH is a usable short path. Otherwise the long path is quoted.
  String run_path = n > 0 && n < MAX_PATH ? S(short_path) : u"\"" + batch + u"\"";
  String command = u"\"" + FindCommandInterpreter() + u"\" /c " + run_path;
  uint32_t result = RunProcess(command, kProcessHidden | kProcessNewConsole, {});
  // If the interpreter cannot be started, the shell opens the batch hidden instead.
  if (result == kProcessNotStarted)
    ShellExecuteW(nullptr, L"open", W(batch), nullptr, nullptr, SW_HIDE);
}

}  // namespace bv
