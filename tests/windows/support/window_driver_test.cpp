// The test driver itself: a program with a message box is found, read and answered.
#include <gtest/gtest.h>

#include <gtest/gtest-spi.h>

#include "window_driver.h"

namespace bvtest {
namespace {

TEST(WindowDriver, FindsReadsAndAnswersAMessageBox) {
  Process p = StartProcess(Quoted(BuildDir() + u"\\..\\windows\\out\\show_box.exe"));
  HWND box = WaitForWindow(p, u"#32770");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(bv::ToUtf8(WindowText(box)), "Driver caption");
  EXPECT_EQ(bv::ToUtf8(StaticTexts(box)), "Line one\r\nLine two");
  EXPECT_FALSE(PressButton(box, u"Nonexistent"));
  EXPECT_TRUE(PressButton(box, u"No"));
  EXPECT_EQ(WaitExit(p), static_cast<DWORD>(IDNO));
}

TEST(WindowDriver, AHangingProgramIsKilledAtTheBound) {
  Process p = StartProcess(Quoted(BuildDir() + u"\\..\\windows\\out\\show_box.exe"));
  ASSERT_NE(WaitForWindow(p, u"#32770"), nullptr);
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(WaitExit(p, 200), 0xDEADu), "did not end");
}

}  // namespace
}  // namespace bvtest
