// Installation runs seen from the user's side: the disk-space question with both of its
// sizes, and the background window that a product's [display] table describes, owning the
// run's messages.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "core/win32/wide.h"
#include "window_driver.h"

namespace bvtest {
namespace {

String Installer(const char16_t* name) { return BuildDir() + u"\\fixtures\\run\\" + name + u".exe"; }

// Answers every further box of `p` with its first button and waits for the end.
DWORD FinishRun(Process& p) {
  while (HWND box = WaitForBox(p, 20000)) {
    // A wizard page that comes back (the folder page after a failed check) is cancelled.
    if (GetDlgItem(box, 1003) && GetDlgItem(box, 1009)) {
      PostMessageW(box, WM_COMMAND, 1003, reinterpret_cast<LPARAM>(GetDlgItem(box, 1003)));
      for (int i = 0; i < 100 && IsWindow(box); ++i) Sleep(20);
      continue;
    }
    std::vector<ControlInfo> controls = Controls(box);
    for (const ControlInfo& c : controls)
      if (bv::EqualsIgnoreAsciiCase(c.class_name, u"Button") && IsWindowVisible(c.hwnd)) {
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(c.id, BN_CLICKED), reinterpret_cast<LPARAM>(c.hwnd));
        break;
      }
    for (int i = 0; i < 100 && IsWindow(box); ++i) Sleep(20);
  }
  return WaitExit(p, 30000);
}

// "12.5 GB" -> bytes (approximately); -1 when the text is no size.
double SizeOf(const std::string& text) {
  double value = 0;
  char unit[8] = {};
  if (std::sscanf(text.c_str(), "%lf %7s", &value, unit) != 2) return -1;
  std::string u = unit;
  if (u == "GB") return value * (1ull << 30);
  if (u == "MB") return value * (1ull << 20);
  if (u == "KB") return value * 1024;
  return -1;
}

TEST(InstallRunDiskSpace, TheQuestionNamesTheSpaceNeededAndTheSpaceFree) {
  RunAndWait(u"cmd.exe /c rd /s /q C:\\BvRunSpace", 10000);
  Process p = StartProcess(Quoted(Installer(u"space")) + u" /a");
  HWND box = WaitForWindow(p, u"#32770", 30000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(bv::ToUtf8(WindowText(box)), "Warning");
  std::string text = bv::ToUtf8(StaticTexts(box));
  const std::string head = "The installation needs ", middle = ", but the drive has only ", tail = " free.";
  size_t at_middle = text.find(middle), at_tail = text.find(tail);
  ASSERT_EQ(text.rfind(head, 0), 0u) << text;
  ASSERT_NE(at_middle, std::string::npos) << text;
  ASSERT_NE(at_tail, std::string::npos) << text;
  std::string need = text.substr(head.size(), at_middle - head.size());
  std::string free = text.substr(at_middle + middle.size(), at_tail - at_middle - middle.size());
  // 2^62 bytes of extra space and a few bytes of installer.
  EXPECT_EQ(need, "4294967296.0 GB");
  EXPECT_NE(free, need);
  ULARGE_INTEGER free_bytes{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(L"C:\\", &free_bytes, nullptr, nullptr));
  double shown = SizeOf(free), actual = static_cast<double>(free_bytes.QuadPart);
  EXPECT_GT(shown, 0) << free;
  EXPECT_LT(std::abs(shown - actual), 0.2 * actual + (1 << 20)) << free;
  // The localised Yes and No, No the default; No ends the run.
  std::vector<std::string> buttons;
  for (const ControlInfo& c : Controls(box))
    if (bv::EqualsIgnoreAsciiCase(c.class_name, u"Button")) buttons.push_back(bv::ToUtf8(c.text) + "=" + std::to_string(c.id));
  EXPECT_EQ(buttons, (std::vector<std::string>{"&Yes=6", "&No=7"}));
  EXPECT_TRUE(PressButton(box, u"No"));
  EXPECT_EQ(FinishRun(p), 1u);
  RunAndWait(u"cmd.exe /c rd /s /q C:\\BvRunSpace", 10000);
}

TEST(InstallRunBackground, TheProjectsLookReachesTheWindowThatOwnsTheMessages) {
  RunAndWait(u"cmd.exe /c rd /s /q C:\\BvRunLook", 10000);
  Process p = StartProcess(Quoted(Installer(u"look")));
  HWND box = WaitForWindow(p, u"#32770", 30000);
  ASSERT_NE(box, nullptr);
  std::vector<HWND> backgrounds = TopWindows(p.pid, u"DIZ Window Class");
  ASSERT_EQ(backgrounds.size(), 1u);
  HWND background = backgrounds[0];
  EXPECT_EQ(bv::ToUtf8(WindowText(background)), "Bv Look Taskbar");
  RECT r, work;
  GetWindowRect(background, &r);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_TRUE(EqualRect(&r, &work));
  EXPECT_FALSE(GetWindowLongW(background, GWL_STYLE) & WS_CAPTION);
  EXPECT_EQ(GetWindow(box, GW_OWNER), background);
  EXPECT_FALSE(IsWindowEnabled(background));
  if (const char* shot = std::getenv("BV_SCREENSHOT_PAUSE_MS")) Sleep(static_cast<DWORD>(std::atoi(shot)));
  EXPECT_EQ(FinishRun(p), 1u);
  RunAndWait(u"cmd.exe /c rd /s /q C:\\BvRunLook", 10000);
}

TEST(InstallRunBackground, SilentRunsShowNoWindowAtAll) {
  RunAndWait(u"cmd.exe /c rd /s /q C:\\BvRunLook", 10000);
  Process p = StartProcess(Quoted(Installer(u"look")) + u" /silent");
  DWORD start = GetTickCount();
  while (WaitForSingleObject(p.handle, 10) == WAIT_TIMEOUT && GetTickCount() - start < 30000)
    EXPECT_TRUE(TopWindows(p.pid).empty());
  EXPECT_EQ(WaitExit(p), 1u);
  RunAndWait(u"cmd.exe /c rd /s /q C:\\BvRunLook", 10000);
}

}  // namespace
}  // namespace bvtest
