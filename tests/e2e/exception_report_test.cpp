// Real crashes of the crash-test build of the engine in the middle of an installation run:
// the report in the install log and the error text, the exception dialog driven as a person
// would, the report post received by the test's own HTTP server, the failure notification,
// and a crash inside the report builder. The shipped engine has no crash switch.
#include <gtest/gtest.h>

#include "built_installer.h"
#include "loopback_http_server.h"

namespace bvtest {
namespace {

using bv::String;

// The install folder of the project below; the log is read from its uninst subfolder, and SetUp
// clears the whole folder.
const String kFolder = u"C:\\BvCrash";

// The crash-test engine sits beside the test program, while the shipped engine comes from
// BinDir(), so each test can build over either one.
String CrashEngine() { return TestProgramFolder() + u"\\brevandor-engine-crashtest.exe"; }
String ShippedEngine() { return BinDir() + u"\\brevandor-engine.exe"; }

String InstallerPath() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  return bv::S(temp) + u"bv-crash-setup.exe";
}

// The `notify` text is pasted under [notify] as it stands, so a caller passes whole TOML lines
// with their own trailing newline.
std::string Project(const std::string& notify = "") {
  return "[product]\nname = \"Bv Crash Test\"\ncompany = \"Brevandor Tests\"\nversion = \"1.0\"\n"
         "install-folder = " + TomlText(kFolder) + "\n[uninstaller]\nsubfolder = \"uninst\"\n"
         "[notify]\n" + notify;
}

std::string InstallLog() { return ReadWholeFile(kFolder + u"\\uninst\\Install.log"); }

// Environment of the engine started next: the crash switch and the report endpoint.
void SetSwitches(const char16_t* crash, const String& endpoint = {}) {
  // A null value removes the variable, so a later engine run sees no crash switch at all.
  SetEnvironmentVariableW(L"BREVANDOR_TEST_CRASH", crash ? bv::W(String(crash)) : nullptr);
  SetEnvironmentVariableW(L"BREVANDOR_TEST_REPORT_ENDPOINT", endpoint.empty() ? nullptr : bv::W(endpoint));
}

class ExceptionReport : public ::testing::Test {
 protected:
  // Each test starts without a folder or log left by an earlier run.
  void SetUp() override { RunAndWait(u"cmd.exe /c rd /s /q \"" + kFolder + u"\"", 10000); }
  void TearDown() override { SetSwitches(nullptr); }
  void Build(const String& engine, const std::string& project = Project()) {
    // BuildInstallerAt returns an empty string on success and the builder's message otherwise, so
    // a failed build shows its reason in the assertion.
    ASSERT_EQ(BuildInstallerAt(project, engine, InstallerPath()), "");
  }
};

#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << "missing: " << (part) << "\n" << (text)
#define EXPECT_HAS_NOT(text, part) EXPECT_EQ((text).find(part), std::string::npos) << "unexpected: " << (part)

// The part of the log after the crash mark.
std::string ReportInLog(const std::string& log) {
  size_t at = log.find("INSTALLER CRASHED!\r\n");
  // Skips the 20 characters of "INSTALLER CRASHED!\r\n" (18 plus CRLF), so the result begins at
  // the report's first line; it is empty when the mark is absent.
  return at == std::string::npos ? std::string() : log.substr(at + 20);
}

TEST_F(ExceptionReport, EachKindOfCrashIsReportedInTheLog) {
  Build(CrashEngine());
  const struct {
    const char16_t* kind;
    const char* first_line;
    const char* code_line;  // null: no exception lines (a fatal error)
    bool in_engine;         // the faulting address lies in the engine (else in the system's RaiseException)
  } cases[] = {
      {u"read", "Exception: Illegal memory access.\r\n", "Exception code: C0000005\r\n", true},
      {u"write", "Exception: Illegal memory access.\r\n", "Exception code: C0000005\r\n", true},
      {u"divide", "Exception: Integer divide by zero.\r\n", "Exception code: C0000094\r\n", true},
      {u"unknown", "Exception: \r\n", "Exception code: E0001234\r\n", false},
      {u"stack", "Exception: Stack overflow.\r\n", "Exception code: C00000FD\r\n", true},
      {u"memory", "Exception: Out of memory.\r\n", "Exception code: 8007000E\r\n", false},
      {u"fatal", "Fatal error: A fatal error of the crash test\r\n", nullptr, false},
  };
  const std::string installer = bv::ToUtf8(InstallerPath());
  for (const auto& c : cases) {
    SCOPED_TRACE(bv::ToUtf8(c.kind));
    // Only the log is removed between cases, so InstallLog() holds just this run's report and
    // never an earlier kind's.
    RunAndWait(u"cmd.exe /c del /q \"" + kFolder + u"\\uninst\\Install.log\"", 10000);
    SetSwitches(c.kind);
    EXPECT_EQ(RunAndWait(Quoted(InstallerPath()) + u" /silent", 120000), 1u);
    const std::string log = InstallLog();
    // The crash mark must follow the failure-summary heading and its blank lines, which shows the
    // report is written into the summary.
    EXPECT_HAS(log, "*** FAILURE SUMMARY ***\r\n\r\n\r\nINSTALLER CRASHED!\r\n");
    const std::string report = ReportInLog(log);
    EXPECT_EQ(report.substr(0, std::string(c.first_line).size()), c.first_line) << report;
    EXPECT_HAS(report, "\r\nProduct: Brevandor Setup 45.0 ");
    if (c.code_line) {
      EXPECT_HAS(report, c.code_line);
      if (c.in_engine) {
        // A fault inside the engine names the running installer as its module, because the engine
        // runs as the built installer file.
        EXPECT_HAS(report, "\r\nModule: " + installer + "\r\n");
      }
    } else {
      EXPECT_HAS_NOT(report, "Exception code: ");
    }
    const std::u16string kind = c.kind;
    if (kind == u"read") {
      EXPECT_HAS(report, "Read/write: read\r\nMemory address: 00000010\r\n");
    }
    if (kind == u"write") {
      EXPECT_HAS(report, "Read/write: write\r\nMemory address: 00000010\r\n");
    }
    if (kind == u"memory") {
      EXPECT_HAS(report, "A previous out-of-memory condition occurred.\r\n");
    } else {
      EXPECT_HAS_NOT(report, "out-of-memory");
    }
    EXPECT_HAS(report, "Command line: ");
    EXPECT_HAS(report, "/silent\r\n");
    EXPECT_HAS(report, "\r\nCPU Registers:\r\nFlags: ");
    EXPECT_HAS(report, "\r\n   SS: ");
    // The engine's own module among the modules, and the stack walked from the crash.
    EXPECT_HAS(report, "\r\n\r\nModules:\r\n");
    // The module list names the installer itself at this load address, next to a system DLL.
    EXPECT_HAS(report, "00400000 ");
    EXPECT_HAS(report, " " + installer + "\r\n");
    EXPECT_HAS(report, "kernel32.dll\r\n");
    const size_t stack = report.find("\r\nCall Stack:\r\n");
    ASSERT_NE(stack, std::string::npos);
    // The header "\r\nCall Stack:\r\n" is 15 characters, so a longer report has at least one frame
    // after it.
    EXPECT_GT(report.size(), stack + 15) << "no frame";
    // Prints the report up to the register block for the reader of the test output.
    std::printf("%s", report.substr(0, report.find("\r\nCPU")).c_str());
  }
}

TEST_F(ExceptionReport, DialogPostsTheReportWhenTheUserInformsUs) {
  LoopbackHttpServer server;
  Build(CrashEngine(), Project("installed = " + TomlText(server.Url("/installed?f=%Failed%")) + "\n"));
  SetSwitches(u"divide", server.Url("/report"));
  Process p = StartProcess(Quoted(InstallerPath()) + u" /a");
  HWND dialog = nullptr;
  // Polls for the dialog for up to 200 × 100 ms, about 20 seconds.
  for (int i = 0; i < 200 && !dialog; ++i) {
    std::vector<HWND> found = TopWindows(p.pid, {}, u"Illegal Operation");
    if (!found.empty()) dialog = found[0];
    else Sleep(100);
  }
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(bv::ToUtf8(StaticTexts(dialog)).substr(0, 200),
            std::string("We apologize for the inconvenience, but the program has performed an illegal operation and "
                        "must close.  Please report this problem to the makers of Brevandor Setup by clicking the "
                        "\"Inform Us\" button below.\nYour e-mail address (optional):\nComments (optional):\nThe report:")
                .substr(0, 200));
  String report_shown;
  for (const ControlInfo& c : Controls(dialog)) {
    // Fills the e-mail and comment fields by control id; both texts come back in the posted body
    // and headers.
    if (c.id == 1603) SendMessageW(c.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"user@acme.example"));
    if (c.id == 1605) SendMessageW(c.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"It broke\r\nat the files"));
    if (c.id == 1607) report_shown = c.text;
  }
  // The read-only report field starts with the same 36-character first line as the log's report.
  EXPECT_EQ(bv::ToUtf8(report_shown).substr(0, 36), "Exception: Integer divide by zero.\r\n");
  // The log and the failure notification are done before the dialog shows.
  EXPECT_TRUE(server.WaitForRequests(1));
  ASSERT_TRUE(PressButton(dialog, u"Inform Us"));
  EXPECT_EQ(WaitExit(p, 60000), 1u);

  std::vector<ReceivedRequest> got = server.Requests();
  ASSERT_EQ(got.size(), 2u);
  // The %Failed% placeholder in the notify URL was replaced with 1 because the run failed.
  EXPECT_EQ(got[0].request_line, "GET /installed?f=1 HTTP/1.1");
  const ReceivedRequest& post = got[1];
  EXPECT_EQ(post.request_line, "POST /report HTTP/1.1");
  EXPECT_EQ(post.Header("User-Agent"), "Brevandor Setup Installer");
  EXPECT_EQ(post.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(post.HeaderCount("Cookie"), 0);
  // DecodeForm keeps the field order, so the four fields are checked by position.
  auto fields = DecodeForm(post.body);
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0], std::make_pair(std::string("from"), std::string("Brevandor Setup Installer")));
  EXPECT_EQ(fields[1], std::make_pair(std::string("subject"),
                                      std::string("Exception - Installer 45.0: Integer divide by zero.")));
  EXPECT_EQ(fields[2].first, "body");
  const std::string& body = fields[2].second;
  EXPECT_EQ(body.substr(0, 36), "Exception: Integer divide by zero.\r\n");
  // The posted body is exactly the report from the log, followed by the e-mail and the comments as
  // typed, CRLFs included.
  EXPECT_EQ(body, ReportInLog(InstallLog()) + "\r\nEmail: user@acme.example\r\n\r\nComments:\r\nIt broke\r\nat the files");
  EXPECT_EQ(fields[3], std::make_pair(std::string("headers"),
                                      std::string("X-Exception-Email: user@acme.example\r\nReply-To: user@acme.example\r\n")));
}

TEST_F(ExceptionReport, NothingIsPostedWithoutTheUsersWordOrWithoutAnEndpoint) {
  LoopbackHttpServer server;
  Build(CrashEngine());
  // Both passes close the dialog without informing: first with an endpoint, then with none.
  for (bool with_endpoint : {true, false}) {
    SCOPED_TRACE(with_endpoint ? "closed" : "no endpoint");
    SetSwitches(u"read", with_endpoint ? server.Url("/report") : String());
    Process p = StartProcess(Quoted(InstallerPath()) + u" /a");
    HWND dialog = nullptr;
    for (int i = 0; i < 200 && !dialog; ++i) {
      std::vector<HWND> found = TopWindows(p.pid, {}, u"Illegal Operation");
      if (!found.empty()) dialog = found[0];
      else Sleep(100);
    }
    ASSERT_NE(dialog, nullptr);
    bool inform_visible = false;
    for (const ControlInfo& c : Controls(dialog))
      if (c.id == 1608) inform_visible = IsWindowVisible(c.hwnd);
    // The Inform Us button is shown only when the build has a report endpoint.
    EXPECT_EQ(inform_visible, with_endpoint);
    for (const ControlInfo& c : Controls(dialog)) {
      if (c.id != 1601) continue;
      // Without an endpoint, the apology text drops its sentence that asks the user to report the
      // problem.
      EXPECT_EQ(bv::ToUtf8(c.text),
                with_endpoint ? "We apologize for the inconvenience, but the program has performed an illegal "
                                "operation and must close.  Please report this problem to the makers of Brevandor "
                                "Setup by clicking the \"Inform Us\" button below."
                              : "We apologize for the inconvenience, but the program has performed an illegal "
                                "operation and must close.");
    }
    ASSERT_TRUE(PressButton(dialog, u"Close"));
    EXPECT_EQ(WaitExit(p, 30000), 1u);
  }
  // Gives any late request time to arrive before the server's requests are counted.
  Sleep(300);
  EXPECT_EQ(server.Requests().size(), 0u);
}

TEST_F(ExceptionReport, CrashInsideTheReportBuilderEndsWithoutAReport) {
  Build(CrashEngine());
  SetSwitches(u"report");
  Process p = StartProcess(Quoted(InstallerPath()) + u" /a");
  // The second fault, inside the report builder, ends the process with the access-violation
  // status. No report dialog or exit code 1 follows, and the log gets no crash mark.
  EXPECT_EQ(WaitExit(p, 60000), 0xC0000005u);
  EXPECT_HAS_NOT(InstallLog(), "INSTALLER CRASHED!");
}

TEST_F(ExceptionReport, ShippedEngineHasNoCrashSwitch) {
  Build(ShippedEngine());
  SetSwitches(u"divide");
  // The same switch that crashes the test build leaves the shipped engine's run without a crash
  // mark.
  EXPECT_EQ(RunAndWait(Quoted(InstallerPath()) + u" /silent", 120000), 1u);
  EXPECT_HAS_NOT(InstallLog(), "INSTALLER CRASHED!");
  // The switch's name is not even in the shipped file (it is, in UTF-16, in the test build).
  std::string name16;
  // Builds the name's UTF-16LE bytes, each ASCII character followed by a zero byte, which is how a
  // wide literal such as the one in the crash switch is stored.
  for (char c : std::string("BREVANDOR_TEST_CRASH")) name16 += std::string(1, c) + '\0';
  EXPECT_EQ(ReadWholeFile(ShippedEngine()).find(name16), std::string::npos);
  // The check against the crash-test engine shows that the byte search can find the name, so the
  // shipped engine's empty result means something.
  EXPECT_NE(ReadWholeFile(CrashEngine()).find(name16), std::string::npos);
}

}  // namespace
}  // namespace bvtest
