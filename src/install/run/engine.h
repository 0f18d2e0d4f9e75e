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

// The message shown when the executable carries no installation data.
extern const char16_t kNoInstallationDataMessage[];

// The installation run; starts by opening the installation data.
[[noreturn]] void RunInstallation();

// The uninstall run for the product registered under `name`; true on success.
bool RunUninstall(const String& name);

// The process's instance handle (an HINSTANCE on Windows).
void* Instance();

}  // namespace bv
