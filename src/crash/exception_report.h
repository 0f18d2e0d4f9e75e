// The report of an unhandled exception: written to the log and offered to the user.
#pragma once

namespace bv {

// Installs the process's unhandled-exception filter; called once at start.
void InstallExceptionFilter();

}  // namespace bv
