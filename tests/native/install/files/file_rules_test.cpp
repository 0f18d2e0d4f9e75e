// Version and date comparison and the replacement decisions of the file phase.
#include <gtest/gtest.h>

#include "install/files/file_rules.h"

namespace bv {
namespace {

TEST(VersionCompare, Table) {
  struct Row {
    const char* a;
    const char* b;
    int sign;
  } rows[] = {
      // number by number; the longer list is greater
      {"2.1.0", "2.1", 1}, {"2.1", "2.1.0", -1}, {"1.10", "1.9", 1}, {"1.0", "1.0", 0},
      // a comma from a version resource is a separator like a point; spaces are skipped
      {"1.2.0.0", "1, 2, 0, 0", 0},
      // letters decide only when the numbers are equal; a later letter replaces an earlier one
      {"1.2b", "1.2a", 1}, {"1.2a", "1.2b", -1}, {"1.2ab", "1.2b", 0}, {"1.3a", "1.2z", 1}, {"1.2", "1.2a", -1},
      // a leading point adds a 0 first
      {".5", "0.5", 0}, {"..5", "0.5", 0},
      // text without numbers
      {"", "", 0}, {"beta", "", 1}, {"", "0", -1},
      // huge numbers do not overflow
      {"99999999999999999999", "1", 1},
  };
  for (const Row& r : rows) {
    int got = CompareVersions(r.a, r.b);
    // Reduces the result to -1, 0 or 1, since only its sign is part of what is checked.
    EXPECT_EQ((got > 0) - (got < 0), r.sign) << r.a << " vs " << r.b;
  }
}

// Builds a FileDate with a default time of noon. An hour of -1, as no_time and the "no entry time"
// row use, marks a date without a time.
FileDate D(int y, int mo, int d, int h = 12, int mi = 0, int s = 0) { return FileDate{y, mo, d, h, mi, s}; }

TEST(DateCompare, Table) {
  // A value-initialized FileDate counts as no date, and it compares greater than any real date.
  FileDate no_date{};
  FileDate no_time = D(2024, 3, 5, -1);
  struct Row {
    FileDate a, b;
    int sign;
    const char* what;
  } rows[] = {
      {D(2024, 3, 5, 7, 4, 9), D(2024, 3, 5, 7, 4, 10), 0, "1 s apart is equal"},
      {D(2024, 3, 5, 7, 4, 9), D(2024, 3, 5, 7, 4, 11), -1, "2 s apart differ"},
      {D(2024, 3, 5, 7, 4, 11), D(2024, 3, 5, 7, 4, 9), 1, "2 s apart differ (other way)"},
      {D(2024, 3, 6, 0), D(2024, 3, 5, 23, 59, 59), 1, "the day decides before the time"},
      {D(2023, 12, 31), D(2024, 1, 1), -1, "the year decides first"},
      {no_date, D(2024, 1, 1), 1, "no date is greater than a date"},
      {D(2024, 1, 1), no_date, -1, "a date is smaller than no date"},
      {no_date, no_date, 0, "neither has a date"},
      {no_time, D(2024, 3, 5, 1), 1, "same day, no time is greater"},
      {D(2024, 3, 5, 1), no_time, -1, "same day, the other without time"},
      {no_time, no_time, 0, "same day, neither has a time"},
  };
  // Times within one second count as equal, and two seconds apart they differ. The year, then the
  // day, decide before the time, and on the same day a missing time counts as greater.
  for (const Row& r : rows) {
    int got = CompareFileDates(r.a, r.b);
    EXPECT_EQ((got > 0) - (got < 0), r.sign) << r.what;
  }
  // Every field is zero-padded to a fixed width, the same form the replacement log messages quote.
  EXPECT_EQ(FormatFileDate(D(2024, 3, 5, 7, 4, 9)), "2024/03/05 07:04:09");
}

// One row of the replacement table: the facts and the portable flag go in, and the expected write,
// record_existing and log text come out.
struct DecisionCase {
  const char* what;
  FileFacts facts;
  bool portable;
  bool write;
  bool record_existing;
  const char* log;
};

// The defaults give a present file whose entry and existing dates are both 2024-01-01 at noon, so
// a plain kind 0 file is up to date. The fourth argument is the entry date and the sixth the
// existing date.
FileFacts Facts(uint32_t kind, uint32_t flags, bool exists, FileDate entry = D(2024, 1, 1), bool known = true,
                FileDate existing = D(2024, 1, 1), const char* ev = "", const char* xv = "") {
  FileFacts f;
  f.kind = kind;
  f.flags = flags;
  f.target_exists = exists;
  f.entry_date = entry;
  // A missing target never has a known date, whatever known says.
  f.existing_date_known = exists && known;
  f.existing_date = existing;
  f.entry_version = ev;
  f.existing_version = xv;
  return f;
}

class FileDecisionTable : public ::testing::TestWithParam<DecisionCase> {};

// Per the rows, kinds 5 to 8 work as follows. A version that is not newer stops the write before
// any date check, and an existing version of only blanks skips to the date. A newer version with
// an unreadable existing date is written on the version alone; otherwise a newer version still
// needs a newer date.
TEST_P(FileDecisionTable, Decides) {
  const DecisionCase& c = GetParam();
  FileDecision d = DecideFileReplacement(c.facts, c.portable);
  EXPECT_EQ(d.write, c.write) << c.what;
  EXPECT_EQ(d.record_existing, c.record_existing) << c.what;
  // An empty expected log means the decision writes no message.
  EXPECT_EQ(d.log, c.log) << c.what;
}

// Per the rows, the values 0x04 to 0x1C act as one rule, not as separate bits: 0x14 never
// installs, like 0x04, while 0x18 and 0x1C decide as if no rule were set. Adding 0x20 stops an
// existing file from being recorded, as kind 6 does here, but kind 1 under the portable flag is
// still recorded. Without a rule, kind 0 compares dates with the one-second tolerance, and kinds 1
// and 9 are written over anything.
INSTANTIATE_TEST_SUITE_P(
    Rules, FileDecisionTable,
    ::testing::Values(
        // nothing on disk: written silently
        DecisionCase{"kind 0, new", Facts(0, 0, false), false, true, false, ""},
        // kind 0 default check by date
        DecisionCase{"kind 0, same date", Facts(0, 0, true), false, false, false, " is up to date.\r\n"},
        DecisionCase{"kind 0, existing 1 s older", Facts(0, 0, true, D(2024, 1, 1, 12, 0, 1)), false, false, false,
                     " is up to date.\r\n"},
        DecisionCase{"kind 0, existing older", Facts(0, 0, true, D(2024, 1, 2)), false, true, false,
                     " is out of date and will be replaced.\r\n"},
        DecisionCase{"kind 0, existing newer", Facts(0, 0, true, D(2023, 1, 2)), false, false, false,
                     " is up to date.\r\n"},
        DecisionCase{"kind 0, entry without date", Facts(0, 0, true, FileDate{}), false, true, false,
                     " is out of date and will be replaced.\r\n"},
        DecisionCase{"kind 0, unreadable existing date", Facts(0, 0, true, D(2024, 1, 1), false), false, true, false,
                     " is out of date and will be replaced.\r\n"},
        // never install
        DecisionCase{"rule 0x04", Facts(0, 0x04, false), false, false, false, ""},
        DecisionCase{"rule 0x14", Facts(9, 0x14, true), false, false, false, ""},
        // only over an existing file
        DecisionCase{"rule 0x08, missing", Facts(9, 0x08, false), false, false, false,
                     " was not installed because it does not already exist.\r\n"},
        DecisionCase{"rule 0x08, present", Facts(9, 0x08, true), false, true, false, ""},
        // only where no file exists; the existing file is still recorded unless permanent
        DecisionCase{"rule 0x0C, present", Facts(9, 0x0C, true), false, false, true,
                     " was not installed because it already exists.\r\n"},
        DecisionCase{"rule 0x0C, present, permanent", Facts(9, 0x0C | 0x20, true), false, false, false,
                     " was not installed because it already exists.\r\n"},
        DecisionCase{"rule 0x0C, present, kind 6", Facts(6, 0x0C, true), false, false, false,
                     " was not installed because it already exists.\r\n"},
        DecisionCase{"rule 0x0C, kind 1 portable", Facts(1, 0x0C, true), true, false, true,
                     " was not installed because it already exists.\r\n"},
        DecisionCase{"rule 0x0C, missing", Facts(9, 0x0C, false), false, true, false, ""},
        // not over a newer file
        DecisionCase{"rule 0x10, existing newer", Facts(9, 0x10, true, D(2024, 1, 1), true, D(2024, 2, 1)), false,
                     false, true, " was not installed because the existing file is newer.\r\n"},
        DecisionCase{"rule 0x10, existing older", Facts(9, 0x10, true, D(2024, 2, 1), true, D(2024, 1, 1)), false,
                     true, false, ""},
        DecisionCase{"rule 0x10, no entry time", Facts(9, 0x10, true, D(2024, 1, 1, -1), true, D(2024, 2, 1)),
                     false, true, false, ""},
        // rules 0x18 and 0x1C are normal
        DecisionCase{"rule 0x18, kind 0 same date", Facts(0, 0x18, true), false, false, false, " is up to date.\r\n"},
        // kinds 5..8: version first, then date
        DecisionCase{"kind 6, same version newer date",
                     Facts(6, 0, true, D(2024, 2, 1), true, D(2024, 1, 1), "1.2.0.0", "1.2.0.0"), false, false,
                     false, " was not installed because its version (1.2.0.0) is not newer than 1.2.0.0\r\n"},
        DecisionCase{"kind 7, newer version and date",
                     Facts(7, 0, true, D(2024, 2, 1, 8, 0, 0), true, D(2024, 1, 1, 9, 30, 5), "2.1.0", "2.1"), false,
                     true, false,
                     " needs replacement because its version (2.1.0) is newer than 2.1 and its date (2024/02/01 "
                     "08:00:00) is newer than 2024/01/01 09:30:05\r\n"},
        DecisionCase{"kind 8, newer version older date",
                     Facts(8, 0, true, D(2024, 1, 1), true, D(2024, 2, 1), "3", "2"), false, false, false,
                     " was not installed because its date (2024/01/01 12:00:00) is not newer than 2024/02/01 "
                     "12:00:00.\r\n"},
        DecisionCase{"kind 5, no versions, newer date", Facts(5, 0, true, D(2024, 2, 1), true, D(2024, 1, 1)), false,
                     true, false,
                     " needs replacement because its date (2024/02/01 12:00:00) is newer than 2024/01/01 12:00:00\r\n"},
        DecisionCase{"kind 6, blank existing version, unreadable date",
                     Facts(6, 0, true, D(2024, 1, 1), false, D(2024, 1, 1), "1.0", " \t"), false, true, false,
                     " is out of date and will be replaced.\r\n"},
        DecisionCase{"kind 6, newer version, unreadable date",
                     Facts(6, 0, true, D(2024, 1, 1), false, D(2024, 1, 1), "1.1", "1.0"), false, true, false,
                     " needs replacement because its version (1.1) is newer than 1.0\r\n"},
        // kinds without a default check are written over anything
        DecisionCase{"kind 9 over newer", Facts(9, 0, true, D(2020, 1, 1), true, D(2024, 1, 1)), false, true, false,
                     ""},
        DecisionCase{"kind 1 over newer", Facts(1, 0, true, D(2020, 1, 1), true, D(2024, 1, 1)), false, true, false,
                     ""}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

// A file of the product that is already in place is not written, but it stays the
// installation's own: installing over an earlier installation must still list it for the
// uninstaller (and make its folders and shortcuts), or the uninstaller leaves it behind.
TEST(FileDecision, FilesAlreadyInPlaceStayTheInstallations) {
  struct Case {
    const char* what;
    FileFacts facts;
    bool in_place;
  };
  // Up-to-date kind 0 files, and kind 5 files not newer by version or date, are in place. A
  // permanent file, a kind 6 file, a file that is written or recorded as existing, and a new file
  // are not.
  const Case cases[] = {
      {"kind 0 up to date", Facts(0, 0, true), true},
      {"kind 0 existing newer", Facts(0, 0, true, D(2023, 1, 2)), true},
      {"kind 5 version not newer", Facts(5, 0, true, D(2024, 1, 1), true, D(2024, 1, 1), "1.0", "1.0"), true},
      {"kind 5 date not newer", Facts(5, 0, true, D(2024, 1, 1), true, D(2024, 2, 1)), true},
      {"kind 0 permanent", Facts(0, 0x20, true), false},
      {"kind 6 system file not newer", Facts(6, 0, true, D(2024, 1, 1), true, D(2024, 1, 1), "1.0", "1.0"), false},
      {"kind 0 out of date (written)", Facts(0, 0, true, D(2024, 1, 2)), false},
      {"rule 0x0C present (recorded as existing)", Facts(9, 0x0C, true), false},
      {"kind 0 new", Facts(0, 0, false), false},
  };
  for (const Case& c : cases) {
    // Every case here is decided without the portable flag.
    FileDecision d = DecideFileReplacement(c.facts, false);
    EXPECT_EQ(d.in_place, c.in_place) << c.what;
    // In these cases, in_place never comes together with write or record_existing.
    if (d.in_place) {
      EXPECT_FALSE(d.write) << c.what;
      EXPECT_FALSE(d.record_existing) << c.what;  // recorded once, as a written file is
    }
  }
}

}  // namespace
}  // namespace bv
