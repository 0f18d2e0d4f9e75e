// Real installers under Wine whose settings break one limit each: the engine reads the
// settings, shows the corrupt error with that check's number (read from its window), and
// exits with 1; silently it shows nothing and still exits with 1. A sound installer reads
// its settings to the end without a message.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "../fixtures/settings_fixtures.h"
#include "window_driver.h"

namespace bvtest {
namespace {

String Fixture(const std::string& name) { return BuildDir() + u"\\fixtures\\settings\\" + bv::FromUtf8(name); }

// The message the generator computed for this installer.
std::string Expected(const bvfixtures::RefusedSettings& r) {
  std::string file = r.file;
  String path = Fixture(file.substr(0, file.size() - 4) + ".expected");
  std::ifstream in(bv::ToUtf8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class InstallSettingsRefused : public ::testing::TestWithParam<bvfixtures::RefusedSettings> {};

TEST_P(InstallSettingsRefused, ShowsItsCorruptNumberAndExitsOne) {
  const bvfixtures::RefusedSettings& r = GetParam();
  std::string expected = Expected(r);
  ASSERT_NE(expected.find("Error code: " + std::to_string(r.corrupt_number)), std::string::npos) << expected;
  Process p = StartProcess(Quoted(Fixture(r.file)));
  HWND box = WaitForWindow(p, u"#32770");
  ASSERT_NE(box, nullptr) << r.file;
  EXPECT_EQ(bv::ToUtf8(WindowText(box)), "Error");
  EXPECT_EQ(bv::ToUtf8(StaticTexts(box)), expected) << r.file;
  EXPECT_TRUE(PressButton(box, u"OK"));
  EXPECT_EQ(WaitExit(p), 1u) << r.file;
}

TEST_P(InstallSettingsRefused, SilentlyNoWindowAndExitOne) {
  const bvfixtures::RefusedSettings& r = GetParam();
  Process p = StartProcess(Quoted(Fixture(r.file)) + u" /silent");
  DWORD start = GetTickCount();
  while (WaitForSingleObject(p.handle, 10) == WAIT_TIMEOUT && GetTickCount() - start < 20000)
    EXPECT_TRUE(TopWindows(p.pid).empty()) << r.file;
  EXPECT_EQ(WaitExit(p), 1u) << r.file;
}

INSTANTIATE_TEST_SUITE_P(Limits, InstallSettingsRefused, ::testing::ValuesIn(bvfixtures::kRefusedSettings),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

TEST(InstallSettingsSound, ReadsToTheEndWithoutAnError) {
  // Silent: nothing at all is shown.
  Process silent = StartProcess(Quoted(Fixture(bvfixtures::kSoundSettingsInstaller)) + u" /silent");
  DWORD start = GetTickCount();
  while (WaitForSingleObject(silent.handle, 10) == WAIT_TIMEOUT && GetTickCount() - start < 20000)
    EXPECT_TRUE(TopWindows(silent.pid).empty());
  EXPECT_EQ(WaitExit(silent), 1u);
  // Automatic: the run may end with its final message, but never with an error.
  std::vector<String> boxes;
  EXPECT_EQ(RunAnsweringBoxes(Quoted(Fixture(bvfixtures::kSoundSettingsInstaller)) + u" /a", &boxes), 1u);
  for (const String& b : boxes) EXPECT_NE(b.rfind(u"Error: ", 0), 0u) << bv::ToUtf8(b);
}

}  // namespace
}  // namespace bvtest
