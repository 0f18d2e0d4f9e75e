// The layout of the exception report and of the texts its post carries.
#include <gtest/gtest.h>

#include "crash/report_text.h"

namespace bv {
namespace {

// Fixture for the layout tests. Fields it leaves unset, such as the other registers and the flags,
// print as 00000000 in the expected report, and the empty office value leaves "Office:  ()".
ExceptionFacts DivisionByZero() {
  ExceptionFacts f;
  f.code = 0xC0000094;
  f.address = 0x00401A2B;
  f.module = "C:\\setup.exe";
  f.product[0] = "Brevandor Setup";
  f.product[1] = "45.0";
  f.product[2] = "test";
  f.thread_id = 0x20;
  f.main_thread_id = 0x20;
  f.process_time = "0:00:01.250";
  f.kernel_time = "0:00:00.010";
  f.user_time = "0:00:00.020";
  f.os = "Windows 7";
  f.ie = "8.0";
  f.office = "";
  f.language = "English (United States)";
  f.locale = 0x409;
  f.codepage = 1252;
  f.command_line = "setup.exe /a";
  f.registers.eip = 0x00401A2B;
  f.registers.cs = 0x23;
  // Each module is a base and a size, and the report shows the span from base to base + size - 1.
  // So 0x00400000 with size 0x1000 prints as 00400000 00400FFF.
  f.modules = {{0x00400000, 0x1000, "C:\\setup.exe"}, {0x7B000000, 0x10000, "C:\\windows\\system32\\kernel32.dll"}};
  f.frames = {{0x0031FE00, 0x00401A2B, "setup.exe!Crash"}};
  return f;
}

TEST(ReportText, WholeLayoutOfAnException) {
  EXPECT_EQ(ExceptionReportText(DivisionByZero()),
            "Exception: Integer divide by zero.\r\n"
            "\r\nProduct: Brevandor Setup 45.0 test\r\n"
            "Exception code: C0000094\r\nAddress: 00401A2B\r\n"
            "Module: C:\\setup.exe\r\n"
            "Thread ID: 00000020  Main Thread: 00000020\r\n"
            "Process/kernel/user time: 0:00:01.250 / 0:00:00.010 / 0:00:00.020\r\n"
            "OS: Windows 7\r\nIE: 8.0\r\nOffice:  ()\r\n"
            "Language: English (United States)\r\nLocale: 0x00000409  Codepage: 1252\r\n"
            "Command line: setup.exe /a\r\n"
            "\r\nCPU Registers:\r\nFlags: 00000000"
            "\r\n  EAX: 00000000\r\n  EBX: 00000000\r\n  ECX: 00000000\r\n  EDX: 00000000"
            "\r\n  EDI: 00000000\r\n  ESI: 00000000\r\n  EIP: 00401A2B\r\n  EBP: 00000000\r\n  ESP: 00000000"
            "\r\n   CS: 00000023\r\n   DS: 00000000\r\n   ES: 00000000\r\n   FS: 00000000\r\n   GS: 00000000"
            "\r\n   SS: 00000000"
            "\r\n\r\nModules:\r\n00400000 00400FFF C:\\setup.exe\r\n7B000000 7B00FFFF C:\\windows\\system32\\kernel32.dll\r\n"
            "\r\nCall Stack:\r\n0031FE00 00401A2B setup.exe!Crash\r\n");
}

TEST(ReportText, KindsOfFirstLinesAndMarks) {
  ExceptionFacts f = DivisionByZero();
  // A code outside the table: nothing after the label.
  f.code = 0xE0000001;
  std::string r = ExceptionReportText(f);
  EXPECT_EQ(r.substr(0, r.find("Product")), "Exception: \r\n\r\n");
  EXPECT_NE(r.find("Exception code: E0000001\r\n"), std::string::npos);

  // An access violation names the direction and the address it reached.
  f.code = 0xC0000005;
  // An access violation adds a Read/write line and the reached address between the Module and
  // Thread ID lines.
  f.access_violation = true;
  f.write = true;
  f.accessed = 0x10;
  r = ExceptionReportText(f);
  EXPECT_EQ(r.substr(0, r.find("\r\n")), "Exception: Illegal memory access.");
  EXPECT_NE(r.find("Module: C:\\setup.exe\r\nRead/write: write\r\nMemory address: 00000010\r\nThread ID: "),
            std::string::npos);

  // The engine's fatal error: its text, and no exception lines.
  f.fatal = true;
  // A fatal error puts its text on the first line and drops the exception code, address and module
  // lines. The text before Thread ID therefore holds only that line and the product.
  f.fatal_text = "Wow64DisableWow64FsRedirection() failed";
  // The out-of-memory flag adds its notice just before the command line.
  f.out_of_memory = true;
  f.frames.clear();
  r = ExceptionReportText(f);
  EXPECT_EQ(r.substr(0, r.find("Thread ID")),
            "Fatal error: Wow64DisableWow64FsRedirection() failed\r\n\r\nProduct: Brevandor Setup 45.0 test\r\n");
  EXPECT_NE(r.find("A previous out-of-memory condition occurred.\r\nCommand line: "), std::string::npos);
  // Without a stack walk the heading stays, with no lines.
  EXPECT_EQ(r.substr(r.size() - 15), "\r\nCall Stack:\r\n");
  // The subject takes the fatal text where an exception would give its description.
  EXPECT_EQ(ReportSubject(f), "Exception - Installer 45.0: Wow64DisableWow64FsRedirection() failed");
}

TEST(ReportText, DescriptionTableEndsWithItsMark) {
  EXPECT_STREQ(ExceptionDescription(0x8007000E), "Out of memory.");
  EXPECT_STREQ(ExceptionDescription(0xC00000FD), "Stack overflow.");
  // Codes outside the table, 0 included, give an empty description.
  EXPECT_STREQ(ExceptionDescription(0xFFFFFFFF), "");
  EXPECT_STREQ(ExceptionDescription(0), "");
  EXPECT_EQ(Hex8(0xABCDEF), "00ABCDEF");
  // The duration counts 100-nanosecond units: 36610010000 is 3661.001 seconds, printed as 1 hour,
  // 1 minute, 1 second and 1 millisecond.
  EXPECT_EQ(DurationText(36610010000ull), "1:01:01.001");
}

TEST(ReportText, PostTextsWithAndWithoutWhatTheUserTyped) {
  EXPECT_EQ(ReportSubject(DivisionByZero()), "Exception - Installer 45.0: Integer divide by zero.");
  // With no email and no comments the report passes through unchanged; each typed part adds its
  // own block after a blank line.
  EXPECT_EQ(ReportBody("R\r\n", "", ""), "R\r\n");
  EXPECT_EQ(ReportBody("R\r\n", "me@x.example", "it broke\r\nagain"),
            "R\r\n\r\nEmail: me@x.example\r\n\r\nComments:\r\nit broke\r\nagain");
  EXPECT_EQ(ReportBody("R\r\n", "", "c"), "R\r\n\r\nComments:\r\nc");
  EXPECT_EQ(ReportHeaders(""), "");
  EXPECT_EQ(ReportHeaders("me@x.example"), "X-Exception-Email: me@x.example\r\nReply-To: me@x.example\r\n");
  // Carriage returns and line feeds are dropped from the address, so the whole value stays on one
  // header line.
  EXPECT_EQ(ReportHeaders("a@b\r\nBcc: c@d"), "X-Exception-Email: a@bBcc: c@d\r\nReply-To: a@bBcc: c@d\r\n");
}

}  // namespace
}  // namespace bv
