// The installation run.
#include <windows.h>

#include "install/run/engine.h"
#include "install/run/install_run.h"
#include "install/run/read_settings.h"
#include "install/run/settings.h"
#include "net/notification.h"
#include "payload/container.h"

namespace bv {
namespace {

[[noreturn]] void SettingsCorrupt(int number) { CorruptError(number); }

// Localised string 13, which is empty while the settings hold no strings.
String CorruptText() { return LocalizedString(13); }

// Ignores the corruption number and sends to the URL the settings hold at report time.
void ReportCorruption(int) { SendNotification(Settings().corrupt_notify_url); }

}  // namespace

// Sets the corruption-report hooks and then opens the payload. It reads the settings through hooks
// that end the run on a damaged record, frees the decoded record, checks the stub and runs the
// phases.
void RunInstallation() {
  CorruptReportHooks corrupt_hooks;
  corrupt_hooks.localized_text = &CorruptText;
  corrupt_hooks.report = &ReportCorruption;
  SetCorruptReportHooks(corrupt_hooks);
  Payload& payload = OpenPayload();
  InstallStartHooks hooks;
  hooks.check_checksum = &CheckMasterChecksum;
  hooks.corrupt = &SettingsCorrupt;
  ReadInstallSettings(payload.master_record, payload.header.product_flags2, hooks);
  // The decoded record is not needed once the settings hold it.
  Bytes().swap(payload.master_record);
  CheckStub(Settings().stub_verification);
  RunInstallationPhases();
}

}  // namespace bv
