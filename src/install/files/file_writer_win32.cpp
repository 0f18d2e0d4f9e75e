// The file writer on Windows: retries, replacement at the next restart through the
// system's pending rename list, temporary files and the restart itself.
//
// Older systems took restart renames from "wininit.ini"; this engine runs only on the
// NT family, where the pending rename list is always there and nothing reads that file,
// so a rename that cannot be registered is reported as failed instead.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "core/text_forms.h"
#include "core/win32/wide.h"
#include "install/files/file_writer.h"
#include "install/files/folder_prep.h"
#include "install/records/install_log.h"
#include "install/records/record_context.h"
#include "install/run/session.h"
#include "install/run/settings.h"
#include "payload/checksum.h"

namespace bv {
namespace {

// The Session Manager key and its value holding the system's pending rename list, which
// CleanPendingRenames reads and rewrites.
constexpr wchar_t kSessionManagerKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingValue[] = L"PendingFileRenameOperations";

// Everything before the last backslash or slash. For example, "C:\a\b.dll" gives "C:\a", and a
// bare file name gives an empty string.
String FolderOf(StringView path) {
  size_t cut = path.find_last_of(u"\\/");
  return cut == StringView::npos ? String() : String(path.substr(0, cut));
}

// Looks only at the name that FileNameOf returns and takes the text after its last dot. For
// example, "app.tar.gz" gives "gz", and a name without a dot gives an empty extension.
String ExtensionOf(StringView path) {
  String name = FileNameOf(path);
  size_t dot = name.rfind(u'.');
  return dot == String::npos ? String() : name.substr(dot + 1);
}

// Loops until every byte is out, in pieces of at most 1 MiB so each count fits WriteFile's DWORD.
// For example, 2.5 MiB goes out as 1, 1 and 0.5 MiB. A failed call, or one that writes nothing,
// returns false and leaves the last error as WriteFile set it.
bool WriteAll(HANDLE h, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size > 0x100000 ? 0x100000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    size -= written;
  }
  return true;
}

// kWritten: the file is complete. kWriteFailed: the target could not be written, so the caller may
// retry. kContentFailed: the source itself is unusable, so the caller gives up.
enum WriteResult { kWritten, kWriteFailed, kContentFailed };

// Writes the whole file in one attempt, from the content's first byte. kWriteFailed with
// the last-error value set; kContentFailed when the content broke off or was damaged: the
// file is then deleted, nothing of it stays. `crc` gets the checksum of what was written.
WriteResult WriteOnce(const String& path, FileContent& content, uint32_t& crc) {
  // Rewinding lets every retry, and the later temporary-file write, start again from the content's
  // first byte. Content that cannot rewind is reported as a read fault.
  if (!content.Rewind()) {
    SetLastError(ERROR_READ_FAULT);
    return kWriteFailed;
  }
  // CREATE_ALWAYS truncates an existing file. Share mode 0 means no other handle can open the file
  // while it is being written.
  HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kWriteFailed;
  // The checksum restarts on each attempt and is chained over the pieces in order, so
  // ReadsBackTheSame can compute the same value block by block.
  crc = 0;
  bool ok = true, sound = true;
  for (;;) {
    const uint8_t* data = nullptr;
    size_t n = 0;
    // Next returning false means damaged or broken-off content; a piece of length zero marks the
    // normal end.
    if (!content.Next(data, n)) {
      sound = false;
      break;
    }
    if (n == 0) break;
    crc = Crc32(data, n, crc);
    if (!WriteAll(h, data, n)) {
      ok = false;
      break;
    }
  }
  // The last error is taken before CloseHandle, which could overwrite it.
  DWORD error = GetLastError();
  CloseHandle(h);
  if (!sound) {
    // Whichever path was being written is deleted: the target itself, or the temporary file when
    // called from the beside or restart paths.
    DeleteFileW(W(path));
    return kContentFailed;
  }
  // A failed write that set no last error still reports ERROR_WRITE_FAULT, so the caller always
  // has a code to show.
  if (!ok) SetLastError(error ? error : ERROR_WRITE_FAULT);
  return ok ? kWritten : kWriteFailed;
}

// Content whose damage may only show part-way, over a file that is already there: written
// beside it first and put in its place once all of it has come, so that a damaged installer
// or a read error half-way leaves the file as it was. The existing file is opened for
// writing first, so that a file in use or write-protected fails here as it would when
// written directly (and goes the usual way, replacement at restart included). kContentFailed
// with the file untouched; kWriteFailed when writing beside it did not work (the caller then
// writes the file directly).
WriteResult WriteBesideThenReplace(const String& path, FileContent& content, uint32_t& crc) {
  // Goes straight to WriteOnce when the target is missing, is a folder, or carries a read-only,
  // hidden or system attribute.
  const DWORD attrs = GetFileAttributesW(W(path));
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                                                    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
    return WriteOnce(path, content, crc);
  // The probe opens the existing file for writing without truncating it and closes it at once. A
  // lock or denied access returns kWriteFailed with CreateFileW's error, before any content has
  // been read.
  HANDLE probe = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return kWriteFailed;
  CloseHandle(probe);
  // Same folder and extension as the target. When no temporary name can be had, the file is
  // written directly.
  const String beside = CreateTemporaryFile(FolderOf(path), ExtensionOf(path));
  if (beside.empty()) return WriteOnce(path, content, crc);
  WriteResult result = WriteOnce(beside, content, crc);
  // Only a complete write is moved over the target. If the move fails, execution falls through:
  // the temporary file is deleted and the target is written directly.
  if (result == kWritten && MoveFileExW(W(beside), W(path), MOVEFILE_REPLACE_EXISTING)) return kWritten;
  DeleteFileW(W(beside));
  // Only the probe ever touched the target, so it is unchanged.
  if (result == kContentFailed) return kContentFailed;
  return WriteOnce(path, content, crc);  // no room beside it, say: as before
}

// The file holds `size` bytes whose checksum is `crc`.
bool ReadsBackTheSame(const String& path, uint64_t size, uint32_t crc) {
  // Checks the length first and reads nothing when the sizes differ. It then reads in 64 KiB
  // blocks, chaining the CRC as WriteOnce does; 100000 bytes are read as 65536 and then 34464. A
  // read that returns nothing before `size` bytes counts as different.
  HANDLE h = CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER file_size;
  bool same = GetFileSizeEx(h, &file_size) && static_cast<uint64_t>(file_size.QuadPart) == size;
  std::vector<uint8_t> block(65536);
  uint64_t done = 0;
  uint32_t read_crc = 0;
  while (same && done < size) {
    DWORD want = static_cast<DWORD>(std::min<uint64_t>(size - done, block.size()));
    DWORD got = 0;
    if (!ReadFile(h, block.data(), want, &got, nullptr) || got == 0) {
      same = false;
      break;
    }
    read_crc = Crc32(block.data(), got, read_crc);
    done += got;
  }
  CloseHandle(h);
  return same && read_crc == crc;
}

// A null date leaves the time the system gave the file. Only the last-write time is set; creation
// and access times pass as null and stay unchanged. The 64-bit ticks are split into the FILETIME's
// low and high halves, and any failure is ignored.
void SetDate(const String& path, const FileTimestamp* date) {
  if (!date) return;
  HANDLE h = CreateFileW(W(path), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(date->ticks);
  ft.dwHighDateTime = static_cast<DWORD>(date->ticks >> 32);
  SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
}

// Only drive-letter paths are tested; UNC and relative paths count as present. Bit 0 of
// GetLogicalDrives stands for A, so "d:\x" tests bit 3.
bool DriveMissing(const String& path) {
  if (path.size() < 2 || path[1] != u':') return false;
  char16_t letter = AsciiUpper(path[0]);
  if (letter < u'A' || letter > u'Z') return false;
  return (GetLogicalDrives() & (1u << (letter - u'A'))) == 0;
}

// The source must exist before MoveFileExW registers anything. A missing file gives
// ERROR_FILE_NOT_FOUND, and a malformed name gives ERROR_INVALID_PARAMETER.
bool ScheduleAtRestart(const String& source, const String* target) {
  if (source.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (GetFileAttributesW(W(source)) == INVALID_FILE_ATTRIBUTES) {
    DWORD e = GetLastError();
    SetLastError(e == ERROR_INVALID_NAME || e == ERROR_BAD_PATHNAME ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND);
    return false;
  }
  // Source and target name the same path apart from case, so nothing is registered and the call
  // succeeds.
  if (target && EqualsIgnoreCaseInvariant(source, *target)) return true;
  // MOVEFILE_DELAY_UNTIL_REBOOT adds an entry to the pending rename list instead of moving now. A
  // null target registers deletion at restart.
  BOOL ok = target ? MoveFileExW(W(source), W(*target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT)
                   : MoveFileExW(W(source), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  if (!ok) return false;
  // After success the last error reads ERROR_BUSY, not whatever MoveFileExW left.
  SetLastError(ERROR_BUSY);
  return true;
}

}  // namespace

bool ScheduleReplaceAtRestart(const String& source, const String& target) { return ScheduleAtRestart(source, &target); }

bool ScheduleDeleteAtRestart(const String& path) { return ScheduleAtRestart(path, nullptr); }

// An empty folder_in means the system temp folder; GetTempPathW returning 0 or more than MAX_PATH
// leaves that folder empty. Without an extension, GetTempFileNameW is tried first and creates its
// own unique file. After that come up to 400 random names with CREATE_NEW, so an existing file is
// never reused. Attempts 0–199 use the given folder, 200–299 the temp folder, and 300–399
// "c:\temp" when it exists. The created empty file belongs to the caller; empty is returned when
// none could be made.
String CreateTemporaryFile(const String& folder_in, const String& extension) {
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  const String temp_folder = (n > 0 && n <= MAX_PATH) ? S(temp, n) : String();
  String folder = folder_in.empty() ? temp_folder : folder_in;

  int access_denied = 0;
  if (extension.empty()) {
    wchar_t name[MAX_PATH + 1];
    if (GetTempFileNameW(W(folder), L"VAD", 0, name)) return S(name);
  }
  for (int attempt = 0; attempt < 400; ++attempt) {
    if (attempt == 200) folder = temp_folder;
    if (attempt == 300 && FolderExists(u"c:\\temp")) folder = u"c:\\temp";
    String path = JoinPath(folder, TemporaryFileName(NextRandom(), extension));
    HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return path;
    }
    // Counted only without an extension: the 21st access-denied failure ends the search.
    if (extension.empty() && GetLastError() == ERROR_ACCESS_DENIED && ++access_denied > 20) break;
  }
  return {};
}

// The fields are read as local wall-clock time and converted to UTC ticks. Fields out of range,
// such as month 13, make SystemTimeToFileTime fail and return false; milliseconds are zero.
bool LocalTimeToTimestamp(const DateTime& local, FileTimestamp& out) {
  SYSTEMTIME st = {};
  st.wYear = static_cast<WORD>(local.year);
  st.wMonth = static_cast<WORD>(local.month);
  st.wDay = static_cast<WORD>(local.day);
  st.wHour = static_cast<WORD>(local.hour);
  st.wMinute = static_cast<WORD>(local.minute);
  st.wSecond = static_cast<WORD>(local.second);
  FILETIME local_ft, utc_ft;
  if (!SystemTimeToFileTime(&st, &local_ft) || !LocalFileTimeToFileTime(&local_ft, &utc_ft)) return false;
  out.ticks = (static_cast<uint64_t>(utc_ft.dwHighDateTime) << 32) | utc_ft.dwLowDateTime;
  return true;
}

bool WriteFileWithReplace(std::string_view target, const void* data, int64_t size, const FileTimestamp* date,
                          String& error_text, uint32_t attributes, bool allow_replacement, bool* replacement_pending) {
  // A negative size is handed to CorruptInstallerData before the memory is wrapped.
  if (size < 0) CorruptInstallerData(5);
  MemoryContent content(data, static_cast<uint64_t>(size));
  return WriteFileWithReplace(target, content, date, error_text, attributes, allow_replacement, replacement_pending);
}

// Returns true only once the file is written and, when asked, verified. A false return with
// `pending` set means the file will be replaced at the next restart. Up to three attempts run, 50
// ms apart.
bool WriteFileWithReplace(std::string_view target, FileContent& content, const FileTimestamp* date,
                          String& error_text, uint32_t attributes, bool allow_replacement, bool* replacement_pending) {
  bool pending_unused = false;
  // Binds `pending` to a local when the caller passes null, so it can be set without checks.
  bool& pending = replacement_pending ? *replacement_pending : pending_unused;
  pending = false;
  // A reference to the shared flags: the kRestartRequired bit set below is seen by every later
  // reader.
  uint64_t& flags = RecordFlags();
  const String path = DecodePath(target);

  DWORD error = 0;
  bool last_failure_was_verify = false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) Sleep(50);
    last_failure_was_verify = false;
    uint32_t crc = 0;
    WriteResult result =
        content.SoundBeforeWriting() ? WriteOnce(path, content, crc) : WriteBesideThenReplace(path, content, crc);
    // Damaged content ends at once, without retry and without adding to error_text.
    if (result == kContentFailed) return false;
    if (result == kWritten) {
      // With kVerifyWrites the file is read back and must match in size and checksum. The date and
      // attributes are applied only after that; kNoAttributes keeps the attributes as written.
      if (!(flags & product_flag::kVerifyWrites) || ReadsBackTheSame(path, content.size(), crc)) {
        SetDate(path, date);
        if (attributes != kNoAttributes) SetFileAttributesW(W(path), attributes);
        return true;
      }
      // A failed verification has no system error, so `error` is cleared for the report below.
      last_failure_was_verify = true;
      error = 0;
    } else {
      error = GetLastError();
    }
    // After the first failure only, the missing folder chain is created and, when the flag asks,
    // blocking attributes are cleared from the target, so attempts two and three run with these
    // fixed.
    if (attempt == 0) {
      String folder = FolderOf(path);
      if (!folder.empty() && !FolderExists(folder)) CreateFolderChain(folder, nullptr);
      if (flags & product_flag::kClearTargetAttributes) {
        DWORD a = GetFileAttributesW(W(path));
        if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
          SetFileAttributesW(W(path), a & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
      }
    }
  }

  // When the last attempt failed verification, only the path is reported, the last error is zero,
  // and no replacement is tried.
  if (last_failure_was_verify) {
    SetLastError(0);
    error_text += LocalizedString(31) + u" " + path + u"\r\n";
    return false;
  }

  String paragraph = u"\r\n" + LocalizedString(31) + u" " + path + u"\r\n";
  // A name the system called invalid is never scheduled, even when replacement is allowed.
  const bool replace = (allow_replacement || (flags & product_flag::kReplaceLockedFiles)) && error != ERROR_INVALID_NAME;

  // A missing drive is reported with its own line and never scheduled.
  if (DriveMissing(path)) {
    paragraph += DriveNotPresentLine(path[0]);
    error_text += paragraph;
    SetLastError(ERROR_INVALID_DRIVE);
    return false;
  }

  paragraph += SystemErrorText(error) + u"\r\n";
  if (!replace) {
    error_text += paragraph;
    SetLastError(error);
    return false;
  }

  // The whole content is written again, to a temporary file beside the target, and then registered
  // to replace the target at restart. An empty name counts as a failed write.
  String temporary = CreateTemporaryFile(FolderOf(path), ExtensionOf(path));
  uint32_t crc = 0;
  WriteResult result = temporary.empty() ? kWriteFailed : WriteOnce(temporary, content, crc);
  if (result == kContentFailed) return false;
  if (result != kWritten) {
    DWORD e = GetLastError();
    if (!temporary.empty()) DeleteFileW(W(temporary));
    // Error text holds the original failure paragraph plus the temporary-file message; the last
    // error is restored to the original write error.
    error_text += paragraph + NoTemporaryFileMessage(path, SystemErrorText(e));
    SetLastError(error);
    return false;
  }
  SetDate(temporary, date);
  if (!ScheduleReplaceAtRestart(temporary, path)) {
    DWORD e = GetLastError();
    // The temporary file is deleted when registration fails, so nothing is left waiting to be
    // renamed.
    DeleteFileW(W(temporary));
    error_text += paragraph + ScheduleFailedMessage(path, temporary, SystemErrorText(e));
    SetLastError(error);
    return false;
  }
  // Even on success the target is still unwritten, so false is returned. The caller learns of the
  // scheduled replacement through `pending`, the kRestartRequired flag and the log line, while the
  // last error keeps the first failure.
  flags |= product_flag::kRestartRequired;
  pending = true;
  LogStringWide(ReplacementRegisteredMessage(path, temporary));
  SetLastError(error);
  return false;
}

// Nothing happens when the key cannot be opened, or the value is missing, not REG_MULTI_SZ or
// under 2 bytes. Otherwise PlanPendingCleanup decides which entries and stale files go. Those
// files are deleted, and the value is rewritten only when the plan changed it, or removed when the
// list became empty.
void CleanPendingRenames(const std::vector<String>& paths, bool installation_run) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return;
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, kPendingValue, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || bytes < 2 ||
      type != REG_MULTI_SZ) {
    RegCloseKey(key);
    return;
  }
  // One char16_t more than the reported size, zero-filled, keeps the data terminated even when the
  // stored value lacks its final null.
  std::vector<char16_t> data(bytes / 2 + 1, 0);
  if (RegQueryValueExW(key, kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &bytes) != ERROR_SUCCESS) {
    RegCloseKey(key);
    return;
  }
  // The second query set `bytes` to what was actually read, so the split uses that length.
  std::vector<String> list = SplitMultiString(data.data(), bytes / 2);
  PendingCleanup plan = PlanPendingCleanup(list, paths, installation_run);
  if (installation_run) LogStringWide(plan.log_text);
  for (const String& stale : plan.stale_files) {
    // The attributes are cleared first so read-only files can be deleted; failures are ignored.
    SetFileAttributesW(W(stale), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(W(stale));
  }
  if (plan.changed) {
    if (plan.list.empty()) {
      RegDeleteValueW(key, kPendingValue);
    } else {
      String joined = JoinMultiString(plan.list);
      RegSetValueExW(key, kPendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(joined.data()),
                     static_cast<DWORD>(joined.size() * sizeof(char16_t)));
    }
  }
  RegCloseKey(key);
}

// Enables SeShutdownPrivilege on the process token, requests a restart that also ends hung
// programs, and then disables the privilege again. ExitWindowsEx's error is saved before the
// second AdjustTokenPrivileges and restored at the end. True means the request was accepted; the
// restart itself follows after the call returns.
bool RestartComputer() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  TOKEN_PRIVILEGES tp = {};
  tp.PrivilegeCount = 1;
  LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &tp.Privileges[0].Luid);
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
  BOOL ok = ExitWindowsEx(EWX_REBOOT | EWX_FORCEIFHUNG, 0x80040002);
  DWORD error = GetLastError();
  tp.Privileges[0].Attributes = 0;
  AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
  CloseHandle(token);
  SetLastError(error);
  return ok != FALSE;
}

}  // namespace bv
