// Component registration: fonts, Windows Installer packages and control-panel applets as
// the file phase writes them; COM servers, type libraries and driver packages after the
// shared-file counts.
#pragma once
#include <cstdint>

#include "core/string.h"

namespace bv {

// Treatment of one file right after the file phase wrote it.
void RegisterFont(const String& path);
void InstallPackageNow(const String& path, uint32_t ui_level, bool record_for_removal);
void RegisterApplet(const String& path);

// The COM servers, type libraries and driver packages the file phase collected.
void RegisterComponents();

}  // namespace bv
