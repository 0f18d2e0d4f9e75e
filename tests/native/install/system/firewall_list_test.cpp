// The firewall text: lines and fields as the builder writes them and the engine reads them,
// the corrupt lines, and the line each exception leaves for the uninstaller.
#include <gtest/gtest.h>

#include "install/records/uninstall_data.h"
#include "install/system/firewall_list.h"

namespace bv {
namespace {

// Fails the calling test when parsing fails, reporting the offending line through bad.
std::vector<FirewallEntry> Parse(const char16_t* text) {
  std::vector<FirewallEntry> entries;
  size_t bad = 0;
  EXPECT_TRUE(ParseFirewallList(text, entries, &bad)) << "bad line " << bad;
  return entries;
}

// Each line reads target;name;protocols;stays. A number from 0 to 65535 is a port, anything else a
// program, so 65536 is a program. Protocols 3 is TCP and UDP, and 2 is UDP. An empty stays field
// is false, and line keeps the raw text without its line end.
TEST(FirewallList, FieldsOfPortAndProgramEntries) {
  auto e = Parse(u"8765;Sharing;3;0\r\n%InstallDir%\\sync.exe;;1;1\r\n65535;;2;\r\n65536;big;1;0\r\n0;zero;1;0\r\n");
  ASSERT_EQ(e.size(), 5u);
  EXPECT_TRUE(e[0].is_port);
  EXPECT_EQ(e[0].port, 8765);
  EXPECT_EQ(e[0].name, u"Sharing");
  EXPECT_EQ(e[0].protocols, kFirewallTcp | kFirewallUdp);
  EXPECT_FALSE(e[0].stays);
  EXPECT_EQ(e[0].line, u"8765;Sharing;3;0");

  EXPECT_FALSE(e[1].is_port);
  EXPECT_EQ(e[1].program, u"%InstallDir%\\sync.exe");
  EXPECT_EQ(e[1].name, u"");
  EXPECT_TRUE(e[1].stays);

  EXPECT_TRUE(e[2].is_port);
  EXPECT_EQ(e[2].port, 65535);
  EXPECT_EQ(e[2].protocols, kFirewallUdp);
  EXPECT_FALSE(e[2].stays);
  // Not a port number: a program of that name.
  EXPECT_FALSE(e[3].is_port);
  EXPECT_EQ(e[3].program, u"65536");
  EXPECT_TRUE(e[4].is_port);
  EXPECT_EQ(e[4].port, 0);
}

// "01" and "10" both count as staying, while "yes", "0" and an empty field do not.
TEST(FirewallList, StaysWhenTheFourthFieldHoldsAOne) {
  const struct {
    const char16_t* field;
    bool stays;
  } rows[] = {{u"1", true}, {u"0", false}, {u"", false}, {u"01", true}, {u"yes", false}, {u"10", true}};
  for (const auto& row : rows) {
    auto e = Parse((u"a.exe;n;0;" + String(row.field)).c_str());
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].stays, row.stays) << ToUtf8(row.field);
  }
}

// CR, LF, CR LF and LF CR each end a line. Empty lines give no entry, and the last line end is
// optional.
TEST(FirewallList, EveryKindOfLineEndSeparatesEntries) {
  const char16_t* texts[] = {u"1;a;1;0\r\n2;b;1;0", u"1;a;1;0\n2;b;1;0\n", u"1;a;1;0\r2;b;1;0\r",
                             u"1;a;1;0\n\r2;b;1;0", u"1;a;1;0\r\n\r\n2;b;1;0\r\n"};
  for (const char16_t* text : texts) {
    auto e = Parse(text);
    ASSERT_EQ(e.size(), 2u) << ToUtf8(text);
    EXPECT_EQ(e[0].port, 1);
    EXPECT_EQ(e[1].port, 2);
    EXPECT_EQ(e[1].name, u"b");
  }
}

// bad receives the 1-based number of the first line without exactly four fields. A fifth, empty
// field after a trailing ";" also fails, and skipped empty lines still count. Empty or blank-only
// text succeeds with no entries.
TEST(FirewallList, ALineWithoutFourFieldsIsNamed) {
  const struct {
    const char16_t* text;
    size_t line;
  } rows[] = {
      {u"8765;a;3", 1},
      {u"8765;a;3;0;", 1},
      {u"8765;a;3;0\r\nprogram.exe", 2},
      {u"8765;a;3;0\r\n\r\n;;", 3},  // the empty line between counts as a line
      {u"8765", 1},
  };
  for (const auto& row : rows) {
    std::vector<FirewallEntry> entries;
    size_t bad = 0;
    EXPECT_FALSE(ParseFirewallList(row.text, entries, &bad)) << ToUtf8(row.text);
    EXPECT_EQ(bad, row.line) << ToUtf8(row.text);
  }
  std::vector<FirewallEntry> none;
  EXPECT_TRUE(ParseFirewallList(u"", none));
  EXPECT_TRUE(ParseFirewallList(u"\r\n  \r\n", none));
  EXPECT_TRUE(none.empty());
}

// The record line is UTF-8. Program entries gain a leading "|" and ports do not, and the line
// survives a compose and parse round trip of the uninstall data.
TEST(FirewallList, RecordLineIsReadBackByTheUninstallDataReader) {
  auto e = Parse(u"%InstallDir%\\S\u00fcd.exe;S\u00fcd sync;1;0\r\n8765;;3;0\r\n");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(FirewallRecordLine(e[0]), "|%InstallDir%\\S\xc3\xbc" "d.exe;S\xc3\xbc" "d sync;1;0");
  EXPECT_EQ(FirewallRecordLine(e[1]), "8765;;3;0");

  UninstallData data;
  data.firewall_lines = {FirewallRecordLine(e[0]), FirewallRecordLine(e[1])};
  UninstallData back = ParseUninstallData(ComposeUninstallData("", data));
  EXPECT_EQ(back.firewall_lines, data.firewall_lines);
}

}  // namespace
}  // namespace bv
