/*
 * Decides, without touching the disk, whether an archive entry may be written over its target.
 * RuleOf maps flag bits to a rule. DecideFileReplacement applies that rule to the gathered
 * FileFacts, then, for an existing target, runs the kind's date or version test, built on the
 * three-way CompareFileDates and CompareVersions. It returns whether to write and whether to
 * record the file, plus the log text.
 */
#include "install/files/file_rules.h"

#include <vector>

#include "core/text_format.h"
#include "payload/archive_record.h"

namespace bv {

int CompareFileDates(const FileDate& a, const FileDate& b) {
  // A value with a date orders before one without: the undated one counts as the newer.
  if (a.HasDate() != b.HasDate()) return a.HasDate() ? -1 : 1;
  // Dates are compared only when both have one; when neither does, only the times decide.
  if (a.HasDate()) {
    if (a.year != b.year) return a.year < b.year ? -1 : 1;
    if (a.month != b.month) return a.month < b.month ? -1 : 1;
    if (a.day != b.day) return a.day < b.day ? -1 : 1;
  }
  if (!a.HasTime() || !b.HasTime()) {
    if (!a.HasTime() && !b.HasTime()) return 0;
    return a.HasTime() ? -1 : 1;  // the one without a time is the greater
  }
  long long diff = (a.hour - b.hour) * 3600LL + (a.minute - b.minute) * 60LL + (a.second - b.second);
  // Times under two seconds apart are equal: 10:00:00 against 10:00:01 gives 0, and against
  // 10:00:02 gives -1.
  if (diff > -2 && diff < 2) return 0;
  return diff < 0 ? -1 : 1;
}

std::string FormatFileDate(const FileDate& d) {
  return Format8("%d/%02d/%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute, d.second);
}

namespace {
struct ParsedVersion {
  std::vector<long long> numbers;
  int letter = 0;
};

// "1.2b" parses to numbers [1, 2] and letter 'b', and ".5" to [0, 5]; only the last letter seen is
// kept, and other characters are ignored.
ParsedVersion ParseVersion(std::string_view text) {
  ParsedVersion v;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      long long n = 0;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (n < 1000000000000LL) n = n * 10 + (text[i] - '0');
        ++i;
      }
      v.numbers.push_back(n);
      continue;
    }
    if (c == '.') {
      if (v.numbers.empty()) v.numbers.push_back(0);
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      v.letter = static_cast<unsigned char>(c);
    }
    ++i;
  }
  return v;
}
}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
  ParsedVersion va = ParseVersion(a), vb = ParseVersion(b);
  size_t n = std::min(va.numbers.size(), vb.numbers.size());
  for (size_t i = 0; i < n; ++i)
    if (va.numbers[i] != vb.numbers[i]) return va.numbers[i] < vb.numbers[i] ? -1 : 1;
  // With equal common numbers, the longer list wins: "1.2" is below "1.2.0". Then the letter
  // decides: "1.2a" is below "1.2b".
  if (va.numbers.size() != vb.numbers.size()) return va.numbers.size() < vb.numbers.size() ? -1 : 1;
  if (va.letter != vb.letter) return va.letter < vb.letter ? -1 : 1;
  return 0;
}

bool IsBlank(std::string_view text) {
  for (char c : text)
    if (c != ' ' && c != '\r' && c != '\n' && c != '\t') return false;
  return true;
}

ReplacementRule RuleOf(uint32_t flags) {
  // Flag bits 0x04, 0x08 and 0x10 select the rule; 0x18 and 0x1C fall to kNormal.
  switch (flags & 0x1C) {
    case 0x04:
    case 0x14: return ReplacementRule::kNever;
    case 0x08: return ReplacementRule::kOnlyOverExisting;
    case 0x0C: return ReplacementRule::kOnlyWhereMissing;
    case 0x10: return ReplacementRule::kNotOverNewer;
    default: return ReplacementRule::kNormal;
  }
}

bool IsInstallFolderLike(uint32_t kind, bool portable) {
  return kind == kKindShared ? portable : IsInstallFolderKind(kind);
}

FileDecision DecideFileReplacement(const FileFacts& f, bool portable) {
  FileDecision d;
  const bool permanent = (f.flags & 0x20) != 0;
  const bool records = IsInstallFolderLike(f.kind, portable) && !permanent;
  switch (RuleOf(f.flags)) {
    case ReplacementRule::kNever:
      return d;  // passed over without a line
    case ReplacementRule::kOnlyOverExisting:
      if (!f.target_exists) {
        d.log = " was not installed because it does not already exist.\r\n";
        return d;
      }
      break;
    case ReplacementRule::kOnlyWhereMissing:
      if (f.target_exists) {
        // The existing file is recorded only for kinds that the uninstaller owns, and never for a
        // permanent entry.
        d.record_existing = records;
        d.log = " was not installed because it already exists.\r\n";
        return d;
      }
      break;
    case ReplacementRule::kNotOverNewer:
      // The entry is skipped only when both dates are complete and CompareFileDates finds the
      // existing file newer, so a one-second gap does not count.
      if (f.target_exists && f.existing_date_known && f.existing_date.Complete() && f.entry_date.Complete() &&
          CompareFileDates(f.existing_date, f.entry_date) > 0) {
        d.record_existing = records;
        d.log = " was not installed because the existing file is newer.\r\n";
        return d;
      }
      break;
    case ReplacementRule::kNormal:
      break;
  }

  d.write = true;
  if (!f.target_exists) return d;
  if (f.kind == 0) {
    // A kind 0 file is replaced unless the entry's date is complete and the existing file's date
    // is known and not older; equal within two seconds counts as up to date.
    bool out_of_date = !f.entry_date.Complete() || !f.existing_date_known ||
                       CompareFileDates(f.existing_date, f.entry_date) < 0;
    if (!out_of_date) {
      d.write = false;
      d.in_place = records;
      d.log = " is up to date.\r\n";
      return d;
    }
    d.log = " is out of date and will be replaced.\r\n";
    return d;
  }
  if (f.kind >= 5 && f.kind <= 8) {
    std::string reason;
    // Versions are compared only when both are non-blank; an equal or lower entry version keeps
    // the existing file.
    if (!IsBlank(f.entry_version) && !IsBlank(f.existing_version)) {
      if (CompareVersions(f.entry_version, f.existing_version) <= 0) {
        d.write = false;
        d.in_place = records;
        d.log = " was not installed because its version (" + f.entry_version + ") is not newer than " +
                f.existing_version + "\r\n";
        return d;
      }
      reason = "its version (" + f.entry_version + ") is newer than " + f.existing_version;
    }
    if (f.existing_date_known) {
      if (CompareFileDates(f.entry_date, f.existing_date) <= 0) {
        d.write = false;
        d.in_place = records;
        d.log = " was not installed because its date (" + FormatFileDate(f.entry_date) + ") is not newer than " +
                FormatFileDate(f.existing_date) + ".\r\n";
        return d;
      }
      if (!reason.empty()) reason += " and ";
      reason += "its date (" + FormatFileDate(f.entry_date) + ") is newer than " + FormatFileDate(f.existing_date);
    }
    // Entry version 2.1 over 2.0, with a newer date, gives " needs replacement because its version
    // (2.1) is newer than 2.0 and its date (...) is newer than ...".
    d.log = reason.empty() ? " is out of date and will be replaced.\r\n" : " needs replacement because " + reason + "\r\n";
  }
  return d;
}

}  // namespace bv
