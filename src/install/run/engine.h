// The engine's entry and its ways out.
#pragma once
#include "core/string.h"

namespace bv {

// Runs the engine: start-up, command line, then the uninstall or installation run.
// Never returns.
[[noreturn]] void EngineMain(void* instance);

// Ends the process with `code`: closes the progress and background windows, uninitialises
// OLE and exits.
[[noreturn]] void ExitRun(int code);

// Shows the usage text with `message` in front and ends as a fatal error.
[[noreturn]] void UsageExit(const String& message);

// The installation run; starts by opening the installation data.
[[noreturn]] void RunInstallation();

}  // namespace bv
