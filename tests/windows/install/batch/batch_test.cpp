// Batches of the installation data run by Wine's real cmd.exe: the variables they see, the
// files they write, their output in the install log, and every way a batch fails without
// stopping the run.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/path.h"
#include "core/win32/wide.h"
#include "install/batch/batch.h"
#include "install/batch/process.h"
#include "install/records/install_log.h"
#include "install/run/run_options.h"
#include "install/run/run_state.h"
#include "install/run/settings.h"
#include "window_driver.h"

namespace bv {
namespace {

// GetTempPathW returns the length without the terminator, so S(temp, n) takes exactly the path.
// The trailing backslash is dropped so that appending u"\\name" gives one separator, and so that
// the path equals what `cd` prints in the temporary-folder test.
String TempFolder() {
  wchar_t temp[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, temp);
  String path = S(temp, n);
  if (!path.empty() && path.back() == u'\\') path.pop_back();
  return path;
}

bool Exists(const String& path) { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

// The folder name holds blanks, so it is quoted for rd. The call waits at most 10000 ms, and a
// folder that is not there only makes rd fail, which SetUp relies on before the first test.
void RemoveTree(const String& folder) { bvtest::RunAndWait(u"cmd.exe /c rd /s /q \"" + folder + u"\"", 10000); }

std::string Read(const String& path) { return bvtest::ReadWholeFile(path); }

// The run log written since `from`.
std::string LogFrom(uint64_t from) {
  // Returns empty when there is no run log, its size cannot be read, or nothing was added past
  // `from`. A short read is trimmed to the bytes actually got.
  RecordFile* log = RunLog();
  uint64_t size = 0;
  if (!log || !log->Size(size) || size <= from) return {};
  std::string bytes(size - from, '\0');
  size_t got = 0;
  log->ReadAt(from, bytes.data(), bytes.size(), got);
  bytes.resize(got);
  return bytes;
}

// Gives 0 when there is no log or its size cannot be read, so Log() then reads from the start.
uint64_t LogSize() {
  uint64_t size = 0;
  if (RunLog()) RunLog()->Size(size);
  return size;
}

// On failure, prints the missing part and then the whole text, so a mismatch in a long log can be
// seen.
#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << "missing: " << (part) << "\n" << (text)

// Each test gets a fresh folder with a blank in its name, fixed product settings and an upgrade
// run. start_ makes Log() show only the text this test added.
class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenRunLog());
    folder_ = TempFolder() + u"\\bv batch folder";
    RemoveTree(folder_);
    ASSERT_TRUE(CreateDirectoryW(W(folder_), nullptr));
    InstallSettings& s = Settings();
    s.product_name = u"Bv Batch";
    s.company_name = u"Brevandor Tests";
    s.display_version = u"2.5";
    RunState& run = CurrentRun();
    run.install_folder = folder_;
    // An upgrade from 1.7.3 is what the batch sees as Existing=2, OldVersionMajor=1 and
    // OldVersionMinor=7 in the tests below.
    run.install_type = kUpgrade;
    run.old_version = u"1.7.3";
    // In automatic runs a failing batch is only logged. The error box of other runs is checked
    // through a separate process in the last test.
    Options().automatic = true;
    Options().silent = false;
    // Taken last, so text written while opening the log or by earlier tests is left out.
    start_ = LogSize();
  }
  void TearDown() override {
    // Tests that point COMSPEC elsewhere get it back here. comspec_ was read when the fixture was
    // built, before the test body changed it.
    SetEnvironmentVariableW(L"COMSPEC", W(comspec_));
    RemoveTree(folder_);
  }
  std::string Log() const { return LogFrom(start_); }

  String folder_;
  uint64_t start_ = 0;
  String comspec_ = FindCommandInterpreter();
};

TEST_F(Batch, ATitledBatchSeesTheVariablesWritesFilesAndItsOutputIsLogged) {
  // The body mixes CR LF and bare LF line ends and ends in blank lines. The first echo goes to
  // made.txt, so it must not show in the log.
  const std::string body =
      "echo made by %ProductName%> made.txt\r\n"
      "echo %ProductName% %Version% after %OldVersion% (%OldVersionMajor%/%OldVersionMinor%) existing=%Existing% "
      "automatic=%Automatic%\n"
      "echo in %InstallDir%\r\n\r\n\r\n";
  EXPECT_TRUE(RunBatch(body, "Post-Installation Batch", false));
  EXPECT_EQ(Read(folder_ + u"\\made.txt"), "made by Bv Batch\r\n");
  // The log holds UTF-8 bytes, so the folder is compared in that form.
  const std::string folder8 = ToUtf8(folder_);
  // The output, without its trailing blank lines, then one empty line.
  EXPECT_EQ(Log(), "\r\nRunning Post-Installation Batch...\r\n"
                   "Bv Batch 2.5 after 1.7.3 (1/7) existing=2 automatic=1\r\nin " +
                       folder8 + "\r\n\r\n");
  // Both files are gone again.
  EXPECT_FALSE(Exists(folder_ + u"\\SETUPBAT.BAT"));
  EXPECT_FALSE(Exists(folder_ + u"\\qz_batch.log"));
}

// An empty body logs nothing at all, not even the title. A batch without a title still runs and
// writes its files, but neither a title nor its output reaches the log.
TEST_F(Batch, AnEmptyBodyRunsNothingAndAnUntitledBatchLogsNothing) {
  EXPECT_TRUE(RunBatch("", "Pre-Installation Batch", false));
  EXPECT_EQ(Log(), "");
  EXPECT_TRUE(RunBatch("echo quiet> quiet.txt\r\necho not captured", nullptr, true));
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Read(folder_ + u"\\quiet.txt"), "quiet\r\n");
  EXPECT_FALSE(Exists(folder_ + u"\\SETUPBAT.BAT"));
}

TEST_F(Batch, WithoutTheInstallationFolderTheFilesGoToTheTemporaryFolder) {
  // With the installation folder gone, the batch and its capture file go to the temporary folder.
  // `cd` prints that folder, which proves where the batch ran.
  RemoveTree(folder_);
  EXPECT_TRUE(RunBatch("cd", "Pre-Installation Batch", true));
  EXPECT_EQ(Log(), "\r\nRunning Pre-Installation Batch...\r\n" + ToUtf8(TempFolder()) + "\r\n\r\n");
  EXPECT_FALSE(Exists(TempFolder() + u"\\SETUPBAT.BAT"));
  EXPECT_FALSE(Exists(TempFolder() + u"\\qz_batch.log"));
}

// The file as the interpreter saw it: the batch copies itself.
TEST_F(Batch, TheFileHoldsTheCodePageTheVariablesAndTheBodyWithoutPauses) {
  // The pause lines differ in case, leading blanks, @ and a trailing tab, and both must be
  // removed. The copy line lets the batch save itself as self.bat.
  const std::string body =
      "rem first\n"
      " @ pause \t\n"
      "PAUSE\n"
      "copy \"%~f0\" self.bat >nul";
  EXPECT_TRUE(RunBatch(body, nullptr, true));
  const std::string self = Read(folder_ + u"\\self.bat");
  const std::string folder8 = ToUtf8(folder_);
  // rfind(x, 0) == 0 tests that self begins with x. InstallDir is quoted in its SET because the
  // folder name holds a blank.
  EXPECT_EQ(self.rfind("@chcp 1252 >nul\r\n@echo off\r\nSET Automatic=1\r\nSET \"InstallDir=" + folder8 + "\"\r\n", 0),
            0u)
      << self;
  // Values that can hold blanks use the quoted SET "name=value" form. Version numbers and flags
  // are written bare.
  EXPECT_HAS(self, "\r\nSET \"ProductName=Bv Batch\"\r\nSET \"CompanyName=Brevandor Tests\"\r\n");
  EXPECT_HAS(self, "\r\nSET Version=2.5\r\nSET OldVersion=1.7.3\r\nSET Portable=0\r\nSET Existing=2\r\n");
  EXPECT_HAS(self, "\r\nSET OldVersionMajor=1\r\nSET OldVersionMinor=7\r\nSET OS=");
  // The body follows the last SET line, with CR LF ends and without the two pause lines.
  const size_t body_at = self.find("rem first");
  ASSERT_NE(body_at, std::string::npos) << self;
  EXPECT_EQ(self.substr(body_at), "rem first\r\ncopy \"%~f0\" self.bat >nul\r\n");
  // Searching back from the body finds the last SET line. Being OSServer=0 right before "rem
  // first" shows that the body follows the variables directly.
  const size_t last_set = self.rfind("\r\nSET ", body_at);
  EXPECT_EQ(self.substr(last_set, body_at - last_set), "\r\nSET OSServer=0\r\n");

  // Not automatic and not hidden: the pause lines stay (a hidden start would strip them).
  Options().automatic = false;
  // The pause sits behind rem, so keeping it cannot make this unattended test wait for a key.
  EXPECT_TRUE(RunBatch("copy \"%~f0\" self2.bat >nul\r\nrem pause >nul\r\n", nullptr, false));
  EXPECT_HAS(Read(folder_ + u"\\self2.bat"), "\r\nrem pause >nul\r\n");
}

TEST_F(Batch, ANameBeyondAsciiMakesAUtf8File) {
  // A product name beyond ASCII switches the file to code page 65001 and writes the two UTF-8
  // bytes of ä.
  Settings().product_name = u"Bv B\u00e4tch";
  EXPECT_TRUE(RunBatch("copy \"%~f0\" self.bat >nul", nullptr, true));
  const std::string self = Read(folder_ + u"\\self.bat");
  // Wine reports Windows 7, where the console takes UTF-8.
  EXPECT_EQ(self.rfind("@chcp 65001 >nul\r\n@echo off\r\n", 0), 0u) << self;
  EXPECT_HAS(self, "SET \"ProductName=Bv B\xC3\xA4tch\"\r\n");
}

TEST_F(Batch, TheCommandLineAdditionFollowsOnItsOwnLine) {
  // The addition is joined with CR LF unless the body already ends in one. An empty side yields
  // the other side unchanged.
  EXPECT_EQ(WithBatchAddition("echo a", "echo b"), "echo a\r\necho b");
  EXPECT_EQ(WithBatchAddition("echo a\r\n", "echo b"), "echo a\r\necho b");
  EXPECT_EQ(WithBatchAddition("echo a", ""), "echo a");
  EXPECT_EQ(WithBatchAddition("", "echo b"), "echo b");
  EXPECT_TRUE(RunBatch(WithBatchAddition("echo one", "echo two"), "Pre-Installation Batch", true));
  // Both lines run in order, and both outputs are captured.
  EXPECT_EQ(Log(), "\r\nRunning Pre-Installation Batch...\r\none\r\ntwo\r\n\r\n");
}

TEST_F(Batch, AVeryLongBodyRuns) {
  std::string body;
  // About 4000 lines make a body far longer than a command line could carry. The rem lines print
  // nothing, so only the final echo is logged.
  for (int i = 0; i < 4000; ++i) body += "rem line " + std::to_string(i) + " of a long batch body\r\n";
  body += "echo end of the long batch";
  EXPECT_TRUE(RunBatch(body, "Reinstall Batch", true));
  EXPECT_EQ(Log(), "\r\nRunning Reinstall Batch...\r\nend of the long batch\r\n\r\n");
}

TEST_F(Batch, OutputOfBlankLinesAddsNothing) {
  // echo. prints only blank lines. Once trailing blank lines are dropped nothing is left, so even
  // the closing empty line seen after real output is missing.
  EXPECT_TRUE(RunBatch("echo.\r\necho.\r\n", "Upgrade Batch", true));
  EXPECT_EQ(Log(), "\r\nRunning Upgrade Batch...\r\n");
}

TEST_F(Batch, AMissingInterpreterIsLogged) {
  // RunBatch checks that the interpreter exists before starting it. The message names the path
  // from COMSPEC, and no batch file is left behind.
  SetEnvironmentVariableW(L"COMSPEC", L"C:\\no such folder\\cmd.exe");
  EXPECT_FALSE(RunBatch("echo x> x.txt", "Pre-Installation Batch", true));
  EXPECT_EQ(Log(), "\r\nRunning Pre-Installation Batch...\r\nThe CLI C:\\no such folder\\cmd.exe does not exist!\r\n");
  EXPECT_FALSE(Exists(folder_ + u"\\SETUPBAT.BAT"));
}

TEST_F(Batch, AnInterpreterThatCannotStartIsLoggedAndTheFilesAreDeleted) {
  // The file exists, so it passes the existence check, but its text content cannot be started as a
  // program.
  const String fake = folder_ + u"\\not-a-program.exe";
  HANDLE h = CreateFileW(W(fake), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(h, "text", 4, &written, nullptr);
  CloseHandle(h);
  SetEnvironmentVariableW(L"COMSPEC", W(fake));
  EXPECT_FALSE(RunBatch("echo x", "Post-Installation Batch", true));
  std::string log = Log();
  EXPECT_EQ(log.rfind("\r\nRunning Post-Installation Batch...\r\nUnable to launch batch file \"" +
                          ToUtf8(folder_) + "\\SETUPBAT.BAT\".\r\n",
                      0),
            0u)
      << log;
  // The logged command line quotes the interpreter and passes /c.
  EXPECT_HAS(log, "\r\nCommand line: \"" + ToUtf8(fake) + "\" /c ");
  // The command with its redirection holds blanks: it is handed over in double quotes.
  EXPECT_HAS(log, "\\SETUPBAT.BAT > ");
  EXPECT_HAS(log, "\\qz_batch.log\"\r\n");
  EXPECT_FALSE(Exists(folder_ + u"\\SETUPBAT.BAT"));
  EXPECT_FALSE(Exists(folder_ + u"\\qz_batch.log"));
}

// The message is followed by an empty line, and the missing x.txt shows the body never ran.
TEST_F(Batch, AnUnwritableBatchFileIsLoggedAndNothingRuns) {
  // A folder where the batch file should be: the file cannot be created.
  ASSERT_TRUE(CreateDirectoryW(W(folder_ + u"\\SETUPBAT.BAT"), nullptr));
  EXPECT_FALSE(RunBatch("echo x> x.txt", "Pre-Installation Batch", true));
  std::string log = Log();
  EXPECT_EQ(log.rfind("\r\nRunning Pre-Installation Batch...\r\nUnable to create batch file \"" + ToUtf8(folder_) +
                          "\\SETUPBAT.BAT\".\r\n\r\n",
                      0),
            0u)
      << log;
  EXPECT_FALSE(Exists(folder_ + u"\\x.txt"));
}

TEST_F(Batch, AnUncreatableCaptureFileLeavesTheBatchRunningWithoutCapture) {
  // A folder blocks the capture file. The batch still runs and RunBatch returns true; only the
  // capture is lost, which the log reports.
  ASSERT_TRUE(CreateDirectoryW(W(folder_ + u"\\qz_batch.log"), nullptr));
  EXPECT_TRUE(RunBatch("echo ran> ran.txt", "Post-Installation Batch", true));
  std::string log = Log();
  EXPECT_EQ(log.rfind("\r\nRunning Post-Installation Batch...\r\nFailed to create batch output capture file.  ", 0),
            0u)
      << log;
  EXPECT_EQ(Read(folder_ + u"\\ran.txt"), "ran\r\n");
  EXPECT_FALSE(Exists(folder_ + u"\\SETUPBAT.BAT"));
}


// Not automatic: the failure is shown in an error box before the run goes on.
TEST_F(Batch, OutsideAutomaticRunsTheFailureIsShown) {
  // Each case runs run_batch.exe in its own process, because the modal error box would block this
  // test process. The test finds the box by its dialog class, checks the caption and the start of
  // the text, presses OK, and expects exit code 1 for a false result.
  struct Case {
    const char16_t* mode;
    const char* text;
  } cases[] = {
      {u"unwritable", "Unable to create batch file \""},
      {u"unstartable", "Unable to launch batch file \""},
  };
  for (const Case& c : cases) {
    // Recreated for each case, because the unwritable case leaves a SETUPBAT.BAT folder behind.
    RemoveTree(folder_);
    ASSERT_TRUE(CreateDirectoryW(W(folder_), nullptr));
    bvtest::Process p = bvtest::StartProcess(bvtest::Quoted(bvtest::BuildDir() + u"\\..\\windows\\out\\run_batch.exe") +
                                             u" " + bvtest::Quoted(folder_) + u" " + c.mode);
    HWND box = bvtest::WaitForWindow(p, u"#32770", 30000);
    ASSERT_NE(box, nullptr) << ToUtf8(c.mode);
    EXPECT_EQ(ToUtf8(bvtest::WindowText(box)), "Error");
    const std::string text = ToUtf8(bvtest::StaticTexts(box));
    EXPECT_EQ(text.rfind(std::string(c.text) + ToUtf8(folder_) + "\\SETUPBAT.BAT\".", 0), 0u) << text;
    EXPECT_TRUE(bvtest::PressButton(box, u"OK"));
    EXPECT_EQ(bvtest::WaitExit(p), 1u) << ToUtf8(c.mode);
  }
}

}  // namespace
}  // namespace bv
