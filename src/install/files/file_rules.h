// The decisions of the file phase that need no system: version and date comparison, and
// which of the replacement rules lets an archive entry be written over what is on disk.
// The file phase gathers the facts about the target, asks DecideFileReplacement, and
// carries out the decision; a test can check the decision table without a disk.
#pragma once
#include <cstdint>
#include <string>

namespace bv {

// A stored date-time: month 0 means "no date", an hour below 0 means "no time".
struct FileDate {
  int32_t year = 0, month = 0, day = 0, hour = -1, minute = 0, second = 0;
  bool HasDate() const { return month != 0; }
  bool HasTime() const { return hour >= 0; }
  bool Complete() const { return HasDate() && HasTime(); }
};

// <0, 0, >0 as `a` is older than, as old as, or newer than `b`. Times less than
// two seconds apart are equal; a missing date or time orders as the rules say.
int CompareFileDates(const FileDate& a, const FileDate& b);
// "%d/%02d/%02d %02d:%02d:%02d"
std::string FormatFileDate(const FileDate& d);

// <0, 0, >0 as version text `a` is below, equal to or above `b`: numbers compared one by
// one, the longer list greater, then the letter.
int CompareVersions(std::string_view a, std::string_view b);

// True when the text is empty or only spaces, CR, LF and tabs.
bool IsBlank(std::string_view text);

// Replacement rules (flags & 0x1C).
enum class ReplacementRule { kNormal, kNever, kOnlyOverExisting, kOnlyWhereMissing, kNotOverNewer };
ReplacementRule RuleOf(uint32_t flags);

// Kinds whose files and folders the uninstaller deletes (kind 1 only when portable).
bool IsInstallFolderLike(uint32_t kind, bool portable);

struct FileFacts {
  uint32_t kind = 0;
  uint32_t flags = 0;
  FileDate entry_date;
  std::string entry_version;  // the entry's info text (kinds 5 to 8)
  bool target_exists = false;
  bool existing_date_known = false;
  FileDate existing_date;
  std::string existing_version;  // from the version resource; empty when none
};

struct FileDecision {
  bool write = false;
  bool record_existing = false;  // record the existing target for the uninstaller
  // Not written because the product's own file is already there (up to date, or not older
  // than the entry): it stays the installation's, so its folder and its line for the
  // uninstaller are recorded as for a written file (its shortcuts are the earlier
  // installation's, kept with its records). Without this, installing over an earlier
  // installation would leave such files out of the uninstall data.
  bool in_place = false;
  bool log_target_first = true;  // the log line starts with the target path
  std::string log;               // what follows the target path (empty: no line)
};

FileDecision DecideFileReplacement(const FileFacts& facts, bool portable);

}  // namespace bv
