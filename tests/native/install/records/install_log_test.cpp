// The install log record and the run log's line writers.
#include <gtest/gtest.h>

#include "core/text_format.h"
#include "install/records/install_log.h"
#include "install/records/record_context.h"
#include "install/records/record_file.h"

namespace bv {
namespace {

// Every optional field is set, and the non-ASCII name shows the header is written as UTF-8.
InstallLogHeader Header() {
  InstallLogHeader h;
  h.product_name = u"Acme \u00c9diteur";
  h.written_at = {2024, 3, 9, 14, 5, 0};
  h.with_install_type = true;
  h.install_type = 2;
  h.install_folder = u"C:\\Program Files\\Acme";
  h.build_date = u"2024/02/29";
  h.product_version = u"2.1";
  h.overwritten_version = u"1.9";
  h.os_description = u"Windows 10 Pro 64-bit";
  return h;
}

// "Installer version" comes from the library, not the header fields; type 2 prints as "Upgrade".
const std::string kHeader =
    "Installation log for: Acme \xc3\x89" "diteur\r\n"
    "Install date: 2024/03/09 14:05:00\r\n"
    "Install type: Upgrade\r\n"
    "Install location: C:\\Program Files\\Acme\r\n"
    "Installer version: 45.0\r\n"
    "Installer built: 2024/02/29\r\n"
    "Product version: 2.1\r\n"
    "Overwriting version: 1.9\r\n"
    "Operating system: Windows 10 Pro 64-bit\r\n\r\n";

// Precedes each record's header once the log already holds content.
const std::string kSeparator = "\r\n\r\n**********************************************\r\n";

// An empty log gets the UTF-8 byte order mark, the header, the run log's text, a blank line and
// the closing message.
TEST(InstallLogRecord, FirstRunStartsWithTheByteOrderMark) {
  MemoryFile log;
  MemoryFile run_log("Copying acme.exe...OK\r\n");
  ASSERT_TRUE(AppendInstallLogRecord(log, &run_log, Header(), u"", u"Installation complete."));
  EXPECT_EQ(log.bytes(), "\xEF\xBB\xBF" + kHeader + "Copying acme.exe...OK\r\n" + "\r\nInstallation complete.\r\n");
}

// A non-empty failure text replaces the closing message under a FAILURE SUMMARY heading.
TEST(InstallLogRecord, SecondRunFollowsTheSeparator) {
  MemoryFile log;
  MemoryFile run_log("one\r\n");
  ASSERT_TRUE(AppendInstallLogRecord(log, &run_log, Header(), u"", u"Done."));
  const std::string first = log.bytes();
  ASSERT_TRUE(AppendInstallLogRecord(log, &run_log, Header(), u"Could not write C:\\x.dll\r\n", u"Done."));
  EXPECT_EQ(log.bytes(), first + kSeparator + kHeader + "one\r\n" + "\r\n*** FAILURE SUMMARY ***\r\nCould not write C:\\x.dll\r\n");
  // Pins the library separator's length so kSeparator stays in step with it.
  EXPECT_EQ(std::string(kLogRecordSeparator).size() - 6, 46u);
}

// An existing log without the mark is read as code page 1252, converted to UTF-8 and given the
// mark before the record is appended.
TEST(InstallLogRecord, ACodePage1252LogIsConvertedOnce) {
  MemoryFile log(std::string("Caf\xe9 \x80 old record\r\n"));
  MemoryFile run_log("x");
  ASSERT_TRUE(AppendInstallLogRecord(log, &run_log, Header(), u"", u"Done."));
  const std::string converted = "\xEF\xBB\xBF" "Caf\xc3\xa9 \xe2\x82\xac old record\r\n";
  const std::string record = kSeparator + kHeader + "x\r\nDone.\r\n";
  EXPECT_EQ(log.bytes(), converted + record);
  // The mark is there now: the next record is appended without converting again.
  ASSERT_TRUE(AppendInstallLogRecord(log, &run_log, Header(), u"", u"Done."));
  EXPECT_EQ(log.bytes(), converted + record + record);
}

// If the old log cannot be read it is left unconverted and the record is still appended; a null
// run log adds nothing.
TEST(InstallLogRecord, AnUnreadableOldLogIsLeftAsItIs) {
  MemoryFile log(std::string("Caf\xe9\r\n"));
  log.fail_reads = true;
  ASSERT_TRUE(AppendInstallLogRecord(log, nullptr, Header(), u"", u"Done."));
  EXPECT_EQ(log.bytes(), std::string("Caf\xe9\r\n") + kSeparator + kHeader + "\r\nDone.\r\n");
}

TEST(InstallLogRecord, AWriteFailureIsReported) {
  MemoryFile log;
  log.fail_writes = true;
  EXPECT_FALSE(AppendInstallLogRecord(log, nullptr, Header(), u"", u"Done."));
}

// Disabled or empty optional lines are omitted; name, date, location, installer version and OS
// lines remain.
TEST(InstallLogRecord, OptionalHeaderLines) {
  InstallLogHeader h = Header();
  h.with_install_type = false;
  h.build_date.clear();
  h.product_version.clear();
  h.overwritten_version.clear();
  EXPECT_EQ(ComposeLogHeader(h),
            "Installation log for: Acme \xc3\x89" "diteur\r\nInstall date: 2024/03/09 14:05:00\r\n"
            "Install location: C:\\Program Files\\Acme\r\nInstaller version: 45.0\r\n"
            "Operating system: Windows 10 Pro 64-bit\r\n\r\n");
  const char* names[] = {"New", "Reinstall", "Upgrade", "Downgrade"};
  for (int t = 0; t < 4; ++t) {
    h.with_install_type = true;
    h.install_type = t;
    EXPECT_NE(ComposeLogHeader(h).find(std::string("Install type: ") + names[t] + "\r\n"), std::string::npos);
  }
}

// Reads the process-wide record context.
TEST(InstallLogRecord, HeaderFromTheRecordContext) {
  RecordContext& c = Records();
  c.product_name = u"Acme";
  c.install_folder = u"C:\\Acme";
  c.install_type = 1;
  uint64_t flags = 0;
  c.product_flags = &flags;
  InstallLogHeader h = CurrentLogHeader({2024, 3, 9, 14, 5, 0}, u"2024/02/29");
  EXPECT_FALSE(h.with_install_type);
  EXPECT_TRUE(h.build_date.empty()) << "build month 0 means unknown";
  // Bit 0x4 of the product flags turns on the install-type line; a build date with a month gives
  // the build-date line.
  flags = 0x4;
  c.build_date = {2024, 2, 29};
  h = CurrentLogHeader({2024, 3, 9, 14, 5, 0}, u"2024/02/29");
  EXPECT_TRUE(h.with_install_type);
  EXPECT_EQ(h.build_date, u"2024/02/29");
  c.uninstall_subdir = u"uninst";
  // Install folder, uninstall subfolder, then "Install.log".
  EXPECT_EQ(InstallLogPath(), u"C:\\Acme\\uninst\\Install.log");
  // Resets the shared context, whose product_flags points at this test's local.
  c = RecordContext();
}

// The run log is process-wide: writes while closed are dropped, and while open every writer
// appends UTF-8.
TEST(RunLog, LineWritersAppendUtf8AndLargeLogsCopyWhole) {
  CloseRunLog();
  LogText8("lost: no run log yet\r\n");
  ASSERT_TRUE(OpenRunLog());
  LogText8("Caf\xe9 \x93quoted\x94\r\n");
  LogFormat8("%s %d%%\r\n", "\xe9t\xe9", 42);
  LogFormatWide(u"%s >>> %s (%d, 0x%08X, %5u|%-3c|)\r\n", u"Desktop Shortcut(\u6587)", u"C:\\x.lnk", -7, 0xBEEFu, 12u, u'z');
  LogConcatWide(u"a", u"\u00e9", u"b\r\n", nullptr);
  LogStringWide(u"\U0001F600\r\n");
  std::string big(10000, 'x');
  // The expected output holds big unchanged, so bare line feeds are not rewritten and long text is
  // copied whole.
  for (size_t i = 0; i < big.size(); i += 97) big[i] = '\n';
  LogText8(big);

  MemoryFile log;
  ASSERT_TRUE(AppendInstallLogRecord(log, RunLog(), Header(), u"", u"Done."));
  const std::string expected_run_log =
      "Caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d\r\n"
      "\xc3\xa9t\xc3\xa9 42%\r\n"
      "Desktop Shortcut(\xe6\x96\x87) >>> C:\\x.lnk (-7, 0x0000BEEF,    12|z  |)\r\n"
      "a\xc3\xa9" "b\r\n"
      "\xf0\x9f\x98\x80\r\n" + big;
  EXPECT_EQ(log.bytes(), "\xEF\xBB\xBF" + kHeader + expected_run_log + "\r\nDone.\r\n");
  CloseRunLog();
  // Closing clears the log, so RunLog returns null and later writes go nowhere.
  EXPECT_EQ(RunLog(), nullptr);
  LogText8("lost again");
  CloseRunLog();
}

// An unknown directive such as %q is copied as written; %S takes a narrow string.
TEST(TextFormat, WideConversions) {
  EXPECT_EQ(FormatWide(u"%d|%5d|%-5d|%05d|%x|%X|%lld|%I64u", 1, -2, 3, -4, 255u, 255u, -5000000000LL, 18446744073709551615ULL),
            u"1|   -2|3    |-0004|ff|FF|-5000000000|18446744073709551615");
  EXPECT_EQ(FormatWide(u"%s|%S|%c|%%|%q", u"w\u00e9", "n", u'\u6587'), u"w\u00e9|n|\u6587|%|%q");
  // A null string argument prints as empty text.
  EXPECT_EQ(FormatWide(u"%s", static_cast<const char16_t*>(nullptr)), u"");
  // Only the first %s is filled; the second stays literal.
  EXPECT_EQ(FormatOneString(u"Open %s now? %s", u"C:\\a"), u"Open C:\\a now? %s");
}

}  // namespace
}  // namespace bv
