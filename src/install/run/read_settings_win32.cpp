// Reading the installation settings at the start of an installation run, in the engine's
// order: head fields, background window, checksum test, the rest, then the named calls
// that follow the end mark.
#include <windows.h>

#include "install/run/read_settings.h"
#include "install/run/run_options.h"
#include "install/run/settings.h"
#include "install/run/settings_system.h"
#include "net/notification.h"
#include "ui/background_window.h"

namespace bv {

void ReadInstallSettings(const Bytes& record, uint32_t product_flags2, const InstallStartHooks& hooks) {
  InstallSettings& s = Settings();
  RunOptions& options = Options();
  s.product_flags2 = product_flags2;
  MasterRecordReader reader(record);
  int corrupt = ReadSettingsHead(reader, s, options);
  if (corrupt != 0) hooks.corrupt(corrupt);
  // Silent runs have forced bit 0x20000000 already.
  if (!(s.product_flags & 0x20000000) && !options.silent) CreateBackgroundWindow();
  hooks.check_checksum();
  corrupt = ReadSettingsRest(reader, s, options, &SystemInstallPathContext);
  if (corrupt != 0) hooks.corrupt(corrupt);
  RefreshBackgroundWindow();
  DefineVersionVariable(s.display_version);
  SendNotification(s.start_notify_url);
}

}  // namespace bv
