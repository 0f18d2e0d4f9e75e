// An installer built by brevandor-build with shortcuts from every source, run silently
// under Wine: the links on the desktop and in the start menu read back through the shell,
// the install log's lines, and the uninstall data that names what the uninstaller removes.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include "core/path.h"
#include "core/win32/wide.h"
#include "install/system/shell_link_win32.h"
#include "window_driver.h"

namespace bvtest {
namespace {

using bv::S;
using bv::W;

// Folder the fixture installs into; it is removed before the run and again at the end so each run
// starts as a new installation.
const String kInstall = u"C:\\BvShortcutRun";

// Asks for the folder without creating it; the buffer starts zeroed, and the result becomes the
// String the links and log lines are compared against.
String Folder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE);
  return S(path);
}

// A missing link makes DeleteFileW fail, which is ignored, so the same call serves as cleanup
// before and after the run.
void RemoveLink(const String& path) { DeleteFileW(W(path)); }

#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << "missing: " << (part) << "\n" << (text)

TEST(InstallRunShortcuts, SilentRunMakesEveryShortcutAndRecordsIt) {
  OleInitialize(nullptr);
  const String menu = Folder(CSIDL_PROGRAMS) + u"\\Bv Shortcut Run";
  const String desktop = Folder(CSIDL_DESKTOPDIRECTORY);
  // Leftovers of an earlier run are cleared first, so every link read below and every log and
  // uninstall-data line must come from this run.
  RunAndWait(u"cmd.exe /c rd /s /q \"" + kInstall + u"\"", 10000);
  RunAndWait(u"cmd.exe /c rd /s /q \"" + menu + u"\"", 10000);
  RemoveLink(desktop + u"\\Bv Run A.lnk");
  RemoveLink(desktop + u"\\Bv Run Notepad.lnk");

  // These tests expect a finished silent run to exit with 1.
  ASSERT_EQ(RunAndWait(Quoted(BuildDir() + u"\\fixtures\\run\\shortcuts.exe") + u" /silent", 60000), 1u);

  bv::ShellLinkFields f;
  ASSERT_TRUE(bv::ReadShellLink(menu + u"\\Bv Run A.lnk", f));
  EXPECT_EQ(f.target, kInstall + u"\\a.txt");
  EXPECT_EQ(f.arguments, u"--from-file");
  EXPECT_EQ(f.description, u"Bv Run A");
  ASSERT_TRUE(bv::ReadShellLink(desktop + u"\\Bv Run A.lnk", f));
  EXPECT_EQ(f.target, kInstall + u"\\a.txt");
  ASSERT_TRUE(bv::ReadShellLink(menu + u"\\Docs\\Bv Run B.lnk", f));
  EXPECT_EQ(f.target, kInstall + u"\\sub\\b.txt");
  EXPECT_EQ(f.arguments, u"\"" + kInstall + u"\"");
  EXPECT_EQ(f.working_folder, kInstall);
  ASSERT_TRUE(bv::ReadShellLink(desktop + u"\\Bv Run Notepad.lnk", f));
  // Only the last 12 characters are compared, exactly the length of "\\notepad.exe", so the folder
  // Notepad lives in does not matter.
  EXPECT_EQ(f.target.size() > 12 ? f.target.substr(f.target.size() - 12) : f.target, u"\\notepad.exe");
  ASSERT_TRUE(bv::ReadShellLink(menu + u"\\Uninstall Bv Shortcut Run.lnk", f));
  EXPECT_EQ(f.target, kInstall + u"\\uninst\\uninstall.exe");
  EXPECT_EQ(f.arguments, u"/u:\"Bv Shortcut Run\"");

  const std::string log = ReadWholeFile(kInstall + u"\\uninst\\Install.log");
  const std::string menu8 = bv::ToUtf8(menu), desktop8 = bv::ToUtf8(desktop);
  // Each log line has the form "kind(name) >>> link path"; a shortcut in a subfolder carries that
  // subfolder in its name, as in "Docs\\Bv Run B".
  EXPECT_HAS(log, "Start Menu Shortcut(Bv Run A) >>> " + menu8 + "\\Bv Run A.lnk\r\n");
  EXPECT_HAS(log, "Desktop Shortcut(Bv Run A) >>> " + desktop8 + "\\Bv Run A.lnk\r\n");
  EXPECT_HAS(log, "Start Menu Shortcut(Docs\\Bv Run B) >>> " + menu8 + "\\Docs\\Bv Run B.lnk\r\n");
  // Only the start of the pin line is checked; what follows the colon is left open.
  EXPECT_HAS(log, "Pin to taskbar(C:\\BvShortcutRun\\a.txt): ");

  const std::string data = ReadWholeFile(kInstall + u"\\uninst\\Uninstall.DAT");
  // The created Docs folder is recorded right after its link, marked with a leading "~".
  EXPECT_HAS(data, "\r\n" + menu8 + "\\Docs\\Bv Run B.lnk\r\n~" + menu8 + "\\Docs\r\n");
  EXPECT_HAS(data, "\r\n" + desktop8 + "\\Bv Run A.lnk\r\n");
  EXPECT_HAS(data, "\r\n" + menu8 + "\\Uninstall Bv Shortcut Run.lnk\r\n");
  // The pinned link is matched by its tail alone, since the folder above it depends on the user
  // profile.
  EXPECT_HAS(data, "\\User Pinned\\TaskBar\\Bv Run Pin.lnk\r\n");
  EXPECT_EQ(data.find("Bv Run Notepad"), std::string::npos) << "a permanent shortcut is not recorded";

  RunAndWait(u"cmd.exe /c rd /s /q \"" + kInstall + u"\"", 10000);
  RunAndWait(u"cmd.exe /c rd /s /q \"" + menu + u"\"", 10000);
  RemoveLink(desktop + u"\\Bv Run A.lnk");
  RemoveLink(desktop + u"\\Bv Run Notepad.lnk");
  OleUninitialize();
}

}  // namespace
}  // namespace bvtest
