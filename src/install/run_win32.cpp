// The installation run.
#include <windows.h>

#include "core/fatal.h"
#include "install/engine.h"
#include "install/extract_files.h"
#include "install/read_settings.h"
#include "install/settings.h"
#include "payload/container.h"

namespace bv {
namespace {

void CorruptInstallation(int number) { CorruptError(number); }

}  // namespace

// Opens the payload and reads the settings with hooks that end the run on damage. It then frees
// the decoded record, checks the stub, extracts all files and ends through ExitRun(1); no
// corruption-report hooks are set.
void RunInstallation() {
  Payload& payload = OpenPayload();
  InstallStartHooks hooks;
  hooks.check_checksum = &CheckMasterChecksum;
  hooks.corrupt = &CorruptInstallation;
  ReadInstallSettings(payload.master_record, payload.header.product_flags2, hooks);
  Bytes().swap(payload.master_record);  // read: no longer needed
  CheckStub(Settings().stub_verification);
  ExtractAllFiles();
  ExitRun(1);
}

}  // namespace bv
