// Closing the programs that the window-closing rules name.
#pragma once
#include <cstdint>
#include <vector>

#include "install/records/uninstall_data.h"

namespace bv {

// Applies every rule whose phase mask holds `phase_bit` to the matching top-level windows
// of other processes, by the rule's close method. Method 2 asks the user (not in silent
// runs) with the installation's texts when `installation_run` is set, else the
// uninstaller's. Returns false when the user chose Cancel: the caller cancels the run.
bool CloseMatchingWindows(const std::vector<AutoCloseRule>& rules, uint8_t phase_bit, bool installation_run);

}  // namespace bv
