// Shared-file entries: suffixes, paths and the shared-files record.
#include <gtest/gtest.h>

#include "install/files/shared_files.h"

namespace bv {
namespace {

// The cases show kind 1 gets no suffix (0) unless permanent, when it gets a space; kind 7 gets '^'
// only when not permanent; kind 6 gets a space and kind 8 gets '\xA9'.
TEST(SharedFileEntries, SuffixByKindAndPermanence) {
  EXPECT_EQ(SharedFileSuffix(1, false), 0);
  EXPECT_EQ(SharedFileSuffix(1, true), ' ');
  EXPECT_EQ(SharedFileSuffix(6, false), ' ');
  EXPECT_EQ(SharedFileSuffix(7, false), '^');
  EXPECT_EQ(SharedFileSuffix(7, true), ' ');
  EXPECT_EQ(SharedFileSuffix(8, false), '\xA9');
}

// Each kind of suffix is stripped at most once, so "a.dll  " keeps one of its two trailing spaces;
// an empty path stays empty.
TEST(SharedFileEntries, PathLosesOneSuffixOfEachKindInOrder) {
  EXPECT_EQ(SharedEntryPath("C:\\a.dll^"), "C:\\a.dll");
  EXPECT_EQ(SharedEntryPath("C:\\a.dll "), "C:\\a.dll");
  EXPECT_EQ(SharedEntryPath("C:\\a.tlb\xA9"), "C:\\a.tlb");
  EXPECT_EQ(SharedEntryPath("C:\\a.dll  "), "C:\\a.dll ");
  EXPECT_EQ(SharedEntryPath(""), "");
}

// Entries are stored quoted and joined by ';', so a lookup matches only a whole quoted entry and a
// bare substring such as "a.dll" does not count.
TEST(SharedFileEntries, RecordMatchesWholeQuotedEntries) {
  std::string record;
  SharedRecordAppend(record, "C:\\a.dll");
  SharedRecordAppend(record, "C:\\b.ocx^");
  EXPECT_EQ(record, "\"C:\\a.dll\";\"C:\\b.ocx^\"");
  EXPECT_TRUE(SharedRecordContains(record, "C:\\b.ocx^"));
  // The same path with another suffix is another entry.
  EXPECT_FALSE(SharedRecordContains(record, "C:\\b.ocx"));
  EXPECT_FALSE(SharedRecordContains(record, "a.dll"));
}

}  // namespace
}  // namespace bv
