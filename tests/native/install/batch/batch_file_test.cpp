// The batch file as data: the environment lines, the pause lines an unattended run drops,
// the code page and the line ends.
#include <gtest/gtest.h>

#include "install/batch/batch.h"

namespace bv {
namespace {

// Each of the 54 variables gets a distinct value v<index>, so every SET line can be found by its
// position. Index 1 holds a path with a space and an ampersand.
TEST(BatchFile, EnvironmentLinesInOrderQuotedWherePathsAndNamesGo) {
  const auto& lines = BatchVariableLines();
  ASSERT_EQ(lines.size(), 54u);
  std::vector<String> values(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) values[i] = u"v" + FromInt(static_cast<int64_t>(i));
  values[1] = u"C:\\Program Files\\A & B";
  String env = BatchEnvironment(values);
  std::string text = ToUtf8(env);
  // rfind with position 0 tests that the text starts with these lines. Bits is quoted although v2
  // is plain, so the quoting follows the variable, not its value.
  EXPECT_EQ(text.rfind("@echo off\r\nSET Automatic=v0\r\nSET \"InstallDir=C:\\Program Files\\A & B\"\r\n"
                       "SET \"Bits=v2\"\r\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\r\nSET \"AppDataAllDir=v37\"\r\nSET InstallDrive=v38\r\nSET BootDrive=v39\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("\r\nSET OSDescription=v52\r\nSET OSServer=v53\r\n"), std::string::npos);
  // The last 20 characters are the final SET line and its CR LF, so nothing follows the variables.
  EXPECT_EQ(text.substr(text.size() - 20), "\r\nSET OSServer=v53\r\n");
  // Neither %Temp% nor %WinDir%: the interpreter has them.
  EXPECT_EQ(text.find("Temp="), std::string::npos);
  EXPECT_EQ(text.find("WinDir="), std::string::npos);
  // Missing values are empty.
  EXPECT_NE(ToUtf8(BatchEnvironment({})).find("SET \"InstallDir=\"\r\nSET \"Bits=\"\r\n"), std::string::npos);
}

TEST(BatchFile, PauseLinesAreDroppedOnlyWhenThatIsAllTheyHold) {
  struct Case {
    const char* body;
    const char* kept;
  } cases[] = {
      {"pause", ""},
      {"  @ pause  \r\necho after", "echo after\r\n"},
      {"\tPaUsE\t\nx", "x\r\n"},
      {"@pause", ""},
      {"pause > nul", "pause > nul\r\n"},
      {"pause2\r\n", "pause2\r\n"},
      {"@@pause", "@@pause\r\n"},
      {"echo pause", "echo pause\r\n"},
      {"a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd\r\n"},
      {"a\r\n\r\nb", "a\r\n\r\nb\r\n"},
      {"  keep  \r\n", "  keep  \r\n"},
      {"", ""},
  };
  // Per the table, blanks around the word, one leading @ and any letter case still make a bare
  // pause, while @@pause, pause2 and pause > nul are kept. Every kept line ends in CR LF, and an
  // empty body gives empty text.
  for (const Case& c : cases) EXPECT_EQ(StripPauseLines(c.body), c.kept) << c.body;
}

TEST(BatchFile, CodePageLineFollowsTheSystemAndTheText) {
  // UTF-8 is chosen only when the flag is set and the text needs it: ASCII text keeps the 1252
  // line even with the flag. Without the flag, a character outside 1252 becomes '?'.
  EXPECT_EQ(EncodeBatchText(u"echo a", true), "@chcp 1252 >nul\r\necho a");
  EXPECT_EQ(EncodeBatchText(u"echo \u00e4", true), "@chcp 65001 >nul\r\necho \xC3\xA4");
  EXPECT_EQ(EncodeBatchText(u"echo \u00e4", false), "@chcp 1252 >nul\r\necho \xE4");
  EXPECT_EQ(EncodeBatchText(u"echo \u0101", false), "@chcp 1252 >nul\r\necho ?");
  struct Os {
    uint32_t platform, major, minor;
    bool utf8;
  } systems[] = {{2, 6, 0, false}, {2, 6, 1, true}, {2, 10, 0, true}, {2, 5, 1, false}, {1, 4, 90, false}};
  // Per the table, platform 2 at version 6.1 or later takes UTF-8; 6.0, 5.1 and platform 1 do not.
  for (const Os& os : systems)
    EXPECT_EQ(BatchConsoleTakesUtf8(os.platform, os.major, os.minor), os.utf8) << os.major << "." << os.minor;
}

TEST(BatchFile, LineEndsBecomeCrLfWithOneAtTheEnd) {
  EXPECT_EQ(WithCrLfLineEnds("a\nb\rc\r\nd"), "a\r\nb\r\nc\r\nd\r\n");
  EXPECT_EQ(WithCrLfLineEnds("a\r\n"), "a\r\n");
  EXPECT_EQ(WithCrLfLineEnds("a\n\n"), "a\r\n\r\n");
  // Even empty input gets one line end, unlike StripPauseLines.
  EXPECT_EQ(WithCrLfLineEnds(""), "\r\n");
}

TEST(BatchFile, TheWholeFile) {
  String env = u"@echo off\r\nSET \"ProductName=N\u00e4me\"\r\n";
  // The body is code page 1252: byte E9 is e-acute.
  std::string body = "echo \xE9\npause\n";
  // The environment is UTF-16 and the body is in code page 1252. With both flags true the whole
  // file becomes UTF-8 under chcp 65001 and the pause line is gone; with both false it stays 1252
  // and keeps pause.
  EXPECT_EQ(ComposeBatchFile(env, body, true, true),
            "@chcp 65001 >nul\r\n@echo off\r\nSET \"ProductName=N\xC3\xA4me\"\r\necho \xC3\xA9\r\n");
  EXPECT_EQ(ComposeBatchFile(env, body, false, false),
            "@chcp 1252 >nul\r\n@echo off\r\nSET \"ProductName=N\xE4me\"\r\necho \xE9\r\npause\r\n");
}

}  // namespace
}  // namespace bv
