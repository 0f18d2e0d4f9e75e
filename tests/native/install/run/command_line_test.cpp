// The installer's command line, atom by atom.
#include <gtest/gtest.h>

#include "install/run/command_line.h"

namespace bv {
namespace {

// The splitter breaks atoms at blanks, tabs and line ends outside quotes, but it keeps the quote
// marks inside the atom. Within quotes a doubled quote collapses to one: `/n:"Say ""Hi"""` comes
// out as `/n:"Say "Hi""`. A quote in the middle of an atom also opens a quoted stretch, so `x"y
// z"w` stays whole, and a line of blanks gives no atoms.
TEST(CommandLineSplit, QuotesStayInTheAtomAndDoubledQuotesCollapse) {
  EXPECT_EQ(SplitCommandLine(u"setup.exe /d:\"C:\\My Folder\" /a"),
            (std::vector<String>{u"setup.exe", u"/d:\"C:\\My Folder\"", u"/a"}));
  EXPECT_EQ(SplitCommandLine(u"\"C:\\a b\\setup.exe\"\t/n:\"Say \"\"Hi\"\"\"\r\n/x"),
            (std::vector<String>{u"\"C:\\a b\\setup.exe\"", u"/n:\"Say \"Hi\"\"", u"/x"}));
  EXPECT_EQ(SplitCommandLine(u"p /u:x\"y z\"w"), (std::vector<String>{u"p", u"/u:x\"y z\"w"}));
  EXPECT_TRUE(SplitCommandLine(u"   ").empty());
}

// Each row holds the whole line with its program name, whether parsing succeeds, the exact message
// and the options expected afterwards. The options are checked on failure too.
struct Case {
  const char16_t* line;
  bool ok;
  const char16_t* message;
  RunOptions expect;
};

// Applies the lambda to a default RunOptions, so a row names only the fields that differ from the
// defaults. The table's lambdas capture nothing, which lets them convert to this function pointer.
RunOptions Make(void (*f)(RunOptions&)) {
  RunOptions o;
  f(o);
  return o;
}

// Compares field by field, with the strings passed through ToUtf8 so that a failure prints
// readable text. SCOPED_TRACE tags every failure with the line under test, and indices 0 to 2 hold
// /b1 to /b3.
void ExpectSame(const RunOptions& a, const RunOptions& b, const char16_t* line) {
  SCOPED_TRACE(ToUtf8(line));
  EXPECT_EQ(a.automatic, b.automatic);
  EXPECT_EQ(a.silent, b.silent);
  EXPECT_EQ(a.minimised, b.minimised);
  EXPECT_EQ(a.uninstall, b.uninstall);
  EXPECT_EQ(ToUtf8(a.uninstall_name), ToUtf8(b.uninstall_name));
  EXPECT_EQ(ToUtf8(a.install_folder), ToUtf8(b.install_folder));
  EXPECT_EQ(ToUtf8(a.product_name), ToUtf8(b.product_name));
  EXPECT_EQ(ToUtf8(a.launch_command), ToUtf8(b.launch_command));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.batch_additions[i], b.batch_additions[i]) << "batch " << i + 1;
}

class CommandLineParse : public ::testing::TestWithParam<Case> {};

// The options start from their defaults. Because they are compared even when parsing fails, the
// rows also fix what stays set from atoms read before the faulty one.
TEST_P(CommandLineParse, Table) {
  const Case& c = GetParam();
  RunOptions o;
  ParseOutcome r = ParseCommandLine(c.line, o);
  EXPECT_EQ(r.ok, c.ok) << ToUtf8(c.line);
  EXPECT_EQ(ToUtf8(r.message), ToUtf8(c.message)) << ToUtf8(c.line);
  ExpectSame(o, c.expect, c.line);
}

// The rows show the following rules. Switches start with / or -, and keywords are matched whole in
// any case, so "silentx" and "ab" are rejected. The message names the atom without its switch
// character, so "//a" reports "/a". /d: drops quotes only as a pair and then one trailing
// backslash: `"C:\Apps\"` gives C:\Apps. An unquoted blank ends the atom, leaving C:\My set before
// "Folder" fails. /u takes everything after an optional colon, so "/unknown" names "nknown". The
// last lambda names the rows row0, row1 and so on.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineParse,
    ::testing::Values(
        // no arguments: an installation run with defaults
        Case{u"setup.exe", true, u"", {}},
        Case{u"\"C:\\x y\\setup.exe\"", true, u"", {}},
        // switch characters and the exact keywords
        Case{u"setup.exe /a", true, u"", Make([](RunOptions& o) { o.automatic = true; })},
        Case{u"setup.exe -A", true, u"", Make([](RunOptions& o) { o.automatic = true; })},
        Case{u"setup.exe -silent", true, u"", Make([](RunOptions& o) { o.automatic = o.silent = true; })},
        Case{u"setup.exe /SILENT", true, u"", Make([](RunOptions& o) { o.automatic = o.silent = true; })},
        Case{u"setup.exe /min", true, u"", Make([](RunOptions& o) { o.minimised = true; })},
        Case{u"setup.exe /silentx", false, u"Illegal command line atom:\r\nsilentx", {}},
        Case{u"setup.exe /ab", false, u"Illegal command line atom:\r\nab", {}},
        Case{u"setup.exe /x", false, u"Illegal command line atom:\r\nx", {}},
        Case{u"setup.exe abc", false, u"Unexpected command line parameter:\r\nabc", {}},
        Case{u"setup.exe //a", false, u"Illegal command line atom:\r\n/a", {}},
        // /d: quotes off (only as a pair), then one trailing backslash
        Case{u"setup.exe /d:\"C:\\Apps\\\"", true, u"", Make([](RunOptions& o) { o.install_folder = u"C:\\Apps"; })},
        Case{u"setup.exe /D:C:\\Apps\\\\", true, u"", Make([](RunOptions& o) { o.install_folder = u"C:\\Apps\\"; })},
        Case{u"setup.exe /d:\"C:\\Apps", true, u"", Make([](RunOptions& o) { o.install_folder = u"\"C:\\Apps"; })},
        Case{u"setup.exe /d:C:\\My Folder", false, u"Unexpected command line parameter:\r\nFolder",
             Make([](RunOptions& o) { o.install_folder = u"C:\\My"; })},
        // /n:
        Case{u"setup.exe /n:\"Acme Editor\"", true, u"", Make([](RunOptions& o) { o.product_name = u"Acme Editor"; })},
        // /u in all its spellings; a bare /u still parses (the name check comes later)
        Case{u"setup.exe /u:\"Acme Editor\"", true, u"",
             Make([](RunOptions& o) { o.uninstall = true, o.uninstall_name = u"Acme Editor"; })},
        Case{u"setup.exe /uAcme", true, u"", Make([](RunOptions& o) { o.uninstall = true, o.uninstall_name = u"Acme"; })},
        Case{u"setup.exe /u:Acme", true, u"", Make([](RunOptions& o) { o.uninstall = true, o.uninstall_name = u"Acme"; })},
        Case{u"setup.exe /u", true, u"", Make([](RunOptions& o) { o.uninstall = true; })},
        Case{u"setup.exe /unknown", true, u"",
             Make([](RunOptions& o) { o.uninstall = true, o.uninstall_name = u"nknown"; })},
        // /r: backquotes become quotes; the trailing quote goes
        Case{u"setup.exe /r:\"`C:\\Program Files\\Acme\\acme.exe` -first\"", true, u"",
             Make([](RunOptions& o) { o.launch_command = u"\"C:\\Program Files\\Acme\\acme.exe\" -first"; })},
        // /b1../b3: "~~" separates lines
        Case{u"setup.exe /b1:\"echo one~~echo two\"", true, u"",
             Make([](RunOptions& o) { o.batch_additions[0] = "echo one\r\necho two"; })},
        Case{u"setup.exe /B3:\"echo `x`\" /b2:\"caf\u00e9\"", true, u"",
             Make([](RunOptions& o) {
               // /bN fills batch_additions[N-1] whatever the order on the line.
               o.batch_additions[2] = "echo \"x\"";
               // The é is stored as the single byte 0xE9, not as UTF-8, because the batch texts
               // are narrow strings.
               o.batch_additions[1] = "caf\xe9";
             })},
        // at most 19 atoms are examined: a malformed 20th is ignored, a malformed 19th is not
        Case{u"setup.exe /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a bogus", true, u"",
             Make([](RunOptions& o) { o.automatic = true; })},
        Case{u"setup.exe /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a bogus", false,
             u"Unexpected command line parameter:\r\nbogus", Make([](RunOptions& o) { o.automatic = true; })}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

// The text is the message, a blank line, "Usage:", then the file name and the switch list, then
// one help line per switch joined by \r\n, with no final line end.
TEST(UsageText, IsExactWithMessageAndFileName) {
  String text = UsageText(u"Product name required", u"setup.exe");
  EXPECT_EQ(ToUtf8(text),
            "Product name required\r\n\r\nUsage:\r\nsetup.exe [/a] [/b1:\"commands\"] [/b2:\"commands\"] "
            "[/b3:\"commands\"] [/d:\"dir\"] [/n:\"name\"] [/u:\"name\"] [/r:\"program\"] [/silent]\r\n\r\n"
            "/a                  \tAutomatic mode.\r\n/d:\"dir\"        \tOverride installation path.\r\n"
            "/b1:\"commands\"\tAdd commands to the end of the Pre-Installation Batch.\r\n"
            "/b2:\"commands\"\tAdd commands to the end of the Post-Installation Batch.\r\n"
            "/b3:\"commands\"\tAdd commands to the end of the Installation-Exit Batch.\r\n"
            "/n:\"name\"\tOverride product name.\r\n/u:\"name\"\tUninstall product by name.\r\n"
            "/r:\"program\"\tRun the specified program after a successful installation.\r\n"
            "/silent\tDisplay no user interface.");
  // A message that itself holds "%s" is not filled in again.
  EXPECT_EQ(UsageText(u"bad %s", u"x.exe").substr(0, 20), u"bad %s\r\n\r\nUsage:\r\nx.");
}

}  // namespace
}  // namespace bv
