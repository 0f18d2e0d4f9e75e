// The file writer: writes a file with a few retries, and when the target stays locked,
// puts the new content into a temporary file beside it that the system moves over the
// target at the next restart. Also the system's list of pending renames, temporary files
// and the restart.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/string.h"
#include "core/text_forms.h"
#include "payload/file_content.h"

namespace bv {

// The date and time to give a written file: 100-nanosecond intervals since 1601-01-01
// (UTC), as Windows counts them.
struct FileTimestamp {
  uint64_t ticks = 0;
};
constexpr uint32_t kNoAttributes = 0xFFFFFFFF;  // leave the attributes as written

// A local date and time as a file timestamp; false when it is not a valid date.
bool LocalTimeToTimestamp(const DateTime& local, FileTimestamp& out);

// Writes `size` bytes to `target` (8-bit path form). True only when the file was written
// directly (and, with verification on, reads back the same). Otherwise false, with the
// failure in `error_text`, or, when the target was locked and replacement is allowed, a
// replacement registered for the next restart: `*replacement_pending` (may be null) is then
// true, the install log tells about it and a restart is marked as required. `date` may be
// null. A negative size is corrupt installation data and ends the run.
bool WriteFileWithReplace(std::string_view target, const void* data, int64_t size, const FileTimestamp* date,
                          String& error_text, uint32_t attributes, bool allow_replacement, bool* replacement_pending);
// The same for content taken in pieces. When the content breaks off or turns out damaged,
// the file begun with it is deleted and false comes back at once, without a retry, a
// replacement or an error text: the content's owner reports why.
bool WriteFileWithReplace(std::string_view target, FileContent& content, const FileTimestamp* date,
                          String& error_text, uint32_t attributes, bool allow_replacement, bool* replacement_pending);

// Registers `source` to replace `target` at the next restart. On success the last-error
// value is 170 (busy: the change is pending).
bool ScheduleReplaceAtRestart(const String& source, const String& target);
// Registers `path` for deletion at the next restart; last-error 170 on success.
bool ScheduleDeleteAtRestart(const String& path);

// Creates a new, empty file "VAD<hex>.<extension>" in `folder` (the user's temporary
// folder when empty) and returns its path; empty on failure.
String CreateTemporaryFile(const String& folder = {}, const String& extension = {});

// Removes from the system's pending renames every operation that would later destroy a
// file in `paths`: pending deletions of them, and pending moves onto them (whose stale
// source files are deleted). An installation run logs what it removed.
void CleanPendingRenames(const std::vector<String>& paths, bool installation_run);

// Restarts the computer (reboot, force if hung; reason: planned, application,
// installation). True when the system accepted.
bool RestartComputer();

// --- portable parts --------------------------------------------------------------------
// "VAD" + the low 16 bits of `number` in hex + "." + extension: "%4X" (space-padded) with
// an extension of the caller, "%04X" with the default extension "tmp".
String TemporaryFileName(uint64_t number, StringView extension);

// The comparison form of a path in the pending list: leading "\", "?" and "!" removed,
// upper-cased.
String PendingPathKey(StringView path);

// The decisions about the pending list, as data.
struct PendingCleanup {
  std::vector<String> list;         // the list to write back (pairs, no odd tail)
  bool changed = false;             // write it back
  String log_text;                  // for the install log (installation run only)
  std::vector<String> stale_files;  // sources of removed moves, to be deleted
};
PendingCleanup PlanPendingCleanup(const std::vector<String>& list, const std::vector<String>& paths,
                                  bool installation_run);

// REG_MULTI_SZ data (UTF-16 units) to strings and back. Empty strings inside are kept;
// the final terminator is not a string.
std::vector<String> SplitMultiString(const char16_t* data, size_t units);
String JoinMultiString(const std::vector<String>& strings);

// Messages of the writer.
String ReplacementRegisteredMessage(StringView target, StringView temporary);
String NoTemporaryFileMessage(StringView target, StringView system_text);
String ScheduleFailedMessage(StringView target, StringView temporary, StringView system_text);
String DriveNotPresentLine(char16_t drive_letter);

}  // namespace bv
