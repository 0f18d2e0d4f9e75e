// The uninstall run: removes a product that an earlier installation registered.
#pragma once
#include "core/string.h"

namespace bv {

// The uninstall run for the product registered under `name`; true on success.
bool RunUninstall(const String& name);

// The notification address read back from the product's Uninstall key by the last
// uninstall run; empty when there is none.
String UninstallNotifyUrl();

}  // namespace bv
