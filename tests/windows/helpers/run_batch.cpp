// Test helper: runs one batch in a run that is not automatic, in FOLDER, where the batch
// file cannot be written ("unwritable") or the interpreter cannot be started
// ("unstartable"), so that the error message shows. Exits with 0 when RunBatch returned
// true, else 1.
//   run_batch FOLDER unwritable|unstartable
#include <windows.h>
#include <shellapi.h>

#include "core/win32/wide.h"
#include "install/batch/batch.h"
#include "install/records/install_log.h"
#include "install/run/run_options.h"
#include "install/run/run_state.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc != 3) return 2;
  const bv::String folder = bv::S(argv[1]);
  const bv::String mode = bv::S(argv[2]);
  if (mode == u"unwritable") {
    CreateDirectoryW(bv::W(folder + u"\\SETUPBAT.BAT"), nullptr);
  } else {
    const bv::String fake = folder + u"\\not-a-program.exe";
    HANDLE h = CreateFileW(bv::W(fake), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, "text", 4, &written, nullptr);
    CloseHandle(h);
    SetEnvironmentVariableW(L"COMSPEC", bv::W(fake));
  }
  bv::CurrentRun().install_folder = folder;
  bv::Options().automatic = false;
  bv::OpenRunLog();
  return bv::RunBatch("echo x", "Pre-Installation Batch", true) ? 0 : 1;
}
