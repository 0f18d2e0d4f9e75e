// The real engine under Wine: command-line errors reach the user in a message box with the
// usage text, the box is answered, and the exit codes are the documented ones.
#include <gtest/gtest.h>

#include "install/run/command_line.h"
#include "payload/container.h"
#include "window_driver.h"

namespace bvtest {
namespace {

String Engine() { return BinDir() + u"\\brevandor-engine.exe"; }

struct Shown {
  String caption;
  String text;
  DWORD exit_code;
};

// Runs the engine with `args`, expects one error box, reads it, presses OK.
Shown RunExpectingBox(const String& args) {
  Process p = StartProcess(Quoted(Engine()) + u" " + args);
  Shown shown{};
  HWND box = WaitForWindow(p, u"#32770");
  EXPECT_NE(box, nullptr) << "no message box for: " << bv::ToUtf8(args);
  if (box) {
    shown.caption = WindowText(box);
    shown.text = StaticTexts(box);
    EXPECT_TRUE(PressButton(box, u"OK"));
  }
  shown.exit_code = WaitExit(p);
  return shown;
}

struct UsageCase {
  const char16_t* args;
  const char16_t* message;
};

class EngineCommandLine : public ::testing::TestWithParam<UsageCase> {};

TEST_P(EngineCommandLine, UsageErrorShowsUsageAndExitsOne) {
  const UsageCase& c = GetParam();
  Shown shown = RunExpectingBox(c.args);
  EXPECT_EQ(bv::ToUtf8(shown.caption), "Error");
  EXPECT_EQ(bv::ToUtf8(shown.text), bv::ToUtf8(bv::UsageText(c.message, u"brevandor-engine.exe")));
  EXPECT_EQ(shown.exit_code, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, EngineCommandLine,
    ::testing::Values(UsageCase{u"/x", u"Illegal command line atom:\r\nx"},
                      UsageCase{u"abc", u"Unexpected command line parameter:\r\nabc"},
                      UsageCase{u"/u", u"Product name required"},
                      UsageCase{u"/silentx", u"Illegal command line atom:\r\nsilentx"},
                      UsageCase{u"/d:C:\\My Folder", u"Unexpected command line parameter:\r\nFolder"},
                      // the 19th atom is examined, a malformed 20th is not
                      UsageCase{u"/a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /u bad", u"Product name required"}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

TEST(EngineCommandLine, NoInstallationDataIsExplainedAndExitsOne) {
  Shown shown = RunExpectingBox(u"");
  EXPECT_EQ(bv::ToUtf8(shown.text), bv::ToUtf8(bv::kNoInstallationDataMessage));
  EXPECT_EQ(shown.exit_code, 1u);
}

TEST(EngineCommandLine, SilentShowsNothing) {
  struct Row {
    const char16_t* args;
    DWORD exit_code;
  } rows[] = {
      {u"/silent", 1},           // no installation data
      {u"-SILENT /x", 1},        // usage error, silently
      {u"/silent /u", 1},        // product name required, silently
      {u"/silent /u:\"Nope\"", 0},  // unknown product: the uninstall run fails, exit 0
      {u"/uNope /silent", 0},
  };
  for (const Row& r : rows) {
    Process p = StartProcess(Quoted(Engine()) + u" " + r.args);
    DWORD code = WaitExit(p, 20000);
    EXPECT_EQ(code, r.exit_code) << bv::ToUtf8(r.args);
  }
}

TEST(EngineCommandLine, SilentRunNeverOpensAWindow) {
  Process p = StartProcess(Quoted(Engine()) + u" /silent /x");
  // Poll the process's windows until it ends: none may appear.
  while (WaitForSingleObject(p.handle, 10) == WAIT_TIMEOUT) EXPECT_TRUE(TopWindows(p.pid).empty());
  EXPECT_EQ(WaitExit(p), 1u);
}

}  // namespace
}  // namespace bvtest
