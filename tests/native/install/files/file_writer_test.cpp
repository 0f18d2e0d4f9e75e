// The portable decisions of the file writer: temporary names, the pending rename list,
// and its messages.
#include <gtest/gtest.h>

#include "install/files/file_writer.h"

namespace bv {
namespace {

TEST(TemporaryName, FormsByExtension) {
  EXPECT_EQ(TemporaryFileName(0x1F, u"dll"), u"VAD  1F.dll");
  EXPECT_EQ(TemporaryFileName(0x1F, u""), u"VAD001F.tmp");
  EXPECT_EQ(TemporaryFileName(0xFEDCBA9876543210ULL, u"exe"), u"VAD3210.exe");
  EXPECT_EQ(TemporaryFileName(0, u""), u"VAD0000.tmp");
  EXPECT_EQ(TemporaryFileName(0xABCDE, u"txt"), u"VADBCDE.txt");
}

TEST(PendingRenames, StaleOperationsOnInstalledFilesAreRemoved) {
  const std::vector<String> list = {
      u"\\??\\C:\\Acme\\old.dll", u"",                                  // deletion of an installed file
      u"\\??\\C:\\Acme\\VAD 1A2.dll", u"!\\??\\C:\\Acme\\ACME.DLL",     // move onto an installed file
      u"\\??\\C:\\Other\\x.tmp", u"",                                   // someone else's
      u"\\??\\C:\\Other\\VAD0001.tmp", u"\\??\\C:\\Other\\y.dll",       // someone else's
      u"\\??\\C:\\odd-tail"};
  PendingCleanup plan = PlanPendingCleanup(list, {u"c:\\acme\\OLD.dll", u"C:\\Acme\\acme.dll"}, true);
  EXPECT_TRUE(plan.changed);
  EXPECT_EQ(plan.list, (std::vector<String>{u"\\??\\C:\\Other\\x.tmp", u"", u"\\??\\C:\\Other\\VAD0001.tmp",
                                            u"\\??\\C:\\Other\\y.dll"}));
  EXPECT_EQ(plan.stale_files, (std::vector<String>{u"C:\\Acme\\VAD 1A2.dll"}));
  EXPECT_EQ(plan.log_text,
            u"\r\nFile \"C:\\Acme\\old.dll\" was removed from the list of pending deletions.\r\n"
            u"File \"C:\\Acme\\ACME.DLL\" was removed from the list of pending moves.\r\n");

  // The uninstall run logs nothing.
  EXPECT_TRUE(PlanPendingCleanup(list, {u"C:\\Acme\\old.dll"}, false).log_text.empty());
  // Nothing of ours: nothing to write back, only the empty line in the log.
  PendingCleanup none = PlanPendingCleanup(list, {u"C:\\Elsewhere\\a"}, true);
  EXPECT_FALSE(none.changed);
  EXPECT_EQ(none.log_text, u"\r\n");
  // A deletion is not matched by its (empty) target, a move not by its source.
  EXPECT_FALSE(PlanPendingCleanup(list, {u"C:\\Other\\VAD0001.tmp"}, true).changed);
}

TEST(PendingRenames, MultiStringKeepsEmptyTargets) {
  const std::vector<String> list = {u"\\??\\C:\\a", u"", u"\\??\\C:\\b", u"!\\??\\C:\\c"};
  String data = JoinMultiString(list);
  EXPECT_EQ(data, String(u"\\??\\C:\\a\0\0\\??\\C:\\b\0!\\??\\C:\\c\0\0", 30));
  EXPECT_EQ(SplitMultiString(data.data(), data.size()), list);
  const String ends_with_deletion(u"\\??\\C:\\a\0\0\0", 11);
  EXPECT_EQ(SplitMultiString(ends_with_deletion.data(), ends_with_deletion.size()),
            (std::vector<String>{u"\\??\\C:\\a", u""}));
  EXPECT_TRUE(SplitMultiString(u"", 0).empty());
}

TEST(FileWriterMessages, ExactTexts) {
  EXPECT_EQ(ReplacementRegisteredMessage(u"C:\\a.dll", u"C:\\VAD  1F.dll"),
            u"\"C:\\a.dll\" was successfully registered for replacement.\r\nTemporary file is \"C:\\VAD  1F.dll\"\r\n"
            u"Reboot will be required.\r\n\r\n");
  EXPECT_EQ(NoTemporaryFileMessage(u"C:\\a.dll", u"Access denied."),
            u"Failed to register 'C:\\a.dll' for replacement because no temporary file could be created.\r\n"
            u"Access denied.\r\n\r\n");
  EXPECT_EQ(ScheduleFailedMessage(u"C:\\a.dll", u"C:\\t", u"No."),
            u"Failed to register 'C:\\a.dll' for replacement with temporary file 'C:\\t'\r\nNo.\r\n\r\n");
  EXPECT_EQ(DriveNotPresentLine(u'q'), u"Drive Q: is not present.\r\n");
}

}  // namespace
}  // namespace bv
