// Real installers under Wine, damaged at one place each: the engine shows the corrupt error
// with its number (or the version mismatch), in a box that is answered, and exits with 1;
// silently it shows nothing and still exits with 1.
#include <gtest/gtest.h>

#include <cstdio>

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
  return bv::CorruptMessage(d.corrupt_number, bv::FromUtf8(d.localized));
}

class PayloadContainer : public ::testing::TestWithParam<bvfixtures::DamagedInstaller> {};

TEST_P(PayloadContainer, DamagedInstallerSaysWhyAndExitsOne) {
  const bvfixtures::DamagedInstaller& d = GetParam();
  Process p = StartProcess(Quoted(Fixture(d.file)));
  HWND box = WaitForWindow(p, u"#32770");
  ASSERT_NE(box, nullptr) << d.file;
  EXPECT_EQ(bv::ToUtf8(WindowText(box)), d.caption);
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

// Polls the process's windows until it ends; true when none ever appeared.
bool EndsWithoutAWindow(Process& p, DWORD& exit_code) {
  bool windowless = true;
  DWORD start = GetTickCount();
  while (WaitForSingleObject(p.handle, 10) == WAIT_TIMEOUT && GetTickCount() - start < 20000)
    if (!TopWindows(p.pid).empty()) windowless = false;
  exit_code = WaitExit(p);
  return windowless;
}

TEST(PayloadContainerSound, SoundInstallersOpenWithoutAnError) {
  for (const char* file : bvfixtures::kSoundInstallers) {
    Process p = StartProcess(Quoted(Fixture(file)));
    DWORD code = 0;
    EXPECT_TRUE(EndsWithoutAWindow(p, code)) << file;
    EXPECT_EQ(code, 1u) << file;
  }
}

// Mode 2 follows the verifier's result under the rule: whatever this system says about
// the unsigned installer, the engine passes or fails it as the rule demands.
TEST(PayloadContainerSound, SignatureVerdictFollowsTheRule) {
  String path = Fixture(bvfixtures::kSignatureInstaller);
  SetLastError(0);
  int r = bv::VerifyFileSignature(path);
  DWORD last_error = GetLastError();
  bool passes = bv::SignatureResultPasses(r, last_error);
  std::printf("verifier result %d, last error 0x%08lX: %s\n", r, static_cast<unsigned long>(last_error),
              passes ? "passes" : "fails");
  Process p = StartProcess(Quoted(path));
  if (passes) {
    DWORD code = 0;
    EXPECT_TRUE(EndsWithoutAWindow(p, code));
    EXPECT_EQ(code, 1u);
    return;
  }
  HWND box = WaitForWindow(p, u"#32770");
  ASSERT_NE(box, nullptr);
  String expected = bv::CorruptMessage(1000 + r, u"") + u"\r\nSystem error, code ";
  String text = StaticTexts(box);
  EXPECT_EQ(bv::ToUtf8(text.substr(0, expected.size())), bv::ToUtf8(expected));
  EXPECT_TRUE(PressButton(box, u"OK"));
  EXPECT_EQ(WaitExit(p), 1u);
}

}  // namespace
}  // namespace bvtest
