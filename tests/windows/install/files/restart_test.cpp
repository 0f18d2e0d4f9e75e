// Replacement at the next restart, carried out by a real (simulated) restart of the Wine
// prefix. The two halves run as one ctest step with the restart between them
// (restart_between.sh beside this file); they are disabled so that a plain run of the test
// program leaves the prefix's pending renames alone.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/error_text.h"
#include "core/text_forms.h"
#include "core/win32/wide.h"
#include "install/files/file_writer.h"
#include "install/records/install_log.h"
#include "install/records/record_context.h"
#include "window_driver.h"

namespace bv {
namespace {

const char16_t kFolder[] = u"C:\\bv_restart";
const char16_t kTarget[] = u"C:\\bv_restart\\acme.dll";
const char kNewContent[] = "the new library";

std::string ReadAll(const String& path) { return bvtest::ReadWholeFile(path); }

size_t CountTemporaryFiles() {
  size_t n = 0;
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(W(String(kFolder) + u"\\VAD*"), &fd);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do ++n;
  while (FindNextFileW(find, &fd));
  FindClose(find);
  return n;
}

TEST(DISABLED_RestartBefore, LockedFileIsScheduled) {
  CreateDirectoryW(W(String(kFolder)), nullptr);
  const String target = kTarget;
  HANDLE h = CreateFileW(W(target), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(h, "old", 3, &written, nullptr);
  CloseHandle(h);

  // Held without sharing by another process while the writer runs.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"bv_restart_ready");
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"bv_restart_release");
  bvtest::Process holder = bvtest::StartProcess(bvtest::Quoted(bvtest::BuildDir() + u"\\..\\windows\\out\\hold_file.exe") +
                                                u" " + bvtest::Quoted(target) + u" bv_restart_ready bv_restart_release");
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);

  uint64_t flags = 0;
  Records().product_flags = &flags;
  bool pending = false;
  String error;
  EXPECT_FALSE(WriteFileWithReplace(EncodePath(target), kNewContent, sizeof kNewContent - 1, nullptr, error, kNoAttributes,
                                    true, &pending));
  EXPECT_TRUE(pending);
  EXPECT_EQ(ToUtf8(error), "");
  EXPECT_EQ(CountTemporaryFiles(), 1u);

  SetEvent(release);
  EXPECT_EQ(bvtest::WaitExit(holder, 20000), 0u);
  EXPECT_EQ(ReadAll(target), "old");
}

TEST(DISABLED_RestartAfter, TargetHoldsTheNewContent) {
  EXPECT_EQ(ReadAll(kTarget), kNewContent);
  EXPECT_EQ(CountTemporaryFiles(), 0u) << "the temporary file was moved over the target";
  DeleteFileW(W(String(kTarget)));
  RemoveDirectoryW(W(String(kFolder)));
}

}  // namespace
}  // namespace bv
