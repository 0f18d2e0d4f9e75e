// The process runner against Wine's real processes and its cmd.exe.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/win32/wide.h"
#include "install/batch/process.h"

namespace bv {
namespace {

// The length from GetTempPathW is not used; S(temp) reads up to the terminator.
String TempFolder() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  String path = S(temp);
  if (!path.empty() && path.back() == u'\\') path.pop_back();
  return path;
}

// The interpreter path is quoted in case it holds blanks.
String Cmd(StringView rest) { return u"\"" + FindCommandInterpreter() + u"\" /c " + String(rest); }

// With kProcessWait the child's exit code comes back whatever other flags are set. Without it the
// result is kProcessNotWaited, even though the child exits with 1.
TEST(Process, ExitCodesOfWaitedChildren) {
  struct Case {
    const char16_t* command;
    uint32_t flags;
    uint32_t expected;
  } cases[] = {
      {u"exit 0", kProcessWait, 0},
      {u"exit 7", kProcessWait, 7},
      {u"exit 7", kProcessWait | kProcessPumpMessages | kProcessHidden, 7},
      {u"exit 3", kProcessWait | kProcessNewConsole | kProcessIdlePriority, 3},
      {u"exit 4", kProcessWait | kProcessHighPriority | kProcessMinimized, 4},
      {u"exit 5", kProcessWait | kProcessMaximized | kProcessInheritHandles, 5},
      {u"exit 1", 0, kProcessNotWaited},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunProcess(Cmd(c.command), c.flags, u""), c.expected) << ToUtf8(c.command) << " flags " << c.flags;
  }
}

TEST(Process, FailuresToStart) {
  SetLastError(0);
  // An empty command line starts nothing and leaves ERROR_INVALID_PARAMETER as the last error. A
  // missing program leaves some nonzero error for the caller.
  EXPECT_EQ(RunProcess(u"", kProcessWait, u""), kProcessNotStarted);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RunProcess(u"C:\\no\\such\\program.exe", kProcessWait, u""), kProcessNotStarted);
  EXPECT_NE(GetLastError(), 0u);
}

TEST(Process, WorkingFolderGivenOrTakenFromTheProgram) {
  String folder = TempFolder() + u"\\bv-process cwd";
  CreateDirectoryW(W(folder), nullptr);
  String marker = folder + u"\\here.txt";
  DeleteFileW(W(marker));
  // The given folder becomes the child's working folder, so the relative here.txt lands in it.
  ASSERT_EQ(RunProcess(Cmd(u"echo x> here.txt"), kProcessWait | kProcessHidden, folder), 0u);
  EXPECT_NE(GetFileAttributesW(W(marker)), INVALID_FILE_ATTRIBUTES);
  DeleteFileW(W(marker));

  // 0x800: the folder of the program named first, here a copy of cmd.exe in that folder.
  String copy = folder + u"\\cmdcopy.exe";
  // A copy outside the system folder makes the program's folder differ from any default. The
  // folder argument is empty, so only kProcessProgramFolder can put the marker there.
  ASSERT_TRUE(CopyFileW(W(FindCommandInterpreter()), W(copy), FALSE));
  String line = u"\"" + copy + u"\" /c echo y> here.txt";
  ASSERT_EQ(RunProcess(line, kProcessWait | kProcessHidden | kProcessProgramFolder, u""), 0u);
  EXPECT_NE(GetFileAttributesW(W(marker)), INVALID_FILE_ATTRIBUTES);
  DeleteFileW(W(marker));
  DeleteFileW(W(copy));
  RemoveDirectoryW(W(folder));
}

TEST(Process, InterpreterAndFirstProgram) {
  String cli = FindCommandInterpreter();
  EXPECT_NE(GetFileAttributesW(W(cli)), INVALID_FILE_ATTRIBUTES) << ToUtf8(cli);
  // A quoted first program keeps its blanks. A bare one starts after leading blanks and ends at
  // the next blank. An unclosed quote takes the rest of the line, and blanks alone give an empty
  // result.
  EXPECT_EQ(FirstProgramOf(u"\"C:\\a b\\p.exe\" /x"), u"C:\\a b\\p.exe");
  EXPECT_EQ(FirstProgramOf(u"  C:\\p.exe /x"), u"C:\\p.exe");
  EXPECT_EQ(FirstProgramOf(u"\"C:\\unterminated"), u"C:\\unterminated");
  EXPECT_EQ(FirstProgramOf(u"   "), u"");
}

}  // namespace
}  // namespace bv
