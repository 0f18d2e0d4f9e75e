// The installation run's phases after the settings are read. Each phase is a named call
// into the subsystem that performs it (install/files, install/system, install/batch,
// install/records, ui, net, uninstall), declared in that subsystem's header.
#pragma once

namespace bv {

// Steps 3 to 55 of the run; never returns.
[[noreturn]] void RunInstallationPhases();

}  // namespace bv
