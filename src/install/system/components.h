// Component registration: fonts, Windows Installer packages and control-panel applets as
// the file phase writes them; COM servers, type libraries and driver packages after the
// shared-file counts. Each registration writes its line (or line pair) to the run log and
// records what the uninstaller must undo; none stops the run.
#pragma once
#include <cstdint>

#include "core/string.h"
#include "payload/archive_record.h"

namespace bv {

// Kind 4: the value `display_name` = file name under the system's Fonts key, then the font
// is added to the system's font table.
void RegisterFont(const String& path, const String& display_name);
// Kind 11: installs the package at once with the user-interface level `ui_level`. A package
// that installed is recorded for removal when `record_for_removal`; a failure reaches the
// run's error text.
void InstallPackageNow(const String& path, uint32_t ui_level, bool record_for_removal);
// Kind 12: the applet's class and control-panel keys. Its name is the entry's info (else
// the file name without extension), its class identifier the entry's start-in field; an
// entry without either is corrupt installation data (78, 79).
void RegisterApplet(const String& path, const ArchiveRecord& entry);

// The COM servers, type libraries and driver packages the file phase collected.
void RegisterComponents();

// What the registration of an applet writes, for the installation and its tests.
// "\HKLM\Software\Classes\CLSID\{...}" and the NameSpace key, as the uninstaller reads them.
String AppletClassKey(const String& class_id);
String AppletNameSpaceKey(const String& class_id);

}  // namespace bv
