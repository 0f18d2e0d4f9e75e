// Real installers under Wine, damaged at one place each: the engine shows the corrupt error
// with its number (or the version mismatch), in a box that is answered, and exits with 1;
// silently it shows nothing and still exits with 1.
#include <gtest/gtest.h>

#include "../fixtures/container_fixtures.h"
#include "payload/container.h"
#include "window_driver.h"

namespace bvtest {
namespace {

String Fixture(const char* name) {
  return BuildDir() + u"\\fixtures\\container\\" + bv::FromUtf8(name);
}

String ExpectedMessage(const bvfixtures::DamagedInstaller& d) {
  if (d.corrupt_number == bvfixtures::kVersionMismatch) return bv::VersionMismatchMessage("44.0");
  return bv::CorruptMessage(d.corrupt_number, u"");
}

class PayloadContainer : public ::testing::TestWithParam<bvfixtures::DamagedInstaller> {};

TEST_P(PayloadContainer, DamagedInstallerSaysWhyAndExitsOne) {
  const bvfixtures::DamagedInstaller& d = GetParam();
  Process p = StartProcess(Quoted(Fixture(d.file)));
  HWND box = WaitForWindow(p, u"#32770");
  ASSERT_NE(box, nullptr) << d.file;
  EXPECT_EQ(bv::ToUtf8(WindowText(box)), "Error");
  EXPECT_EQ(bv::ToUtf8(StaticTexts(box)), bv::ToUtf8(ExpectedMessage(d))) << d.file;
  EXPECT_TRUE(PressButton(box, u"OK"));
  EXPECT_EQ(WaitExit(p), 1u) << d.file;
}

TEST_P(PayloadContainer, SilentlyNoWindowAndExitOne) {
  const bvfixtures::DamagedInstaller& d = GetParam();
  Process p = StartProcess(Quoted(Fixture(d.file)) + u" /silent");
  DWORD start = GetTickCount();
  while (WaitForSingleObject(p.handle, 10) == WAIT_TIMEOUT && GetTickCount() - start < 20000)
    EXPECT_TRUE(TopWindows(p.pid).empty()) << d.file;
  EXPECT_EQ(WaitExit(p), 1u) << d.file;
}

INSTANTIATE_TEST_SUITE_P(Damage, PayloadContainer, ::testing::ValuesIn(bvfixtures::kDamagedInstallers),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

TEST(PayloadContainerSound, BothScramblingMethodsOpenSilently) {
  for (const char* file : bvfixtures::kSoundInstallers) {
    Process p = StartProcess(Quoted(Fixture(file)) + u" /silent");
    EXPECT_EQ(WaitExit(p), 1u) << file;
  }
}

}  // namespace
}  // namespace bvtest
